/*
 * Gives the text of a range of a line's cells, as copied from a selection.
 */
#include "models/terminal/terminal_line.h"

#include <algorithm>

QString TerminalLine::textOf(int fromColumn, int toColumn) const
{
    QString out;
    const int end = std::min<int>(toColumn, int(cells.size()));
    auto extra = combining.begin();
    // Columns below 0 or past the stored cells give nothing, so missing trailing cells shorten the
    // text rather than adding spaces.
    for (int col = std::max(fromColumn, 0); col < end; ++col) {
        const TerminalCellData& c = cells[std::size_t(col)];
        if (c.width == 0) {
            continue;
        }
        const char32_t ch = c.ch == 0 ? U' ' : c.ch;
        out += QString::fromUcs4(&ch, 1);
        // The cursor only moves forward, so combining must be sorted by column; at most the first
        // entry for a column is used.
        while (extra != combining.end() && extra->first < col) {
            ++extra;
        }
        if (extra != combining.end() && extra->first == col) {
            out += QString::fromUcs4(extra->second.data(), qsizetype(extra->second.size()));
        }
    }
    return out;
}
