#include "script_ps1.h"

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
