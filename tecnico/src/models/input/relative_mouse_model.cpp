/*
 * Runs relative mouse mode for one session. Enabling checks permission, the image size and peer
 * support, then a detached chain computes the screen point of the image centre, warps the cursor
 * there and sends the enable marker. While the mode is on, pointer moves become deltas between
 * successive local positions; these pass through the accumulator and are batched into one movement
 * message per flush timer. The cursor is recentred near the image edges and clipped to the image
 * while inside it. Window focus, enter and leave events and the exit chord adjust the clip and
 * centre. Every disable path sends the off marker and clears state through resetState. The
 * coroutines guard against the model's destruction with QPointer, and against stale enables with a
 * request counter.
 */
#include "models/input/relative_mouse_model.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "common/detached.h"
#include "common/error_text.h"
#include "common/formatting.h"
#include "common/observable.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/session_log.h"

namespace {

// Truncates toward zero like the accumulator, so -2.7 gives -2.
int truncToInt(double v)
{
    return int(std::trunc(v));
}

// The window's own answers: its multi-window id, its frame through the window operations and
// the first top-level window of the toolkit.
class ContextRelativeMouseWindow final : public RelativeMouseWindow {
public:
    // The context is held through a QPointer, so once it is destroyed each answer is nullopt and
    // toast does nothing.
    explicit ContextRelativeMouseWindow(WindowContext& ctx)
        : m_ctx(&ctx)
    {
    }

    std::optional<int> windowId() override
    {
        return m_ctx ? m_ctx->launch().currentWindowId : std::nullopt;
    }
    std::optional<QRect> frame(int windowId) override
    {
        return m_ctx ? m_ctx->stateGlobal().windowOperations().frame(windowId) : std::nullopt;
    }
    std::optional<View> firstView() override
    {
        // This window's own view: several windows share the process.
        const QWidget* top = m_ctx ? m_ctx->topLevel() : nullptr;
        const QWindow* w = top ? top->windowHandle() : nullptr;
        if (!w) {
            return std::nullopt;
        }
        // The view's physical size is its logical size times the ratio; for example, 800x600 at
        // 1.5 gives 1200x900.
        const double r = w->devicePixelRatio();
        return View{r, QSizeF(w->size()) * r};
    }
    void toast(const QString& text, bool centered) override
    {
        if (m_ctx) {
            showToast(*m_ctx, text, centered ? QPointF(0, 0) : QPointF(0, 0.8));
        }
    }

private:
    QPointer<WindowContext> m_ctx;
};

} // namespace

// The default window used by the constructor when none is injected.
std::shared_ptr<RelativeMouseWindow> RelativeMouseWindow::of(WindowContext& ctx)
{
    return std::make_shared<ContextRelativeMouseWindow>(ctx);
}

namespace relative_mouse {

// The zero move_relative tells the peer the mode is on without moving its cursor.
MouseMessage enableMarker()
{
    return MouseMessage{{QStringLiteral("relative_mouse_mode"), QStringLiteral("1")},
                        {QStringLiteral("type"), QStringLiteral("move_relative")},
                        {QStringLiteral("x"), QStringLiteral("0")},
                        {QStringLiteral("y"), QStringLiteral("0")}};
}

MouseMessage offMarker()
{
    return MouseMessage{{QStringLiteral("relative_mouse_mode"), QStringLiteral("0")}};
}

// Whole pixels written as decimal text, for example {"type":"move_relative","x":"-3","y":"12"}.
MouseMessage movement(int dx, int dy)
{
    return MouseMessage{{QStringLiteral("type"), QStringLiteral("move_relative")},
                        {QStringLiteral("x"), QString::number(dx)},
                        {QStringLiteral("y"), QString::number(dy)}};
}

// Only mousedown and mouseup map to the peer's "down" and "up". A mask naming zero or several
// buttons (for example 3) sends nothing, so chords are dropped.
std::optional<MouseMessage> button(const QString& type, int buttons)
{
    QString peerType;
    if (type == QStringLiteral("mousedown")) {
        peerType = QStringLiteral("down");
    } else if (type == QStringLiteral("mouseup")) {
        peerType = QStringLiteral("up");
    } else {
        return std::nullopt;
    }
    const QString name = buttonMaskText(buttons);
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return MouseMessage{{QStringLiteral("type"), peerType}, {QStringLiteral("buttons"), name}};
}

double edgeThreshold(QSizeF region)
{
    // Ten per cent of the shorter side, kept between 20 and 100. For example, 1280x720 gives 72,
    // 150x150 gives 20 and 2000x1500 gives 100.
    return std::clamp(0.1 * std::min(region.width(), region.height()), 20.0, 100.0);
}

bool nearEdge(QPointF p, QSizeF region)
{
    const double t = edgeThreshold(region);
    // The comparisons are strict: a point exactly threshold pixels from an edge is not near it.
    return p.x() < t || p.x() > region.width() - t || p.y() < t || p.y() > region.height() - t;
}

} // namespace relative_mouse

// m_enabled is a shared flag that this model writes and reads back through enabled(). Without an
// injected window, the context's default is used.
RelativeMouseModel::RelativeMouseModel(WindowContext& ctx, QUuid sessionId, ObservableBool& enabled,
                                       Accessors accessors, std::shared_ptr<RelativeMouseWindow> window,
                                       QObject* parent)
    : QObject(parent)
    , sessionId(sessionId)
    , m_ctx(ctx)
    , m_enabled(enabled)
    , m_accessors(std::move(accessors))
    , m_window(window ? std::move(window) : RelativeMouseWindow::of(ctx))
{
}

RelativeMouseModel::~RelativeMouseModel()
{
    // Stops a pending flush from firing; its callback also checks that the model still exists.
    if (m_flushTimer) {
        m_flushTimer->cancel();
    }
}

bool RelativeMouseModel::enabled() const
{
    return m_enabled.value();
}

bool RelativeMouseModel::pointerInside() const
{
    // With no accessor installed the pointer counts as outside.
    return m_accessors.pointerInsideImage && m_accessors.pointerInsideImage();
}

void RelativeMouseModel::setPointerInside(bool inside)
{
    if (m_accessors.setPointerInsideImage) {
        m_accessors.setPointerInsideImage(inside);
    }
}

// Linux peers and peers with an unknown version are refused. Any other peer needs versionCmp
// against 1.4.5 to give a result of at least 0.
bool RelativeMouseModel::isSupported() const
{
    const auto platform = m_accessors.peerPlatform ? m_accessors.peerPlatform() : std::nullopt;
    const QString version = m_accessors.peerVersion ? m_accessors.peerVersion() : QString();
    if (platform == QStringLiteral("Linux") || version.isEmpty()) {
        return false;
    }
    return versionCmp(m_ctx, version, QStringLiteral("1.4.5")) >= 0;
}

// Turning the mode off always succeeds, even when disposed or without permission, because its
// marker bypasses the keyboard permission check. Turning it on returns true once the setup chain
// has started; the flag itself is set later in completeEnable.
bool RelativeMouseModel::setRelativeMouseMode(bool on)
{
    if (!on) {
        sendDetached(relative_mouse::offMarker(), {.bypassKeyboardPerm = true, .disableRelativeOnError = false},
                     QStringLiteral("[RelMouse] Failed to send the off marker: "));
        releaseCursorClip();
        m_enabled.setValue(false);
        resetState();
        if (onDisabled) {
            onDisabled();
        }
        return true;
    }
    if (m_disposed || !m_accessors.keyboardPerm() || m_accessors.isViewCamera()) {
        return false;
    }
    if (!m_imageRegionSize) {
        m_window->toast(translate(m_ctx, QStringLiteral("rel-mouse-not-ready-tip")), false);
        return false;
    }
    if (!isSupported()) {
        m_window->toast(translate(m_ctx, QStringLiteral("rel-mouse-not-supported-peer-tip")), false);
        return false;
    }
    try {
        // Each attempt to turn the mode on gets a new number. A setup chain that finishes after a
        // newer attempt has started completes nothing.
        const int request = ++m_enableRequestCount;
        if (!pointerInside()) {
            // An active clip is let go while the pointer is outside the image.
            releaseCursorClip();
        }
        runDetached(enableChain(request), QStringLiteral("[RelMouse] Platform setup failed: "));
    } catch (const std::exception& e) {
        qCDebug(lcSession).noquote() << "[RelMouse] Failed to start enabling: " + whatText(e);
        // The model is shut down through the full cleanup when starting the chain throws.
        disableWithCleanup();
        return false;
    }
    return true;
}

QCoro::Task<void> RelativeMouseModel::enableChain(int request)
{
    QPointer<RelativeMouseModel> self(this);
    try {
        co_await updatePointerLockCenter();
        // The model can be destroyed during the await, so members are touched only after this
        // check.
        if (!self) {
            co_return;
        }
        // Before the mode is on this changes nothing; the first pointer activity recentres.
        co_await recenterMouse();
        // The mode turns on only when this chain is still the newest attempt.
        if (self && m_enableRequestCount == request) {
            completeEnable();
        }
    } catch (const std::exception& e) {
        if (self && m_enableRequestCount == request) {
            qCDebug(lcSession).noquote() << "[RelMouse] Platform setup failed: " + whatText(e);
            resetState();
        }
    }
}

// A failed marker send does not turn the mode back off, because disableRelativeOnError is false.
void RelativeMouseModel::completeEnable()
{
    m_enabled.setValue(true);
    m_window->toast(translate(m_ctx, QStringLiteral("rel-mouse-exit-{Ctrl+Alt}-tip")), true);
    sendDetached(relative_mouse::enableMarker(), {.disableRelativeOnError = false},
                 QStringLiteral("[RelMouse] Failed to send enable marker: "));
}

void RelativeMouseModel::toggleRelativeMouseMode()
{
    const QDateTime now = m_ctx.clock().now();
    // Toggles arriving within kToggleDebounceMs of the last accepted one are dropped. The time is
    // recorded even when turning the mode on then fails.
    if (m_lastToggleTime && m_lastToggleTime->msecsTo(now) < kToggleDebounceMs) {
        return;
    }
    m_lastToggleTime = now;
    setRelativeMouseMode(!enabled());
}

QCoro::Task<void> RelativeMouseModel::updatePointerLockCenter()
{
    // Nothing here waits; it is a task so that callers chain it like the other steps.
    try {
        // While enabling, the mode is still off, so abandon only ends this update without cleanup.
        const auto abandon = [this] {
            if (enabled()) {
                disableWithCleanup();
            }
        };
        const std::optional<int> id = m_window->windowId();
        if (!id) {
            abandon();
            co_return;
        }
        const std::optional<QRect> frame = m_window->frame(*id);
        if (!frame || frame->width() <= 0 || frame->height() <= 0) {
            abandon();
            co_return;
        }
        if (!m_imageRegionSize) {
            abandon();
            co_return;
        }
        // The local centre is half the image region; for example, 1280x720 gives (640,360).
        m_imageCenterLocal = QPointF(m_imageRegionSize->width() / 2, m_imageRegionSize->height() / 2);
        const auto view = m_window->firstView();
        if (!view) {
            qCDebug(lcSession) << "[RelMouse] No view available for coordinate calculation";
            abandon();
            co_return;
        }
        const double r = view->devicePixelRatio;
        const double fw = frame->width();
        const double fh = frame->height();
        // b is half the frame's extra width over the view, treated as a side border, and t is the
        // extra height beyond b. For example, a 1220x960 frame around a 1200x900 view gives b 10
        // and t 50.
        const double b = fw - view->physicalSize.width() > 0 ? (fw - view->physicalSize.width()) / 2 : 0;
        const double t = fh - view->physicalSize.height() > b ? fh - view->physicalSize.height() - b : 0;
        const QPointF frameCenter(frame->left() + fw / 2, frame->top() + fh / 2);
        QPointF center = frameCenter;
        if (m_pointerRegionTopLeftGlobal && r > 0) {
            const QPointF g = *m_pointerRegionTopLeftGlobal;
            const QPointF c = *m_imageCenterLocal;
            // The screen point is the frame origin plus the borders plus (region top-left + local
            // centre) × ratio. For example, left 100, b 10, g.x 40, c.x 640 and r 1.5 give x 1130.
            center = QPointF(frame->left() + b + (g.x() + c.x()) * r, frame->top() + t + (g.y() + c.y()) * r);
            const bool inside = center.x() >= frame->left() && center.x() <= frame->left() + fw
                && center.y() >= frame->top() && center.y() <= frame->top() + fh;
            if (!inside) {
                // A computed point outside the frame falls back to the frame centre.
                center = frameCenter;
            }
        }
        m_pointerLockCenter = center;
        // The clip follows the pointer: it is applied while on and inside, and released while on
        // and outside.
        if (enabled() && pointerInside()) {
            applyCursorClipForFrame(*frame);
        } else if (enabled() && m_cursorClipActive) {
            releaseCursorClip();
        }
    } catch (const std::exception& e) {
        qCDebug(lcSession).noquote() << "[RelMouse] Failed to update the pointer lock centre: " + whatText(e);
        if (enabled()) {
            disableWithCleanup();
        } else {
            // With the mode off, the centres are cleared so the next engage recomputes them.
            m_imageCenterLocal.reset();
            m_pointerLockCenter.reset();
        }
    }
}

void RelativeMouseModel::applyCursorClipForFrame(const QRect& frame)
{
    const auto view = m_window->firstView();
    if (!view) {
        return;
    }
    const double r = view->devicePixelRatio;
    const double fw = frame.width();
    const double fh = frame.height();
    const double b = fw - view->physicalSize.width() > 0 ? (fw - view->physicalSize.width()) / 2 : 0;
    const double t = fh - view->physicalSize.height() > b ? fh - view->physicalSize.height() - b : 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // The clip covers the image region scaled by the ratio when its position is known, and the
    // frame inside its borders otherwise.
    if (m_pointerRegionTopLeftGlobal && m_imageRegionSize && r > 0) {
        left = truncToInt(frame.left() + b + m_pointerRegionTopLeftGlobal->x() * r);
        top = truncToInt(frame.top() + t + m_pointerRegionTopLeftGlobal->y() * r);
        right = truncToInt(left + m_imageRegionSize->width() * r);
        bottom = truncToInt(top + m_imageRegionSize->height() * r);
    } else {
        left = truncToInt(frame.left() + b);
        top = truncToInt(frame.top() + t);
        right = truncToInt(frame.left() + fw - b);
        bottom = truncToInt(frame.top() + fh - b);
    }
    // The engine's answer becomes the clip flag, so a refused clip is retried on the next engage.
    m_cursorClipActive = m_ctx.engine().mainClipCursor(left, top, right, bottom, true);
}

void RelativeMouseModel::releaseCursorClip()
{
    if (!m_cursorClipActive) {
        return;
    }
    // The flag is cleared before the call, so a throwing engine still leaves it cleared.
    m_cursorClipActive = false;
    try {
        m_ctx.engine().mainClipCursor(0, 0, 0, 0, false);
    } catch (const std::exception& e) {
        qCDebug(lcSession).noquote() << "[RelMouse] Failed to release the cursor clip: " + whatText(e);
    }
}

void RelativeMouseModel::updateImageWidgetSize(QSizeF size)
{
    // The centre follows a resize only while the mode is on; otherwise updatePointerLockCenter
    // computes it later.
    m_imageRegionSize = size;
    if (enabled()) {
        m_imageCenterLocal = QPointF(size.width() / 2, size.height() / 2);
    }
}

void RelativeMouseModel::updatePointerRegionTopLeftGlobal(QPointF windowPosition, QPointF localPosition)
{
    // This is the position of the region's top-left in windowPosition's coordinates. For example,
    // window (340,220) and local (300,180) give (40,40).
    m_pointerRegionTopLeftGlobal = windowPosition - localPosition;
}

void RelativeMouseModel::ensurePointerLockEngaged()
{
    setPointerInside(true);
    // The engage chain is launched only while the centre, the lock centre or the clip is missing,
    // so steady movement does not relaunch it.
    if (!m_imageCenterLocal || !m_pointerLockCenter || !m_cursorClipActive) {
        runDetached(engageChain(), QStringLiteral("[RelMouse] updatePointerLockCenter failed: "));
    }
}

QCoro::Task<void> RelativeMouseModel::engageChain()
{
    QPointer<RelativeMouseModel> self(this);
    try {
        co_await updatePointerLockCenter();
        if (self) {
            co_await recenterMouse();
        }
    } catch (const std::exception& e) {
        qCDebug(lcSession).noquote() << "[RelMouse] updatePointerLockCenter failed: " + whatText(e);
        if (self) {
            disableWithCleanup();
        }
    }
}

bool RelativeMouseModel::handleRelativeMouseMove(QPointF localPosition)
{
    if (!enabled()) {
        return false;
    }
    ensurePointerLockEngaged();
    // The first move after a warp is the warp itself. Its position becomes the new baseline
    // without sending a delta.
    if (m_skipNextMove) {
        m_skipNextMove = false;
        m_lastPointerPosition = localPosition;
        return true;
    }
    const std::optional<QPointF> previous = m_lastPointerPosition;
    m_lastPointerPosition = localPosition;
    // The first move after a reset only sets the baseline.
    if (!previous) {
        return true;
    }
    // For example, previous (640,360) and current (643.5,358) give a delta of (3.5,-2) for the
    // accumulator.
    const QPointF delta = localPosition - *previous;
    if (delta.x() == 0 && delta.y() == 0) {
        return true;
    }
    sendRelativeMouseMove(delta.x(), delta.y());
    return true;
}

void RelativeMouseModel::sendRelativeMouseMove(double dx, double dy)
{
    const auto delta = m_accumulator.add(dx, dy);
    if (!delta) {
        return;
    }
    m_pendingDx += delta->dx;
    m_pendingDy += delta->dy;
    // Only one timer runs at a time, so the whole pixels gathered within kFlushMs leave as one
    // movement message.
    if (!m_flushTimer || !m_flushTimer->isActive()) {
        QPointer<RelativeMouseModel> self(this);
        m_flushTimer = m_ctx.clock().singleShot(kFlushMs, [self] {
            if (self) {
                runDetached(self->flushPendingDelta(), QStringLiteral("[RelMouse] Failed to flush movement: "));
            }
        });
    }
}

QCoro::Task<void> RelativeMouseModel::flushPendingDelta()
{
    if (m_pendingDx == 0 && m_pendingDy == 0) {
        co_return;
    }
    const MouseMessage message = relative_mouse::movement(m_pendingDx, m_pendingDy);
    // The pending sums are cleared before the await, so moves arriving during the send go into the
    // next batch.
    m_pendingDx = 0;
    m_pendingDy = 0;
    QPointer<RelativeMouseModel> self(this);
    const bool sent = co_await sendMouseMessageToSession(message, {});
    // Recentring follows only a movement the engine accepted.
    if (self && sent) {
        recenterIfNearEdge();
    }
}

QCoro::Task<void> RelativeMouseModel::sendRelativeMouseButton(QString type, int buttons)
{
    if (!enabled()) {
        co_return;
    }
    ensurePointerLockEngaged();
    const auto message = relative_mouse::button(type, buttons);
    if (!message) {
        co_return;
    }
    co_await sendMouseMessageToSession(*message, {});
}

bool RelativeMouseModel::handleKeyEvent(const UiKeyEvent& event, bool alt, bool /*command*/, bool ctrl)
{
    // The key is ignored without permission, on camera views, or with the mode off.
    if (!m_accessors.keyboardPerm() || m_accessors.isViewCamera() || !enabled()) {
        return false;
    }
    if (!event.isDown()) {
        return false;
    }
    const LogicalKey k = event.logicalKey;
    const bool controlDown = k == LogicalKey::controlLeft || k == LogicalKey::controlRight;
    const bool altDown = k == LogicalKey::altLeft || k == LogicalKey::altRight;
    // The exit chord is a Control key pressed while the alt modifier is held, or an Alt key
    // pressed while ctrl is held. Only the chord is consumed.
    if ((controlDown && alt) || (altDown && ctrl)) {
        setRelativeMouseMode(false);
        return true;
    }
    return false;
}

void RelativeMouseModel::onEnterOrLeaveImage(bool entered)
{
    if (!enabled()) {
        return;
    }
    setPointerInside(entered);
    // Entering recomputes the centre before warping, because the window may have moved since the
    // last time.
    if (entered) {
        runDetached(updateCenterThenRecenter(), QStringLiteral("[RelMouse] Failed to recentre on entering: "));
    } else {
        releaseCursorClip();
    }
}

QCoro::Task<void> RelativeMouseModel::updateCenterThenRecenter()
{
    QPointer<RelativeMouseModel> self(this);
    co_await updatePointerLockCenter();
    if (self) {
        co_await recenterMouse();
    }
}

void RelativeMouseModel::onWindowFocus()
{
    if (!enabled()) {
        return;
    }
    // Without an image size the centre cannot be computed, so the mode is turned off.
    if (!m_imageRegionSize) {
        disableWithCleanup();
        return;
    }
    // The clip is applied again by the next pointer activity through ensurePointerLockEngaged.
    setPointerInside(false);
    releaseCursorClip();
    runDetached(updatePointerLockCenter(), QStringLiteral("[RelMouse] Failed to update the centre on focus: "));
}

void RelativeMouseModel::onWindowBlur()
{
    if (!enabled()) {
        return;
    }
    setPointerInside(false);
    releaseCursorClip();
}

QCoro::Task<void> RelativeMouseModel::recenterMouse()
{
    // One recentre at a time; a call arriving during another returns at once.
    if (m_recenterInProgress) {
        co_return;
    }
    m_recenterInProgress = true;
    QPointer<RelativeMouseModel> self(this);
    // done clears the flag only when the model still exists.
    const auto done = [&self] {
        if (self) {
            self->m_recenterInProgress = false;
        }
    };
    try {
        for (int attempt = 0; attempt < kRecenterAttempts; ++attempt) {
            // The loop stops quietly when the model is gone, the mode is off, the pointer is
            // outside or no centre is known.
            if (!self || !enabled() || !pointerInside() || !m_pointerLockCenter) {
                done();
                co_return;
            }
            const QPointF center = *m_pointerLockCenter;
            if (m_ctx.engine().mainSetCursorPosition(truncToInt(center.x()), truncToInt(center.y()))) {
                // The warp produces a move event, which handleRelativeMouseMove skips.
                m_skipNextMove = true;
                done();
                co_return;
            }
            if (attempt + 1 < kRecenterAttempts) {
                co_await m_ctx.clock().sleep(kRecenterRetryMs);
            }
        }
        // Every attempt failed, so the mode is turned off and the user is told.
        if (self) {
            disableWithCleanup();
            m_window->toast(translate(m_ctx, QStringLiteral("rel-mouse-lock-failed-tip")), false);
        }
    } catch (const std::exception& e) {
        qCDebug(lcSession).noquote() << "[RelMouse] Unexpected error in _recenterMouse: " + whatText(e);
    }
    done();
}

void RelativeMouseModel::recenterIfNearEdge()
{
    // The check uses the last local position from handleRelativeMouseMove against the current
    // image size.
    if (!m_lastPointerPosition || !m_imageRegionSize) {
        return;
    }
    if (relative_mouse::nearEdge(*m_lastPointerPosition, *m_imageRegionSize)) {
        runDetached(recenterMouse(), QStringLiteral("[RelMouse] Failed to recentre: "));
    }
}

QCoro::Task<bool> RelativeMouseModel::sendMouseMessageToSession(MouseMessage message, SendOptions options)
{
    // The result is true only when the engine call finishes without throwing. Only callers that
    // pass bypassKeyboardPerm skip the permission check, and camera views never send.
    if (!options.bypassKeyboardPerm && !m_accessors.keyboardPerm()) {
        co_return false;
    }
    if (m_accessors.isViewCamera()) {
        co_return false;
    }
    if (m_accessors.modifyMouseMessage) {
        // The hook runs after the checks, just before serialising; for example, modify can add
        // "ctrl".
        message = m_accessors.modifyMouseMessage(std::move(message));
    }
    QPointer<RelativeMouseModel> self(this);
    try {
        co_await m_ctx.engine().sessionSendMouse(sessionId, message.toJson());
        co_return true;
    } catch (const std::exception& e) {
        qCDebug(lcSession).noquote() << "[RelMouse] Error sending mouse message: " + whatText(e);
        // A failed send turns the mode off only when the options ask for it and the mode is still
        // on.
        if (self && options.disableRelativeOnError && enabled()) {
            disableWithCleanup();
        }
    }
    co_return false;
}

void RelativeMouseModel::sendDetached(MouseMessage message, SendOptions options, const QString& failurePrefix)
{
    // The send handles its own errors; the task only has to run to its end.
    auto send = [](QPointer<RelativeMouseModel> self, MouseMessage m, SendOptions o) -> QCoro::Task<void> {
        if (self) {
            co_await self->sendMouseMessageToSession(std::move(m), o);
        }
    };
    // Everything reaches the coroutine as parameters, not captures, so it lives in the coroutine
    // frame after sendDetached returns.
    runDetached(send(QPointer<RelativeMouseModel>(this), std::move(message), options), failurePrefix);
}

void RelativeMouseModel::resetState()
{
    if (m_flushTimer) {
        m_flushTimer->cancel();
        m_flushTimer.reset();
    }
    // Whole pixels not yet flushed leave as one last movement. Any fractional carry in the
    // accumulator is dropped.
    if (m_pendingDx != 0 || m_pendingDy != 0) {
        sendDetached(relative_mouse::movement(m_pendingDx, m_pendingDy), {.disableRelativeOnError = false},
                     QStringLiteral("[RelMouse] Failed to send the last movement: "));
        m_pendingDx = 0;
        m_pendingDy = 0;
    }
    m_accumulator.reset();
    m_imageCenterLocal.reset();
    m_pointerLockCenter.reset();
    m_pointerRegionTopLeftGlobal.reset();
    m_lastPointerPosition.reset();
    m_skipNextMove = false;
    setPointerInside(false);
    m_cursorClipActive = false;
}

// Sends the off marker, releases the clip and resets state, leaving the enabled flag to the
// caller.
void RelativeMouseModel::performCleanupCore()
{
    sendDetached(relative_mouse::offMarker(), {.bypassKeyboardPerm = true, .disableRelativeOnError = false},
                 QStringLiteral("[RelMouse] Failed to send the off marker: "));
    releaseCursorClip();
    resetState();
}

void RelativeMouseModel::disableWithCleanup()
{
    performCleanupCore();
    m_enabled.setValue(false);
    if (onDisabled) {
        onDisabled();
    }
}

void RelativeMouseModel::dispose()
{
    // Disposal happens once; it also makes later attempts to turn the mode on fail.
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    performCleanupCore();
    m_imageRegionSize.reset();
    m_lastToggleTime.reset();
    m_enabled.setValue(false);
    if (onDisabled) {
        // The hook is moved out and cleared before it runs, so it runs at most once even if it
        // calls back into the model.
        auto hook = std::move(onDisabled);
        onDisabled = nullptr;
        hook();
    }
}
