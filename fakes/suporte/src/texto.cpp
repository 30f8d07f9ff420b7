/*
 * Small text helpers for the desk: whitespace trimming and stripping, suffix tests, UTF-8 code
 * point counts, ASCII name checks, POSIX shell quoting, HTML escaping and minute-based durations.
 * Only ASCII space, tab, CR and LF count as blanks, and the name checks accept ASCII letters and
 * digits only, so any byte above 127 fails them.
 */
#include "texto.h"

#include <algorithm>
#include <cstdio>

namespace fake_suporte {
namespace {

bool letraOuDigito(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool caractereDeNome(char c) {
    return letraOuDigito(c) || c == '.' || c == '_' || c == '-';
}

}  // namespace

std::string formatarNumero(const std::string& numero) {
    if (numero.size() != 9) return numero;
    return numero.substr(0, 3) + ' ' + numero.substr(3, 3) + ' ' + numero.substr(6, 3);
}

std::string semBrancos(std::string_view texto) {
    std::string saida;
    for (char c : texto)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') saida += c;
    return saida;
}

std::string aparar(std::string_view texto) {
    const auto inicio = texto.find_first_not_of(" \t\r\n");
    // An empty or all-blank text gives an empty string.
    if (inicio == std::string_view::npos) return {};
    const auto fim = texto.find_last_not_of(" \t\r\n");
    return std::string(texto.substr(inicio, fim - inicio + 1));
}

bool terminaCom(std::string_view texto, std::string_view fim) {
    return texto.size() >= fim.size() && texto.substr(texto.size() - fim.size()) == fim;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx); "ação" is 6 bytes and 4 code
// points.
std::size_t caracteres(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool usuarioValido(std::string_view usuario) {
    return !usuario.empty() && std::all_of(usuario.begin(), usuario.end(), caractereDeNome);
}

bool nomeArquivoValido(std::string_view nome) {
    return usuarioValido(nome) && nome != "." && nome != "..";
}

// Applies the shell variable name rule: letters, digits and '_', not starting with a digit. "_1"
// passes and "1a" fails.
bool identificadorShell(std::string_view nome) {
    return !nome.empty() && !(nome[0] >= '0' && nome[0] <= '9') &&
           std::all_of(nome.begin(), nome.end(), [](char c) { return letraOuDigito(c) || c == '_'; });
}

std::string aspasShell(std::string_view valor) {
    std::string saida = "'";
    for (char c : valor) {
        if (c == '\'')
            saida += "'\\''";
        else
            saida += c;
    }
    return saida + "'";
}

std::string escaparHtml(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    for (char c : texto) {
        switch (c) {
        case '&': saida += "&amp;"; break;
        case '<': saida += "&lt;"; break;
        case '>': saida += "&gt;"; break;
        case '"': saida += "&quot;"; break;
        case '\'': saida += "&#39;"; break;
        default: saida += c;
        }
    }
    return saida;
}

// Seconds are truncated to whole minutes, and negatives show as "0 min". For example, 3900 s is 65
// minutes and prints as "1h 05min".
std::string duracao(std::chrono::seconds tempo) {
    const long minutos = std::max<long>(0, static_cast<long>(tempo.count() / 60));
    char texto[32];
    if (minutos < 60)
        std::snprintf(texto, sizeof texto, "%ld min", minutos);
    else
        std::snprintf(texto, sizeof texto, "%ldh %02ldmin", minutos / 60, minutos % 60);
    return texto;
}

}  // namespace fake_suporte
