// Signed items: each payload text is built and signed once, when the item is queued, and that
// same text travels in every heartbeat that lists it. Item faults build separate texts.
#include "mesa.h"

#include "texto.h"

#include <algorithm>

namespace fake_suporte {
namespace {

// Every signed item expires ten minutes after it is queued, however many times it is listed.
constexpr auto kValidade = std::chrono::minutes(10);

std::string dump(const Json& payload) {
    // Compact output with non-ASCII kept as is. Invalid UTF-8 is replaced instead of throwing.
    // This exact text is what gets signed and sent, so it must never be re-dumped for the
    // signature to stay valid.
    return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Assinado Mesa::assinar(std::string payload, Instante expira) const {
    Assinado item;
    // The signature is computed over the text before the text is moved into the item.
    item.assinatura = chave_.assinar(payload);
    item.payload = std::move(payload);
    item.expira = expira;
    return item;
}

std::int64_t Mesa::enfileirarMensagem(std::int64_t equipamentoId, const std::string& tipo, Json dados,
                                      std::optional<std::int64_t> sessaoId) {
    equipamentoExistente(equipamentoId);
    MensagemRec m;
    // The id is taken only after equipamentoExistente has accepted the computer.
    m.id = ++ids_.mensagem;
    m.equipamentoId = equipamentoId;
    m.tipo = tipo;
    m.dados = std::move(dados);
    m.sessaoId = sessaoId;
    const Instante expira = relogio_.agora() + kValidade;
    m.item = assinar(dump(Json{{"mensagem_id", m.id},
                               {"equipamento_id", equipamentoId},
                               {"tipo", tipo},
                               {"dados", m.dados},
                               {"expira_em", rfc3339(expira)}}),
                     expira);
    mensagens_[m.id] = std::move(m);
    // This equals m.id, because nothing else takes an id in between.
    return ids_.mensagem;
}

std::int64_t Mesa::enfileirarTarefa(const NovaTarefa& tarefa) {
    equipamentoExistente(tarefa.equipamentoId);
    ExecucaoRec x;
    x.id = ++ids_.execucao;
    x.equipamentoId = tarefa.equipamentoId;
    x.sessaoId = tarefa.sessaoId;
    x.script = tarefa.script;
    x.descricao = tarefa.descricao;
    x.conteudo = tarefa.conteudo;
    x.tecnico = tarefa.tecnico;
    x.requerAutorizacao = tarefa.requerAutorizacao;
    x.notificar = tarefa.notificar;
    x.timeoutS = tarefa.timeoutS;
    const Instante expira = relogio_.agora() + kValidade;
    // The payload carries only the content's SHA-256. The content itself travels beside it in
    // itemTarefa, so the agent can compare the two.
    x.item = assinar(dump(Json{{"execucao_id", x.id},
                               {"equipamento_id", x.equipamentoId},
                               {"sessao_id", x.sessaoId},
                               {"script", x.script},
                               {"descricao", x.descricao},
                               {"tecnico", x.tecnico},
                               {"conteudo_sha256", sha256Hex(x.conteudo)},
                               {"requer_autorizacao", x.requerAutorizacao},
                               {"notificar", x.notificar},
                               {"timeout_s", x.timeoutS},
                               {"expira_em", rfc3339(expira)}}),
                     expira);
    execucoes_[x.id] = std::move(x);
    return ids_.execucao;
}

std::int64_t Mesa::enfileirarPlano(std::int64_t equipamentoId, std::int64_t pluginId, const Json& params) {
    if (!params.is_object()) invalido("params", "esperava um objeto");
    // A test entry point with a fixed technician and requester and no session.
    return criarPlano(equipamentoExistente(equipamentoId), pluginExistente(pluginId), params, std::nullopt,
                      "Técnico de teste", "teste");
}

std::int64_t Mesa::criarPlano(const EquipamentoRec& e, const Json& plugin, const Json& params,
                              std::optional<std::int64_t> sessaoId, const std::string& tecnico,
                              const std::string& solicitadoPor) {
    const Json& definicao = plugin["definicao"];
    PlanoRec p;
    p.equipamentoId = e.id;
    p.pluginId = plugin["id"];
    p.sessaoId = sessaoId;
    p.pluginNome = plugin["nome"];
    p.descricao = plugin.contains("descricao") ? comoTexto(plugin["descricao"]) : "";
    p.tecnico = tecnico;
    p.solicitadoPor = solicitadoPor;
    p.automatico = verdadeiro(plugin["automatico"]);
    p.requerAutorizacao = verdadeiro(plugin["requer_autorizacao"]);
    p.solicitadoEm = relogio_.agora();

    // Values in the definition's order; a value not sent takes the default.
    std::string variaveis;
    // Parameters are read in the definition's order. Each takes the sent value, else a non-null
    // default, else an empty string.
    for (const Json& parametro : definicao["parametros"]) {
        const std::string nome = parametro["nome"];
        std::string valor;
        if (params.contains(nome))
            valor = comoTexto(params[nome]);
        else if (parametro.contains("padrao") && !parametro["padrao"].is_null())
            valor = comoTexto(parametro["padrao"]);
        p.params[nome] = valor;
        // Every parameter becomes one "name=quoted value" line. The whole block is put in front of
        // every step's script.
        variaveis += nome + "=" + aspasShell(valor) + "\n";
        if (parametro.value("tipo", "") != "arquivo") continue;
        const auto a = std::find_if(arquivos_.begin(), arquivos_.end(), [&](const ArquivoRec& x) { return x.nome == valor; });
        // A file parameter must name a library file. Otherwise the plan is not created.
        if (a == arquivos_.end()) invalido(nome, "O arquivo \"" + valor + "\" não está na Biblioteca.");
        p.arquivos.push_back(Json{{"nome", a->nome}, {"sha256", a->sha256}, {"tamanho", a->bytes.size()}});
    }

    Json passos = Json::array();
    int indice = 0;
    for (const Json& definido : definicao["passos"]) {
        PassoRec passo;
        // Indices run 0, 1, 2… in definition order. passoPlano finds steps by this number.
        passo.indice = indice++;
        passo.nome = definido["nome"];
        // The digest covers the variable lines as well as the script, so both are checked.
        passo.conteudo = variaveis + definido["script"].get<std::string>();
        passo.sha256 = sha256Hex(passo.conteudo);
        // The defaults are no timeout, exit code zero as the check, and "parar" on failure.
        passo.timeoutS = definido.value("timeout_s", 0);
        passo.verificar = definido.value("verificar", Json{{"tipo", "codigo_zero"}, {"valor", ""}});
        passo.emFalha = definido.value("em_falha", "parar");
        passos.push_back(Json{{"indice", passo.indice},
                              {"nome", passo.nome},
                              {"sha256", passo.sha256},
                              {"timeout_s", passo.timeoutS},
                              {"verificar", passo.verificar},
                              {"em_falha", passo.emFalha}});
        p.passos.push_back(std::move(passo));
    }

    // The id is taken only after every parameter has been checked, so a rejected plan consumes
    // none.
    p.id = ++ids_.plano;
    const Instante expira = relogio_.agora() + kValidade;
    p.item = assinar(dump(Json{{"plano_id", p.id},
                               {"equipamento_id", p.equipamentoId},
                               {"plugin", p.pluginNome},
                               {"descricao", p.descricao},
                               {"tecnico", p.tecnico},
                               {"requer_autorizacao", p.requerAutorizacao},
                               {"automatico", p.automatico},
                               {"expira_em", rfc3339(expira)},
                               {"arquivos", p.arquivos},
                               {"passos", passos}}),
                     expira);
    planos_[p.id] = std::move(p);
    return ids_.plano;
}

// --- heartbeat listing -----------------------------------------------------------------------

std::optional<FalhaItem> Mesa::falhaPara(bool temDigest, bool temPassos) {
    // Fault types are tried in falhasItem_'s order. The first one with uses left that applies to
    // this item is spent. Digest needs content to alter and Passos needs steps, so messages never
    // spend either.
    for (auto& [tipo, vezes] : falhasItem_) {
        if (vezes <= 0) continue;
        if (tipo == FalhaItem::Digest && !temDigest) continue;
        if (tipo == FalhaItem::Passos && !temPassos) continue;
        --vezes;
        return tipo;
    }
    return std::nullopt;
}

std::pair<std::string, std::string> Mesa::payloadFalho(const Assinado& item, FalhaItem falha) const {
    if (falha == FalhaItem::Assinatura) {
        // If the stored signature does not decode, a 64-byte zero buffer stands in for it.
        // Flipping the lowest bit of its first byte gives a signature that fails against the
        // unchanged payload.
        std::string assinatura = deBase64(item.assinatura).value_or(std::string(64, '\0'));
        assinatura[0] = static_cast<char>(assinatura[0] ^ 0x01);
        return {item.payload, base64(assinatura)};
    }
    // The other faults re-parse the payload, alter it and sign the result properly, so only the
    // content is wrong. Equipamento adds 1000000 to the computer id, and Expirado sets the expiry
    // one minute in the past.
    Json payload = Json::parse(item.payload);
    if (falha == FalhaItem::Equipamento) payload["equipamento_id"] = payload["equipamento_id"].get<std::int64_t>() + 1000000;
    if (falha == FalhaItem::Expirado) payload["expira_em"] = rfc3339(relogio_.agora() - std::chrono::minutes(1));
    std::string texto = dump(payload);
    std::string assinatura = chave_.assinar(texto);
    return {std::move(texto), std::move(assinatura)};
}

namespace {

bool trocaPayload(std::optional<FalhaItem> falha) {
    // Digest, Passos and Duplicado keep the stored payload and signature. They are handled by the
    // item builders and by listarItens.
    return falha == FalhaItem::Assinatura || falha == FalhaItem::Equipamento || falha == FalhaItem::Expirado;
}

}  // namespace

Json Mesa::itemMensagem(MensagemRec& m, std::optional<FalhaItem> falha) const {
    // The stored item is never changed, so later relists send the original text.
    auto [payload, assinatura] = trocaPayload(falha) ? payloadFalho(m.item, *falha) : std::pair(m.item.payload, m.item.assinatura);
    return Json{{"id", m.id}, {"payload", payload}, {"assinatura", assinatura}};
}

Json Mesa::itemTarefa(ExecucaoRec& x, std::optional<FalhaItem> falha) const {
    auto [payload, assinatura] = trocaPayload(falha) ? payloadFalho(x.item, *falha) : std::pair(x.item.payload, x.item.assinatura);
    // The content is changed after signing, so it no longer matches the conteudo_sha256 in the
    // payload.
    const std::string conteudo = falha == FalhaItem::Digest ? x.conteudo + "\n# alterado" : x.conteudo;
    return Json{{"id", x.id}, {"conteudo", conteudo}, {"payload", payload}, {"assinatura", assinatura}};
}

Json Mesa::itemPlano(PlanoRec& p, std::optional<FalhaItem> falha) const {
    auto [payload, assinatura] = trocaPayload(falha) ? payloadFalho(p.item, *falha) : std::pair(p.item.payload, p.item.assinatura);
    Json passos = Json::array();
    for (const PassoRec& passo : p.passos) passos.push_back(Json{{"indice", passo.indice}, {"conteudo", passo.conteudo}});
    // Only the first step is altered. Index 0 exists because Digest is offered to plans only when
    // they have steps.
    if (falha == FalhaItem::Digest) passos[0]["conteudo"] = passos[0]["conteudo"].get<std::string>() + "\n# alterado";
    // The last step is left out, so the payload lists one more step than is sent.
    if (falha == FalhaItem::Passos) passos.erase(passos.size() - 1);
    return Json{{"id", p.id}, {"payload", payload}, {"assinatura", assinatura}, {"passos", passos}};
}

Json Mesa::listarItens(std::int64_t equipamentoId) {
    Json tarefas = Json::array(), mensagens = Json::array(), planos = Json::array();

    // Each undelivered item once; a delivered one again only while the duplicate fault asks.
    auto listar = [&](auto& mapa, Json& saida, auto item, auto aplicavel, auto entregar) {
        for (auto& [id, rec] : mapa) {
            if (rec.equipamentoId != equipamentoId) continue;
            // Delivered items are sent again, without any fault, only while relistar is above
            // zero.
            if (rec.item.entregue) {
                if (rec.item.relistar > 0) {
                    --rec.item.relistar;
                    saida.push_back(item(rec, std::nullopt));
                }
                continue;
            }
            // Only records still "aguardando" are delivered. Any other status is skipped.
            if (rec.status != "aguardando") continue;
            const auto [digest, passos] = aplicavel(rec);
            const auto falha = falhaPara(digest, passos);
            saida.push_back(item(rec, falha));
            rec.item.entregue = true;
            // The item goes out normally now, and once more without faults on the next listing.
            if (falha == FalhaItem::Duplicado) rec.item.relistar = 1;
            entregar(rec);
        }
    };
    // Messages are listed before tasks, and tasks before plans. That order decides which item
    // spends a shared fault counter first.
    listar(
        mensagens_, mensagens, [&](MensagemRec& m, auto f) { return itemMensagem(m, f); },
        [](const MensagemRec&) { return std::pair(false, false); }, [](MensagemRec& m) { m.status = "entregue"; });
    listar(
        execucoes_, tarefas, [&](ExecucaoRec& x, auto f) { return itemTarefa(x, f); },
        [](const ExecucaoRec&) { return std::pair(true, false); }, [](ExecucaoRec& x) { x.status = "entregue"; });
    listar(
        planos_, planos, [&](PlanoRec& p, auto f) { return itemPlano(p, f); },
        [](const PlanoRec& p) { return std::pair(!p.passos.empty(), !p.passos.empty()); },
        [](PlanoRec& p) { p.status = p.requerAutorizacao ? "aguardando_autorizacao" : "entregue"; });
    return Json{{"tarefas", tarefas}, {"mensagens", mensagens}, {"planos", planos}};
}

}  // namespace fake_suporte
