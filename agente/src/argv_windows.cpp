#include "argv_windows.h"

std::string citarArgumentoWindows(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(arg);
    }
    std::string s = "\"";
    std::size_t barras = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++barras;
            continue;
        }
        if (c == '"') {
            s.append(barras * 2 + 1, '\\');
        } else {
            s.append(barras, '\\');
        }
        barras = 0;
        s += c;
    }
    s.append(barras * 2, '\\');
    s += '"';
    return s;
}

std::string linhaComandoWindows(std::string_view exe, const std::vector<std::string>& args) {
    std::string s;
    if (exe.empty() || exe.find_first_of(" \t") != std::string_view::npos) {
        s = "\"" + std::string(exe) + "\"";
    } else {
        s = exe;
    }
    for (const auto& a : args) {
        s += ' ';
        s += citarArgumentoWindows(a);
    }
    return s;
}
