// The cells of a terminal line as the view paints them and the saved lines keep them.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TerminalColor {
    enum class Kind : std::uint8_t { standard, indexed, rgb };
    Kind kind = Kind::standard; // the default foreground or background
    std::uint8_t index = 0;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const TerminalColor&, const TerminalColor&) = default;
};

namespace TerminalAttr {
inline constexpr std::uint16_t bold = 1;
inline constexpr std::uint16_t italic = 2;
inline constexpr std::uint16_t underline = 4;
inline constexpr std::uint16_t doubleUnderline = 8;
inline constexpr std::uint16_t blink = 16;
inline constexpr std::uint16_t reverse = 32;
inline constexpr std::uint16_t strike = 64;
} // namespace TerminalAttr

// One cell. `width` is 2 for the first half of a wide character and 0 for its second half;
// `ch` 0 is an empty cell.
struct TerminalCellData {
    char32_t ch = 0;
    std::uint8_t width = 1;
    std::uint16_t attrs = 0;
    TerminalColor fg;
    TerminalColor bg;
};

// One line of the active buffer: its cells (trailing empty cells may be missing) and the
// combining characters that follow a cell's base character.
struct TerminalLine {
    std::vector<TerminalCellData> cells;
    std::vector<std::pair<int, std::u32string>> combining;
    QString textOf(int fromColumn, int toColumn) const;
};
