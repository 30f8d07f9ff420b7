/*
 * Routes a session's keyboard, wheel, trackpad, touch and relative-mouse input to the engine. Key
 * events pass through local shortcuts, view-only and camera checks, relative-mouse handling and
 * modifier tracking before newKeyboardMode sends them. Pointer events go through MouseInput, which
 * sees this model through the PointerSide adapter. Trackpad pans are scaled and stepped, and on
 * release they may continue as a decaying fling driven by single-shot timers. Coroutines check a
 * QPointer to the model before touching members after an await.
 */
#include "models/input/input_model.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPointer>

#include <cmath>

#include "common/detached.h"
#include "common/state_model.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/input/hardware_keyboard.h"
#include "models/input/wheel_trackpad.h"
#include "models/local_ui_shortcuts.h"
#include "models/shortcut_settings.h"
#include "models/session_log.h"

namespace {

const QString kAndroid = QStringLiteral("Android");
const QString kLinux = QStringLiteral("Linux");

// NaN and infinities become 0; other values are truncated toward zero, so -2.7 gives -2.
int truncToInt(double v)
{
    return std::isfinite(v) ? int(std::trunc(v)) : 0;
}

} // namespace

// The pointer path's view of the session: the bundle's reads, and this model's modifiers, fling
// and relative mode.
class InputModel::PointerSide final : public MouseBundle {
public:
    // Each query goes either to the InputModel (permissions, modifiers, relative mode, fling) or
    // straight to its bundle.
    explicit PointerSide(InputModel& model)
        : m_model(model)
    {
    }

    bool isViewCamera() const override { return m_model.isViewCamera(); }
    bool viewOnly() const override { return m_model.isViewOnly(); }
    bool showMyCursor() const override { return m_model.showMyCursor(); }
    bool keyboardPerm() const override { return m_model.keyboardPerm(); }
    QString peerId() const override { return bundle().peerId(); }
    QString peerPlatform() const override { return m_model.peerPlatform().value_or(QString()); }
    QString peerVersion() const override { return m_model.peerVersion(); }
    // Mouse messages from the pointer path get the currently held modifier flags added.
    MouseMessage modify(MouseMessage message) const override { return m_model.modify(std::move(message)); }
    CanvasCoords canvas() const override { return bundle().canvas(); }
    double devicePixelRatio() const override { return bundle().devicePixelRatio(); }
    QPointF viewOffsetInWindow() const override { return bundle().viewOffsetInWindow(); }
    bool useEdgeScroll() const override { return bundle().useEdgeScroll(); }
    void edgeScrollMouse(double x, double y) override { bundle().edgeScrollMouse(x, y); }
    void moveDesktopMouse(double x, double y) override { bundle().moveDesktopMouse(x, y); }
    void updateLocalCursor() override { bundle().updateLocalCursor(); }
    std::optional<QRectF> displaysRect() const override { return bundle().displaysRect(); }
    CursorModel* cursorModel() const override { return bundle().cursorModel(); }
    bool relativeModeOn() const override { return m_model.relativeMouseMode.value(); }
    void updatePointerRegionTopLeftGlobal(QPointF window, QPointF local) override
    {
        m_model.m_relativeMouse->updatePointerRegionTopLeftGlobal(window, local);
    }
    void sendRelativeMouseButton(const MouseEvent& event) override
    {
        // Button sends are not awaited; a failure is only logged with this prefix.
        runDetached(m_model.m_relativeMouse->sendRelativeMouseButton(event.type, event.buttons),
                    QStringLiteral("Failed to send a relative mouse button: "));
    }
    bool handleRelativeMouseMove(QPointF local) override { return m_model.m_relativeMouse->handleRelativeMouseMove(local); }
    // Any call from the mouse path that asks for it stops a running fling at its next step.
    void stopFling() override { m_model.stopFling = true; }

private:
    InputBundle& bundle() const { return *m_model.m_bundle; }

    InputModel& m_model;
};

InputModel::InputModel(WindowContext& ctx, QUuid sessionId, std::shared_ptr<InputBundle> bundle,
                       std::shared_ptr<RelativeMouseWindow> relativeWindow, QObject* parent)
    : QObject(parent)
    , sessionId(sessionId)
    , m_ctx(ctx)
    , m_bundle(std::move(bundle))
    , m_keyboard(HardwareKeyboard::of(ctx))
{
    // These lambdas capture this, so the relative-mouse model reads live permissions and modifiers
    // and can both read and write isPointerInsideImage.
    RelativeMouseModel::Accessors accessors{
        .keyboardPerm = [this] { return keyboardPerm(); },
        .isViewCamera = [this] { return isViewCamera(); },
        .peerPlatform = [this] { return peerPlatform(); },
        .peerVersion = [this] { return peerVersion(); },
        .modifyMouseMessage = [this](MouseMessage m) { return modify(std::move(m)); },
        .pointerInsideImage = [this] { return isPointerInsideImage; },
        .setPointerInsideImage = [this](bool inside) { isPointerInsideImage = inside; },
    };
    m_relativeMouse = std::make_unique<RelativeMouseModel>(ctx, sessionId, relativeMouseMode, std::move(accessors),
                                                           std::move(relativeWindow));
    // Disabling relative mode cancels a pending pointer-lock center debounce, if one is set.
    m_relativeMouse->onDisabled = [this] {
        if (cancelPointerLockCenterDebounce) {
            cancelPointerLockCenterDebounce();
        }
    };
    m_mouse = std::make_unique<MouseInput>(ctx, sessionId, std::make_shared<PointerSide>(*this));
    // The session window marks the tab whose session is in relative mode.
    m_relativeModeWorker = connect(&relativeMouseMode, &ObservableBool::valueChanged, this, [this](bool on) {
        // A session without a peer id records no relative-mode state.
        const QString peer = m_bundle->peerId();
        if (!peer.isEmpty()) {
            m_ctx.stateGlobal().setRelativeMouseMode(peer, on);
        }
    });
}

InputModel::~InputModel()
{
    // Cancels a pending fling step, so no step timer is left behind by a destroyed model.
    if (flingTimer) {
        flingTimer->cancel();
    }
}

bool InputModel::keyboardPerm() const
{
    return m_bundle->keyboardPerm();
}

bool InputModel::isViewOnly() const
{
    return m_bundle->viewOnly();
}

bool InputModel::showMyCursor() const
{
    return m_bundle->showMyCursor();
}

bool InputModel::isViewCamera() const
{
    return m_bundle->isViewCamera();
}

std::optional<QString> InputModel::peerPlatform() const
{
    return m_bundle->peerPlatform();
}

QString InputModel::peerVersion() const
{
    return m_bundle->peerVersion();
}

bool InputModel::inputSourceIs2() const
{
    return m_ctx.stateGlobal().getInputSource() == kInputSource2;
}

LocalUiShortcutDispatcher& InputModel::localShortcuts()
{
    // The dispatcher is made on first use and reused after that.
    if (!m_localShortcuts) {
        // The bundle is held weakly by its adapter; a closed one drops the action.
        std::weak_ptr<InputBundle> bundle = m_bundle;
        m_localShortcuts = std::make_unique<LocalUiShortcutDispatcher>(m_ctx, [bundle](const QString& action) {
            if (auto b = bundle.lock(); b && !b->isClosed()) {
                b->onShortcutTriggered(action);
            }
        });
    }
    return *m_localShortcuts;
}

// Events that uiKeyEventFrom drops reach neither the keyboard state nor the handler. The keyboard
// is updated first, so the held state already includes this event.
void InputModel::handleToolkitKeyEvent(const QKeyEvent& event)
{
    const std::optional<UiKeyEvent> key = uiKeyEventFrom(event);
    if (!key) {
        return;
    }
    m_keyboard.onKeyEvent(*key);
    handleKeyEvent(*key);
}

// Every branch returns true: the event counts as consumed whether it was sent, handled as a
// shortcut or dropped.
bool InputModel::handleKeyEvent(const UiKeyEvent& event)
{
    if (localShortcuts().tryDispatch(event)) {
        return true;
    }
    // In view-only sessions, only UI shortcuts may fire; nothing reaches the peer.
    if (isViewOnly()) {
        tryDispatchUiShortcut(event);
        return true;
    }
    // Camera views, and input sources other than kInputSource2, send no key events from here.
    if (isViewCamera() || !inputSourceIs2()) {
        return true;
    }
    const HardwareKeyboardState held = m_keyboard.state();
    syncUiShortcutModifiersAfterViewOnly(localShortcuts(), modifiers, event, held);
    // Left and right GUI keys stop here, after the shortcut modifiers are synced.
    if (event.physicalKey == PhysicalKey(kGuiLeft) || event.physicalKey == PhysicalKey(kGuiRight)) {
        return true;
    }
    // The relative-mouse model gets first claim on the key, using the current alt, command and
    // ctrl flags; if it takes the key, the modifiers are left as they were.
    if (m_relativeMouse->handleKeyEvent(event, modifiers.alt, modifiers.command, modifiers.ctrl)) {
        return true;
    }
    // Repeat events change no modifier flags.
    if (event.isUp()) {
        modifiers.handleKeyUpEventModifiers(event);
    } else if (event.isDown()) {
        modifiers.handleKeyDownEventModifiers(event);
    }
    const int locks = m_keyboard.lockModes();
    restoreUiShortcutModifiers(m_ctx.engine(), sessionId, localShortcuts(), event, held, locks);
    // Only the low 16 bits of the physical key are sent; for example, 0x700E0 gives 0xE0.
    newKeyboardMode(event.character, int(event.physicalKey & 0xFFFF), !event.isUp());
    return true;
}

void InputModel::tryDispatchUiShortcut(const UiKeyEvent& event)
{
    const HardwareKeyboardState held = m_keyboard.state();
    const bool camera = isViewCamera();
    const ShortcutConfig config = ShortcutSettings::config(m_ctx, true);
    // The matcher lambda captures by reference and is only evaluated inside tryDispatch, while
    // config and held are still alive.
    localShortcuts().tryDispatch(
        event, [&] { return matchUiShortcut(config, camera, event.physicalKey, held); }, isViewOnly());
}

void InputModel::newKeyboardMode(const QString& character, int usbHid, bool down)
{
    // The lock state is read at the moment of sending, not at the time the event was received.
    runDetached(m_ctx.engine().sessionHandleUiKeyEvent(sessionId, character, usbHid, m_keyboard.lockModes(), down),
                QStringLiteral("Failed to send a key: "));
}

QCoro::Task<void> InputModel::updateKeyboardMode()
{
    QPointer<InputModel> self(this);
    const std::optional<QString> mode = co_await m_ctx.engine().sessionGetKeyboardMode(sessionId);
    if (self) {
        // When the engine gives no answer, the mode falls back to "legacy".
        keyboardMode = mode.value_or(QStringLiteral("legacy"));
    }
}

QCoro::Task<void> InputModel::tapHidKey(int usbHid)
{
    const QString uiKey = QStringLiteral("ui_key");
    QPointer<InputModel> self(this);
    // A tap is a down, then a sleep of kHidTapMs, then an up; the up is skipped if the model is
    // destroyed during the sleep.
    newKeyboardMode(uiKey, usbHid, true);
    co_await m_ctx.clock().sleep(kHidTapMs);
    if (self) {
        newKeyboardMode(uiKey, usbHid, false);
    }
}

QCoro::Task<void> InputModel::onMobilePower()
{
    // Returns tapHidKey's task directly instead of awaiting it.
    return tapHidKey(0x66);
}

QCoro::Task<void> InputModel::onMobileVolumeUp()
{
    return tapHidKey(0x80);
}

QCoro::Task<void> InputModel::onMobileVolumeDown()
{
    return tapHidKey(0x81);
}

void InputModel::enterOrLeave(bool enter)
{
    // Keys queued for release get synthetic up events through handleKeyEvent before any flags are
    // reset.
    modifiers.toReleaseKeys.release([this](const UiKeyEvent& keyUp) { handleKeyEvent(keyUp); });
    m_mouse->moveSeen = false;
    isPointerInsideImage = enter;
    // Clearing the wheel time makes the first wheel event after an enter or leave count as 0
    // elapsed.
    lastWheelTime.reset();
    if (!enter) {
        resetModifiers();
    }
    m_relativeMouse->onEnterOrLeaveImage(enter);
    if (flingTimer) {
        flingTimer->cancel();
    }
    // The engine's own enter/leave notice is only sent when the input source is not kInputSource2.
    if (!inputSourceIs2()) {
        m_ctx.engine().sessionEnterOrLeave(sessionId, enter);
    }
    if (enter) {
        // Entering the image makes this session the engine's current one.
        runDetached(m_ctx.engine().setCurSessionId(sessionId), QStringLiteral("Failed to set the current session: "));
    }
}

void InputModel::resetModifiers()
{
    modifiers.resetFlags();
    // Local shortcut state is cleared only once the bundle is closed.
    if (m_bundle->isClosed() && m_localShortcuts) {
        m_localShortcuts->clear();
    }
}

MouseMessage InputModel::modify(MouseMessage message) const
{
    return ::modify(std::move(message), modifiers);
}

void InputModel::sendStep(const QString& type, QPoint step)
{
    runDetached(m_ctx.engine().sessionSendMouse(sessionId, wheel_trackpad::stepMessage(type, step)),
                QStringLiteral("Failed to send a %1 step: ").arg(type));
}

void InputModel::sendPointer(const QString& json)
{
    runDetached(m_ctx.engine().sessionSendPointer(sessionId, json), QStringLiteral("Failed to send a touch event: "));
}

void InputModel::onPointerSignalImage(QPointF scrollDelta)
{
    if (isViewOnly() || isViewCamera()) {
        return;
    }
    // Milliseconds times 1000 gives microseconds; elapsed is the gap since the previous wheel
    // event, or 0 for the first one.
    const qint64 now = m_ctx.clock().monotonicMs() * 1000;
    const qint64 elapsed = lastWheelTime ? now - *lastWheelTime : 0;
    lastWheelTime = now;
    sendStep(QStringLiteral("wheel"), wheel_trackpad::wheelStep(scrollDelta, elapsed, peerPlatform()));
}

QCoro::Task<void> InputModel::updateTrackpadSpeed()
{
    QPointer<InputModel> self(this);
    const std::optional<int> answer = co_await m_ctx.engine().sessionGetTrackpadSpeed(sessionId);
    if (self) {
        trackpadSpeed = wheel_trackpad::trackpadSpeedFrom(answer);
        // The speed is a percentage; for example, 100 gives a 1.0 multiplier on pan deltas.
        trackpadSpeedInner = trackpadSpeed / 100.0;
    }
}

void InputModel::onPointerPanZoomStart(QPointF position)
{
    // Every gesture starts at scale 1 and stops any fling, even in view-only or camera sessions.
    lastScale = 1.0;
    stopFling = true;
    if (isViewOnly() || isViewCamera()) {
        return;
    }
    // Android peers get pan gestures as touch pointer events; other peers only get trackpad steps
    // during updates.
    if (peerPlatform() == kAndroid) {
        handlePointerEvent(QStringLiteral("pan_start"), position);
    }
}

void InputModel::onPointerPanZoomUpdate(QPointF panDelta, double scale)
{
    if (isViewOnly() || isViewCamera()) {
        return;
    }
    const bool android = peerPlatform() == kAndroid;
    if (!android) {
        // On non-Android peers, an update that yields a nonzero pinch step sends a scale event and
        // skips panning.
        const int s = wheel_trackpad::pinchStep(scale, lastScale);
        if (s != 0) {
            sendPointer(PointerEventToEngine{QStringLiteral("touch"), QStringLiteral("scale"), s}.toJson());
            return;
        }
    }
    const QPointF d = wheel_trackpad::filterTrackpadDeltaAxis(panDelta * trackpadSpeedInner);
    // The last filtered delta is kept so onPointerPanZoomEnd can decide on a fling.
    trackpadLastAxis = d;
    // trackpadRemainder carries fractional steps from one update to the next.
    const QPoint step = wheel_trackpad::trackpadStep(d, peerPlatform() == kLinux, trackpadRemainder);
    if (step.isNull()) {
        return;
    }
    if (android) {
        handlePointerEvent(QStringLiteral("pan_update"), QPointF(step));
    } else {
        sendStep(QStringLiteral("trackpad"), step);
    }
}

void InputModel::onPointerPanZoomEnd(QPointF position)
{
    if (isViewCamera()) {
        return;
    }
    if (peerPlatform() == kAndroid) {
        handlePointerEvent(QStringLiteral("pan_end"), position);
        return;
    }
    // Also in view-only sessions: the peer must not stay mid-pinch.
    sendPointer(PointerEventToEngine{QStringLiteral("touch"), QStringLiteral("scale"), 0}.toJson());
    // A previous fling is stopped first, and stopFling is then cleared so a new fling can run.
    waitLastFlingDone();
    stopFling = false;
    // A fling starts only if the last delta exceeded twice the speed multiplier; for example, at
    // 1.0 the threshold is 2, so a last axis of (3, 0) flings.
    const double threshold = 2 * trackpadSpeedInner;
    if (std::abs(trackpadLastAxis.x()) > threshold || std::abs(trackpadLastAxis.y()) > threshold) {
        flingActive = true;
        scheduleFling(trackpadLastAxis.x(), trackpadLastAxis.y());
    }
    trackpadLastAxis = QPointF();
}

void InputModel::scheduleFling(double x, double y)
{
    if (isViewCamera()) {
        return;
    }
    // A zero velocity or a stop request ends the fling without scheduling another step.
    if ((x == 0 && y == 0) || stopFling) {
        flingActive = false;
        return;
    }
    QPointer<InputModel> self(this);
    // Each step runs on its own single-shot timer, and the QPointer skips the step if the model is
    // gone.
    flingTimer = m_ctx.clock().singleShot(wheel_trackpad::kFlingIntervalMs, [self, x, y] {
        if (self) {
            self->flingStep(x, y);
        }
    });
}

void InputModel::flingStep(double x, double y)
{
    if (stopFling) {
        flingActive = false;
        return;
    }
    // Velocity shrinks by kFlingDecay each step until flingStep rounds it to a null step.
    x *= wheel_trackpad::kFlingDecay;
    y *= wheel_trackpad::kFlingDecay;
    const QPoint step = wheel_trackpad::flingStep(QPointF(x, y), peerPlatform() == kLinux);
    if (step.isNull()) {
        flingActive = false;
        return;
    }
    sendStep(QStringLiteral("trackpad"), step);
    scheduleFling(x, y);
}

void InputModel::waitLastFlingDone()
{
    // A fling step runs only on this thread, so cancelling its timer is enough: no waiting.
    if (flingActive) {
        stopFling = true;
    }
    if (flingTimer) {
        flingTimer->cancel();
    }
    // Cleared whether or not a fling was running.
    flingActive = false;
}

void InputModel::handlePointerEvent(const QString& type, QPointF point)
{
    // A point that _checkPeerControlProtected reports sends nothing.
    if (m_mouse->_checkPeerControlProtected(point)) {
        return;
    }
    QPoint p;
    // pan_update carries a step delta rather than a position, so it is only truncated, not mapped.
    if (type == QStringLiteral("pan_update")) {
        p = QPoint(truncToInt(point.x()), truncToInt(point.y()));
    } else {
        const bool isMove = type == QStringLiteral("pan_start") || type == QStringLiteral("pan_end");
        const std::optional<QPointF> mapped =
            m_mouse->handlePointerDevicePos(QStringLiteral("touch"), isMove, type, point.x(), point.y());
        // Positions that cannot be mapped send nothing.
        if (!mapped) {
            return;
        }
        p = QPoint(truncToInt(mapped->x()), truncToInt(mapped->y()));
    }
    const QJsonObject value{{QStringLiteral("x"), p.x()}, {QStringLiteral("y"), p.y()}};
    // The payload is rebuilt as a JSON object so the held-modifier entries from modify can be
    // merged into it.
    QJsonObject message = QJsonDocument::fromJson(
                              PointerEventToEngine{QStringLiteral("touch"), type, value}.toJson().toUtf8())
                              .object();
    const MouseMessage held = modify(MouseMessage());
    for (const auto& [key, text] : held.entries()) {
        message.insert(key, text);
    }
    // Camera views build the message but never send it.
    if (!isViewCamera()) {
        sendPointer(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
}

void InputModel::exitRelativeMouseModeWithKeyRelease()
{
    // Does nothing unless relative mode is on.
    if (!relativeMouseMode.value()) {
        return;
    }
    // An up event is sent by name for each left and right modifier, so none stays pressed on the
    // peer after relative mode ends.
    static const char* const kModifierNames[] = {"Control_L", "Control_R", "Alt_L",  "Alt_R",
                                                 "Shift_L",   "Shift_R",   "Meta_L", "Meta_R"};
    for (const char* name : kModifierNames) {
        runDetached(m_ctx.engine().sessionInputKey(sessionId, QString::fromLatin1(name), false, false, false, false,
                                                   false, false),
                    QStringLiteral("Failed to release a modifier: "));
    }
    resetModifiers();
    m_relativeMouse->setRelativeMouseMode(false);
}

void InputModel::disposeRelativeMouseMode()
{
    m_relativeMouse->dispose();
    // Drops the debounce callback, disconnects the relative-mode watcher so later changes no
    // longer reach the window state, and removes the peer's entry.
    cancelPointerLockCenterDebounce = nullptr;
    disconnect(m_relativeModeWorker);
    const QString peer = m_bundle->peerId();
    if (!peer.isEmpty()) {
        m_ctx.stateGlobal().removeRelativeMouseMode(peer);
    }
}

QCoro::Task<void> InputModel::sendMobileRelativeMouseMove(double dx, double dy)
{
    // Moves are sent only with keyboard permission, outside camera views, and with relative mode
    // supported and enabled.
    if (!keyboardPerm() || isViewCamera() || !m_relativeMouse->isSupported() || !relativeMouseMode.value()) {
        co_return;
    }
    // Fractions accumulate across calls; for example, dx 0.4 three times reaches about 1.2, sends
    // 1 and keeps about 0.2.
    relativeCarryX += dx;
    relativeCarryY += dy;
    const int ix = truncToInt(relativeCarryX);
    const int iy = truncToInt(relativeCarryY);
    relativeCarryX -= ix;
    relativeCarryY -= iy;
    if (ix == 0 && iy == 0) {
        co_return;
    }
    co_await m_ctx.engine().sessionSendMouse(sessionId, modify(relative_mouse::movement(ix, iy)).toJson());
}
