#pragma once

#include <QPointF>
#include <QRectF>

// All four edges belong to the rectangle.
inline bool isPointInRect(const QPointF& point, const QRectF& rect)
{
    return rect.left() <= point.x() && point.x() <= rect.right() && rect.top() <= point.y()
        && point.y() <= rect.bottom();
}

// A holder of one value that a callback replaces later.
template <typename T>
struct SimpleWrapper {
    T value;
};
