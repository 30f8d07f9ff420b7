/*
 * Turns a toolbar's dock choice, an edge plus a fraction along it, into stored texts and geometry,
 * and turns a pointer drag back into an edge and a fraction. Stored texts come in through
 * toolbarEdgeFromName and parseFraction and go out through toolbarEdgeName and fractionText. All
 * the geometry helpers read the fraction the same way: 0 is the start of the edge (its left or top
 * end) and 1 is its far end.
 */
#include "models/toolbar_docking.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

QString toolbarEdgeName(ToolbarEdge e)
{
    // ToolbarEdge::top breaks out to the final return, so top and any value outside the four cases
    // both give "top".
    switch (e) {
    case ToolbarEdge::right:
        return QStringLiteral("right");
    case ToolbarEdge::bottom:
        return QStringLiteral("bottom");
    case ToolbarEdge::left:
        return QStringLiteral("left");
    case ToolbarEdge::top:
        break;
    }
    return QStringLiteral("top");
}

ToolbarEdge toolbarEdgeFromName(const QString& name)
{
    if (name == QLatin1String("right")) {
        return ToolbarEdge::right;
    }
    if (name == QLatin1String("bottom")) {
        return ToolbarEdge::bottom;
    }
    if (name == QLatin1String("left")) {
        return ToolbarEdge::left;
    }
    return ToolbarEdge::top;
}

QString fractionText(double f)
{
    // std::to_chars with no format gives the shortest text that reads back as the same double,
    // which fits well within 64 chars.
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), f);
    QString text = QString::fromLatin1(buf.data(), int(r.ptr - buf.data()));
    // Examples: 1 gives "1" and becomes "1.0"; 0.5 stays "0.5"; 1e+100 keeps its exponent form;
    // "inf" and "nan" are left as they are.
    if (std::isfinite(f) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

QPointF alignmentForEdge(ToolbarEdge edge, double f)
{
    // Maps the fraction from 0..1 onto -1..1 along the edge, while the other axis is pinned to -1
    // or 1 for that edge. For example, f = 0.25 on the right edge gives (1, -0.5).
    const double a = 2 * f - 1;
    switch (edge) {
    case ToolbarEdge::right:
        return {1, a};
    case ToolbarEdge::bottom:
        return {a, 1};
    case ToolbarEdge::left:
        return {-1, a};
    case ToolbarEdge::top:
        break;
    }
    return {a, -1};
}

QPointF toolbarOffsetForEdge(ToolbarEdge edge, QSizeF area, QSizeF toolbar, double f)
{
    // The result is the toolbar's top-left corner, and the fraction spreads the free room.
    // Example: top edge, W = 1000, w = 360, f = 0.5 gives (320, 0).
    const double W = area.width(), H = area.height(), w = toolbar.width(), h = toolbar.height();
    switch (edge) {
    case ToolbarEdge::right:
        return {W - w, (H - h) * f};
    case ToolbarEdge::bottom:
        return {(W - w) * f, H - h};
    case ToolbarEdge::left:
        return {0, (H - h) * f};
    case ToolbarEdge::top:
        break;
    }
    return {(W - w) * f, 0};
}

QSizeF toolbarSizeForEdge(ToolbarEdge edge, std::optional<QSizeF> size)
{
    const bool horizontal = isHorizontalEdge(edge);
    // With no size, the toolbar gets the 360 by 40 default, turned on its side for a vertical
    // edge. A given size is reoriented to the edge, so 40x360 shown on the top edge becomes
    // 360x40.
    if (!size) {
        return horizontal ? QSizeF(360, 40) : QSizeF(40, 360);
    }
    const double longer = std::max(size->width(), size->height());
    const double shorter = std::min(size->width(), size->height());
    return horizontal ? QSizeF(longer, shorter) : QSizeF(shorter, longer);
}

FractionBounds fractionBoundsForEdge(ToolbarEdge edge, double dragLeft, double dragRight)
{
    // Only horizontal edges take the drag limits; vertical edges allow the whole 0..1 range.
    if (isHorizontalEdge(edge)) {
        return {dragLeft, dragRight};
    }
    return {0.0, 1.0};
}

double fractionForAlignedDrag(double p, double grab, double low, double extent, double high, double length)
{
    // room is the free length. When the toolbar fills or overflows the extent, the result is
    // centred at 0.5. Example: p = 500, grab = 20, extent = 1000, length = 360 gives 480 / 640 =
    // 0.75.
    const double room = extent - length;
    const double f = room <= 0 ? 0.5 : (p - grab) / room;
    // Raised to low first, then lowered to high: crossed bounds give high.
    return std::min(std::max(f, low), high);
}

QString toolbarRawFraction(ToolbarEdge edge, const QString& dragX, bool multiEdge, const QString& frac)
{
    // Priority order: with multi-edge, a stored fraction wins; otherwise a non-top edge is
    // centred. Only the top edge, or any edge without multi-edge, uses the drag position, and 0.5
    // when that is empty.
    if (multiEdge && !frac.isEmpty()) {
        return frac;
    }
    if (multiEdge && edge != ToolbarEdge::top) {
        return QStringLiteral("0.5");
    }
    return dragX.isEmpty() ? QStringLiteral("0.5") : dragX;
}

ToolbarEdge nearestToolbarEdge(QPointF p, QSizeF area, ToolbarEdge dockEdge, std::optional<ToolbarEdge> previewEdge,
                               bool multiEdge)
{
    if (!multiEdge) {
        return dockEdge;
    }
    // The strict < keeps the earlier edge in the order top, right, bottom, left on a tie. Example:
    // p = (30, 40) in 1000x800 with preview left gives top 40 and left 30 - 50 = -20, so left
    // stays.
    constexpr double kHysteresis = 50;
    const std::array<std::pair<ToolbarEdge, double>, 4> distances{{
        {ToolbarEdge::top, p.y()},
        {ToolbarEdge::right, area.width() - p.x()},
        {ToolbarEdge::bottom, area.height() - p.y()},
        {ToolbarEdge::left, p.x()},
    }};
    // If a coordinate is NaN, no comparison succeeds and the current dock edge is returned.
    ToolbarEdge best = dockEdge;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& [edge, distance] : distances) {
        const double d = previewEdge == edge ? distance - kHysteresis : distance;
        if (d < bestDistance) {
            best = edge;
            bestDistance = d;
        }
    }
    return best;
}

double parseFraction(const QString& text, double fallback)
{
    bool ok = false;
    // Trimming lets " 0.5 " parse. The isfinite check sends infinite or NaN results to the
    // fallback as well.
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}
