// The peer's description without a session: display objects, resolutions, rectangles,
// lookups and the platform additions' getters.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "log_capture.h"
#include "models/peer_info.h"
#include "qt_printers.h"

using testsupport::LogCapture;

namespace {

// An invalid JSON text gives an empty object, which parses as all defaults.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// evtToDisplay reads each key with a default: 1080 × 720, no embedded cursor, original size -1 and
// scale 1; the scale is width divided by scaled_width, so 2560 / 1280 gives 2.0.
TEST(PeerInfoRecords, DisplayObjects)
{
    struct Case {
        const char* name;
        const char* json;
        PeerDisplay want;
        bool logsScale;
    };
    // cursor_embedded counts only as the integer 1; the text "1" or JSON true leave the default. A
    // ratio below 1, a zero or non-numeric scaled_width, or a zero width all give scale 1, and the
    // last three log once.
    const Case cases[] = {
        {"defaults", "{}", PeerDisplay{0, 0, 1080, 720, false, -1, -1, 1.0}, false},
        {"every key", R"({"x":-1920,"y":10.5,"width":1920,"height":1080,"cursor_embedded":1,
                         "original_width":3840,"original_height":2160})",
         PeerDisplay{-1920, 10.5, 1920, 1080, true, 3840, 2160, 1.0}, false},
        {"cursor embedded only as the integer 1", R"({"cursor_embedded":"1"})", PeerDisplay{}, false},
        {"cursor embedded true is not 1", R"({"cursor_embedded":true})", PeerDisplay{}, false},
        {"scaled width as text halves", R"({"width":2560,"scaled_width":"1280"})",
         PeerDisplay{0, 0, 2560, 720, false, -1, -1, 2.0}, false},
        {"scaled width as number", R"({"width":2560,"scaled_width":1280})",
         PeerDisplay{0, 0, 2560, 720, false, -1, -1, 2.0}, false},
        {"a ratio below 1 gives 1", R"({"width":1000,"scaled_width":2000})",
         PeerDisplay{0, 0, 1000, 720, false, -1, -1, 1.0}, false},
        {"scaled width 0", R"({"width":2560,"scaled_width":"0"})", PeerDisplay{0, 0, 2560, 720, false, -1, -1, 1.0}, true},
        {"scaled width not a number", R"({"width":2560,"scaled_width":"abc"})",
         PeerDisplay{0, 0, 2560, 720, false, -1, -1, 1.0}, true},
        {"width 0", R"({"width":0,"scaled_width":"1280"})", PeerDisplay{0, 0, 0, 720, false, -1, -1, 1.0}, true},
    };
    // Each case gets its own log capture, so the count of "Invalid scaled_width (" lines is per
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const PeerDisplay d = evtToDisplay(object(c.json));
        EXPECT_EQ(d, c.want);
        // Compared one by one because the equality below leaves these fields out.
        EXPECT_EQ(d.originalWidth, c.want.originalWidth);
        EXPECT_EQ(d.originalHeight, c.want.originalHeight);
        EXPECT_DOUBLE_EQ(d.scale, c.want.scale);
        EXPECT_EQ(log.startingWith("Invalid scaled_width (").size(), c.logsScale ? 1 : 0);
    }
    // Equality leaves the original size and the scale out.
    EXPECT_EQ((PeerDisplay{0, 0, 10, 10, false, 5, 5, 2.0}), (PeerDisplay{0, 0, 10, 10}));
}

// isOriginalResolution compares the width with the original width times the scale, at least 1,
// rounded half away from zero: 1281 × 1.5 = 1921.5 rounds to 1922, so a width of 1921 fails.
TEST(PeerInfoRecords, OriginalResolutionRoundsHalvesAwayFromZero)
{
    struct Case {
        const char* name;
        PeerDisplay d;
        bool want;
    };
    // With no original size sent the fields stay -1 and the answer is false; a scale of 0.5 is
    // raised to 1, so 800 × 1 matches 800.
    const Case cases[] = {
        {"same size", {0, 0, 1920, 1080, false, 1920, 1080, 1.0}, true},
        {"scaled 1.5: 1281 × 1.5 = 1921.5 rounds up", {0, 0, 1922, 1080, false, 1281, 720, 1.5}, true},
        {"1921 is not 1922", {0, 0, 1921, 1080, false, 1281, 720, 1.5}, false},
        {"a scale below 1 counts as 1", {0, 0, 800, 600, false, 800, 600, 0.5}, true},
        {"not sent", {0, 0, 800, 600}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.d.isOriginalResolution(), c.want);
    }
}

TEST(PeerInfoRecords, ResolutionsAreKeptPositiveAndLargestFirst)
{
    // Sides of 0 are dropped and the rest ordered largest first: 1920 × 1200, then 1920 × 1080,
    // then 1280 × 720.
    EXPECT_EQ(parseResolutions(QStringLiteral(
                  R"([{"width":1280,"height":720},{"width":1920,"height":1080},{"width":1920,"height":1200},{"width":0,"height":5}])")),
              (QList<Resolution>{{1920, 1200}, {1920, 1080}, {1280, 720}}));
    // The object form wraps the list under "resolutions"; a width given as text is skipped like a
    // non-positive one.
    EXPECT_EQ(parseResolutions(QStringLiteral(R"({"resolutions":[{"width":800,"height":600},{"width":"900","height":1}]})")),
              (QList<Resolution>{{800, 600}})) << "the object form; a text width is no integer";
    // These fail as a whole rather than being skipped: text that is no JSON, a "resolutions" that
    // is no array, an array item that is no object, and the empty text.
    for (const char* bad : {"not json", R"({"resolutions":3})", "[1]", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseResolutions(QString::fromLatin1(bad)), std::invalid_argument);
    }
    EXPECT_THROW(parseResolutions(QJsonValue(3)), std::invalid_argument) << "not a text";
    EXPECT_EQ(Resolution({1920, 1080}).toString(), "Resolution(1920,1080)");
}

TEST(PeerInfoRecords, BoundingRectanglesDivideByTheEffectiveScaleWhenAsked)
{
    // The second display is 2560 × 1440 at scale 2, so 1280 × 720 once divided.
    const QList<PeerDisplay> two{PeerDisplay{0, 0, 1920, 1080}, PeerDisplay{1920, 0, 2560, 1440, false, -1, -1, 2.0}};
    // Divided: right edge 1920 + 1280 = 3200, bottom the larger of 1080 and 720; undivided: 1920 +
    // 2560 = 4480 and 1440.
    EXPECT_EQ(displaysBoundingRect(two, true), QRectF(QPointF(0, 0), QPointF(3200, 1080)));
    EXPECT_EQ(displaysBoundingRect(two, false), QRectF(QPointF(0, 0), QPointF(4480, 1440)));
    // Truncated, not rounded: 1001 / 2 = 500.
    EXPECT_EQ(displaysBoundingRect({PeerDisplay{-10, -5, 1001, 11, false, -1, -1, 2.0}}, true),
              QRectF(QPointF(-10, -5), QPointF(490, 0)));
    // No displays gives no rectangle rather than an empty one.
    EXPECT_EQ(displaysBoundingRect({}, true), std::nullopt);
}

TEST(PeerInfoRecords, LookupsOnTheShownDisplay)
{
    PeerInfo pi;
    // A fresh record has no display to return and no embedded cursor.
    EXPECT_EQ(pi.tryGetDisplay(), std::nullopt);
    EXPECT_FALSE(pi.cursorEmbedded());
    pi.displays = {PeerDisplay{0, 0, 10, 10}, PeerDisplay{10, 0, 20, 20, true, -1, -1, 3.0}};
    struct Case {
        int current;
        std::optional<PeerDisplay> tryGet;
        int curCount;
        std::optional<PeerDisplay> ifNotAll;
    };
    // -1 shows all displays: tryGetDisplay falls back to the first, getCurDisplays returns both
    // and the "if not all" lookup gives nothing; the index 5 is out of range, so the first again,
    // no current displays and nothing.
    const Case cases[] = {
        {0, pi.displays[0], 1, pi.displays[0]},
        {1, pi.displays[1], 1, pi.displays[1]},
        {-1, pi.displays[0], 2, std::nullopt},
        {5, pi.displays[0], 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        pi.currentDisplay = c.current;
        EXPECT_EQ(pi.tryGetDisplay(), c.tryGet);
        EXPECT_EQ(pi.getCurDisplays().size(), c.curCount);
        EXPECT_EQ(pi.tryGetDisplayIfNotAllDisplay(), c.ifNotAll);
    }
    EXPECT_EQ(pi.tryGetDisplayIfNotAllDisplay(1), pi.displays[1]);
    // Display 1 is 20 wide at scale 3, and the rectangle keeps 20, not 20 / 3.
    EXPECT_EQ(pi.getDisplayRect(1), QRectF(10, 0, 20, 20)) << "no scale applied";
    EXPECT_EQ(pi.scaleOfDisplay(1), 3.0);
    // An index past the list gives a scale of 1.
    EXPECT_EQ(pi.scaleOfDisplay(2), 1.0);
}

TEST(PeerInfoRecords, PlatformAdditionsGetters)
{
    struct Case {
        const char* name;
        const char* platform;
        const char* additions;
        bool wayland;
        bool installed;
        bool amyuni;
        bool talvoren;
        int amyuniCount;
        QList<int> talvorenDisplays;
    };
    // Both Linux rows count as installed without any key; the Windows rows only with a JSON true.
    // Flags given as the text "true" count as false, and idd_impl picks which virtual-display
    // getters answer.
    const Case cases[] = {
        {"empty Linux", "Linux", "{}", false, true, false, false, 0, {}},
        {"empty Windows is not installed", "Windows", "{}", false, false, false, false, 0, {}},
        {"installed Windows with Amyuni", "Windows",
         R"({"is_installed":true,"idd_impl":"amyuni_idd","amyuni_virtual_displays":2})", false, true, true, false, 2, {}},
        {"text true is not true", "Windows", R"({"is_installed":"true","is_wayland":"true"})", false, false, false,
         false, 0, {}},
        {"Wayland with virtual displays", "Linux",
         R"({"is_wayland":true,"idd_impl":"talvoren_idd","talvoren_virtual_displays":[1,3]})", true, true, false, true,
         0, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerInfo pi;
        pi.platform = c.platform;
        pi.platformAdditions = object(c.additions);
        EXPECT_EQ(pi.isWayland(), c.wayland);
        EXPECT_EQ(pi.isInstalled(), c.installed);
        EXPECT_EQ(pi.isAmyuniIdd(), c.amyuni);
        EXPECT_EQ(pi.isTalvorenIdd(), c.talvoren);
        EXPECT_EQ(pi.amyuniVirtualDisplayCount(), c.amyuniCount);
        EXPECT_EQ(pi.TalvorenVirtualDisplays(), c.talvorenDisplays);
    }
}
