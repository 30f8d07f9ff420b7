// The terminal view with the pointer behaviour of a terminal tab around it: left drags go to
// the program while it tracks them, wheel reports name the cell under the pointer, and a
// selection dragged past the top or bottom edge scrolls a line every 50 ms.
#pragma once

#include <QMargins>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "common/window_clock.h"
#include "desktop/widgets/terminal_view.h"
#include "models/terminal/terminal_mouse.h"

class WindowContext;

// The view's scroll position in whole lines, as the auto-scroll moves it; while the program
// shows its alternate screen the user cannot scroll.
class TerminalScrollController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalScrollController)

public:
    using TerminalGetter = std::function<TerminalEmulator*()>;
    explicit TerminalScrollController(TerminalGetter terminal, QObject* parent = nullptr);

    void attach(TerminalView* view);
    bool hasClients() const { return m_view != nullptr; }
    int offset() const;
    int minScrollExtent() const { return 0; }
    int maxScrollExtent() const;
    void jumpTo(int line);
    // A scroll the user asked for (wheel, scroll bar).
    bool acceptsUserScroll() const;

private:
    TerminalGetter m_terminal;
    QPointer<TerminalView> m_view;
};

class TerminalMouseInteraction final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminalMouseInteraction)

public:
    static constexpr int kAutoScrollIntervalMs = 50;

    TerminalMouseInteraction(WindowContext& ctx, TerminalEmulator& terminal, TerminalController& controller,
                             QWidget* parent = nullptr);
    ~TerminalMouseInteraction() override;

    TerminalView* view() const { return m_view; }
    TerminalScrollController& scrollController() const { return *m_scrollController; }
    TerminalEmulator* terminal() const { return m_terminal; }

    // Another terminal or controller: the drag moves or ends, the mouse handler moves along.
    void setTerminal(TerminalEmulator& terminal, TerminalController& controller);
    void setPadding(const QMargins& padding);
    void setSecondaryTapHandler(std::function<void(QPoint, TerminalCell)> handler);
    // Runs `work` once after the view's next paint, on a later turn of the event loop.
    void afterNextPaint(std::function<void()> work);

    // -1 scrolling up, 1 down, 0 not scrolling.
    int scrollDirection() const { return m_scrollDirection; }
    bool selectionDragging() const { return m_selectionPointer.has_value(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildView();
    void installMouseHandler(TerminalEmulator& terminal);
    void restoreMouseHandler(TerminalEmulator* terminal);
    std::optional<TerminalCell> cellAtPointer() const;
    void handlePointerDown(const TerminalPointerEvent& event);
    void handlePointerMove(const TerminalPointerEvent& event);
    void handlePointerEnd(const TerminalPointerEvent& event);
    void setScrollDirection(int direction);
    int directionFor(QPointF local) const;
    void armAutoScroll();
    void scrollSelection(bool scroll = true);
    void stopAutoScroll();
    void clearSelectionDrag();
    void onBufferSwitched();
    void onPainted();

    WindowContext& m_ctx;
    QPointer<TerminalEmulator> m_terminal;
    QPointer<TerminalController> m_controller;
    QPointer<TerminalView> m_view;
    QMargins m_padding{5, 2, 5, 2};
    std::function<void(QPoint, TerminalCell)> m_secondaryTap;
    std::unique_ptr<TerminalScrollController> m_scrollController;
    TerminalMouseDragReporter m_dragReporter;
    std::shared_ptr<TerminalMouseHandler> m_mouseHandler;
    std::shared_ptr<TerminalMouseHandler> m_previousMouseHandler;
    QMetaObject::Connection m_bufferSwitched;
    // In global coordinates.
    std::optional<QPointF> m_lastPointerPosition;
    std::optional<int> m_selectionPointer;
    std::optional<TerminalCaret> m_selectionAnchor;
    // The buffer the drag started in: true for the alternate screen.
    std::optional<bool> m_selectionBuffer;
    std::optional<QPointF> m_selectionPointerLocal;
    ClockTimerHandle m_autoScrollTimer;
    int m_scrollDirection = 0;
    bool m_selectionAutoScrolled = false;
    std::vector<std::function<void()>> m_afterPaint;
};
