/*
 * Builds the machine-information JSON by running a query program and merging the object it prints
 * under the agent's version. A single atomic flag lets any thread raise a request for fresh
 * information, which the next taker clears.
 */
#include "info_maquina.h"

#include "ajustes.h"
#include "json_campos.h"

#include <atomic>

namespace {

std::atomic<bool> pedidoInfo{false};

}  // namespace

std::string coletarInfo(const so::Comando& consulta) {
    json::Json info = json::Json::object();
    // Set before the merge so that, in the insertion-ordered object, "agente" stays the first key.
    info["agente"] = versaoAgente;
    const so::ResultadoProcesso r = so::rodarProcesso(consulta);
    if (!r.erro) {
        std::string_view saida = r.saida;
        if (saida.size() > 2 && saida.starts_with("\xEF\xBB\xBF")) saida.remove_prefix(3);
        json::Json lido;
        if (!json::analisarObjeto(saida, lido)) {
            for (auto& [chave, valor] : lido.items()) info[chave] = std::move(valor);
        }
    }
    // Set again after the merge, so an "agente" key printed by the query is overwritten.
    info["agente"] = versaoAgente;
    return json::compacto(info);
}

std::string coletarInfo() {
    so::Comando consulta = so::comandoInfoMaquina();
    consulta.limite = limiteInfoMaquina;
    return coletarInfo(consulta);
}

void pedirAtualizacaoInfo() { pedidoInfo.store(true); }

// exchange reads and clears in one step, so two takers never both see the same request.
bool tomarPedidoInfo() { return pedidoInfo.exchange(false); }
