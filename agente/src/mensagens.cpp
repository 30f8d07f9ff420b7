/*
 * Handles a signed message from the server. It checks the signature, parses the payload with
 * repeated keys refused, and checks that the payload names this message and this machine, has not
 * expired and was not seen before; only then does it act by type. Notices are shown at once, while
 * a password change and the two consent prompts run as tasks through opcoes.iniciar. Each of those
 * tasks posts its answer, with resending, through responder.
 */
#include "mensagens.h"

#include "confianca.h"
#include "config.h"
#include "http.h"
#include "info_maquina.h"
#include "json_campos.h"
#include "log.h"
#include "recusas.h"
#include "reenvio.h"
#include "sessao.h"
#include "talvoren.h"

using json::Json;

// Outside the unnamed namespace: json::lerObjeto finds it by argument-dependent lookup.
Erro lerRegistro(const Json& j, MsgPayload& r);

Erro lerRegistro(const Json& j, MsgPayload& r) {
    return json::Campos(j)("mensagem_id", r.MensagemID)("equipamento_id", r.EquipamentoID)("tipo", r.Tipo)(
               "dados", r.Dados)("expira_em", r.ExpiraEm)
        .erro();
}

// json::assinado refuses repeated keys, so the fields read here are the only ones the signed text
// can mean.
Erro lerJson(std::string_view texto, MsgPayload& p) { return json::lerObjeto(texto, p, json::assinado); }

// An absent key gives an empty text, not an error.
std::string MsgPayload::dado(const std::string& chave) const {
    const auto it = Dados.find(chave);
    return it == Dados.end() ? std::string() : it->second;
}

namespace {

// Any mode other than "autorizar" gets the notice phrase.
std::string textoContinuoAtivado(std::string_view modo) {
    const std::string frase = modo == "autorizar" ? "Cada acesso continuará pedindo a sua autorização."
                                                  : "Você será avisado a cada acesso.";
    return "Acesso contínuo ativado. " + frase + "\nPara cancelar: Iniciar > Ondaro > Cancelar acesso contínuo.";
}

// The answer reports the failure text as its detail, with "sistema" as the one who answered.
void senha(std::int64_t id, const std::string& nova, const Espera& esperar) {
    const Erro e = definirSenhaRemota(nova);
    if (e) logarf("senha do acesso remoto: %v", e);
    responder(id, !e, "sistema", e.mensagem(), esperar);
}

void pedirInicio(std::int64_t id, const std::string& texto, const Espera& esperar) {
    const Resposta r = perguntar(marca() + " – pedido de atendimento", texto);
    responder(id, r.sim, r.quem, "", esperar);
    logarf("pedido de atendimento: aceito=%v por %q", r.sim, r.quem);
}

void pedirContinuo(std::int64_t id, const std::string& texto, const std::string& modo, const Espera& esperar) {
    const Resposta r = perguntar(marca() + " – acesso contínuo", texto);
    responder(id, r.sim, r.quem, "modo " + modo, esperar);
    logarf("pedido de acesso contínuo (%s): aceito=%v por %q", modo, r.sim, r.quem);
    // The notice is shown only after the request is accepted.
    if (r.sim) notificar(marca(), textoContinuoAtivado(modo));
}

}  // namespace

void responder(std::int64_t id, bool aceito, std::string_view usuario, std::string_view detalhe,
               const Espera& esperar) {
    Json corpo;
    corpo["aceito"] = aceito;
    corpo["usuario"] = usuario;
    corpo["detalhe"] = detalhe;
    (void)postarComReenvio(
        formatar("/agente/mensagens/%d/resposta", id), json::compacto(corpo),
        [id](const Erro& e) { logarf("mensagem %d: falha ao responder: %v", id, e); }, esperar);
}

void processarMensagem(std::int64_t id, std::string_view payload, std::string_view assinatura,
                       const OpcoesMensagem& opcoes) {
    if (!assinaturaValida(payload, assinatura)) {
        logarRecusa("mensagem %d RECUSADA: assinatura inválida", id);
        return;
    }
    MsgPayload p;
    // The signed id must equal the one the message was delivered under, so a payload signed for
    // one message is not taken as another.
    if (lerJson(payload, p) || p.MensagemID != id) {
        logarRecusa("mensagem %d RECUSADA: conteúdo inválido", id);
        return;
    }
    if (p.EquipamentoID != configAtual().EquipamentoID) {
        logarRecusa("mensagem %d RECUSADA: outro equipamento", id);
        return;
    }
    if (expirou(p.ExpiraEm)) {
        logarRecusa("mensagem %d RECUSADA: expirada", id);
        return;
    }
    // Message 42 is checked as "m42"; a repeat is dropped without a refusal line.
    if (!primeiraVez("m" + std::to_string(p.MensagemID), p.ExpiraEm)) return;

    // Copied out so each task holds its own value rather than referring to opcoes.
    const Espera esperar = opcoes.esperar;
    if (p.Tipo == "aviso" || p.Tipo == "continuo_encerrado") {
        pedirAtualizacaoInfo();
        notificar(p.dado("titulo"), p.dado("texto"));
    } else if (p.Tipo == "senha") {
        // The task captures copies of the fields it needs, independent of p, which ends with this
        // call.
        opcoes.iniciar([id, nova = p.dado("senha"), esperar] { senha(id, nova, esperar); });
    } else if (p.Tipo == "pedir_inicio") {
        pedirAtualizacaoInfo();
        opcoes.iniciar([id, texto = p.dado("texto"), esperar] { pedirInicio(id, texto, esperar); });
    } else if (p.Tipo == "pedir_continuo") {
        opcoes.iniciar([id, texto = p.dado("texto"), modo = p.dado("modo"), esperar] {
            pedirContinuo(id, texto, modo, esperar);
        });
    } else {
        // An unknown type is logged and gets no answer.
        logarf("mensagem %d: tipo desconhecido %q", id, p.Tipo);
    }
}
