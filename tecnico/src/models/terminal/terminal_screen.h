// The cells of one terminal screen (the main or the alternate one) as libvterm's state layer
// draws them; each cell holds what libvterm's own screen would. Rows are reached through a map,
// so a scroll renumbers rows instead of moving every cell of the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "models/terminal/terminal_line.h"

class TerminalScreen final {
public:
    // libvterm's mark on the second half of a wide character.
    static constexpr char32_t kWideTail = 0xffffffff;
    // A base character and the combining ones after it, as libvterm keeps them.
    static constexpr std::size_t kMaxChars = 6;

    // What erased and newly drawn cells take.
    struct Pen {
        std::uint16_t attrs = 0; // `TerminalAttr`, without the screen-wide reverse
        TerminalColor fg;
        TerminalColor bg;
    };

    struct Cell {
        // Up to the first 0; later entries are stale.
        char32_t chars[kMaxChars] = {};
        Pen pen;
        bool isProtected = false;
    };

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

    // A new size; the top-left part that both sizes share keeps its cells, every other cell is
    // blank in `pen`.
    void resize(int rows, int columns, const Pen& pen);

    Cell* row(int index) { return &m_cells[std::size_t(m_map[std::size_t(index)]) * std::size_t(m_columns)]; }
    const Cell* row(int index) const
    {
        return &m_cells[std::size_t(m_map[std::size_t(index)]) * std::size_t(m_columns)];
    }
    Cell* cell(int rowIndex, int column)
    {
        if (rowIndex < 0 || rowIndex >= m_rows || column < 0 || column >= m_columns) {
            return nullptr;
        }
        return row(rowIndex) + column;
    }

    // Blanks the cells of the rows and columns in `pen`; `selective` spares protected cells.
    void erase(int startRow, int endRow, int startColumn, int endColumn, bool selective, const Pen& pen);
    // Moves a block of cells within the screen, row by row, the way an overlapping copy must.
    void moveCells(int destRow, int destColumn, int srcRow, int srcColumn, int rowCount, int columnCount);
    // Turns the rows [top, bottom) up by `count` (down when negative): the rows leaving at one
    // end come back at the other, still holding their cells.
    void rotateRows(int top, int bottom, int count);

    // True when this cell and all right of it hold no character.
    bool isEndOfLine(int rowIndex, int column) const;
    // A cell of a row as the view sees it: the width from the cell after it, the screen-wide
    // reverse applied.
    TerminalCellData cellData(const Cell* cells, int column, bool reverse) const
    {
        const Cell& c = cells[column];
        TerminalCellData data;
        if (c.chars[0] == kWideTail) {
            data.width = 0;
        } else {
            data.ch = c.chars[0];
            data.width = column + 1 < m_columns && cells[column + 1].chars[0] == kWideTail ? 2 : 1;
        }
        data.attrs = reverse ? std::uint16_t(c.pen.attrs ^ TerminalAttr::reverse) : c.pen.attrs;
        data.fg = c.pen.fg;
        data.bg = c.pen.bg;
        return data;
    }
    // The number of characters after the base character of a cell (0 for blank cells and second
    // halves), which are `cell.chars[1]` onwards.
    static std::size_t combiningCount(const Cell& cell)
    {
        if (cell.chars[0] == 0 || cell.chars[0] == kWideTail) {
            return 0;
        }
        std::size_t count = 0;
        while (count + 1 < kMaxChars && cell.chars[count + 1] != 0) {
            ++count;
        }
        return count;
    }
    TerminalLine line(int rowIndex, bool reverse) const;

private:
    int m_rows = 0;
    int m_columns = 0;
    std::vector<Cell> m_cells;
    // Screen row to the row of `m_cells` that holds it.
    std::vector<int> m_map;
};
