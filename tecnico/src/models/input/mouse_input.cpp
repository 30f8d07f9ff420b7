/*
 * Turns the remote page's pointer events into mouse messages for the peer and sends them through
 * the engine for one session. Each pointer handler first drops events for
 * view-only-without-own-cursor and camera views and updates the relative-mode region. Buttons then
 * go to relative mode, or to handleMouse, which builds the message in processEventToPeer, maps the
 * point through handlePointerDevicePos, applies the bundle's modify and sends without waiting.
 * pressedButtons, lastMousePos and moveSeen carry state between calls, and the other windows'
 * coordinates are dropped on each press and refilled after the first drag move. Taps, absolute
 * moves and wheel steps are separate coroutines that skip the mapping.
 */
#include "models/input/mouse_input.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

#include "common/detached.h"
#include "common/formatting.h"
#include "common/state_model.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/cursor_model.h"
#include "models/session_log.h"
#include "utils/multi_window_manager.h"

namespace {

const QString kMouseDown = QStringLiteral("mousedown");
const QString kMouseUp = QStringLiteral("mouseup");
const QString kMouseMove = QStringLiteral("mousemove");
const QString kMouse = QStringLiteral("mouse");

// A finite remote coordinate as the integer text the engine reads; truncated toward zero.
QString intText(double v)
{
    // For example, 5.9 gives "5" and -3.7 gives "-3".
    return QString::number(static_cast<qint64>(std::trunc(v)));
}

} // namespace

MouseInput::MouseInput(WindowContext& ctx, QUuid sessionId, std::shared_ptr<MouseBundle> bundle, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_sessionId(sessionId), m_bundle(std::move(bundle))
{
}

bool MouseInput::viewOnlyGate() const
{
    // A view-only session that shows its own cursor still lets pointer events through.
    return m_bundle->viewOnly() && !m_bundle->showMyCursor();
}

MouseEvent MouseInput::mouseEvent(const PointerEvent& e, const QString& type)
{
    MouseEvent out = mouseEventFromPointer(e.buttons, type, lastButtons);
    // The relative path never reaches processEventToPeer, which otherwise clears released buttons,
    // so a relative-mode release clears them here.
    if (m_bundle->relativeModeOn() && out.type == kMouseUp) {
        pressedButtons &= ~out.buttons;
    }
    return out;
}

void MouseInput::updateRegion(const PointerEvent& e)
{
    if (m_bundle->relativeModeOn()) {
        // The region origin comes from the window position and the view-local position, which is
        // the window position minus the view's offset.
        m_bundle->updatePointerRegionTopLeftGlobal(e.position, e.position - m_bundle->viewOffsetInWindow());
    }
}

void MouseInput::onPointDownImage(const PointerEvent& e)
{
    qCDebug(lcSession).noquote() << QStringLiteral("onPointDownImage ") + e.kind;
    // A press stops the trackpad fling and drops the windows collected for a previous drag, so
    // each drag collects them anew.
    m_bundle->stopFling();
    pointerDownOnImage = true;
    remoteWindowCoords.clear();
    remoteWindowFrame.reset();
    if (viewOnlyGate() || m_bundle->isViewCamera()) {
        return;
    }
    // Only set past the gate; a touch or pen press sets it false, and the matching release and
    // later moves are then ignored.
    isPhysicalMouse = e.kind == kMouse;
    updateRegion(e);
    if (!isPhysicalMouse) {
        return;
    }
    const MouseEvent event = mouseEvent(e, kMouseDown);
    if (m_bundle->relativeModeOn()) {
        m_bundle->sendRelativeMouseButton(event);
    } else {
        handleMouse(event, e.position);
    }
}

void MouseInput::onPointUpImage(const PointerEvent& e)
{
    pointerDownOnImage = false;
    if (viewOnlyGate() || m_bundle->isViewCamera()) {
        return;
    }
    updateRegion(e);
    // The release must come from a mouse, and so must the press before it.
    if (e.kind != kMouse || !isPhysicalMouse) {
        return;
    }
    const MouseEvent event = mouseEvent(e, kMouseUp);
    if (m_bundle->relativeModeOn()) {
        m_bundle->sendRelativeMouseButton(event);
    } else {
        handleMouse(event, e.position);
    }
}

void MouseInput::onPointMoveImage(const PointerEvent& e)
{
    if (viewOnlyGate() || m_bundle->isViewCamera() || e.kind != kMouse) {
        return;
    }
    updateRegion(e);
    // Only the first move after a press schedules a collection, because the flag is cleared below.
    // The QPointer stops the timer from touching a destroyed object.
    if (pointerDownOnImage) {
        // Collected on the next turn; moves until then map in this window only.
        QPointer<MouseInput> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) {
                runDetached(self->collectOtherWindows(), QStringLiteral("Failed to collect the other windows: "));
            }
        });
        pointerDownOnImage = false;
    }
    if (!isPhysicalMouse) {
        return;
    }
    // When relative mode consumes the move, nothing goes through the absolute path.
    if (m_bundle->handleRelativeMouseMove(e.position - m_bundle->viewOffsetInWindow())) {
        return;
    }
    handleMouse(mouseEvent(e, kMouseMove), e.position, m_bundle->useEdgeScroll());
}

void MouseInput::onPointHoverImage(const PointerEvent& e)
{
    m_bundle->stopFling();
    if (viewOnlyGate() || e.kind != kMouse) {
        return;
    }
    updateRegion(e);
    // A hover with a real mouse marks the pointer as physical even without a press, so later moves
    // are sent.
    isPhysicalMouse = true;
    if (m_bundle->handleRelativeMouseMove(e.position - m_bundle->viewOffsetInWindow())) {
        return;
    }
    handleMouse(mouseEvent(e, kMouseMove), e.position, m_bundle->useEdgeScroll());
}

QCoro::Task<void> MouseInput::collectOtherWindows()
{
    QPointer<MouseInput> self(this);
    auto* list = new QList<RemoteWindowCoords>();
    // The list is freed however the coroutine ends. Its contents are copied into the members only
    // if this object still exists after the await.
    std::unique_ptr<QList<RemoteWindowCoords>> owned(list);
    const std::optional<QRectF> frame = co_await fillRemoteCoordsAndGetCurFrame(list);
    if (self) {
        remoteWindowCoords = *list;
        remoteWindowFrame = frame;
    }
}

std::optional<MouseMessage> MouseInput::handleMouse(const MouseEvent& event, QPointF position, bool edgeScroll,
                                                    bool moveCanvas, bool onExit)
{
    std::optional<MouseMessage> message = processEventToPeer(event, position, edgeScroll, moveCanvas, onExit);
    if (message) {
        send(m_bundle->modify(*message));
    }
    return message;
}

void MouseInput::send(const MouseMessage& message)
{
    runDetached(m_ctx.engine().sessionSendMouse(m_sessionId, message.toJson()),
                QStringLiteral("Failed to send the mouse: "));
}

bool MouseInput::_checkPeerControlProtected(QPointF p)
{
    // View-only with the own cursor shown is never protected.
    if (m_bundle->viewOnly() && m_bundle->showMyCursor()) {
        return false;
    }
    CursorModel* cursor = m_bundle->cursorModel();
    if (cursor && cursor->isPeerControlProtected()) {
        // While the peer holds control, the position is still tracked, so the jump measured
        // afterwards starts from the latest point.
        lastMousePos = p;
        return true;
    }
    if (cursor && !cursor->gotMouseControl) {
        // For example, with lastMousePos at (100,100), a point (110,105) is within 12 on both axes
        // and stays blocked. A point (113,100) jumps 13 on x, sets gotMouseControl, and every
        // later call skips this check.
        if (std::abs(p.x() - lastMousePos.x()) <= kProtectionJump && std::abs(p.y() - lastMousePos.y()) <= kProtectionJump) {
            lastMousePos = p;
            return true;
        }
        cursor->gotMouseControl = true;
    }
    lastMousePos = p;
    return false;
}

std::optional<MouseMessage> MouseInput::processEventToPeer(MouseEvent event, QPointF position, bool edgeScroll,
                                                           bool moveCanvas, bool onExit)
{
    if (m_bundle->isViewCamera()) {
        return std::nullopt;
    }
    const int m = event.buttons;
    // A release of a button this side pressed gets through even while protected, so no button
    // stays held on the peer.
    const bool releasing = event.type == kMouseUp && !buttonMaskText(m).isEmpty() && (m & pressedButtons) != 0;
    const double x = position.x();
    // Only y is clamped at 0; a negative x passes on to the mapping.
    const double y = std::max(position.y(), 0.0);
    const bool isProtected = _checkPeerControlProtected(QPointF(x, y));
    if (isProtected && !releasing) {
        return std::nullopt;
    }
    QString type;
    if (event.type == kMouseDown) {
        type = QStringLiteral("down");
    } else if (event.type == kMouseUp) {
        type = QStringLiteral("up");
    } else if (event.type == kMouseMove) {
        type = QString();
        // Any move counts, even one that ends up blocked or unmapped, so later presses skip the
        // extra move.
        moveSeen = true;
    } else {
        return std::nullopt;
    }
    // The message keeps the order its keys were first set: buttons, type, x, y.
    MouseMessage message{{QStringLiteral("buttons"), QString::number(m)}, {QStringLiteral("type"), type}};
    if (type == QLatin1String("down") && !moveSeen) {
        // A move to the point goes out before the first press after entering the view.
        lastMousePos = QPointF(x, y);
        // The move at the press point is sent before this press, because refreshMousePos runs
        // handleMouse at once. That nested call also sets moveSeen, so it does not repeat.
        refreshMousePos();
    }
    const std::optional<QPointF> p =
        handlePointerDevicePos(kMouse, type.isEmpty(), type, x, y, m, edgeScroll, moveCanvas, onExit);
    if (!p) {
        return std::nullopt;
    }
    // Buttons are cleared only after the point mapped. A release dropped by the mapping leaves
    // them counted as pressed.
    if (releasing) {
        pressedButtons &= ~m;
    }
    // Only moves carry coordinates; presses and releases send x and y as "0".
    if (type.isEmpty()) {
        message.set(QStringLiteral("x"), intText(p->x()));
        message.set(QStringLiteral("y"), intText(p->y()));
    } else {
        message.set(QStringLiteral("x"), QStringLiteral("0"));
        message.set(QStringLiteral("y"), QStringLiteral("0"));
    }
    const QString name = buttonMaskText(m);
    // The numeric mask set above is replaced by its button name, keeping the key in first place.
    message.set(QStringLiteral("buttons"), name);
    if (type == QLatin1String("down") && !name.isEmpty()) {
        // A press whose mask has no name is not recorded, so its later release never counts as
        // releasing.
        pressedButtons |= m;
    }
    return message;
}

std::optional<QPointF> MouseInput::handlePointerDevicePos(const QString& kind, bool isMove, const QString& type,
                                                          double x, double y, int buttons, bool edgeScroll,
                                                          bool moveCanvas, bool onExit)
{
    CanvasCoords canvas = m_bundle->canvas();
    std::optional<QRectF> rect = m_bundle->displaysRect();
    const double ratio = m_bundle->devicePixelRatio();
    // During a drag, a move that leaves this window's frame and lands in another remote window
    // maps with that window's canvas and displays. It is then no longer treated as a move, so
    // neither edge scrolling nor the local cursor reacts.
    if (isMove && !remoteWindowCoords.isEmpty() && remoteWindowFrame &&
        !isInCurrentWindow(*remoteWindowFrame, ratio, x, y)) {
        if (const RemoteWindowCoords* other = findRemoteCoords(remoteWindowCoords, x, y, ratio)) {
            canvas = other->canvas;
            rect = other->remoteRect;
            isMove = false;
            // The offset is in physical pixels. For example, an offset of (1600,0) at ratio 2
            // shifts x by 800.
            x -= other->relativeOffset.x() / ratio;
            y -= other->relativeOffset.y() / ratio;
        }
    }
    const QPointF offset = m_bundle->viewOffsetInWindow();
    // The view offset is subtracted after any shift into another window.
    x -= offset.x();
    y -= offset.y();
    if (isMove) {
        if (edgeScroll) {
            m_bundle->edgeScrollMouse(x, y);
        } else if (moveCanvas) {
            m_bundle->moveDesktopMouse(x, y);
        }
        m_bundle->updateLocalCursor();
    }
    return viewToRemote(canvas, rect, PointerContext{m_bundle->peerPlatform(), kind, type, buttons, onExit}, x, y);
}

void MouseInput::tryMoveEdgeOnExit(QPointF position)
{
    // A button-less move with canvas moving and the exit flag set, without edge scrolling.
    handleMouse(MouseEvent{0, kMouseMove}, position, false, true, true);
}

void MouseInput::refreshMousePos()
{
    handleMouse(MouseEvent{0, kMouseMove}, lastMousePos, m_bundle->useEdgeScroll());
}

QCoro::Task<void> MouseInput::sendMouse(QString type, MouseButtons button)
{
    // sendMouse requires keyboard permission and a non-camera view; _sendMouseUnchecked checks
    // neither.
    if (!m_bundle->keyboardPerm() || m_bundle->isViewCamera()) {
        co_return;
    }
    co_await _sendMouseUnchecked(type, button);
}

QCoro::Task<void> MouseInput::_sendMouseUnchecked(QString type, MouseButtons button)
{
    const MouseMessage message =
        m_bundle->modify(MouseMessage{{QStringLiteral("type"), type}, {QStringLiteral("buttons"), mouseButtonName(button)}});
    co_await m_ctx.engine().sessionSendMouse(m_sessionId, message.toJson());
}

QCoro::Task<void> MouseInput::tap(MouseButtons button)
{
    QPointer<MouseInput> self(this);
    co_await sendMouse(QStringLiteral("down"), button);
    // The release is sent only if this object outlived the press.
    if (self) {
        co_await sendMouse(QStringLiteral("up"), button);
    }
}

QCoro::Task<void> MouseInput::tapDown(MouseButtons button)
{
    co_await sendMouse(QStringLiteral("down"), button);
}

QCoro::Task<void> MouseInput::tapUp(MouseButtons button)
{
    co_await sendMouse(QStringLiteral("up"), button);
}

QCoro::Task<void> MouseInput::moveMouse(double x, double y)
{
    if (!m_bundle->keyboardPerm() || m_bundle->isViewCamera()) {
        co_return;
    }
    // A point that is not finite (a canvas scale of 0) is never sent.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        co_return;
    }
    const MouseMessage message =
        m_bundle->modify(MouseMessage{{QStringLiteral("x"), intText(x)}, {QStringLiteral("y"), intText(y)}});
    co_await m_ctx.engine().sessionSendMouse(m_sessionId, message.toJson());
}

QCoro::Task<void> MouseInput::scroll(int y)
{
    if (m_bundle->isViewCamera()) {
        co_return;
    }
    const MouseMessage message = m_bundle->modify(MouseMessage{{QStringLiteral("id"), m_bundle->peerId()},
                                                               {QStringLiteral("type"), QStringLiteral("wheel")},
                                                               {QStringLiteral("y"), QString::number(y)}});
    co_await m_ctx.engine().sessionSendMouse(m_sessionId, message.toJson());
}

QCoro::Task<void> MouseInput::onMobileHome()
{
    co_await tap(MouseButtons::wheel);
}

QCoro::Task<void> MouseInput::onMobileApps()
{
    QPointer<MouseInput> self(this);
    // The press is not awaited; the wait holds the button for kMobileAppsHoldMs before the
    // release.
    runDetached(sendMouse(QStringLiteral("down"), MouseButtons::wheel), QStringLiteral("Failed to send the mouse: "));
    co_await m_ctx.clock().sleep(kMobileAppsHoldMs);
    if (self) {
        co_await sendMouse(QStringLiteral("up"), MouseButtons::wheel);
    }
}

QCoro::Task<void> MouseInput::onMobileBack()
{
    QString version = m_bundle->peerVersion();
    // An unknown version counts as 1.3.8 and so gets the back button. Only versions that
    // versionCmp puts below 1.3.8 get the right button.
    if (version.isEmpty()) {
        version = QStringLiteral("1.3.8");
    }
    co_await tap(versionCmp(m_ctx, version, QStringLiteral("1.3.8")) < 0 ? MouseButtons::right : MouseButtons::back);
}

QCoro::Task<std::optional<QRectF>> MouseInput::fillRemoteCoordsAndGetCurFrame(QList<RemoteWindowCoords>* list)
{
    QPointer<MouseInput> self(this);
    const std::optional<QList<RemoteWindowCoords>> others = co_await getOtherRemoteWindowCoordsFromMain(m_ctx);
    if (!self) {
        co_return std::nullopt;
    }
    const int windowId = m_ctx.stateGlobal().windowId();
    const std::optional<QRect> frame = m_ctx.stateGlobal().windowOperations().frame(windowId);
    // Without this window's frame nothing is collected, and the list stays empty.
    if (!frame) {
        qCDebug(lcSession).noquote()
            << QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(windowId);
        co_return std::nullopt;
    }
    // When the other windows could not be read, the list stays empty but the frame is still
    // returned.
    for (RemoteWindowCoords c : others.value_or(QList<RemoteWindowCoords>())) {
        // For example, another window at (1920,0) with this frame at (0,0) gets an offset of
        // (1920,0).
        c.relativeOffset = c.windowRect.topLeft() - QPointF(frame->topLeft());
        list->append(c);
    }
    co_return std::optional<QRectF>(QRectF(*frame));
}

QCoro::Task<std::optional<QList<RemoteWindowCoords>>> getOtherRemoteWindowCoordsFromMain(WindowContext& ctx)
{
    const QStringList texts = co_await talvorenWinManager(ctx).getOtherRemoteWindowCoordsFromMain();
    QList<RemoteWindowCoords> out;
    // One unreadable entry discards the whole list.
    try {
        for (const QString& text : texts) {
            out << RemoteWindowCoords::fromText(text);
        }
    } catch (const std::exception& e) {
        qCDebug(lcSession).noquote() << QStringLiteral("Failed to read the other windows' coordinates: ") +
                                            QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
    co_return std::optional<QList<RemoteWindowCoords>>(out);
}
