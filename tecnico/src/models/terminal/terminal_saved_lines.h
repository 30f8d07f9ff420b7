// The saved lines of a terminal's main buffer, oldest first. Every line's cells lie end to end in
// one ring and the lines' places in another, so a line that scrolls off the screen costs no
// allocation once the rings have grown to the buffer's size. A line keeps its cells as they
// were, also when the screen became narrower than it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "models/terminal/terminal_line.h"

// A double-ended queue in one array that doubles when full and never shrinks. Items have
// running numbers: the first ever pushed is 0, and an item keeps its number while older ones
// leave the front.
template <typename T>
class TerminalRing final {
public:
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_items.size(); }
    std::uint64_t firstNumber() const { return m_popped; }

    T& operator[](std::size_t index) { return m_items[(m_head + index) & (m_items.size() - 1)]; }
    const T& operator[](std::size_t index) const { return m_items[(m_head + index) & (m_items.size() - 1)]; }
    T& back() { return (*this)[m_size - 1]; }
    const T& back() const { return (*this)[m_size - 1]; }

    void pushBack(const T& item)
    {
        if (m_size == m_items.size()) {
            grow();
        }
        ++m_size;
        back() = item;
    }
    void popFront(std::size_t count)
    {
        count = std::min(count, m_size);
        if (count > 0) {
            m_head = (m_head + count) & (m_items.size() - 1);
            m_size -= count;
            m_popped += count;
        }
    }
    void popBack(std::size_t count) { m_size -= std::min(count, m_size); }

private:
    void grow()
    {
        std::vector<T> items(std::max<std::size_t>(m_items.size() * 2, 16));
        for (std::size_t i = 0; i < m_size; ++i) {
            items[i] = std::move((*this)[i]);
        }
        m_items = std::move(items);
        m_head = 0;
    }

    std::vector<T> m_items; // empty or a power of two long
    std::size_t m_head = 0;
    std::size_t m_size = 0;
    std::uint64_t m_popped = 0;
};

class TerminalSavedLines final {
public:
    // Characters kept after a cell's base character (libvterm holds five).
    static constexpr std::size_t kMaxCombining = 5;

    int size() const { return int(m_lines.size()); }
    bool empty() const { return m_lines.empty(); }
    // The running number of the first line: it grows as the oldest lines leave.
    std::int64_t firstNumber() const { return std::int64_t(m_lines.firstNumber()); }

    // Starts a new newest line, which `appendCell` and `addCombining` then fill.
    void beginLine();
    void appendCell(const TerminalCellData& cell) { m_cells.pushBack(cell); }
    // The characters after the base character of a cell of the newest line, in column order.
    void addCombining(int column, std::u32string_view chars);

    // Removes the oldest lines (at most all).
    void popFront(int count);
    // Removes the newest line, when there is one.
    void popBack();

    TerminalLine line(int index) const;

private:
    std::uint64_t cellsEnd() const { return m_cells.firstNumber() + m_cells.size(); }
    std::uint64_t lineEnd(std::size_t index) const { return index + 1 < m_lines.size() ? m_lines[index + 1] : cellsEnd(); }

    struct Combining {
        std::uint64_t line = 0; // running number in the line ring
        int column = 0;
        std::uint8_t count = 0;
        char32_t chars[kMaxCombining] = {};
    };

    TerminalRing<TerminalCellData> m_cells;
    // Each line's first cell, as a running number of the cell ring; a line ends where the next
    // begins.
    TerminalRing<std::uint64_t> m_lines;
    // Sorted by line and column, like the lines themselves.
    TerminalRing<Combining> m_combining;
};
