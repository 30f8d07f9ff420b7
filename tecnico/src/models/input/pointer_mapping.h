// Pure rules of the pointer path: the mouse event a pointer event makes, and where a point may
// lie on the peer's displays.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

// A pointer event as a mouse event: the button mask and "mousedown", "mouseup" or "mousemove".
struct MouseEvent {
    int buttons = 0;
    QString type;
    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// The mouse event of a pointer event with button mask `mask`; `lastButtons` follows it. A
// button change during a move is a press or release of the difference.
MouseEvent mouseEventFromPointer(int mask, const QString& type, int& lastButtons);

// Limits a remote point to the displays rectangle. Points within 5 pixels outside an edge snap
// onto it; Windows peers reach the right and bottom edges, others stop one pixel short.
// mode true (the pointer path): a mouse point outside gives nothing, except the primary button's
// "up"; other kinds pass. mode false (touch pan): nothing when outside on both axes, else clamped.
std::optional<QPointF> getPointInRemoteRect(bool mode, const QString& platform, const QString& kind,
                                            const QString& type, const QRectF& rect, int buttons, double x, double y);

// Moves the point onto the edge of the rectangle that is strictly nearest; ties move nothing.
QPointF setNearestEdge(const QRectF& rect, double x, double y);
