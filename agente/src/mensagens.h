#pragma once

// The server's short requests to the computer and its user: notices, the questions that start an
// attendance or continuous access, and the remote-desktop password.

#include "erro.h"
#include "paralelo.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// The signed payload of a message.
struct MsgPayload {
    std::int64_t MensagemID = 0;
    std::int64_t EquipamentoID = 0;
    std::string Tipo;
    std::map<std::string, std::string> Dados;
    std::string ExpiraEm;

    // A parameter of "dados"; an absent key reads as empty text.
    std::string dado(const std::string& chave) const;
};

// A signed payload: an object that names a key twice is refused.
Erro lerJson(std::string_view texto, MsgPayload& p);

struct OpcoesMensagem {
    Iniciador iniciar = emTarefaPropria;  // where "senha" and the questions run
    Espera esperar = dormir;              // between attempts of an answer
};

// Verifies the message (signature, payload and id, this computer, expiry, first time) and acts on
// its kind. Notices run here; "senha" and the questions continue in tasks of their own, so this
// returns at once. A refused message leaves its log line; a repeated one is dropped silently.
void processarMensagem(std::int64_t id, std::string_view payload, std::string_view assinatura,
                       const OpcoesMensagem& opcoes = {});

// Sends the answer to message `id` (with retries); a failure that remains is logged and lost.
void responder(std::int64_t id, bool aceito, std::string_view usuario, std::string_view detalhe,
               const Espera& esperar = dormir);
