#include "desktop/pages/view_camera_page.h"

#include <QTimer>
#include <QVBoxLayout>

#include "common/detached.h"
#include "common/object_registry.h"
#include "common/shared_state.h"
#include "common/translate.h"
#include "common/wakelock_manager.h"
#include "common/widgets/blockable_overlay.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/overlay.h"
#include "common/window_context.h"
#include "desktop/widgets/input_capture.h"
#include "desktop/widgets/kb_layout_type_chooser.h"
#include "desktop/widgets/remote_screen_view.h"
#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/session_menu_model.h"
#include "desktop/widgets/touch_gesture_region.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/session_log.h"
#include "models/toolbar_state.h"
#include "native/system_overlays.h"
#include "utils/shell_window.h"

namespace {

const QString kAndroid = QStringLiteral("Android");

} // namespace

ViewCameraPage::ViewCameraPage(WindowContext& ctx, SessionPageArgs args, ToolbarState* toolbarState,
                               DesktopTabController* tabController, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_args(std::move(args))
    , m_toolbarState(toolbarState)
    , m_tabController(tabController)
{
    setObjectName(QStringLiteral("viewCameraPage"));
    makePageSurface(*this);
    // A page made for a tab that is already open is dropped unmounted: it starts nothing.
    if (parent) {
        initState();
    }
}

QUuid ViewCameraPage::sessionId() const
{
    return m_ffi ? m_ffi->sessionId() : QUuid();
}

int ViewCameraPage::currentDisplay(bool /*isCamera*/) const
{
    return pageCurrentDisplay(m_ffi.get(), m_args.display);
}

CameraRawPointerMouseRegion* ViewCameraPage::pointerRegion() const
{
    return m_image ? qobject_cast<CameraRawPointerMouseRegion*>(m_image->pointerRegion()) : nullptr;
}

bool ViewCameraPage::event(QEvent* event)
{
    switch (m_life.step(*this, *event)) {
    case PageLifecycle::Step::mount:
        initState();
        break;
    case PageLifecycle::Step::firstFrame:
        // After the page's first frame is on screen.
        QTimer::singleShot(0, this, &ViewCameraPage::afterFirstFrame);
        break;
    case PageLifecycle::Step::none:
        break;
    }
    return QWidget::event(event);
}

void ViewCameraPage::initState()
{
    m_life.markMounted();
    const QString peer = m_args.id;
    // When the tab takes the page in, not before: a page dropped for an open tab would reset the
    // live tab's states.
    initSharedStates(m_ctx, peer);

    m_ffi = std::make_unique<FFI>(m_ctx, m_args.sessionId);
    FFI& ffi = *m_ffi;
    m_ctx.registry().put<FFI>(m_ffi.get(), peer);
    QPointer<ViewCameraPage> self(this);
    ffi.imageModel.callbacksOnFirstImage.append([self](const QString&) {
        if (self && self->m_ffi) {
            self->m_ffi->recordingModel.updateStatus(
                self->m_ctx.engine().sessionGetIsRecording(self->m_ffi->sessionId()));
        }
    });

    // The body: the picture with the quality overlay, the covers, the toolbar.
    m_blockState = new BlockableOverlayState(m_ctx, this);
    m_body = new FillStack();
    m_body->setObjectName(QStringLiteral("viewCameraPageBody"));
    auto* picture = new PictureLayers(m_body);
    m_keyFocus = picture;
    // No key handler and no focus scope: keys reach nothing of the session and go on to the window.
    picture->setObjectName(QStringLiteral("rawkeyFocusNode"));
    picture->setFocusPolicy(Qt::ClickFocus);
    m_image = ImagePaint::camera(ffi, &m_cursorOverImage, picture);
    m_quality = new QualityMonitor(ffi, picture);
    picture->image = m_image;
    picture->quality = m_quality;
    CameraRawPointerMouseRegion* region = pointerRegion();
    m_touch = new RawTouchGestureDetectorRegion(ffi, region, m_image, true);
    connect(region, &CameraRawPointerMouseRegion::entered, this, &ViewCameraPage::enterView);
    connect(region, &CameraRawPointerMouseRegion::exited, this, &ViewCameraPage::leaveView);
    connect(region, &CameraRawPointerMouseRegion::pointerDown, this, &ViewCameraPage::onPointerDown);

    m_waitingCover = new PointerSink(m_body);
    m_waitingCover->setObjectName(QStringLiteral("waitingCover"));
    m_overlay = new BlockableOverlay(m_body, m_blockState, this);
    layout()->addWidget(m_overlay);
    try {
        SessionStartOptions o = m_args.startOptions();
        o.isViewCamera = true;
        o.connToken = m_args.connToken;
        ffi.start(peer, o);
    } catch (const std::exception& e) {
        qCWarning(lcSession).noquote() << "Failed to start the session: " + QString::fromUtf8(e.what());
    }

    // Built once the session is a camera session, whose toolbar has no keyboard menu; unlike the
    // remote page's, it stays in relative mouse mode.
    if (m_toolbarState) {
        RemoteToolbar::ImageHover hover;
        hover.registerHandler = [self](const QString& key, std::function<void(bool)> handler) {
            if (self) {
                self->registerImageHover(key, std::move(handler));
            }
        };
        hover.unregisterHandler = [self](const QString& key) {
            if (self) {
                self->unregisterImageHover(key);
            }
        };
        m_toolbar = new RemoteToolbar(m_ctx, ffi, *m_toolbarState, this, std::move(hover));
    }

    m_ctx.wakelockManager().enable(this);
    ffi.ffiModel.updateEventListener(ffi.sessionId(), peer);
    runDetached(ffi.qualityMonitorModel.checkShowQualityMonitor(ffi.sessionId()),
                QStringLiteral("Failed to read the quality monitor toggle: "));
    ffi.dialogManager.loadMobileActionsOverlayVisible();
    listenToWindow();
    m_blockState->applyFfi(ffi);

    connect(&ffi.ffiModel, &FfiModel::changed, this, &ViewCameraPage::refreshBody);
    connect(&ffi.ffiModel.waitForFirstImage, &ObservableBool::valueChanged, this, &ViewCameraPage::refreshBody);
    connect(&ffi.dialogManager.mobileActionsOverlayVisible, &ObservableBool::valueChanged, this,
            &ViewCameraPage::refreshBody);
    refreshBody();
}

void ViewCameraPage::afterFirstFrame()
{
    if (!m_ffi) {
        return;
    }
    system_overlays::setVisible(false);
    // Not once the picture came: its arrival, which dismisses the box, is over.
    if (!m_imageReady) {
        showConnecting(m_ctx, m_ffi->dialogManager);
    }
    if (m_tabController && m_tabController->onSelected) {
        m_tabController->onSelected(m_args.id);
    }
}

void ViewCameraPage::refreshBody()
{
    if (!m_ffi) {
        return;
    }
    FFI& ffi = *m_ffi;
    const bool ready = ffi.ffiModel.pi.isSet && !ffi.ffiModel.waitForFirstImage.value();
    if (ready && !m_imageReady) {
        // Only when the picture becomes ready: a rebuild for another reason keeps the dialogs.
        if (m_ctx.clock().monotonicMs() - togglePrivacyModeTime(m_ctx) > kPrivacyToggleQuietMs) {
            ffi.dialogManager.dismissAll();
            m_blockState->setMiddleBlocked(false);
            m_blockState->applyFfi(ffi);
        }
        // After the connecting phase's dialogs went, which would take it with them.
        showKBLayoutTypeChooserIfNeeded(ffi.ffiModel.pi.platform, ffi.dialogManager);
    }
    m_imageReady = ready;
    m_waitingCover->setVisible(!ready);
    if (m_toolbar) {
        m_toolbar->pageUpdated();
    }
    syncMobileActions(ffi,
                      ready && ffi.ffiModel.pi.platform == kAndroid &&
                          ffi.dialogManager.mobileActionsOverlayVisible.value(),
                      m_mobileActions, m_body);
}

void ViewCameraPage::listenToWindow()
{
    ShellWindow* window = ShellWindow::of(m_ctx);
    if (!window) {
        return;
    }
    m_windowConnections << connect(window, &ShellWindow::focused, this, [this] { m_windowBlurred = false; });
    m_windowConnections << connect(window, &ShellWindow::blurred, this, [this] {
        m_windowBlurred = true;
        if (m_keyFocus) {
            m_keyFocus->clearFocus();
        }
    });
    m_windowConnections << connect(window, &ShellWindow::maximized, this,
                                   [this] { m_ctx.wakelockManager().enable(this); });
    m_windowConnections << connect(window, &ShellWindow::minimized, this,
                                   [this] { m_ctx.wakelockManager().disable(this); });
    m_windowConnections << connect(window, &ShellWindow::restored, this, [this] {
        m_windowBlurred = false;
        m_ctx.wakelockManager().enable(this);
    });
}

void ViewCameraPage::enterView()
{
    m_cursorOverImage.setValue(true);
    m_imageHover.notify(true);
    // System key combinations reach the peer only while the pointer is over its picture.
    runDetached(m_ctx.engine().hostStopSystemKeyPropagate(false), QStringLiteral("Failed to pass system keys: "));
}

void ViewCameraPage::leaveView(QPointF position)
{
    runDetached(m_ctx.engine().hostStopSystemKeyPropagate(true), QStringLiteral("Failed to stop system keys: "));
    if (!m_ffi) {
        return;
    }
    if (m_ffi->inputModel.keyboardPerm()) {
        m_ffi->inputModel.tryMoveEdgeOnExit(position);
    }
    m_cursorOverImage.setValue(false);
    m_imageHover.notify(false);
}

void ViewCameraPage::onPointerDown()
{
    if (m_windowBlurred) {
        qCDebug(lcSession).noquote()
            << "Unexpected status: onPointerDown is triggered while the remote window is in blur status";
        m_windowBlurred = false;
    }
    if (m_keyFocus && !m_keyFocus->hasFocus()) {
        m_keyFocus->setFocus(Qt::OtherFocusReason);
    }
}

void ViewCameraPage::registerImageHover(const QString& key, std::function<void(bool)> handler)
{
    m_imageHover.registerHandler(key, std::move(handler));
}

void ViewCameraPage::unregisterImageHover(const QString& key)
{
    m_imageHover.unregisterHandler(key);
}

ViewCameraPage::~ViewCameraPage()
{
    // The toolbar unregisters its hover handlers from this page as it goes: while the page is whole.
    delete m_toolbar.data();
    if (!m_life.mounted() || !m_ffi) {
        return;
    }
    const QString peer = m_args.id;
    // No entry: the session ends with its page.
    QHash<QString, bool>& keep = viewCameraCloseSessionOnDispose(m_ctx);
    const bool closeSession = keep.value(peer, true);
    keep.remove(peer);
    FFI& ffi = *m_ffi;
    qCInfo(lcSession).noquote() << QStringLiteral("VIEW CAMERA PAGE dispose session %1 %2")
                                       .arg(ffi.sessionId().toString(QUuid::WithoutBraces), peer);
    // The pointer may have entered the picture last: the host's system keys are its own again.
    runDetached(m_ctx.engine().hostStopSystemKeyPropagate(true), QStringLiteral("Failed to stop system keys: "));
    disconnect(&ffi.ffiModel, nullptr, this, nullptr);
    if (closeSession) {
        ffi.inputModel.enterOrLeave(false);
    }
    for (const QMetaObject::Connection& c : std::as_const(m_windowConnections)) {
        disconnect(c);
    }
    ffi.dialogManager.hideMobileActionsOverlay(false);
    ffi.imageModel.disposeImage();
    ffi.cursorModel.disposeImages();
    if (closeSession) {
        system_overlays::setVisible(true);
    }
    m_ctx.wakelockManager().disable(this);
    // The widgets that read the bundle go before it; the registry keeps it while it closes.
    delete m_overlay;
    m_overlay = nullptr;
    const QPointer<FFI> bundle(m_ffi.get());
    keepClosingBundle(m_ctx.registry(), std::move(m_ffi), peer);
    runDetached(disposeSessionBundle(&m_ctx, bundle, peer, closeSession, PageKind::viewCamera),
                QStringLiteral("Failed to close the session: "));
}
