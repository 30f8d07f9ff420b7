/*
 * Maps positions in a session view onto the peer's displays, and finds which other remote window
 * lies under a position. viewToRemote undoes the view's scrolling or centring, divides by the
 * canvas scale, shifts by the displays' origin and leaves the final limiting to
 * getPointInRemoteRect. The other three functions convert between logical and physical pixels with
 * the device pixel ratio and compare the result with window frames.
 */
#include "models/input/remote_mapping.h"

#include <cmath>

#include "models/input/pointer_mapping.h"

namespace {

// Within this many view pixels of the right or bottom edge, a scale below 1 adds what one
// view pixel leaves out.
constexpr double kEdgeReach = 3;

} // namespace

std::optional<QPointF> viewToRemote(const CanvasCoords& canvas, const std::optional<QRectF>& displays,
                                    const PointerContext& pointer, double x, double y)
{
    if (!displays) {
        return std::nullopt;
    }
    const QRectF& r = *displays;
    const double s = canvas.scale;
    const double w = canvas.size.width();
    const double h = canvas.size.height();
    double dx = 0;
    double dy = 0;
    // Scroll-auto places the content through the canvas offset alone. Other styles add the
    // scrolled part of the content and take off the centring margin when the view is larger.
    // Example: width 1000, content 800, scrollX 0 gives dx = x - 100.
    if (canvas.scrollStyle == ScrollStyle::scrollauto) {
        dx = x - canvas.x;
        dy = y - canvas.y;
    } else {
        const double contentW = (r.right() - r.left()) * s;
        const double contentH = (r.bottom() - r.top()) * s;
        dx = x + contentW * canvas.scrollX;
        if (w > contentW) {
            dx -= (w - contentW) / 2;
        }
        dy = y + contentH * canvas.scrollY;
        if (h > contentH) {
            dy -= (h - contentH) / 2;
        }
    }
    dx /= s;
    dy /= s;
    // At scale 0.5, one view pixel covers two remote pixels, so 1/s - 1 = 1 extra remote pixel is
    // added. With x = w - 1, dx becomes 2w - 2 + 1, the last column of a 2w-wide display.
    if (s > 0 && s < 1) {
        if (w - x < kEdgeReach) {
            dx += 1 / s - 1;
        }
        if (h - y < kEdgeReach) {
            dy += 1 / s - 1;
        }
    }
    dx += r.left();
    dy += r.top();
    // A scale of 0 or NaN gives no point: a non-finite double must never become an integer text.
    if (!std::isfinite(dx) || !std::isfinite(dy)) {
        return std::nullopt;
    }
    // When the pointer leaves, setNearestEdge replaces the point before the final limiting.
    if (pointer.onExit) {
        const QPointF edge = setNearestEdge(r, dx, dy);
        dx = edge.x();
        dy = edge.y();
    }
    return getPointInRemoteRect(true, pointer.platform, pointer.kind, pointer.type, r, pointer.buttons, dx, dy);
}

// The physical frame is divided by the ratio to get logical pixels. Example: a 2000x1200 frame at
// ratio 2 holds x in 0..1000, and 1000 itself counts as inside.
bool isInCurrentWindow(const QRectF& frame, double ratio, double x, double y)
{
    const double w = frame.width() / ratio;
    const double h = frame.height() / ratio;
    return 0 <= x && x <= w && 0 <= y && y <= h;
}

// Compares in physical pixels. The returned pointer points into `list` and is valid only while
// that list is unchanged.
const RemoteWindowCoords* findRemoteCoords(const QList<RemoteWindowCoords>& list, double x, double y, double ratio)
{
    const double px = x * ratio;
    const double py = y * ratio;
    for (const RemoteWindowCoords& c : list) {
        const QPointF& o = c.relativeOffset;
        if (o.x() <= px && px <= o.x() + c.windowRect.width() && o.y() <= py && py <= o.y() + c.windowRect.height()) {
            return &c;
        }
    }
    return nullptr;
}

// relativeOffset is in physical pixels, so it is divided by the ratio before it is subtracted. The
// result is then scaled by the other window's canvas and shifted by its cursor offset.
QPointF remotePointInOtherWindow(const RemoteWindowCoords& other, double x, double y, double ratio)
{
    return QPointF((x - other.relativeOffset.x() / ratio) / other.canvas.scale + other.cursor.offset.x(),
                   (y - other.relativeOffset.y() / ratio) / other.canvas.scale + other.cursor.offset.y());
}
