/*
 * Shows and drives the remote control of one peer. On mount, initState builds the session's FFI
 * bundle, registers it under the peer id, and stacks the remote image, painted cursor and quality
 * monitor inside a keyboard focus scope under a blockable overlay, then starts the session.
 * refreshBody then re-derives the waiting cover, toolbar permission, mobile actions and Wayland
 * keyboard mode whenever the model, the first-image flag, relative mouse mode or the mobile
 * overlay flag changes. Window focus, minimising and tab selection decide through
 * mayTakeKeyboardFocus whether the screen takes the keyboard. The pointer handlers track held
 * buttons so that they can be released on blur or hide. The destructor tears down in a fixed order
 * and hands the bundle to the registry to close in the background.
 */
#include "desktop/pages/remote_page.h"

#include <QHideEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

#include "common/detached.h"
#include "common/object_registry.h"
#include "common/shared_state.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/wakelock_manager.h"
#include "common/widgets/blockable_overlay.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/overlay.h"
#include "common/window_context.h"
#include "desktop/widgets/chat_page.h"
#include "desktop/widgets/draggable.h"
#include "desktop/widgets/remote_screen_view.h"
#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/kb_layout_type_chooser.h"
#include "desktop/widgets/session_menu_model.h"
#include "desktop/widgets/wayland_keyboard_consent.h"
#include "desktop/widgets/touch_gesture_region.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/session_shortcut_actions.h"
#include "models/session_log.h"
#include "models/toolbar_state.h"
#include "models/view_hosts.h"
#include "utils/shell_window.h"

namespace {

// Compared with the peer's reported platform to decide whether mobile actions may show.
const QString kAndroid = QStringLiteral("Android");
// The keyboard mode that a Linux Wayland peer is switched to.
const QString kMap = QStringLiteral("map");

// Gives the bits set in buttons but not in held. For example, held 1 and buttons 3 give 2.
int newlyPressed(int held, int buttons)
{
    return buttons & ~held;
}

} // namespace

// toolbarState and tabController may be null: there is then no toolbar, and the page treats itself
// as always selected.
RemotePage::RemotePage(WindowContext& ctx, RemotePageArgs args, ToolbarState* toolbarState,
                       DesktopTabController* tabController, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_args(std::move(args))
    , m_toolbarState(toolbarState)
    , m_tabController(tabController)
{
    setObjectName(QStringLiteral("remotePage"));
    makePageSurface(*this);
    // A page made for a tab that is already open is dropped unmounted: it starts nothing.
    if (parent) {
        // A page made with a parent starts at once. Otherwise the mount step in event() calls
        // initState when the page is mounted.
        initState();
    }
}

// Gives a null id before initState and after the destructor has moved the bundle away.
QUuid RemotePage::sessionId() const
{
    return m_ffi ? m_ffi->sessionId() : QUuid();
}

// The camera flag is ignored; the display comes from the bundle, or from the arguments when there
// is no bundle.
int RemotePage::currentDisplay(bool /*isCamera*/) const
{
    return pageCurrentDisplay(m_ffi.get(), m_args.display);
}

QWidget* RemotePage::keyFocus() const
{
    return m_focus;
}

bool RemotePage::event(QEvent* event)
{
    // The lifecycle sorts each event into mount, first frame or nothing. The base handler still
    // runs for every event.
    switch (m_life.step(*this, *event)) {
    case PageLifecycle::Step::mount:
        initState();
        break;
    case PageLifecycle::Step::firstFrame:
        // After the page's first frame is on screen.
        QTimer::singleShot(0, this, &RemotePage::afterFirstFrame);
        break;
    case PageLifecycle::Step::none:
        break;
    }
    return QWidget::event(event);
}

void RemotePage::initState()
{
    // The page is marked mounted first: onFirstImage and the Wayland normalisation check this mark
    // before they touch the toolbar or keyboard mode.
    m_life.markMounted();
    const QString peer = m_args.id;
    initSharedStates(m_ctx, peer);
    // These states are found by peer id in the context, and the cursor paint, image and toolbar
    // below read them.
    m_showRemoteCursor = &ShowRemoteCursorState::find(m_ctx, peer);
    m_zoomCursor = &PeerBoolOption::find(m_ctx, QString::fromLatin1(PeerBoolOption::kZoomCursor), peer);
    m_remoteCursorMoved = &RemoteCursorMovedState::find(m_ctx, peer);
    m_keyboardEnabled = &KeyboardEnabledState::find(m_ctx, peer);

    m_ffi = std::make_unique<FFI>(m_ctx, m_args.sessionId);
    FFI& ffi = *m_ffi;
    // Registered under the bare peer id. The destructor moves the bundle into the registry's
    // closing list under the same key.
    m_ctx.registry().put<FFI>(m_ffi.get(), peer);
    QPointer<RemotePage> self(this);
    // The callback list belongs to the bundle, which can outlive the page while it closes, so the
    // QPointer guards the call.
    ffi.imageModel.callbacksOnFirstImage.append([self](const QString&) {
        if (self) {
            self->onFirstImage();
        }
    });
    ffi.canvasModel.initializeEdgeScrollFallback(clockFrameTickers(m_ctx.clock()));

    // The body: the image inside the keyboard capture, the covers, the toolbar's place.
    m_blockState = new BlockableOverlayState(m_ctx, this);
    m_body = new FillStack();
    m_body->setObjectName(QStringLiteral("remotePageBody"));
    m_focus = new RawKeyFocusScope(ffi.inputModel, m_body);
    connect(m_focus, &RawKeyFocusScope::focusChanged, this, &RemotePage::onFocusChange);
    auto* desktop = new PictureLayers();
    desktop->setObjectName(QStringLiteral("desktopBody"));
    // m_cursorOverImage is set by enterView and leaveView and is read by the image paint and the
    // keyboard-focus logic.
    m_image = new ImagePaint(ffi, {m_zoomCursor, &m_cursorOverImage, m_keyboardEnabled, m_remoteCursorMoved}, this,
                             desktop);
    m_cursorPaint = new CursorPaint(ffi, m_zoomCursor, desktop);
    m_quality = new QualityMonitor(ffi, desktop);
    desktop->image = m_image;
    desktop->cursor = m_cursorPaint;
    desktop->quality = m_quality;
    m_focus->setChild(desktop);
    RawPointerMouseRegion* region = m_image->region();
    // Touch and pen gestures over the pointer region; positions are the view's.
    m_touch = new RawTouchGestureDetectorRegion(ffi, region, m_image);
    connect(region, &RawPointerMouseRegion::entered, this, &RemotePage::enterView);
    connect(region, &RawPointerMouseRegion::exited, this, &RemotePage::leaveView);
    connect(region, &RawPointerMouseRegion::pointerDown, this, &RemotePage::onPointerDown);
    // System key combinations reach the peer only while the pointer is over its screen.
    connect(region, &RawPointerMouseRegion::entered, this, [this] {
        runDetached(m_ctx.engine().hostStopSystemKeyPropagate(false), QStringLiteral("Failed to pass system keys: "));
    });
    connect(region, &RawPointerMouseRegion::exited, this, [this] {
        runDetached(m_ctx.engine().hostStopSystemKeyPropagate(true), QStringLiteral("Failed to stop system keys: "));
    });
    // The painted cursor shows only when the peer's cursor is not drawn into the image,
    // show-remote-cursor is on and the remote cursor has moved. A missing state counts as off.
    const auto showCursorPaint = [this] {
        if (m_cursorPaint && m_ffi) {
            m_cursorPaint->setVisible(!m_ffi->canvasModel.cursorEmbedded() && m_showRemoteCursor &&
                                      m_showRemoteCursor->value() && m_remoteCursorMoved &&
                                      m_remoteCursorMoved->value());
        }
    };
    connect(m_showRemoteCursor, &ObservableBool::valueChanged, this, showCursorPaint);
    connect(m_remoteCursorMoved, &ObservableBool::valueChanged, this, showCursorPaint);
    connect(&ffi.ffiModel, &FfiModel::changed, this, showCursorPaint);
    // Runs once here so that the initial visibility holds before any of the three sources changes.
    showCursorPaint();

    // The cover takes the pointer over the body until refreshBody finds the image ready.
    m_waitingCover = new PointerSink(m_body);
    m_waitingCover->setObjectName(QStringLiteral("waitingCover"));
    m_overlay = new BlockableOverlay(m_body, m_blockState, this);
    layout()->addWidget(m_overlay);
    // The toolbar floats over the page at its docked place; hidden in relative mouse mode.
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

    // A start failure is logged and the page is still built, so the user sees the connecting state
    // rather than an empty tab.
    try {
        SessionStartOptions o = m_args.startOptions();
        o.switchUuid = m_args.switchUuid;
        ffi.start(peer, o);
    } catch (const std::exception& e) {
        qCWarning(lcSession).noquote() << "Failed to start the session: " + QString::fromUtf8(e.what());
    }

    // Enabled per page: minimising and the destructor disable it, and maximising and restoring
    // enable it again.
    m_ctx.wakelockManager().enable(this);
    ffi.ffiModel.updateEventListener(ffi.sessionId(), peer);
    runDetached(ffi.qualityMonitorModel.checkShowQualityMonitor(ffi.sessionId()),
                QStringLiteral("Failed to read the quality monitor toggle: "));
    ffi.dialogManager.loadMobileActionsOverlayVisible();

    listenToWindow();
    // The session's chat shows in the floating chat window over this page.
    registerChatWindowBuilder(m_ctx);
    m_blockState->applyFfi(ffi);

    // Lets the input model cancel this page's recentre timer. The destructor clears it, because it
    // captures the page.
    ffi.inputModel.cancelPointerLockCenterDebounce = [self] {
        if (self) {
            self->cancelPointerLockCenterDebounceTimer();
        }
    };
    // Four sources redraw the body: peer info, the wait for the first image, relative mouse mode
    // and the mobile overlay flag.
    connect(&ffi.ffiModel, &FfiModel::changed, this, &RemotePage::refreshBody);
    connect(&ffi.ffiModel.waitForFirstImage, &ObservableBool::valueChanged, this, &RemotePage::refreshBody);
    connect(&ffi.inputModel.relativeMouseMode, &ObservableBool::valueChanged, this, &RemotePage::refreshBody);
    connect(&ffi.dialogManager.mobileActionsOverlayVisible, &ObservableBool::valueChanged, this,
            &RemotePage::refreshBody);
    // When the middle of the overlay is blocked, the screen gives up the keyboard, and
    // mayTakeKeyboardFocus refuses it until the block lifts.
    connect(m_blockState, &BlockableOverlayState::middleBlockedChanged, this, [this](bool blocked) {
        if (blocked && m_focus) {
            m_focus->clearFocus();
        }
    });
    // Runs once so that the waiting cover and toolbar state are right before any model change
    // arrives.
    refreshBody();
}

void RemotePage::afterFirstFrame()
{
    if (!m_ffi) {
        return;
    }
    FFI& ffi = *m_ffi;
    // A page first drawn after its image came (a tab added or a window shown late) would keep
    // the box: the image's arrival, which dismisses it, is over.
    if (!m_imageReady) {
        showConnecting(m_ctx, ffi.dialogManager);
    }
    talvoren::TalvorenImpl& engine = m_ctx.engine();
    // The two cursor toggles are read synchronously from the engine's stored options into the
    // shared states.
    if (m_showRemoteCursor) {
        m_showRemoteCursor->setValue(engine.sessionGetToggleOptionSync(ffi.sessionId(), QStringLiteral("show-remote-cursor")));
    }
    if (m_zoomCursor) {
        m_zoomCursor->setValue(engine.sessionGetToggleOptionSync(ffi.sessionId(), QStringLiteral("zoom-cursor")));
    }
    // Tells the tab controller this peer's tab is shown, as the port-forward page does after
    // construction.
    if (m_tabController && m_tabController->onSelected) {
        m_tabController->onSelected(m_args.id);
    }
    // The screen takes the keyboard by itself: keys typed before the pointer ever crossed it go to the peer.
    if (!m_windowBlurred && mayTakeKeyboardFocus()) {
        requestKeyFocus();
    }
}

void RemotePage::onFirstImage()
{
    if (!m_ffi) {
        return;
    }
    FFI& ffi = *m_ffi;
    ffi.canvasModel.activateLocalCursor();
    ffi.recordingModel.updateStatus(m_ctx.engine().sessionGetIsRecording(ffi.sessionId()));
    // The cursor and recording status are set in every case; the toolbar controls and shortcuts
    // are registered only on a mounted page.
    if (!m_life.mounted()) {
        return;
    }
    toolbarControls(this, m_args.id, ffi);
    registerSessionShortcutActions(ffi, m_tabController, m_toolbarState);
    registerToolbarShortcuts(this, m_args.id, ffi);
}

void RemotePage::refreshBody()
{
    if (!m_ffi) {
        return;
    }
    FFI& ffi = *m_ffi;
    // Ready means the peer info is set and the first image no longer waits. refreshBody acts only
    // on the change from not ready to ready.
    const bool isSet = ffi.ffiModel.pi.isSet;
    const bool ready = isSet && !ffi.ffiModel.waitForFirstImage.value();
    if (ready && !m_imageReady) {
        // Only when the image becomes ready: a rebuild for another reason keeps the dialogs.
        if (m_ctx.clock().monotonicMs() - togglePrivacyModeTime(m_ctx) > kPrivacyToggleQuietMs) {
            // If privacy mode was toggled less than kPrivacyToggleQuietMs ago, the connecting
            // dialogs are kept. m_imageReady still becomes true below, so this branch does not run
            // again until readiness drops and returns.
            ffi.dialogManager.dismissAll();
            m_blockState->setMiddleBlocked(false);
            m_blockState->applyFfi(ffi);
            // A dismissed dialog held the keyboard: it goes back to the screen.
            if (!m_windowBlurred && mayTakeKeyboardFocus()) {
                requestKeyFocus();
            }
        }
    }
    if (ready && !m_imageReady) {
        // The first image's chooser, once the dialogs of the connecting phase were dismissed
        // above: shown before, it went with them.
        showKBLayoutTypeChooserIfNeeded(ffi.ffiModel.pi.platform, ffi.dialogManager);
    }
    // Stored after both checks, so the two branches above see the previous value.
    m_imageReady = ready;
    m_waitingCover->setVisible(!ready);
    if (m_toolbar) {
        // In relative mouse mode the toolbar is not allowed to show.
        m_toolbar->setPageAllows(!ffi.inputModel.relativeMouseMode.value());
        m_toolbar->pageUpdated();
    }
    // Mobile actions show only for an Android peer with a ready image whose overlay flag is on;
    // false removes them.
    syncMobileActions(ffi,
                      ready && ffi.ffiModel.pi.platform == kAndroid &&
                          ffi.dialogManager.mobileActionsOverlayVisible.value(),
                      m_mobileActions, m_body);
    // Both flags keep repeated refreshes from starting a second normalisation while one runs or
    // after one succeeded.
    if (isSet && !m_waylandModeNormalized && !m_waylandNormalizing) {
        runDetached(normalizeWaylandKeyboardModeIfNeeded(), QStringLiteral("Failed to normalize Wayland keyboard mode: "));
    }
}

QCoro::Task<void> RemotePage::normalizeWaylandKeyboardModeIfNeeded()
{
    // These checks run before any await; an unmounted page or a page without a bundle does
    // nothing.
    if (!m_life.mounted() || !m_ffi || m_waylandModeNormalized || m_waylandNormalizing) {
        co_return;
    }
    QPointer<RemotePage> self(this);
    // ClearMark's destructor runs on every exit of the coroutine, including early returns and
    // exceptions, so the running flag never stays set. Its QPointer skips the reset if the page is
    // gone.
    m_waylandNormalizing = true;
    struct ClearMark {
        QPointer<RemotePage> page;
        ~ClearMark()
        {
            if (page) {
                page->m_waylandNormalizing = false;
            }
        }
    } clear{self};
    const PeerInfo& pi = m_ffi->ffiModel.pi;
    // A peer that is not Linux on Wayland returns without marking done. Each later refresh starts
    // this again and leaves at the same check.
    if (pi.platform != QLatin1String("Linux") || !pi.isWayland()) {
        co_return;
    }
    talvoren::TalvorenImpl& engine = m_ctx.engine();
    const QUuid sid = m_ffi->sessionId();
    try {
        // Unsupported map mode also leaves the page unmarked. An engine error is caught below and
        // only logged.
        if (!engine.sessionIsKeyboardModeSupported(sid, kMap)) {
            co_return;
        }
        const std::optional<QString> mode = co_await engine.sessionGetKeyboardMode(sid);
        if (!self || !self->m_ffi) {
            co_return;
        }
        // Already in map mode: the page is marked done without sending anything.
        if (mode == kMap) {
            m_waylandModeNormalized = true;
            co_return;
        }
        co_await engine.sessionSetKeyboardMode(sid, kMap);
        if (!self || !self->m_ffi) {
            co_return;
        }
        co_await m_ffi->inputModel.updateKeyboardMode();
        if (self && self->m_ffi) {
            m_waylandModeNormalized = true;
        }
    } catch (const std::exception& e) {
        qCWarning(lcSession).noquote() << "Failed to normalize Wayland keyboard mode: " + QString::fromUtf8(e.what());
    }
}

void RemotePage::listenToWindow()
{
    ShellWindow* window = ShellWindow::of(m_ctx);
    // Without a shell window, the page gets no focus, minimise, resize or move signals.
    if (!window) {
        return;
    }
    QPointer<RemotePage> self(this);
    // The bundle is checked each time, because the lambdas may fire after the bundle has left the
    // page.
    const auto relative = [this] { return m_ffi && m_ffi->inputModel.relativeMouseMode.value(); };
    // Every connection is kept so that the destructor can cut it, because the window may outlive
    // the page.
    m_windowConnections << connect(window, &ShellWindow::focused, this, [this, relative] {
        m_windowBlurred = false;
        if (m_cursorOverImage.value() && mayTakeKeyboardFocus()) {
            requestKeyFocus();
        }
        if (relative()) {
            if (mayTakeKeyboardFocus()) {
                requestKeyFocus();
            }
            m_ffi->inputModel.onWindowFocus();
        }
    });
    // On blur the screen gives up the keyboard and the held buttons are released, because their
    // release events would go to another window.
    m_windowConnections << connect(window, &ShellWindow::blurred, this, [this, relative] {
        m_windowBlurred = true;
        if (m_focus) {
            m_focus->clearFocus();
        }
        releaseHeldButtons();
        if (relative()) {
            m_ffi->inputModel.onWindowBlur();
        }
    });
    m_windowConnections << connect(window, &ShellWindow::maximized, this, [this] {
        m_ctx.wakelockManager().enable(this);
        updatePointerLockCenterIfNeeded();
    });
    // Minimising also releases buttons. hideEvent skips spontaneous hides, which leaves that case
    // to this handler.
    m_windowConnections << connect(window, &ShellWindow::minimized, this, [this, relative] {
        m_ctx.wakelockManager().disable(this);
        releaseHeldButtons();
        if (relative()) {
            m_ffi->inputModel.onWindowBlur();
        }
    });
    m_windowConnections << connect(window, &ShellWindow::restored, this, [this] {
        m_windowBlurred = false;
        m_ctx.wakelockManager().enable(this);
        updatePointerLockCenterIfNeeded();
    });
    // Each resize or move restarts the recentre debounce, so a drag gives one recentre after it
    // stops.
    m_windowConnections << connect(window, &ShellWindow::resized, this, &RemotePage::updatePointerLockCenterIfNeeded);
    m_windowConnections << connect(window, &ShellWindow::moved, this, &RemotePage::updatePointerLockCenterIfNeeded);
}

bool RemotePage::mayTakeKeyboardFocus() const
{
    if (m_blockState && m_blockState->middleBlocked()) {
        return false;
    }
    // With no tab controller the page is alone, so it may always take the keyboard.
    if (!m_tabController) {
        return true;
    }
    // Only the page of the selected tab may take it, so a hidden tab's screen cannot steal keys.
    const TabInfo* selected = m_tabController->selectedTab();
    return selected && selected->page == this;
}

void RemotePage::requestKeyFocus()
{
    if (m_focus && !m_focus->hasFocus()) {
        m_focus->setFocus(Qt::OtherFocusReason);
    }
}

void RemotePage::updatePointerLockCenterIfNeeded()
{
    if (!m_ffi || !m_ffi->inputModel.relativeMouseMode.value()) {
        return;
    }
    // The pending timer is cancelled first, so only the last of a burst of events fires.
    cancelPointerLockCenterDebounceTimer();
    QPointer<RemotePage> self(this);
    // Relative mode is checked again when the timer fires, because it may have ended during the
    // delay.
    m_recentreTimer = m_ctx.clock().singleShot(kPointerLockRecentreMs, [self] {
        if (self && self->m_ffi && self->m_ffi->inputModel.relativeMouseMode.value()) {
            runDetached(self->m_ffi->inputModel.updatePointerLockCenter(),
                        QStringLiteral("Failed to update the pointer lock centre: "));
        }
    });
}

void RemotePage::cancelPointerLockCenterDebounceTimer()
{
    if (m_recentreTimer) {
        m_recentreTimer->cancel();
        m_recentreTimer.reset();
    }
}

// Entering the image re-arms edge scroll, tells the hover handlers, and takes the keyboard when
// the window is active and the page may have it.
void RemotePage::enterView()
{
    if (!m_ffi) {
        return;
    }
    m_ffi->canvasModel.rearmEdgeScroll();
    m_cursorOverImage.setValue(true);
    m_imageHover.notify(true);
    if (!m_windowBlurred && mayTakeKeyboardFocus()) {
        requestKeyFocus();
    }
}

void RemotePage::leaveView(QPointF position)
{
    if (!m_ffi) {
        return;
    }
    m_ffi->canvasModel.disableEdgeScroll();
    // The edge move on exit is tried only when the session has keyboard permission.
    if (m_ffi->inputModel.keyboardPerm()) {
        m_ffi->inputModel.tryMoveEdgeOnExit(position);
    }
    m_cursorOverImage.setValue(false);
    m_imageHover.notify(false);
}

void RemotePage::onFocusChange(bool focused)
{
    qCDebug(lcSession).noquote() << QStringLiteral("onFocusChange(window active:%1) %2")
                                        .arg(!m_windowBlurred ? QStringLiteral("true") : QStringLiteral("false"),
                                             focused ? QStringLiteral("true") : QStringLiteral("false"));
    if (!m_ffi) {
        return;
    }
    // Focus gained while the window is blurred is given back on the next event-loop turn, not
    // inside the focus change, and the input model is told the pointer left.
    if (m_windowBlurred) {
        QPointer<RawKeyFocusScope> focus(m_focus);
        QTimer::singleShot(0, this, [focus] {
            if (focus) {
                focus->clearFocus();
            }
        });
        m_ffi->inputModel.enterOrLeave(false);
        return;
    }
    m_ffi->inputModel.enterOrLeave(focused);
}

// A press proves the window is active, so a stale blurred flag is corrected before the screen
// takes the keyboard.
void RemotePage::onPointerDown()
{
    if (m_windowBlurred) {
        qCDebug(lcSession).noquote()
            << "Unexpected status: onPointerDown is triggered while the remote window is in blur status";
        m_windowBlurred = false;
    }
    requestKeyFocus();
}

void RemotePage::registerImageHover(const QString& key, std::function<void(bool)> handler)
{
    m_imageHover.registerHandler(key, std::move(handler));
}

void RemotePage::unregisterImageHover(const QString& key)
{
    m_imageHover.unregisterHandler(key);
}

void RemotePage::onPointDownImage(const PointerEvent& e)
{
    // Any newly pressed buttons are added to the held set, so the result equals held OR buttons.
    m_heldButtons |= newlyPressed(m_heldButtons, e.buttons);
    m_lastPointer = e.position;
    if (m_ffi) {
        m_ffi->inputModel.onPointDownImage(e);
    }
}

void RemotePage::onPointUpImage(const PointerEvent& e)
{
    // Only the buttons still down in the event stay held. For example, held 3 with event buttons 1
    // leaves 1.
    m_heldButtons &= e.buttons;
    m_lastPointer = e.position;
    if (m_ffi) {
        m_ffi->inputModel.onPointUpImage(e);
    }
}

void RemotePage::onPointMoveImage(const PointerEvent& e)
{
    // A move carries every held button: a second button comes and goes this way.
    m_heldButtons = e.buttons;
    m_lastPointer = e.position;
    if (m_ffi) {
        m_ffi->inputModel.onPointMoveImage(e);
    }
}

void RemotePage::onPointHoverImage(const PointerEvent& e)
{
    m_lastPointer = e.position;
    if (m_ffi) {
        m_ffi->inputModel.onPointHoverImage(e);
    }
}

void RemotePage::onPointerSignalImage(QPointF scrollDelta)
{
    if (m_ffi) {
        m_ffi->inputModel.onPointerSignalImage(scrollDelta);
    }
}

void RemotePage::onPointerPanZoomStart(QPointF position)
{
    if (m_ffi) {
        m_ffi->inputModel.onPointerPanZoomStart(position);
    }
}

void RemotePage::onPointerPanZoomUpdate(QPointF panDelta, double scale)
{
    if (m_ffi) {
        m_ffi->inputModel.onPointerPanZoomUpdate(panDelta, scale);
    }
}

void RemotePage::onPointerPanZoomEnd(QPointF position)
{
    if (m_ffi) {
        m_ffi->inputModel.onPointerPanZoomEnd(position);
    }
}

void RemotePage::releaseHeldButtons()
{
    // A release lost to a window or tab switch would leave the button down on the peer.
    if (m_touch) {
        m_touch->releaseHeldButtons();
    }
    // One button at a time: a single up with none held releases only one of several.
    int held = m_heldButtons;
    // The loop runs while more than one bit is set and drops the lowest held bit with a move each
    // time. For held 5 (binary 101), bit 1 goes first and a move with 4 is sent; the loop then
    // stops because 4 has one bit.
    for (int bit = 1; (held & (held - 1)) != 0; bit <<= 1) {
        if ((held & bit) != 0) {
            held &= ~bit;
            onPointMoveImage(PointerEvent{QStringLiteral("mouse"), m_lastPointer, held});
        }
    }
    // The last held button goes with an up carrying no buttons. Held 0 sends nothing, and held 1
    // skips the loop and sends only this up.
    if (held != 0) {
        onPointUpImage(PointerEvent{QStringLiteral("mouse"), m_lastPointer, 0});
    }
}

void RemotePage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hides the program makes itself, such as a tab switch, release the buttons. Spontaneous hides
    // from the window system are left to the minimise handler.
    if (!event->spontaneous()) {
        releaseHeldButtons();
    }
}

RemotePage::~RemotePage()
{
    // The toolbar unregisters its hover handlers from this page as it goes: while the page is whole.
    delete m_toolbar.data();
    // An unmounted page never built a bundle or widgets, so only the toolbar had to go.
    if (!m_life.mounted() || !m_ffi) {
        return;
    }
    const QString peer = m_args.id;
    // No entry: the session ends with its page.
    QHash<QString, bool>& keep = closeSessionOnDispose(m_ctx);
    // The entry is removed so that it applies to this disposal only.
    const bool closeSession = keep.value(peer, true);
    keep.remove(peer);
    qCInfo(lcSession).noquote() << QStringLiteral("REMOTE PAGE dispose session %1 %2")
                                       .arg(m_ffi->sessionId().toString(QUuid::WithoutBraces), peer);
    runDetached(m_ctx.engine().hostStopSystemKeyPropagate(true), QStringLiteral("Failed to stop system keys: "));
    cancelPointerLockCenterDebounceTimer();
    FFI& ffi = *m_ffi;
    // Model signals are cut first, so refreshBody and the cursor lambda do not run against a
    // half-torn-down page.
    disconnect(&ffi.ffiModel, nullptr, this, nullptr);
    // Cleared because the callback captures this page while the bundle lives on in the registry.
    ffi.inputModel.cancelPointerLockCenterDebounce = {};
    if (closeSession) {
        ffi.inputModel.enterOrLeave(false);
    }
    for (const QMetaObject::Connection& c : std::as_const(m_windowConnections)) {
        disconnect(c);
    }
    ffi.dialogManager.hideMobileActionsOverlay(false);
    ffi.imageModel.disposeImage();
    ffi.cursorModel.disposeImages();
    // The Wayland prompt suppression is cleared only when the session really ends with this page.
    if (closeSession) {
        clearWaylandKeyboardPromptSuppressedForConnection(m_ctx, ffi.sessionId().toString(QUuid::WithoutBraces));
    }
    m_ctx.wakelockManager().disable(this);
    // The widgets that read the bundle go before it; the registry keeps it while it closes.
    delete m_overlay;
    m_overlay = nullptr;
    const QPointer<FFI> bundle(m_ffi.get());
    keepClosingBundle(m_ctx.registry(), std::move(m_ffi), peer);
    // The background disposal gets a QPointer, the peer and the close flag, never the page, which
    // is gone by then.
    runDetached(disposeSessionBundle(&m_ctx, bundle, peer, closeSession, PageKind::remote), QStringLiteral("Failed to close the session: "));
}
