// The byte forms of xterm mouse reports, and the tracking modes and encodings a program
// chooses with DEC private modes.
#pragma once

#include <QString>

// None; X10 click-only (DEC 9); normal (1000); button-event (1002); any-event (1003).
enum class TerminalMouseMode { none, clickOnly, normal, buttonEvent, anyEvent };
// Normal; utf (DEC 1005); SGR (1006); urxvt (1015).
enum class TerminalMouseEncoding { normal, utf, sgr, urxvt };

// Zero-based column and line.
struct TerminalCell {
    int x = 0;
    int y = 0;
    friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// Button codes of the reports: the buttons, the wheel, and the bits added to them.
namespace TerminalMouseCode {
inline constexpr int left = 0;
inline constexpr int middle = 1;
inline constexpr int right = 2;
inline constexpr int wheelUp = 64;
inline constexpr int wheelDown = 65;
inline constexpr int shift = 4;
inline constexpr int alt = 8;
inline constexpr int ctrl = 16;
inline constexpr int motion = 32;
} // namespace TerminalMouseCode

// One report; a release in the normal, utf and urxvt encodings keeps only the modifier bits and
// names button 3. Cells are screen cells.
QString encodeTerminalMouseReport(TerminalMouseEncoding encoding, int buttonCode, TerminalCell cell,
                                  bool release = false);

bool terminalMouseModeReportsWheel(TerminalMouseMode mode);
bool terminalMouseModeTracksDrag(TerminalMouseMode mode);
