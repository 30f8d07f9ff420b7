/*
 * Checks a signed plan against the step scripts and runs it. processarPlano verifies the
 * signature, payload and id, this computer, expiry, first time and every step digest, then hands
 * the plan to Execucao. Execucao asks consent or shows a notice, makes a private work folder,
 * fetches each listed file through baixarArquivo and runs the steps in the payload's order,
 * posting each report under /agente/planos/<id>. The server's reply to each report decides whether
 * the run goes on, and whether finalizar reached the server decides whether the EmAndamento mark
 * is dropped.
 */
#include "planos.h"

#include "andamento.h"
#include "ao_sair.h"
#include "caminho.h"
#include "config.h"
#include "cripto.h"
#include "http.h"
#include "info_maquina.h"
#include "json_campos.h"
#include "log.h"
#include "recusas.h"
#include "reenvio.h"
#include "sessao.h"
#include "so.h"
#include "tarefas.h"
#include "tempo.h"
#include "texto.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>

using json::Json;

// Outside the unnamed namespace: json::lerObjeto finds them by argument-dependent lookup.
Erro lerRegistro(const Json& j, ArquivoPlano& r);
Erro lerRegistro(const Json& j, Verificacao& r);
Erro lerRegistro(const Json& j, PassoPlano& r);
Erro lerRegistro(const Json& j, PlanoPayload& r);
Erro lerRegistro(const Json& j, RespostaPasso& r);

Erro lerRegistro(const Json& j, ArquivoPlano& r) {
    return json::Campos(j)("nome", r.Nome)("sha256", r.Sha256)("tamanho", r.Tamanho).erro();
}

Erro lerRegistro(const Json& j, Verificacao& r) { return json::Campos(j)("tipo", r.Tipo)("valor", r.Valor).erro(); }

Erro lerRegistro(const Json& j, PassoPlano& r) {
    return json::Campos(j)("indice", r.Indice)("nome", r.Nome)("sha256", r.Sha256)("timeout_s", r.TimeoutS)(
               "verificar", r.Verificar)("em_falha", r.EmFalha)
        .erro();
}

Erro lerRegistro(const Json& j, PlanoPayload& r) {
    return json::Campos(j)("plano_id", r.PlanoID)("equipamento_id", r.EquipamentoID)("plugin", r.Plugin)(
               "descricao", r.Descricao)("tecnico", r.Tecnico)("requer_autorizacao", r.RequerAutorizacao)(
               "automatico", r.Automatico)("expira_em", r.ExpiraEm)("arquivos", r.Arquivos)("passos", r.Passos)
        .erro();
}

Erro lerRegistro(const Json& j, RespostaPasso& r) { return json::Campos(j)("ok", r.Ok).erro(); }

// Only the plan is read with json::assinado; the server's step reply is read without it.
Erro lerJson(std::string_view texto, PlanoPayload& p) {
    return json::lerObjeto(texto, p, json::assinado);
}
Erro lerJson(std::string_view texto, RespostaPasso& r) { return json::lerObjeto(texto, r); }

namespace {

// Example: "com1 .txt" gives base "com1 ", then "com1", then "COM1", and the "1" makes it a
// device; "COM10" leaves "10", two bytes, so it is a plain name.
bool dispositivoWindows(std::string_view nome) {
    // The name before its first dot (trailing spaces dropped, as Windows does) names the device.
    std::string base(nome.substr(0, nome.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    // Only ASCII a to z are raised, so the UTF-8 bytes of the superscript digits reach the
    // comparison below unchanged.
    std::transform(base.begin(), base.end(), base.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    if (!base.starts_with("COM") && !base.starts_with("LPT")) return false;
    const std::string_view numero = std::string_view(base).substr(3);
    // Windows also takes the superscript digits one to three as port numbers.
    return (numero.size() == 1 && numero[0] >= '1' && numero[0] <= '9') || numero == "\u00B9" ||
           numero == "\u00B2" || numero == "\u00B3";
}

// Scans bytes: C0 controls and DEL are single bytes, while the C1 range is the lead byte 0xC2
// followed by a byte below 0xA0.
bool temControle(std::string_view nome) {
    for (std::size_t i = 0; i < nome.size(); ++i) {
        const auto b = static_cast<unsigned char>(nome[i]);
        if (b < 0x20 || b == 0x7F) return true;
        // U+0080 to U+009F.
        if (b == 0xC2 && i + 1 < nome.size() && static_cast<unsigned char>(nome[i + 1]) < 0xA0) return true;
    }
    return false;
}

// One plan's run, from the consent to the finish.
class Execucao final {
public:
    // esperar_ is kept as a reference, so the Espera passed in must outlive the run.
    Execucao(PlanoPayload p, std::map<std::int64_t, std::string> scripts, const Espera& esperar)
        : p_(std::move(p)),
          scripts_(std::move(scripts)),
          esperar_(esperar),
          base_(formatar("/agente/planos/%d", p_.PlanoID)) {}

    // False when the plan's end did not reach the server.
    bool rodar() {
        logarf("plano %d: %s (%d passos, técnico %s)", p_.PlanoID, p_.Plugin, p_.Passos.size(), p_.Tecnico);
        // A denial returns true: the answer was already posted and no end is sent, so the
        // EmAndamento mark is dropped.
        if (!autorizado()) return true;

        const std::string pasta =
            juntarCaminho(pastaTrabalho(), formatar("plano_%d", p_.PlanoID), so::separador());
        // Set up before the folders are made, so a half-made folder, a failed download and a
        // finished run all have it removed.
        const AoSair remover([&] {
            if (auto e = so::removerTudo(pasta)) logarf("plano %d: pasta de trabalho: %v", p_.PlanoID, e);
        });
        // "tmp" first: made as the plan folder's parent it would get a parent's wider access.
        Erro e = so::criarPasta(pastaTrabalho(), so::Acesso::privado);
        if (!e) e = so::criarPasta(pasta, so::Acesso::privado);
        if (e) {
            logarf("plano %d: pasta de trabalho: %v", p_.PlanoID, e);
            return finalizar(p_.PlanoID, "pasta de trabalho: " + e.mensagem(), esperar_);
        }
        if (auto falha = baixarArquivos(pasta)) return finalizar(p_.PlanoID, *falha, esperar_);
        return rodarPassos(pasta);
    }

private:
    // Without RequerAutorizacao only a notice is shown and the result is always true; otherwise
    // the user's yes or no is posted and returned.
    bool autorizado() {
        // One line each: a value cannot draw the box's own lines. The box cuts the description;
        // the plan's first log line holds the other values already.
        if (cortadoNaCaixa(p_.Descricao)) logarf("plano %d: descrição: %s", p_.PlanoID, p_.Descricao);
        const std::string tecnico = umaLinhaNaCaixa(p_.Tecnico), plugin = umaLinhaNaCaixa(p_.Plugin),
                          descricao = umaLinhaNaCaixa(p_.Descricao);
        if (!p_.RequerAutorizacao) {
            const std::string abertura = p_.Automatico ? "Verificação automática do atendimento de " + tecnico + ":"
                                                       : tecnico + " está executando";
            notificar(marca() + " – procedimento em execução", formatar("%s\n\n%s\n%s", abertura, plugin, descricao));
            return true;
        }
        const Resposta r = perguntar(
            marca() + " – autorização",
            formatar("%s, da Vexmora, pede autorização para executar neste computador:\n\n%s\n%s\n\nA execução fica "
                     "registrada no relatório do atendimento (LGPD).\nDeseja autorizar?",
                     tecnico, plugin, descricao));
        // Posted with retries but no failure log, and its outcome is ignored: the local answer
        // decides the run even if the server never got it.
        Json resposta;
        resposta["autorizado"] = r.sim;
        resposta["usuario"] = r.quem;
        (void)postarComReenvio(base_ + "/resposta", json::compacto(resposta), {}, esperar_);
        if (!r.sim) logarf("plano %d negado por %q", p_.PlanoID, r.quem);
        return r.sim;
    }

    // The end's detail when a file could not be had.
    std::optional<std::string> baixarArquivos(const std::string& pasta) {
        // The first bad name or failed download ends the loop; files already fetched stay until
        // the folder is removed.
        for (const ArquivoPlano& a : p_.Arquivos) {
            // A name from the server must not choose where the file goes.
            const Erro e = nomeArquivoValido(a.Nome)
                               ? baixarArquivo(a.Nome, a.Sha256, a.Tamanho, juntarCaminho(pasta, a.Nome, so::separador()))
                               : Erro("nome de arquivo inválido");
            if (e) {
                logarf("plano %d: arquivo %s: %v", p_.PlanoID, a.Nome, e);
                return "arquivo " + a.Nome + ": " + e.mensagem();
            }
        }
        return std::nullopt;
    }

    bool rodarPassos(const std::string& pasta) {
        // Scripts find the downloaded files through OD_ARQUIVOS, the same work folder for every
        // step.
        const std::vector<std::string> ambiente{"OD_ARQUIVOS=" + pasta};
        for (const PassoPlano& passo : p_.Passos) {
            const auto it = scripts_.find(passo.Indice);
            const std::string_view script = it == scripts_.end() ? std::string_view() : it->second;
            const Instante inicio = std::chrono::system_clock::now();
            const ResultadoScript r = rodarScript(script, std::chrono::seconds(passo.TimeoutS), ambiente);
            const Instante fim = std::chrono::system_clock::now();
            // Cut before judging, so the local verdict rests on the same output the server
            // receives.
            const std::string saida = limitarSaida(r.saida);
            const bool local = avaliar(passo.Verificar.Tipo, passo.Verificar.Valor, r.codigo, saida);

            Json relatorio;
            relatorio["indice"] = passo.Indice;
            relatorio["exit_code"] = r.codigo;
            relatorio["saida"] = saida;
            relatorio["inicio"] = rfc3339Utc(inicio);
            relatorio["fim"] = rfc3339Utc(fim);
            RespostaPasso resposta;
            // A successful reply fills resposta.Ok; retries follow postarComReenvio's rules, and
            // failed attempts are not logged here.
            const Erro e = postarComReenvio(base_ + "/passo", json::compacto(relatorio), {}, esperar_, em(resposta));
            if (e && cancelado(e)) {
                // A cancel ends the run without sending an end, and rodar counts it as reached.
                logarf("plano %d cancelado pelo técnico após o passo %d", p_.PlanoID, passo.Indice + 1);
                return true;
            }
            // The server has the last word when it answers; otherwise the local verdict stands.
            const bool ok = e ? local : resposta.Ok;
            // Example: a step that exits 0 but whose report gets a 503 on all four attempts keeps
            // its local verdict; a reply of {"ok":false} fails it whatever the output said.
            logarf("plano %d passo %d (%s): ok=%v código %d", p_.PlanoID, passo.Indice + 1, passo.Nome, ok, r.codigo);
            // Any EmFalha other than "continuar", empty included, stops the plan with the step's
            // name as the detail.
            if (!ok && passo.EmFalha != "continuar") {
                return finalizar(p_.PlanoID, "parou no passo " + passo.Nome, esperar_);
            }
        }
        return finalizar(p_.PlanoID, "", esperar_);
    }

    const PlanoPayload p_;
    const std::map<std::int64_t, std::string> scripts_;
    const Espera& esperar_;
    const std::string base_;
};

}  // namespace

// Example: with "contem" and an empty value, find returns 0, so "contem" passes and "nao_contem"
// fails for any output that comes with exit code 0.
bool avaliar(std::string_view tipo, std::string_view valor, int codigo, std::string_view saida) {
    if (codigo != 0) return false;
    if (tipo.empty() || tipo == "codigo_zero") return true;
    if (tipo == "contem" || tipo == "nao_contem") {
        const bool contem = minusculas(saida).find(minusculas(valor)) != std::string::npos;
        return tipo == "contem" ? contem : !contem;
    }
    if (tipo == "regex") {
        RE2::Options opcoes;
        opcoes.set_log_errors(false);
        // i makes the match case-insensitive and m lets ^ and $ match at each line; the pattern is
        // compiled on every call, and set_log_errors(false) keeps a bad pattern out of RE2's error
        // log before ok() fails it.
        const RE2 padrao("(?im)" + std::string(valor), opcoes);
        return padrao.ok() && RE2::PartialMatch(re2::StringPiece(saida.data(), saida.size()), padrao);
    }
    return false;
}

bool nomeArquivoValido(std::string_view nome) {
    if (nome.empty() || nome == "." || nome == "..") return false;
    // Separators and the drive colon are refused outright, so the name cannot hold a path or a
    // drive.
    if (nome.find_first_of("/\\:") != std::string_view::npos || temControle(nome)) return false;
    return !dispositivoWindows(nome);
}

// Example: tamanho 100 gives maximo 101; a 150-byte answer keeps 101 bytes and fails the size
// check, while a negative tamanho gives maximo 0, keeps nothing and fails it as well.
Erro baixarArquivo(std::string_view nome, std::string_view sha256, std::int64_t tamanho, const std::string& destino) {
    // One byte past the size is enough to know the file is not the one listed.
    const std::uint64_t maximo = tamanho < 0 ? 0 : static_cast<std::uint64_t>(tamanho) + 1;
    const std::string temp = destino + "." + hexAleatorio(6) + ".parte";
    Erro e;
    auto arquivo = so::criarArquivoNovo(temp, so::Acesso::privado, e);
    if (!arquivo) return e;
    bool manter = false;
    // Every return before manter is set deletes the partial file, including a failed rename.
    const AoSair descartar([&] {
        if (!manter) (void)so::remover(temp);
    });

    Sha256 digest;
    std::uint64_t copiados = 0;
    Erro escrita;
    const Receptor receber = [&](std::string_view pedaco) {
        // copiados never passes maximo, so maximo - copiados cannot wrap; the part of a chunk past
        // the limit is dropped.
        pedaco = pedaco.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(pedaco.size(), maximo - copiados)));
        if (!pedaco.empty()) {
            if ((escrita = arquivo->escrever(pedaco))) return false;
            digest.atualizar(pedaco);
            copiados += pedaco.size();
        }
        // False on a write error or once maximo bytes are kept.
        return copiados < maximo;
    };
    const Erro rede = baixar(configAtual(), "/agente/arquivos/" + codificarSegmento(nome), receber);
    const Erro fechamento = arquivo->fechar();
    // Errors are ranked: a write error first, then the transfer's, then the close's; the file is
    // closed whichever happened.
    if (escrita) return escrita;
    if (rede) return rede;
    if (fechamento) return fechamento;
    // The digest is compared as text, so the listed Sha256 must use the letter case that
    // digest.hex() writes.
    if (tamanho < 0 || copiados != static_cast<std::uint64_t>(tamanho) || digest.hex() != sha256) {
        return Erro("arquivo corrompido ou diferente do cadastrado");
    }
    if (auto erro = so::renomear(temp, destino)) return erro;
    manter = true;
    return {};
}

// The information request comes first, so it is made even when the end never reaches the server.
bool finalizar(std::int64_t planoId, std::string_view detalhe, const Espera& esperar) {
    pedirAtualizacaoInfo();
    Json corpo;
    corpo["detalhe"] = detalhe;
    int status = statusNaoEnviada;
    (void)postarComReenvio(
        formatar("/agente/planos/%d/fim", planoId), json::compacto(corpo),
        [planoId](const Erro& e) { logarf("plano %d: falha ao finalizar: %v", planoId, e); }, esperar, {}, &status);
    return entregueOuRecusado(status);
}

// The checks run in a fixed order: signature, payload and id, computer, expiry, first time, then
// the steps. Each refusal except a repeat or a different step count writes a counted line through
// logarRecusa.
void processarPlano(std::int64_t id, std::string_view payload, std::string_view assinatura,
                    const std::vector<PassoConteudo>& passos, const Espera& esperar) {
    if (!assinaturaValida(payload, assinatura)) {
        logarRecusa("plano %d RECUSADO: assinatura inválida", id);
        return;
    }
    PlanoPayload p;
    if (lerJson(payload, p) || p.PlanoID != id) {
        logarRecusa("plano %d RECUSADO: conteúdo inválido", id);
        return;
    }
    if (p.EquipamentoID != configAtual().EquipamentoID) {
        logarRecusa("plano %d RECUSADO: outro equipamento", id);
        return;
    }
    if (expirou(p.ExpiraEm)) {
        logarRecusa("plano %d RECUSADO: expirado", id);
        return;
    }
    // The key is taken before the steps are compared: a plan dropped for them is not taken up again.
    if (!primeiraVez("p" + std::to_string(p.PlanoID), p.ExpiraEm)) return;
    // A different step count is dropped without a log line, after the key has been taken.
    if (passos.size() != p.Passos.size()) return;

    std::map<std::int64_t, std::string> scripts;
    // For a repeated Indice the map keeps the last script, yet the loop below checks every copy
    // against the signed digest.
    for (const PassoConteudo& s : passos) scripts[s.Indice] = s.Conteudo;
    for (const PassoConteudo& s : passos) {
        const std::string digest = digestConteudo(s.Conteudo);
        for (const PassoPlano& assinado : p.Passos) {
            if (assinado.Indice == s.Indice && assinado.Sha256 != digest) {
                logarRecusa("plano %d RECUSADO: passo %d alterado", id, s.Indice);
                return;
            }
        }
    }
    // A signed step whose script is not in the item would run as an empty one and be reported
    // as done: its content does not match any more than an altered one does.
    for (const PassoPlano& assinado : p.Passos) {
        if (!scripts.contains(assinado.Indice)) {
            logarRecusa("plano %d RECUSADO: passo %d alterado", id, assinado.Indice);
            return;
        }
    }
    // Reached only when every check has passed; from here on the reply's refusal count no longer
    // waits for this item.
    itemJulgado();
    // Should the agent stop before the end is sent, the next start reports the plan as failed.
    EmAndamento registro("p" + std::to_string(id));
    // rodar returns false only when finalizar did not reach the server, and only then is the mark
    // kept.
    if (!Execucao(std::move(p), std::move(scripts), esperar).rodar()) registro.manter();
}
