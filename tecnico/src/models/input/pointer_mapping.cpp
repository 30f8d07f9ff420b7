/*
 * Maps browser-style pointer events and points onto what the peer expects. mouseEventFromPointer
 * turns a button mask into a press, release or move, carrying the previous mask in a caller-owned
 * int. getPointInRemoteRect snaps points lying just outside the displays rectangle onto its edges,
 * then either filters or clamps them. setNearestEdge pulls a point onto the single closest edge.
 */
#include "models/input/pointer_mapping.h"

#include <algorithm>

namespace {

// The snapping distance in pixels on each side of the rectangle.
constexpr double kSnap = 5;

} // namespace

MouseEvent mouseEventFromPointer(int mask, const QString& type, int& lastButtons)
{
    QString t = type;
    // This is worked out before lastButtons changes: a mouseup whose mask equals the last mask
    // resets the tracking to 0 below.
    const bool same = t == QLatin1String("mouseup") && mask == lastButtons;
    int b = lastButtons;
    if (t == QLatin1String("mousemove")) {
        if (mask != lastButtons) {
            // The difference of masks is the changed button. For example, last 1 and mask 3 gives
            // b 2 as a mousedown, and last 3 and mask 1 gives -2, which becomes b 2 as a mouseup.
            b = mask - lastButtons;
            if (b < 1) {
                b = -b;
                t = QStringLiteral("mouseup");
            } else {
                t = QStringLiteral("mousedown");
            }
        }
    } else if (mask != 0) {
        // For non-move events a non-zero mask replaces the carried buttons. A mouseup with mask 0
        // after last 1 keeps b 1, so the release names the button.
        b = mask;
    }
    lastButtons = same ? 0 : mask;
    return {b, t};
}

std::optional<QPointF> getPointInRemoteRect(bool mode, const QString& platform, const QString& kind,
                                            const QString& type, const QRectF& rect, int buttons, double x, double y)
{
    const bool windows = platform == QLatin1String("Windows");
    const double l = rect.left();
    const double t = rect.top();
    // QRectF::right() is left plus width. For a rect at 0 with width 1920, Windows peers may reach
    // x 1920 and others stop at 1919.
    const double e = windows ? rect.right() : rect.right() - 1;
    const double f = windows ? rect.bottom() : rect.bottom() - 1;
    // With the same rect, x -3 snaps to 0. On a non-Windows peer, x 1923 snaps to 1919, while x
    // 1925 lies beyond the 5-pixel band and stays.
    if (l - kSnap <= x && x < l) {
        x = l;
    } else if (e < x && x <= e + kSnap) {
        x = e;
    }
    if (t - kSnap <= y && y < t) {
        y = t;
    } else if (f < y && y <= f + kSnap) {
        y = f;
    }
    // Only mouse points are filtered here. Touch and other kinds pass unchanged even when they lie
    // outside.
    if (mode) {
        if (kind == QLatin1String("mouse") && (x < l || y < t || x > e || y > f)) {
            if (buttons == 1 && type == QLatin1String("up")) {
                return QPointF(x, y);
            }
            return std::nullopt;
        }
        return QPointF(x, y);
    }
    // A point outside on one axis only is still kept and clamped onto the nearest edge.
    if (!(l <= x && x <= e) && !(t <= y && y <= f)) {
        return std::nullopt;
    }
    // std::max keeps each clamp's upper bound at least its lower bound when the rect is under one
    // pixel wide or high, since std::clamp requires lo <= hi.
    return QPointF(std::clamp(x, l, std::max(l, e)), std::clamp(y, t, std::max(t, f)));
}

QPointF setNearestEdge(const QRectF& rect, double x, double y)
{
    const double dl = x - rect.left();
    const double dr = (rect.right() - 1) - x;
    const double dt = y - rect.top();
    const double db = (rect.bottom() - 1) - y;
    // Each test needs a strict minimum, so ties move nothing. For example, rect (0,0,100,100) and
    // point (2,50) give distances 2, 97, 50 and 49, so x becomes 0.
    if (dl < dr && dl < dt && dl < db) {
        x = rect.left();
    }
    if (dr < dl && dr < dt && dr < db) {
        x = rect.right() - 1;
    }
    if (dt < dl && dt < dr && dt < db) {
        y = rect.top();
    }
    if (db < dl && db < dr && db < dt) {
        y = rect.bottom() - 1;
    }
    return QPointF(x, y);
}
