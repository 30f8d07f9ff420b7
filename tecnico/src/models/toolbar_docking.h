// Where a session toolbar sits: an edge of the session area and a fraction along it, the stored
// texts of that choice, and the geometry that turns it into a place. Pure functions, no widgets.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

enum class ToolbarEdge { top, right, bottom, left };

inline bool isHorizontalEdge(ToolbarEdge e)
{
    return e == ToolbarEdge::top || e == ToolbarEdge::bottom;
}

QString toolbarEdgeName(ToolbarEdge e);
// Any text but "right", "bottom" and "left" counts as the top edge.
ToolbarEdge toolbarEdgeFromName(const QString& name);

// The shortest text that reads back as the same number, whole numbers with ".0" ("0.5", "1.0").
QString fractionText(double f);

QPointF alignmentForEdge(ToolbarEdge edge, double f);
QPointF toolbarOffsetForEdge(ToolbarEdge edge, QSizeF area, QSizeF toolbar, double f);
QSizeF toolbarSizeForEdge(ToolbarEdge edge, std::optional<QSizeF> size);
struct FractionBounds {
    double low = 0.0;
    double high = 1.0;
};
FractionBounds fractionBoundsForEdge(ToolbarEdge edge, double dragLeft, double dragRight);
double fractionForAlignedDrag(double p, double grab, double low, double extent, double high, double length);
QString toolbarRawFraction(ToolbarEdge edge, const QString& dragX, bool multiEdge, const QString& frac);
// The edge a pointer at `p` in an area of `area` would dock to: the current preview edge keeps a
// 50 px advantage so the choice does not flicker at a corner; without multi-edge the edge stays.
ToolbarEdge nearestToolbarEdge(QPointF p, QSizeF area, ToolbarEdge dockEdge, std::optional<ToolbarEdge> previewEdge,
                               bool multiEdge);
// A stored fraction text as a number: not a number gives `fallback`.
double parseFraction(const QString& text, double fallback);
