#pragma once

// The consent question of a task, apart from the task's run so that the Windows layer's tests
// build the very text its boxes get.

#include "confianca.h"

#include <cstddef>
#include <string>
#include <string_view>

// The consent box shows at most this many bytes of the script, then "\n[...]".
inline constexpr std::size_t limiteTrecho = 700;

// The consent question for a task: technician, script name and description one line each
// (umaLinhaNaCaixa), then the script's first limiteTrecho bytes (cut between two characters) as a
// box shows them: textoVisivel, for PowerShell broken into its lines by linhasPs1; "\n[...]" marks
// a cut.
std::string textoAutorizacao(std::string_view script, const Pedido& pedido);
