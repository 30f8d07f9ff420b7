// Small text rules of the desk.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace fake_suporte {

// "123456789" -> "123 456 789"; any other length unchanged.
std::string formatarNumero(const std::string& numero);
std::string semBrancos(std::string_view texto);
std::string aparar(std::string_view texto);
bool terminaCom(std::string_view texto, std::string_view fim);
std::size_t caracteres(std::string_view utf8);  // code points

// Login users and library names: letters, digits, ".", "_" and "-"; a name is never "." or "..".
bool usuarioValido(std::string_view usuario);
bool nomeArquivoValido(std::string_view nome);
bool identificadorShell(std::string_view nome);
// A value as one POSIX shell word: single quotes, each ' written as '\''.
std::string aspasShell(std::string_view valor);

std::string escaparHtml(std::string_view texto);
std::string duracao(std::chrono::seconds tempo);  // "12 min", "1h 05min"

}  // namespace fake_suporte
