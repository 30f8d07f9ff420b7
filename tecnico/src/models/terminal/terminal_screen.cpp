/*
 * Holds a screen's cells in one array of physical rows reached through a row map. resize rebuilds
 * both, erase and moveCells change cells, and rotateRows only permutes the map, so a scroll costs
 * one rotation of row numbers. line and cellData read rows for the view.
 */
#include "models/terminal/terminal_screen.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <type_traits>

// moveCells copies cells with memmove, which needs this.
static_assert(std::is_trivially_copyable_v<TerminalScreen::Cell>);

void TerminalScreen::resize(int rows, int columns, const Pen& pen)
{
    Cell blank;
    blank.pen = pen;
    std::vector<Cell> cells(std::size_t(rows) * std::size_t(columns), blank);
    const int keptRows = std::min(rows, m_rows);
    const int keptColumns = std::min(columns, m_columns);
    // Copying goes through row(), which still reads the old map and width, so the map is reset and
    // the sizes set only afterwards, leaving each row in order. From 24 x 80 to 30 x 100, rows 0
    // to 23 keep columns 0 to 79.
    for (int r = 0; r < keptRows; ++r) {
        std::copy_n(row(r), keptColumns, &cells[std::size_t(r) * std::size_t(columns)]);
    }
    m_cells = std::move(cells);
    m_map.resize(std::size_t(rows));
    std::iota(m_map.begin(), m_map.end(), 0);
    m_rows = rows;
    m_columns = columns;
}

void TerminalScreen::erase(int startRow, int endRow, int startColumn, int endColumn, bool selective, const Pen& pen)
{
    startColumn = std::max(startColumn, 0);
    endColumn = std::min(endColumn, m_columns);
    for (int r = std::max(startRow, 0); r < std::min(endRow, m_rows); ++r) {
        Cell* cells = row(r);
        for (int c = startColumn; c < endColumn; ++c) {
            Cell& cell = cells[c];
            if (selective && cell.isProtected) {
                continue;
            }
            // Only the first character is cleared; the later ones are stale and ignored. An erased
            // cell loses its protection.
            cell.chars[0] = 0;
            cell.pen = pen;
            cell.isProtected = false;
        }
    }
}

void TerminalScreen::moveCells(int destRow, int destColumn, int srcRow, int srcColumn, int rowCount, int columnCount)
{
    if (rowCount <= 0 || columnCount <= 0) {
        return;
    }
    // libvterm may hand over a rectangle reaching off the screen: those parts stay as they are.
    const auto inColumns = [&](int column) { return column >= 0 && column + columnCount <= m_columns; };
    if (!inColumns(destColumn) || !inColumns(srcColumn)) {
        return;
    }
    // downward is the offset from destination row to source row. When the source lies above, rows
    // are copied bottom first so none is overwritten before it is read: destination 5, source 3,
    // four rows copies rows 6, 5, 4, 3 into 8, 7, 6, 5.
    const int downward = srcRow - destRow;
    const bool upward = downward < 0;
    for (int k = 0; k < rowCount; ++k) {
        const int r = upward ? destRow + rowCount - 1 - k : destRow + k;
        if (r < 0 || r >= m_rows || r + downward < 0 || r + downward >= m_rows) {
            continue;
        }
        // memmove also handles overlap within one row.
        std::memmove(row(r) + destColumn, row(r + downward) + srcColumn, std::size_t(columnCount) * sizeof(Cell));
    }
}

void TerminalScreen::rotateRows(int top, int bottom, int count)
{
    top = std::max(top, 0);
    bottom = std::min(bottom, m_rows);
    const int height = bottom - top;
    if (height <= 0) {
        return;
    }
    // Normalised into [0, height): -3 in a region of 10 becomes 7, which std::rotate turns into
    // the same result as turning down by 3.
    count %= height;
    if (count < 0) {
        count += height;
    }
    std::rotate(m_map.begin() + top, m_map.begin() + top + count, m_map.begin() + bottom);
}

bool TerminalScreen::isEndOfLine(int rowIndex, int column) const
{
    const Cell* cells = row(rowIndex);
    for (int c = std::max(column, 0); c < m_columns; ++c) {
        // A wide character's second half (kWideTail) counts as a character here.
        if (cells[c].chars[0] != 0) {
            return false;
        }
    }
    return true;
}

TerminalLine TerminalScreen::line(int rowIndex, bool reverse) const
{
    TerminalLine out;
    const Cell* cells = row(rowIndex);
    out.cells.reserve(std::size_t(m_columns));
    for (int c = 0; c < m_columns; ++c) {
        if (const std::size_t extra = combiningCount(cells[c]); extra > 0) {
            out.combining.emplace_back(c, std::u32string(cells[c].chars + 1, extra));
        }
        out.cells.push_back(cellData(cells, c, reverse));
    }
    return out;
}
