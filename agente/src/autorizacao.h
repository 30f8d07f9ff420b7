#pragma once

// The consent question of a task, apart from the task's run so that the Windows layer's tests
// build the very text its boxes get.

#include "confianca.h"

#include <cstddef>
#include <string>
#include <string_view>

// The consent box shows at most this many bytes of the script, then "\n[...]".
inline constexpr std::size_t limiteTrecho = 700;

// The consent question for a task: technician, script, description and the script text as a box
// shows it (textoVisivel; for PowerShell broken into its lines by linhasPs1), cut and marked past
// limiteTrecho bytes.
std::string textoAutorizacao(std::string_view script, const Pedido& pedido);
