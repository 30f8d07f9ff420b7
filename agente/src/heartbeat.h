#pragma once

// The life of "executar": a heartbeat every 5 s that reports the computer and brings back the
// work technicians queued for it.

#include "confianca.h"
#include "erro.h"
#include "paralelo.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::chrono::seconds intervaloHeartbeat{5};
// Machine information travels again once this much has passed since it last did.
inline constexpr std::chrono::seconds intervaloInfo{3600};

struct RespostaHeartbeat {
    std::vector<Tarefa> Tarefas;
    std::vector<Mensagem> Mensagens;
    std::vector<Plano> Planos;
    std::string Marca;      // empty: no change
    std::string Numero;     // "numero_acesso", unformatted; empty: no change
    std::string NumeroFmt;  // "numero_fmt"
};

Erro lerJson(std::string_view texto, RespostaHeartbeat& r);

struct OpcoesLaco {
    using Relogio = std::function<std::chrono::steady_clock::time_point()>;

    // Run in a task of their own for each task and plan of a reply; unset: processar and
    // processarPlano.
    std::function<void(const Tarefa&)> processar;
    std::function<void(const Plano&)> processarPlano;
    // Called in the loop for each message; unset: processarMensagem.
    std::function<void(const Mensagem&)> processarMensagem;
    // Unset: coletarInfo().
    std::function<std::string()> coletarInfo;
    // Times machine information; unset: the steady clock.
    Relogio agora;
    // Runs after every cycle with the pause before the next; false ends the loop (tests). Unset:
    // sleeps, for ever.
    std::function<bool(std::chrono::seconds)> esperar;
    // Where tasks and plans start; unset: a thread of their own each.
    Iniciador iniciar;
};

// Logs the start line, then runs one cycle after another: forward a revocation request, send the
// heartbeat (with machine information when due), then act on the reply. Never returns unless
// `esperar` says so.
void laco(OpcoesLaco opcoes = {});
