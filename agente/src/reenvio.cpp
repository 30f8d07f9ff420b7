/*
 * Sends a POST again after an unreached server or a 5xx reply, up to four attempts, and stops
 * early on any other status or a cancel.
 */
#include "reenvio.h"

bool cancelado(const Erro& e) { return e.mensagem().find("status cancelado") != std::string::npos; }

bool valeReenviar(int status) { return status == statusSemResposta || (status >= 500 && status <= 599); }

Erro postarComReenvio(std::string_view caminho, std::string_view corpo, const std::function<void(const Erro&)>& falhou,
                      const Espera& esperar, const Destino& destino, int* status) {
    int ultimo = statusNaoEnviada;
    if (!status) status = &ultimo;
    for (std::size_t tentativa = 0;; ++tentativa) {
        *status = statusNaoEnviada;
        Erro e = requisicao("POST", caminho, corpo, destino, status);
        if (!e) return e;
        if (falhou) falhou(e);
        // When tentativa is 3, the fourth attempt, no wait is left in esperasReenvio, so the last
        // error is returned.
        if (!valeReenviar(*status) || cancelado(e) || tentativa == esperasReenvio.size()) return e;
        esperar(esperasReenvio[tentativa]);
    }
}
