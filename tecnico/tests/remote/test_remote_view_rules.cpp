// The drawing rules of the remote screen: scroll-bar layout, texture placement, the cursor
// over the image and its scale, the painter's filter and the quality overlay's texts.
#include <gtest/gtest.h>

#include "models/remote_view_rules.h"
#include "qt_printers.h"

namespace {

// Each case gives the pad the layout should put before the content on each axis, and whether that
// axis needs a scroll bar. A bar is expected only where the content is strictly larger than the
// view.
TEST(RemoteViewRules, CrossScrollLayoutCentresWithTruncatedHalvesAndBarsOnlyWhereItOverflows)
{
    struct Case {
        const char* name;
        QSizeF view;
        QSizeF content;
        CrossScrollLayout expected;
    };
    // Worked pads: an 801-wide view holding 500 leaves 301, and its half, 150.5, is truncated to
    // 150. A 600-high view holding 301 leaves 299, half 149.5, so 149. An 800.9-wide view over 800
    // gives a half of 0.45, which truncates to 0 with no bar.
    const Case cases[] = {
        {"narrow and tall: odd half column, vertical bar only", {801, 600}, {500, 900}, {150, 0, false, true}},
        {"fits both ways", {800, 600}, {400, 301}, {200, 149, false, false}},
        {"wide and short", {800, 600}, {1000, 300}, {0, 150, true, false}},
        {"overflows both", {800, 600}, {801, 601}, {0, 0, true, true}},
        {"exactly the view", {800, 600}, {800, 600}, {0, 0, false, false}},
        {"fractional difference", {800.9, 600}, {800, 600}, {0, 0, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The four fields are compared one by one, so a failure names the field that differs under
        // the case's trace.
        const CrossScrollLayout got = crossScrollLayout(c.view, c.content);
        EXPECT_EQ(got.leftPad, c.expected.leftPad);
        EXPECT_EQ(got.topPad, c.expected.topPad);
        EXPECT_EQ(got.horizontalBar, c.expected.horizontalBar);
        EXPECT_EQ(got.verticalBar, c.expected.verticalBar);
    }
}

TEST(RemoteViewRules, TexturePlacementDividesLinuxDisplaysByTheirScale)
{
    // Two 1920 by 1080 displays side by side make up this whole, shared by every case.
    const QRectF all(0, 0, 3840, 1080);
    struct Case {
        const char* name;
        QRectF display;
        double displayScale;
        QString platform;
        double canvasScale;
        QPointF offset;
        QRectF expected;
    };
    // Traced from the expectations: on Windows the second display's left edge, 1920 times the
    // canvas scale 0.5 plus the offset 10, gives 970, and its size halves to 960 by 540. On Linux
    // with scale 2 the position still takes only the canvas scale (960), while the size is also
    // divided by 2: 1920 / 2 * 0.5 = 480.
    const Case cases[] = {
        {"windows second display", {1920, 0, 1920, 1080}, 2, "Windows", 0.5, {10, 20}, {970, 20, 960, 540}},
        {"linux scale 2 at half size", {1920, 0, 1920, 1080}, 2, "Linux", 0.5, {0, 0}, {960, 0, 480, 270}},
        {"linux scale below 1 counts as 1", {0, 0, 1920, 1080}, 0.5, "Linux", 1, {0, 0}, {0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texturePlacement(c.display, c.displayScale, all, c.canvasScale, c.offset, c.platform), c.expected);
    }
    // With no scale given the value comes back unchanged; with a scale of 4 it is divided, 1.0 / 4
    // = 0.25.
    EXPECT_DOUBLE_EQ(linuxAdjustedScale(1.0, "Linux", std::nullopt), 1.0);
    EXPECT_DOUBLE_EQ(linuxAdjustedScale(1.0, "Linux", 4.0), 0.25);
}

TEST(RemoteViewRules, CursorOverTheImage)
{
    struct Case {
        const char* name;
        ImageCursorInput in;
        ImageCursor expected;
    };
    // Without the keyboard the cursor is forbidden whether or not the remote cursor moved; with
    // the keyboard on, only a moved remote cursor turns it to none.
    const Case cases[] = {
        {"pointer elsewhere", {false, false, false, true, false}, ImageCursor::deferred},
        {"embedded in the video", {true, true, false, true, false}, ImageCursor::none},
        {"relative mouse mode", {true, false, true, true, false}, ImageCursor::none},
        {"keyboard on, remote cursor still", {true, false, false, true, false}, ImageCursor::remote},
        {"keyboard on, remote cursor moved", {true, false, false, true, true}, ImageCursor::none},
        {"keyboard off", {true, false, false, false, false}, ImageCursor::forbidden},
        {"keyboard off, moved", {true, false, false, false, true}, ImageCursor::forbidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseImageCursor(c.in), c.expected);
    }
}

TEST(RemoteViewRules, DesktopCursorScale)
{
    struct Case {
        const char* name;
        CursorScaleInput in;
        double expected;
    };
    // Windows expects 1.0 with or without zoom, a missing current display gives 1.0, and a display
    // scale below 1 counts as 1.
    const Case cases[] = {
        {"mac adaptive, no zoom: the pixel ratio", {false, "Mac OS", "adaptive", false, 2.0, 0.5, 1.5, 1}, 1.5},
        {"mac original, no zoom: display factor of 1", {false, "Mac OS", "original", false, 2.0, 0.5, 1.5, 1}, 2.0},
        {"linux all displays, zoom", {true, "Linux", "adaptive", true, 2.0, 0.5, 2.0, 2.0}, 0.5},
        {"linux all displays, original", {true, "Linux", "original", true, 2.0, 0.5, 2.0, 2.0}, 0.5},
        {"linux one display, zoom", {true, "Linux", "adaptive", false, 2.0, 0.5, 2.0, 1}, 0.5},
        {"linux one display, no zoom", {false, "Linux", "adaptive", false, 2.0, 0.5, 2.0, 1}, 0.5},
        {"windows zoom", {true, "Windows", "custom", false, 3.0, 0.5, 2.0, 1}, 1.0},
        {"windows no zoom", {false, "Windows", "adaptive", false, 3.0, 0.5, 2.0, 1}, 1.0},
        {"mac zoom, scale below 1 counts as 1", {true, "Mac OS", "adaptive", false, 0.5, 0.5, 2.0, 1}, 1.0},
        {"no current display", {true, "Mac OS", "custom", false, std::nullopt, 0.5, 2.0, 1}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(desktopCursorScale(c.in), c.expected);
    }
}

TEST(RemoteViewRules, ImageFilterFollowsTheScale)
{
    // 1.0005 still draws unfiltered, so scales within a small tolerance of 1 count as 1; the step
    // from medium to high lies between 10.0 and 10.5.
    EXPECT_EQ(imageFilterFor(1.0), ImageFilter::none);
    EXPECT_EQ(imageFilterFor(1.0005), ImageFilter::none);
    EXPECT_EQ(imageFilterFor(0.5), ImageFilter::medium);
    EXPECT_EQ(imageFilterFor(10.0), ImageFilter::medium);
    EXPECT_EQ(imageFilterFor(10.5), ImageFilter::high);
}

TEST(RemoteViewRules, QualityTexts)
{
    struct Case {
        const char* name;
        QualityMonitorData data;
        QString delay;
    };
    // The delay text is "-" without a delay figure, and "0" when the fps figures are all zero,
    // although a delay of 35 is given.
    const Case cases[] = {
        {"no delay figure", {"1kb/s", "30", std::nullopt, "", "", ""}, "-"},
        {"fps of zeros with blanks", {std::nullopt, "0 0", "35", std::nullopt, std::nullopt, std::nullopt}, "0"},
        {"running", {std::nullopt, "30 0", "35", std::nullopt, std::nullopt, std::nullopt}, "35"},
        {"no fps figure yet", {std::nullopt, std::nullopt, "35", std::nullopt, std::nullopt, std::nullopt}, "35"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qualityDelayText(c.data), c.delay);
    }
    const QList<QualityRow> rows = qualityRows({"2.1Mb/s", "30", "35", "1024", "VP9", "4:2:0"});
    QStringList shown;
    for (const QualityRow& r : rows) {
        shown << r.label + "=" + r.value;
    }
    // Units are appended only to the delay (ms) and the target bitrate (kb).
    EXPECT_EQ(shown.join("|"), "Speed=2.1Mb/s|FPS=30|Delay=35ms|Target Bitrate=1024kb|Codec=VP9|Chroma=4:2:0");
    shown.clear();
    for (const QualityRow& r : qualityRows({})) {
        shown << r.value;
    }
    // Empty data shows "-" for every value, with the units still appended.
    EXPECT_EQ(shown.join("|"), "-|-|-ms|-kb|-|-");
}

} // namespace
