#pragma once

// Enrolment: binds this computer to the support server once.

#include "erro.h"

#include <cstdint>
#include <string>
#include <string_view>

struct RespostaRegistro {
    std::int64_t EquipamentoID = 0;
    std::string Token;
    std::string Grupo;
    std::string NumeroAcesso;
    std::string NumeroFmt;
};

struct RespostaChave {
    std::string ChavePublica;
};

Erro lerJson(std::string_view texto, RespostaRegistro& r);
Erro lerJson(std::string_view texto, RespostaChave& r);

// Replaces the configuration with the server's (its key fetched unless one is built in), reports
// the computer, stores the reply in "config.json", writes the access number to "numero.txt" in
// the public folder and prints it; unless `silencioso`, shows it in a local box. Nothing is
// stored when the server refuses or cannot be reached. `servidor` comes without a trailing "/".
Erro registrar(std::string_view servidor, std::string_view codigo, std::string_view talvorenExe, bool silencioso);
