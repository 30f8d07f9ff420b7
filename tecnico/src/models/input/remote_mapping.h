// From a position in a session view to a point on the peer's displays, through a canvas
// snapshot; and the other remote-desktop windows a drag may cross.
#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

#include "models/remote_window_coords.h"

// Where the pointer is and what it does, as the limiting to the displays needs it.
struct PointerContext {
    QString platform;
    QString kind;
    QString type;
    int buttons = 0;
    bool onExit = false;
};

// A view position (x, y) to the remote point: scroll-auto through the canvas offset, the other
// styles through the scroll fractions and the centring margin; below scale 1 the last 3 view
// pixels reach the displays' last pixel. Nothing without displays, for a point the rules of
// getPointInRemoteRect refuse, or when the result is not finite (a scale of 0 or NaN).
std::optional<QPointF> viewToRemote(const CanvasCoords& canvas, const std::optional<QRectF>& displays,
                                    const PointerContext& pointer, double x, double y);

// The position (logical pixels of this window) lies within this window's frame (physical pixels)
// at the device pixel ratio; edges inside.
bool isInCurrentWindow(const QRectF& frame, double ratio, double x, double y);

// The first window, in list order, whose frame holds the position (scaled by the ratio) relative
// to this window; edges inside.
const RemoteWindowCoords* findRemoteCoords(const QList<RemoteWindowCoords>& list, double x, double y, double ratio);

// The remote point under a position of this window in another window, as the touch mode moves
// the cursor there.
QPointF remotePointInOtherWindow(const RemoteWindowCoords& other, double x, double y, double ratio);
