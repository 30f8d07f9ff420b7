// The floating toolbar of a remote page: the row of buttons and the show/hide bar beside it,
// docked to an edge of the page. It is a child of the page sized to what it shows, never a
// page-sized layer, so the clicks meant for the remote screen still reach it.
#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "common/debouncer.h"
#include "models/toolbar_docking.h"

class FFI;
class QBoxLayout;
class QFrame;
class QLabel;
class QToolButton;
class ToolbarState;
class WindowContext;

class RemoteToolbar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteToolbar)

public:
    static constexpr int kAutoHideMs = 5000;
    static constexpr int kBarThickness = 20;

    // What the page gives: it stores one handler under a key and calls it with true when the
    // pointer enters the remote image and with false when it leaves.
    struct ImageHover {
        std::function<void(const QString& key, std::function<void(bool)> handler)> registerHandler;
        std::function<void(const QString& key)> unregisterHandler;
    };

    // `area` is the page the toolbar docks in; the toolbar is its child.
    RemoteToolbar(WindowContext& ctx, FFI& ffi, ToolbarState& state, QWidget* area, ImageHover hover,
                  int autoHideMs = kAutoHideMs);
    ~RemoteToolbar() override;

    ToolbarEdge dockEdge() const { return m_dockEdge; }
    double dockFraction() const { return m_dockFraction; }
    bool dockingReady() const { return m_dockingReady; }
    // Whether anything of the toolbar is shown (the page may still hide it as a whole).
    bool shown() const;

    // The page rebuilt: re-reads the docking choice when the option may have changed.
    void pageUpdated();
    // The page hides the whole toolbar, for one in relative mouse mode.
    void setPageAllows(bool allows);
    void triggerAutoHide();
    bool autoHidePending() const { return m_debouncerHide.isPending(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void place();
    void autoHideElapsed();
    QCoro::Task<void> syncDockingOptions(bool force);

    WindowContext& m_ctx;
    QPointer<FFI> m_ffi;
    QPointer<ToolbarState> m_state;
    QPointer<QWidget> m_page;
    ImageHover m_hover;
    QString m_hoverKey;

    Debouncer<int> m_debouncerHide;
    bool m_cursorOverImage = false;
    bool m_pageAllows = true;
    ToolbarEdge m_dockEdge = ToolbarEdge::top;
    double m_dockFraction = 0.5;
    bool m_dragging = false;
    bool m_multiEdgeDock = false;
    bool m_dockingReady = false;
    bool m_pendingDockingSync = false;
    int m_dockingSyncGeneration = 0;
    int m_dragEpoch = 0;

    QBoxLayout* m_layout = nullptr;
    QFrame* m_row = nullptr;
    QFrame* m_bar = nullptr;
    QBoxLayout* m_barLayout = nullptr;
    QLabel* m_grip = nullptr;
    QToolButton* m_pin = nullptr;
    QToolButton* m_mobile = nullptr;
    QToolButton* m_fullscreen = nullptr;
    QToolButton* m_minimize = nullptr;
    QToolButton* m_collapse = nullptr;
};
