#pragma once

#include "erro.h"

#include <cstdint>
#include <string>
#include <string_view>

// The agent's configuration, "config.json" in the data folder.
struct Config {
    std::string Servidor;
    std::string ChavePublica;
    std::int64_t EquipamentoID = 0;
    std::string Token;  // a credential: protected on disk
    std::string Grupo;
    std::string NumeroAcesso;
    std::string TalvorenExe;

    bool operator==(const Config&) const = default;
};

// The data folder: "VX_AGENTE_DIR", else "Ondaro" in "ProgramData", else "/tmp/ondaro" (an
// empty variable counts as unset). Nothing is created.
std::string pastaDados();
std::string pastaPublica();
std::string pastaPedidos();
std::string caminhoConfig();
// "numero.txt" in the public folder.
std::string caminhoNumero();
// "pedidos/revogar.txt": a user's request to cancel continuous access.
std::string caminhoRevogar();
// "tmp": the private work folder of scripts and plans.
std::string pastaTrabalho();
// A name inside the data folder, joined and cleaned.
std::string naPastaDados(std::string_view nome);

// Creates the data folder (and missing parents) and checks that nobody else controls it.
Erro criarPastaDados();

// The one configuration of the process.
Config& configAtual();

// Reads "config.json" into configAtual(); unknown keys are ignored, missing ones leave their
// field unchanged. Nothing changes when it fails.
Erro carregarConfig();
// Creates the data folder and writes configAtual() to "config.json" (0600), atomically.
Erro salvarConfig();

// The bytes of "config.json": the seven keys in order, two-space indent, no final line break,
// the token protected and in base64. Fails only when the token cannot be protected.
Erro codificarConfig(const Config& cfg, std::string& texto);
// Parses "config.json" text over cfg, which is left untouched on error.
Erro decodificarConfig(std::string_view texto, Config& cfg);

// Writes "numero.txt": the number as shown to people and CR LF, readable by every user.
Erro gravarNumero(std::string_view numeroFmt);

// Display form of the access number: exactly 9 bytes become "123 456 789"; others unchanged.
std::string formatarNumero(std::string_view numero);

// The brand text of dialog titles, "Ondaro" until the heartbeat sets another; read and replaced
// whole, from any thread.
std::string marca();
void definirMarca(std::string nova);
