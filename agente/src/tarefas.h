#pragma once

// Script tasks: a technician's script, run with the user's consent or under a notice, its result
// reported to the server. The script runner also runs every plan step.

#include "autorizacao.h"
#include "confianca.h"
#include "paralelo.h"
#include "so.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Results and step reports carry at most this many bytes of output, then "\n[saída cortada]".
inline constexpr std::size_t limiteSaida = 100000;
// A script's limit when none (0 or less) is given.
inline constexpr std::chrono::seconds limitePadraoScript{120};

struct ResultadoScript {
    int codigo = 0;
    std::string saida;
};

// The output made valid UTF-8 (invalid bytes as U+FFFD), then cut between two characters at
// limiteSaida bytes and marked.
std::string limitarSaida(std::string_view saida);

// The time a script may run: the limit, or 120 s when it is 0 or less.
std::chrono::seconds contexto(std::chrono::seconds limite);

// A new script file name: "s_", 24 lower-case hexadecimal digits from the secure random source,
// and the platform's script extension.
std::string nomeTemp();

// The result of a script run, in this order: deadline passed (-1, the output and "\n[tempo limite
// atingido]"); a non-zero exit (that code and the output); any other failure, such as the
// interpreter not starting (-1, the output, "\n" and the error); else 0 and the output.
ResultadoScript resultadoScript(const so::ResultadoProcesso& r);

// Writes the script to a new private file in the work folder and runs it with the platform's
// interpreter, the agent's environment plus `ambiente` ("NOME=valor"), and the limit of contexto.
// The whole process tree is killed at the deadline. A file that cannot be written whole is never
// run: the result is -1 and "erro ao preparar script: " with the error. The file is removed on
// every path.
ResultadoScript rodarScript(std::string_view script, std::chrono::seconds limite,
                            const std::vector<std::string>& ambiente = {});

// Verifies a task, asks the user's consent or shows a notice as it asks, runs its script and
// reports the result. Answers and results are sent with retries (`esperar` between attempts).
void processar(std::int64_t id, std::string_view conteudo, std::string_view payload, std::string_view assinatura,
               const Espera& esperar = dormir);
