#pragma once

// Plans: a server plugin action as a signed list of steps, with the library files they need,
// run step by step and reported, while the server decides whether it goes on.

#include "confianca.h"
#include "erro.h"
#include "paralelo.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A library file a plan needs before its first step.
struct ArquivoPlano {
    std::string Nome;
    std::string Sha256;  // 64 lower-case hexadecimal digits
    std::int64_t Tamanho = 0;
};

// How a step's result is judged: "tipo" empty or "codigo_zero", "contem", "nao_contem", "regex".
struct Verificacao {
    std::string Tipo;
    std::string Valor;
};

struct PassoPlano {
    std::int64_t Indice = 0;  // shown to people as index + 1
    std::string Nome;
    std::string Sha256;  // content digest of the step's script
    std::int64_t TimeoutS = 0;
    Verificacao Verificar;
    std::string EmFalha;  // "continuar": the plan goes on when the step fails
};

// The signed payload of a plan.
struct PlanoPayload {
    std::int64_t PlanoID = 0;
    std::int64_t EquipamentoID = 0;
    std::string Plugin;
    std::string Descricao;
    std::string Tecnico;
    bool RequerAutorizacao = false;
    bool Automatico = false;
    std::string ExpiraEm;
    std::vector<ArquivoPlano> Arquivos;
    std::vector<PassoPlano> Passos;
};

// The server's verdict on a step report; absent "ok" is false.
struct RespostaPasso {
    bool Ok = false;
};

// A signed payload: an object that names a key twice is refused.
Erro lerJson(std::string_view texto, PlanoPayload& p);
Erro lerJson(std::string_view texto, RespostaPasso& r);

// Whether a step succeeded: a non-zero exit code fails whatever the check; then "codigo_zero" (or
// no "tipo") succeeds, "contem" / "nao_contem" look for the value in the output with both in
// lower case, "regex" matches "(?im)" and the value anywhere in the output (a pattern that does
// not compile fails), and any other "tipo" fails.
bool avaliar(std::string_view tipo, std::string_view valor, int codigo, std::string_view saida);

// Whether a plan's file name can be a file's name in the work folder and nothing else: not empty,
// "." or "..", no "/", "\", ":" or control character, not a Windows device name (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9 and COM/LPT with a superscript 1-3, with any extension).
bool nomeArquivoValido(std::string_view nome);

// Downloads the library file into `destino`: written under a temporary name beside it and renamed
// only when its size and SHA-256 are the ones given; otherwise nothing is left behind.
Erro baixarArquivo(std::string_view nome, std::string_view sha256, std::int64_t tamanho, const std::string& destino);

// Ends plan `planoId` at the server with the detail (empty: every step done) and asks the next
// heartbeat to carry machine information. A failure is logged; false when the end did not reach
// the server (refused for good counts as reached).
bool finalizar(std::int64_t planoId, std::string_view detalhe, const Espera& esperar = dormir);

// Verifies a plan, asks the user's consent or shows a notice, downloads its files into a private
// work folder, runs and reports its steps in order, stops on a failure or a cancel, and finishes
// it. The work folder is removed when the plan ends, whatever the way.
void processarPlano(std::int64_t id, std::string_view payload, std::string_view assinatura,
                    const std::vector<PassoConteudo>& passos, const Espera& esperar = dormir);
