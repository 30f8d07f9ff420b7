/*
 * Forwards a cancel request for continuous access from a bounded read of the request file: only
 * its first line is taken and sent as the user name, and the file is removed once the server
 * accepts it.
 */
#include "revogacao.h"

#include "config.h"
#include "http.h"
#include "json_campos.h"
#include "log.h"
#include "so.h"
#include "texto.h"

void verificarRevogacao() {
    const std::string caminho = caminhoRevogar();
    std::string texto;
    Erro erro;
    // An absent or unreadable file is left for the next cycle; only a refused one is removed here.
    switch (so::lerArquivoPedido(caminho, limiteRevogar, texto, erro)) {
        case so::LeituraPedido::lido: break;
        case so::LeituraPedido::ausente:
        case so::LeituraPedido::falhou: return;
        case so::LeituraPedido::recusado:
            logarf("revogar: pedido descartado: %v", erro);
            if (auto e = so::remover(caminho)) logarf("revogar: %v", e);
            return;
    }

    std::string_view usuario = aparar(texto);
    // Example: "usuario1\r\n10:00" keeps "usuario1\r" here, and the line below drops the "\r".
    usuario = usuario.substr(0, usuario.find('\n'));
    // A file written with CR LF line ends.
    if (usuario.ends_with('\r')) usuario.remove_suffix(1);

    json::Json corpo;
    corpo["usuario"] = usuario;
    if (auto e = requisicao("POST", "/agente/revogar", json::compacto(corpo))) {
        logarf("revogar: %v", e);
        return;
    }
    if (auto e = so::remover(caminho)) logarf("revogar: %v", e);
    logarf("acesso contínuo cancelado pelo usuário %q", usuario);
}
