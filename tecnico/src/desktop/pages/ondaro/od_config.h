#pragma once

#include <QString>

#include <chrono>
#include <optional>

// Where the console's client talks to and keeps its files, and how long it waits.

// The time limits of the client's exchanges; tests shorten them.
struct OdLimites {
    std::chrono::milliseconds get{20000};        // a GET, whole exchange
    std::chrono::milliseconds envio{30000};      // POST, PATCH, DELETE: until the reply's headers
    std::chrono::milliseconds relatorio{60000};  // the report download, whole exchange
    // A reply's body, far above any list or report of the server; a longer one fails unread.
    qint64 corpo = 32 * 1024 * 1024;
};

struct OdOpcoes {
    QString base;             // server base address, without trailing "/"
    QString pastaSessao;      // folder of "sessao.json"
    QString pastaRelatorios;  // private folder for downloaded reports
    OdLimites limites;

    // The program's own: "painel.txt" beside the executable, the per-user folders.
    static OdOpcoes padrao();
};

// The help desk's own server, a setting of the build.
QString odBasePadrao();

// The base address from "painel.txt" in that folder: trimmed, every trailing "/" removed; the
// built-in default when the file is missing, unreadable or blank.
QString odLerBase(const QString& pastaPrograma);

// Why the client refuses to talk to that base, or nothing: a password and a token must never
// travel in clear, so plain http is only for loopback hosts (127.0.0.0/8, ::1, "localhost").
std::optional<QString> odRecusaBase(const QString& base);

// "LOCALAPPDATA"/Ondaro-Tecnico; without it $XDG_STATE_HOME (default ~/.local/state)/Ondaro-Tecnico,
// never a folder shared with other users.
QString odPastaSessaoPadrao();

// "relatorios" in the per-user cache location.
QString odPastaRelatoriosPadrao();
