#pragma once

#include <string>
#include <string_view>

// Lexical path cleaning: repeated separators become one, "." elements go, ".." removes the
// element before it, ".." at the root goes; an empty result is ".". With '\\' as separator the
// Windows rules apply: '/' also separates, and a drive ("C:") or share ("\\host\share") prefix is
// kept. Nothing on disk is consulted.
std::string limparCaminho(std::string_view caminho, char separador);

// base and nome joined with the separator, then cleaned.
std::string juntarCaminho(std::string_view base, std::string_view nome, char separador);

// Whether the path is absolute: "/..." on POSIX; "C:\..." or "\\host\share..." with '\\'.
bool caminhoAbsoluto(std::string_view caminho, char separador);
