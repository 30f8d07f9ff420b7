/*
 * Draws a terminal emulator's grid in a scroll area and turns keys, mouse buttons, wheel and
 * input-method text into terminal input. The vertical scroll bar counts whole buffer lines, from 0
 * to the line count minus the rows, and a follow flag keeps it at the bottom until the user
 * scrolls away. Each visible row is painted in passes: backgrounds, then text (plain ASCII in
 * runs, any other character alone), then the selection, then the cursor; the painted signal
 * follows. Selections live in the controller, with absolute line numbers and a buffer flag. Font
 * metrics fix the cell size once, and every resize recomputes the emulator's grid from it.
 */
#include "desktop/widgets/terminal_view.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "common/launcher.h"
#include "models/terminal/terminal_shortcuts.h"

namespace {

// The angle delta of one standard wheel step, in Qt's eighths of a degree.
constexpr int kWheelNotch = 120;

// Only the three main buttons can be reported to the program; any other button has no code.
std::optional<int> buttonCode(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton:
        return TerminalMouseCode::left;
    case Qt::MiddleButton:
        return TerminalMouseCode::middle;
    case Qt::RightButton:
        return TerminalMouseCode::right;
    default:
        return std::nullopt;
    }
}

// Keypad and group-switch flags are dropped, so bindings and reports compare only Shift, Ctrl, Alt
// and Meta.
Qt::KeyboardModifiers keyModifiers(Qt::KeyboardModifiers m)
{
    return m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

// One character over its cells, centred when its glyph is narrower. The marks the font sets on
// the letter (composing them, or with no advance of their own) are shaped with it; a font that
// gives a mark an advance would push it into the next cell, so such a mark goes over the letter
// on its own, its ink centred.
void drawCharacter(QPainter& p, const QRectF& cells, qreal baseline, char32_t ch, const std::u32string* marks)
{
    const QFontMetricsF metrics(p.font());
    QString text = QString::fromUcs4(&ch, 1);
    const qreal letter = metrics.horizontalAdvance(text);
    // Marks join the letter while the shaped text grows by at most half a pixel; the first mark
    // that widens it stops the joining, and that mark and all later ones are drawn one at a time.
    std::size_t joined = 0;
    for (; marks && joined < marks->size(); ++joined) {
        const QString more = text + QString::fromUcs4(&(*marks)[joined], 1);
        if (metrics.horizontalAdvance(more) > letter + 0.5) {
            break;
        }
        text = more;
    }
    // Example: an 8-pixel glyph in a 16-pixel wide cell starts 4 pixels in; a glyph wider than its
    // cells starts at their left edge.
    p.drawText(QPointF(cells.left() + std::max<qreal>((cells.width() - letter) / 2, 0), baseline), text);
    for (std::size_t k = joined; marks && k < marks->size(); ++k) {
        const QString mark = QString::fromUcs4(&(*marks)[k], 1);
        const QRectF ink = metrics.boundingRect(mark);
        // Each leftover mark's ink box is centred on the cells; subtracting its left bearing
        // centres the ink rather than the pen origin.
        p.drawText(QPointF(cells.left() + (cells.width() - ink.width()) / 2 - ink.left(), baseline), mark);
    }
}

} // namespace

QColor TerminalPalette::color(const TerminalColor& c, bool isBackground) const
{
    switch (c.kind) {
    case TerminalColor::Kind::standard:
        // The default colour depends on the role: background or foreground.
        return isBackground ? background : foreground;
    case TerminalColor::Kind::rgb:
        return QColor(c.red, c.green, c.blue);
    case TerminalColor::Kind::indexed:
        break;
    }
    // Indexes 0 to 15 use the palette's own ANSI colours.
    const int i = c.index;
    if (i < 16) {
        return ansi[std::size_t(i)];
    }
    // 16 to 231 form a 6 by 6 by 6 cube with red as the slowest digit: index 196 gives v 180 and
    // steps 5, 0 and 0, which is (255, 0, 0).
    if (i < 232) {
        static constexpr int steps[6] = {0, 95, 135, 175, 215, 255};
        const int v = i - 16;
        return QColor(steps[v / 36], steps[(v / 6) % 6], steps[v % 6]);
    }
    // The rest is a grey ramp rising by 10 per index: 232 gives 8 and 255 gives 238.
    const int grey = 8 + 10 * (i - 232);
    return QColor(grey, grey, grey);
}

QFont terminalFont()
{
    // A family list takes no generic name: its first installed family would become the font (a
    // colour emoji font, which holds digits for its keycaps, drew them a third of a letter high).
    // Each generic name goes in as the family the platform resolves it to.
    const auto resolved = [](const QString& generic, QFont::StyleHint hint) {
        QFont font(generic);
        font.setStyleHint(hint);
        return QFontInfo(font).family();
    };
    const QString monospace = resolved(QStringLiteral("monospace"), QFont::Monospace);
    QStringList families{monospace,
                         QStringLiteral("Menlo"),
                         QStringLiteral("Monaco"),
                         QStringLiteral("Consolas"),
                         QStringLiteral("Liberation Mono"),
                         QStringLiteral("Courier New"),
                         QStringLiteral("Noto Sans Mono CJK SC"),
                         QStringLiteral("Noto Sans Mono CJK TC"),
                         QStringLiteral("Noto Sans Mono CJK KR"),
                         QStringLiteral("Noto Sans Mono CJK JP"),
                         QStringLiteral("Noto Sans Mono CJK HK"),
                         QStringLiteral("Noto Color Emoji"),
                         QStringLiteral("Noto Sans Symbols"),
                         monospace,
                         resolved(QStringLiteral("sans-serif"), QFont::SansSerif)};
    // removeDuplicates keeps each name's first place, so the resolved monospace family stays first
    // and its later entry drops out.
    families.removeDuplicates();
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // The view derives its row height from this pixel size: ceil(13 * 1.2) = 16.
    font.setPixelSize(13);
    return font;
}

TerminalView::TerminalView(WindowContext& ctx, TerminalEmulator& terminal, TerminalController& controller,
                           QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_ctx(ctx)
    , m_terminal(&terminal)
    , m_controller(&controller)
    , m_font(terminalFont())
{
    m_boldFont = m_font;
    m_boldFont.setBold(true);
    const QFontMetricsF metrics(m_font);
    // The cell width is the advance of a wide Latin letter; a font that reports none falls back to
    // 8 pixels.
    m_cellWidth = metrics.horizontalAdvance(QLatin1Char('W'));
    if (m_cellWidth <= 0) {
        m_cellWidth = 8;
    }
    m_cellHeight = std::ceil(m_font.pixelSize() * 1.2);
    // Half the spare row height goes above the font's ascent, so the font's line sits centred in
    // the row.
    m_ascent = metrics.ascent() + (m_cellHeight - metrics.height()) / 2;

    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    // Scroll bar values are whole buffer lines, so one step is one line.
    verticalScrollBar()->setSingleStep(1);

    // Emulator changes update the scroll range and repaint; controller changes only repaint.
    connect(&terminal, &TerminalEmulator::changed, this, &TerminalView::onTerminalChanged);
    connect(&terminal, &TerminalEmulator::bufferSwitched, this, &TerminalView::onBufferSwitched);
    connect(&controller, &TerminalController::changed, viewport(), qOverload<>(&QWidget::update));
    // The baseline for counting lines dropped from the top on the next change.
    m_lastFirstLine = terminal.firstLineNumber();
    updateScrollRange();
}

TerminalView::~TerminalView() = default;

void TerminalView::setPadding(const QMargins& padding)
{
    m_padding = padding;
    // The grid is recomputed because the padding takes space from it.
    resizeTerminalToView();
    viewport()->update();
}

void TerminalView::setTerminalPalette(const TerminalPalette& palette)
{
    m_palette = palette;
    viewport()->update();
}

int TerminalView::scrollLine() const
{
    return std::clamp(verticalScrollBar()->value(), 0, maxScrollLine());
}

int TerminalView::maxScrollLine() const
{
    // Example: 1000 lines with 24 rows give 976; a buffer shorter than the screen gives 0.
    return m_terminal ? std::max(m_terminal->lineCount() - m_terminal->rows(), 0) : 0;
}

void TerminalView::scrollToLine(int line)
{
    verticalScrollBar()->setValue(std::clamp(line, 0, maxScrollLine()));
}

TerminalCell TerminalView::cellAt(QPointF position) const
{
    if (!m_terminal) {
        return {};
    }
    // Cells come from flooring the offset past the padding, then clamping into the grid, so points
    // in the padding or beyond map to the nearest edge cell; the line is a buffer index, not an
    // absolute number.
    const int column = int(std::floor((position.x() - m_padding.left()) / m_cellWidth));
    const int line = scrollLine() + int(std::floor((position.y() - m_padding.top()) / m_cellHeight));
    return {std::clamp(column, 0, m_terminal->columns() - 1), std::clamp(line, 0, m_terminal->lineCount() - 1)};
}

QPointF TerminalView::positionOfCell(TerminalCell cell) const
{
    // The inverse of cellAt: a cell's top-left pixel, unclamped, so lines above the view give a
    // negative y.
    return {m_padding.left() + cell.x * m_cellWidth, m_padding.top() + (cell.y - scrollLine()) * m_cellHeight};
}

TerminalCaret TerminalView::caretAt(QPointF position) const
{
    // A caret lies between cells, so the column rounds to the nearest boundary and may equal
    // columns, just past the last cell: with cell width 8 and left padding 5, x 16 gives 1.375,
    // caret 1, and x 17 gives 1.5, caret 2. Adding firstLineNumber makes the line absolute, so it
    // still names the same text after old lines drop.
    const int column = int(std::lround((position.x() - m_padding.left()) / m_cellWidth));
    const int line = scrollLine() + int(std::floor((position.y() - m_padding.top()) / m_cellHeight));
    return {m_terminal->firstLineNumber() + std::clamp(line, 0, m_terminal->lineCount() - 1),
            std::clamp(column, 0, m_terminal->columns())};
}

void TerminalView::updateScrollRange()
{
    if (!m_terminal) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // Signals are blocked so these changes do not reach scrollContentsBy and reset the follow
    // flag.
    const QSignalBlocker blocker(bar);
    const int value = bar->value();
    bar->setPageStep(m_terminal->rows());
    bar->setRange(0, maxScrollLine());
    // Following output pins the view to the newest lines; otherwise the old position is kept,
    // clamped into the new range.
    bar->setValue(m_followOutput ? maxScrollLine() : std::clamp(value, 0, maxScrollLine()));
}

void TerminalView::onTerminalChanged()
{
    const qint64 first = m_terminal->firstLineNumber();
    const auto dropped = int(first - m_lastFirstLine);
    m_lastFirstLine = first;
    if (!m_followOutput && dropped > 0) {
        // Keep showing the same lines while the ring drops old ones.
        const QSignalBlocker blocker(verticalScrollBar());
        verticalScrollBar()->setValue(std::max(verticalScrollBar()->value() - dropped, 0));
    }
    updateScrollRange();
    viewport()->update();
}

void TerminalView::onBufferSwitched()
{
    // A switch of screens ends any selection and goes back to following output, since the
    // selection's lines belong to the other buffer.
    m_selecting = false;
    if (m_controller) {
        m_controller->clearSelection();
    }
    m_followOutput = true;
    m_lastFirstLine = m_terminal->firstLineNumber();
    updateScrollRange();
    viewport()->update();
}

void TerminalView::scrollContentsBy(int, int)
{
    // Reaching the bar's maximum turns following on, and any position above it turns it off;
    // painting reads scrollLine, so the pixel deltas are not used.
    m_followOutput = verticalScrollBar()->value() >= maxScrollLine();
    viewport()->update();
}

void TerminalView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    resizeTerminalToView();
}

void TerminalView::resizeTerminalToView()
{
    // A view not yet shown has no layout of its own: its size is a placeholder, and the
    // emulator keeps its own until the view is shown at its real size.
    if (!m_terminal || !isVisible()) {
        return;
    }
    const QSize size = viewport()->size();
    // Example: a 650 by 400 viewport with padding 5, 2, 5, 2 and 8 by 16 cells gives 80 columns
    // and 24 rows.
    const int columns = int(std::floor((size.width() - m_padding.left() - m_padding.right()) / m_cellWidth));
    const int rows = int(std::floor((size.height() - m_padding.top() - m_padding.bottom()) / m_cellHeight));
    // A view smaller than one cell leaves the emulator's size unchanged.
    if (columns < 1 || rows < 1) {
        return;
    }
    // The cell's pixel size is passed along as well, rounded to whole pixels.
    m_terminal->resize(columns, rows, int(std::lround(m_cellWidth)), int(std::lround(m_cellHeight)));
    updateScrollRange();
}

void TerminalView::paintEvent(QPaintEvent*)
{
    // Declared before the painter: emitted once it has finished.
    const auto paintedGuard = qScopeGuard([this] { Q_EMIT painted(); });
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), m_palette.background);
    if (!m_terminal) {
        return;
    }
    const TerminalEmulator& t = *m_terminal;
    const int top = scrollLine();
    // Rows start below the top padding, and the extra row covers one cut off at the bottom: height
    // 400, top padding 2 and rows of 16 give ceil(24.875) + 1 = 26.
    const int visible = int(std::ceil((viewport()->height() - m_padding.top()) / m_cellHeight)) + 1;
    const int columns = t.columns();

    // The selection as line indexes of the active buffer.
    std::optional<std::pair<TerminalCaret, TerminalCaret>> selected;
    // A selection made in the other buffer is not drawn.
    if (m_controller && m_controller->selection() && m_controller->selection()->alternate == t.isUsingAltBuffer()) {
        TerminalCaret a = m_controller->selection()->base;
        TerminalCaret b = m_controller->selection()->extent;
        // The endpoints are ordered so a comes first whichever way the drag went, then turned into
        // buffer indexes.
        if (b.line < a.line || (b.line == a.line && b.column < a.column)) {
            std::swap(a, b);
        }
        a.line -= t.firstLineNumber();
        b.line -= t.firstLineNumber();
        selected = std::make_pair(a, b);
    }
    const TerminalCell cursor = t.cursor();

    for (int r = 0; r < visible; ++r) {
        const int index = top + r;
        if (index >= t.lineCount()) {
            break;
        }
        const qreal y = m_padding.top() + r * m_cellHeight;
        const TerminalLine line = t.line(index);
        // Cells past the grid's column count are not drawn.
        const int used = std::min<int>(int(line.cells.size()), columns);
        // Reverse video swaps the resolved colours, so a cell with default colours draws the
        // background colour on the foreground colour.
        auto colours = [&](const TerminalCellData& c) {
            QColor fg = m_palette.color(c.fg, false);
            QColor bg = m_palette.color(c.bg, true);
            if (c.attrs & TerminalAttr::reverse) {
                std::swap(fg, bg);
            }
            return std::make_pair(fg, bg);
        };
        for (int col = 0; col < used; ++col) {
            const TerminalCellData& c = line.cells[std::size_t(col)];
            const QColor bg = colours(c).second;
            // Default backgrounds are already filled; a wide character's background spans all of
            // its cells.
            if (bg != m_palette.background) {
                p.fillRect(QRectF(m_padding.left() + col * m_cellWidth, y, m_cellWidth * std::max<int>(c.width, 1),
                                  m_cellHeight),
                           bg);
            }
        }
        // Plain ASCII cells of one style go out as one run. Any other character (beyond ASCII,
        // wide, or carrying combining marks) is drawn alone over its cells, centred when its
        // font's glyph is narrower, so a glyph from a fallback font cannot shift the rest.
        auto marks = line.combining.cbegin();
        const auto marksAt = [&](int column) -> const std::u32string* {
            // One forward iterator walks the marks, because columns only grow within a row; the
            // lookup needs line.combining to be ordered by column.
            while (marks != line.combining.cend() && marks->first < column) {
                ++marks;
            }
            return marks != line.combining.cend() && marks->first == column ? &marks->second : nullptr;
        };
        int col = 0;
        while (col < used) {
            const TerminalCellData& c = line.cells[std::size_t(col)];
            // The width-0 continuation cells of a wide character carry no marks of their own.
            const std::u32string* ownMarks = c.width == 0 ? nullptr : marksAt(col);
            // Empty cells, continuation cells and spaces without marks draw no text.
            if (c.ch == 0 || c.width == 0 || (c.ch == U' ' && !ownMarks)) {
                ++col;
                continue;
            }
            const QColor fg = colours(c).first;
            const bool plain = c.ch < 128 && c.width == 1 && !ownMarks;
            int end = col + 1;
            // Bold uses the bold copy of the font, and italic is set for each run.
            QFont font = (c.attrs & TerminalAttr::bold) ? m_boldFont : m_font;
            font.setItalic((c.attrs & TerminalAttr::italic) != 0);
            p.setFont(font);
            p.setPen(fg);
            const qreal x = m_padding.left() + col * m_cellWidth;
            const qreal baseline = y + m_ascent;
            if (plain) {
                QString text(QLatin1Char(char(c.ch)));
                while (end < used) {
                    const TerminalCellData& n = line.cells[std::size_t(end)];
                    // A run stops at a cell with other attributes or another text colour, at a
                    // non-ASCII or wide cell, and at a cell with marks; the background colour does
                    // not split a run, as it was filled earlier.
                    if (n.ch >= 128 || n.width != 1 || n.attrs != c.attrs || colours(n).first != fg || marksAt(end)) {
                        break;
                    }
                    // An empty cell inside a run keeps its place as a space, so later letters stay
                    // aligned.
                    text += QLatin1Char(n.ch == 0 ? ' ' : char(n.ch));
                    ++end;
                }
                // Blanks at a run's end draw nothing (its underline still spans them).
                while (text.endsWith(QLatin1Char(' '))) {
                    text.chop(1);
                }
                p.drawText(QPointF(x, baseline), text);
            } else {
                drawCharacter(p, QRectF(x, y, std::max<int>(c.width, 1) * m_cellWidth, m_cellHeight), baseline, c.ch,
                              ownMarks);
            }
            // Lines span the run or the wide character's cells: a run of 5 gives 5 cells, a single
            // wide character 2.
            const qreal width = (end - col) * std::max<int>(c.width, 1) * m_cellWidth;
            if (c.attrs & (TerminalAttr::underline | TerminalAttr::doubleUnderline)) {
                // Both underline attributes draw one line along the row's bottom pixel.
                p.drawLine(QPointF(x, y + m_cellHeight - 1), QPointF(x + width, y + m_cellHeight - 1));
            }
            if (c.attrs & TerminalAttr::strike) {
                p.drawLine(QPointF(x, y + m_cellHeight / 2), QPointF(x + width, y + m_cellHeight / 2));
            }
            col = end;
        }
        // The selection is painted over the text: from the first caret's column to the end of its
        // line, full width in between, and up to the last caret's column on its line. Example:
        // from column 3 to column 7 two lines later, with 80 columns, covers 3 to 80, 0 to 80,
        // then 0 to 7.
        if (selected && index >= selected->first.line && index <= selected->second.line) {
            const int from = index == selected->first.line ? selected->first.column : 0;
            const int to = index == selected->second.line ? selected->second.column : columns;
            if (to > from) {
                p.fillRect(QRectF(m_padding.left() + from * m_cellWidth, y, (to - from) * m_cellWidth, m_cellHeight),
                           m_palette.selection);
            }
        }
        // The cursor block is painted last, over any selection.
        if (t.cursorVisible() && index == cursor.y) {
            p.fillRect(cursorRect(line), m_palette.cursor);
        }
    }
}

QRectF TerminalView::cursorRect(const TerminalLine& line) const
{
    // The block covers the whole character under it: both cells of a wide one.
    TerminalCell at = m_terminal->cursor();
    int cells = 1;
    const auto widthAt = [&](int column) {
        return column >= 0 && column < int(line.cells.size()) ? line.cells[std::size_t(column)].width : 1;
    };
    // On the first half of a wide character the block takes two cells; on its width-0 second half
    // it moves back one cell and takes two. A column outside the line counts as width 1.
    if (widthAt(at.x) == 2) {
        cells = 2;
    } else if (widthAt(at.x) == 0 && widthAt(at.x - 1) == 2) {
        --at.x;
        cells = 2;
    }
    return {positionOfCell(at), QSizeF(cells * m_cellWidth, m_cellHeight)};
}

bool TerminalView::event(QEvent* event)
{
    // Keys the terminal uses go to it before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride && wantsKey(static_cast<QKeyEvent*>(event))) {
        // Accepting the override stops the window's shortcuts from firing and sends the key to
        // keyPressEvent instead.
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

bool TerminalView::wantsKey(const QKeyEvent* event) const
{
    const Qt::KeyboardModifiers mods = keyModifiers(event->modifiers());
    const auto key = Qt::Key(event->key());
    // Meta combinations are always left to the window.
    if (mods.testFlag(Qt::MetaModifier)) {
        return false;
    }
    const QKeyCombination combination(mods, key);
    for (const auto& binding : m_shortcuts) {
        if (binding.first == combination) {
            return true;
        }
    }
    // Ctrl with Tab or Page Up/Down moves between the window's tabs.
    const bool tabKey = key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    // Every other key is wanted, including plain Tab and Ctrl with any other key.
    return !(mods.testFlag(Qt::ControlModifier) && tabKey);
}

bool TerminalView::focusNextPrevChild(bool)
{
    // Without this, Tab and Backtab would move the focus instead of reaching keyPressEvent.
    return false; // Tab goes to the remote program
}

bool TerminalView::handleKey(QKeyEvent* event, TerminalKeyEvent::Kind kind)
{
    if (!m_terminal) {
        return false;
    }
    const Qt::KeyboardModifiers mods = keyModifiers(event->modifiers());
    const TerminalKeyEvent key{kind, Qt::Key(event->key()), mods, event->text()};
    if (m_keyHandler) {
        // The installed key handler sees every key first: handled consumes it, skipped hands it
        // back to Qt, and any other result falls through to the view's own handling.
        const TerminalKeyResult result = m_keyHandler(key);
        if (result == TerminalKeyResult::handled) {
            return true;
        }
        if (result == TerminalKeyResult::skipped) {
            return false;
        }
    }
    // Releases go only to that handler; the shortcuts and the program act on presses and repeats.
    if (kind == TerminalKeyEvent::Kind::up) {
        return false;
    }
    const QKeyCombination combination(mods, Qt::Key(event->key()));
    for (const auto& [binding, action] : m_shortcuts) {
        if (binding == combination) {
            switch (action) {
            case TerminalViewAction::copy:
                copySelection();
                break;
            case TerminalViewAction::paste:
                pasteClipboard();
                break;
            case TerminalViewAction::selectAll:
                selectAll();
                break;
            }
            return true;
        }
    }
    // Input the program takes scrolls the view to the bottom; when that moves the bar,
    // scrollContentsBy turns following back on.
    if (m_terminal->keyInput(Qt::Key(event->key()), mods, event->text())) {
        scrollToLine(maxScrollLine());
        return true;
    }
    return false;
}

void TerminalView::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeated presses are passed on as repeats.
    if (handleKey(event, event->isAutoRepeat() ? TerminalKeyEvent::Kind::repeat : TerminalKeyEvent::Kind::down)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TerminalView::keyReleaseEvent(QKeyEvent* event)
{
    // Auto-repeat releases are not passed to handleKey, so a held key sends a single release.
    if (!event->isAutoRepeat() && handleKey(event, TerminalKeyEvent::Kind::up)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyReleaseEvent(event);
}

void TerminalView::mousePressEvent(QMouseEvent* event)
{
    // All pointer input is ignored while the controller does not take it.
    if (!m_terminal || !m_controller || !m_controller->takesPointerInput()) {
        return;
    }
    const TerminalCell cell = cellAt(event->position());
    const auto code = buttonCode(event->button());
    // While the program tracks the mouse, a press of one of the three main buttons is reported
    // with its cell and remembered, so only its own release is reported back. With tracking off, a
    // left press starts a selection collapsed at the caret, in the current buffer.
    if (code && m_terminal->mouseMode() != TerminalMouseMode::none) {
        m_terminal->mouseInput({*code, false, cell, keyModifiers(event->modifiers())});
        m_reportedButton = event->button();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        const TerminalCaret caret = caretAt(event->position());
        m_controller->setSelection({m_terminal->isUsingAltBuffer(), caret, caret});
        m_selecting = true;
    }
}

void TerminalView::mouseMoveEvent(QMouseEvent* event)
{
    // Only a left drag started in this view extends the selection; the drag ends if the controller
    // stops taking input or the selection is cleared elsewhere.
    if (!m_selecting || !m_controller || !event->buttons().testFlag(Qt::LeftButton)) {
        return;
    }
    if (!m_controller->takesPointerInput() || !m_controller->selection()) {
        m_selecting = false;
        return;
    }
    TerminalSelection selection = *m_controller->selection();
    // The base stays where the press was, and only the extent follows the pointer.
    selection.extent = caretAt(event->position());
    m_controller->setSelection(selection);
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_terminal || !m_controller || !m_controller->takesPointerInput()) {
        return;
    }
    const TerminalCell cell = cellAt(event->position());
    // The release of the reported button is reported as well and does nothing else.
    if (m_reportedButton != Qt::NoButton && m_reportedButton == event->button()) {
        m_reportedButton = Qt::NoButton;
        if (const auto code = buttonCode(event->button())) {
            m_terminal->mouseInput({*code, true, cell, keyModifiers(event->modifiers())});
        }
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_selecting = false;
    } else if (event->button() == Qt::RightButton && m_secondaryTap) {
        // The secondary tap gets the point in viewport coordinates and the clamped cell under it.
        m_secondaryTap(event->position().toPoint(), cell);
    }
}

void TerminalView::wheelEvent(QWheelEvent* event)
{
    if (!m_terminal || !m_terminal->isUsingAltBuffer()) {
        // In the main buffer the user-scroll filter can refuse the scroll; the event is still
        // accepted, so no parent widget scrolls instead.
        if (m_allowsUserScroll && !m_allowsUserScroll()) {
            event->accept();
            return;
        }
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // The alternate screen does not scroll: each wheel line goes to the program.
    m_wheelRemainder += event->angleDelta().y();
    // Partial deltas add up across events and only whole notches are sent, the rest kept: deltas
    // of 40, 40 and 50 total 130, sending one notch and keeping 10. Integer division truncates
    // toward zero, so -130 sends one notch down and keeps -10.
    const int notches = m_wheelRemainder / kWheelNotch;
    m_wheelRemainder -= notches * kWheelNotch;
    // Each notch becomes QApplication::wheelScrollLines() lines, positive for up.
    sendWheelLines(notches * QApplication::wheelScrollLines(), event->position(), keyModifiers(event->modifiers()));
    event->accept();
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event)
{
    // Composed text (dead keys, input methods) arrives only here.
    if (m_terminal && !event->commitString().isEmpty()) {
        // Only committed text goes to the terminal; pre-edit text is not shown.
        m_terminal->textInput(event->commitString());
        scrollToLine(maxScrollLine());
    }
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle && m_terminal) {
        // The input method places its window at the cursor's block.
        return cursorRect(m_terminal->line(m_terminal->cursor().y)).toRect();
    }
    if (query == Qt::ImFont) {
        return m_font;
    }
    return QAbstractScrollArea::inputMethodQuery(query);
}

void TerminalView::sendWheelLines(int lines, QPointF position, Qt::KeyboardModifiers modifiers)
{
    // Positive counts go up, and zero sends nothing. In a mode that reports the wheel, each line
    // becomes a wheel report at the pointer's cell; otherwise each line is an Up or Down key.
    const bool up = lines > 0;
    const bool tracked = terminalMouseModeReportsWheel(m_terminal->mouseMode());
    for (int k = 0; k < std::abs(lines); ++k) {
        if (tracked) {
            m_terminal->mouseInput({up ? TerminalMouseCode::wheelUp : TerminalMouseCode::wheelDown, false,
                                    cellAt(position), modifiers});
        } else {
            m_terminal->keyInput(up ? Qt::Key_Up : Qt::Key_Down, {}, {});
        }
    }
}

void TerminalView::copySelection()
{
    if (m_terminal && m_controller) {
        copyTerminalSelection(m_ctx, *m_terminal, *m_controller);
    }
}

void TerminalView::pasteClipboard()
{
    if (!m_terminal) {
        return;
    }
    // Pasted text brings the view back to the bottom, just like typed input.
    if (const auto text = Clipboard::of(m_ctx).text()) {
        m_terminal->paste(*text);
        scrollToLine(maxScrollLine());
    }
}

void TerminalView::selectAll()
{
    if (m_terminal && m_controller) {
        m_controller->selectAll(*m_terminal);
    }
}
