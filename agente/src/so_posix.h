#pragma once

// POSIX-only parts of the operating-system layer that tests reach directly.

#include "so.h"

#include <string>
#include <string_view>
#include <vector>

namespace so::posix {

// The user of the newest USER_PROCESS record on a local line (no remote host) in a login
// records file; empty when there is none or the file cannot be read.
std::string usuarioAtivo(const std::string& registros);

// Chooses the dialog backend from the environment, as at start: scripted answers when
// "VX_AGENTE_RESPOSTAS" is set, else zenity with a display, else none (boxes go to stderr).
void escolherCaixas();

// rodarProcesso with `entrada` written to the program's standard input, then closed (empty: the
// input is /dev/null), so that a text never has to go on its command line.
ResultadoProcesso rodarComEntrada(const Comando& comando, std::string_view entrada);

// Starts a program detached from the agent (own process group, no input or output) and does
// not wait for it; false when it could not start.
bool iniciarSemEsperar(const std::string& exe, const std::vector<std::string>& args);

}  // namespace so::posix
