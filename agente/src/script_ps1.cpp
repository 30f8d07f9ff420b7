/*
 * Builds a PowerShell file: a UTF-8 BOM and a preamble, LF turned into CR LF, and a final exit
 * that passes on the last native command's code.
 */
#include "script_ps1.h"

#include <cstddef>

std::string conteudoPs1(std::string_view script) {
    std::string s =
        "\xEF\xBB\xBF"
        "$ProgressPreference='SilentlyContinue'\r\n"
        "[Console]::OutputEncoding=[Text.Encoding]::UTF8\r\n"
        "$ErrorActionPreference='Stop'\r\n";
    s.reserve(s.size() + script.size() + script.size() / 16 + 64);
    for (const char c : script) {
        if (c == '\n') s += '\r';
        s += c;
    }
    s += "\r\nif ($LASTEXITCODE) { exit $LASTEXITCODE }\r\n";
    return s;
}

std::string linhasPs1(std::string_view script) {
    std::string s;
    s.reserve(script.size() + 16);
    for (std::size_t i = 0; i < script.size(); ++i) {
        s += script[i];
        // A lone CR gains an LF, so "a\rb" becomes "a\r\nb"; a CR at the very end is left as is.
        if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] != '\n') s += '\n';
    }
    return s;
}
