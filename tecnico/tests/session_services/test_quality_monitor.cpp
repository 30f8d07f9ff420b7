// The quality figures of "update_quality_status".
#include <gtest/gtest.h>

#include "models/quality_monitor.h"
#include "qt_printers.h"

namespace {

// Tests applyQualityStatus, which copies the fields of an update_quality_status event into
// QualityMonitorData and returns false when a field cannot be used. fps arrives as JSON object
// text keyed by display index. QualityDisplays gives the shown display, -1 meaning all, and a
// count. The result is the chosen numbers joined by spaces, with 0 for a display that was not
// reported when all are shown. Speed and fps are applied before delay, and delay before
// codec_format, so a failure keeps the fields set before it and skips those after. text() turns a
// null pointer into an absent value for comparison.
std::optional<QString> text(const char* s)
{
    return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}

} // namespace

TEST(QualityMonitor, FramesPerSecondFollowTheShownDisplays)
{
    struct Case {
        const char* name;
        const char* fps;
        std::optional<QualityDisplays> displays;
        const char* want; // nullptr: nothing
    };
    // Every case starts with fps set to "old", so a kept value shows. A missing shown display, or
    // nothing reported, keeps it; no display bundle clears it.
    const Case cases[] = {
        {"all three shown", R"({"0": 30, "1": 25})", QualityDisplays{-1, 3}, "30 25 0"},
        {"display 1 shown", R"({"0": 30, "1": 25})", QualityDisplays{1, 3}, "25"},
        {"texts stay texts", R"({"0": "29.5"})", QualityDisplays{0, 1}, "29.5"},
        {"fractions", R"({"0": 29.97})", QualityDisplays{0, 1}, "29.97"},
        {"the shown display missing keeps the old", R"({"0": 30})", QualityDisplays{2, 3}, "old"},
        {"all shown but nothing reported keeps the old", R"({})", QualityDisplays{-1, 2}, "old"},
        {"bundle gone", R"({"0": 30})", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QualityMonitorData data;
        data.fps = QStringLiteral("old");
        EXPECT_TRUE(applyQualityStatus(data, {{"fps", c.fps}}, c.displays));
        EXPECT_EQ(data.fps, text(c.want));
    }
}

TEST(QualityMonitor, OnlyNonEmptyTextsSetAFieldAndAFailureKeepsWhatCameBefore)
{
    QualityMonitorData data;
    data.speed = QStringLiteral("1 Mb/s");
    EXPECT_TRUE(applyQualityStatus(data,
                                   {{"speed", ""}, {"delay", "20 ms"}, {"target_bitrate", "2 Mb/s"},
                                    {"codec_format", "VP9"}, {"chroma", "4:2:0"}},
                                   QualityDisplays{0, 1}));
    EXPECT_EQ(data.speed, text("1 Mb/s"));
    EXPECT_EQ(data.delay, text("20 ms"));
    EXPECT_EQ(data.targetBitrate, text("2 Mb/s"));
    EXPECT_EQ(data.codecFormat, text("VP9"));
    EXPECT_EQ(data.chroma, text("4:2:0"));

    // "delay" is no text: speed and fps (before it) are set, codec (after it) is not.
    QualityMonitorData partial;
    EXPECT_FALSE(applyQualityStatus(partial, {{"speed", "9"}, {"fps", R"({"0": 5})"}, {"delay", 3}, {"codec_format", "AV1"}},
                                    QualityDisplays{0, 1}));
    EXPECT_EQ(partial.speed, text("9"));
    EXPECT_EQ(partial.fps, text("5"));
    EXPECT_FALSE(partial.codecFormat.has_value());

    QualityMonitorData badFps;
    EXPECT_FALSE(applyQualityStatus(badFps, {{"fps", "[1]"}, {"delay", "1"}}, QualityDisplays{0, 1}));
    EXPECT_FALSE(badFps.delay.has_value());
}
