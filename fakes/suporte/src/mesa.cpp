// Records, look-ups and the scene: what every area of the desk shares.
#include "mesa.h"

#include "texto.h"

#include <algorithm>

namespace fake_suporte {

// Ages out signed items against a single clock reading. An item still "aguardando", never
// delivered and with its expiry strictly before now gets the expired status. Delivered or answered
// items keep their status, and an item expiring exactly at now survives until a later sweep.
void Mesa::varrer() {
    const Instante agora = relogio_.agora();
    for (auto& [id, p] : planos_)
        if (p.status == "aguardando" && !p.item.entregue && p.item.expira < agora) p.status = "expirado";
    for (auto& [id, x] : execucoes_)
        if (x.status == "aguardando" && !x.item.entregue && x.item.expira < agora) x.status = "expirada";
    for (auto& [id, m] : mensagens_)
        if (m.status == "aguardando" && !m.item.entregue && m.item.expira < agora) m.status = "expirada";
}

// Two steps: the token must be known, and its technician must still be active. Deactivating a
// technician therefore shuts out every token issued to it, without removing the tokens from
// tokensTecnico_.
const TecnicoRec* Mesa::tecnicoPorToken(const std::string& token) const {
    const auto it = tokensTecnico_.find(token);
    if (it == tokensTecnico_.end()) return nullptr;
    const auto t = tecnicos_.find(it->second);
    return t != tecnicos_.end() && t->second.ativo ? &t->second : nullptr;
}

EquipamentoRec* Mesa::equipamentoPorToken(const std::string& token) {
    // Linear scan comparing the token with iguais against every computer. An empty token is
    // answered before the scan.
    if (token.empty()) return nullptr;
    for (auto& [id, e] : equipamentos_)
        if (iguais(e.token, token)) return &e;
    return nullptr;
}

// --- records ---------------------------------------------------------------------------------

std::string Mesa::identificacao(const TecnicoRec& t) const {
    // Yields "nome (funcao)", or just the name when no function is set.
    return t.funcao.empty() ? t.nome : t.nome + " (" + t.funcao + ")";
}

std::string Mesa::nomeTecnico(std::int64_t id) const {
    const auto it = tecnicos_.find(id);
    return it == tecnicos_.end() ? std::string() : it->second.nome;
}

Json Mesa::registroTecnico(const TecnicoRec& t) const {
    Json r{{"id", t.id}, {"nome", t.nome}, {"usuario", t.usuario}};
    if (!t.funcao.empty()) r["funcao"] = t.funcao;
    if (!t.telefone.empty()) r["telefone"] = t.telefone;
    r["admin"] = flagNumero(t.admin);
    r["ativo"] = flagNumero(t.ativo);
    // Counts attendances this technician owns through tecnicoId. Appearing among participantes
    // does not count.
    r["atendimentos"] = std::count_if(sessoes_.begin(), sessoes_.end(),
                                      [&](const auto& s) { return s.second.tecnicoId == t.id; });
    return r;
}

Json Mesa::registroGrupo(const GrupoRec& g) const {
    Json r{{"id", g.id}, {"nome", g.nome}};
    // qtd is the number of computers whose grupoId points at this company, counted afresh on every
    // call.
    r["qtd"] = std::count_if(equipamentos_.begin(), equipamentos_.end(),
                             [&](const auto& e) { return e.second.grupoId == g.id; });
    if (g.cnpj) r["cnpj"] = *g.cnpj;
    r["codigo_ativacao"] = g.codigoAtivacao;
    return r;
}

Json Mesa::registroEquipamento(const EquipamentoRec& e, bool detalhe) const {
    const Instante agora = relogio_.agora();
    // Online means the last contact is at most 15 seconds old. A contact 10 s ago gives true, one
    // 16 s ago gives false, and a computer that never called gives false.
    const bool online = e.ultimoContato && agora - *e.ultimoContato <= std::chrono::seconds(15);
    Json r{{"id", e.id}, {"nome", e.nome}, {"hostname", e.hostname}};
    // Computers without a company show grupo_id as null and grupo_nome as an empty text.
    r["grupo_id"] = e.grupoId ? Json(*e.grupoId) : Json();
    const auto g = e.grupoId ? grupos_.find(*e.grupoId) : grupos_.end();
    r["grupo_nome"] = g != grupos_.end() ? g->second.nome : "";
    r["online"] = online;
    r["talvoren_id"] = e.talvorenId;
    r["continuo"] = e.continuo;
    r["modo_acesso"] = e.modoAcesso;
    r["usuario_windows"] = e.usuarioWindows;
    r["info"] = e.info;
    r["numero_acesso"] = e.numeroAcesso;
    r["numero_fmt"] = formatarNumero(e.numeroAcesso);
    r["ultimo_contato"] = e.ultimoContato ? Json(rfc3339(*e.ultimoContato)) : Json();
    // The remote password appears only when detalhe is set; estado asks for it.
    if (detalhe) r["senha_remota"] = e.senhaRemota;
    return r;
}

Json Mesa::registroArquivo(const ArquivoRec& a) const {
    // tamanho is the byte count of the stored content; the content itself never goes into this
    // record.
    return Json{{"nome", a.nome},
                {"categoria", a.categoria},
                {"tamanho", a.bytes.size()},
                {"descricao", a.descricao},
                {"enviado_por", a.enviadoPor},
                {"enviado_em", rfc3339(a.enviadoEm)},
                {"sha256", a.sha256}};
}

// --- look-ups --------------------------------------------------------------------------------

TecnicoRec& Mesa::tecnicoExistente(std::int64_t id) {
    // Each look-up here answers 404 with its own message for an unknown id. It returns a reference
    // into the map, valid until that entry is erased.
    return existente(tecnicos_, id, "técnico não encontrado");
}

GrupoRec& Mesa::grupoExistente(std::int64_t id) {
    return existente(grupos_, id, "empresa não encontrada");
}

EquipamentoRec& Mesa::equipamentoExistente(std::int64_t id) {
    return existente(equipamentos_, id, "equipamento não encontrado");
}

SessaoRec& Mesa::sessaoExistente(std::int64_t id) {
    return existente(sessoes_, id, "atendimento não encontrado");
}

PlanoRec& Mesa::planoExistente(std::int64_t id) {
    return existente(planos_, id, "plano não encontrado");
}

const Json& Mesa::pluginExistente(std::int64_t id) const {
    return existente(plugins_, id, "plugin não encontrado");
}

// --- logins ----------------------------------------------------------------------------------

void Mesa::definirSenha(TecnicoRec& t, const std::string& senha) {
    // A new salt on every change, so the same password set twice gives different hashes. The hash
    // covers the salt followed by the password.
    t.sal = aleatorioHex(16);
    t.hashSenha = sha256Hex(t.sal + senha);
}

bool Mesa::senhaConfere(const TecnicoRec& t, const std::string& senha) const {
    // A technician with no hash fails every check, whatever password is offered.
    return !t.hashSenha.empty() && iguais(sha256Hex(t.sal + senha), t.hashSenha);
}

// --- the scene -------------------------------------------------------------------------------

std::string Mesa::novoNumeroAcesso() const {
    for (;;) {
        // The 100000000 offset keeps a non-zero leading digit. The loop redraws until no computer
        // holds the number, keeping access numbers unique.
        const std::string numero = std::to_string(100000000 + aleatorioAte(900000000));
        const bool usado = std::any_of(equipamentos_.begin(), equipamentos_.end(),
                                       [&](const auto& e) { return e.second.numeroAcesso == numero; });
        if (!usado) return numero;
    }
}

std::int64_t Mesa::criarLogin(const Login& login) {
    if (!usuarioValido(login.usuario)) invalido("usuario", "use letras, números, . _ -");
    // A duplicate username answers 409. This check and the format check run before ++ids_.tecnico,
    // so a refused login consumes no id.
    for (const auto& [id, t] : tecnicos_)
        if (t.usuario == login.usuario) falhar(409, "usuário já existe");
    TecnicoRec t;
    t.id = ++ids_.tecnico;
    t.nome = login.usuario;
    t.usuario = login.usuario;
    t.funcao = "Técnico de suporte";
    t.admin = login.admin;
    // Without a password the hash stays empty, and senhaConfere refuses every login.
    if (!login.senha.empty()) definirSenha(t, login.senha);
    tecnicos_[t.id] = t;
    return t.id;
}

std::string Mesa::criarToken(const std::string& usuario) {
    for (const auto& [id, t] : tecnicos_) {
        if (t.usuario != usuario) continue;
        // Each call issues a further token, and earlier tokens for the same technician stay
        // mapped.
        std::string token = aleatorioHex(32);
        tokensTecnico_[token] = id;
        return token;
    }
    falhar(404, "técnico não encontrado");
}

Computador Mesa::criarComputador(const NovoComputador& novo) {
    // Called only for its 404, so an unknown company is refused before any id or record is
    // created.
    if (novo.grupoId) grupoExistente(*novo.grupoId);
    Json info = Json::parse(novo.infoJson, nullptr, false);
    // Both malformed text (a discarded value) and valid non-object JSON end here, including an
    // empty infoJson.
    if (!info.is_object()) invalido("info", "esperava um objeto JSON");
    EquipamentoRec e;
    e.id = ++ids_.equipamento;
    e.hostname = novo.hostname;
    e.nome = novo.nome.empty() ? novo.hostname : novo.nome;
    e.grupoId = novo.grupoId;
    e.talvorenId = novo.talvorenId;
    e.usuarioWindows = novo.usuarioWindows;
    e.info = std::move(info);
    // ultimoContatoHa places the last contact that far in the past. For example, 20 s makes the
    // computer show offline at once.
    if (novo.ultimoContatoHa) e.ultimoContato = relogio_.agora() - *novo.ultimoContatoHa;
    e.numeroAcesso = novoNumeroAcesso();
    e.token = aleatorioHex(32);
    equipamentos_[e.id] = e;
    return Computador{e.id, e.token, e.numeroAcesso, formatarNumero(e.numeroAcesso)};
}

std::int64_t Mesa::novoGrupo(const std::string& nome, std::optional<std::string> cnpj) {
    static constexpr char kLetras[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    GrupoRec g;
    g.id = ++ids_.grupo;
    g.nome = nome;
    g.cnpj = std::move(cnpj);
    // Eight draws from the characters of kLetras. sizeof counts the terminating NUL, hence the
    // minus one.
    for (int i = 0; i < 8; ++i) g.codigoAtivacao += kLetras[aleatorioAte(sizeof kLetras - 1)];
    grupos_[g.id] = g;
    return g.id;
}

std::string Mesa::codigoAtivacao(std::int64_t grupoId) const {
    return existente(grupos_, grupoId, "empresa não encontrada").codigoAtivacao;
}

std::int64_t Mesa::criarPlugin(Json plugin) {
    if (!plugin.is_object()) invalido("plugin", "esperava um objeto JSON");
    // texto already answers 422 for a missing or non-text name; this adds the empty-name case.
    if (texto(plugin, "nome").empty()) invalido("nome", "campo obrigatório");
    // A missing definicao, parametros or passos defaults to an empty object or list. Both lists
    // are written back below, so every stored definicao carries them.
    Json definicao = plugin.value("definicao", Json::object());
    if (!definicao.is_object()) invalido("definicao", "esperava um objeto JSON");
    Json parametros = definicao.value("parametros", Json::array());
    Json passos = definicao.value("passos", Json::array());
    if (!parametros.is_array()) invalido("parametros", "esperava uma lista");
    if (!passos.is_array()) invalido("passos", "esperava uma lista");
    for (const Json& p : parametros) {
        // Values reach the scripts as shell variables named after the parameters.
        if (!p.is_object() || !identificadorShell(texto(p, "nome")))
            invalido("parametros", "cada parâmetro precisa de um \"nome\" que sirva de variável de shell");
    }
    for (const Json& p : passos) {
        if (!p.is_object()) invalido("passos", "esperava objetos");
        // These reads run only for their checks. Each step needs text nome and script, and
        // timeout_s and em_falha must be an integer and a text when present.
        texto(p, "nome");
        texto(p, "script");
        inteiroOpcional(p, "timeout_s");
        textoOpcional(p, "em_falha");
        if (p.contains("verificar") && !p["verificar"].is_object()) invalido("verificar", "esperava um objeto");
    }
    definicao["parametros"] = parametros;
    definicao["passos"] = passos;

    Json registro{{"id", ++ids_.plugin}};
    // The new id goes first, and any id the caller supplied is dropped. All other keys are copied
    // in their order.
    for (auto& [chave, valor] : plugin.items())
        if (chave != "id") registro[chave] = valor;
    // Flags are normalised to 1 or 0 through verdadeiro. automatico and requer_autorizacao default
    // to 0 and ativo to 1, and a value such as "sim" becomes 0.
    for (const char* chave : {"automatico", "requer_autorizacao"})
        registro[chave] = flagNumero(verdadeiro(registro.value(chave, Json(0))));
    registro["ativo"] = flagNumero(verdadeiro(registro.value("ativo", Json(1))));
    registro["definicao"] = definicao;
    // Read back from the record because ids_.plugin was pre-incremented inside its initializer.
    const std::int64_t id = registro["id"];
    plugins_[id] = std::move(registro);
    return id;
}

std::int64_t Mesa::criarTipoProblema(const std::string& nome, bool ativo, std::vector<std::string> categorias) {
    const std::int64_t id = ++ids_.tipo;
    tiposProblema_[id] = Json{{"id", id}, {"nome", nome}, {"ativo", flagNumero(ativo)}, {"categorias", categorias}};
    return id;
}

void Mesa::adicionarArquivo(const std::string& nome, std::string bytes, const std::string& categoria,
                            const std::string& descricao, const std::string& enviadoPor) {
    // The name is checked before anything is stored; a refused name answers 400.
    if (!nomeArquivoValido(nome)) falhar(400, "nome de arquivo inválido");
    ArquivoRec a{nome, categoria, descricao, enviadoPor, sha256Hex(bytes), std::move(bytes), relogio_.agora()};
    const auto it = std::find_if(arquivos_.begin(), arquivos_.end(), [&](const ArquivoRec& x) { return x.nome == nome; });
    // Re-uploading an existing name replaces that entry in place, so it keeps its position in
    // library order.
    if (it != arquivos_.end())
        *it = std::move(a);
    else
        arquivos_.push_back(std::move(a));
}

void Mesa::injetarFalhaDownload(FalhaDownload tipo, int vezes, std::string nome) {
    // Faults are queued in call order. The same kind injected twice adds a second entry rather
    // than summing counts.
    falhasDownload_.push_back({tipo, vezes, std::move(nome)});
}

void Mesa::limparFalhas() {
    falhasItem_.clear();
    falhasDownload_.clear();
}

Json Mesa::estado() const {
    Json e{{"marca", marca_}};
    // Turns a map into an array in ascending id order, building each element with the given record
    // function.
    auto lista = [](const auto& mapa, auto registro) {
        Json l = Json::array();
        for (const auto& [id, r] : mapa) l.push_back(registro(r));
        return l;
    };
    e["grupos"] = lista(grupos_, [&](const GrupoRec& g) { return registroGrupo(g); });
    e["equipamentos"] = lista(equipamentos_, [&](const EquipamentoRec& x) { return registroEquipamento(x, true); });
    e["sessoes"] = lista(sessoes_, [&](const SessaoRec& s) { return registroSessao(s); });
    e["planos"] = lista(planos_, [&](const PlanoRec& p) { return registroPlano(p); });
    e["execucoes"] = lista(execucoes_, [](const ExecucaoRec& x) {
        return Json{{"id", x.id},         {"equipamento_id", x.equipamentoId}, {"script", x.script},
                    {"status", x.status}, {"resposta", x.resposta},            {"resultado", x.resultado}};
    });
    e["mensagens"] = lista(mensagens_, [](const MensagemRec& m) {
        return Json{{"id", m.id},         {"equipamento_id", m.equipamentoId}, {"tipo", m.tipo}, {"dados", m.dados},
                    {"status", m.status}, {"resposta", m.resposta}};
    });
    e["tecnicos"] = lista(tecnicos_, [&](const TecnicoRec& t) { return registroTecnico(t); });
    // Files, plugins and problem types reuse the public listing methods instead of building their
    // own records.
    e["arquivos"] = arquivos();
    e["plugins"] = plugins();
    e["tipos_problema"] = tiposProblema();
    return e;
}

}  // namespace fake_suporte
