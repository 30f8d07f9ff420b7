// What the server holds besides the desk: the HTTP library, route faults, the record of
// requests and the one mutex over all of it.
#pragma once

#include "cripto.h"
#include "mesa.h"
#include "relogio.h"
#include "rotas.h"

#include <fake_suporte/servidor.h>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace fake_suporte {

struct Servidor::Impl {
    explicit Impl(Opcoes o);

    // Runs f on the desk under the lock; desk errors reach C++ callers as std::invalid_argument.
    template <typename F>
    auto naMesa(F&& f) {
        std::lock_guard trava(mutex);
        mesa.varrer();
        try {
            return f(mesa);
        } catch (const ErroHttp& erro) {
            throw std::invalid_argument(comoTexto(erro.detalhe));
        }
    }

    void atender(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* leitor);
    std::optional<FalhaRota> registrarEBuscarFalha(Recebido recebido);
    std::size_t totalRecebidos() const { return descartados + recebidos.size(); }

    Opcoes opcoes;
    const std::string tokenTeste;
    Chave chave;
    Relogio relogio;
    Mesa mesa;
    std::vector<Rota> rotas;
    std::vector<Rota> rotasControle;

    mutable std::mutex mutex;
    mutable std::condition_variable mudou;  // a request was recorded, or the server is stopping
    std::vector<FalhaRota> falhas;
    std::deque<Recebido> recebidos;
    std::size_t descartados = 0;  // positions count requests dropped from the record too
    bool parando = false;

    std::unique_ptr<httplib::Server> http;
    std::thread fio;
    std::atomic<bool> escutaTerminou{false};
    int porta = 0;
};

// The "/teste/" routes: the scene, faults and the record, for clients in other processes.
std::vector<Rota> rotasTeste(Servidor::Impl& impl);

Resposta respostaDeFalha(const FalhaRota& falha);
Json recebidoJson(const Recebido& recebido);

void carregarDemo(Mesa& mesa);

}  // namespace fake_suporte
