#pragma once

// Answers and results sent with a bounded retry: one network blip must not lose what a person
// answered or leave the server waiting for a result for ever.

#include "erro.h"
#include "http.h"
#include "paralelo.h"

#include <array>
#include <chrono>
#include <functional>
#include <string_view>

// The waits before the second, third and fourth attempt.
inline constexpr std::array<std::chrono::seconds, 3> esperasReenvio{std::chrono::seconds(2), std::chrono::seconds(4),
                                                                     std::chrono::seconds(8)};

// Whether a failed request may succeed when sent again: the server was not reached, or it
// answered 5xx. Any other status is the server's final word.
bool valeReenviar(int status);

// Whether a failed request says the technician cancelled the item: its text holds "status
// cancelado", whatever the status.
bool cancelado(const Erro& e);

// POSTs the JSON text to the path, up to four times, waiting 2, 4 and 8 s between attempts.
// Each failure goes to `falhou` (the caller's log line) before the next attempt; a cancelled item
// is never sent again. A successful
// reply is read into `destino` (if any); `status` (if given) receives the last attempt's status.
// Runs in the item's own task, never in the loop.
Erro postarComReenvio(std::string_view caminho, std::string_view corpo, const std::function<void(const Erro&)>& falhou,
                      const Espera& esperar = dormir, const Destino& destino = {}, int* status = nullptr);
