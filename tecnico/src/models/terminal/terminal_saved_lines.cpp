/*
 * Keeps scrolled-off lines as runs in a ring of cells, indexed by a ring of start positions, with
 * combining characters in a third ring sorted by line; lines enter at the newest end and leave at
 * either end.
 */
#include "models/terminal/terminal_saved_lines.h"

void TerminalSavedLines::beginLine()
{
    // The new line starts where the cells end and stays empty until cells are appended, since it
    // ends at the next line's start or the ring's end.
    m_lines.pushBack(cellsEnd());
}

void TerminalSavedLines::addCombining(int column, std::u32string_view chars)
{
    Combining entry;
    // Always the newest line; characters beyond kMaxCombining are dropped.
    entry.line = m_lines.firstNumber() + m_lines.size() - 1;
    entry.column = column;
    entry.count = std::uint8_t(std::min(chars.size(), kMaxCombining));
    std::copy_n(chars.begin(), entry.count, entry.chars);
    m_combining.pushBack(entry);
}

void TerminalSavedLines::popFront(int count)
{
    if (count <= 0 || m_lines.empty()) {
        return;
    }
    const std::size_t lines = std::min(std::size_t(count), m_lines.size());
    // Cells up to the end of the last removed line go: with lines starting at cells 10, 13 and 20
    // and the cell ring starting at 10, removing two lines drops 20 - 10 = 10 cells.
    m_cells.popFront(std::size_t(lineEnd(lines - 1) - m_cells.firstNumber()));
    m_lines.popFront(lines);
    // Entries are sorted by line, so those of removed lines are all at the front.
    while (!m_combining.empty() && m_combining[0].line < m_lines.firstNumber()) {
        m_combining.popFront(1);
    }
}

void TerminalSavedLines::popBack()
{
    if (m_lines.empty()) {
        return;
    }
    const std::uint64_t number = m_lines.firstNumber() + m_lines.size() - 1;
    m_cells.popBack(std::size_t(cellsEnd() - m_lines.back()));
    m_lines.popBack(1);
    while (!m_combining.empty() && m_combining.back().line == number) {
        m_combining.popBack(1);
    }
}

TerminalLine TerminalSavedLines::line(int index) const
{
    TerminalLine out;
    // An index outside the saved lines gives an empty line.
    if (index < 0 || index >= size()) {
        return out;
    }
    // Running numbers become ring indexes by subtracting the ring's first number.
    const std::uint64_t start = m_lines[std::size_t(index)];
    const std::size_t first = std::size_t(start - m_cells.firstNumber());
    const std::size_t width = std::size_t(lineEnd(std::size_t(index)) - start);
    out.cells.reserve(width);
    for (std::size_t k = 0; k < width; ++k) {
        out.cells.push_back(m_cells[first + k]);
    }
    // The first combining entry of the line, by halving.
    const std::uint64_t number = m_lines.firstNumber() + std::size_t(index);
    std::size_t low = 0;
    std::size_t high = m_combining.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (m_combining[mid].line < number) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    for (std::size_t k = low; k < m_combining.size() && m_combining[k].line == number; ++k) {
        const Combining& c = m_combining[k];
        out.combining.emplace_back(c.column, std::u32string(c.chars, c.count));
    }
    return out;
}
