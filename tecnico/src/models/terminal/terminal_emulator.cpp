#include "models/terminal/terminal_emulator.h"

#include <vterm.h>

#include <algorithm>

#include "models/terminal/terminal_input.h"

namespace {

TerminalColor fromVterm(const VTermColor& c, bool background)
{
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) {
        return {};
    }
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        return {TerminalColor::Kind::indexed, c.indexed.idx, 0, 0, 0};
    }
    return {TerminalColor::Kind::rgb, 0, c.rgb.red, c.rgb.green, c.rgb.blue};
}

std::uint16_t fromVterm(const VTermScreenCellAttrs& a)
{
    std::uint16_t out = 0;
    out |= a.bold ? TerminalAttr::bold : 0;
    out |= a.italic ? TerminalAttr::italic : 0;
    out |= a.underline == VTERM_UNDERLINE_DOUBLE ? TerminalAttr::doubleUnderline
        : a.underline                            ? TerminalAttr::underline
                                                 : 0;
    out |= a.blink ? TerminalAttr::blink : 0;
    out |= a.reverse ? TerminalAttr::reverse : 0;
    out |= a.strike ? TerminalAttr::strike : 0;
    return out;
}

TerminalCellData toCellData(const VTermScreenCell& cell)
{
    TerminalCellData data;
    if (cell.chars[0] == static_cast<std::uint32_t>(-1)) {
        data.width = 0; // the second half of a wide character
    } else {
        data.ch = cell.chars[0];
        data.width = static_cast<std::uint8_t>(std::max<int>(cell.width, 1));
    }
    data.attrs = fromVterm(cell.attrs);
    data.fg = fromVterm(cell.fg, false);
    data.bg = fromVterm(cell.bg, true);
    return data;
}

// The characters after a cell's base character; empty for most cells.
struct CombiningChars {
    char32_t chars[VTERM_MAX_CHARS_PER_CELL] = {};
    std::size_t count = 0;

    explicit CombiningChars(const VTermScreenCell& cell)
    {
        if (cell.chars[0] == 0 || cell.chars[0] == static_cast<std::uint32_t>(-1)) {
            return;
        }
        while (count + 1 < VTERM_MAX_CHARS_PER_CELL && cell.chars[count + 1] != 0) {
            chars[count] = cell.chars[count + 1];
            ++count;
        }
    }
    std::u32string_view view() const { return {chars, count}; }
};

// Fills one cell of a line; the combining characters go to the line's list.
void appendCell(TerminalLine& line, const VTermScreenCell& cell)
{
    if (const CombiningChars extra(cell); extra.count > 0) {
        line.combining.emplace_back(int(line.cells.size()), std::u32string(extra.view()));
    }
    line.cells.push_back(toCellData(cell));
}

VTermModifier toVterm(Qt::KeyboardModifiers m)
{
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
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 + (key - Qt::Key_F1)));
    }
    return std::nullopt;
}

// The character Ctrl acts on for a key, when it is one of the terminal's control keys.
std::optional<QString> ctrlCharacterOf(Qt::Key key)
{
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
    void eraseSavedLines() override
    {
        flush();
        m_t.eraseScrollbackOnly();
    }
    void repeatCharacter(const char* utf8, std::size_t length, int count) override
    {
        // At most a line's worth: the repeat is a shorthand for a run within a line.
        for (int k = std::min(count, m_t.m_columns); k > 0; --k) {
            passThrough(utf8, length);
        }
    }
    void clipboardOsc(const QStringList& params) override
    {
        flush();
        if (m_t.onPrivateOsc) {
            m_t.onPrivateOsc(QStringLiteral("52"), params);
        }
    }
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
    bool inInput(const char* data, std::size_t length) const
    {
        // Pointers into other buffers compare only through std::less.
        const std::less<const char*> before;
        return !before(data, m_input) && !before(m_inputEnd, data) && length <= std::size_t(m_inputEnd - data);
    }
    void write(const char* data, std::size_t length)
    {
        while (length > 0) {
            const std::size_t piece = std::min(length, kMaxLibraryWrite);
            const std::size_t taken = vterm_input_write(m_t.m_vt, data, piece);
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
    static TerminalEmulator& self(void* user) { return *static_cast<TerminalEmulator*>(user); }

    static int damage(VTermRect, void*) { return 1; }
    static int moveCursor(VTermPos, VTermPos, int, void*) { return 1; }
    static int setTermProp(VTermProp prop, VTermValue* value, void* user)
    {
        TerminalEmulator& t = self(user);
        switch (prop) {
        case VTERM_PROP_ALTSCREEN:
            if (bool(value->boolean) != t.m_altScreen) {
                t.m_altScreen = value->boolean;
                Q_EMIT t.bufferSwitched();
            }
            return 1;
        case VTERM_PROP_CURSORVISIBLE:
            t.m_cursorVisible = value->boolean;
            return 1;
        case VTERM_PROP_TITLE:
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
    static int resize(int, int, void*) { return 1; }
    static int pushLine(int columns, const VTermScreenCell* cells, void* user)
    {
        TerminalEmulator& t = self(user);
        int used = columns;
        while (used > 0 && cells[used - 1].chars[0] == 0 && fromVterm(cells[used - 1].attrs) == 0
               && VTERM_COLOR_IS_DEFAULT_BG(&cells[used - 1].bg)) {
            --used;
        }
        t.m_saved.beginLine();
        for (int c = 0; c < used; ++c) {
            if (cells[c].chars[0] != 0 && cells[c].chars[1] != 0) {
                if (const CombiningChars extra(cells[c]); extra.count > 0) {
                    t.m_saved.addCombining(c, extra.view());
                }
            }
            t.m_saved.appendCell(toCellData(cells[c]));
        }
        t.trimSaved();
        return 1;
    }
    static int popLine(int columns, VTermScreenCell* cells, void* user)
    {
        TerminalEmulator& t = self(user);
        if (t.m_altScreen || t.m_saved.empty()) {
            return 0;
        }
        const TerminalLine line = t.m_saved.line(t.m_saved.size() - 1);
        t.m_saved.popBack();
        VTermColor defaultFg;
        VTermColor defaultBg;
        vterm_state_get_default_colors(t.m_state, &defaultFg, &defaultBg);
        auto toColor = [&](const TerminalColor& c, bool background) {
            VTermColor out = background ? defaultBg : defaultFg;
            if (c.kind == TerminalColor::Kind::indexed) {
                vterm_color_indexed(&out, c.index);
            } else if (c.kind == TerminalColor::Kind::rgb) {
                vterm_color_rgb(&out, c.red, c.green, c.blue);
            }
            return out;
        };
        for (int col = 0; col < columns; ++col) {
            VTermScreenCell& cell = cells[col];
            cell = VTermScreenCell{};
            if (std::size_t(col) >= line.cells.size()) {
                cell.width = 1;
                cell.fg = defaultFg;
                cell.bg = defaultBg;
                continue;
            }
            const TerminalCellData& d = line.cells[std::size_t(col)];
            cell.chars[0] = d.width == 0 ? static_cast<std::uint32_t>(-1) : d.ch;
            for (const auto& [at, extra] : line.combining) {
                if (at == col) {
                    for (std::size_t k = 0; k < extra.size() && k + 1 < VTERM_MAX_CHARS_PER_CELL; ++k) {
                        cell.chars[k + 1] = extra[k];
                    }
                }
            }
            cell.width = char(std::max<int>(d.width, 1));
            cell.attrs.bold = (d.attrs & TerminalAttr::bold) != 0;
            cell.attrs.italic = (d.attrs & TerminalAttr::italic) != 0;
            cell.attrs.underline = (d.attrs & TerminalAttr::doubleUnderline) ? VTERM_UNDERLINE_DOUBLE
                : (d.attrs & TerminalAttr::underline)                        ? VTERM_UNDERLINE_SINGLE
                                                                             : VTERM_UNDERLINE_OFF;
            cell.attrs.blink = (d.attrs & TerminalAttr::blink) != 0;
            cell.attrs.reverse = (d.attrs & TerminalAttr::reverse) != 0;
            cell.attrs.strike = (d.attrs & TerminalAttr::strike) != 0;
            cell.fg = toColor(d.fg, false);
            cell.bg = toColor(d.bg, true);
        }
        return 1;
    }
    static int osc(const char* command, std::size_t length, void* user)
    {
        TerminalEmulator& t = self(user);
        if (!t.onPrivateOsc) {
            return 0;
        }
        const QString text = QString::fromUtf8(command, qsizetype(length));
        const qsizetype sep = text.indexOf(QLatin1Char(';'));
        const QString code = sep < 0 ? text : text.left(sep);
        const QStringList params = sep < 0 ? QStringList() : text.mid(sep + 1).split(QLatin1Char(';'));
        t.onPrivateOsc(code, params);
        return 1;
    }
    static void output(const char* data, std::size_t length, void* user) { self(user).emitOutput(data, length); }
};

TerminalEmulator::TerminalEmulator(QObject* parent, int maxLines)
    : QObject(parent)
    , m_sink(std::make_unique<Sink>(*this))
    , m_maxLines(std::max(maxLines, 1))
{
    m_vt = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vt, 1);
    vterm_output_set_callback(m_vt, &Callbacks::output, this);
    m_screen = vterm_obtain_screen(m_vt);
    m_state = vterm_obtain_state(m_vt);
    static const VTermScreenCallbacks screenCallbacks = {
        &Callbacks::damage, nullptr,           &Callbacks::moveCursor, &Callbacks::setTermProp,
        &Callbacks::bell,   &Callbacks::resize, &Callbacks::pushLine,   &Callbacks::popLine,
    };
    vterm_screen_set_callbacks(m_screen, &screenCallbacks, this);
    static const VTermParserCallbacks fallbacks = {
        nullptr, nullptr, nullptr, nullptr, &Callbacks::osc, nullptr, nullptr,
    };
    vterm_screen_set_unrecognised_fallbacks(m_screen, &fallbacks, this);
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_set_damage_merge(m_screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_reset(m_screen, 1);
}

TerminalEmulator::~TerminalEmulator()
{
    vterm_free(m_vt);
}

void TerminalEmulator::write(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    writeBytes(bytes.constData(), std::size_t(bytes.size()));
}

void TerminalEmulator::writeBytes(const char* data, std::size_t length)
{
    if (length == 0) {
        return;
    }
    m_sink->setInput(data, length);
    m_filter.feed(data, length, *m_sink);
    m_sink->flush();
    m_sink->setInput(nullptr, 0);
    vterm_screen_flush_damage(m_screen);
    Q_EMIT changed();
}

void TerminalEmulator::resize(int columns, int rows, int cellWidth, int cellHeight)
{
    if (columns < 1 || rows < 1) {
        return;
    }
    columns = std::max(columns, kMinColumns);
    if (columns == m_columns && rows == m_rows && cellWidth == m_cellWidth && cellHeight == m_cellHeight) {
        return;
    }
    if (columns != m_columns || rows != m_rows) {
        m_columns = columns;
        m_rows = rows;
        vterm_set_size(m_vt, rows, columns);
        vterm_screen_flush_damage(m_screen);
        trimSaved();
    }
    m_cellWidth = cellWidth;
    m_cellHeight = cellHeight;
    if (onResize) {
        onResize(columns, rows, cellWidth, cellHeight);
    }
    Q_EMIT changed();
}

void TerminalEmulator::emitOutput(const char* data, std::size_t length)
{
    if (onOutput && length > 0) {
        onOutput(QString::fromUtf8(data, qsizetype(length)));
    }
}

void TerminalEmulator::textInput(const QString& text)
{
    if (onOutput && !text.isEmpty()) {
        onOutput(text);
    }
}

void TerminalEmulator::paste(const QString& text)
{
    textInput(terminalPastePayload(text, bracketedPasteMode()));
}

bool TerminalEmulator::keyInput(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text)
{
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
    textInput(alt ? QChar(27) + text : text);
    return true;
}

bool TerminalEmulator::mouseInput(const TerminalMouseEvent& event)
{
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
    if (event.isWheel()) {
        if (!terminalMouseModeReportsWheel(mode) || event.release) {
            return std::nullopt;
        }
        return encodeTerminalMouseReport(mouseEncoding(), event.button, cell);
    }
    if (mode == TerminalMouseMode::clickOnly) {
        if (event.release) {
            return std::nullopt;
        }
        return encodeTerminalMouseReport(mouseEncoding(), event.button, cell);
    }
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

TerminalLine TerminalEmulator::screenLine(int row) const
{
    TerminalLine line;
    line.cells.reserve(std::size_t(m_columns));
    VTermScreenCell cell;
    for (int col = 0; col < m_columns; ++col) {
        vterm_screen_get_cell(m_screen, VTermPos{row, col}, &cell);
        appendCell(line, cell);
    }
    return line;
}

TerminalLine TerminalEmulator::line(int index) const
{
    const int saved = savedLineCount();
    if (index < 0 || index >= saved + m_rows) {
        return {};
    }
    if (index < saved) {
        return m_saved.line(index);
    }
    return screenLine(index - saved);
}

QString TerminalEmulator::lineText(int index) const
{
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
    from.y = std::clamp(from.y, 0, last);
    to.y = std::clamp(to.y, 0, last);
    QStringList lines;
    for (int y = from.y; y <= to.y; ++y) {
        const int begin = y == from.y ? from.x : 0;
        const int end = y == to.y ? to.x : m_columns;
        QString text = line(y).textOf(begin, end);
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
    return {pos.col, pos.row + savedLineCount()};
}

void TerminalEmulator::trimSaved()
{
    m_saved.popFront(m_saved.size() + m_rows - m_maxLines);
}

void TerminalEmulator::dropSavedLines(int count)
{
    count = std::min<int>(count, m_saved.size());
    if (count <= 0) {
        return;
    }
    m_saved.popFront(count);
    Q_EMIT changed();
}
