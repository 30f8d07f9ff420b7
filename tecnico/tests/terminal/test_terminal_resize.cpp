// Resizes amid what a remote program set up: scroll regions, margins and saved cursors that a
// smaller screen leaves outside, the cursor above the lines a shrink keeps, and a resize that
// falls inside a sequence. The emulator must keep its cursor on the screen and go on showing
// output; run it under the sanitizers too, where libvterm's own slips show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "models/terminal/terminal_emulator.h"
#include "terminal_test_util.h"

using terminaltest::visible;

namespace {

struct Resize {
    int columns;
    int rows;
};
using Step = std::variant<const char*, Resize>;

// The screen's lines, how many saved lines stand above them, and the cursor's cell; with
// `saved`, the saved lines too.
std::string shown(const TerminalEmulator& t, bool saved = false)
{
    QStringList lines;
    for (int i = saved ? 0 : t.lineCount() - t.rows(); i < t.lineCount(); ++i) {
        lines << t.lineText(i);
    }
    lines << QStringLiteral("%1 saved, cursor %2:%3").arg(t.savedLineCount()).arg(t.cursor().x).arg(t.cursor().y);
    return visible(lines.join(QLatin1Char('\n')));
}

// The cursor's cell on the screen, or why it is not on it.
::testing::AssertionResult cursorOnScreen(const TerminalEmulator& t)
{
    const TerminalCell c = t.cursor();
    const int row = c.y - (t.lineCount() - t.rows());
    if (row >= 0 && row < t.rows() && c.x >= 0 && c.x < t.columns()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "cursor at column " << c.x << ", screen row " << row << " of a "
                                         << t.columns() << " x " << t.rows() << " screen";
}

QString lineOfCursor(const TerminalEmulator& t)
{
    return t.lineText(t.cursor().y);
}

QString numbered(int from, int count)
{
    QString out;
    for (int i = from; i < from + count; ++i) {
        out += QStringLiteral("line %1\r\n").arg(i);
    }
    return out;
}

} // namespace

TEST(TerminalResize, WhatAShrinkLeavesOutsideComesBackInside)
{
    static const std::string kLines = numbered(0, 30).toStdString();
    struct Case {
        const char* name;
        Resize start;
        std::vector<Step> steps;
        // What the cursor's line shows at the end (its blanks at the end dropped).
        const char* cursorLine;
    };
    const Case cases[] = {
        {"a scroll region below the new last row",
         {80, 34},
         {"\x1b[30;40r", Resize{80, 17}, kLines.c_str(), Resize{80, 34}, kLines.c_str(), "last"},
         "last"},
        {"a scroll region from the new last row on",
         {80, 34},
         {"\x1b[17r", Resize{80, 17}, kLines.c_str(), "last"},
         "last"},
        {"the cursor above the text a shrink would keep",
         {80, 34},
         {"\x1b[34;1Hbottom\x1b[H", Resize{80, 17}, "\x1b#5\x1b#6top"},
         "top"},
        {"a saved cursor below the new last row",
         {80, 34},
         {"\x1b[30;5H\x1b" "7", Resize{80, 17}, "\x1b" "8\x1b#6saved"},
         "    saved"},
        {"leaving the alternate screen for a cursor below the new last row",
         {80, 34},
         {"\x1b[30;1H\x1b[?1049h", Resize{80, 17}, "\x1b[?1049l\x1b#5back"},
         "back"},
        {"a left margin right of the new last column",
         {80, 24},
         {"\x1b[?69h\x1b[60;80s", Resize{40, 24}, "\r\x1b[3@left"},
         "left"},
        {"origin mode keeps its cursor when the region goes",
         {80, 34},
         {"\x1b[30;34r\x1b[?6h\x1b[2;7H", Resize{80, 17}, "here"},
         "      here"},
        {"a shrink inside a cursor move",
         {80, 34},
         {"\x1b[12;", Resize{80, 17}, "3Hmid"},
         "  mid"},
        {"a shrink inside a cursor move while the region goes",
         {80, 34},
         {"\x1b[30;34r\x1b[5;", Resize{80, 17}, "3Hmid"},
         "  mid"},
        {"a shrink inside a line attribute",
         {80, 34},
         {"\x1b#", Resize{80, 17}, "6wide"},
         "wide"},
        {"a shrink inside a control string drops the string",
         {80, 34},
         {"\x1bP$q", Resize{80, 17}, "r\x1b\\after"},
         "after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalEmulator t;
        QString replies;
        t.onOutput = [&](const QString& s) { replies += s; };
        t.resize(c.start.columns, c.start.rows, 8, 16);
        for (const Step& step : c.steps) {
            if (const auto* resize = std::get_if<Resize>(&step)) {
                t.resize(resize->columns, resize->rows, 8, 16);
            } else {
                const char* bytes = std::get<const char*>(step);
                t.writeBytes(bytes, std::strlen(bytes));
            }
            ASSERT_TRUE(cursorOnScreen(t));
        }
        EXPECT_EQ(lineOfCursor(t), c.cursorLine);
        // What the emulator asked libvterm about itself is not the remote program's business.
        EXPECT_EQ(visible(replies), "");
    }
}

namespace {

// Sequences that move the cursor, set margins, save and restore the cursor or scroll, with
// their numbers drawn for screens up to 110 x 45.
std::string randomToken(std::mt19937& rng)
{
    static const char* const fixed[] = {
        "abc", "x", "\xe4\xb8\x96", "\r\n", "\n", "\r", "\x1b" "D", "\x1b" "M", "\x1b" "E", "\x1b[r", "\x1b" "7",
        "\x1b" "8", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?1048h", "\x1b[?1048l", "\x1b[?1047h", "\x1b[?1047l",
        "\x1b#3", "\x1b#4", "\x1b#5", "\x1b#6", "\x1b#8", "\x1b[L", "\x1b[3M", "\x1b[2S", "\x1b[T", "\x1b[@",
        "\x1b[P", "\x1b[J", "\x1b[2J", "\x1b[K", "\x1b[?6h", "\x1b[?6l", "\x1b[?7l", "\x1b[?7h", "\x1b[4h",
        "\x1b[4l", "\x1b[?69h", "\x1b[?69l", "\x1b[5A", "\x1b[40B", "\x1b[50C", "\x1b[D", "\x1b[2'}", "\x1b[2'~",
    };
    constexpr int fixedCount = int(sizeof fixed / sizeof fixed[0]);
    std::uniform_int_distribution<int> pick(0, fixedCount + 3);
    std::uniform_int_distribution<int> row(1, 45);
    std::uniform_int_distribution<int> column(1, 110);
    switch (const int p = pick(rng); p - fixedCount) {
    case 0:
        return "\x1b[" + std::to_string(row(rng)) + ';' + std::to_string(column(rng)) + 'H';
    case 1:
        return "\x1b[" + std::to_string(row(rng)) + ';' + std::to_string(row(rng)) + 'r';
    case 2:
        return "\x1b[" + std::to_string(row(rng)) + 'r';
    case 3:
        return "\x1b[" + std::to_string(column(rng)) + ';' + std::to_string(column(rng)) + 's';
    default:
        return fixed[p];
    }
}

} // namespace

// A resize that falls inside a sequence must act as one just before it: libvterm has not acted
// on the sequence yet. Seeded random streams, each resize once inside a token and once before
// it, on two emulators that must show the same at every step.
TEST(TerminalResize, RandomStreamsResizedInsideSequencesShowWhatAResizeBeforeThemShows)
{
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> columns(2, 110);
    std::uniform_int_distribution<int> rows(1, 45);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TerminalEmulator inside;
        TerminalEmulator before;
        QString insideReplies;
        QString beforeReplies;
        inside.onOutput = [&](const QString& s) { insideReplies += s; };
        before.onOutput = [&](const QString& s) { beforeReplies += s; };
        const Resize start{columns(rng), rows(rng)};
        inside.resize(start.columns, start.rows, 8, 16);
        before.resize(start.columns, start.rows, 8, 16);
        std::string stream;
        for (int k = 0; k < 60; ++k) {
            const std::string token = randomToken(rng);
            const bool resize = percent(rng) < 25;
            const Resize size{columns(rng), rows(rng)};
            if (resize && token[0] == '\x1b' && token.size() > 1) {
                const std::size_t at = 1 + std::size_t(percent(rng)) % (token.size() - 1);
                inside.writeBytes(token.data(), at);
                inside.resize(size.columns, size.rows, 8, 16);
                inside.writeBytes(token.data() + at, token.size() - at);
                stream += token.substr(0, at) + "<resize " + std::to_string(size.columns) + 'x' +
                          std::to_string(size.rows) + '>' + token.substr(at);
            } else {
                if (resize) {
                    inside.resize(size.columns, size.rows, 8, 16);
                    stream += "<resize " + std::to_string(size.columns) + 'x' + std::to_string(size.rows) + '>';
                }
                inside.writeBytes(token.data(), token.size());
                stream += token;
            }
            if (resize) {
                before.resize(size.columns, size.rows, 8, 16);
            }
            before.writeBytes(token.data(), token.size());
            ASSERT_TRUE(cursorOnScreen(inside)) << visible(QString::fromStdString(stream));
            ASSERT_TRUE(cursorOnScreen(before)) << visible(QString::fromStdString(stream));
            if (resize) {
                ASSERT_EQ(shown(inside), shown(before)) << visible(QString::fromStdString(stream));
            }
        }
        EXPECT_EQ(shown(inside, true), shown(before, true)) << visible(QString::fromStdString(stream));
        EXPECT_EQ(visible(insideReplies), "");
        EXPECT_EQ(visible(beforeReplies), "");
        // Output still shows, from the top of a cleared screen wide enough for it.
        inside.resize(std::max(inside.columns(), 5), inside.rows(), 8, 16);
        const char* probe = "\x1b[?1049l\x1b[?69l\x1b[?6l\x1b[?7h\x1b[4l\x1b[r\x1b[H\x1b[2Jprobe";
        inside.writeBytes(probe, std::strlen(probe));
        EXPECT_EQ(inside.lineText(inside.lineCount() - inside.rows()), "probe") << visible(QString::fromStdString(stream));
    }
}
