/*
 * Builds xterm mouse report strings and tells which tracking modes report the wheel or drags.
 */
#include "models/terminal/terminal_mouse_report.h"

namespace {

// One character holding value + 32, or 0 past `limit`; in the normal encoding 223 keeps it at most
// 255.
QChar legacyCoordinate(int value, int limit)
{
    return value <= limit ? QChar(char16_t(value + 32)) : QChar(char16_t(0));
}

} // namespace

QString encodeTerminalMouseReport(TerminalMouseEncoding encoding, int buttonCode, TerminalCell cell, bool release)
{
    const int column = cell.x + 1;
    const int row = cell.y + 1;
    int code = buttonCode;
    // Outside SGR a release keeps only the modifier bits (4 | 8 | 16 = 28) and names button 3: a
    // Ctrl left release, 16, becomes 19.
    if (release && encoding != TerminalMouseEncoding::sgr) {
        code = (buttonCode & 28) | 3;
    }
    switch (encoding) {
    case TerminalMouseEncoding::normal:
    case TerminalMouseEncoding::utf: {
        // A left press at cell (4, 2): normal gives ESC [ M and the characters 32, 37, 35; SGR
        // gives ESC [<0;5;3M, its release ending in m.
        const int limit = encoding == TerminalMouseEncoding::normal ? 223 : 2015;
        QString out = QStringLiteral("\x1b[M");
        out += QChar(char16_t(code + 32));
        out += legacyCoordinate(column, limit);
        out += legacyCoordinate(row, limit);
        return out;
    }
    case TerminalMouseEncoding::sgr:
        return QStringLiteral("\x1b[<%1;%2;%3%4")
            .arg(code)
            .arg(column)
            .arg(row)
            .arg(release ? QLatin1Char('m') : QLatin1Char('M'));
    case TerminalMouseEncoding::urxvt:
        return QStringLiteral("\x1b[%1;%2;%3M").arg(code + 32).arg(column).arg(row);
    }
    return {};
}

bool terminalMouseModeReportsWheel(TerminalMouseMode mode)
{
    return mode == TerminalMouseMode::normal || mode == TerminalMouseMode::buttonEvent
        || mode == TerminalMouseMode::anyEvent;
}

bool terminalMouseModeTracksDrag(TerminalMouseMode mode)
{
    return mode == TerminalMouseMode::buttonEvent || mode == TerminalMouseMode::anyEvent;
}
