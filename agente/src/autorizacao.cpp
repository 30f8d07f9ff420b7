#include "autorizacao.h"

#include "formato.h"
#include "script_ps1.h"
#include "so.h"
#include "texto.h"

namespace {

std::string trechoNaCaixa(std::string_view script) {
    // The cut counts the script's own bytes: a mark shown for a control character is not the
    // script's, and a CR LF ending costs no more than its two bytes.
    const std::string_view trecho = inicioUtf8(script, limiteTrecho);
    // What the user reads is what runs, line by line as the interpreter reads it.
    std::string s = textoVisivel(so::extensaoScript() == ".ps1" ? linhasPs1(trecho) : std::string(trecho));
    if (trecho.size() < script.size()) s += "\n[...]";
    return s;
}

}  // namespace

std::string textoAutorizacao(std::string_view script, const Pedido& pedido) {
    return formatar("O técnico %s, da Vexmora, pede autorização para executar neste computador:\n\n%s\n%s\n\n"
                    "Comandos:\n%s\n\nA execução e o resultado ficam registrados no relatório do atendimento "
                    "(LGPD).\nDeseja autorizar?",
                    // One line each: a value cannot draw the box's own lines (a command list of its
                    // own, or enough lines to push the real one out of view).
                    umaLinhaNaCaixa(pedido.Tecnico), umaLinhaNaCaixa(pedido.Script),
                    umaLinhaNaCaixa(pedido.Descricao), trechoNaCaixa(script));
}
