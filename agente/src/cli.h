#pragma once

// The command line of ondaro-agente: "registrar", "executar", "numero", "suporte", "revogar" and
// "status", chosen by the first argument.

#include "erro.h"
#include "heartbeat.h"

#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view linhaUso =
    "uso: ondaro-agente registrar -servidor URL [-codigo CODIGO] | executar | numero | suporte | revogar | status";

struct FlagsRegistrar {
    std::string servidor;
    std::string codigo;
    std::string talvoren;
    bool silencioso = false;
};

// Reads the flags of "registrar" ("-nome valor", "-nome=valor", also with "--"; "-silencioso"
// alone or "=true"/"=false"). Reading stops at the first argument that is not a flag, or after
// "--"; what follows is ignored.
Erro lerFlagsRegistrar(const std::vector<std::string>& args, FlagsRegistrar& flags);
// The flag list with the help texts, one flag per line.
std::string listaFlagsRegistrar();

// URL query encoding: a space becomes "+", everything but letters, digits and "-_.~" becomes
// "%XX" per UTF-8 byte (upper-case hex).
std::string codificarConsulta(std::string_view texto);

// Runs the command `args` names (the arguments after the program's name) and returns the exit
// status. "executar" runs `laco` with `opcoes` and returns only when it does (tests).
int principal(const std::vector<std::string>& args, const OpcoesLaco& opcoes = {});
