// The agent's side: enrolment, heartbeats, answers and results, plan steps and downloads.
// Every id an agent names must belong to its own computer; anything else is "not found".
#include "mesa.h"

#include "texto.h"

#include <algorithm>
#include <cctype>

namespace fake_suporte {
namespace {

// Another computer's item is as unknown as one that does not exist.
template <typename Mapa>
auto& doEquipamento(Mapa& mapa, const EquipamentoRec& e, std::int64_t id, const char* oque) {
    // Returns a reference to the stored record, so callers change it in place. A missing id and an
    // id owned by another computer both end in the same 404 with the `oque` label, and the agent
    // cannot tell the two apart.
    const auto it = mapa.find(id);
    if (it == mapa.end() || it->second.equipamentoId != e.id) falhar(404, std::string(oque) + " não encontrado");
    return it->second;
}

// A plan counts as in progress only from delivery until it ends. One still "aguardando" (not yet
// listed), or one that is "negado", "falhou", "ok" or "concluido_com_falhas", is outside it.
// baixar uses this to gate downloads.
bool planoEmCurso(const std::string& status) {
    return status == "entregue" || status == "aguardando_autorizacao" || status == "executando";
}

// Used by passoPlano and fimPlano, each after it has read its body fields. A malformed body
// therefore reports the bad field before any 409 for a plan that is no longer in progress.
void exigirEmCurso(const PlanoRec& p) {
    if (!planoEmCurso(p.status)) falhar(409, "plano com status " + p.status);
}

// An absent key and an explicit null both give a null Json, so callers test is_object() to tell
// "not sent". Any other non-object value, such as a string or an array, fails validation under the
// key's name.
Json objetoOpcional(const Json& corpo, const char* chave) {
    const auto it = corpo.find(chave);
    if (it == corpo.end() || it->is_null()) return Json();
    if (!it->is_object()) invalido(chave, "esperava um objeto");
    return *it;
}

// Works byte by byte. The cast to unsigned char keeps bytes above 0x7f from reaching toupper as
// negative values.
std::string maiusculas(std::string texto) {
    std::transform(texto.begin(), texto.end(), texto.begin(), [](unsigned char c) { return std::toupper(c); });
    return texto;
}

}  // namespace

// Agents use this key to check the signatures that assinar puts on every queued message, task and
// plan.
Json Mesa::chavePublica() const {
    return Json{{"chave_publica", chave_.publicaBase64()}};
}

Json Mesa::registrar(const Json& corpo) {
    // Trimming and uppercasing let a sent " ab12 " match a stored "AB12". Stored codes are
    // compared exactly as they are.
    const std::string codigo = maiusculas(aparar(textoOpcional(corpo, "codigo_ativacao").value_or("")));
    NovoComputador novo;
    novo.hostname = textoOpcional(corpo, "hostname").value_or("");
    novo.usuarioWindows = textoOpcional(corpo, "usuario_windows").value_or("");
    novo.talvorenId = textoOpcional(corpo, "talvoren_id").value_or("");
    const Json info = objetoOpcional(corpo, "info");
    // Absent or null info is stored as the text "{}". Anything else must be an object and is
    // stored serialized.
    novo.infoJson = info.is_object() ? info.dump() : "{}";
    // The code's company, else the waiting list.
    const auto g = std::find_if(grupos_.begin(), grupos_.end(),
                                [&](const auto& par) { return !codigo.empty() && par.second.codigoAtivacao == codigo; });
    // An empty code matches no company, even one whose own code is empty. Such a computer is
    // created without grupoId and is counted in aguardando_vinculo.
    if (g != grupos_.end()) novo.grupoId = g->first;
    const Computador c = criarComputador(novo);
    // "grupo" is an empty string when the code matched no company.
    return Json{{"equipamento_id", c.id},
                {"token", c.token},
                {"grupo", g != grupos_.end() ? g->second.nome : ""},
                {"numero_acesso", c.numeroAcesso},
                {"numero_fmt", c.numeroFmt}};
}

// Only the fields that were sent are overwritten. An absent or null info keeps the previous one.
// ultimoContato is refreshed on every call.
Json Mesa::heartbeat(EquipamentoRec& e, const Json& corpo) {
    const auto usuario = textoOpcional(corpo, "usuario_windows");
    const auto talvoren = textoOpcional(corpo, "talvoren_id");
    const Json info = objetoOpcional(corpo, "info");
    if (usuario) e.usuarioWindows = *usuario;
    if (talvoren) e.talvorenId = *talvoren;
    if (info.is_object()) e.info = info;
    e.ultimoContato = relogio_.agora();
    // The listing is not read-only. It marks new items delivered, moves their status and spends
    // fault counters, so the next heartbeat does not repeat them.
    Json resposta = listarItens(e.id);
    resposta["marca"] = marca_;
    resposta["numero_acesso"] = e.numeroAcesso;
    resposta["numero_fmt"] = formatarNumero(e.numeroAcesso);
    return resposta;
}

Json Mesa::revogar(EquipamentoRec& e, const Json& corpo) {
    textoOpcional(corpo, "usuario");
    // Rotates the remote password and queues two messages for this computer: "senha" first, then
    // "continuo_encerrado".
    encerrarContinuo(e);
    return Json{{"ok", true}};
}

Json Mesa::respostaExecucao(const EquipamentoRec& e, std::int64_t id, const Json& corpo) {
    ExecucaoRec& x = doEquipamento(execucoes_, e, id, "tarefa");
    const bool autorizado = flag(corpo, "autorizado", false);
    x.resposta = Json{{"autorizado", autorizado}, {"usuario", textoOpcional(corpo, "usuario").value_or("")}};
    // The status comes only from the answer and ignores the task's current status. A body without
    // "autorizado" counts as a refusal.
    x.status = autorizado ? "autorizada" : "negada";
    return Json{{"ok", true}};
}

Json Mesa::resultadoExecucao(const EquipamentoRec& e, std::int64_t id, const Json& corpo) {
    ExecucaoRec& x = doEquipamento(execucoes_, e, id, "tarefa");
    // exit_code is required. The text fields default to empty strings.
    x.resultado = Json{{"exit_code", inteiro(corpo, "exit_code")},
                       {"saida", textoOpcional(corpo, "saida").value_or("")},
                       {"inicio", textoOpcional(corpo, "inicio").value_or("")},
                       {"fim", textoOpcional(corpo, "fim").value_or("")}};
    x.status = "concluida";
    return Json{{"ok", true}};
}

Json Mesa::respostaMensagem(const EquipamentoRec& e, std::int64_t id, const Json& corpo) {
    MensagemRec& m = doEquipamento(mensagens_, e, id, "mensagem");
    const bool aceito = flag(corpo, "aceito", false);
    const std::string usuario = textoOpcional(corpo, "usuario").value_or("");
    m.resposta = Json{{"aceito", aceito}, {"usuario", usuario}, {"detalhe", textoOpcional(corpo, "detalhe").value_or("")}};
    m.status = "respondida";

    // A "pedir_inicio" message without sessaoId falls through to the final ok, the same as any
    // other message type.
    if (m.tipo == "pedir_inicio" && m.sessaoId) {
        const auto s = sessoes_.find(*m.sessaoId);
        // Only the latest question of an open attendance still waiting counts.
        if (s == sessoes_.end() || s->second.status != "em_andamento" || s->second.liberacao != "aguardando" ||
            s->second.pedidoId != m.id)
            return Json{{"ok", true}};
        SessaoRec& sessao = s->second;
        // The answering user is recorded whether the start was accepted, refused or unanswered.
        sessao.liberadoPor = usuario;
        sessao.liberadoEm = relogio_.agora();
        // The agent puts the reason in parentheses after the user when nobody answered.
        sessao.liberacao = aceito ? "autorizada" : terminaCom(usuario, ")") ? "sem_resposta" : "negada";
        if (aceito) liberar(sessao);
    } else if (m.tipo == "pedir_continuo") {
        // e is const here, so the mutable record is fetched again from the map.
        EquipamentoRec& equipamento = equipamentos_.at(e.id);
        // Only a pending request is acted on. An answer arriving after the state has become
        // "ativo", "recusado" or "inativo" is acknowledged and ignored.
        if (equipamento.continuo != "pedido") return Json{{"ok", true}};
        if (aceito) {
            // The mode comes from the queued message's data, defaulting to "notificar".
            // ativarContinuo also rotates the remote password.
            ativarContinuo(equipamento.id, m.dados.value("modo", "notificar"));
        } else {
            equipamento.continuo = "recusado";
        }
    }
    return Json{{"ok", true}};
}

Json Mesa::respostaPlano(const EquipamentoRec& e, std::int64_t id, const Json& corpo) {
    PlanoRec& p = doEquipamento(planos_, e, id, "plano");
    const bool autorizado = flag(corpo, "autorizado", false);
    const std::string usuario = textoOpcional(corpo, "usuario").value_or("");
    // The plan is accepted from "entregue" as well as "aguardando_autorizacao". A second answer,
    // given once the plan is "executando" or "negado", gets a 409.
    if (p.status != "entregue" && p.status != "aguardando_autorizacao") falhar(409, "plano com status " + p.status);
    p.respondidoPor = usuario;
    p.status = autorizado ? "executando" : "negado";
    return Json{{"ok", true}};
}

Json Mesa::passoPlano(const EquipamentoRec& e, std::int64_t id, const Json& corpo) {
    PlanoRec& p = doEquipamento(planos_, e, id, "plano");
    // A step is looked up by its stored indice value, not by its position. Reporting the same
    // index twice overwrites the earlier report.
    const std::int64_t indice = inteiro(corpo, "indice");
    const std::int64_t codigo = inteiro(corpo, "exit_code");
    const auto saida = textoOpcional(corpo, "saida");
    const auto inicio = textoOpcional(corpo, "inicio");
    const auto fim = textoOpcional(corpo, "fim");
    exigirEmCurso(p);
    const auto passo = std::find_if(p.passos.begin(), p.passos.end(), [&](const PassoRec& x) { return x.indice == indice; });
    if (passo == p.passos.end()) invalido("indice", "o plano não tem o passo " + std::to_string(indice));
    // The step's outcome depends only on whether the exit code is zero. The response's ok mirrors
    // it.
    passo->status = codigo == 0 ? "ok" : "falhou";
    passo->exitCode = codigo;
    passo->saida = saida.value_or("");
    passo->inicio = inicio;
    passo->fim = fim;
    // A step report moves the plan to "executando" from either earlier in-progress status.
    p.status = "executando";
    return Json{{"ok", codigo == 0}};
}

Json Mesa::fimPlano(const EquipamentoRec& e, std::int64_t id, const Json& corpo) {
    PlanoRec& p = doEquipamento(planos_, e, id, "plano");
    const std::string detalhe = textoOpcional(corpo, "detalhe").value_or("");
    exigirEmCurso(p);
    // Only steps explicitly marked "falhou" count. Steps never reported keep their initial status.
    const bool falhas = std::any_of(p.passos.begin(), p.passos.end(), [](const PassoRec& x) { return x.status == "falhou"; });
    p.detalhe = detalhe;
    // Any non-empty detail wins over the step results. With an empty detail, steps ok, falhou, ok
    // give "concluido_com_falhas", and no failed step gives "ok".
    p.status = !detalhe.empty() ? "falhou" : falhas ? "concluido_com_falhas" : "ok";
    return Json{{"ok", true}};
}

std::string Mesa::baixar(const EquipamentoRec& e, const std::string& nome) {
    // A bad name fails with 400 before any lookup.
    if (!nomeArquivoValido(nome)) falhar(400, "nome de arquivo inválido");
    const auto a = std::find_if(arquivos_.begin(), arquivos_.end(), [&](const ArquivoRec& x) { return x.nome == nome; });
    // A computer gets only the files of its own plans in progress.
    const bool doPlano = std::any_of(planos_.begin(), planos_.end(), [&](const auto& par) {
        const PlanoRec& p = par.second;
        return p.equipamentoId == e.id && planoEmCurso(p.status) &&
               std::any_of(p.arquivos.begin(), p.arquivos.end(), [&](const Json& x) { return x["nome"] == nome; });
    });
    // A file missing from the library and a file not attached to this computer's in-progress plans
    // give the same 404.
    if (a == arquivos_.end() || !doPlano) falhar(404, "arquivo não encontrado");

    // The faults below work on this copy, so the stored bytes never change.
    std::string bytes = a->bytes;
    for (FalhaDownloadRec& f : falhasDownload_) {
        // The first fault with uses left applies. An empty f.nome applies to any file.
        if (f.vezes <= 0 || (!f.nome.empty() && f.nome != nome)) continue;
        // Skipped for empty files because the flip below reads bytes[0].
        if (f.tipo == FalhaDownload::OutrosBytes && bytes.empty()) continue;
        --f.vezes;
        // ByteAMais appends one byte. Any other type flips bits of the first byte and keeps the
        // length.
        if (f.tipo == FalhaDownload::ByteAMais)
            bytes += 'x';
        else
            bytes[0] = static_cast<char>(bytes[0] ^ 0x5a);
        // At most one fault is spent per download.
        break;
    }
    return bytes;
}

}  // namespace fake_suporte
