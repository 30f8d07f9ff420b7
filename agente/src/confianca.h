#pragma once

// Trust in the signed items of a heartbeat reply: each carries its instructions as a JSON text
// ("payload") signed by the support server with Ed25519 ("assinatura", standard base64).

#include "erro.h"
#include "tempo.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A script task. "conteudo" is not signed: the payload's "conteudo_sha256" binds it.
struct Tarefa {
    std::int64_t ID = 0;
    std::string Conteudo;
    std::string Payload;
    std::string Assinatura;
};

struct Mensagem {
    std::int64_t ID = 0;
    std::string Payload;
    std::string Assinatura;
};

// A plan step's script, bound by the "sha256" of the payload step with the same index.
struct PassoConteudo {
    std::int64_t Indice = 0;
    std::string Conteudo;
};

struct Plano {
    std::int64_t ID = 0;
    std::string Payload;
    std::string Assinatura;
    std::vector<PassoConteudo> Passos;
};

// The signed payload of a task.
struct Pedido {
    std::int64_t ExecucaoID = 0;
    std::int64_t EquipamentoID = 0;
    std::int64_t SessaoID = 0;
    std::string Script;
    std::string Descricao;
    std::string Tecnico;
    std::string ConteudoSHA256;
    bool RequerAutorizacao = false;
    bool Notificar = false;
    std::int64_t TimeoutS = 0;
    std::string ExpiraEm;
};

// Parses a task's payload; the error is the parser's. An object that names a key twice is refused.
Erro decodificarPedido(std::string_view payload, Pedido& pedido);

// True when the signature (standard base64, 64 bytes) verifies over the payload's exact bytes
// under the key (standard base64, 32 bytes). The first form uses the configuration's key.
bool assinaturaValida(std::string_view payload, std::string_view assinatura);
bool assinaturaValida(std::string_view chavePublica, std::string_view payload, std::string_view assinatura);

// True when "expira_em" is not an RFC 3339 time with an offset, or `agora` is after it.
bool expirou(std::string_view expiraEm, Instante agora);
bool expirou(std::string_view expiraEm);

// The content digest that binds an unsigned script: SHA-256 as 64 lower-case hex digits.
std::string digestConteudo(std::string_view conteudo);

// The items acted on already, by key ("x" task, "m" message, "p" plan, then the id). Kept in a
// private file in the data folder until each item's expiry, so a restart does not act again on
// an item the server still lists. Every method is safe from any thread.
class MemoriaRepeticao final {
public:
    using Relogio = std::function<Instante()>;

    // Reads the file, dropping keys whose item has expired.
    explicit MemoriaRepeticao(std::string arquivo, Relogio relogio = {});

    // True, with the key recorded (and written before returning), when it was not known; false
    // when it was. A key without an expiry is kept in memory only. A failed write is logged: the
    // memory still guards this process.
    bool primeiraVez(const std::string& chave, std::optional<Instante> expiraEm);

private:
    Instante agora() const;
    void carregar();
    void gravar();

    std::mutex trava_;
    std::string arquivo_;
    Relogio relogio_;
    std::unordered_map<std::string, std::optional<Instante>> chaves_;
};

// The process's memory, "repeticao.json" in the data folder, made at first use; a test can
// install another (nullptr puts the process's back).
MemoriaRepeticao& memoriaRepeticao();
void instalarMemoriaRepeticao(MemoriaRepeticao* memoria);

// primeiraVez on the process's memory; `expiraEm` is the item's "expira_em" text.
bool primeiraVez(const std::string& chave, std::string_view expiraEm);

// A task's checks in order: signature, payload, id, this computer, script digest, expiry, first
// time. The first failing check gives its error; on success `pedido` holds the parsed payload.
Erro verificar(std::int64_t id, std::string_view conteudo, std::string_view payload, std::string_view assinatura,
               Pedido& pedido);
