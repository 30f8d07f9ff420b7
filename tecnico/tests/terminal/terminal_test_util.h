// Shows control characters of terminal texts in failures (ESC as \e, others as \xNN).
#pragma once

#include <QString>

#include <string>

namespace terminaltest {

inline std::string visible(const QString& text)
{
    std::string out;
    for (const char32_t c : text.toUcs4()) {
        if (c == 27) {
            out += "\\e";
        } else if (c < 32 || c == 127 || (c > 126 && c < 160)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(c));
            out += buf;
        } else if (c > 126) {
            out += "\\u{" + std::to_string(unsigned(c)) + "}";
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace terminaltest
