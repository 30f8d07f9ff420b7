// Attendances: opening, the customer's release, plugin runs, plans as the console sees them,
// and closing.
#include "mesa.h"

#include "texto.h"

#include <algorithm>

namespace fake_suporte {
namespace {

// Statuses that still count as unfinished. Closing an attendance cancels plans in these states,
// and cancelarPlano accepts only these. Any other status, such as "cancelado", counts as finished.
bool planoInacabado(const std::string& status) {
    return status == "aguardando" || status == "entregue" || status == "aguardando_autorizacao" ||
           status == "executando";
}

}  // namespace

// Scans every attendance for one on this equipment that is still "em_andamento". criarSessao
// relies on it to keep at most one open attendance per equipment.
std::optional<std::int64_t> Mesa::sessaoAberta(std::int64_t equipamentoId) const {
    for (const auto& [id, s] : sessoes_)
        if (s.equipamentoId == equipamentoId && s.status == "em_andamento") return id;
    return std::nullopt;
}

// Refreshes the equipment snapshot of every attendance. An attendance whose equipment no longer
// exists keeps the last snapshot it had.
void Mesa::guardarFotos() {
    for (auto& [id, s] : sessoes_) atualizarFoto(s);
}

// Copies the equipment's current name, formatted access number, talvorenId, info and group name
// into the attendance. If the equipment is missing, the record is left as it was. If there is no
// group id, or the group is gone, grupoNome becomes empty.
void Mesa::atualizarFoto(SessaoRec& s) const {
    const auto e = equipamentos_.find(s.equipamentoId);
    if (e == equipamentos_.end()) return;
    s.equipNome = e->second.nome;
    s.numeroFmt = formatarNumero(e->second.numeroAcesso);
    s.talvorenId = e->second.talvorenId;
    s.info = e->second.info;
    const auto g = e->second.grupoId ? grupos_.find(*e->second.grupoId) : grupos_.end();
    s.grupoNome = g != grupos_.end() ? g->second.nome : "";
}

// Short form for listings. It refreshes a copy, so this const method can show current equipment
// data without touching the stored record.
Json Mesa::resumoSessao(const SessaoRec& original) const {
    SessaoRec s = original;
    atualizarFoto(s);
    Json r{{"id", s.id}, {"equipamento_id", s.equipamentoId}, {"equip_nome", s.equipNome}, {"grupo_nome", s.grupoNome}};
    if (s.osNumero) r["os_numero"] = *s.osNumero;
    r["tecnico_id"] = s.tecnicoId;
    r["tecnico_nome"] = nomeTecnico(s.tecnicoId);
    r["tipo_problema"] = s.tipoProblema;
    r["inicio"] = rfc3339(s.inicio);
    r["status"] = s.status;
    r["liberacao"] = s.liberacao;
    return r;
}

// Full record for the console and the report, built from a refreshed copy.
Json Mesa::registroSessao(const SessaoRec& original) const {
    SessaoRec s = original;
    atualizarFoto(s);
    Json r{{"id", s.id}, {"status", s.status}, {"liberacao", s.liberacao}};
    if (s.liberadoPor) r["liberado_por"] = *s.liberadoPor;
    if (s.liberadoEm) r["liberado_em"] = rfc3339(*s.liberadoEm);
    r["equipamento_id"] = s.equipamentoId;
    r["equip_nome"] = s.equipNome;
    r["grupo_nome"] = s.grupoNome;
    r["numero_fmt"] = s.numeroFmt;
    r["talvoren_id"] = s.talvorenId;
    r["info"] = s.info;
    r["tecnico_id"] = s.tecnicoId;
    r["tecnico_nome"] = nomeTecnico(s.tecnicoId);
    const auto t = tecnicos_.find(s.tecnicoId);
    r["tecnico_ident"] = t != tecnicos_.end() ? identificacao(t->second) : "";
    r["tipo_problema"] = s.tipoProblema;
    if (s.osNumero) r["os_numero"] = *s.osNumero;
    if (s.motivo) r["motivo"] = *s.motivo;
    r["inicio"] = rfc3339(s.inicio);
    if (s.fim) r["fim"] = rfc3339(*s.fim);
    // An open attendance is measured up to the desk clock. For example, inicio 10:00:00 with no
    // fim and agora 10:05:30 passes 330 s to duracao.
    r["duracao"] = duracao(std::chrono::duration_cast<std::chrono::seconds>(s.fim.value_or(relogio_.agora()) - s.inicio));
    if (!s.nota.empty()) r["nota"] = s.nota;
    // The report link appears only after encerrar has set relatorio.
    if (s.relatorio) r["relatorio"] = "/api/sessoes/" + std::to_string(s.id) + "/relatorio";
    Json participantes = Json::array();
    // Participants whose technician record no longer exists are skipped rather than shown without
    // a name.
    for (std::int64_t id : s.participantes) {
        const auto p = tecnicos_.find(id);
        if (p != tecnicos_.end())
            participantes.push_back(
                Json{{"tecnico_id", id}, {"tecnico_nome", p->second.nome}, {"tecnico_ident", identificacao(p->second)}});
    }
    r["participantes"] = participantes;
    Json planos = Json::array();
    // Plans are found by scanning all plans for this attendance's id.
    for (const auto& [id, p] : planos_)
        if (p.sessaoId == s.id) planos.push_back(registroPlano(p));
    r["planos"] = planos;
    return r;
}

Json Mesa::registroPlano(const PlanoRec& p) const {
    Json r{{"id", p.id}};
    // A plan with no attendance gets an explicit JSON null for sessao_id rather than an absent
    // key.
    r["sessao_id"] = p.sessaoId ? Json(*p.sessaoId) : Json();
    r["equipamento_id"] = p.equipamentoId;
    r["plugin_id"] = p.pluginId;
    r["plugin_nome"] = p.pluginNome;
    r["automatico"] = flagNumero(p.automatico);
    r["requer_autorizacao"] = flagNumero(p.requerAutorizacao);
    r["status"] = p.status;
    r["solicitado_em"] = rfc3339(p.solicitadoEm);
    r["solicitado_por"] = p.solicitadoPor;
    r["params"] = p.params;
    r["arquivos"] = p.arquivos;
    Json passos = Json::array();
    for (const PassoRec& x : p.passos) {
        Json passo{{"indice", x.indice}, {"nome", x.nome}, {"status", x.status}};
        if (x.saida) passo["saida"] = *x.saida;
        if (x.exitCode) passo["exit_code"] = *x.exitCode;
        if (x.inicio) passo["inicio"] = *x.inicio;
        if (x.fim) passo["fim"] = *x.fim;
        passos.push_back(passo);
    }
    r["passos"] = passos;
    r["expira_em"] = rfc3339(p.item.expira);
    if (p.respondidoPor) r["respondido_por"] = *p.respondidoPor;
    if (p.detalhe) r["detalhe"] = *p.detalhe;
    return r;
}

// --- opening and release ---------------------------------------------------------------------

Json Mesa::sessoes(const std::map<std::string, std::string>& query) const {
    // Defaults to 50 entries. A given value is clamped, so "0" becomes 1 and "9999" becomes 500.
    // Any text that stoll cannot parse, or that overflows, is reported as an invalid query field.
    std::size_t limite = 50;
    if (const auto it = query.find("limite"); it != query.end()) {
        try {
            limite = std::clamp<long long>(std::stoll(it->second), 1, 500);
        } catch (const std::exception&) {
            invalido("limite", "precisa ser um número", "query");
        }
    }
    const auto status = query.find("status");
    Json lista = Json::array();
    for (const auto& [id, s] : sessoes_) {
        // The limit counts matching entries, so up to limite attendances with the requested status
        // are returned.
        if (lista.size() >= limite) break;
        // An empty status value means no filter.
        if (status != query.end() && !status->second.empty() && s.status != status->second) continue;
        lista.push_back(resumoSessao(s));
    }
    return lista;
}

// Checks run in this order: body fields, a non-empty trimmed problem type, equipment existence,
// then no open attendance on the equipment. The 409 detail starts with "SESSAO_ABERTA:<id>", so a
// client can read the existing attendance id, e.g. "SESSAO_ABERTA:7 O atendimento #7 ...".
Json Mesa::criarSessao(const TecnicoRec& tecnico, const Json& corpo) {
    const std::int64_t equipamentoId = inteiro(corpo, "equipamento_id");
    const std::string tipo = aparar(texto(corpo, "tipo_problema"));
    const std::string os = aparar(textoOpcional(corpo, "os_numero").value_or(""));
    const std::string motivo = aparar(textoOpcional(corpo, "motivo").value_or(""));
    if (tipo.empty()) invalido("tipo_problema", "escolha o tipo de problema");
    EquipamentoRec& e = equipamentoExistente(equipamentoId);
    if (const auto aberta = sessaoAberta(equipamentoId)) {
        const std::string n = std::to_string(*aberta);
        falhar(409, "SESSAO_ABERTA:" + n + " O atendimento #" + n + " já está aberto neste equipamento.");
    }

    // The id comes from pre-incrementing the shared counter, and the map slot is created with that
    // id.
    SessaoRec& s = sessoes_[++ids_.sessao];
    s.id = ids_.sessao;
    s.equipamentoId = equipamentoId;
    s.tecnicoId = tecnico.id;
    s.tipoProblema = tipo;
    if (!os.empty()) s.osNumero = os;
    if (!motivo.empty()) s.motivo = motivo;
    s.inicio = relogio_.agora();
    atualizarFoto(s);

    // When continuous access is active in "notificar" mode, the customer is only informed, and
    // automatic plugins start at once. Otherwise the customer must authorise first, and liberacao
    // stays "aguardando".
    if (e.continuo == "ativo" && e.modoAcesso == "notificar") {
        s.liberacao = "notificado";
        enfileirarMensagem(e.id, "aviso",
                           Json{{"titulo", "Ondaro – atendimento"},
                                {"texto", identificacao(tecnico) + " iniciou um atendimento neste computador (" + tipo +
                                              ").\nO acesso contínuo está ativo: você é avisado de tudo."}});
        liberar(s);
    } else {
        pedirInicio(s);
    }
    return registroSessao(s);
}

// Re-sends the consent request only while the attendance is open and not yet released.
Json Mesa::pedirNovamente(std::int64_t id) {
    SessaoRec& s = sessaoExistente(id);
    if (s.status != "em_andamento") falhar(409, "O atendimento já foi encerrado.");
    // Both "autorizada" and "notificado" count as released.
    if (s.liberacao == "autorizada" || s.liberacao == "notificado") falhar(409, "O atendimento já foi liberado.");
    pedirInicio(s);
    return registroSessao(s);
}

// Resets the release to "aguardando", clears any earlier releaser and time, and queues a new
// consent question. The queued message id replaces pedidoId, and the attendance id is passed along
// with the message.
void Mesa::pedirInicio(SessaoRec& s) {
    s.liberacao = "aguardando";
    s.liberadoPor.reset();
    s.liberadoEm.reset();
    const auto t = tecnicos_.find(s.tecnicoId);
    // If the technician record is gone, the text falls back to "Um técnico".
    std::string texto = (t != tecnicos_.end() ? identificacao(t->second) : std::string("Um técnico")) +
                        " quer iniciar um atendimento neste computador.\n\nMotivo: " + s.tipoProblema;
    if (s.motivo) texto += " – " + *s.motivo;
    if (s.osNumero) texto += "\nOS: " + *s.osNumero;
    texto += "\n\nDeseja autorizar?";
    s.pedidoId = enfileirarMensagem(s.equipamentoId, "pedir_inicio", Json{{"texto", texto}}, s.id);
}

// Starts a plan for every plugin that is both active and automatic, with empty params. The plan is
// requested in the technician's name and labelled "automático", where a manual run passes the name
// twice. Nothing happens if the equipment is missing.
void Mesa::liberar(SessaoRec& s) {
    const auto e = equipamentos_.find(s.equipamentoId);
    if (e == equipamentos_.end()) return;
    const std::string tecnico = nomeTecnico(s.tecnicoId);
    for (const auto& [id, plugin] : plugins_)
        if (verdadeiro(plugin["ativo"]) && verdadeiro(plugin["automatico"]))
            criarPlano(e->second, plugin, Json::object(), s.id, tecnico, "automático");
}

// An unknown id gives the "atendimento não encontrado" error from existente.
Json Mesa::sessao(std::int64_t id) const {
    return registroSessao(existente(sessoes_, id, "atendimento não encontrado"));
}

// The owner is never added as a participant, and a technician already in the list is not added
// twice. A closed attendance gives 409.
Json Mesa::participar(const TecnicoRec& tecnico, std::int64_t id) {
    SessaoRec& s = sessaoExistente(id);
    if (s.status != "em_andamento") falhar(409, "O atendimento já foi encerrado.");
    if (tecnico.id != s.tecnicoId &&
        std::find(s.participantes.begin(), s.participantes.end(), tecnico.id) == s.participantes.end())
        s.participantes.push_back(tecnico.id);
    return registroSessao(s);
}

// The requested status is validated before the open check, so a bad body is reported as invalid
// even on a closed attendance. The note is stored untrimmed.
Json Mesa::encerrar(std::int64_t id, const Json& corpo) {
    SessaoRec& s = sessaoExistente(id);
    const std::string status = texto(corpo, "status");
    const std::string nota = textoOpcional(corpo, "nota").value_or("");
    if (status != "concluido" && status != "pendente") invalido("status", "use \"concluido\" ou \"pendente\"");
    if (s.status != "em_andamento") falhar(409, "O atendimento já foi encerrado.");
    s.status = status;
    s.nota = nota;
    s.fim = relogio_.agora();
    // Setting relatorio is what makes the HTML report available.
    s.relatorio = true;
    // Unfinished plans of this attendance are cancelled so nothing keeps running after closing.
    for (auto& [planoId, p] : planos_)
        if (p.sessaoId == s.id && planoInacabado(p.status)) p.status = "cancelado";
    return registroSessao(s);
}

// --- plugins and plans -----------------------------------------------------------------------

Json Mesa::plugins() const {
    // Returns every plugin definition as stored, inactive ones included.
    Json lista = Json::array();
    for (const auto& [id, p] : plugins_) lista.push_back(p);
    return lista;
}

// Order of checks: attendance exists, plugin_id present, params an object (default {}), attendance
// open, released by the customer, plugin exists and is active, equipment exists.
Json Mesa::rodarPlugin(const TecnicoRec& tecnico, std::int64_t sessaoId, const Json& corpo) {
    SessaoRec& s = sessaoExistente(sessaoId);
    const std::int64_t pluginId = inteiro(corpo, "plugin_id");
    const Json params = corpo.value("params", Json::object());
    if (!params.is_object()) invalido("params", "esperava um objeto");
    if (s.status != "em_andamento") falhar(409, "O atendimento já foi encerrado.");
    if (s.liberacao != "autorizada" && s.liberacao != "notificado")
        falhar(409, "Aguardando o cliente liberar o atendimento.");
    const Json& plugin = pluginExistente(pluginId);
    if (!verdadeiro(plugin["ativo"])) falhar(409, "Este plugin está desativado.");
    const EquipamentoRec& e = equipamentoExistente(s.equipamentoId);
    const std::int64_t id = criarPlano(e, plugin, params, s.id, tecnico.nome, tecnico.nome);
    // Looks the new plan up by the id criarPlano returned, then serialises it.
    return registroPlano(planos_.at(id));
}

// Only unfinished plans can be cancelled. For example, a plan already "cancelado" gives 409 "plano
// com status cancelado".
Json Mesa::cancelarPlano(std::int64_t id) {
    PlanoRec& p = planoExistente(id);
    if (!planoInacabado(p.status)) falhar(409, "plano com status " + p.status);
    p.status = "cancelado";
    return registroPlano(p);
}

}  // namespace fake_suporte
