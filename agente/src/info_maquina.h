#pragma once

#include "so.h"

#include <chrono>
#include <string>

inline constexpr std::chrono::seconds limiteInfoMaquina{60};

// The machine-information object as compact JSON text: what the query printed (a leading UTF-8
// byte-order mark removed), with "agente" set to versaoAgente whatever it printed. A query that
// fails, times out or prints something that is not a JSON object leaves only "agente". Never fails.
std::string coletarInfo();
// The same with another query program (tests).
std::string coletarInfo(const so::Comando& consulta);

// Asks the next heartbeat to carry machine information. One slot: requests raised before it is
// taken count once. Never blocks.
void pedirAtualizacaoInfo();
// Takes the pending request without waiting; true when there was one.
bool tomarPedidoInfo();
