/*
 * Runs signed script tasks. processar verifies the task, records it as in progress, asks consent
 * or shows a notice, runs the script through rodarScript and posts the result. rodarScript writes
 * the script to a freshly named private file, runs it under the limit chosen by contexto and turns
 * the process outcome into a code and output with resultadoScript. The in-progress record is kept
 * with manter only when the result was neither delivered nor refused.
 */
#include "tarefas.h"

#include "andamento.h"
#include "ao_sair.h"
#include "caminho.h"
#include "config.h"
#include "cripto.h"
#include "json_campos.h"
#include "log.h"
#include "recusas.h"
#include "reenvio.h"
#include "sessao.h"
#include "so.h"
#include "tempo.h"
#include "texto.h"

#include <algorithm>

using json::Json;

namespace {

// Longer limits than this are no limit at all; held here so the deadline cannot overflow.
constexpr std::chrono::seconds limiteMaximoScript{std::chrono::hours(24 * 366 * 10)};

// Code -1 marks a failure before any script ran.
ResultadoScript erroPreparo(const Erro& e) { return {-1, "erro ao preparar script: " + e.mensagem()}; }

}  // namespace

std::string limitarSaida(std::string_view saida) { return limitarUtf8(saida, limiteSaida, "\n[saída cortada]"); }

std::chrono::seconds contexto(std::chrono::seconds limite) {
    // Zero or negative means no limit was given: 0 s becomes 120 s, while 5 s stays 5 s.
    if (limite <= std::chrono::seconds::zero()) return limitePadraoScript;
    return std::min(limite, limiteMaximoScript);
}

std::string nomeTemp() { return "s_" + hexAleatorio(12) + std::string(so::extensaoScript()); }

ResultadoScript resultadoScript(const so::ResultadoProcesso& r) {
    // The timeout is checked first, so the status of a killed process is never reported as its
    // exit code.
    if (r.tempoEsgotado) return {-1, r.saida + "\n[tempo limite atingido]"};
    // Status -1 falls through like 0: status 2 gives {2, output}, while -1 with an error gives
    // {-1, output, "\n", message}.
    if (r.status != 0 && r.status != -1) return {r.status, r.saida};
    if (r.erro) return {-1, r.saida + "\n" + r.erro.mensagem()};
    return {0, r.saida};
}

ResultadoScript rodarScript(std::string_view script, std::chrono::seconds limite,
                            const std::vector<std::string>& ambiente) {
    const std::string pasta = pastaTrabalho();
    if (auto e = so::criarPasta(pasta, so::Acesso::privado)) return erroPreparo(e);
    const std::string arquivo = juntarCaminho(pasta, nomeTemp(), so::separador());
    Erro e;
    auto f = so::criarArquivoNovo(arquivo, so::Acesso::privado, e);
    if (!f) return erroPreparo(e);
    // Declared before the write, so the file is removed on the write-failure return and after the
    // run alike.
    const AoSair remover([&arquivo] { (void)so::remover(arquivo); });
    // A script cut short by a failed write could do something else than what was signed.
    if ((e = f->escrever(so::conteudoScript(script))) || (e = f->fechar())) return erroPreparo(e);

    so::Comando c = so::comandoScript(arquivo);
    c.env = ambiente;
    c.limite = contexto(limite);
    // Standard error is merged into the output that the server receives.
    c.juntarErros = true;
    return resultadoScript(so::rodarProcesso(c));
}

void processar(std::int64_t id, std::string_view conteudo, std::string_view payload, std::string_view assinatura,
               const Espera& esperar) {
    Pedido p;
    // A task that fails verification is logged and dropped: nothing is posted and no in-progress
    // record is made.
    if (auto e = verificar(id, conteudo, payload, assinatura, p)) {
        logarRecusa("tarefa %d RECUSADA: %v", id, e);
        return;
    }
    itemJulgado();
    const std::int64_t x = p.ExecucaoID;
    // From here the replay key is taken: should the agent stop before the result is sent, the
    // next start reports the task as failed.
    EmAndamento registro("x" + std::to_string(x));
    logarf("tarefa %d: %s (técnico %s)", x, p.Script, p.Tecnico);
    // The box cuts it to one line; the line above holds the other values already.
    if ((p.RequerAutorizacao || p.Notificar) && cortadoNaCaixa(p.Descricao)) {
        logarf("tarefa %d: descrição: %s", x, p.Descricao);
    }
    const std::string base = formatar("/agente/execucoes/%d", x);

    // The answer is posted whether it is yes or no, and the outcome of that post is ignored, so a
    // failed post does not stop a consented run.
    if (p.RequerAutorizacao) {
        const Resposta r = perguntar(marca() + " – autorização", textoAutorizacao(conteudo, p));
        Json resposta;
        resposta["autorizado"] = r.sim;
        resposta["usuario"] = r.quem;
        (void)postarComReenvio(base + "/resposta", json::compacto(resposta), {}, esperar);
        if (!r.sim) {
            logarf("tarefa %d negada por %q", x, r.quem);
            return;
        }
    } else if (p.Notificar) {
        notificar(marca() + " – procedimento em execução",
                  formatar("%s está executando neste computador:\n\n%s\n%s", umaLinhaNaCaixa(p.Tecnico),
                           umaLinhaNaCaixa(p.Script), umaLinhaNaCaixa(p.Descricao)));
    }

    // Only the run is timed: the consent wait is outside, while writing the file falls inside.
    const Instante inicio = std::chrono::system_clock::now();
    const ResultadoScript r = rodarScript(conteudo, std::chrono::seconds(p.TimeoutS));
    const Instante fim = std::chrono::system_clock::now();

    Json resultado;
    resultado["exit_code"] = r.codigo;
    resultado["saida"] = limitarSaida(r.saida);
    resultado["inicio"] = rfc3339Utc(inicio);
    resultado["fim"] = rfc3339Utc(fim);
    // The starting value that the post overwrites through the pointer with the final status.
    int status = statusNaoEnviada;
    (void)postarComReenvio(
        base + "/resultado", json::compacto(resultado),
        [x](const Erro& e) { logarf("tarefa %d: falha ao enviar resultado: %v", x, e); }, esperar, {}, &status);
    // When the result was neither delivered nor refused, the record is kept so that the task can
    // still be reported.
    if (!entregueOuRecusado(status)) registro.manter();
    logarf("tarefa %d concluída (código %d)", x, r.codigo);
}
