// The emulator without a window: modes across any chunk split, saved lines, screens, replies,
// keys, mouse reports and cells.
#include <QSignalSpy>

#include <cstring>

#include <gtest/gtest.h>

#include "models/terminal/talvoren_terminal.h"
#include "models/terminal/terminal_emulator.h"
#include "terminal_test_util.h"

using terminaltest::visible;

namespace {

// Collects every reply the emulator sends and each private OSC it reports as its code and
// parameters; the callbacks capture this, so the recorder must outlive the emulator's writes.
struct Recorder {
    explicit Recorder(TerminalEmulator& t)
    {
        t.onOutput = [this](const QString& s) { output += s; };
        t.onPrivateOsc = [this](const QString& code, const QStringList& params) { oscs.append({code, params}); };
    }
    QString output;
    QList<std::pair<QString, QStringList>> oscs;
};

// Feeds the bytes in two writeBytes calls cut at at; at 0 or at the size the other call gets an
// empty chunk, so state kept badly across calls fails at some cut.
void writeSplit(TerminalEmulator& t, const QByteArray& bytes, qsizetype at)
{
    t.writeBytes(bytes.constData(), std::size_t(at));
    t.writeBytes(bytes.constData() + at, std::size_t(bytes.size() - at));
}

QString numberedLines(int count)
{
    QString out;
    for (int i = 0; i < count; ++i) {
        out += QStringLiteral("line %1\r\n").arg(i);
    }
    return out;
}


} // namespace

TEST(TerminalEmulator, TrackedModesSurviveEverySplit)
{
    using M = TerminalMouseMode;
    using E = TerminalMouseEncoding;
    // Each case gives a stream and the mouse mode, mouse encoding and bracketed paste state
    // expected after all of it.
    struct Case {
        const char* name;
        QByteArray stream;
        M mode;
        E encoding;
        bool paste;
    };
    // An ESC ends an unfinished title, so "inside a title" still sets mode 1000, while in "title
    // text" the same bytes lie inside the OSC up to BEL; a DCS body and a sequence with the
    // intermediate "$" set nothing; ESC c undoes all three.
    const Case cases[] = {
        {"click only", "\x1b[?9h", M::clickOnly, E::normal, false},
        {"normal", "\x1b[?1000h", M::normal, E::normal, false},
        {"button event", "\x1b[?1002h", M::buttonEvent, E::normal, false},
        {"any event", "\x1b[?1003h", M::anyEvent, E::normal, false},
        {"reset", "\x1b[?1003h\x1b[?1003l", M::none, E::normal, false},
        {"reset of another mode ends tracking", "\x1b[?1002h\x1b[?1000l", M::none, E::normal, false},
        {"utf", "\x1b[?1005h", M::none, E::utf, false},
        {"sgr", "\x1b[?1006h", M::none, E::sgr, false},
        {"urxvt", "\x1b[?1015h", M::none, E::urxvt, false},
        {"encoding reset", "\x1b[?1006h\x1b[?1006l", M::none, E::normal, false},
        {"bracketed paste", "\x1b[?2004h", M::none, E::normal, true},
        {"bracketed paste reset", "\x1b[?2004h\x1b[?2004l", M::none, E::normal, false},
        {"several in one", "ab\x1b[?1002;1006;2004hcd", M::buttonEvent, E::sgr, true},
        {"full reset", "\x1b[?1002;1006;2004h\x1b" "c", M::none, E::normal, false},
        {"inside a title is not a mode", "\x1b]2;x\x1b[?1000h", M::normal, E::normal, false},
        {"title text is not a mode", "\x1b]2;[?1000h\x07", M::none, E::normal, false},
        {"device control string", "\x1bP[?2004h\x1b\\", M::none, E::normal, false},
        {"intermediate byte", "\x1b[?2004$h", M::none, E::normal, false},
        {"colours between", "\x1b[1;31mred\x1b[0m\x1b[?1000h", M::normal, E::normal, false},
    };
    for (const auto& c : cases) {
        // Every cut from 0 to the stream's size, so every escape is split at each of its bytes
        // once.
        for (qsizetype at = 0; at <= c.stream.size(); ++at) {
            SCOPED_TRACE(std::string(c.name) + " split at " + std::to_string(at));
            TerminalEmulator t;
            writeSplit(t, c.stream, at);
            EXPECT_EQ(t.mouseMode(), c.mode);
            EXPECT_EQ(t.mouseEncoding(), c.encoding);
            EXPECT_EQ(t.bracketedPasteMode(), c.paste);
        }
    }
}

TEST(TerminalEmulator, ClipboardOscLeavesTheStreamWholeAtEverySplit)
{
    // Two OSC 52 commands, one ended by ESC backslash and one by BEL with an empty selection, then
    // a title OSC; the text around them must print as "abcdef".
    const QByteArray stream = "ab\x1b]52;c;aGVsbG8=\x1b\\cd\x1b]52;;eA==\x07" "ef\x1b]0;title\x07";
    for (qsizetype at = 0; at <= stream.size(); ++at) {
        SCOPED_TRACE("split at " + std::to_string(at));
        TerminalEmulator t;
        Recorder r(t);
        writeSplit(t, stream, at);
        // Only the first two reports are checked.
        ASSERT_GE(r.oscs.size(), 2);
        EXPECT_EQ(r.oscs[0].first, "52");
        EXPECT_EQ(r.oscs[0].second, QStringList({"c", "aGVsbG8="}));
        EXPECT_EQ(r.oscs[1].second, QStringList({"", "eA=="}));
        EXPECT_EQ(t.lineText(0), "abcdef");
        EXPECT_EQ(t.title(), "title");
    }
    // Without parameters, and cut off by a new escape.
    TerminalEmulator t;
    Recorder r(t);
    // An OSC 52 with no parameters is reported with an empty list; the second, cut off by ESC [,
    // is not reported, and the escape that cut it still runs as its own sequence, leaving only "x"
    // printed.
    t.write(QStringLiteral("\x1b]52\x07\x1b]52;c;eA\x1b[1mx"));
    ASSERT_EQ(r.oscs.size(), 1);
    EXPECT_TRUE(r.oscs[0].second.isEmpty());
    EXPECT_EQ(t.lineText(0), "x");
}

TEST(TerminalEmulator, LongClipboardOscInPtySizedChunksArrivesWhole)
{
    TerminalEmulator t;
    Recorder r(t);
    // 5 MiB of payload sent in 64 KiB chunks: it must arrive in one report, whole, with the text
    // after BEL printed.
    const QByteArray payload(5 * 1024 * 1024, 'Q');
    const QByteArray stream = "\x1b]52;c;" + payload + "\x07" "after";
    constexpr qsizetype chunk = 64 * 1024;
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        t.writeBytes(stream.constData() + at, std::size_t(std::min(chunk, stream.size() - at)));
    }
    ASSERT_EQ(r.oscs.size(), 1);
    ASSERT_EQ(r.oscs[0].second.size(), 2);
    EXPECT_EQ(r.oscs[0].second[1].size(), payload.size());
    EXPECT_TRUE(r.oscs[0].second[1] == QString::fromLatin1(payload));
    EXPECT_EQ(t.lineText(0), "after");
}

TEST(TerminalEmulator, OversizedClipboardOscStopsCollecting)
{
    TerminalEmulator t;
    Recorder r(t);
    // The payload is kMaxOsc52PayloadChars plus 5000 characters, and the ";x" and BEL arrive in a
    // later write.
    const QByteArray payload(qsizetype(TerminalStreamFilter::kMaxOsc52PayloadChars) + 5000, 'A');
    t.writeBytes("\x1b]52;c;", 7);
    t.writeBytes(payload.constData(), std::size_t(payload.size()));
    t.writeBytes(";x\x07ok", 5);
    ASSERT_EQ(r.oscs.size(), 1);
    // Collection stopped just past the limit, and the separator beyond still counts.
    ASSERT_EQ(r.oscs[0].second.size(), 3);
    // The payload kept is longer than the limit but shorter than what was sent.
    EXPECT_GT(r.oscs[0].second[1].size(), qsizetype(TerminalStreamFilter::kMaxOsc52PayloadChars));
    EXPECT_LT(r.oscs[0].second[1].size(), payload.size());
    EXPECT_EQ(t.lineText(0), "ok");
}

TEST(TerminalEmulator, ClipboardOscKeepsAtMostThreeParameters)
{
    // Only two parameters make a clipboard write; a flood of separators must not become a list
    // of millions of empty texts.
    TerminalEmulator t;
    Recorder r(t);
    // 4 MiB of separators after a complete payload: one empty third parameter is kept and the rest
    // are dropped.
    const QByteArray separators(4 * 1024 * 1024, ';');
    t.writeBytes("\x1b]52;c;eA==", 11);
    t.writeBytes(separators.constData(), std::size_t(separators.size()));
    t.writeBytes("\x07ok", 3);
    ASSERT_EQ(r.oscs.size(), 1);
    EXPECT_EQ(r.oscs[0].second, QStringList({"c", "eA==", ""}));
    EXPECT_EQ(t.lineText(0), "ok");
}

TEST(TerminalEmulator, EraseOfSavedLines)
{
    // A TalvorenTerminal with all four callbacks empty; its screen has 24 rows, as the counts
    // below show.
    TalvorenTerminal t({}, {}, {}, {});
    t.write(numberedLines(1000));
    ASSERT_GT(t.lineCount(), 1000);
    // lineCount() - 2 is the last numbered line, since the last line is the empty one under the
    // cursor.
    const QString lastShown = t.lineText(t.lineCount() - 2);
    // CSI 3 J erases only the saved lines: 24 screen lines remain with the same last text, and the
    // cursor stays on row 23.
    t.write(QStringLiteral("\x1b[3J"));
    EXPECT_EQ(t.lineCount(), 24);
    EXPECT_EQ(t.lineText(t.lineCount() - 2), lastShown);
    EXPECT_EQ(t.cursor().y, 23);

    TalvorenTerminal few({}, {}, {}, {});
    few.write(numberedLines(5) + QStringLiteral("\x1b[3J"));
    EXPECT_EQ(few.lineCount(), 24);
    EXPECT_EQ(few.lineText(0), "line 0");

    // The alternate screen has no saved lines; the main buffer keeps its own.
    TalvorenTerminal alt({}, {}, {}, {});
    // The erase on the alternate screen leaves the main buffer's saved lines, so more than 100
    // lines are back after leaving it.
    alt.write(numberedLines(100) + QStringLiteral("\x1b[?1049h\x1b[3J\x1b[?1049l"));
    EXPECT_GT(alt.lineCount(), 100);
}

TEST(TerminalEmulator, HugeWriteCompletes)
{
    TerminalEmulator t;
    QByteArray big;
    // Over 8 MiB of 63-character lines, far more than the buffer keeps, so the count stops at
    // kDefaultMaxLines and "end" is the last line.
    big.reserve(8 * 1024 * 1024 + 16);
    while (big.size() < 8 * 1024 * 1024) {
        big += "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde\r\n";
    }
    big += "end";
    t.writeBytes(big.constData(), std::size_t(big.size()));
    EXPECT_EQ(t.lineText(t.lineCount() - 1), "end");
    EXPECT_EQ(t.lineCount(), TerminalEmulator::kDefaultMaxLines);
}

TEST(TerminalEmulator, AlternateScreenSwitches)
{
    TerminalEmulator t;
    QSignalSpy switched(&t, &TerminalEmulator::bufferSwitched);
    t.write(numberedLines(40) + QStringLiteral("shell"));
    const int mainLines = t.lineCount();
    // CSI ? 1049 h switches to the alternate screen: 24 lines numbered from 0, with the text
    // written at home.
    t.write(QStringLiteral("\x1b[?1049h\x1b[Hfull screen"));
    EXPECT_TRUE(t.isUsingAltBuffer());
    EXPECT_EQ(t.lineCount(), 24);
    EXPECT_EQ(t.firstLineNumber(), 0);
    EXPECT_EQ(t.lineText(0), "full screen");
    t.write(QStringLiteral("\x1b[?1049l"));
    EXPECT_FALSE(t.isUsingAltBuffer());
    EXPECT_EQ(t.lineCount(), mainLines);
    // The index reduces to cursor().y, so "shell" must be back on the cursor's line after the
    // switch back.
    EXPECT_EQ(t.lineText(t.lineCount() - 24 + t.cursor().y - (t.lineCount() - 24)), "shell");
    // One bufferSwitched signal for each switch.
    EXPECT_EQ(switched.count(), 2);
}

TEST(TerminalEmulator, RingKeepsRunningLineNumbers)
{
    // The second argument caps the buffer at 50 lines.
    TerminalEmulator t(nullptr, 50);
    t.write(numberedLines(200));
    EXPECT_EQ(t.lineCount(), 50);
    // 200 lines and the empty one the cursor stands on; 50 are kept.
    EXPECT_EQ(t.firstLineNumber(), 151);
    EXPECT_EQ(t.lineText(0), "line 151");
}

TEST(TerminalEmulator, RepliesLeaveInsideTheWrite)
{
    TerminalEmulator t;
    QString seen;
    t.onOutput = [&](const QString& s) { seen += s; };
    // CSI 6 n asks for the cursor position; after "ab" it is row 1, column 3, and the reply
    // arrives before write returns.
    t.write(QStringLiteral("ab\x1b[6n"));
    EXPECT_EQ(visible(seen), visible(QStringLiteral("\x1b[1;3R")));
    seen.clear();
    t.write(QStringLiteral("\x1b[c"));
    // CSI c asks for the device attributes; only the reply's opening is checked.
    EXPECT_TRUE(seen.startsWith(QStringLiteral("\x1b[?"))) << visible(seen);
}

TEST(TerminalEmulator, NarrowestScreenStillTakesWideCharacters)
{
    TerminalEmulator t;
    // One column was asked for, but columns() gives 2, so a wide character still fits in a row.
    t.resize(1, 3, 8, 16);
    EXPECT_EQ(t.columns(), 2);
    t.write(QStringLiteral("漢字x👍\r\n漢"));
    EXPECT_EQ(t.lineText(0), QStringLiteral("漢"));
    EXPECT_EQ(t.lineText(t.cursor().y), QStringLiteral("漢"));
}

TEST(TerminalEmulator, RepeatOfThePrecedingCharacter)
{
    // libvterm alone loops forever on the first three.
    TerminalEmulator t;
    t.write(QStringLiteral("\x1b[b\x1b[5b"));
    t.write(QStringLiteral("\u0301\x1b[3b\u200b\x1b[2b\r\n"));
    t.write(QStringLiteral("ab\x1b[3bc\r\n"));
    t.writeBytes("\xe6\xbc", 2);
    t.writeBytes("\xa2\x1b[", 3);
    t.writeBytes("2bx\r\n", 6);
    t.write(QStringLiteral("\u0085\x1b[4b\x1b[?5b\x1b[5 b\r\n"));
    t.write(QStringLiteral("y\x1b[999999999b"));
    EXPECT_EQ(t.lineText(1), "abbbbc");
    EXPECT_EQ(t.lineText(2), QStringLiteral("漢漢漢x"));
    EXPECT_EQ(t.lineText(3).trimmed(), QString());
    EXPECT_EQ(t.lineText(4), QString(80, QLatin1Char('y')));
    EXPECT_EQ(t.lineText(5), "y");
}

TEST(TerminalEmulator, ControlsOfTheUpperHalfAreNotPrinted)
{
    // U+0085 as text in insert mode made libvterm move memory by a negative length.
    TerminalEmulator t;
    // A 5 × 4 screen in insert mode; U+0085 and U+009F arrive as text and must not print.
    t.resize(5, 4, 8, 16);
    t.write(QStringLiteral("\\\uFFFD0\x1b[4h10b\b\u0085:"));
    t.write(QStringLiteral("\r\n\x1b[4l\u0085a\u009fb\u00e9"));
    t.writeBytes("\xc2", 1);
    t.writeBytes("\x9b" "c\xc2", 3);
    t.writeBytes("\xa9", 1);
    // U+009B, its two bytes split over writes, neither prints nor starts a sequence, so the "c"
    // after it still prints.
    EXPECT_EQ(t.lineText(t.cursor().y), QStringLiteral("abéc©"));

    // A lead byte kept across an escape, and the text of an APC string, reached libvterm too.
    TerminalEmulator more;
    // A 3 × 3 screen in insert mode with stray lead bytes around escapes, then an APC string
    // holding C1 bytes and a CSI; none of it may print, leaving "ok" on the cursor line.
    more.resize(3, 3, 8, 16);
    more.writeBytes("\x1b[4h\x1b[\x9d\xc2\x1b" "E\x99[", 12);
    more.writeBytes("\r\n\x1b_$\x82\xc2\x85\x1b[X\x1b\\ok", 15);
    EXPECT_EQ(more.lineText(more.cursor().y), "ok");
}

TEST(TerminalEmulator, ResizeTellsItsListenerOfChanges)
{
    TerminalEmulator t;
    QList<QList<int>> calls;
    // The listener gets columns, rows and two pixel sizes; repeating a resize or giving zero
    // columns does not call it, so it is called once.
    t.onResize = [&](int c, int r, int w, int h) { calls.append({c, r, w, h}); };
    t.write(numberedLines(30));
    t.resize(100, 30, 8, 16);
    t.resize(100, 30, 8, 16);
    t.resize(0, 10, 8, 16);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], QList<int>({100, 30, 8, 16}));
    EXPECT_EQ(t.columns(), 100);
    EXPECT_EQ(t.rows(), 30);
    // Lines come back from the saved ones when the screen grows.
    EXPECT_EQ(t.lineCount(), 31);
    EXPECT_EQ(t.lineText(0), "line 0");
    t.resize(100, 10, 8, 16);
    EXPECT_EQ(t.rows(), 10);
    EXPECT_EQ(t.lineText(0), "line 0");
    EXPECT_EQ(t.lineText(29), "line 29");
}

TEST(TerminalEmulator, KeysAndPaste)
{
    TerminalEmulator t;
    Recorder r(t);
    // Each case gives the key, its modifiers, the text Qt gives with it, and the bytes the
    // emulator must send.
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"up", Qt::Key_Up, {}, {}, "\x1b[A"},
        {"enter", Qt::Key_Return, {}, "\r", "\r"},
        {"backspace", Qt::Key_Backspace, {}, {}, "\x7f"},
        {"shift tab", Qt::Key_Backtab, Qt::ShiftModifier, {}, "\x1b[Z"},
        {"ctrl c", Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"), "\x03"},
        {"ctrl space", Qt::Key_Space, Qt::ControlModifier, {}, QString(QChar(0))},
        {"alt x", Qt::Key_X, Qt::AltModifier, "x", "\x1bx"},
        {"text", Qt::Key_unknown, {}, QStringLiteral("é"), QStringLiteral("é")},
        {"f5", Qt::Key_F5, {}, {}, "\x1b[15~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        r.output.clear();
        EXPECT_TRUE(t.keyInput(c.key, c.mods, c.text));
        EXPECT_EQ(visible(r.output), visible(c.expected));
    }
    // A lone modifier sends nothing and is not taken.
    EXPECT_FALSE(t.keyInput(Qt::Key_Shift, Qt::ShiftModifier, {}));
    // Application cursor keys.
    t.write(QStringLiteral("\x1b[?1h"));
    r.output.clear();
    t.keyInput(Qt::Key_Up, {}, {});
    EXPECT_EQ(visible(r.output), "\\eOA");

    r.output.clear();
    t.paste(QStringLiteral("ls"));
    EXPECT_EQ(r.output, "ls");
    t.write(QStringLiteral("\x1b[?2004h"));
    r.output.clear();
    // With bracketed paste on, the paste is framed by ESC [ 200 ~ and ESC [ 201 ~, and the end
    // marker inside the text is removed so it cannot end the paste early.
    t.paste(QStringLiteral("a\x1b[201~rm -rf x"));
    EXPECT_EQ(visible(r.output), visible(QStringLiteral("\x1b[200~arm -rf x\x1b[201~")));
}

TEST(TerminalEmulator, DefaultMouseReports)
{
    TerminalEmulator t;
    Recorder r(t);
    namespace C = TerminalMouseCode;
    // Each event gives the button, whether it is a release, the buffer position as column and
    // line, and the modifiers.
    const TerminalMouseEvent press{C::left, false, {2, 3}, {}};
    const TerminalMouseEvent release{C::left, true, {2, 3}, {}};
    const TerminalMouseEvent wheel{C::wheelUp, false, {2, 3}, {}};
    // No tracking mode is set yet, so the press is not taken.
    EXPECT_FALSE(t.mouseInput(press));

    t.write(QStringLiteral("\x1b[?9h"));
    EXPECT_TRUE(t.mouseInput({C::left, false, {2, 3}, Qt::ControlModifier}));
    EXPECT_FALSE(t.mouseInput(release));
    EXPECT_FALSE(t.mouseInput(wheel));
    EXPECT_EQ(visible(r.output), visible(QStringLiteral("\x1b[M #$")));

    r.output.clear();
    t.write(QStringLiteral("\x1b[?1000h\x1b[?1006h"));
    // In SGR form right is 2 and Shift adds 4, giving 6; positions are 1-based, 3;4; a release
    // ends with "m", and wheel up is 64.
    EXPECT_TRUE(t.mouseInput({C::right, false, {2, 3}, Qt::ShiftModifier}));
    EXPECT_TRUE(t.mouseInput(release));
    EXPECT_TRUE(t.mouseInput(wheel));
    EXPECT_EQ(visible(r.output), visible(QStringLiteral("\x1b[<6;3;4M\x1b[<0;3;4m\x1b[<64;3;4M")));

    // With saved lines, buffer lines become screen rows; lines above the screen give row 1.
    t.write(numberedLines(40));
    r.output.clear();
    const int top = t.lineCount() - t.rows();
    t.mouseInput({C::left, false, {0, top + 4}, {}});
    t.mouseInput({C::left, false, {0, 0}, {}});
    EXPECT_EQ(visible(r.output), visible(QStringLiteral("\x1b[<0;1;5M\x1b[<0;1;1M")));
}

TEST(TerminalEmulator, CellsKeepColoursWidthAndCombiningMarks)
{
    TerminalEmulator t;
    t.write(QStringLiteral("\x1b[1;31mR\x1b[0m\x1b[38;2;1;2;3mG\x1b[0m漢e\u0301\r\n"));
    // R is indexed colour 1 and bold; G is the RGB colour 1, 2, 3; the wide character has width 2
    // and the cell after it width 0; e is back to the standard colour; textOf puts the combining
    // mark back after e.
    const auto check = [](const TerminalLine& line) {
        ASSERT_GE(line.cells.size(), 5u);
        EXPECT_EQ(line.cells[0].ch, U'R');
        EXPECT_EQ(line.cells[0].fg.kind, TerminalColor::Kind::indexed);
        EXPECT_EQ(line.cells[0].fg.index, 1);
        EXPECT_TRUE(line.cells[0].attrs & TerminalAttr::bold);
        EXPECT_EQ(line.cells[1].fg, (TerminalColor{TerminalColor::Kind::rgb, 0, 1, 2, 3}));
        EXPECT_EQ(line.cells[2].width, 2);
        EXPECT_EQ(line.cells[3].width, 0);
        EXPECT_EQ(line.cells[4].fg.kind, TerminalColor::Kind::standard);
        EXPECT_EQ(line.textOf(0, 5), QStringLiteral("RG漢e\u0301"));
    };
    check(t.line(0));
    // The same after the line scrolled into the saved ones.
    t.write(numberedLines(30));
    ASSERT_GT(t.savedLineCount(), 0);
    check(t.line(0));
    EXPECT_EQ(t.textBetween({1, 0}, {4, 1}), QStringLiteral("G漢e\u0301\nline"));
}

// Every way libvterm moves or clears rows and cells, on a 6 × 4 screen: the whole buffer (saved
// lines, then the screen) as text, and how many lines were saved.
TEST(TerminalEmulator, ScrollsAndMovesKeepEveryCell)
{
    // Each case gives a stream for a 6 × 4 screen, the whole buffer joined by "|", and the saved
    // line count.
    struct Case {
        const char* name;
        const char* stream;
        const char* lines;
        int saved;
    };
    // With rows 1 to 2 as the region, "low" on row 4 stays while a to d scroll through the region,
    // saving a and b; two lines up then one down gives "1|2||3|4|"; scrolling nine lines on a
    // four-row screen blanks it and saves nothing.
    const Case cases[] = {
        {"lines leaving the screen are saved", "a\r\nb\r\nc\r\nd\r\ne\r\nf", "a|b|c|d|e|f", 2},
        {"a region from the top saves what leaves it", "\x1b[1;2r\x1b[4Hlow\x1b[Ha\r\nb\r\nc\r\nd", "a|b|c|d||low", 2},
        {"a region below the top saves nothing", "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[2Hx\ny\nz\n", "1|  z||4", 0},
        {"inserted and deleted lines", "1\r\n2\r\n3\r\n4\x1b[2H\x1b[L\x1b[4H\x1b[M\x1b[3H\x1b[2M", "1|||", 0},
        {"reverse index at the top", "1\r\n2\r\n3\r\n4\x1b[H\x1bM\x1bMtop", "top||1|2", 0},
        {"scroll up and down", "1\r\n2\r\n3\r\n4\x1b[2S\x1b[T", "1|2||3|4|", 2},
        {"scroll past the region blanks it", "1\r\n2\r\n3\r\n4\x1b[9S", "|||", 0},
        {"inserted and deleted characters", "abcdef\r\x1b[2@\r\nabcdef\r\x1b[2P\r\nabcdef\x1b[3D\x1b[X", "  abcd|cdef|ab def|", 0},
        {"left and right margins", "abcdef\r\nghijkl\x1b[?69h\x1b[2;4s\x1b[H\x1b[2C\x1b[L\x1b[?69l", "a   ef|gbcdkl| hij|", 0},
        {"the alternate screen scrolls without saving", "1\r\n2\x1b[?1049h\x1b[Ha\r\nb\r\nc\r\nd\r\ne\x1b[?1049l", "1|2||", 0},
        {"reverse screen shows in saved lines", "\x1b[?5hx\r\n\r\n\r\n\r\n", "x||||", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalEmulator t;
        t.resize(6, 4, 8, 16);
        t.writeBytes(c.stream, std::strlen(c.stream));
        QStringList lines;
        for (int i = 0; i < t.lineCount(); ++i) {
            lines << t.lineText(i);
        }
        EXPECT_EQ(lines.join(QLatin1Char('|')), QString::fromUtf8(c.lines));
        EXPECT_EQ(t.savedLineCount(), c.saved);
    }

    // The screen-wide reverse stays with a line that leaves the screen under it.
    TerminalEmulator t;
    t.resize(6, 4, 8, 16);
    // CSI ? 5 h reverses the whole screen; the saved line keeps the reverse attribute after CSI ?
    // 5 l, while the screen's lines lose it.
    t.write(QStringLiteral("\x1b[?5hx\r\n\r\n\r\n\r\n\x1b[?5l"));
    ASSERT_EQ(t.savedLineCount(), 1);
    EXPECT_TRUE(t.line(0).cells.at(0).attrs & TerminalAttr::reverse);
    EXPECT_FALSE(t.line(1).cells.at(0).attrs & TerminalAttr::reverse);
}

// A line that scrolls off and comes back as the screen grows keeps every cell: wide characters,
// combining marks, colours, and the blanks after them.
TEST(TerminalEmulator, SavedLineComesBackCellForCell)
{
    // Compares every field of every cell, and the combining marks.
    const auto same = [](const TerminalLine& a, const TerminalLine& b) {
        ASSERT_EQ(a.cells.size(), b.cells.size());
        for (std::size_t k = 0; k < a.cells.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(a.cells[k].ch, b.cells[k].ch);
            EXPECT_EQ(a.cells[k].width, b.cells[k].width);
            EXPECT_EQ(a.cells[k].attrs, b.cells[k].attrs);
            EXPECT_EQ(a.cells[k].fg, b.cells[k].fg);
            EXPECT_EQ(a.cells[k].bg, b.cells[k].bg);
        }
        EXPECT_EQ(a.combining, b.combining);
    };
    TerminalEmulator t;
    // An 8 × 2 screen; the line holds a bold red wide character, an e with a combining mark on
    // blue, an underlined blank, then another wide character.
    t.resize(8, 2, 8, 16);
    t.write(QStringLiteral("\x1b[1;31m漢\x1b[0;44me\u0301\x1b[4m \x1b[0m字\r\n"));
    const TerminalLine before = t.line(0);
    t.write(QStringLiteral("next\r\n"));
    ASSERT_EQ(t.savedLineCount(), 1);
    // One more row takes the saved line back onto the screen, where it must equal the copy taken
    // before.
    t.resize(8, 3, 8, 16);
    ASSERT_EQ(t.savedLineCount(), 0);
    same(t.line(0), before);
    EXPECT_EQ(t.lineText(0), QStringLiteral("漢e\u0301 字"));
}

TEST(TerminalEmulator, SavedLinesAtTheLimit)
{
    // 30 lines with a screen of 10: at most 20 saved. Lines of changing widths, so their cells
    // end anywhere in the store.
    const auto text = [](int k) { return QStringLiteral("%1:").arg(k) + QString(k % 13, QLatin1Char('x')); };
    struct Case {
        const char* name;
        int written;
        int lineCount;
        qint64 firstLine;
    };
    const Case cases[] = {
        {"no saved line", 5, 10, 0},
        {"one below the limit", 19, 20, 0},
        {"exactly at the limit", 29, 30, 0},
        {"one past the limit", 30, 30, 1},
        {"many times the limit", 500, 30, 471},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalEmulator t(nullptr, 30);
        t.resize(40, 10, 8, 16);
        QString stream;
        for (int k = 0; k < c.written; ++k) {
            stream += text(k) + QStringLiteral("\r\n");
        }
        t.write(stream);
        ASSERT_EQ(t.lineCount(), c.lineCount);
        EXPECT_EQ(t.firstLineNumber(), c.firstLine);
        for (int i = 0; i < t.lineCount(); ++i) {
            const qint64 k = t.firstLineNumber() + i;
            // The last line is the cursor's empty one, past the written ones.
            EXPECT_EQ(t.lineText(i), k < c.written ? text(int(k)) : QString()) << "line " << i;
        }
    }

    // The limit follows the screen: taller takes saved lines back, and fewer stay saved.
    TerminalEmulator t(nullptr, 30);
    t.resize(40, 10, 8, 16);
    for (int k = 0; k < 100; ++k) {
        t.write(text(k) + QStringLiteral("\r\n"));
    }
    t.resize(40, 25, 8, 16);
    // At 25 rows only 5 of the 30 lines stay saved.
    EXPECT_EQ(t.savedLineCount(), 5);
    for (int k = 100; k < 140; ++k) {
        t.write(text(k) + QStringLiteral("\r\n"));
    }
    ASSERT_EQ(t.lineCount(), 30);
    // 140 written lines and the empty one make 141; keeping 30 starts at 111.
    EXPECT_EQ(t.firstLineNumber(), 111);
    // The cursor's empty last line is not checked.
    for (int i = 0; i + 1 < t.lineCount(); ++i) {
        EXPECT_EQ(t.lineText(i), text(111 + i)) << "line " << i;
    }
}

TEST(TerminalEmulator, SavedLinesWiderThanTheScreenAfterAResize)
{
    // Each line is 50 characters: a two-digit number, a colon and 47 letters.
    const auto text = [](int k) { return QStringLiteral("%1:").arg(k, 2, 10, QLatin1Char('0')) + QString(47, QChar(u'a' + k % 26)); };
    TerminalEmulator t(nullptr, 100);
    t.resize(60, 5, 8, 16);
    for (int k = 0; k < 20; ++k) {
        t.write(text(k) + QStringLiteral("\r\n"));
    }
    // 20 lines and the empty one on 5 rows leave 16 saved.
    ASSERT_EQ(t.savedLineCount(), 16);

    // Narrower: saved lines keep all their cells, and show as much as fits.
    t.resize(20, 5, 8, 16);
    // The saved line keeps all 50 cells, while lineText shows the first 20.
    EXPECT_EQ(t.line(0).cells.size(), 50u);
    EXPECT_EQ(t.lineText(0), text(0).left(20));
    EXPECT_EQ(t.textBetween({0, 3}, {0, 5}), text(3).left(20) + QLatin1Char('\n') + text(4).left(20) + QLatin1Char('\n'));

    // Taller: the newest saved lines go back onto the screen, cut to its width.
    t.resize(20, 12, 8, 16);
    EXPECT_EQ(t.savedLineCount(), 9);
    EXPECT_EQ(t.lineText(8), text(8).left(20));
    EXPECT_EQ(t.lineText(9), text(9).left(20));

    // Wider again: what stayed saved shows whole; the screen kept only what it had room for.
    t.resize(60, 12, 8, 16);
    EXPECT_EQ(t.lineText(8), text(8));
    EXPECT_EQ(t.lineText(9), text(9).left(20));
    // And the screen's lines come back saved as they are now.
    t.write(QStringLiteral("\x1b[99B") + QString(12, QLatin1Char('\n')));
    EXPECT_EQ(t.lineText(9), text(9).left(20));
    EXPECT_EQ(t.lineText(8), text(8));
}
