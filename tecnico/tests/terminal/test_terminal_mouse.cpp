// Mouse reports in the four encodings.
#include <gtest/gtest.h>

#include "models/terminal/terminal_mouse_report.h"
#include "terminal_test_util.h"

using terminaltest::visible;

namespace {

// Builds a legacy-format report: ESC [ M followed by one character each for code, column and row,
// so the test can also write the values that go past one byte in the utf encoding, such as 282,
// and the NUL value 0.
QString legacy(int code, int column, int row)
{
    QString out = QStringLiteral("\x1b[M");
    out += QChar(char16_t(code));
    out += QChar(char16_t(column));
    out += QChar(char16_t(row));
    return out;
}

} // namespace

TEST(TerminalMouseReport, Encodings)
{
    using E = TerminalMouseEncoding;
    namespace C = TerminalMouseCode;
    // One expectation per row: encoding, button and modifier code, zero-based cell as {column,
    // row}, whether it is a release, and the exact bytes expected.
    struct Case {
        const char* name;
        E encoding;
        int code;
        TerminalCell cell;
        bool release;
        QString expected;
    };
    // Legacy and utf add 32 to the code and 33 to each zero-based coordinate, so {222, 0} gives
    // column 255 and {249, 0} would give 282: past one byte in normal it becomes 0, and in utf
    // 2047 is the last value kept. A legacy release sends code 3 plus the modifiers (35, or 39
    // with shift), losing the button. SGR keeps the button and ends in 'm'. urxvt writes decimal
    // numbers with the 32 offset and always ends in 'M'.
    const Case cases[] = {
        {"sgr press", E::sgr, C::left, {0, 0}, false, "\x1b[<0;1;1M"},
        {"sgr release keeps the button", E::sgr, C::left, {0, 0}, true, "\x1b[<0;1;1m"},
        {"sgr right with ctrl", E::sgr, C::right | C::ctrl, {4, 9}, true, "\x1b[<18;5;10m"},
        {"sgr wheel up", E::sgr, C::wheelUp, {2, 1}, false, "\x1b[<64;3;2M"},
        {"sgr large coordinates", E::sgr, C::left, {2999, 4999}, false, "\x1b[<0;3000;5000M"},
        {"normal press", E::normal, C::left, {0, 0}, false, legacy(32, 33, 33)},
        {"normal release", E::normal, C::left, {0, 0}, true, legacy(35, 33, 33)},
        {"normal shift drag release", E::normal, C::left | C::shift, {0, 0}, true, legacy(39, 33, 33)},
        {"normal release of a motion code", E::normal, C::left | C::motion | C::alt, {0, 0}, true, legacy(43, 33, 33)},
        {"normal wheel down", E::normal, C::wheelDown, {0, 0}, false, legacy(97, 33, 33)},
        {"normal column 223 is the last", E::normal, C::left, {222, 0}, false, legacy(32, 255, 33)},
        {"normal column 250 is NUL", E::normal, C::left, {249, 0}, false, legacy(32, 0, 33)},
        {"normal row beyond is NUL", E::normal, C::left, {0, 300}, false, legacy(32, 33, 0)},
        {"utf column 250", E::utf, C::left, {249, 0}, false, legacy(32, 282, 33)},
        {"utf column 2015 is the last", E::utf, C::left, {2014, 0}, false, legacy(32, 2047, 33)},
        {"utf column 2016 is NUL", E::utf, C::left, {2015, 0}, false, legacy(32, 0, 33)},
        {"utf release", E::utf, C::middle, {1, 1}, true, legacy(35, 34, 34)},
        {"urxvt ctrl motion", E::urxvt, C::left | C::ctrl | C::motion, {9, 4}, false, "\x1b[80;10;5M"},
        {"urxvt release", E::urxvt, C::left, {0, 0}, true, "\x1b[35;1;1M"},
        {"urxvt no limit", E::urxvt, C::left, {499, 0}, false, "\x1b[32;500;1M"},
    };
    for (const auto& c : cases) {
        // Names the failing case in the output, since all cases share one assertion.
        SCOPED_TRACE(c.name);
        // Both sides go through visible so that ESC and control characters show as readable text
        // in a failure message.
        EXPECT_EQ(visible(encodeTerminalMouseReport(c.encoding, c.code, c.cell, c.release)), visible(c.expected));
    }
}

TEST(TerminalMouseReport, WhatModesReport)
{
    using M = TerminalMouseMode;
    // Neither none nor clickOnly reports the wheel. Of the three wheel-reporting modes, only
    // buttonEvent and anyEvent report drags.
    EXPECT_FALSE(terminalMouseModeReportsWheel(M::none));
    EXPECT_FALSE(terminalMouseModeReportsWheel(M::clickOnly));
    EXPECT_TRUE(terminalMouseModeReportsWheel(M::normal));
    EXPECT_TRUE(terminalMouseModeReportsWheel(M::buttonEvent));
    EXPECT_TRUE(terminalMouseModeReportsWheel(M::anyEvent));
    EXPECT_FALSE(terminalMouseModeTracksDrag(M::normal));
    EXPECT_TRUE(terminalMouseModeTracksDrag(M::buttonEvent));
    EXPECT_TRUE(terminalMouseModeTracksDrag(M::anyEvent));
}
