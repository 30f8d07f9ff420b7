/*
 * Holds a view's pointer-suspension count and its selection in running line numbers. It turns the
 * selection into text by converting those numbers to the emulator's line indices. Every change to
 * the selection emits changed.
 */
#include "models/terminal/terminal_controller.h"

#include <algorithm>

#include "models/terminal/terminal_emulator.h"

void TerminalController::suspendPointerInput()
{
    // Nests: two suspends and one resume still leave the view suspended.
    ++m_suspended;
}

void TerminalController::resumePointerInput()
{
    // Floors at 0, so an extra resume cannot cancel a later suspend.
    m_suspended = std::max(m_suspended - 1, 0);
}

void TerminalController::setSelection(const TerminalSelection& selection)
{
    m_selection = selection;
    Q_EMIT changed();
}

void TerminalController::clearSelection()
{
    // Emits only when there was a selection to drop.
    if (m_selection) {
        m_selection.reset();
        Q_EMIT changed();
    }
}

void TerminalController::selectAll(const TerminalEmulator& terminal)
{
    const qint64 first = terminal.firstLineNumber();
    setSelection({terminal.isUsingAltBuffer(), {first, 0}, {first + terminal.lineCount() - 1, terminal.columns()}});
}

std::optional<QString> TerminalController::selectedText(const TerminalEmulator& terminal) const
{
    // A selection made in the other buffer gives nothing until that buffer is active again.
    if (!m_selection || m_selection->alternate != terminal.isUsingAltBuffer()) {
        return std::nullopt;
    }
    TerminalCaret from = m_selection->base;
    TerminalCaret to = m_selection->extent;
    if (to.line < from.line || (to.line == from.line && to.column < from.column)) {
        std::swap(from, to);
    }
    const qint64 first = terminal.firstLineNumber();
    if (to.line < first) {
        return std::nullopt; // every selected line has left the ring
    }
    if (from.line < first) {
        from = {first, 0};
    }
    // TerminalCell takes the column first, then the line index.
    return terminal.textBetween({from.column, int(from.line - first)}, {to.column, int(to.line - first)});
}
