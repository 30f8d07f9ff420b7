// The page of one camera tab: it makes the camera session's bundle when its tab takes it in,
// starts the session, shows the peer's camera picture with the session toolbar, and ends or
// hands over the session when the tab goes. Watch-only: no key, click, wheel or touch over the
// picture reaches the peer.
#pragma once

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>

#include "common/observable.h"
#include "common/widgets/tab_controller.h"
#include "desktop/pages/session_page_parts.h"
#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/touch_gesture_region.h"
#include "models/toolbar_state.h"

class BlockableOverlay;
class BlockableOverlayState;
class CameraRawPointerMouseRegion;
class FFI;
class ImagePaint;
class QualityMonitor;
class WindowContext;

class ViewCameraPage final : public QWidget, public TabDisplaySource, public SessionTabPageView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ViewCameraPage)

public:
    static constexpr int kPrivacyToggleQuietMs = 3000;

    ViewCameraPage(WindowContext& ctx, SessionPageArgs args, ToolbarState* toolbarState,
                   DesktopTabController* tabController, QWidget* parent = nullptr);
    ~ViewCameraPage() override;

    const QString& peerId() const { return m_args.id; }
    const SessionPageArgs& args() const { return m_args; }
    FFI* ffi() const override { return m_ffi.get(); }
    QUuid sessionId() const override;
    ToolbarState* toolbarState() const override { return m_toolbarState; }
    int currentDisplay(bool isCamera) const override;
    bool mounted() const { return m_life.mounted(); }

    // The toolbar's hearing of the pointer entering and leaving the picture.
    void registerImageHover(const QString& key, std::function<void(bool)> handler);
    void unregisterImageHover(const QString& key);

    // What the page shows, for the window and tests.
    ImagePaint* imagePaint() const { return m_image; }
    CameraRawPointerMouseRegion* pointerRegion() const;
    RawTouchGestureDetectorRegion* touchRegion() const { return m_touch; }
    // Takes the focus on a press; it has no key handler, so keys go on to the window.
    QWidget* keyFocus() const { return m_keyFocus; }
    RemoteToolbar* toolbar() const { return m_toolbar; }
    QWidget* waitingCover() const { return m_waitingCover; }
    QualityMonitor* qualityMonitor() const { return m_quality; }
    bool windowBlurred() const { return m_windowBlurred; }
    bool cursorOverImage() const { return m_cursorOverImage.value(); }

protected:
    bool event(QEvent* event) override;

private:
    void initState();
    void afterFirstFrame();
    void refreshBody();
    void listenToWindow();
    void enterView();
    void leaveView(QPointF position);
    void onPointerDown();

    WindowContext& m_ctx;
    SessionPageArgs m_args;
    QPointer<ToolbarState> m_toolbarState;
    QPointer<DesktopTabController> m_tabController;
    std::unique_ptr<FFI> m_ffi;
    PageLifecycle m_life;
    bool m_imageReady = false;
    bool m_windowBlurred = false;
    ObservableBool m_cursorOverImage{false};

    BlockableOverlayState* m_blockState = nullptr;
    BlockableOverlay* m_overlay = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_keyFocus = nullptr;
    ImagePaint* m_image = nullptr;
    QPointer<RawTouchGestureDetectorRegion> m_touch;
    QualityMonitor* m_quality = nullptr;
    QWidget* m_waitingCover = nullptr;
    QPointer<RemoteToolbar> m_toolbar;
    QPointer<QWidget> m_mobileActions;
    ImageHoverSlot m_imageHover;
    QList<QMetaObject::Connection> m_windowConnections;
};
