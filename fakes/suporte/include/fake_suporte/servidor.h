// The fake support server: both sides of the support desk's HTTP interface ("/api/" for the
// console, "/agente/" for the agent) served from an in-memory desk on 127.0.0.1, with payloads
// signed by a real Ed25519 key, so the agent's checks run for real.
//
// Tests start it themselves on port 0, drive it through the public routes as a real client would,
// and use the calls below (or the same controls under "/teste/", when asked for and with their
// token) to set the scene, queue work, inject faults and read what clients sent. Every call is thread-safe: one mutex guards the whole
// desk, handlers run on the HTTP library's threads.
//
// JSON crosses this header as text so that no JSON library leaks into its users.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake_suporte {

// A technician's login. Technicians created without a password exist but cannot log in.
struct Login {
    std::string usuario;
    std::string senha;
    bool admin = false;
};

struct Opcoes {
    int porta = 0;                        // 0: a free port chosen by the system
    std::string semente;                  // 32 bytes seeding the Ed25519 key; empty: a new key
    bool demo = false;                    // load the demo desk (companies, computers, plugins...)
    std::vector<Login> logins;            // technicians that can log in
    std::string tlsCertificado;           // PEM files; both set: https instead of http
    std::string tlsChave;
    std::size_t limiteCorpo = 64u << 20;  // larger request bodies get 413
    bool log = false;                     // one line per request on stderr: method, path, status
    // Serve the "/teste/" controls, to requests that carry tokenTeste() as their bearer token
    // (others get 401). Off: "/teste/" is an unknown path like any other (404).
    bool rotasTeste = false;
};

// A computer as its agent sees it: the id and the bearer token enrolment would have given.
struct Computador {
    std::int64_t id = 0;
    std::string token;
    std::string numeroAcesso;  // 9 digits
    std::string numeroFmt;     // "123 456 789"
};

struct NovoComputador {
    std::string nome;       // empty: the host name
    std::string hostname = "PC-TESTE";
    std::optional<std::int64_t> grupoId;  // none: waiting to be linked
    std::string talvorenId;
    std::string usuarioWindows;
    std::string infoJson = "{}";  // the machine information object
    // The last contact with the server, this long ago; none: never in contact.
    std::optional<std::chrono::seconds> ultimoContatoHa;
};

// A script task (the agent's "Tarefa"); its "Pedido" payload is signed when queued.
struct NovaTarefa {
    std::int64_t equipamentoId = 0;
    std::string script = "script de teste";  // the name shown to the user
    std::string descricao;
    std::string conteudo;
    std::string tecnico = "Técnico de teste";
    bool requerAutorizacao = false;
    bool notificar = false;
    int timeoutS = 0;
    std::int64_t sessaoId = 0;
};

// A message (the agent's "Mensagem"); "dados" holds texts only.
struct NovaMensagem {
    std::int64_t equipamentoId = 0;
    std::string tipo;
    std::vector<std::pair<std::string, std::string>> dados;
};

// What a fault puts in place of the route's answer.
enum class CorpoFalha {
    Normal,        // with a status: as Detalhe; without: the route answers after the delay
    Detalhe,       // {"detail": texto}
    ListaDetalhe,  // {"detail": [{"msg": m} for m in mensagens]}
    Erro,          // {"erro": texto}
    NaoJson,       // texto as text/plain
    Json,          // texto as application/json, unchanged
    Vazio,         // no body at all
    Gigante,       // a valid JSON object of `tamanho` bytes
};

// A fault for the next `vezes` requests whose method and raw path match.
struct FalhaRota {
    std::string metodo;   // empty: any method
    std::string prefixo;  // start of the raw (still percent-encoded) path
    int vezes = 1;
    std::chrono::milliseconds atraso{0};
    int status = 0;  // 0: 200 for the answers of its own, none for Normal
    CorpoFalha corpo = CorpoFalha::Normal;
    std::string texto;
    std::vector<std::string> mensagens;
    std::size_t tamanho = 11u << 20;
};

// Faults on the next signed items listed by a heartbeat. Each applies to the next `vezes` items
// it fits (Digest: tasks and plans; Passos: plans; the others: every kind).
enum class FalhaItem {
    Assinatura,   // a signature that does not verify
    Equipamento,  // signed for another computer
    Expirado,     // signed with an expiry in the past
    Duplicado,    // listed again by the following heartbeat
    Digest,       // a script that does not match its signed digest
    Passos,       // a plan listing one step fewer than its payload
};

enum class FalhaDownload {
    ByteAMais,    // the file with one more byte
    OutrosBytes,  // other bytes of the same size
};

// One request as a client sent it to "/api/" or "/agente/".
struct Recebido {
    std::string metodo;
    std::string caminho;  // raw path, as the client encoded it
    std::string query;    // raw, without "?"
    std::vector<std::pair<std::string, std::string>> cabecalhos;
    std::string corpo;       // empty for uploads
    std::size_t tamanho = 0; // bytes of the body
    std::string sha256;      // uploads only: lower-case hex digest of the body

    // The first header of that name (case-insensitive), if any.
    std::optional<std::string> cabecalho(std::string_view nome) const;
};

class Servidor final {
public:
    explicit Servidor(Opcoes opcoes = {});
    ~Servidor();  // stops
    Servidor(const Servidor&) = delete;
    Servidor& operator=(const Servidor&) = delete;

    // Binds 127.0.0.1 and serves on a thread of its own. Throws std::runtime_error when the
    // port cannot be bound or the TLS files cannot be loaded.
    void start();
    // Stops serving and joins every thread; also wakes delayed answers. Safe to call twice.
    void stop();

    int porta() const;
    std::string base() const;          // "http://127.0.0.1:<porta>" (https with TLS)
    std::string chavePublica() const;  // standard base64 of the 32-byte Ed25519 public key
    std::string assinar(std::string_view texto) const;  // standard padded base64 signature
    // The random bearer token of the "/teste/" controls, new for each server; only whoever
    // started it knows it.
    std::string tokenTeste() const;

    // --- the scene ---------------------------------------------------------------------------
    std::int64_t criarLogin(const Login& login);          // a technician; returns the id
    std::string criarToken(std::string_view usuario);     // a console token, skipping the password
    Computador criarComputador(const NovoComputador& novo);
    std::int64_t criarGrupo(std::string_view nome);       // a company; returns the id
    std::string codigoAtivacao(std::int64_t grupoId) const;
    // A plugin record as GET /api/plugins lists it, with "definicao": {"parametros": [...],
    // "passos": [{"nome", "script", "timeout_s", "verificar": {"tipo", "valor"}, "em_falha"}]}.
    // Parameter names must be shell identifiers. Throws std::invalid_argument. Returns the id.
    std::int64_t criarPlugin(std::string_view pluginJson);
    void adicionarArquivo(std::string_view nome, std::string bytes, std::string_view categoria = "Outros",
                          std::string_view descricao = "");
    void definirMarca(std::string_view marca);       // sent in every heartbeat reply
    void avancarRelogio(std::chrono::seconds quanto);  // expiry and "online" follow this clock

    // --- work for an agent -------------------------------------------------------------------
    std::int64_t enfileirarTarefa(const NovaTarefa& tarefa);
    std::int64_t enfileirarMensagem(const NovaMensagem& mensagem);
    // A plan of that plugin for that computer, outside any attendance; params as a JSON object.
    std::int64_t enfileirarPlano(std::int64_t equipamentoId, std::int64_t pluginId,
                                 std::string_view paramsJson = "{}");

    // --- faults ------------------------------------------------------------------------------
    void injetarFalha(const FalhaRota& falha);
    void injetarFalhaItem(FalhaItem tipo, int vezes = 1);
    void injetarFalhaDownload(FalhaDownload tipo, int vezes = 1, std::string_view nome = "");
    void limparFalhas();

    // --- what happened -----------------------------------------------------------------------
    std::vector<Recebido> recebidos() const;
    std::size_t totalRecebidos() const;
    void limparRecebidos();
    // Blocks until a request of that method (empty: any) whose raw path starts with `prefixo`
    // has been recorded at position `aPartirDe` or later, or the deadline passes. Not for
    // threads that must keep an event loop running: poll recebidos() there.
    std::optional<Recebido> esperarRecebido(std::string_view metodo, std::string_view prefixo,
                                            std::chrono::milliseconds prazo,
                                            std::size_t aPartirDe = 0) const;
    // The whole desk as JSON (what GET /teste/estado answers): "grupos", "equipamentos" (with
    // "senha_remota"), "sessoes", "planos", "execucoes", "mensagens", "tecnicos", "arquivos",
    // "plugins", "tipos_problema", "marca".
    std::string estado() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace fake_suporte
