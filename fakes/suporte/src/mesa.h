// The in-memory support desk: every record and every operation behind the routes, with no HTTP
// in it. Callers hold the server's one mutex around every call.
#pragma once

#include "cripto.h"
#include "json.h"
#include "relogio.h"

#include <fake_suporte/servidor.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fake_suporte {

// A console user. criarLogin keeps usuario unique, and ativo false makes tecnicoPorToken ignore
// this technician's tokens.
struct TecnicoRec {
    std::int64_t id = 0;
    std::string nome, usuario, funcao, telefone;
    bool admin = false;
    bool ativo = true;
    std::string sal, hashSenha;  // no hash: the technician cannot log in
};

struct GrupoRec {
    std::int64_t id = 0;
    std::string nome;
    std::optional<std::string> cnpj;
    std::string codigoAtivacao;
};

// A registered computer. token is the agent credential matched by equipamentoPorToken, and
// numeroAcesso comes from novoNumeroAcesso, unique among computers. ultimoContato, when set,
// drives the 15-second online flag.
struct EquipamentoRec {
    std::int64_t id = 0;
    std::string nome, hostname, talvorenId, usuarioWindows, numeroAcesso, token;
    std::optional<std::int64_t> grupoId;
    Json info = Json::object();
    std::optional<Instante> ultimoContato;
    std::string continuo = "inativo";  // "inativo", "pedido", "ativo", "recusado"
    std::string modoAcesso;
    std::string senhaRemota;
};

// A signed item: the payload text is built and signed once, and always sent as it is.
struct Assinado {
    std::string payload, assinatura;
    Instante expira;
    // An item that is not entregue once expira has passed is marked expired by Mesa::varrer, if it
    // is still "aguardando".
    bool entregue = false;
    int relistar = 0;  // heartbeats that list it again (the duplicate fault)
};

// One plan step; the optional timing, output and exit fields stay empty until set.
struct PassoRec {
    int indice = 0;
    std::string nome, conteudo, sha256, emFalha;
    int timeoutS = 0;
    Json verificar;
    std::string status = "pendente";
    std::optional<std::string> saida, inicio, fim;
    std::optional<std::int64_t> exitCode;
};

// status starts as "aguardando", and varrer turns it into "expirado" when the item passes its
// expiry undelivered.
struct PlanoRec {
    std::int64_t id = 0, equipamentoId = 0, pluginId = 0;
    // Empty for plans not tied to an attendance.
    std::optional<std::int64_t> sessaoId;
    std::string pluginNome, descricao, tecnico, solicitadoPor;
    bool automatico = false, requerAutorizacao = false;
    Instante solicitadoEm;
    std::string status = "aguardando";
    Json params = Json::object();
    std::vector<PassoRec> passos;
    Json arquivos = Json::array();
    Assinado item;
    std::optional<std::string> detalhe, respondidoPor;
};

// A queued script run, sent as a signed item. varrer marks it "expirada" when it passes its expiry
// undelivered.
struct ExecucaoRec {
    std::int64_t id = 0, equipamentoId = 0, sessaoId = 0;
    std::string script, descricao, conteudo, tecnico;
    bool requerAutorizacao = false, notificar = false;
    int timeoutS = 0;
    Assinado item;
    std::string status = "aguardando";
    Json resposta, resultado;
};

struct MensagemRec {
    std::int64_t id = 0, equipamentoId = 0;
    std::string tipo;
    Json dados = Json::object();
    Assinado item;
    std::string status = "aguardando";
    Json resposta;
    std::optional<std::int64_t> sessaoId;  // "pedir_inicio": the attendance it asks for
};

// An attendance. It starts "em_andamento" with liberacao "aguardando", and fim stays empty while
// it is open.
struct SessaoRec {
    std::int64_t id = 0, equipamentoId = 0, tecnicoId = 0;
    std::string tipoProblema;
    std::optional<std::string> osNumero, motivo;
    Instante inicio;
    std::optional<Instante> fim;
    std::string status = "em_andamento";
    std::string liberacao = "aguardando";
    std::optional<std::string> liberadoPor;
    std::optional<Instante> liberadoEm;
    std::string nota;
    bool relatorio = false;
    std::int64_t pedidoId = 0;  // the latest "pedir_inicio" message
    std::vector<std::int64_t> participantes;
    // The computer as it was, for attendances that outlive it.
    std::string equipNome, grupoNome, numeroFmt, talvorenId;
    Json info = Json::object();
};

// A library file. bytes holds the whole content, and adicionarArquivo computes sha256 from those
// bytes.
struct ArquivoRec {
    std::string nome, categoria, descricao, enviadoPor, sha256, bytes;
    Instante enviadoEm;
};

class Mesa final {
public:
    // Keeps only references to the clock and key, so both must outlive the Mesa. Every time
    // reading in the desk goes through relogio_.
    Mesa(const Relogio& relogio, const Chave& chave) : relogio_(relogio), chave_(chave) {}

    // Items past their expiry that no heartbeat delivered expire.
    void varrer();

    // Null for an unknown token or an inactive technician; otherwise the pointer points into
    // tecnicos_.
    const TecnicoRec* tecnicoPorToken(const std::string& token) const;
    // Null for an empty or unknown token.
    EquipamentoRec* equipamentoPorToken(const std::string& token);

    // --- console ("/api/") -------------------------------------------------------------------
    Json login(const Json& corpo);
    Json eu(const TecnicoRec& tecnico) const;
    Json grupos() const;
    Json criarGrupo(const Json& corpo);
    Json alterarGrupo(std::int64_t id, const Json& corpo);
    Json apagarGrupo(std::int64_t id);
    Json equipamentos(const std::map<std::string, std::string>& query) const;
    Json equipamento(std::int64_t id) const;
    Json alterarEquipamento(std::int64_t id, const Json& corpo);
    Json apagarEquipamento(std::int64_t id);
    Json vincular(const TecnicoRec& tecnico, const Json& corpo);
    Json pedirContinuo(const TecnicoRec& tecnico, std::int64_t id, const Json& corpo);
    Json desativarContinuo(std::int64_t id);
    Json tiposProblema() const;
    Json sessoes(const std::map<std::string, std::string>& query) const;
    Json criarSessao(const TecnicoRec& tecnico, const Json& corpo);
    Json sessao(std::int64_t id) const;
    Json participar(const TecnicoRec& tecnico, std::int64_t id);
    Json pedirNovamente(std::int64_t id);
    Json encerrar(std::int64_t id, const Json& corpo);
    std::string relatorio(std::int64_t id) const;
    Json plugins() const;
    Json rodarPlugin(const TecnicoRec& tecnico, std::int64_t sessaoId, const Json& corpo);
    Json cancelarPlano(std::int64_t id);
    Json arquivos() const;
    Json enviarArquivo(const TecnicoRec& tecnico, const std::string& nome, std::string bytes,
                       const std::string& categoria, const std::string& descricao);
    Json alterarArquivo(const std::string& nome, const Json& corpo);
    Json apagarArquivo(const std::string& nome);
    Json tecnicos() const;
    Json criarTecnico(const Json& corpo);
    Json alterarTecnico(std::int64_t id, const Json& corpo);

    // --- agent ("/agente/") ------------------------------------------------------------------
    Json chavePublica() const;
    Json registrar(const Json& corpo);
    Json heartbeat(EquipamentoRec& equipamento, const Json& corpo);
    Json revogar(EquipamentoRec& equipamento, const Json& corpo);
    Json respostaExecucao(const EquipamentoRec& equipamento, std::int64_t id, const Json& corpo);
    Json resultadoExecucao(const EquipamentoRec& equipamento, std::int64_t id, const Json& corpo);
    Json respostaMensagem(const EquipamentoRec& equipamento, std::int64_t id, const Json& corpo);
    Json respostaPlano(const EquipamentoRec& equipamento, std::int64_t id, const Json& corpo);
    Json passoPlano(const EquipamentoRec& equipamento, std::int64_t id, const Json& corpo);
    Json fimPlano(const EquipamentoRec& equipamento, std::int64_t id, const Json& corpo);
    std::string baixar(const EquipamentoRec& equipamento, const std::string& nome);

    // --- the scene and test control ----------------------------------------------------------
    std::int64_t criarLogin(const Login& login);
    std::string criarToken(const std::string& usuario);
    Computador criarComputador(const NovoComputador& novo);
    // A company without cnpj leaves that key out of its record.
    std::int64_t novoGrupo(const std::string& nome, std::optional<std::string> cnpj = std::nullopt);
    std::string codigoAtivacao(std::int64_t grupoId) const;
    std::int64_t criarPlugin(Json plugin);
    std::int64_t criarTipoProblema(const std::string& nome, bool ativo, std::vector<std::string> categorias);
    void adicionarArquivo(const std::string& nome, std::string bytes, const std::string& categoria,
                          const std::string& descricao, const std::string& enviadoPor);
    // marca_ is the first key of the estado snapshot.
    void definirMarca(std::string marca) { marca_ = std::move(marca); }
    // Uses map::at, so an unknown id throws std::out_of_range instead of the 404 ErroHttp the
    // look-ups give.
    const TecnicoRec& tecnico(std::int64_t id) const { return tecnicos_.at(id); }
    void ativarContinuo(std::int64_t equipamentoId, const std::string& modo);
    std::int64_t enfileirarTarefa(const NovaTarefa& tarefa);
    std::int64_t enfileirarMensagem(std::int64_t equipamentoId, const std::string& tipo, Json dados,
                                    std::optional<std::int64_t> sessaoId = std::nullopt);
    std::int64_t enfileirarPlano(std::int64_t equipamentoId, std::int64_t pluginId, const Json& params);
    // Counts accumulate: operator[] starts a new kind at zero, and each call adds vezes.
    void injetarFalhaItem(FalhaItem tipo, int vezes) { falhasItem_[tipo] += vezes; }
    void injetarFalhaDownload(FalhaDownload tipo, int vezes, std::string nome);
    void limparFalhas();
    Json estado() const;

private:
    // One queued download fault with its count and target name, as given to injetarFalhaDownload.
    struct FalhaDownloadRec {
        FalhaDownload tipo;
        int vezes;
        std::string nome;
    };

    // records as the routes show them
    Json registroTecnico(const TecnicoRec& t) const;
    Json registroGrupo(const GrupoRec& g) const;
    Json registroEquipamento(const EquipamentoRec& e, bool detalhe) const;
    Json registroSessao(const SessaoRec& s) const;
    Json resumoSessao(const SessaoRec& s) const;
    Json registroPlano(const PlanoRec& p) const;
    Json registroArquivo(const ArquivoRec& a) const;

    // look-ups that answer 404
    template <typename Mapa>
    static auto& existente(Mapa& mapa, std::int64_t id, const char* naoEncontrado) {
        // Serves both const and non-const maps. auto& then becomes a const or mutable reference to
        // the stored value.
        const auto it = mapa.find(id);
        if (it == mapa.end()) falhar(404, naoEncontrado);
        return it->second;
    }
    TecnicoRec& tecnicoExistente(std::int64_t id);
    GrupoRec& grupoExistente(std::int64_t id);
    EquipamentoRec& equipamentoExistente(std::int64_t id);
    SessaoRec& sessaoExistente(std::int64_t id);
    PlanoRec& planoExistente(std::int64_t id);
    const Json& pluginExistente(std::int64_t id) const;

    std::string identificacao(const TecnicoRec& t) const;
    std::string nomeTecnico(std::int64_t id) const;
    void atualizarFoto(SessaoRec& s) const;
    std::string novoNumeroAcesso() const;
    void definirSenha(TecnicoRec& t, const std::string& senha);
    bool senhaConfere(const TecnicoRec& t, const std::string& senha) const;
    std::optional<std::int64_t> sessaoAberta(std::int64_t equipamentoId) const;

    void pedirInicio(SessaoRec& s);
    void liberar(SessaoRec& s);
    void guardarFotos();
    std::int64_t criarPlano(const EquipamentoRec& e, const Json& plugin, const Json& params,
                            std::optional<std::int64_t> sessaoId, const std::string& tecnico,
                            const std::string& solicitadoPor);
    void novaSenhaRemota(EquipamentoRec& e);
    void encerrarContinuo(EquipamentoRec& e);

    // signed items
    Assinado assinar(std::string payload, Instante expira) const;
    Json listarItens(std::int64_t equipamentoId);
    std::optional<FalhaItem> falhaPara(bool temDigest, bool temPassos);
    Json itemTarefa(ExecucaoRec& x, std::optional<FalhaItem> falha) const;
    Json itemMensagem(MensagemRec& m, std::optional<FalhaItem> falha) const;
    Json itemPlano(PlanoRec& p, std::optional<FalhaItem> falha) const;
    std::pair<std::string, std::string> payloadFalho(const Assinado& item, FalhaItem falha) const;

    // References, not copies: the clock and key are owned outside the desk.
    const Relogio& relogio_;
    const Chave& chave_;
    std::string marca_;

    std::map<std::int64_t, TecnicoRec> tecnicos_;
    // Maps a token to a technician id. Several tokens may map to one technician, since criarToken
    // adds one per call.
    std::map<std::string, std::int64_t> tokensTecnico_;
    std::map<std::int64_t, GrupoRec> grupos_;
    std::map<std::int64_t, EquipamentoRec> equipamentos_;
    std::map<std::int64_t, SessaoRec> sessoes_;
    std::map<std::int64_t, PlanoRec> planos_;
    std::map<std::int64_t, ExecucaoRec> execucoes_;
    std::map<std::int64_t, MensagemRec> mensagens_;
    // Each plugin is kept as the JSON record criarPlugin built, with id first and flags as 1 or 0.
    std::map<std::int64_t, Json> plugins_;
    std::map<std::int64_t, Json> tiposProblema_;
    std::vector<ArquivoRec> arquivos_;  // library order: first upload first

    // One counter per kind, pre-incremented on creation, so the first id of each kind is 1.
    struct Sequencias {
        std::int64_t tecnico = 0, grupo = 0, equipamento = 0, sessao = 0, plano = 0, execucao = 0,
                     mensagem = 0, plugin = 0, tipo = 0;
    } ids_;

    // Pending item faults per kind, summed by injetarFalhaItem and emptied by limparFalhas.
    std::map<FalhaItem, int> falhasItem_;
    std::vector<FalhaDownloadRec> falhasDownload_;
};

}  // namespace fake_suporte
