#pragma once

#include "formato.h"
#include "so.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

// One log line, "YYYY/MM/DD HH:MM:SS message", written whole even from concurrent tasks: to the
// standard error stream until configurarLog() succeeds, then to standard output and "agente.log".
// A stream whose write fails (its reader went away) is not written again; the file goes on.
// The message stays one line: line breaks and control characters in it are written as their
// pictures (umaLinha), so no text can forge a line of its own.
void logar(std::string_view mensagem);

// Texts in a log line come from servers as often as not (names, errors with a reply's body): each
// is cut past this many bytes, so a line stays readable and no reply can push the history out.
inline constexpr std::size_t limiteTextoLog = 300;

template <class... A>
void logarf(std::string_view formato, const A&... args) {
    logar(formatarLista(formato, {ArgFormato(args)...}, limiteTextoLog));
}

// Opens "agente.log" in the data folder (0600). When it cannot be opened nothing changes and
// false is returned: the process runs on, logging to the standard error stream.
bool configurarLog();

// "agente.log" past this size becomes "agente.log.1"; settable for tests.
inline constexpr std::uint64_t limiteLogPadrao = 5 * 1024 * 1024;
void definirLimiteLog(std::uint64_t bytes);

// The text of one line, with its line feed.
std::string linhaLog(std::time_t quando, std::string_view mensagem);

// An append-only log file that starts over past `limite` bytes, keeping the previous file as
// "<name>.1". Both always hold whole lines. Not locked: the caller serialises writes.
class ArquivoLog final {
public:
    ArquivoLog(std::string caminho, std::uint64_t limite);
    Erro abrir();
    void escrever(std::string_view linha);
    void definirLimite(std::uint64_t limite) { limite_ = limite; }

private:
    void rodar();

    std::string caminho_;
    std::uint64_t limite_;
    std::unique_ptr<so::ArquivoAnexo> arquivo_;
};
