/*
 * Keeps the position, scale and scroll state of a remote display drawn inside a session window,
 * and drives edge scrolling. The view size is the window's logical size minus border and tab bar.
 * The display size comes from the FFI model's rect, or 1080 x 720 when there is none.
 * updateViewStyle reads the style from the engine, picks a scale and centres the image. Its
 * coroutines hold an Alive token or a QPointer and return when the model is gone after a
 * suspension. Edge scrolling first asks the window to bump the mouse. When that fails it clears
 * bumpMouseWorks, and later calls skip the bump and use EdgeScrollFallbackState, whose frame
 * ticker scrolls by the last edge depth.
 */
#include "models/canvas_model.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

#include "common/shared_state.h"
#include "common/state_model.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/session_log.h"
#include "utils/scale.h"

namespace {

// The drag-to-resize area around the view is empty on this platform.
constexpr double kResizeInsetLeft = 0;
constexpr double kResizeInsetRight = 0;
constexpr double kResizeInsetTop = 0;
constexpr double kResizeInsetBottom = 0;

// The display size used when there is no parent or the FFI model has no rect yet.
constexpr int kDefaultDisplayWidth = 1080;
constexpr int kDefaultDisplayHeight = 720;

// Half away from zero, as the bump's pixels are counted.
int roundAway(double v)
{
    // std::round rounds halves away from zero, so -2.5 gives -3 and 2.5 gives 3.
    return int(std::round(v));
}

// A component pushed 0.5 further from zero; zero stays zero.
double awayByHalf(double v)
{
    // Together with roundAway this makes any non-zero depth bump at least one pixel: 0.3 becomes
    // 0.8 and then 1, and 1.6 becomes 2.1 and then 2.
    return v > 0 ? v + 0.5 : (v < 0 ? v - 0.5 : 0.0);
}

bool keyboardGranted(const FfiModel& model)
{
    // A permission the peer has not reported counts as granted.
    return model.permissions->value(QStringLiteral("keyboard"), true);
}

} // namespace

// Without a factory there is no ticker, and start and stop do nothing, so the fallback never
// scrolls.
EdgeScrollFallbackState::EdgeScrollFallbackState(CanvasModel& canvas, const FrameTickerFactory& tickers)
    : m_canvas(canvas)
    , m_ticker(tickers ? tickers([this](std::chrono::microseconds elapsed) { emitTick(elapsed); }) : nullptr)
{
}

void EdgeScrollFallbackState::start()
{
    // A call while the ticker runs returns early, so repeated edge events keep the current time
    // baseline instead of resetting firstTick.
    if (!m_ticker || m_ticker->isActive()) {
        return;
    }
    firstTick = true;
    m_ticker->start();
}

void EdgeScrollFallbackState::stop()
{
    if (m_ticker) {
        m_ticker->stop();
    }
}

void EdgeScrollFallbackState::emitTick(std::chrono::microseconds elapsed)
{
    // The first tick has no earlier time to measure from; it only records the baseline and does
    // not scroll.
    if (firstTick) {
        lastElapsed = elapsed;
        firstTick = false;
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed - lastElapsed).count();
    // 0.1 per 60 Hz frame that has passed; example: 33 ms gives 0.1 * 33 / 16.67 ≈ 0.198, so a
    // velocity of (-10, 0) scrolls by about -1.98 px.
    const float factor = float(0.1 * double(ms) / (1000.0 / 60.0));
    m_canvas.performEdgeScroll(QPointF(double(velocity.x * factor), double(velocity.y * factor)));
    lastElapsed = elapsed;
}

CanvasModel::CanvasModel(FFI* parent)
    : parent(parent)
    , sessionId(parent ? parent->sessionId() : QUuid())
{
}

CanvasModel::~CanvasModel() = default;

double CanvasModel::windowBorderWidth(const StateGlobal& state)
{
    return state.windowBorderWidth();
}

double CanvasModel::tabBarHeight(const StateGlobal& state)
{
    return state.tabBarHeight();
}

double CanvasModel::leftToEdge(const StateGlobal& state)
{
    return windowBorderWidth(state) + kResizeInsetLeft;
}

double CanvasModel::rightToEdge(const StateGlobal& state)
{
    return windowBorderWidth(state) + kResizeInsetRight;
}

double CanvasModel::topToEdge(const StateGlobal& state)
{
    // Only the top edge includes the tab bar; the left, right and bottom edges are the border
    // width alone, since every inset is zero.
    return tabBarHeight(state) + windowBorderWidth(state) + kResizeInsetTop;
}

double CanvasModel::bottomToEdge(const StateGlobal& state)
{
    return windowBorderWidth(state) + kResizeInsetBottom;
}

QSizeF CanvasModel::getSize() const
{
    const QSizeF window = geometry ? geometry->logicalSize() : QSizeF(0, 0);
    double w = window.width();
    double h = window.height();
    if (parent) {
        const StateGlobal& state = parent->context().stateGlobal();
        // Example: a 1000 x 800 window with a 1 px border and a 30 px tab bar gives 1000 - 2 = 998
        // wide and 800 - (31 + 1) = 768 high.
        w -= windowBorderWidth(state) + kResizeInsetLeft + rightToEdge(state);
        h -= topToEdge(state) + bottomToEdge(state);
    }
    // Floored at zero, so a tiny window gives an empty size, which moveDesktopMouse and
    // edgeScrollMouse treat as nothing to do.
    return {std::max(w, 0.0), std::max(h, 0.0)};
}

QSizeF CanvasModel::updateSize()
{
    size = getSize();
    return size;
}

int CanvasModel::getDisplayWidth() const
{
    if (!parent || !parent->ffiModel.rect) {
        return kDefaultDisplayWidth;
    }
    // The rect's width is truncated to an int.
    return int(parent->ffiModel.rect->right() - parent->ffiModel.rect->left());
}

int CanvasModel::getDisplayHeight() const
{
    if (!parent || !parent->ffiModel.rect) {
        return kDefaultDisplayHeight;
    }
    return int(parent->ffiModel.rect->bottom() - parent->ffiModel.rect->top());
}

QCoro::Task<void> CanvasModel::updateViewStyle(bool refreshMousePos)
{
    const Alive self = alive();
    QPointer<FFI> ffi = parent;
    if (!ffi) {
        co_return;
    }
    const std::optional<QString> style = co_await ffi->context().engine().sessionGetViewStyle(sessionId);
    if (!self || !style) {
        co_return;
    }
    const QSizeF s = updateSize();
    const int dw = getDisplayWidth();
    const int dh = getDisplayHeight();
    const ViewStyle next{*style, s.width(), s.height(), dw, dh};
    const bool custom = *style == QLatin1String("custom");
    const double ratio = geometry ? geometry->devicePixelRatio() : 1.0;
    // A custom style always goes on, since its scale is read from a separate store and can change
    // while the ViewStyle compares equal.
    if (next == viewStyle && devicePixelRatio == ratio && !custom) {
        co_return;
    }
    // Scroll positions are reset only when the style name changes, not for a size or display
    // change.
    if (next.style != viewStyle.style) {
        _resetScroll();
    }
    viewStyle = next;
    scale = next.scale();
    if (custom) {
        try {
            if (!ffi) {
                throw std::runtime_error("the session is gone");
            }
            const double customScale = co_await getSessionCustomScale(ffi->context(), sessionId);
            if (!self) {
                co_return;
            }
            scale = customScale;
        } catch (const std::exception& e) {
            if (!self) {
                co_return;
            }
            qCWarning(lcSession).noquote() << "Error in getSessionCustomScale: " + QString::fromUtf8(e.what());
            // A failed custom-scale read falls back to 1.0 instead of keeping the scale from
            // ViewStyle.
            scale = 1.0;
        }
    }
    // Read again after the await, since the window may have moved to a screen with another ratio.
    devicePixelRatio = geometry ? geometry->devicePixelRatio() : 1.0;
    if (*style == QLatin1String("original")) {
        // One remote pixel per device pixel: at ratio 2 the logical scale is 0.5. A custom scale
        // is divided the same way, so 1.5 at ratio 1.5 becomes 1.0.
        scale = 1.0 / devicePixelRatio;
    } else if (custom && scale != 0) {
        scale = scale / devicePixelRatio;
    }
    resetCanvasOffset(dw, dh);
    // Negative offsets mean the scaled image is larger than the view; example: an 800 wide view
    // and a 1920 wide display at scale 1 give x = (800 - 1920) / 2 = -560.
    imageOverflow.setValue(x < 0 || y < 0);
    notify();
    if (refreshMousePos) {
        Q_EMIT pointerRefreshWanted();
    }
    // The style just read is passed on, so tryUpdateScrollStyle does not query the engine again.
    co_await tryUpdateScrollStyle(0, *style);
}

QCoro::Task<void> CanvasModel::applyFirstFrameStyles()
{
    const Alive self = alive();
    // The view style comes first because the scroll style and percentages depend on the scale and
    // offsets it sets; each later step is skipped when the model is gone.
    co_await updateViewStyle();
    if (!self) {
        co_return;
    }
    co_await updateScrollStyle();
    if (!self) {
        co_return;
    }
    co_await initializeEdgeScrollEdgeThickness();
}

void CanvasModel::resetCanvasOffset(int dw, int dh)
{
    // Centres the scaled display in the view; a negative value means the image overflows on that
    // axis.
    x = (size.width() - dw * scale) / 2;
    y = (size.height() - dh * scale) / 2;
}

void CanvasModel::resetOffset()
{
    resetCanvasOffset(getDisplayWidth(), getDisplayHeight());
    notify();
}

void CanvasModel::update(double nx, double ny, double nscale)
{
    x = nx;
    y = ny;
    scale = nscale;
    notify();
}

void CanvasModel::panX(double dx)
{
    x += dx;
    notify();
}

void CanvasModel::panY(double dy)
{
    y += dy;
    notify();
}

void CanvasModel::moveDesktopMouse(double px, double py)
{
    // Guards the divisions by the view size below.
    if (size.width() == 0 || size.height() == 0) {
        return;
    }
    const double sw = getDisplayWidth() * scale;
    const double sh = getDisplayHeight() * scale;
    double dx = 0;
    double dy = 0;
    if (sw > size.width()) {
        // Moves the offset so the pointer's fraction across the view matches the same fraction of
        // the image. Example: view 800, image 1600, pointer at 400, x = 0 gives dx = 400 - 800 - 0
        // = -400, which puts the image's middle under the pointer.
        dx = std::trunc(px - sw * (px / size.width()) - x);
    }
    if (sh > size.height()) {
        dy = std::trunc(py - sh * (py / size.height()) - y);
    }
    // A NaN or infinite scale or size would give a non-finite step; the offsets are then left as
    // they were.
    if (!std::isfinite(dx) || !std::isfinite(dy)) {
        qCDebug(lcSession).noquote() << QStringLiteral(
                                            "moveDesktopMouse: non-finite step, pointer (%1, %2), offset (%3, %4), "
                                            "scale %5, display %6 x %7, view %8 x %9")
                                            .arg(px)
                                            .arg(py)
                                            .arg(x)
                                            .arg(y)
                                            .arg(scale)
                                            .arg(getDisplayWidth())
                                            .arg(getDisplayHeight())
                                            .arg(size.width())
                                            .arg(size.height());
        return;
    }
    x += dx;
    y += dy;
    if (dx != 0 || dy != 0) {
        notify();
    }
}

void CanvasModel::updateLocalCursor()
{
    // The local cursor is only used when input is allowed: not view-only and with the keyboard
    // granted.
    if (!parent || parent->ffiModel.viewOnly || !keyboardGranted(parent->ffiModel)) {
        return;
    }
    activateLocalCursor();
}

void CanvasModel::activateLocalCursor()
{
    if (!parent) {
        return;
    }
    try {
        // With no such shared state registered for this id there is nothing to reset, so the
        // lookup failure is ignored.
        RemoteCursorMovedState::find(parent->context(), id).setValue(false);
    } catch (const SharedStateMissing&) {
    }
}

bool CanvasModel::cursorEmbedded() const
{
    return parent && parent->ffiModel.pi.cursorEmbedded();
}

void CanvasModel::clear()
{
    ++m_epoch;
    x = 0;
    y = 0;
    scale = 1.0;
    viewStyle = ViewStyle::defaultViewStyle();
}

QCoro::Task<void> CanvasModel::updateScrollStyle()
{
    const Alive self = alive();
    if (!parent) {
        co_return;
    }
    const std::optional<QString> text = co_await parent->context().engine().sessionGetScrollStyle(sessionId);
    if (!self) {
        co_return;
    }
    // An unknown text fails here and leaves the style as it was.
    scrollStyle = text ? scrollStyleFromString(*text) : ScrollStyle::scrollauto;
    // The auto style has no scroll position to keep, so the percentages are only refreshed for
    // other styles.
    if (scrollStyle != ScrollStyle::scrollauto) {
        updateScrollPercent();
    }
    notify();
}

QCoro::Task<void> CanvasModel::tryUpdateScrollStyle(int delayMs, std::optional<QString> style)
{
    const Alive self = alive();
    // With automatic scrolling there are no scroll views to restore, so nothing is done.
    if (scrollStyle == ScrollStyle::scrollauto || !parent) {
        co_return;
    }
    if (!style) {
        style = co_await parent->context().engine().sessionGetViewStyle(sessionId);
        if (!self || !parent) {
            co_return;
        }
    }
    // Only the original and custom styles are handled; any other style, and a missing one, returns
    // here.
    if (style != QLatin1String("original") && style != QLatin1String("custom")) {
        co_return;
    }
    _resetScroll();
    // Guarded because the context may drop its clock while this coroutine sleeps.
    QPointer<WindowClock> clock(&parent->context().clock());
    co_await clock->sleep(delayMs);
    if (!self || !clock) {
        co_return;
    }
    // The scroll views take their new extents when the next frame is laid out.
    co_await clock->sleep(0);
    if (!self) {
        co_return;
    }
    updateScrollPercent();
}

void CanvasModel::updateScrollPercent()
{
    const auto fraction = [](const ScrollController& c) {
        const std::optional<ScrollPosition> p = c.position();
        if (!p) {
            return 0.0;
        }
        // Example: 200 before, 600 inside and 200 after give 0.2. A zero total gives NaN, which
        // setScrollPercent turns into 0.
        return p->extentBefore / (p->extentBefore + p->extentInside + p->extentAfter);
    };
    setScrollPercent(fraction(*horizontal), fraction(*vertical));
}

void CanvasModel::setScrollPercent(double sx, double sy)
{
    scrollX = std::isfinite(sx) ? sx : 0.0;
    scrollY = std::isfinite(sy) ? sy : 0.0;
}

CanvasModel::ScrollInfo CanvasModel::getScrollInfo() const
{
    const std::optional<ScrollPosition> h = horizontal->position();
    const std::optional<ScrollPosition> v = vertical->position();
    // An axis whose controller reports no position counts as offset 0 with maximum 0.
    return {QPointF(h ? h->offset : 0, v ? v->offset : 0), QPointF(h ? h->maxOffset : 0, v ? v->maxOffset : 0)};
}

void CanvasModel::pushScrollPositionToUI(double sx, double sy)
{
    // Only controllers that report a position, that is, attached to a scroll view, are moved.
    if (horizontal->position()) {
        horizontal->jumpTo(sx);
    }
    if (vertical->position()) {
        vertical->jumpTo(sy);
    }
}

QCoro::Task<void> CanvasModel::initializeEdgeScrollEdgeThickness()
{
    const Alive self = alive();
    if (!parent) {
        co_return;
    }
    const std::optional<int> thickness =
        co_await parent->context().engine().sessionGetEdgeScrollEdgeThickness(sessionId);
    // The current thickness stays when the engine returns nothing or the model is gone.
    if (self && thickness) {
        edgeScrollEdgeThickness = *thickness;
    }
}

void CanvasModel::updateEdgeScrollEdgeThickness(int thickness)
{
    edgeScrollEdgeThickness = thickness;
    notify();
}

void CanvasModel::initializeEdgeScrollFallback(const FrameTickerFactory& tickers)
{
    // Replaces any fallback state made by an earlier call.
    m_edgeScrollFallbackState = std::make_unique<EdgeScrollFallbackState>(*this, tickers);
}

QCoro::Task<void> CanvasModel::edgeScrollMouse(double px, double py)
{
    const QPointer<CanvasModel> self(this);
    const double t = edgeScrollEdgeThickness;
    const double w = size.width();
    const double h = size.height();
    if (edgeScrollState == EdgeScrollState::inactive || w == 0 || h == 0 ||
        (!horizontal->position() && !vertical->position())) {
        co_return;
    }
    // Armed scrolling starts only once the pointer has been at least `t` from every edge, so
    // entering the view across an edge does not scroll at once.
    if (edgeScrollState == EdgeScrollState::armed) {
        if (!(t <= px && px < w - t && t <= py && py < h - t)) {
            co_return;
        }
        edgeScrollState = EdgeScrollState::active;
    }
    // The depth into an edge band, negative on the left or top. Example with t = 20 and extent
    // 800: 5 gives -15, 790 gives 790 - 780 = 10, and 400 gives 0.
    const auto depth = [t](double p, double extent) {
        if (p < t) {
            return p - t;
        }
        if (p >= extent - t) {
            return p - (extent - t);
        }
        return 0.0;
    };
    const ScrollInfo info = getScrollInfo();
    // Clamped so the step never goes below offset 0 or past the maximum; at offset 0 a left-edge
    // depth becomes 0.
    const double dx = std::clamp(depth(px, w), -info.current.x(), info.maximum.x() - info.current.x());
    const double dy = std::clamp(depth(py, h), -info.current.y(), info.maximum.y() - info.current.y());
    // The pointer has left the bands, or there is no room to scroll, so the fallback ticker is
    // stopped.
    if (dx == 0 && dy == 0) {
        cancelEdgeScroll();
        co_return;
    }
    const QPointF delta(dx, dy);
    if (bumpMouseWorks && parent) {
        // The bump moves the pointer opposite to the scroll, back out of the edge band; dx = -15
        // gives a bump of 16 to the right.
        const QJsonObject bump{{QStringLiteral("dx"), roundAway(awayByHalf(-dx))},
                               {QStringLiteral("dy"), roundAway(awayByHalf(-dy))}};
        std::optional<QString> answer;
        try {
            answer = co_await sessionWindowServices(parent->context())
                         .callWindow(0, QStringLiteral("bump_mouse"),
                                     QString::fromUtf8(QJsonDocument(bump).toJson(QJsonDocument::Compact)));
        } catch (const std::exception& e) {
            qCDebug(lcSession).noquote() << "Failed to bump the mouse: " + QString::fromUtf8(e.what());
        }
        if (!self) {
            co_return;
        }
        // Only the literal answer "true" counts as success. A false answer, an exception or a
        // missing parent falls through and clears bumpMouseWorks.
        if (answer == QLatin1String("true")) {
            performEdgeScroll(delta);
            co_return;
        }
    }
    bumpMouseWorks = false;
    if (m_edgeScrollFallbackState) {
        // The velocity is replaced with the latest depth on each call, while start ignores calls
        // once the ticker runs.
        m_edgeScrollFallbackState->velocity = ScrollVector{float(dx), float(dy)};
        m_edgeScrollFallbackState->start();
    }
}

void CanvasModel::performEdgeScroll(QPointF delta)
{
    const ScrollInfo info = getScrollInfo();
    // The upper bound is floored at 0, so a negative maximum cannot give an invalid clamp range.
    const double nx = std::clamp(info.current.x() + delta.x(), 0.0, std::max(info.maximum.x(), 0.0));
    const double ny = std::clamp(info.current.y() + delta.y(), 0.0, std::max(info.maximum.y(), 0.0));
    pushScrollPositionToUI(nx, ny);
    updateScrollPercent();
    notify();
}

void CanvasModel::disableEdgeScroll()
{
    edgeScrollState = EdgeScrollState::inactive;
    // While inactive, edgeScrollMouse returns at its first check.
    cancelEdgeScroll();
}

void CanvasModel::cancelEdgeScroll()
{
    if (m_edgeScrollFallbackState) {
        m_edgeScrollFallbackState->stop();
    }
}

QCoro::Task<void> setCanvasConfig(CanvasModel& canvas, QUuid sessionId, int display, double xCursor, double yCursor,
                                  double xCanvas, double yCanvas, double scale)
{
    if (!canvas.parent) {
        co_return;
    }
    // Written by hand: the keys keep this order in the stored text.
    const auto num = [](double v) { return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("v"), v}})
                                                                 .toJson(QJsonDocument::Compact))
                                        .mid(5)
                                        .chopped(1); };
    const QString text = QStringLiteral("{\"xCursor\":%1,\"yCursor\":%2,\"xCanvas\":%3,\"yCanvas\":%4,\"scale\":%5,"
                                        "\"currentDisplay\":%6}")
                             .arg(num(xCursor), num(yCursor), num(xCanvas), num(yCanvas), num(scale))
                             .arg(display);
    co_await canvas.parent->context().engine().sessionSetUiOption(sessionId, QStringLiteral("canvas"), text);
}

QCoro::Task<void> initializeCursorAndCanvas(QPointer<FFI> ffi)
{
    if (!ffi || ffi->sessionId().isNull()) {
        co_return;
    }
    // A stored canvas config takes precedence, and the cursor origin is left to it.
    if (getCanvasConfig()) {
        co_return;
    }
    const std::optional<QRectF> rect = ffi->ffiModel.rect;
    // The cursor's display origin is the rect's top-left corner, or (0, 0) when there is no rect
    // yet.
    ffi->cursorModel.updateDisplayOrigin(rect ? rect->left() : 0.0, rect ? rect->top() : 0.0);
}
