// The floating toolbar of a remote page: the row of buttons and the show/hide bar beside it,
// docked to an edge of the page. It is a child of the page sized to what it shows, never a
// page-sized layer, so the clicks meant for the remote screen still reach it.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "common/debouncer.h"
#include "models/toolbar_docking.h"

class FFI;
class IconMenuButton;
class MainMonitorSwitchButton;
class MinimizedMonitorSwitchButton;
class MonitorMenu;
class IconSubmenuButton;
class RecordMenu;
class VoiceCallMenu;
class QBoxLayout;
class QFrame;
class QLabel;
class QToolButton;
class ToolbarState;
class WindowContext;

// The grip of the show/hide bar. A press starts a drag at once; moves and the release follow
// under the press's mouse grab; Escape and losing the grab end it like a release.
class ToolbarDragHandle final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolbarDragHandle)

public:
    explicit ToolbarDragHandle(QWidget* parent = nullptr);
    bool dragging() const { return m_down; }

Q_SIGNALS:
    void dragStarted(QPointF globalPosition);
    void dragMoved(QPointF globalPosition);
    void dragEnded();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void end();
    bool m_down = false;
};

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
    bool dragging() const { return m_dragging; }
    std::optional<ToolbarEdge> previewEdge() const { return m_previewEdge; }
    std::optional<double> previewFraction() const { return m_previewFraction; }
    // Whether anything of the toolbar is shown (the page may still hide it as a whole).
    bool shown() const;

    // The page rebuilt: re-reads the docking choice when the option may have changed.
    void pageUpdated();
    // The page hides the whole toolbar, for one in relative mouse mode.
    void setPageAllows(bool allows);
    void triggerAutoHide();
    bool autoHidePending() const { return m_debouncerHide.isPending(); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void followSharedStates();
    void place();
    void autoHideElapsed();
    QCoro::Task<void> firstSync(bool force);
    QCoro::Task<void> syncDockingOptions(bool force);
    void deferDockingOptionsSync();
    void syncDockingOptionsAfterDragIfNeeded();
    void readDragBounds();
    // The drag of the show/hide bar; positions in the page.
    void dragStart(QPointF p);
    void ensureDragGrabOffset(QPointF p);
    void updatePreview(QPointF p);
    void commitPreview();
    void placeDragImage(QPointF p);
    void placePreview();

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
    std::optional<ToolbarEdge> m_previewEdge;
    std::optional<double> m_previewFraction;
    std::optional<QSizeF> m_toolbarSize;

    // The show/hide bar's drag state.
    double m_dragLeft = 0.0;
    double m_dragRight = 1.0;
    bool m_dragMultiEdge = false;
    std::optional<QPointF> m_pointerDownPosition;
    std::optional<QPointF> m_dragGrabOffset;
    std::optional<double> m_dragGrabAlong;
    std::optional<QSizeF> m_dragToolbarSize;
    QPointF m_dragImageGrab;
    double m_dragImageY = 0;

    QBoxLayout* m_layout = nullptr;
    QFrame* m_row = nullptr;
    QFrame* m_bar = nullptr;
    QBoxLayout* m_barLayout = nullptr;
    ToolbarDragHandle* m_grip = nullptr;
    IconMenuButton* m_pin = nullptr;
    IconMenuButton* m_mobile = nullptr;
    MainMonitorSwitchButton* m_mainMonitorSwitch = nullptr;
    MonitorMenu* m_monitorMenu = nullptr;
    MinimizedMonitorSwitchButton* m_minMonitorSwitch = nullptr;
    IconSubmenuButton* m_keyboardMenu = nullptr;
    VoiceCallMenu* m_voiceCallMenu = nullptr;
    RecordMenu* m_recordMenu = nullptr;
    QPointer<QWidget> m_preview;
    QPointer<QLabel> m_dragImage;
    QToolButton* m_fullscreen = nullptr;
    QToolButton* m_minimize = nullptr;
    QToolButton* m_collapse = nullptr;
};
