// Hostile output of a remote program: random and malformed escape streams, split anywhere, must
// neither crash the emulator nor depend on where the stream was cut.
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <random>

#include <vterm.h>

#include "models/terminal/talvoren_terminal.h"
#include "models/terminal/terminal_emulator.h"
#include "models/terminal/terminal_stream_filter.h"
#include "terminal_test_util.h"

using terminaltest::visible;

namespace {

// What the filter hands on, with the pass-through pieces joined.
struct RecordingSink final : TerminalStreamFilter::Sink {
    // Each pass-through piece is stored as its own event, and joined() concatenates them, so text
    // that arrives as one piece or as two compares equal.
    void passThrough(const char* data, std::size_t length) override { events.append(QByteArray(data, qsizetype(length))); }
    // The erase is recorded as a marker, so its place among the text is part of the comparison.
    void eraseSavedLines() override { events.append("<erase>"); }
    // The repeated character and its count go into one marker, so a repeat that one split reports
    // differently from another shows up as a difference.
    void repeatCharacter(const char* utf8, std::size_t length, int count) override
    {
        events.append("<repeat " + QByteArray(utf8, qsizetype(length)) + " " + QByteArray::number(count) + ">");
    }
    void clipboardOsc(const QStringList& params) override
    {
        // Records the number of parameters and only the first 64 characters of the parameters
        // joined with '|', which keeps failure messages short; parameters that differ only after
        // that are not told apart.
        events.append("<osc52 " + QByteArray::number(params.size()) + ":" + params.join(u'|').left(64).toUtf8() + ">");
    }
    QByteArray joined() const
    {
        QByteArray out;
        for (const QByteArray& e : events) {
            out += e;
        }
        return out;
    }
    QList<QByteArray> events;
};

// Pieces that escape parsers trip over, mixed with random bytes.
QByteArray randomStream(std::mt19937& rng, int pieces)
{
    // Whole escape fragments and lone bytes that begin or continue sequences, in no particular
    // order, so that random concatenations land inside half-finished sequences.
    static const char* const tokens[] = {
        "\x1b", "[", "]", "P", "\\", "\x07", "\x18", "\x1a", ";", "?", "52", "52;", "c", "h", "l", "J", "3", "0",
        "1000", "1002", "1006", "2004", "9", "\x1b]52;c;", "\x1b]0;", "\x1b[?", "\x1b[3J", "\x1bP", "\x1b\\", "\x1b" "c",
        "$", "!", " ", "\r\n", "A", "==", "\xc3", "\xa9", "\xe2\x82", "\x9b", "\x9d", "\x00", "\x7f", ":", ">", "\x1b_",
        "\x1b[?1049h", "\x1b[?1049l", "\x1b[6n", "\x1b[c", "\x1b#8", "\x1b[2J", "\x1b[999;999H", "\x1b[S", "\x1b[T",
        "\xe6\xbc\xa2", "\xf0\x9f\x91\x8d", "\xcc\x81", "\x1b[4h", "\x1b[2;1r", "\x1b[?6h", "\x1b[?7l", "\x1b[L",
        "\x1b[M", "\x1b[@", "\x1b[P", "\x1b[X", "\x1b[20b", "\x1b[b", "\xe2\x80\x8b", "\xc2\x85", "\xc2", "\x1b^", "\x1bX", "\x82", "\t", "\x08", "\x1b[?3h", "\x1b[?1049h\x1b[3J",
    };
    // Derived from the array, so the pick range below follows any token added to the table.
    constexpr int tokenCount = int(sizeof tokens / sizeof tokens[0]);
    // Four extra outcomes past the last token choose a random byte, so with N tokens a piece is a
    // random byte with probability 4/(N+4).
    std::uniform_int_distribution<int> pick(0, tokenCount + 3);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray out;
    for (int k = 0; k < pieces; ++k) {
        const int p = pick(rng);
        if (p >= tokenCount) {
            out += char(byte(rng));
        } else if (tokens[p][0] == 0) {
            out += '\0';
        } else {
            out += tokens[p];
        }
    }
    return out;
}

} // namespace

TEST(TerminalHostileInput, FilterOutputDoesNotDependOnTheSplit)
{
    // A fixed seed gives the same streams on every run, so the round and split printed on failure
    // reproduce it.
    std::mt19937 rng(20261214);
    for (int round = 0; round < 300; ++round) {
        // Streams of 40 to 99 pieces, cycling with the round; a piece may be several bytes long.
        const QByteArray stream = randomStream(rng, 40 + round % 60);
        TerminalStreamFilter whole;
        RecordingSink wholeSink;
        whole.feed(stream.constData(), std::size_t(stream.size()), wholeSink);
        // Runs from 0 to the full size inclusive, so an empty first piece and an empty second
        // piece are both fed.
        for (qsizetype at = 0; at <= stream.size(); ++at) {
            TerminalStreamFilter split;
            RecordingSink splitSink;
            split.feed(stream.constData(), std::size_t(at), splitSink);
            split.feed(stream.constData() + at, std::size_t(stream.size() - at), splitSink);
            // fromLatin1 maps each byte to one character, so arbitrary bytes compare exactly and
            // print readably through visible().
            ASSERT_EQ(visible(QString::fromLatin1(splitSink.joined())), visible(QString::fromLatin1(wholeSink.joined())))
                << "round " << round << " split at " << at << " of " << visible(QString::fromLatin1(stream));
            // The mouse and paste modes the filter tracks must also end the same whatever the
            // split.
            ASSERT_EQ(split.mouseMode(), whole.mouseMode());
            ASSERT_EQ(split.mouseEncoding(), whole.mouseEncoding());
            ASSERT_EQ(split.bracketedPaste(), whole.bracketedPaste());
        }
    }
}

// Checks only that the full terminal survives every stream at every third split; reading each line
// also runs the text extraction over what was built.
TEST(TerminalHostileInput, RandomStreamsAtEverySplit)
{
    // Thousands of refused clipboard writes would fill the test's output.
    QLoggingCategory::setFilterRules(QStringLiteral("ondaro.terminal.debug=false"));
    // A fixed seed, so a failing round can be rerun.
    std::mt19937 rng(53);
    for (int round = 0; round < 200; ++round) {
        const QByteArray stream = randomStream(rng, 60 + round % 120);
        // Stepping by 3 builds about a third as many terminals per round as trying every split
        // would.
        for (qsizetype at = 0; at <= stream.size(); at += 3) {
            // Every clipboard write is refused through this permission callback.
            TalvorenTerminal t([] { return TerminalClipboardWritePermission::denied; }, {}, {}, {});
            t.onOutput = [](const QString&) {};
            // Screens of 1 to 7 columns and 1 to 5 rows that cycle with the round, down to 1 by 1;
            // round 12, for example, gives 6 columns and 3 rows.
            t.resize(1 + round % 7, 1 + round % 5, 8, 16);
            t.writeBytes(stream.constData(), std::size_t(at));
            t.writeBytes(stream.constData() + at, std::size_t(stream.size() - at));
            for (int i = 0; i < t.lineCount(); ++i) {
                (void)t.lineText(i);
            }
        }
    }
    // An empty rule set restores the default logging for later tests.
    QLoggingCategory::setFilterRules(QString());
}

namespace {

// What libvterm gets from the filter when every piece is copied: the plain way the emulator's
// pieces passed on in place must match.
struct CopyingSink final : TerminalStreamFilter::Sink {
    // The reference path: libvterm fed through the same filter, with every piece copied into a
    // buffer first.
    CopyingSink(VTerm* vt, int columns)
        : vt(vt)
        , columns(columns)
    {
    }
    void passThrough(const char* data, std::size_t length) override { pending.append(data, qsizetype(length)); }
    // libvterm gets nothing for an erase or a clipboard write, but the text held before them is
    // written first so that order is kept.
    void eraseSavedLines() override { flush(); }
    void repeatCharacter(const char* utf8, std::size_t length, int count) override
    {
        // Expands a repeat into copies of the character, at most one row's width; a count of 100
        // on 5 columns gives 5 copies.
        for (int k = std::min(count, columns); k > 0; --k) {
            pending.append(utf8, qsizetype(length));
        }
    }
    void clipboardOsc(const QStringList&) override { flush(); }
    // Writes all held bytes to libvterm in one call and empties the buffer.
    void flush()
    {
        vterm_input_write(vt, pending.constData(), std::size_t(pending.size()));
        pending.clear();
    }
    VTerm* vt;
    int columns;
    QByteArray pending;
};

} // namespace

// Feeds the same stream, cut the same way, to the emulator and to libvterm through the copying
// filter, then compares the visible screens cell by cell.
TEST(TerminalHostileInput, TheScreenHoldsExactlyWhatTheFilterLetsThrough)
{
    std::mt19937 rng(68);
    for (int round = 0; round < 300; ++round) {
        // Every stream ends in the same plain text and line ending, after whatever the random part
        // left behind.
        const QByteArray stream = randomStream(rng, 60 + round % 120) + "tail \xc3\xa9\r\n";
        // 2 to 10 columns and 1 to 6 rows, cycling with the round.
        const int columns = 2 + round % 9;
        const int rows = 1 + round % 6;
        TerminalEmulator t;
        t.onOutput = [](const QString&) {};
        t.resize(columns, rows, 8, 16);

        // libvterm takes rows before columns, the reverse of resize() above.
        VTerm* vt = vterm_new(rows, columns);
        vterm_set_utf8(vt, 1);
        // Replies that libvterm generates to queries are discarded.
        vterm_output_set_callback(vt, [](const char*, std::size_t, void*) {}, nullptr);
        VTermScreen* screen = vterm_obtain_screen(vt);
        // The alternate screen is enabled so that switching to it works in libvterm as well.
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        TerminalStreamFilter filter;
        CopyingSink sink(vt, columns);

        // The cut falls at 0, 1/4, 1/2 or 3/4 of the stream; a 200-byte stream in round 6 (6 % 4 =
        // 2) is cut at 100.
        const qsizetype cut = stream.size() * (round % 4) / 4;
        // The emulator also gets empty pieces, but the filter only gets non-empty ones.
        for (const auto& [from, to] : {std::pair{qsizetype(0), cut}, std::pair{cut, stream.size()}}) {
            t.writeBytes(stream.constData() + from, std::size_t(to - from));
            if (to > from) {
                filter.feed(stream.constData() + from, std::size_t(to - from), sink);
                // Flushing after each piece gives libvterm the same two writes the emulator got.
                sink.flush();
            }
        }
        for (int row = 0; row < rows; ++row) {
            // The visible rows are the last `rows` lines of the emulator's line list.
            const TerminalLine line = t.line(t.lineCount() - rows + row);
            for (int col = 0; col < columns; ++col) {
                VTermScreenCell cell;
                vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
                // A cell whose first code point is (uint32_t)-1 is treated as the right half of a
                // wide character, which the emulator must mark with width 0.
                const bool secondHalf = cell.chars[0] == static_cast<std::uint32_t>(-1);
                ASSERT_LT(std::size_t(col), line.cells.size());
                ASSERT_EQ(line.cells[std::size_t(col)].width == 0, secondHalf)
                    << "round " << round << " at " << row << ":" << col << " of " << visible(QString::fromLatin1(stream));
                if (!secondHalf) {
                    // Only the first code point is compared, so combining marks in a cell are not
                    // checked.
                    ASSERT_EQ(std::uint32_t(line.cells[std::size_t(col)].ch), cell.chars[0])
                        << "round " << round << " at " << row << ":" << col << " of "
                        << visible(QString::fromLatin1(stream));
                }
            }
        }
        vterm_free(vt);
    }
}
