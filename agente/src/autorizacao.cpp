#include "autorizacao.h"

#include "formato.h"
#include "script_ps1.h"
#include "so.h"
#include "texto.h"

std::string textoAutorizacao(std::string_view script, const Pedido& pedido) {
    return formatar("O técnico %s, da Vexmora, pede autorização para executar neste computador:\n\n%s\n%s\n\n"
                    "Comandos:\n%s\n\nA execução e o resultado ficam registrados no relatório do atendimento "
                    "(LGPD).\nDeseja autorizar?",
                    // One line each: a value cannot draw the box's own lines (a command list
                    // of its own, or enough lines to push the real one out of view).
                    umaLinha(pedido.Tecnico), umaLinha(pedido.Script), umaLinha(pedido.Descricao),
                    // Cut as shown: what the user reads is what runs, line by line as the
                    // interpreter reads it.
                    limitarUtf8(textoVisivel(so::extensaoScript() == ".ps1" ? linhasPs1(script) : std::string(script)),
                                limiteTrecho, "\n[...]"));
}
