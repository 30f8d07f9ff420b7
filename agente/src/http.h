#pragma once

// The agent's requests to the support server: JSON over https, one shared client per process.

#include "config.h"
#include "erro.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t limiteRespostaHttp = 10 * 1024 * 1024;

// The status a request reports when nothing was sent (a refused address or token) and when the
// server could not be reached or did not answer (connection, TLS, time-out).
inline constexpr int statusNaoEnviada = -1;
inline constexpr int statusSemResposta = 0;

// Reads a successful reply's body into a record.
using Destino = std::function<Erro(std::string_view corpo)>;

// The Destino of a record that has `Erro lerJson(std::string_view, R&)`.
template <class R>
Destino em(R& registro) {
    return [&registro](std::string_view corpo) { return lerJson(corpo, registro); };
}

struct OpcoesHttp {
    std::chrono::milliseconds limite{30000};  // connection, TLS, redirects and the reply, together
    std::size_t limiteResposta = limiteRespostaHttp;  // bytes of the body read; the rest is not
    std::string arquivoCA = "";  // tests only: the CA file that verifies servers (production: the system's)
};

// Sets the HTTP library up; once per process, before any thread. Calling it again does nothing.
void iniciarHttp();

// The server address must begin with "https://". "http://" passes only when "VX_PERMITIR_HTTP"
// is exactly "1" and the host is a loopback one (127.0.0.0/8, [::1], "localhost"). Every request
// holds every address it reaches to this rule, redirects included: a redirect elsewhere ends the
// request, before anything is sent there, with "METODO url: redirecionado para alvo: o servidor
// precisa usar https://" (status statusNaoEnviada).
Erro verificarServidor(std::string_view url);

class ClienteHttp final {
public:
    explicit ClienteHttp(OpcoesHttp opcoes = {});
    ~ClienteHttp();
    ClienteHttp(const ClienteHttp&) = delete;
    ClienteHttp& operator=(const ClienteHttp&) = delete;

    // Sends `metodo` to the configuration's "servidor" followed by `caminho`, with the JSON text
    // `corpo` (if any) and the configuration's token. A reply below 300 is read into `destino`
    // (if any), whose error is returned; any other status gives "METODO /caminho: HTTP 404 corpo".
    // `status` (if given) receives the reply's status, statusNaoEnviada or statusSemResposta.
    // Safe from any number of threads; connections are reused between them.
    Erro requisicao(const Config& cfg, std::string_view metodo, std::string_view caminho,
                    std::optional<std::string_view> corpo, const Destino& destino, int* status = nullptr) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The process's client.
ClienteHttp& clienteHttp();

// A request of the process's client with the process's configuration.
Erro requisicao(std::string_view metodo, std::string_view caminho, std::optional<std::string_view> corpo = std::nullopt,
                const Destino& destino = {}, int* status = nullptr);

// Receives a download's body piece by piece; false stops reading (that is not an error).
using Receptor = std::function<bool(std::string_view pedaco)>;

// A library file may take long on a slow line.
inline constexpr std::chrono::hours limiteDownload{2};

// GETs the configuration's "servidor" followed by `caminho` through a client of its own (nothing
// shared with requisicao), with the same address, protocol and proxy rules, `opcoes.limite` for
// the whole transfer and "Authorization" as its only header. Only the body of a 200 reply reaches
// `receber`; any other status is the error "HTTP n".
Erro baixar(const Config& cfg, std::string_view caminho, const Receptor& receber,
            const OpcoesHttp& opcoes = OpcoesHttp{limiteDownload});

// The text as one percent-encoded path segment: every byte but letters, digits and "-._~".
std::string codificarSegmento(std::string_view texto);
