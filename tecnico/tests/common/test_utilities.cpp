// Formatting, conversion, platform and text helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <QLineEdit>
#include <QLocale>

#include "common/formatting.h"
#include "common/geometry.h"
#include "common/platform_info.h"
#include "common/window_context.h"
#include "common/widgets/text_selection.h"
#include "engine_overrides.h"
#include "generated_bridge/talvoren_impl.h"
#include "log_capture.h"
#include "common/platform_model.h"
#include "qt_printers.h"
#include "standin.h"
#include "standin_window.h"
#include "utils/image.h"
#include "utils/scale.h"
#include "wait_for.h"

using namespace std::chrono_literals;
using testsupport::EngineOverrides;
using testsupport::LogCapture;
using testsupport::StandIn;
using testsupport::waitForTask;

// A value moves to the next unit only on reaching exactly 1024 of the current one, so 1048575
// bytes (1023.999 KB) prints with two decimals as 1024.00 KB rather than 1.00 MB. GB is the top
// unit, so 5.5 * 1024 GB stays in GB as 5632.00.
TEST(Formatting, ReadableFileSize)
{
    struct Case {
        double bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.00 B"},
        {1023, "1023.00 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {1073741823, "1024.00 MB"},
        {1073741824, "1.00 GB"},
        {5.5 * 1073741824.0 * 1024, "5632.00 GB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(readableFileSize(c.bytes), c.text);
    }
}

// Durations are cut, not rounded, to whole seconds, so 999 ms gives zero. Hours grow past two
// digits (90061 s is 25 h 1 min 1 s), and a negative duration prints its magnitude after a leading
// minus.
TEST(Formatting, DurationAsTime)
{
    struct Case {
        std::chrono::microseconds duration;
        const char* text;
    };
    const Case cases[] = {
        {0s, "00:00:00"},
        {999ms, "00:00:00"},
        {59s + 999ms, "00:00:59"},
        {61s, "00:01:01"},
        {90061s, "25:01:01"},
        {360000s, "100:00:00"},
        {-61s, "-00:01:01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatDurationToTime(c.duration), c.text);
    }
}

TEST(Formatting, Texts)
{
    struct Case {
        QString in;
        QString capitalized;
    };
    // Only the first character changes and the rest keeps its case, so "aBC" becomes "ABC". A
    // character with no upper case, such as the emoji, is left alone. A letter outside the basic
    // plane, stored as a surrogate pair, is still uppercased as one code point.
    const Case cases[] = {
        {"", ""},
        {"abc", "Abc"},
        {"aBC", "ABC"},
        {"ábc def", "Ábc def"},
        {"\U0001F600x", "\U0001F600x"},
        {"\U00010428x", "\U00010400x"}, // a letter outside the basic plane
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(toCapitalized(c.in), c.capitalized);
    }
    // Each ordinary space becomes one no-break space, so a run of two spaces stays two.
    EXPECT_EQ(nonBreaking("a b  c"), QStringLiteral("a\u00A0b\u00A0\u00A0c"));
    EXPECT_EQ(toShortString(QLocale::Portuguese), "Portuguese");
}

// Each build number maps to the highest target whose first build it has reached; for example, 7601
// is already w7 while 7600 is still vista. The table checks both ends of every range.
TEST(Platform, WindowsTargetBoundaries)
{
    struct Case {
        quint32 build;
        WindowsTarget target;
    };
    const Case cases[] = {
        {0, WindowsTarget::xp},       {6001, WindowsTarget::xp},   {6002, WindowsTarget::vista},
        {7600, WindowsTarget::vista}, {7601, WindowsTarget::w7},   {9199, WindowsTarget::w7},
        {9200, WindowsTarget::w8},    {9599, WindowsTarget::w8},   {9600, WindowsTarget::w8_1},
        {10239, WindowsTarget::w8_1}, {10240, WindowsTarget::w10}, {21999, WindowsTarget::w10},
        {22000, WindowsTarget::w11},  {26100, WindowsTarget::w11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.build);
        EXPECT_EQ(getWindowsTarget(c.build), c.target);
    }
    WindowContext ctx(0, QStringLiteral("main"));
    // Of these builds only 7601 turns the compatible UI mode on; 7600, 9200 and 19045 leave it
    // off.
    for (const auto& [build, compatible] : {std::pair{7600u, false}, {7601u, true}, {9200u, false}, {19045u, false}}) {
        SCOPED_TRACE(build);
        ctx.setWindowsBuildNumber(build);
        EXPECT_EQ(kUseCompatibleUiMode(ctx), compatible);
    }
    EXPECT_EQ(getIncomingOnlyHomeSize(), QSize(291, 388));
    EXPECT_EQ(getIncomingOnlySettingsSize(), QSize(768, 600));
    // Candidates come in lookup order: the theme's own logo first, then the shared logo as a
    // fallback. Passing true picks the dark logo.
    EXPECT_EQ(logoAssetCandidates(true), (QStringList{"assets/logo_dark.png", "assets/logo.png"}));
    EXPECT_EQ(logoAssetCandidates(false), (QStringList{"assets/logo_light.png", "assets/logo.png"}));
}

TEST(Platform, PrinterNamesAndVersions)
{
    // Each case stubs the engine's printer-name answer with a raw string, then checks both the
    // parsed list and whether exactly one parse failure was logged.
    struct Case {
        const char* name;
        const char* answer;
        QStringList names;
        bool logged;
    };
    const Case cases[] = {
        {"none", "", {}, false},
        {"own printer left out", R"(["HP LaserJet", "Ondaro-Tecnico Printer", "PDF"])", {"HP LaserJet", "PDF"}, false},
        {"not a list", R"({"a": 1})", {}, true},
        {"not JSON", "HP LaserJet", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = c.answer;
        // The stub answers the engine call with the case's string, captured as its own copy at
        // each level so it does not depend on the loop variable.
        testsupport::StandInWindow w("{}", [answer](EngineOverrides& o) {
            o.answer("main_get_printer_names", [answer](const auto&) { return dz::Value(answer); });
        });
        WindowContext& ctx = w.ctx;
        LogCapture log("ondaro.common");
        // In the second case the app's own printer is filtered out while the others keep their
        // order. An answer that is not a JSON list, whether an object or plain text, gives an
        // empty list and one logged failure.
        EXPECT_EQ(getPrinterNames(ctx), c.names);
        EXPECT_EQ(log.startingWith("failed to parse printer names, err: ").size(), c.logged ? 1 : 0);
        // versionCmp is checked only in the first case. It compares parts as numbers, so 10 is
        // above 9. As the cases show, a missing trailing part changes nothing when it is zero (1.3
        // equals 1.3.0), and a shorter version sorts below a longer one (1.2 is below 1.2.1).
        if (std::string(c.name) == "none") {
            EXPECT_GT(versionCmp(ctx, "1.2.10", "1.2.9"), 0);
            EXPECT_LT(versionCmp(ctx, "1.2", "1.2.1"), 0);
            EXPECT_EQ(versionCmp(ctx, "1.3.0", "1.3"), 0);
        }
    }
}

TEST(Geometry, EdgesBelongToTheRectangle)
{
    // The rectangle spans x from 10 to 110 and y from 20 to 70. Points on any edge or corner count
    // as inside, and a point 0.01 past an edge is outside.
    const QRectF r(10, 20, 100, 50);
    struct Case {
        QPointF p;
        bool inside;
    };
    const Case cases[] = {
        {{10, 20}, true},   {{110, 70}, true},  {{110, 20}, true},      {{60, 45}, true},
        {{110.01, 45}, false}, {{60, 70.01}, false}, {{9.99, 45}, false}, {{60, 19.99}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.p.x()).arg(c.p.y()).toStdString());
        EXPECT_EQ(isPointInRect(c.p, r), c.inside);
    }
    // SimpleWrapper's value can be written through a reference captured by a lambda, and the
    // change is seen through the original.
    SimpleWrapper<int> w{1};
    auto replace = [&w] { w.value = 2; };
    replace();
    EXPECT_EQ(w.value, 2);
}

// When text was selected, the whole new text ends up selected from position 0. When there is only
// a cursor, the text is replaced and nothing becomes selected.
TEST(TextField, SelectionIsKeptAsAWholeOnlyWhenThereWasOne)
{
    QLineEdit field;
    field.setText("hello world");
    field.setSelection(2, 3);
    updateTextAndPreserveSelection(&field, "bye");
    EXPECT_EQ(field.text(), "bye");
    EXPECT_EQ(field.selectionStart(), 0);
    EXPECT_EQ(field.selectedText(), "bye");

    field.setCursorPosition(1);
    ASSERT_FALSE(field.hasSelectedText());
    updateTextAndPreserveSelection(&field, "again");
    EXPECT_EQ(field.text(), "again");
    EXPECT_FALSE(field.hasSelectedText());
}

TEST(Scale, ParseClampAndFactor)
{
    struct Case {
        std::optional<QString> text;
        int percent;
    };
    // Text that is not a plain integer gives the default of 100; this covers an absent value, the
    // empty string, "abc" and "1.5". Integers are clamped to the range 5 to 1000, and a number too
    // large for an int also ends at 1000 instead of failing.
    const Case cases[] = {
        {std::nullopt, 100}, {"", 100},    {"abc", 100},   {"1.5", 100},   {"150", 150},
        {"3", 5},            {"5", 5},     {"1000", 1000}, {"5000", 1000}, {"-20", 5},
        {"99999999999", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("<absent>").toStdString());
        EXPECT_EQ(parseCustomScalePercent(c.text), c.percent);
    }
    // The scale is the percent divided by 100 after clamping to the same range, so 3 gives 0.05
    // and 2000 gives 10.0.
    EXPECT_DOUBLE_EQ(percentToScale(150), 1.5);
    EXPECT_DOUBLE_EQ(percentToScale(3), 0.05);
    EXPECT_DOUBLE_EQ(percentToScale(2000), 10.0);
}

TEST(Scale, ReadsTheSessionsUiOption)
{
    // A stored "250" gives 250 percent and a scale of 2.5; no stored value gives 100 and 1.0.
    for (const auto& [stored, percent] : {std::pair<std::optional<std::string>, int>{"250", 250}, {std::nullopt, 100}}) {
        testsupport::StandInWindow w("{}", [stored](EngineOverrides& o) {
            o.answer("session_get_ui_option", [stored](const auto&) { return stored ? dz::Value(*stored) : dz::Value(); });
        });
        WindowContext& ctx = w.ctx;
        const auto& overrides = w.overrides;
        const QUuid session = QUuid::createUuid();
        EXPECT_EQ(waitForTask(getSessionCustomScalePercent(ctx, session)), percent);
        EXPECT_DOUBLE_EQ(waitForTask(getSessionCustomScale(ctx, session)), percent / 100.0);
        // The percent and the scale each read the same option, so exactly two engine calls are
        // recorded. The first call passes the session id without braces, followed by the option
        // key.
        const auto& calls = overrides.calls("session_get_ui_option");
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], (std::vector<std::string>{session.toString(QUuid::WithoutBraces).toStdString(),
                                                      "custom_scale_percent"}));
    }
}

TEST(Image, PixelsBecomeAnImageOnlyWhenTheBufferIsLongEnough)
{
    // Two pixels: opaque red, half-transparent blue.
    const std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 0, 255, 128};
    // The bytes are read as RGBA in that order, and both colors, the alpha included, come back
    // exactly as given.
    const QImage image = decodeImageFromPixels(pixels, 2, 1);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0, 255));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(0, 0, 255, 128));

    struct Case {
        const char* name;
        size_t bytes;
        int width;
        int height;
    };
    // Each refused input returns a null image and logs exactly one line that starts with the
    // function's name. A 2x2 image needs 16 bytes, so 15 is one short. A width of 0x40000000 at
    // four bytes a pixel needs 2^32 bytes per row, which does not fit in 32 bits.
    const Case refused[] = {
        {"one byte short", 15, 2, 2},
        {"empty", 0, 1, 1},
        {"zero width", 16, 0, 2},
        {"negative height", 16, 2, -2},
        {"width that overflows a row", 16, 0x40000000, 1},
        {"sizes far past the buffer", 16, 65535, 65535},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> buffer(c.bytes, 7);
        LogCapture log("ondaro.common");
        EXPECT_TRUE(decodeImageFromPixels(buffer, c.width, c.height).isNull());
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().first().startsWith("decodeImageFromPixels: "));
    }
    // Longer than needed is fine: the rest is not part of the image.
    EXPECT_FALSE(decodeImageFromPixels(std::vector<uint8_t>(20, 1), 2, 2).isNull());
}

// Frames of a display's size are copied in several bands at once: every row arrives, in its
// place and whole, also when the height does not divide evenly, and into reused memory.
TEST(Image, LargeFramesArriveWhole)
{
    for (const QSize size : {QSize(1920, 1081), QSize(3840, 2160), QSize(1023, 2047)}) {
        SCOPED_TRACE(size.width());
        std::vector<uint8_t> pixels(size_t(size.width()) * size_t(size.height()) * 4);
        for (size_t i = 0; i < pixels.size(); ++i) {
            // Adding i / 4093 shifts the repeating i * 7 pattern every 4093 bytes, so rows differ
            // from one another and a row copied into the wrong place fails the memcmp.
            pixels[i] = uint8_t(i * 7 + i / 4093);
        }
        QImage image;
        // Round 0 decodes into an empty image, so new memory must be allocated. Round 1 must reuse
        // that same buffer, which is why the pointer is expected to match only in round 1.
        for (int round = 0; round < 2; ++round) {
            const uchar* before = image.constBits();
            ASSERT_TRUE(decodeImageFromPixelsInto(image, pixels, size.width(), size.height()));
            ASSERT_EQ(image.size(), size);
            EXPECT_EQ(image.constBits() == before, round == 1);
            const size_t rowBytes = size_t(size.width()) * 4;
            for (int y = 0; y < size.height(); ++y) {
                ASSERT_EQ(std::memcmp(image.constScanLine(y), pixels.data() + rowBytes * size_t(y), rowBytes), 0)
                    << "row " << y;
            }
            const size_t last = pixels.size() - 4;
            EXPECT_EQ(image.pixelColor(size.width() - 1, size.height() - 1),
                      QColor(pixels[last], pixels[last + 1], pixels[last + 2], pixels[last + 3]));
            // Reversing the bytes gives the second round different content, so leftover data from
            // round 0 would be caught.
            std::reverse(pixels.begin(), pixels.end());
        }
    }
}

TEST(Image, DecodingIntoAnImageReusesItsMemoryOnlyWhenItHasTheSizeAndNoOtherHolder)
{
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const auto firstBytes = [](const QImage& image) {
        return std::vector<uint8_t>(image.constBits(), image.constBits() + 4);
    };
    struct Case {
        const char* name;
        QImage before;
        bool shared;
        bool reused;
    };
    // Memory is reused only when the target is already 2x2 RGBA8888 and no other image shares it.
    // A copy held elsewhere forces new memory, so the other holder keeps its zeroed pixels.
    const Case cases[] = {
        {"the size and format, alone", QImage(2, 2, QImage::Format_RGBA8888), false, true},
        {"the size and format, also held elsewhere", QImage(2, 2, QImage::Format_RGBA8888), true, false},
        {"another size", QImage(2, 3, QImage::Format_RGBA8888), false, false},
        {"another format", QImage(2, 2, QImage::Format_ARGB32), false, false},
        {"none", QImage(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = c.before;
        if (!image.isNull()) {
            // Filling gives the image known zero bytes for the shared-holder check, while a null
            // image is left as it is.
            image.fill(0);
        }
        const QImage other = c.shared ? image : QImage();
        const uchar* memory = image.constBits();
        ASSERT_TRUE(decodeImageFromPixelsInto(image, pixels, 2, 2));
        EXPECT_EQ(image.size(), QSize(2, 2));
        EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
        EXPECT_EQ(firstBytes(image), (std::vector<uint8_t>{1, 2, 3, 4}));
        EXPECT_EQ(image.pixelColor(1, 1), QColor(13, 14, 15, 16));
        EXPECT_EQ(image.constBits() == memory, c.reused);
        if (c.shared) {
            EXPECT_EQ(firstBytes(other), (std::vector<uint8_t>{0, 0, 0, 0})) << "the other holder's image changed";
        }
    }
}
