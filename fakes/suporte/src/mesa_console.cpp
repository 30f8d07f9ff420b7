// The console's records: logins, companies, computers, linking, continuous access, the
// library and the technicians.
#include "mesa.h"

#include "texto.h"

#include <algorithm>

namespace fake_suporte {
namespace {

// Checked against caracteres(senha) both when a technician is created and when the password is
// changed.
constexpr std::size_t kSenhaMinima = 8;

std::string textoContinuo(const std::string& tecnico, const std::string& modo) {
    // Any mode other than "autorizar" gets the text for "notificar". pedirContinuo accepts only
    // those two modes.
    const std::string explicacao = modo == "autorizar"
                                       ? "Cada atendimento continuará pedindo a sua autorização."
                                       : "O técnico poderá entrar sem esperar; você será avisado de tudo.";
    return tecnico + " pede acesso contínuo a este computador.\n\n" + explicacao +
           "\n\nVocê pode cancelar quando quiser: Iniciar › Ondaro › Cancelar acesso contínuo.\nDeseja permitir?";
}

}  // namespace

// --- login -----------------------------------------------------------------------------------

Json Mesa::login(const Json& corpo) {
    // Both fields are read with texto, which applies its own required-field handling before any
    // technician is compared.
    const std::string usuario = texto(corpo, "usuario");
    const std::string senha = texto(corpo, "senha");
    for (const auto& [id, t] : tecnicos_) {
        // The first technician, in id order, with this user, active, and a matching password wins.
        if (t.usuario != usuario || !t.ativo || !senhaConfere(t, senha)) continue;
        std::string token = aleatorioHex(32);
        // Each login adds a new token. Tokens from earlier logins stay in tokensTecnico_.
        tokensTecnico_[token] = id;
        return Json{{"token", token}, {"tecnico", registroTecnico(t)}};
    }
    // An unknown user, an inactive technician and a wrong password all get this same 401.
    falhar(401, "Usuário ou senha inválidos.");
}

Json Mesa::eu(const TecnicoRec& tecnico) const {
    return registroTecnico(tecnico);
}

// --- companies -------------------------------------------------------------------------------

Json Mesa::grupos() const {
    Json lista = Json::array();
    for (const auto& [id, g] : grupos_) lista.push_back(registroGrupo(g));
    // Counts every computer without grupoId, meaning those still waiting to be linked.
    const auto aguardando = std::count_if(equipamentos_.begin(), equipamentos_.end(),
                                          [](const auto& e) { return !e.second.grupoId; });
    return Json{{"grupos", lista}, {"aguardando_vinculo", aguardando}};
}

Json Mesa::criarGrupo(const Json& corpo) {
    // The name is stored trimmed and must not be blank.
    const std::string nome = aparar(texto(corpo, "nome"));
    if (nome.empty()) invalido("nome", "informe o nome da empresa");
    std::optional<std::string> cnpj = textoOpcional(corpo, "cnpj");
    // A blank CNPJ is stored as absent rather than as an empty string.
    if (cnpj && aparar(*cnpj).empty()) cnpj.reset();
    return registroGrupo(grupos_.at(novoGrupo(nome, cnpj)));
}

Json Mesa::alterarGrupo(std::int64_t id, const Json& corpo) {
    GrupoRec& g = grupoExistente(id);
    // Nome changes only when sent. A blank value fails validation instead of clearing it.
    if (auto nome = textoOpcional(corpo, "nome")) {
        if (aparar(*nome).empty()) invalido("nome", "informe o nome da empresa");
        g.nome = aparar(*nome);
    }
    // When the key is present, a value textoOpcional yields as absent, or a blank one, clears the
    // CNPJ. Otherwise it is stored trimmed.
    if (corpo.contains("cnpj")) {
        auto cnpj = textoOpcional(corpo, "cnpj");
        g.cnpj = cnpj && !aparar(*cnpj).empty() ? std::optional(aparar(*cnpj)) : std::nullopt;
    }
    return registroGrupo(g);
}

Json Mesa::apagarGrupo(std::int64_t id) {
    // Runs first so that an unknown id fails before guardarFotos or any removal.
    grupoExistente(id);
    // The company's computers go with it: their access is cancelled.
    guardarFotos();
    // Every computer linked to the company is removed together with it.
    std::erase_if(equipamentos_, [&](const auto& e) { return e.second.grupoId == id; });
    grupos_.erase(id);
    return Json{{"ok", true}};
}

// --- computers -------------------------------------------------------------------------------

Json Mesa::equipamentos(const std::map<std::string, std::string>& query) const {
    std::optional<std::int64_t> grupo;
    // Only the exact value "true" turns the filter on.
    const bool semGrupo = query.count("sem_grupo") && query.at("sem_grupo") == "true";
    if (const auto it = query.find("grupo_id"); it != query.end()) {
        try {
            std::size_t usado = 0;
            // The whole text must parse. "12abc" stops with usado at 2 and is rejected, and
            // stoll's own exceptions for non-numbers or out-of-range values are caught the same
            // way.
            grupo = std::stoll(it->second, &usado);
            if (usado != it->second.size()) throw std::invalid_argument("grupo_id");
        } catch (const std::exception&) {
            invalido("grupo_id", "precisa ser um número", "query");
        }
    }
    Json lista = Json::array();
    for (const auto& [id, e] : equipamentos_) {
        // Both filters can apply together. sem_grupo=true with any grupo_id gives an empty list,
        // since a computer without a company never equals the requested id.
        if (semGrupo && e.grupoId) continue;
        if (grupo && e.grupoId != grupo) continue;
        lista.push_back(registroEquipamento(e, false));
    }
    return lista;
}

Json Mesa::equipamento(std::int64_t id) const {
    return registroEquipamento(existente(equipamentos_, id, "equipamento não encontrado"), true);
}

Json Mesa::alterarEquipamento(std::int64_t id, const Json& corpo) {
    EquipamentoRec& e = equipamentoExistente(id);
    const auto nome = textoOpcional(corpo, "nome");
    const auto grupo = inteiroOpcional(corpo, "grupo_id");
    // The company is checked before any field changes, so a bad grupo_id leaves the name
    // untouched.
    if (grupo) grupoExistente(*grupo);
    // A blank name falls back to the hostname. grupo_id can be set here but never cleared.
    if (nome) e.nome = aparar(*nome).empty() ? e.hostname : aparar(*nome);
    if (grupo) e.grupoId = grupo;
    return registroEquipamento(e, false);
}

Json Mesa::apagarEquipamento(std::int64_t id) {
    // An unknown id fails before guardarFotos runs.
    equipamentoExistente(id);
    guardarFotos();
    equipamentos_.erase(id);
    return Json{{"ok", true}};
}

Json Mesa::vincular(const TecnicoRec&, const Json& corpo) {
    // Blanks are removed, so "123 456 789" is searched as "123456789".
    const std::string numero = semBrancos(texto(corpo, "numero_acesso"));
    const std::int64_t grupoId = inteiro(corpo, "grupo_id");
    std::string nome = aparar(textoOpcional(corpo, "nome").value_or(""));
    if (numero.empty()) invalido("numero_acesso", "informe o número de acesso ou o ID remoto");
    const GrupoRec& g = grupoExistente(grupoId);
    // The first computer in id order matches on its access number, or on its remote ID with blanks
    // removed.
    const auto it = std::find_if(equipamentos_.begin(), equipamentos_.end(), [&](const auto& par) {
        const EquipamentoRec& e = par.second;
        return e.numeroAcesso == numero || (!e.talvorenId.empty() && semBrancos(e.talvorenId) == numero);
    });
    if (it == equipamentos_.end()) falhar(404, "Nenhum equipamento com este número de acesso ou ID remoto.");
    EquipamentoRec& e = it->second;
    e.grupoId = grupoId;
    // Linking always replaces the current name, with "Computador" when none is sent.
    e.nome = nome.empty() ? "Computador" : nome;
    // The agent learns about the link through an "aviso" message on its next heartbeat.
    enfileirarMensagem(e.id, "aviso",
                       Json{{"titulo", "Ondaro"},
                            {"texto", "Este computador foi vinculado à empresa " + g.nome + " como \"" + e.nome + "\"."}});
    return registroEquipamento(e, false);
}

// --- continuous access -----------------------------------------------------------------------

Json Mesa::pedirContinuo(const TecnicoRec& tecnico, std::int64_t id, const Json& corpo) {
    EquipamentoRec& e = equipamentoExistente(id);
    const std::string modo = texto(corpo, "modo");
    if (modo != "notificar" && modo != "autorizar") invalido("modo", "use \"notificar\" ou \"autorizar\"");
    // A computer that is "pedido", "recusado" or "inativo" can be asked again. Only "ativo" is
    // refused.
    if (e.continuo == "ativo") falhar(409, "O acesso contínuo deste equipamento já está ativo.");
    // respostaMensagem acts on the agent's answer only while this state is still "pedido".
    e.continuo = "pedido";
    enfileirarMensagem(e.id, "pedir_continuo", Json{{"texto", textoContinuo(identificacao(tecnico), modo)}, {"modo", modo}});
    return Json{{"ok", true}};
}

void Mesa::novaSenhaRemota(EquipamentoRec& e) {
    static constexpr char kLetras[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string senha;
    // The letters leave out l, o, I, O, 0 and 1. sizeof kLetras - 1 is 56, the letter count
    // without the terminating NUL.
    for (int i = 0; i < 12; ++i) senha += kLetras[aleatorioAte(sizeof kLetras - 1)];
    e.senhaRemota = senha;
    // The new password reaches the agent only through this queued "senha" message.
    enfileirarMensagem(e.id, "senha", Json{{"senha", senha}});
}

void Mesa::encerrarContinuo(EquipamentoRec& e) {
    // Called by revogar and desativarContinuo. Because novaSenhaRemota queues first, the "senha"
    // message gets a lower id than "continuo_encerrado".
    e.continuo = "inativo";
    e.modoAcesso.clear();
    novaSenhaRemota(e);
    enfileirarMensagem(e.id, "continuo_encerrado",
                       Json{{"titulo", "Ondaro – acesso contínuo"},
                            {"texto", "O acesso contínuo deste computador foi encerrado e a senha de acesso foi trocada."}});
}

void Mesa::ativarContinuo(std::int64_t equipamentoId, const std::string& modo) {
    // Looks the computer up by id again and fails for an unknown one.
    EquipamentoRec& e = equipamentoExistente(equipamentoId);
    e.continuo = "ativo";
    e.modoAcesso = modo;
    novaSenhaRemota(e);
}

Json Mesa::desativarContinuo(std::int64_t id) {
    encerrarContinuo(equipamentoExistente(id));
    return Json{{"ok", true}};
}

Json Mesa::tiposProblema() const {
    Json lista = Json::array();
    // Listed in the map's key order.
    for (const auto& [id, t] : tiposProblema_) lista.push_back(t);
    return lista;
}

// --- library ---------------------------------------------------------------------------------

Json Mesa::arquivos() const {
    Json lista = Json::array();
    for (const ArquivoRec& a : arquivos_) lista.push_back(registroArquivo(a));
    return lista;
}

Json Mesa::enviarArquivo(const TecnicoRec& tecnico, const std::string& nome, std::string bytes,
                         const std::string& categoria, const std::string& descricao) {
    // An empty category becomes "Outros". The uploading technician's name is recorded with the
    // file.
    adicionarArquivo(nome, std::move(bytes), categoria.empty() ? "Outros" : categoria, descricao, tecnico.nome);
    // Returns the first record with this name found after the add.
    for (const ArquivoRec& a : arquivos_)
        if (a.nome == nome) return registroArquivo(a);
    falhar(500, "arquivo perdido");
}

Json Mesa::alterarArquivo(const std::string& nome, const Json& corpo) {
    const auto it = std::find_if(arquivos_.begin(), arquivos_.end(), [&](const ArquivoRec& a) { return a.nome == nome; });
    if (it == arquivos_.end()) falhar(404, "arquivo não encontrado");
    const auto categoria = textoOpcional(corpo, "categoria");
    const auto descricao = textoOpcional(corpo, "descricao");
    // Fields change only when sent. An empty string is stored as is and is not rejected.
    if (categoria) it->categoria = *categoria;
    if (descricao) it->descricao = *descricao;
    return registroArquivo(*it);
}

Json Mesa::apagarArquivo(const std::string& nome) {
    // erase_if returns the number removed, so zero means the name was not found.
    if (!std::erase_if(arquivos_, [&](const ArquivoRec& a) { return a.nome == nome; }))
        falhar(404, "arquivo não encontrado");
    return Json{{"ok", true}};
}

// --- technicians -----------------------------------------------------------------------------

Json Mesa::tecnicos() const {
    Json lista = Json::array();
    for (const auto& [id, t] : tecnicos_) lista.push_back(registroTecnico(t));
    return lista;
}

Json Mesa::criarTecnico(const Json& corpo) {
    // Every field error is collected before failing, so one response names each invalid field.
    Erros erros;
    const std::string nome = aparar(textoOpcional(corpo, "nome").value_or(""));
    // The user name is not trimmed, unlike nome, funcao and telefone.
    const std::string usuario = textoOpcional(corpo, "usuario").value_or("");
    const std::string senha = textoOpcional(corpo, "senha").value_or("");
    if (nome.empty()) erros.adicionar("nome", "informe o nome do técnico");
    if (!usuarioValido(usuario)) erros.adicionar("usuario", "o usuário aceita só letras, números, . _ -");
    if (caracteres(senha) < kSenhaMinima) erros.adicionar("senha", "a senha precisa ter pelo menos 8 caracteres");
    erros.lancarSeHouver();
    // The duplicate check runs only after the fields are valid and gives a 409.
    for (const auto& [id, t] : tecnicos_)
        if (t.usuario == usuario) falhar(409, "Já existe um técnico com o usuário " + usuario + ".");
    TecnicoRec t;
    // The id is taken only after every check has passed, so a rejected request consumes none.
    t.id = ++ids_.tecnico;
    t.nome = nome;
    t.usuario = usuario;
    t.funcao = aparar(textoOpcional(corpo, "funcao").value_or(""));
    t.telefone = aparar(textoOpcional(corpo, "telefone").value_or(""));
    t.admin = flag(corpo, "admin", false);
    definirSenha(t, senha);
    tecnicos_[t.id] = t;
    return registroTecnico(t);
}

Json Mesa::alterarTecnico(std::int64_t id, const Json& corpo) {
    TecnicoRec& t = tecnicoExistente(id);
    Erros erros;
    const auto nome = textoOpcional(corpo, "nome");
    const auto senha = textoOpcional(corpo, "senha");
    if (nome && aparar(*nome).empty()) erros.adicionar("nome", "informe o nome do técnico");
    if (senha && caracteres(*senha) < kSenhaMinima) erros.adicionar("senha", "a senha precisa ter pelo menos 8 caracteres");
    const auto funcao = textoOpcional(corpo, "funcao");
    const auto telefone = textoOpcional(corpo, "telefone");
    // admin and ativo keep their current values when absent. The user name cannot be changed here.
    const bool admin = flag(corpo, "admin", t.admin);
    const bool ativo = flag(corpo, "ativo", t.ativo);
    // Nothing is changed until every check has passed.
    erros.lancarSeHouver();
    if (nome) t.nome = aparar(*nome);
    if (funcao) t.funcao = aparar(*funcao);
    if (telefone) t.telefone = aparar(*telefone);
    t.admin = admin;
    t.ativo = ativo;
    if (senha) definirSenha(t, *senha);
    return registroTecnico(t);
}

}  // namespace fake_suporte
