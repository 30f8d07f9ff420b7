// The page of one remote-desktop tab: it makes the session's bundle when its tab takes it in,
// starts the session, shows the remote screen inside the keyboard and pointer capture with the
// remote cursor and the quality overlay, follows the window's focus, size and state, and ends
// or hands over the session when the tab goes.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "common/observable.h"
#include "common/widgets/tab_controller.h"
#include "common/window_clock.h"
#include "desktop/pages/session_page_parts.h"
#include "desktop/widgets/input_capture.h"
#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/touch_gesture_region.h"
#include "models/toolbar_state.h"

class BlockableOverlayState;
class BlockableOverlay;
class FFI;
class ImagePaint;
class QualityMonitor;
class CursorPaint;
class WindowContext;

// The remote page's start values: the switch UUID, never a connection token.
using RemotePageArgs = SessionPageArgs;

class RemotePage final : public QWidget,
                         public TabDisplaySource,
                         public SessionTabPageView,
                         private ImagePointerSink {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemotePage)

public:
    static constexpr int kPointerLockRecentreMs = 100;
    static constexpr int kPrivacyToggleQuietMs = 3000;

    RemotePage(WindowContext& ctx, RemotePageArgs args, ToolbarState* toolbarState,
               DesktopTabController* tabController, QWidget* parent = nullptr);
    ~RemotePage() override;

    const QString& peerId() const { return m_args.id; }
    const RemotePageArgs& args() const { return m_args; }
    // The session bundle; null until the tab took the page in.
    FFI* ffi() const override { return m_ffi.get(); }
    QUuid sessionId() const override;
    ToolbarState* toolbarState() const override { return m_toolbarState; }
    int currentDisplay(bool isCamera) const override;
    bool mounted() const { return m_life.mounted(); }

    // The toolbar's hearing of the pointer entering and leaving the image.
    void registerImageHover(const QString& key, std::function<void(bool)> handler);
    void unregisterImageHover(const QString& key);

    // What the page shows, for the window and tests.
    ImagePaint* imagePaint() const { return m_image; }
    RawTouchGestureDetectorRegion* touchRegion() const { return m_touch; }
    QWidget* keyFocus() const;
    RemoteToolbar* toolbar() const { return m_toolbar; }
    QWidget* waitingCover() const { return m_waitingCover; }
    QualityMonitor* qualityMonitor() const { return m_quality; }
    BlockableOverlayState* blockOverlayState() const { return m_blockState; }
    bool windowBlurred() const { return m_windowBlurred; }
    // Mouse buttons pressed over the image and not yet released (a mask).
    int heldButtons() const { return m_heldButtons; }

protected:
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void initState();
    void afterFirstFrame();
    void onFirstImage();
    void refreshBody();
    void listenToWindow();
    bool mayTakeKeyboardFocus() const;
    void requestKeyFocus();
    void updatePointerLockCenterIfNeeded();
    void cancelPointerLockCenterDebounceTimer();
    void enterView();
    void leaveView(QPointF position);
    void onFocusChange(bool focused);
    void onPointerDown();
    void releaseHeldButtons();
    QCoro::Task<void> normalizeWaylandKeyboardModeIfNeeded();

    // ImagePointerSink: the pointer region's events, to the input model.
    void onPointDownImage(const PointerEvent& e) override;
    void onPointUpImage(const PointerEvent& e) override;
    void onPointMoveImage(const PointerEvent& e) override;
    void onPointHoverImage(const PointerEvent& e) override;
    void onPointerSignalImage(QPointF scrollDelta) override;
    void onPointerPanZoomStart(QPointF position) override;
    void onPointerPanZoomUpdate(QPointF panDelta, double scale) override;
    void onPointerPanZoomEnd(QPointF position) override;

    WindowContext& m_ctx;
    RemotePageArgs m_args;
    QPointer<ToolbarState> m_toolbarState;
    QPointer<DesktopTabController> m_tabController;
    std::unique_ptr<FFI> m_ffi;
    PageLifecycle m_life;
    bool m_imageReady = false;

    QPointer<ObservableBool> m_showRemoteCursor;
    QPointer<ObservableBool> m_zoomCursor;
    QPointer<ObservableBool> m_remoteCursorMoved;
    QPointer<ObservableBool> m_keyboardEnabled;
    ObservableBool m_cursorOverImage{false};
    bool m_windowBlurred = false;

    BlockableOverlayState* m_blockState = nullptr;
    BlockableOverlay* m_overlay = nullptr;
    QWidget* m_body = nullptr;
    RawKeyFocusScope* m_focus = nullptr;
    ImagePaint* m_image = nullptr;
    QPointer<RawTouchGestureDetectorRegion> m_touch;
    CursorPaint* m_cursorPaint = nullptr;
    QualityMonitor* m_quality = nullptr;
    QWidget* m_waitingCover = nullptr;
    QPointer<RemoteToolbar> m_toolbar;
    QPointer<QWidget> m_mobileActions;

    ClockTimerHandle m_recentreTimer;
    ImageHoverSlot m_imageHover;
    QList<QMetaObject::Connection> m_windowConnections;
    bool m_waylandModeNormalized = false;
    bool m_waylandNormalizing = false;
    int m_heldButtons = 0;
    QPointF m_lastPointer;
};
