/*
 * Drives libvterm's state layer while keeping its own main and alternate cell screens and a ring
 * of saved lines. Remote bytes enter through writeBytes: the stream filter cuts them into pieces,
 * and the Sink joins the pieces and writes them to libvterm. libvterm then calls Callbacks, which
 * draw, scroll, erase and set the pen and properties on the active screen. Keys, pastes and mouse
 * reports reach onOutput either directly or through libvterm's output callback. A resize first
 * resets margins libvterm would keep outside the new size. libvterm's resize callback then moves
 * lines between the screen and the saved ring. Line indices count the saved lines first, then the
 * screen rows.
 */
#include "models/terminal/terminal_emulator.h"

#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "models/terminal/terminal_input.h"

// putGlyph copies up to kMaxChars code points from libvterm's glyph info, so the two limits must
// match.
static_assert(TerminalScreen::kMaxChars == VTERM_MAX_CHARS_PER_CELL);

namespace {

TerminalColor fromVterm(const VTermColor& c, bool background)
{
    // libvterm flags the default foreground and background separately, so `background` picks which
    // flag to test; either default maps to a value-initialised colour.
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) {
        return {};
    }
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        return {TerminalColor::Kind::indexed, c.indexed.idx, 0, 0, 0};
    }
    return {TerminalColor::Kind::rgb, 0, c.rgb.red, c.rgb.green, c.rgb.blue};
}

VTermModifier toVterm(Qt::KeyboardModifiers m)
{
    // Only Shift, Alt and Control are passed on; any other modifier is dropped.
    int out = VTERM_MOD_NONE;
    out |= m.testFlag(Qt::ShiftModifier) ? VTERM_MOD_SHIFT : 0;
    out |= m.testFlag(Qt::AltModifier) ? VTERM_MOD_ALT : 0;
    out |= m.testFlag(Qt::ControlModifier) ? VTERM_MOD_CTRL : 0;
    return static_cast<VTermModifier>(out);
}

std::optional<VTermKey> specialKey(Qt::Key key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
        return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
        return VTERM_KEY_ESCAPE;
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        break;
    }
    // F1 to F35 map to libvterm function keys 1 to 35, e.g. F5 gives VTERM_KEY_FUNCTION(5).
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 + (key - Qt::Key_F1)));
    }
    return std::nullopt;
}

// The character Ctrl acts on for a key, when it is one of the terminal's control keys.
std::optional<QString> ctrlCharacterOf(Qt::Key key)
{
    // Letters come out lower-case, e.g. Ctrl+C gives "c"; keyInput hands this to
    // applyTerminalInputModifiers with ctrl set.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return QString(QChar(char16_t(u'a' + (key - Qt::Key_A))));
    }
    switch (key) {
    case Qt::Key_Space:
        return QStringLiteral(" ");
    case Qt::Key_BracketLeft:
        return QStringLiteral("[");
    case Qt::Key_Backslash:
        return QStringLiteral("\\");
    case Qt::Key_BracketRight:
        return QStringLiteral("]");
    case Qt::Key_AsciiCircum:
        return QStringLiteral("^");
    case Qt::Key_Slash:
        return QStringLiteral("/");
    case Qt::Key_Underscore:
        return QStringLiteral("_");
    default:
        return std::nullopt;
    }
}

} // namespace

// Joins the pieces the filter lets through, so that libvterm sees a sequence in one write
// whenever the remote side sent it in one (it mishandles OSC strings split across writes).
// Pieces that follow each other in the caller's bytes are only marked, not copied: the copy
// is made only once a piece comes from elsewhere or a byte was left out between two.
class TerminalEmulator::Sink final : public TerminalStreamFilter::Sink {
public:
    explicit Sink(TerminalEmulator& t)
        : m_t(t)
    {
    }
    // The bytes the next pieces may point into, until `flush`.
    void setInput(const char* data, std::size_t length)
    {
        m_input = data;
        m_inputEnd = data + length;
    }
    // While nothing is copied, a first piece inside the input is marked, and a piece starting at
    // the marked end extends the mark. Anything else turns the mark into a copy, and every later
    // piece is appended until flush. Example: in input "abcdef", "ab" then "cd" mark 0 to 4. A
    // piece from another buffer copies "abcd" and appends itself.
    void passThrough(const char* data, std::size_t length) override
    {
        if (length == 0) {
            return;
        }
        if (m_copied.empty()) {
            if (m_marked == nullptr && inInput(data, length)) {
                m_marked = data;
                m_markedEnd = data + length;
                return;
            }
            if (m_marked != nullptr && data == m_markedEnd && inInput(data, length)) {
                m_markedEnd += length;
                return;
            }
            if (m_marked != nullptr) {
                m_copied.assign(m_marked, m_markedEnd);
                m_marked = m_markedEnd = nullptr;
            }
        }
        m_copied.append(data, length);
    }
    // Flushing first makes libvterm see every earlier byte before the erase, keeping the remote
    // order; cursorRestored and clipboardOsc flush for the same reason.
    void eraseSavedLines() override
    {
        flush();
        m_t.eraseScrollbackOnly();
    }
    // Example: a repeat of 1000 on an 80-column screen passes 80 copies; every copy after the
    // first is not adjacent to the mark, so the pending bytes become a copy.
    void repeatCharacter(const char* utf8, std::size_t length, int count) override
    {
        // At most a line's worth: the repeat is a shorthand for a run within a line.
        for (int k = std::min(count, m_t.m_columns); k > 0; --k) {
            passThrough(utf8, length);
        }
    }
    // Brings a restored cursor back inside a screen that shrank since the cursor was saved.
    void cursorRestored() override
    {
        flush();
        m_t.keepCursorInside();
    }
    // Reported as code "52" with the filter's parameters, just like libvterm's OSC fallback
    // reports it.
    void clipboardOsc(const QStringList& params) override
    {
        flush();
        if (m_t.onPrivateOsc) {
            m_t.onPrivateOsc(QStringLiteral("52"), params);
        }
    }
    // Writes the mark or the copy, whichever is pending; with neither, it writes nothing.
    void flush()
    {
        if (m_marked != nullptr) {
            write(m_marked, std::size_t(m_markedEnd - m_marked));
            m_marked = m_markedEnd = nullptr;
        } else if (!m_copied.empty()) {
            write(m_copied.data(), m_copied.size());
            m_copied.clear();
        }
    }

private:
    // Outside writeBytes the input is null, so any real pointer fails this check and its piece is
    // copied.
    bool inInput(const char* data, std::size_t length) const
    {
        // Pointers into other buffers compare only through std::less.
        const std::less<const char*> before;
        return !before(data, m_input) && !before(m_inputEnd, data) && length <= std::size_t(m_inputEnd - data);
    }
    // Writes at most kMaxLibraryWrite bytes at a time.
    void write(const char* data, std::size_t length)
    {
        while (length > 0) {
            const std::size_t piece = std::min(length, kMaxLibraryWrite);
            const std::size_t taken = vterm_input_write(m_t.m_vt, data, piece);
            // A piece libvterm takes none of still counts as consumed, so the loop always ends.
            const std::size_t step = taken == 0 ? piece : taken;
            data += step;
            length -= step;
        }
    }

    TerminalEmulator& m_t;
    const char* m_input = nullptr;
    const char* m_inputEnd = nullptr;
    // The pending bytes: a span of the input, or else a copy.
    const char* m_marked = nullptr;
    const char* m_markedEnd = nullptr;
    std::string m_copied;
};

struct TerminalEmulator::Callbacks {
    // `user` is the emulator registered with each callback table and with the output callback.
    static TerminalEmulator& self(void* user) { return *static_cast<TerminalEmulator*>(user); }

    static int putGlyph(VTermGlyphInfo* info, VTermPos pos, void* user)
    {
        TerminalEmulator& t = self(user);
        TerminalScreen& screen = t.activeScreen();
        TerminalScreen::Cell* cell = screen.cell(pos.row, pos.col);
        // A position outside the screen draws nothing and returns 0.
        if (cell == nullptr) {
            return 0;
        }
        std::size_t i = 0;
        // A terminating zero is written only when fewer than kMaxChars code points came.
        for (; i < TerminalScreen::kMaxChars && info->chars[i] != 0; ++i) {
            cell->chars[i] = info->chars[i];
            cell->pen = t.m_pen;
        }
        if (i < TerminalScreen::kMaxChars) {
            cell->chars[i] = 0;
        }
        // Each further column of a wide glyph is marked as its tail, e.g. one tail cell for width
        // 2.
        for (int col = 1; col < info->width; ++col) {
            if (TerminalScreen::Cell* tail = screen.cell(pos.row, pos.col + col)) {
                tail->chars[0] = TerminalScreen::kWideTail;
            }
        }
        cell->isProtected = info->protected_cell != 0;
        return 1;
    }
    static int scrollRect(VTermRect rect, int downward, int rightward, void* user)
    {
        TerminalEmulator& t = self(user);
        // The row limit is the screen's own height, so the vacated area is erased within the
        // screen.
        t.scrollScreen(rect.start_row, rect.end_row, rect.start_col, rect.end_col, downward, rightward,
                       t.activeScreen().rows());
        return 1;
    }
    static int erase(VTermRect rect, int selective, void* user)
    {
        TerminalEmulator& t = self(user);
        // Blanks take the current pen; `selective` is passed on as a bool.
        t.activeScreen().erase(rect.start_row, rect.end_row, rect.start_col, rect.end_col, selective != 0, t.m_pen);
        return 1;
    }
    static int setPenAttr(VTermAttr attr, VTermValue* value, void* user)
    {
        TerminalScreen::Pen& pen = self(user).m_pen;
        auto setFlag = [&](std::uint16_t flag, bool on) {
            pen.attrs = std::uint16_t(on ? pen.attrs | flag : pen.attrs & ~flag);
        };
        // Attributes not listed are accepted and ignored, returning 1 like the handled ones.
        switch (attr) {
        case VTERM_ATTR_BOLD:
            setFlag(TerminalAttr::bold, value->boolean);
            return 1;
        case VTERM_ATTR_UNDERLINE: {
            // Two bits, as libvterm's own screen keeps it.
            const int underline = value->number & 3;
            // Any nonzero value other than double sets the single underline, so 3 counts as
            // underlined.
            setFlag(TerminalAttr::doubleUnderline, underline == VTERM_UNDERLINE_DOUBLE);
            setFlag(TerminalAttr::underline, underline != 0 && underline != VTERM_UNDERLINE_DOUBLE);
            return 1;
        }
        case VTERM_ATTR_ITALIC:
            setFlag(TerminalAttr::italic, value->boolean);
            return 1;
        case VTERM_ATTR_BLINK:
            setFlag(TerminalAttr::blink, value->boolean);
            return 1;
        case VTERM_ATTR_REVERSE:
            setFlag(TerminalAttr::reverse, value->boolean);
            return 1;
        case VTERM_ATTR_STRIKE:
            setFlag(TerminalAttr::strike, value->boolean);
            return 1;
        case VTERM_ATTR_FOREGROUND:
            pen.fg = fromVterm(value->color, false);
            return 1;
        case VTERM_ATTR_BACKGROUND:
            pen.bg = fromVterm(value->color, true);
            return 1;
        default:
            return 1;
        }
    }
    static int setTermProp(VTermProp prop, VTermValue* value, void* user)
    {
        TerminalEmulator& t = self(user);
        switch (prop) {
        case VTERM_PROP_ALTSCREEN:
            // m_useAltScreen follows every report; m_altScreen changes, and bufferSwitched fires,
            // only on an actual switch.
            t.m_useAltScreen = value->boolean != 0;
            if (bool(value->boolean) != t.m_altScreen) {
                t.m_altScreen = value->boolean;
                Q_EMIT t.bufferSwitched();
            }
            return 1;
        case VTERM_PROP_REVERSE:
            t.m_screenReverse = value->boolean != 0;
            return 1;
        case VTERM_PROP_CURSORVISIBLE:
            t.m_cursorVisible = value->boolean;
            return 1;
        case VTERM_PROP_TITLE:
            // A title without a string becomes empty, and titleChanged fires either way.
            t.m_title = QString::fromUtf8(value->string ? value->string : "");
            Q_EMIT t.titleChanged();
            return 1;
        default:
            return 1;
        }
    }
    static int bell(void* user)
    {
        Q_EMIT self(user).bell();
        return 1;
    }
    static int resize(int rows, int columns, VTermPos* delta, void* user)
    {
        TerminalEmulator& t = self(user);
        // The same size again only has libvterm bound its cursor (`keepCursorInside`).
        if (rows != t.m_mainCells.rows() || columns != t.m_mainCells.columns()) {
            // resizeScreens moves delta->row, which shifts libvterm's cursor with the lines it
            // scrolled away or restored.
            t.resizeScreens(rows, columns, delta->row);
        }
        return 1;
    }
    static int setLineInfo(int row, const VTermLineInfo* newInfo, const VTermLineInfo* oldInfo, void* user)
    {
        TerminalEmulator& t = self(user);
        // A line turned double-width keeps only its left half.
        if ((newInfo->doublewidth != oldInfo->doublewidth || newInfo->doubleheight != oldInfo->doubleheight)
            && newInfo->doublewidth) {
            // Example: at 80 columns, columns 40 to 79 of that row are blanked with the current
            // pen.
            TerminalScreen& screen = t.activeScreen();
            screen.erase(row, row + 1, screen.columns() / 2, screen.columns(), false, t.m_pen);
        }
        return 1;
    }
    static int osc(const char* command, std::size_t length, void* user)
    {
        TerminalEmulator& t = self(user);
        // Returning 0 without a handler leaves the OSC unhandled for libvterm.
        if (!t.onPrivateOsc) {
            return 0;
        }
        const QString text = QString::fromUtf8(command, qsizetype(length));
        const qsizetype sep = text.indexOf(QLatin1Char(';'));
        const QString code = sep < 0 ? text : text.left(sep);
        // Example: "52;c;aGk=" gives code "52" and params ["c", "aGk="]; text with no ';' gives
        // the whole text as code and no params.
        const QStringList params = sep < 0 ? QStringList() : text.mid(sep + 1).split(QLatin1Char(';'));
        t.onPrivateOsc(code, params);
        return 1;
    }
    static void output(const char* data, std::size_t length, void* user) { self(user).emitOutput(data, length); }
};

// maxLines is raised to at least 1.
TerminalEmulator::TerminalEmulator(QObject* parent, int maxLines)
    : QObject(parent)
    , m_sink(std::make_unique<Sink>(*this))
    , m_maxLines(std::max(maxLines, 1))
{
    m_vt = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vt, 1);
    vterm_output_set_callback(m_vt, &Callbacks::output, this);
    m_state = vterm_obtain_state(m_vt);
    // Before the reset sets the pen, cells are black on black, as in libvterm's zeroed screen.
    m_pen.fg = m_pen.bg = {TerminalColor::Kind::rgb, 0, 0, 0, 0};
    // Both screens are sized before the callbacks are set, because the reset below already draws
    // through them.
    m_mainCells.resize(m_rows, m_columns, m_pen);
    m_altCells.resize(m_rows, m_columns, m_pen);
    // The callback tables are static, so they stay valid for as long as the state uses them.
    static const VTermStateCallbacks stateCallbacks = {
        &Callbacks::putGlyph,    nullptr,           &Callbacks::scrollRect, nullptr,
        &Callbacks::erase,       nullptr,           &Callbacks::setPenAttr, &Callbacks::setTermProp,
        &Callbacks::bell,        &Callbacks::resize, &Callbacks::setLineInfo,
    };
    vterm_state_set_callbacks(m_state, &stateCallbacks, this);
    static const VTermParserCallbacks fallbacks = {
        nullptr, nullptr, nullptr, nullptr, &Callbacks::osc, nullptr, nullptr,
    };
    vterm_state_set_unrecognised_fallbacks(m_state, &fallbacks, this);
    // Done last, so the reset's pen and property callbacks reach a fully set-up emulator.
    vterm_state_reset(m_state, 1);
}

TerminalEmulator::~TerminalEmulator()
{
    // The state obtained from this object goes with it.
    vterm_free(m_vt);
}

// A scroll as libvterm's own screen does it: more than the area blanks it; a line leaving the top
// of the main screen over its whole width is saved. Whole-width scrolls turn rows, others move cells.
void TerminalEmulator::scrollScreen(int startRow, int endRow, int startColumn, int endColumn, int downward,
                                    int rightward, int rowLimit)
{
    TerminalScreen& screen = activeScreen();
    const int eraseEnd = std::min(endRow, rowLimit);
    // Example: scrolling 24 rows up by 24 or more only blanks them.
    if (std::abs(downward) >= endRow - startRow || std::abs(rightward) >= endColumn - startColumn) {
        screen.erase(startRow, eraseEnd, startColumn, endColumn, false, m_pen);
        return;
    }
    // Only a whole-width scroll inside the screen rotates rows. Any other scroll moves cells, from
    // the side the content leaves toward the side it goes.
    if (rightward == 0 && startColumn == 0 && endColumn == screen.columns() && startRow >= 0
        && endRow <= screen.rows()) {
        // Example: a full-screen scroll up by 1 on the main screen saves row 0, rotates, then
        // blanks row 23 below.
        if (downward > 0 && startRow == 0 && !m_useAltScreen) {
            for (int row = 0; row < downward; ++row) {
                saveLine(row);
            }
        }
        screen.rotateRows(startRow, endRow, downward);
    } else {
        const int rows = endRow - startRow - std::abs(downward);
        const int columns = endColumn - startColumn - std::abs(rightward);
        screen.moveCells(startRow + std::max(-downward, 0), startColumn + std::max(-rightward, 0),
                         startRow + std::max(downward, 0), startColumn + std::max(rightward, 0), rows, columns);
    }
    // The vacated area is the last `downward` rows after an upward scroll, or the first ones after
    // a downward scroll, and likewise for columns.
    if (downward > 0) {
        startRow = endRow - downward;
    } else if (downward < 0) {
        endRow = startRow - downward;
    }
    if (rightward > 0) {
        startColumn = endColumn - rightward;
    } else if (rightward < 0) {
        endColumn = startColumn - rightward;
    }
    // rowLimit keeps the erase inside the new height during a shrinking resize.
    screen.erase(startRow, std::min(endRow, rowLimit), startColumn, endColumn, false, m_pen);
}

void TerminalEmulator::saveLine(int row)
{
    const TerminalScreen::Cell* cells = m_mainCells.row(row);
    int used = m_mainCells.columns();
    const std::uint16_t reverse = m_screenReverse ? TerminalAttr::reverse : 0;
    // Trailing cells without a character, with attributes equal to the screen's reverse bit and a
    // standard background, are cut. Example: "ls" on 80 columns saves 2 cells.
    while (used > 0 && cells[used - 1].chars[0] == 0 && (cells[used - 1].pen.attrs ^ reverse) == 0
           && cells[used - 1].pen.bg.kind == TerminalColor::Kind::standard) {
        --used;
    }
    m_saved.beginLine();
    for (int c = 0; c < used; ++c) {
        // Combining code points after the first are kept beside the line, keyed by column.
        if (const std::size_t extra = TerminalScreen::combiningCount(cells[c]); extra > 0) {
            m_saved.addCombining(c, std::u32string_view(cells[c].chars + 1, extra));
        }
        m_saved.appendCell(m_mainCells.cellData(cells, c, m_screenReverse));
    }
    // Keeps saved lines plus rows within m_maxLines after each save.
    trimSaved();
}

// Puts the newest saved line back on top of the main screen, as the screen grows.
bool TerminalEmulator::restoreLine()
{
    // Nothing returns in the alternate buffer, or when no line is saved.
    if (m_altScreen || m_saved.empty()) {
        return false;
    }
    const TerminalLine line = m_saved.line(m_saved.size() - 1);
    m_saved.popBack();
    TerminalScreen& screen = m_mainCells;
    const int columns = screen.columns();
    // A downward scroll by one blanks row 0 and saves nothing, since only upward scrolls save
    // lines.
    scrollScreen(0, screen.rows(), 0, columns, -1, 0, screen.rows());
    TerminalScreen::Cell* cells = screen.row(0);
    const std::uint16_t reverse = m_screenReverse ? TerminalAttr::reverse : 0;
    int col = 0;
    while (col < columns) {
        TerminalScreen::Cell& cell = cells[col];
        // Columns past the saved cells are blanked, keeping only the screen's reverse bit.
        if (std::size_t(col) >= line.cells.size()) {
            cell.chars[0] = 0;
            cell.pen = TerminalScreen::Pen{std::uint16_t(reverse), {}, {}};
            ++col;
            continue;
        }
        const TerminalCellData& d = line.cells[std::size_t(col)];
        // A width of 0 marks the tail of a wide cell.
        cell.chars[0] = d.width == 0 ? TerminalScreen::kWideTail : d.ch;
        std::size_t n = 1;
        for (const auto& [at, extra] : line.combining) {
            if (at == col) {
                for (std::size_t k = 0; k < extra.size() && n < TerminalScreen::kMaxChars; ++k) {
                    cell.chars[n++] = extra[k];
                }
            }
        }
        if (cell.chars[0] != 0 && n < TerminalScreen::kMaxChars) {
            cell.chars[n] = 0;
        }
        cell.pen = TerminalScreen::Pen{std::uint16_t(d.attrs ^ reverse), d.fg, d.bg};
        if (d.width == 2 && col + 1 < columns) {
            cells[col + 1].chars[0] = TerminalScreen::kWideTail;
        }
        // Advances by the cell's width, at least 1, so a width-2 cell skips the tail it just
        // marked.
        col += std::max<int>(d.width, 1);
    }
    return true;
}

void TerminalEmulator::resizeScreens(int rows, int columns, int& cursorRowDelta)
{
    const int oldRows = m_mainCells.rows();
    const int oldColumns = m_mainCells.columns();
    // Example: 24 to 20 rows with the cursor on row 10 and rows 14 to 23 empty. The loop stops at
    // 13, 14 - 20 is negative, nothing scrolls, and the resize cuts the blank rows. With every row
    // filled and the cursor on row 22, 4 lines are saved and the cursor rises 4.
    if (!m_useAltScreen && rows < oldRows) {
        // Lines below the cursor that hold nothing go; the rest leave at the top as saved lines.
        VTermPos cursor;
        vterm_state_get_cursorpos(m_state, &cursor);
        int row = oldRows - 1;
        for (; row >= rows; --row) {
            if (!m_mainCells.isEndOfLine(row, 0) || cursor.row == row) {
                break;
            }
        }
        // Never past the cursor's own line: libvterm does not bring a cursor above the screen
        // back, and the text it stands on has to stay under it.
        const int scrolled = std::min(row + 1 - rows, cursor.row);
        if (scrolled > 0) {
            scrollScreen(0, oldRows, 0, oldColumns, scrolled, 0, rows);
            cursorRowDelta -= scrolled;
        }
    }
    m_mainCells.resize(rows, columns, m_pen);
    m_altCells.resize(rows, columns, m_pen);
    // Growing by k rows restores up to k saved lines on top, each moving the cursor down a row.
    if (rows > oldRows && !m_useAltScreen) {
        for (int k = rows - oldRows; k > 0 && restoreLine(); --k) {
            ++cursorRowDelta;
        }
    }
}

void TerminalEmulator::write(const QString& text)
{
    // Text goes through the same path as remote bytes, as UTF-8.
    const QByteArray bytes = text.toUtf8();
    writeBytes(bytes.constData(), std::size_t(bytes.size()));
}

void TerminalEmulator::writeBytes(const char* data, std::size_t length)
{
    // Empty input does nothing and emits no signal.
    if (length == 0) {
        return;
    }
    m_sink->setInput(data, length);
    m_filter.feed(data, length, *m_sink);
    m_sink->flush();
    // Cleared after the flush, so no later piece can be marked into bytes the caller may free.
    m_sink->setInput(nullptr, 0);
    Q_EMIT changed();
}

void TerminalEmulator::resize(int columns, int rows, int cellWidth, int cellHeight)
{
    // A zero or negative size is ignored; columns are raised to kMinColumns.
    if (columns < 1 || rows < 1) {
        return;
    }
    columns = std::max(columns, kMinColumns);
    if (columns == m_columns && rows == m_rows && cellWidth == m_cellWidth && cellHeight == m_cellHeight) {
        return;
    }
    if (columns != m_columns || rows != m_rows) {
        // Margins are checked before vterm_set_size, since libvterm acts on them during the
        // resize.
        if (columns < m_columns || rows < m_rows) {
            keepMarginsInside(columns, rows);
        }
        m_columns = columns;
        m_rows = rows;
        vterm_set_size(m_vt, rows, columns);
        trimSaved();
    }
    // A change of cell size alone skips libvterm and still calls onResize and emits changed.
    m_cellWidth = cellWidth;
    m_cellHeight = cellHeight;
    if (onResize) {
        onResize(columns, rows, cellWidth, cellHeight);
    }
    Q_EMIT changed();
}

namespace {

// The two numbers of a status report "1$r<first>;<second><final>" (DECRQSS).
std::optional<std::pair<int, int>> statusReport(std::string_view replies, char final)
{
    // Tries each "1$r" in turn; a number of up to 6 digits must be followed by ';', and the second
    // by `final`. Example: "1$r5;20r" with 'r' gives (5, 20); a failed match moves on to the next
    // occurrence.
    for (std::size_t at = replies.find("1$r"); at != std::string_view::npos; at = replies.find("1$r", at + 1)) {
        std::size_t k = at + 3;
        int numbers[2] = {0, 0};
        for (int n = 0; n < 2; ++n) {
            const std::size_t begin = k;
            while (k < replies.size() && replies[k] >= '0' && replies[k] <= '9' && k - begin < 6) {
                numbers[n] = numbers[n] * 10 + (replies[k++] - '0');
            }
            if (k == begin || k >= replies.size() || replies[k] != (n == 0 ? ';' : final)) {
                break;
            }
            if (n == 1) {
                return std::make_pair(numbers[0], numbers[1]);
            }
            ++k;
        }
    }
    return std::nullopt;
}

} // namespace

void TerminalEmulator::writeToLibrary(std::string_view bytes)
{
    // Bypasses the filter and the Sink; how much libvterm takes is not checked.
    vterm_input_write(m_vt, bytes.data(), bytes.size());
}

// libvterm 0.1.4 keeps a scroll region's top through a resize that leaves it on or below the
// new last row (a left margin the same way past the last column), then moves memory by a
// negative length at the next scroll. Such margins go back to the whole screen first, the
// cursor staying where it was.
void TerminalEmulator::keepMarginsInside(int columns, int rows)
{
    // libvterm may stand inside a sequence the last write left unfinished.
    const TerminalStreamFilter::Interruption interruption = m_filter.interrupt();
    // Sends a cancel only when the filter says libvterm stands inside a sequence.
    if (interruption.cancel) {
        writeToLibrary("\x18");
    }
    // While captured, libvterm's replies land in `replies` instead of reaching onOutput.
    std::string replies;
    m_capturedOutput = &replies;
    // Asks for the vertical margins, the horizontal margins and the state of mode 6, which the
    // checks below read as 'r', 's' and "?6;1$y".
    writeToLibrary("\033P$qr\033\\\033P$qs\033\\\033[?6$p");
    const auto vertical = statusReport(replies, 'r');
    const auto horizontal = statusReport(replies, 's');
    // Example: a top margin of 30 and a resize to 24 rows reset the vertical margins; a top margin
    // of 20 stays.
    const bool resetRows = vertical && vertical->first > rows;
    const bool resetColumns = horizontal && horizontal->first > columns;
    if (resetRows || resetColumns) {
        const bool origin = replies.find("?6;1$y") != std::string::npos;
        VTermPos cursor;
        vterm_state_get_cursorpos(m_state, &cursor);
        // In origin mode the cursor's place counts from the margins that stay.
        const int top = origin && !resetRows ? vertical->first - 1 : 0;
        const int left = origin && !resetColumns && horizontal ? horizontal->first - 1 : 0;
        // After resetting, the cursor is put back with a 1-based position, counted from whatever
        // margins remain in origin mode.
        std::string reset = resetRows ? "\033[r" : "";
        reset += resetColumns ? "\033[s" : "";
        reset += "\033[" + std::to_string(std::max(cursor.row - top, 0) + 1) + ';' +
                 std::to_string(std::max(cursor.col - left, 0) + 1) + 'H';
        writeToLibrary(reset);
    }
    m_capturedOutput = nullptr;
    // Ends the capture before resuming the interrupted sequence, so replies from there on reach
    // the remote again.
    writeToLibrary(interruption.resume);
}

void TerminalEmulator::keepCursorInside()
{
    VTermPos cursor;
    vterm_state_get_cursorpos(m_state, &cursor);
    if (cursor.row >= m_rows || cursor.col >= m_columns) {
        // libvterm bounds the cursor to the screen on every resize (never the one it saved), so
        // the same size again brings it back.
        vterm_set_size(m_vt, m_rows, m_columns);
    }
}

void TerminalEmulator::emitOutput(const char* data, std::size_t length)
{
    // A capture takes every byte, so query replies never reach the remote.
    if (m_capturedOutput) {
        m_capturedOutput->append(data, length);
        return;
    }
    if (onOutput && length > 0) {
        onOutput(QString::fromUtf8(data, qsizetype(length)));
    }
}

void TerminalEmulator::textInput(const QString& text)
{
    // Empty text is dropped.
    if (onOutput && !text.isEmpty()) {
        onOutput(text);
    }
}

void TerminalEmulator::paste(const QString& text)
{
    // The text is wrapped or left as is according to the current bracketed-paste mode.
    textInput(terminalPastePayload(text, bracketedPasteMode()));
}

bool TerminalEmulator::keyInput(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    // Special keys go through libvterm, whose encoding comes back through the output callback.
    if (const auto special = specialKey(key)) {
        VTermModifier mod = toVterm(modifiers);
        if (key == Qt::Key_Backtab) {
            mod = static_cast<VTermModifier>(mod | VTERM_MOD_SHIFT);
        }
        vterm_keyboard_key(m_vt, *special, mod);
        return true;
    }
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    if (modifiers.testFlag(Qt::ControlModifier)) {
        if (const auto base = ctrlCharacterOf(key)) {
            textInput(applyTerminalInputModifiers(*base, alt, true));
            return true;
        }
    }
    if (text.isEmpty()) {
        return false;
    }
    // Alt sends ESC before the text. Returns false only when nothing was sent, e.g. a lone
    // modifier with no text.
    textInput(alt ? QChar(27) + text : text);
    return true;
}

bool TerminalEmulator::mouseInput(const TerminalMouseEvent& event)
{
    // A custom mouse handler replaces the default report entirely.
    const std::optional<QString> report = m_mouseHandler ? m_mouseHandler->call(*this, event) : defaultMouseReport(event);
    if (!report) {
        return false;
    }
    textInput(*report);
    return true;
}

std::optional<QString> TerminalEmulator::defaultMouseReport(const TerminalMouseEvent& event) const
{
    const TerminalMouseMode mode = mouseMode();
    if (mode == TerminalMouseMode::none) {
        return std::nullopt;
    }
    const TerminalCell cell = toScreenCell(event.cell);
    // Wheel events report only in modes that take the wheel, and never on release.
    if (event.isWheel()) {
        if (!terminalMouseModeReportsWheel(mode) || event.release) {
            return std::nullopt;
        }
        return encodeTerminalMouseReport(mouseEncoding(), event.button, cell);
    }
    // In click-only mode presses report without modifier bits, and releases never report.
    if (mode == TerminalMouseMode::clickOnly) {
        if (event.release) {
            return std::nullopt;
        }
        return encodeTerminalMouseReport(mouseEncoding(), event.button, cell);
    }
    // Other modes add the modifier bits to the button and report releases too.
    int code = event.button;
    code |= event.modifiers.testFlag(Qt::ShiftModifier) ? TerminalMouseCode::shift : 0;
    code |= event.modifiers.testFlag(Qt::AltModifier) ? TerminalMouseCode::alt : 0;
    code |= event.modifiers.testFlag(Qt::ControlModifier) ? TerminalMouseCode::ctrl : 0;
    return encodeTerminalMouseReport(mouseEncoding(), code, cell, event.release);
}

TerminalCell TerminalEmulator::toScreenCell(TerminalCell bufferCell) const
{
    const int top = lineCount() - m_rows;
    return {std::clamp(bufferCell.x, 0, m_columns - 1), std::clamp(bufferCell.y - top, 0, m_rows - 1)};
}

int TerminalEmulator::lineCount() const
{
    return savedLineCount() + m_rows;
}

TerminalLine TerminalEmulator::line(int index) const
{
    const int saved = savedLineCount();
    // Out-of-range indices give an empty line; indices past the saved lines read the active
    // screen, so in the alternate buffer they read the alternate screen.
    if (index < 0 || index >= saved + m_rows) {
        return {};
    }
    if (index < saved) {
        return m_saved.line(index);
    }
    return activeScreen().line(index - saved, m_screenReverse);
}

QString TerminalEmulator::lineText(int index) const
{
    // Trailing spaces are cut.
    QString text = line(index).textOf(0, m_columns);
    while (text.endsWith(QLatin1Char(' '))) {
        text.chop(1);
    }
    return text;
}

QString TerminalEmulator::textBetween(TerminalCell from, TerminalCell to) const
{
    if (to.y < from.y || (to.y == from.y && to.x < from.x)) {
        std::swap(from, to);
    }
    const int last = lineCount() - 1;
    // Only line indices are clamped; columns are passed to textOf as given.
    from.y = std::clamp(from.y, 0, last);
    to.y = std::clamp(to.y, 0, last);
    QStringList lines;
    for (int y = from.y; y <= to.y; ++y) {
        const int begin = y == from.y ? from.x : 0;
        const int end = y == to.y ? to.x : m_columns;
        QString text = line(y).textOf(begin, end);
        // A last line that ends before the row's end keeps its trailing spaces, because the
        // selection ends inside them.
        if (y != to.y || end >= m_columns) {
            while (text.endsWith(QLatin1Char(' '))) {
                text.chop(1);
            }
        }
        lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

TerminalCell TerminalEmulator::cursor() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(m_state, &pos);
    // The cursor in buffer coordinates: the screen row plus the saved line count.
    return {pos.col, pos.row + savedLineCount()};
}

void TerminalEmulator::trimSaved()
{
    // Example: a limit of 1000 and 24 rows with 980 saved lines drops the 4 oldest.
    m_saved.popFront(m_saved.size() + m_rows - m_maxLines);
}

void TerminalEmulator::dropSavedLines(int count)
{
    // Clamped to the saved count; nothing dropped means no signal.
    count = std::min<int>(count, m_saved.size());
    if (count <= 0) {
        return;
    }
    m_saved.popFront(count);
    Q_EMIT changed();
}
