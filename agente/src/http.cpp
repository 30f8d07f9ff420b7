/*
 * HTTP client of the agent, built on libcurl. verificarServidor accepts only https, or plain http
 * to a loopback host when VX_PERMITIR_HTTP is "1". The prerequest callback in Destinos applies the
 * same rule to every redirect target. ClienteHttp keeps a libcurl share handle so connections, DNS
 * answers and TLS sessions are reused across requests, with one mutex per kind of shared data.
 * requisicao puts together a request through novaRequisicao and prepararBase, caps the reply body
 * and passes it to a Destino. baixar streams a 200 reply to a Receptor instead. clienteHttp is the
 * instance of the process, which the free requisicao uses with configAtual.
 */
#include "http.h"

#include "ajustes.h"
#include "formato.h"
#include "so.h"
#include "texto.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

namespace {

// Idle connections older than this are not reused.
constexpr long idadeMaximaConexao = 3;
// Passed to CURLOPT_MAXREDIRS; every hop is still checked by Destinos::conferir.
constexpr long maximoRedirecionamentos = 10;

// One deleter for the three libcurl handle types, each with its own cleanup call, for use with
// unique_ptr.
struct FimCurl {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool ehIpv4Loopback(std::string_view host) {
    int partes = 0;
    std::size_t i = 0;
    while (i <= host.size()) {
        const std::size_t fim = std::min(host.find('.', i), host.size());
        const std::string_view parte = host.substr(i, fim - i);
        const bool digitos = std::all_of(parte.begin(), parte.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (parte.empty() || parte.size() > 3 || !digitos) return false;
        // At most three digits each, so stoi cannot overflow.
        if (std::stoi(std::string(parte)) > 255 || (partes == 0 && parte != "127")) return false;
        ++partes;
        // After the last part fim equals the size, so i goes one past it and the loop ends.
        i = fim + 1;
    }
    return partes == 4;
}

bool hostLoopback(std::string host) {
    // Lower-cased so "LOCALHOST" also matches.
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return host == "localhost" || host == "[::1]" || ehIpv4Loopback(host);
}

// The host as the HTTP library itself reads the address, so the check and the connection agree.
std::string hostDe(const std::string& url) {
    std::unique_ptr<CURLU, FimCurl> u(curl_url());
    char* host = nullptr;
    // Any parse failure gives an empty host, which hostLoopback rejects.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        return {};
    }
    std::string s(host);
    curl_free(host);
    return s;
}

// Plain http only where the server is a loopback address and the variable allows it.
bool httpPermitido(std::string_view url) {
    // All three must hold; an https URL never gets here because verificarServidor accepts it
    // first.
    return url.starts_with("http://") && so::variavel("VX_PERMITIR_HTTP") == "1" &&
           hostLoopback(hostDe(std::string(url)));
}

// The environment's no-proxy list, plus loopback: a machine's proxy never sees local traffic.
std::string semProxy() {
    auto lista = so::variavel("NO_PROXY");
    // The upper-case variable wins; the lower-case one is used when it is unset or empty.
    if (!lista || lista->empty()) lista = so::variavel("no_proxy");
    std::string s = lista.value_or("");
    // "*" already bypasses every host and is returned unchanged.
    if (s == "*") return s;
    if (!s.empty()) s += ",";
    return s + "localhost,127.0.0.0/8,::1,[::1]";
}

struct Leitura {
    std::string corpo;
    std::size_t limite = 0;
    bool cortado = false;
};

std::size_t escrever(char* dados, std::size_t, std::size_t n, void* destino) {
    auto* l = static_cast<Leitura*>(destino);
    // corpo never grows past limite, so the subtraction cannot wrap: with limite 10, 8 stored and
    // a chunk of 5, 2 bytes are kept and the transfer stops.
    const std::size_t cabe = std::min(n, l->limite - l->corpo.size());
    l->corpo.append(dados, cabe);
    if (cabe < n) {
        // Stops the transfer: what is beyond the limit is never read.
        l->cortado = true;
        return 0;
    }
    return n;
}

}  // namespace

void iniciarHttp() {
    static std::once_flag uma;
    // Global libcurl setup happens once per process, whichever thread calls first.
    std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Erro verificarServidor(std::string_view url) {
    if (url.starts_with("https://") || httpPermitido(url)) return {};
    return Erro("o servidor precisa usar https://");
}

struct ClienteHttp::Impl {
    OpcoesHttp opcoes;
    std::string semProxy;
    CURLSH* compartilhado = nullptr;
    // One mutex per curl_lock_data value, indexed by it.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> travas;

    static void travar(CURL*, curl_lock_data dado, curl_lock_access, void* impl) {
        // The requested access mode is ignored, so shared and exclusive locks both take the mutex
        // exclusively.
        static_cast<Impl*>(impl)->travas[static_cast<std::size_t>(dado)].lock();
    }
    static void destravar(CURL*, curl_lock_data dado, void* impl) {
        static_cast<Impl*>(impl)->travas[static_cast<std::size_t>(dado)].unlock();
    }
};

ClienteHttp::ClienteHttp(OpcoesHttp opcoes) : impl_(std::make_unique<Impl>()) {
    iniciarHttp();
    impl_->opcoes = std::move(opcoes);
    impl_->semProxy = semProxy();
    impl_->compartilhado = curl_share_init();
    curl_share_setopt(impl_->compartilhado, CURLSHOPT_LOCKFUNC, &Impl::travar);
    curl_share_setopt(impl_->compartilhado, CURLSHOPT_UNLOCKFUNC, &Impl::destravar);
    // Points at Impl, which sits behind unique_ptr and so keeps its address, letting the lock
    // callbacks find the mutexes.
    curl_share_setopt(impl_->compartilhado, CURLSHOPT_USERDATA, impl_.get());
    curl_share_setopt(impl_->compartilhado, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(impl_->compartilhado, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(impl_->compartilhado, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

ClienteHttp::~ClienteHttp() { curl_share_cleanup(impl_->compartilhado); }

namespace {

// Checks what every request of the agent checks before anything is sent, then makes the handle of
// one request to the server's `caminho`.
Erro novaRequisicao(const Config& cfg, std::string_view caminho, std::string& url, std::unique_ptr<CURL, FimCurl>& h) {
    if (auto e = verificarServidor(cfg.Servidor)) return e;
    // A CR, LF or NUL in the token would split or end the Authorization header line, so the
    // request is refused before any handle exists.
    if (cfg.Token.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return Erro("token inválido na configuração");
    }
    // Plain concatenation: caminho must begin with "/" when the server has no trailing slash.
    url = cfg.Servidor + std::string(caminho);
    h.reset(curl_easy_init());
    if (!h) return Erro("não foi possível preparar a requisição");
    return {};
}

// Every address a request reaches passes the rule of the first one: a redirect from the loopback
// server must not take the body, in clear, to some other host.
struct Destinos {
    CURL* c = nullptr;
    bool recusou = false;
    std::string recusado;  // the address refused

    // Just before each request goes out, the first one and every redirect's.
    static int conferir(void* dados, char*, char*, int, int) {
        auto* d = static_cast<Destinos*>(dados);
        char* url = nullptr;
        // verificarServidor returns an empty Erro on success, hence the negation.
        if (curl_easy_getinfo(d->c, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url && !verificarServidor(url)) {
            return CURL_PREREQFUNC_OK;
        }
        d->recusou = true;
        d->recusado = url ? url : "";
        // Aborting makes curl_easy_perform fail; callers test `recusou` before the return code so
        // the refusal is what gets reported.
        return CURL_PREREQFUNC_ABORT;
    }

    Erro erro(std::string_view metodo, const std::string& url) const {
        return Erro(formatar("%s %s: redirecionado para %s: o servidor precisa usar https://", metodo, url, recusado));
    }
};

// The options every request of the agent shares: address, limits, redirects, protocols, proxy.
void prepararBase(CURL* c, const std::string& url, std::string_view servidor, const std::string& semProxy,
                  std::chrono::milliseconds limite, const std::string& arquivoCA, char* erro, Destinos& destinos) {
    // Protocols follow the configured server, so a redirect can never move an https server's
    // request to http.
    const char* protocolos = httpPermitido(servidor) ? "http,https" : "https";
    destinos.c = c;
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &Destinos::conferir);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &destinos);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A limit on the whole transfer, not just the connection.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limite.count()));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, maximoRedirecionamentos);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocolos);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocolos);
    curl_easy_setopt(c, CURLOPT_NOPROXY, semProxy.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    if (!arquivoCA.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, arquivoCA.c_str());
        // With a custom CA file, the default CA folder is turned off so only that file is trusted.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
}

Erro erroTransporte(std::string_view metodo, const std::string& url, CURLcode rc, const char* erro) {
    // libcurl's detailed message, trimmed, is preferred; the generic text for the code is used
    // when the buffer is empty.
    const std::string_view motivo = erro[0] ? aparar(erro) : std::string_view(curl_easy_strerror(rc));
    return Erro(formatar("%s %s: %s", metodo, url, motivo));
}

struct Download {
    CURL* c = nullptr;
    const Receptor* receber = nullptr;
    bool parou = false;  // the receiver wanted no more
};

std::size_t receberPedaco(char* dados, std::size_t, std::size_t n, void* destino) {
    auto* d = static_cast<Download*>(destino);
    long codigo = 0;
    // The status is read on every chunk, so a non-200 reply stops at its first body byte.
    curl_easy_getinfo(d->c, CURLINFO_RESPONSE_CODE, &codigo);
    // Only a 200 reply's body is the file; anything else ends the transfer here.
    if (codigo != 200) return 0;
    if (!(*d->receber)(std::string_view(dados, n))) {
        d->parou = true;
        return 0;
    }
    return n;
}

}  // namespace

Erro ClienteHttp::requisicao(const Config& cfg, std::string_view metodo, std::string_view caminho,
                             std::optional<std::string_view> corpo, const Destino& destino, int* status) const {
    // `status` is optional; without it the value goes to a local.
    int ignorado = 0;
    int& situacao = status ? *status : ignorado;
    // statusNaoEnviada until the transfer starts, statusSemResposta while it runs, then the HTTP
    // code once one is known.
    situacao = statusNaoEnviada;
    std::string url;
    std::unique_ptr<CURL, FimCurl> h;
    if (auto e = novaRequisicao(cfg, caminho, url, h)) return e;
    CURL* c = h.get();
    char erro[CURL_ERROR_SIZE] = {};
    Destinos destinos;
    Leitura leitura;
    leitura.limite = impl_->opcoes.limiteResposta;

    curl_slist* lista = curl_slist_append(nullptr, "Content-Type: application/json");
    lista = curl_slist_append(lista, "Expect:");  // the body goes at once, never after a 100
    // The Authorization header is sent only when a token is set.
    if (!cfg.Token.empty()) lista = curl_slist_append(lista, ("Authorization: Bearer " + cfg.Token).c_str());
    std::unique_ptr<curl_slist, FimCurl> cabecalhos(lista);
    const std::string agente = "OndaroAgente/" + std::string(versaoAgente);
    const std::string verbo(metodo);

    prepararBase(c, url, cfg.Servidor, impl_->semProxy, impl_->opcoes.limite, impl_->opcoes.arquivoCA, erro,
                 destinos);
    curl_easy_setopt(c, CURLOPT_SHARE, impl_->compartilhado);
    curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, idadeMaximaConexao);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, agente.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &escrever);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &leitura);
    if (verbo == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        if (verbo == "POST") {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verbo.c_str());
        }
        // Never a null pointer: that would make the library read the body from standard input.
        const std::string_view dados = corpo.value_or("");
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(dados.size()));
        // An empty body still gets a non-null pointer, to "".
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, dados.empty() ? "" : dados.data());
    }

    situacao = statusSemResposta;
    const CURLcode rc = curl_easy_perform(c);
    // A refused redirect reports statusNaoEnviada, since nothing went to the refused address.
    if (destinos.recusou) {
        situacao = statusNaoEnviada;
        return destinos.erro(metodo, url);
    }
    // A write error caused by our own size cap counts as success; the cut body goes on to the
    // destination.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && leitura.cortado)) return erroTransporte(metodo, url, rc, erro);
    long codigo = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &codigo);
    situacao = static_cast<int>(codigo);
    // Any code below 300 goes to the destination: a 204 passes an empty body.
    if (codigo < 300) return destino ? destino(leitura.corpo) : Erro();
    // The message has the path rather than the full URL, followed by the trimmed reply body.
    return Erro(formatar("%s %s: HTTP %d %s", metodo, caminho, codigo, aparar(leitura.corpo)));
}

ClienteHttp& clienteHttp() {
    // Never destroyed: tasks still running while the process exits keep a valid client.
    static ClienteHttp* processo = new ClienteHttp();
    return *processo;
}

Erro requisicao(std::string_view metodo, std::string_view caminho, std::optional<std::string_view> corpo,
                const Destino& destino, int* status) {
    // Uses whatever configAtual holds at the moment of the call.
    return clienteHttp().requisicao(configAtual(), metodo, caminho, corpo, destino, status);
}

Erro baixar(const Config& cfg, std::string_view caminho, const Receptor& receber, const OpcoesHttp& opcoes) {
    std::string url;
    std::unique_ptr<CURL, FimCurl> h;
    if (auto e = novaRequisicao(cfg, caminho, url, h)) return e;
    CURL* c = h.get();
    char erro[CURL_ERROR_SIZE] = {};
    // The token and nothing else of ours: no content type, no user agent.
    std::unique_ptr<curl_slist, FimCurl> cabecalhos(
        cfg.Token.empty() ? nullptr : curl_slist_append(nullptr, ("Authorization: Bearer " + cfg.Token).c_str()));
    // The no-proxy list is read from the environment again for each download.
    const std::string proxy = semProxy();
    Download d{c, &receber};
    Destinos destinos;

    prepararBase(c, url, cfg.Servidor, proxy, opcoes.limite, opcoes.arquivoCA, erro, destinos);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &receberPedaco);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);

    const CURLcode rc = curl_easy_perform(c);
    if (destinos.recusou) return destinos.erro("GET", url);
    long codigo = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &codigo);
    // A write error counts as our own stop when the receiver asked to stop or the code was not
    // 200; a 404 with a body stops at its first chunk and is reported as "HTTP 404" below.
    const bool paradaNossa = rc == CURLE_WRITE_ERROR && (d.parou || codigo != 200);
    if (rc != CURLE_OK && !paradaNossa) return erroTransporte("GET", url, rc, erro);
    // A 200 whose receiver stopped early still returns success.
    if (codigo != 200) return Erro(formatar("HTTP %d", codigo));
    return {};
}

// Percent-encodes every byte outside the RFC 3986 unreserved set: "a b/ç" becomes
// "a%20b%2F%C3%A7".
std::string codificarSegmento(std::string_view texto) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(texto.size());
    for (const char c : texto) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '_' ||
            b == '.' || b == '~') {
            s += c;
        } else {
            s += '%';
            // The high nibble, then the low, in upper case.
            s += hex[b >> 4];
            s += hex[b & 0xF];
        }
    }
    return s;
}
