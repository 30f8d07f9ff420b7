// The toolbar's place as pure geometry: offsets, sizes, bounds, the dragged fraction, the stored
// text chosen, the nearest edge and the fraction's stored text.
#include <gtest/gtest.h>

#include "models/toolbar_docking.h"
#include "qt_printers.h"

namespace {

using E = ToolbarEdge;

// With area 1000x600 and bar 200x40, the room along top is 1000-200=800, so 0.5 gives x=400. On
// the right edge x=1000-200=800 and y=(600-40)*0.5=280, and a quarter on the left gives
// y=560*0.25=140. Alignment maps the fraction to -1..1 along the edge (0.25 gives -0.5) and uses
// -1 across top/left, 1 across bottom/right.
TEST(ToolbarDocking, OffsetAndAlignmentForEachEdge)
{
    struct Case {
        const char* name;
        E edge;
        double f;
        QPointF offset;
        QPointF alignment;
    };
    const QSizeF area(1000, 600), bar(200, 40);
    const Case cases[] = {
        {"top centred", E::top, 0.5, {400, 0}, {0, -1}},
        {"top left end", E::top, 0.0, {0, 0}, {-1, -1}},
        {"right middle", E::right, 0.5, {800, 280}, {1, 0}},
        {"bottom right end", E::bottom, 1.0, {800, 560}, {1, 1}},
        {"left quarter", E::left, 0.25, {0, 140}, {-1, -0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toolbarOffsetForEdge(c.edge, area, bar, c.f), c.offset);
        EXPECT_EQ(alignmentForEdge(c.edge, c.f), c.alignment);
    }
}

// Without a stored size the bar is 360x40 along a horizontal edge and turned to 40x360 on a side.
// A stored size is re-turned so its long side lies along the edge.
TEST(ToolbarDocking, SizeTurnsToTheEdgeAndBoundsApplyOnlyAlongHorizontalEdges)
{
    EXPECT_EQ(toolbarSizeForEdge(E::top, std::nullopt), QSizeF(360, 40));
    EXPECT_EQ(toolbarSizeForEdge(E::left, std::nullopt), QSizeF(40, 360));
    EXPECT_EQ(toolbarSizeForEdge(E::bottom, QSizeF(30, 300)), QSizeF(300, 30));
    EXPECT_EQ(toolbarSizeForEdge(E::right, QSizeF(300, 30)), QSizeF(30, 300));
    const FractionBounds top = fractionBoundsForEdge(E::top, 0.2, 0.7);
    EXPECT_EQ(top.low, 0.2);
    EXPECT_EQ(top.high, 0.7);
    const FractionBounds right = fractionBoundsForEdge(E::right, 0.2, 0.7);
    EXPECT_EQ(right.low, 0.0);
    EXPECT_EQ(right.high, 1.0);
}

// The fraction is (p - grab) / (extent - length), clamped to low then high. For example
// (450-50)/800=0.5; (990-0)/800 clamps to 1.0; with no room (100-200<0) the middle 0.5 is used
// before clamping, so low 0.7 gives 0.7. Crossed bounds end on high, since it is applied last.
TEST(ToolbarDocking, AlignedDragFraction)
{
    struct Case {
        const char* name;
        double p, grab, low, extent, high, length, want;
    };
    const Case cases[] = {
        {"middle of the room", 450, 50, 0, 1000, 1, 200, 0.5},
        {"past the left end", 10, 50, 0, 1000, 1, 200, 0.0},
        {"past the right end", 990, 0, 0, 1000, 1, 200, 1.0},
        {"held by the bounds", 450, 50, 0.6, 1000, 0.9, 200, 0.6},
        {"no room gives the middle", 10, 0, 0, 100, 1, 200, 0.5},
        {"no room, middle clamped", 10, 0, 0.7, 100, 1, 200, 0.7},
        {"crossed bounds give the high one", 450, 50, 0.8, 1000, 0.3, 200, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(fractionForAlignedDrag(c.p, c.grab, c.low, c.extent, c.high, c.length), c.want);
    }
}

// With several edges a stored frac wins. Without one, top falls back to the drag-x text and a side
// edge to "0.5". A single edge always uses drag-x, and when nothing is stored the result is "0.5".
TEST(ToolbarDocking, RawFractionPrecedence)
{
    struct Case {
        const char* name;
        E edge;
        const char* dragX;
        bool multi;
        const char* frac;
        const char* want;
    };
    const Case cases[] = {
        {"multi takes frac", E::right, "0.2", true, "0.8", "0.8"},
        {"multi, no frac, side edge", E::left, "0.2", true, "", "0.5"},
        {"multi, no frac, top uses drag-x", E::top, "0.2", true, "", "0.2"},
        {"single edge ignores frac", E::top, "0.3", false, "0.8", "0.3"},
        {"nothing stored", E::top, "", false, "", "0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toolbarRawFraction(c.edge, c.dragX, c.multi, c.frac), QString::fromLatin1(c.want));
    }
}

// The preview keeps the dock unless another edge is closer by more than 50 pixels. At (40,60) left
// is 40 and top 60, only 20 closer, so top stays; at (10,100) left wins by 90. At (300,300) top,
// left and bottom tie at 300 and top comes first. A single edge returns the dock passed in.
TEST(ToolbarDocking, NearestEdgeKeepsThePreviewWithinFiftyPixels)
{
    const QSizeF area(1000, 600);
    struct Case {
        const char* name;
        QPointF p;
        std::optional<E> preview;
        bool multi;
        E want;
    };
    const Case cases[] = {
        {"near the top", {500, 10}, std::nullopt, true, E::top},
        {"near the right", {990, 300}, std::nullopt, true, E::right},
        {"near the bottom", {500, 590}, std::nullopt, true, E::bottom},
        {"near the left", {5, 300}, std::nullopt, true, E::left},
        {"a tie goes to the first in order", {300, 300}, std::nullopt, true, E::top},
        {"preview kept inside its advantage", {40, 60}, E::top, true, E::top},
        {"preview lost beyond it", {10, 100}, E::top, true, E::left},
        {"single edge never moves", {990, 300}, std::nullopt, false, E::bottom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const E dock = c.multi ? E::top : E::bottom;
        EXPECT_EQ(nearestToolbarEdge(c.p, area, dock, c.preview, c.multi), c.want);
    }
}

// Texts round-trip doubles exactly, always with a decimal point ("1.0"). Unparsable or NaN input
// gives the fallback, and an unknown edge name reads as top.
TEST(ToolbarDocking, StoredTexts)
{
    EXPECT_EQ(fractionText(0.5), "0.5");
    EXPECT_EQ(fractionText(1.0), "1.0");
    EXPECT_EQ(fractionText(0.0), "0.0");
    EXPECT_EQ(fractionText(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(parseFraction("0.25", 0.5), 0.25);
    EXPECT_EQ(parseFraction("abc", 0.5), 0.5);
    EXPECT_EQ(parseFraction("nan", 0.5), 0.5);
    for (E e : {E::top, E::right, E::bottom, E::left}) {
        EXPECT_EQ(toolbarEdgeFromName(toolbarEdgeName(e)), e);
    }
    EXPECT_EQ(toolbarEdgeFromName("middle"), E::top);
}

} // namespace
