/*
 * Lets prompts go through a replaceable port. perguntar and notificar take an explicit
 * PortaSessao, and their short overloads use whichever port portaSessao returns: the installed
 * one, or the static system port. perguntar turns a raw box result into a Resposta, and each of
 * these counts as no: nobody logged on, a box not shown, a timeout, or an answer later than
 * prazoResposta.
 */
#include "sessao.h"

#include <atomic>

namespace {

class PortaDoSistema final : public PortaSessao {
public:
    std::string usuarioLogado() override { return so::usuarioLogado(); }
    so::RespostaSessao mensagemSessao(std::string_view titulo, std::string_view texto, std::uint32_t estilo,
                                      std::uint32_t limiteSegundos, bool esperar) override {
        return so::mensagemSessao(titulo, texto, estilo, limiteSegundos, esperar);
    }
};

// Not owned here. Whoever installs a port must keep it alive until it is replaced or reset with
// nullptr. Being atomic, it can be swapped while other threads call portaSessao.
std::atomic<PortaSessao*> portaInstalada{nullptr};

}  // namespace

PortaSessao& portaSistema() {
    static PortaDoSistema p;
    return p;
}

PortaSessao& portaSessao() {
    PortaSessao* p = portaInstalada.load();
    return p ? *p : portaSistema();
}

void instalarPortaSessao(PortaSessao* porta) { portaInstalada.store(porta); }

Resposta perguntar(PortaSessao& porta, std::string_view titulo, std::string_view texto) {
    std::string usuario = porta.usuarioLogado();
    if (usuario.empty()) return {false, "(nenhum usuário conectado)"};

    const auto inicio = porta.agora();
    const so::RespostaSessao r = porta.mensagemSessao(titulo, texto, estiloPerguntar, limitePergunta, true);
    if (!r.enviada) return {false, usuario + " (falha ao exibir a janela)"};
    // A yes counts only when the box did not report its own timeout and the port's clock shows it
    // came back within prazoResposta. For example, a yes that arrives 130 s after the box went up
    // is turned into "(sem resposta)".
    if (r.codigo != so::respostaTempoEsgotado && porta.agora() - inicio <= prazoResposta) {
        return {r.codigo == so::respostaSim, usuario};
    }
    return {false, usuario + " (sem resposta)"};
}

Resposta perguntar(std::string_view titulo, std::string_view texto) {
    return perguntar(portaSessao(), titulo, texto);
}

void notificar(PortaSessao& porta, std::string_view titulo, std::string_view texto) {
    if (porta.usuarioLogado().empty()) return;
    (void)porta.mensagemSessao(titulo, texto, estiloNotificar, limiteNotificacao, false);
}

void notificar(std::string_view titulo, std::string_view texto) { notificar(portaSessao(), titulo, texto); }
