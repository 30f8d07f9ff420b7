/*
 * Runs the fake support server on loopback. start() builds a plain or TLS httplib server, sends
 * every GET, POST, PUT, PATCH and DELETE to Impl::atender, and runs the accept loop on its own
 * thread. atender turns each request into a Pedido and reads its body up to the configured limit.
 * It then either checks the test token and routes "/teste/" control calls, or records the request,
 * applies any matching injected route fault and routes it against the desk. One mutex guards the
 * desk, the fault list and the request record, and the condition variable wakes waiters when a
 * request is recorded or stop() runs. The public Servidor methods reach the same state for
 * in-process callers, most of them through naMesa.
 */
#include "servidor_impl.h"

#include <cstdio>
#include <stdexcept>

namespace fake_suporte {
namespace {

// Cap on the request record. Older entries are popped and counted in descartados, so positions
// stay absolute; for example, the 20001st request drops the first one and descartados becomes 1.
constexpr std::size_t kMaxRecebidos = 20000;

// substr clamps to the text's length, so a prefix longer than the text just compares unequal, and
// an empty prefix matches every text.
bool comeca(std::string_view texto, std::string_view inicio) {
    return texto.substr(0, inicio.size()) == inicio;
}

// An empty tipo leaves the body unset, which is how CorpoFalha::Vazio yields a status with no
// content.
void responder(httplib::Response& res, const Resposta& r) {
    res.status = r.status;
    if (!r.tipo.empty()) res.set_content(r.corpo, r.tipo.c_str());
}

}  // namespace

// Looks a header up ignoring ASCII case and returns the value of the first matching entry in
// recorded order, or nullopt when none matches; the cast to unsigned char keeps bytes above 127
// valid input for tolower.
std::optional<std::string> Recebido::cabecalho(std::string_view nome) const {
    auto igual = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    for (const auto& [chave, valor] : cabecalhos)
        if (igual(chave, nome)) return valor;
    return std::nullopt;
}

// Members initialise in declaration order, so tokenTeste, chave (seeded from opcoes.semente) and
// relogio exist before mesa takes them. The control routes hold references to mesa and to this
// Impl. Demo data loads before the configured logins are created.
Servidor::Impl::Impl(Opcoes o)
    : opcoes(std::move(o)), tokenTeste(aleatorioHex(32)), chave(opcoes.semente), mesa(relogio, chave) {
    rotas = rotasMesa(mesa);
    rotasControle = rotasTeste(*this);
    if (opcoes.demo) carregarDemo(mesa);
    for (const Login& login : opcoes.logins) naMesa([&](Mesa& m) { return m.criarLogin(login); });
}

// Under the lock, takes one use from the first fault that still has uses left and whose method
// (empty means any) and path prefix match. It then appends the request to the record. The fault is
// returned as a copy, so the decrement and later changes to the list do not alter this request's
// fault.
std::optional<FalhaRota> Servidor::Impl::registrarEBuscarFalha(Recebido recebido) {
    std::lock_guard trava(mutex);
    std::optional<FalhaRota> falha;
    for (FalhaRota& f : falhas) {
        if (f.vezes <= 0 || (!f.metodo.empty() && f.metodo != recebido.metodo) || !comeca(recebido.caminho, f.prefixo))
            continue;
        --f.vezes;
        falha = f;
        break;
    }
    recebidos.push_back(std::move(recebido));
    // descartados grows by one for each dropped entry, so totalRecebidos still counts every
    // request ever recorded.
    if (recebidos.size() > kMaxRecebidos) {
        recebidos.pop_front();
        ++descartados;
    }
    // Wakes esperarRecebido waiters, which rescan the record from their start position.
    mudou.notify_all();
    return falha;
}

// Body problems only decide the answer after the request is recorded (outside /teste/), so the
// record also shows oversize and cut-off requests.
void Servidor::Impl::atender(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* leitor) {
    Pedido pedido;
    pedido.metodo = req.method;
    // The path is the target up to '?'. query keeps the raw text after it for the record, while
    // pedido.query takes the library's parsed params.
    const std::size_t interrogacao = req.target.find('?');
    pedido.caminho = req.target.substr(0, interrogacao);
    const std::string query = interrogacao == std::string::npos ? "" : req.target.substr(interrogacao + 1);
    for (const auto& [chave, valor] : req.params) pedido.query.emplace(chave, valor);
    pedido.autorizacao = req.get_header_value("Authorization");

    // Uploads under /api/arquivos/ are hashed while they are read, so the record can keep a
    // SHA-256 instead of the bytes.
    const bool upload = pedido.metodo == "PUT" && comeca(pedido.caminho, "/api/arquivos/");
    bool grandeDemais = false;
    bool incompleto = false;
    Sha256 sha;
    if (leitor) {
        // Returning false stops the read once the body would pass limiteCorpo. For example, with a
        // limit of 1000 and 900 bytes held, a 200-byte chunk sets grandeDemais and none of that
        // chunk is kept.
        const bool lido = (*leitor)([&](const char* dados, std::size_t n) {
            if (pedido.corpo.size() + n > opcoes.limiteCorpo) {
                grandeDemais = true;
                return false;
            }
            pedido.corpo.append(dados, n);
            if (upload) sha.adicionar({dados, n});
            return true;
        });
        // A 413 already set on the response counts as too large too, even if the callback never
        // flagged it.
        grandeDemais = grandeDemais || res.status == 413;
        // A body that ended before its announced length is never taken for the whole one.
        incompleto = !lido && !grandeDemais;
    }

    // Both error answers are built up front because either branch below may return them.
    const Resposta grande = respostaJson(Json{{"detail", "O corpo do pedido passa do limite."}}, 413);
    const Resposta cortado = respostaJson(Json{{"detail", "O corpo do pedido chegou incompleto."}}, 400);
    Resposta resposta;
    // The control routes exist only when opcoes.rotasTeste is set; otherwise "/teste/" paths fall
    // to the normal branch and are recorded like any other request.
    if (opcoes.rotasTeste && comeca(pedido.caminho, "/teste/")) {
        // They create administrators and queue scripts: only the starter may use them.
        if (!iguais(pedido.autorizacao, "Bearer " + tokenTeste)) {
            resposta = respostaJson(Json{{"detail", "Token de teste ausente ou inválido."}}, 401);
        } else {
            // Control calls are neither recorded nor subject to route faults. varrer runs on the
            // desk before routing, as naMesa does.
            std::lock_guard trava(mutex);
            mesa.varrer();
            resposta = grandeDemais ? grande : incompleto ? cortado : rotear(rotasControle, mesa, pedido);
        }
    } else {
        Recebido recebido;
        recebido.metodo = pedido.metodo;
        recebido.caminho = pedido.caminho;
        recebido.query = query;
        for (const auto& [chave, valor] : req.headers) recebido.cabecalhos.emplace_back(chave, valor);
        recebido.tamanho = pedido.corpo.size();
        if (upload)
            recebido.sha256 = sha.hex();
        else
            recebido.corpo = pedido.corpo;
        // Recording happens before the delay and before the body checks, so a waiter sees the
        // request even when it is stalled or refused.
        const std::optional<FalhaRota> falha = registrarEBuscarFalha(std::move(recebido));

        // The delay waits on mudou, which releases the lock meanwhile. stop() sets parando and
        // notifies, which cuts the wait short so a long atraso does not hold up shutdown.
        if (falha && falha->atraso.count() > 0) {
            std::unique_lock trava(mutex);
            mudou.wait_for(trava, falha->atraso, [&] { return parando; });
        }
        if (grandeDemais) {
            resposta = grande;
        } else if (incompleto) {
            resposta = cortado;
        } else if (falha && (falha->corpo != CorpoFalha::Normal || falha->status != 0)) {
            resposta = respostaDeFalha(*falha);
        } else {
            std::lock_guard trava(mutex);
            mesa.varrer();
            resposta = rotear(rotas, mesa, pedido);
        }
    }
    responder(res, resposta);
    if (opcoes.log) std::fprintf(stderr, "%s %s %d\n", pedido.metodo.c_str(), pedido.caminho.c_str(), resposta.status);
}

// Builds a scripted answer in which a status of 0 means 200. Detail, list and erro bodies go
// through respostaJson, while the raw kinds return falha.texto as it is.
Resposta respostaDeFalha(const FalhaRota& falha) {
    const int status = falha.status ? falha.status : 200;
    Json corpo;
    switch (falha.corpo) {
    // With Normal and a status set, the fault's text becomes the detail.
    case CorpoFalha::Normal:  // a status alone comes with its text as the detail
    case CorpoFalha::Detalhe: corpo = Json{{"detail", falha.texto}}; break;
    case CorpoFalha::ListaDetalhe: {
        Json lista = Json::array();
        for (const std::string& m : falha.mensagens) lista.push_back(Json{{"msg", m}});
        corpo = Json{{"detail", lista}};
        break;
    }
    case CorpoFalha::Erro: corpo = Json{{"erro", falha.texto}}; break;
    case CorpoFalha::NaoJson: return Resposta{status, "text/plain; charset=utf-8", falha.texto};
    case CorpoFalha::Json: return Resposta{status, "application/json", falha.texto};
    case CorpoFalha::Vazio: return Resposta{status, "", ""};
    // Pads a JSON object so the whole body is falha.tamanho bytes. With tamanho 100 and the
    // 20-byte mold, 80 'x' fill the string; any size at or below 20 gives just the mold.
    case CorpoFalha::Gigante: {
        static constexpr std::string_view kMolde = R"({"preenchimento":""})";
        const std::size_t miolo = falha.tamanho > kMolde.size() ? falha.tamanho - kMolde.size() : 0;
        return Resposta{status, "application/json", R"({"preenchimento":")" + std::string(miolo, 'x') + "\"}"};
    }
    }
    return respostaJson(corpo, status);
}

// Repeated header names are joined with ", " into one JSON field, so two headers "a" and "b" of
// the same name give "a, b". corpo is always written (empty for uploads), while sha256 appears
// only when it was set.
Json recebidoJson(const Recebido& r) {
    Json cabecalhos = Json::object();
    for (const auto& [chave, valor] : r.cabecalhos)
        cabecalhos[chave] = cabecalhos.contains(chave) ? cabecalhos[chave].get<std::string>() + ", " + valor : valor;
    Json j{{"metodo", r.metodo}, {"caminho", r.caminho}, {"query", r.query}, {"cabecalhos", cabecalhos}};
    j["corpo"] = r.corpo;
    j["tamanho"] = r.tamanho;
    if (!r.sha256.empty()) j["sha256"] = r.sha256;
    return j;
}

// --- the public object -----------------------------------------------------------------------

Servidor::Servidor(Opcoes opcoes) : impl_(std::make_unique<Impl>(std::move(opcoes))) {}

// Stopping here joins the listening thread before Impl, which that thread uses, is destroyed.
Servidor::~Servidor() {
    stop();
}

// Throws logic_error when the server is already running. Setting either TLS option selects
// SSLServer, whereas base() looks only at the certificate.
void Servidor::start() {
    Impl& i = *impl_;
    if (i.http) throw std::logic_error("o servidor já foi iniciado");
    const bool tls = !i.opcoes.tlsCertificado.empty() || !i.opcoes.tlsChave.empty();
    if (tls)
        i.http = std::make_unique<httplib::SSLServer>(i.opcoes.tlsCertificado.c_str(), i.opcoes.tlsChave.c_str());
    else
        i.http = std::make_unique<httplib::Server>();
    // is_valid reports whether the TLS files loaded; a failure throws before any route is set.
    if (!i.http->is_valid()) throw std::runtime_error("certificado ou chave TLS inválidos");
    // Short keep-alive: stop() waits for idle connections to close.
    i.http->set_keep_alive_timeout(1);
    // Headers and body leave in separate writes: without this each answer waits for a delayed ACK.
    i.http->set_tcp_nodelay(true);
    // The library's payload limit matches limiteCorpo, the same limit the reader callback in
    // atender applies.
    i.http->set_payload_max_length(i.opcoes.limiteCorpo);
    // The ".*" patterns take every path, so all real routing happens in atender. GET has no body
    // and passes a null reader.
    i.http->Get(".*", [&i](const httplib::Request& req, httplib::Response& res) { i.atender(req, res, nullptr); });
    auto comCorpo = [&i](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& leitor) {
        i.atender(req, res, &leitor);
    };
    i.http->Post(".*", comCorpo);
    i.http->Put(".*", comCorpo);
    i.http->Patch(".*", comCorpo);
    i.http->Delete(".*", comCorpo);

    // Loopback only: the fake holds no real secrets, but it must not be reachable from outside.
    i.porta = i.opcoes.porta == 0 ? i.http->bind_to_any_port("127.0.0.1")
                                  : (i.http->bind_to_port("127.0.0.1", i.opcoes.porta) ? i.opcoes.porta : -1);
    // A failed bind resets http, so start() can be called again.
    if (i.porta <= 0) {
        i.http.reset();
        throw std::runtime_error("não foi possível escutar em 127.0.0.1:" + std::to_string(i.opcoes.porta));
    }
    // escutaTerminou covers a listen that returns at once; without it the wait loop below would
    // spin for ever, because is_running would never turn true.
    i.escutaTerminou = false;
    i.fio = std::thread([&i] {
        i.http->listen_after_bind();
        i.escutaTerminou = true;
    });
    // The library's stop() does nothing until the accept loop runs: wait for it, so that a
    // stop() right after start() cannot leave the loop running for ever.
    while (!i.http->is_running() && !i.escutaTerminou) std::this_thread::yield();
}

// Sets parando under the lock so that waits in atender and esperarRecebido end, then stops the
// library and joins the thread. A second call only repeats http->stop and finds no thread to join.
void Servidor::stop() {
    Impl& i = *impl_;
    {
        std::lock_guard trava(i.mutex);
        i.parando = true;
    }
    i.mudou.notify_all();
    if (i.http) i.http->stop();
    if (i.fio.joinable()) i.fio.join();
}

int Servidor::porta() const {
    return impl_->porta;
}

// Uses the bound port, so the URL is meaningful only after a successful start().
std::string Servidor::base() const {
    const bool tls = !impl_->opcoes.tlsCertificado.empty();
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->porta);
}

std::string Servidor::chavePublica() const {
    return impl_->chave.publicaBase64();
}

std::string Servidor::assinar(std::string_view texto) const {
    return impl_->chave.assinar(texto);
}

std::int64_t Servidor::criarLogin(const Login& login) {
    return impl_->naMesa([&](Mesa& m) { return m.criarLogin(login); });
}

std::string Servidor::tokenTeste() const { return impl_->tokenTeste; }

std::string Servidor::criarToken(std::string_view usuario) {
    return impl_->naMesa([&](Mesa& m) { return m.criarToken(std::string(usuario)); });
}

Computador Servidor::criarComputador(const NovoComputador& novo) {
    return impl_->naMesa([&](Mesa& m) { return m.criarComputador(novo); });
}

std::int64_t Servidor::criarGrupo(std::string_view nome) {
    return impl_->naMesa([&](Mesa& m) { return m.novoGrupo(std::string(nome)); });
}

std::string Servidor::codigoAtivacao(std::int64_t grupoId) const {
    return impl_->naMesa([&](Mesa& m) { return m.codigoAtivacao(grupoId); });
}

// Parses without exceptions; invalid text throws invalid_argument before the desk is locked.
std::int64_t Servidor::criarPlugin(std::string_view pluginJson) {
    Json plugin = Json::parse(pluginJson, nullptr, false);
    if (plugin.is_discarded()) throw std::invalid_argument("plugin: JSON inválido");
    return impl_->naMesa([&](Mesa& m) { return m.criarPlugin(std::move(plugin)); });
}

void Servidor::adicionarArquivo(std::string_view nome, std::string bytes, std::string_view categoria,
                                std::string_view descricao) {
    // naMesa returns f's result, so desk calls that return nothing return 0 to give it a value.
    impl_->naMesa([&](Mesa& m) {
        m.adicionarArquivo(std::string(nome), std::move(bytes), std::string(categoria), std::string(descricao), "teste");
        return 0;
    });
}

void Servidor::definirMarca(std::string_view marca) {
    impl_->naMesa([&](Mesa& m) {
        m.definirMarca(std::string(marca));
        return 0;
    });
}

// Moves the fake clock without calling varrer; the sweep with the new time happens at the next
// routed request or naMesa call.
void Servidor::avancarRelogio(std::chrono::seconds quanto) {
    std::lock_guard trava(impl_->mutex);
    impl_->relogio.avancar(quanto);
}

std::int64_t Servidor::enfileirarTarefa(const NovaTarefa& tarefa) {
    return impl_->naMesa([&](Mesa& m) { return m.enfileirarTarefa(tarefa); });
}

std::int64_t Servidor::enfileirarMensagem(const NovaMensagem& mensagem) {
    Json dados = Json::object();
    for (const auto& [chave, valor] : mensagem.dados) dados[chave] = valor;
    return impl_->naMesa([&](Mesa& m) { return m.enfileirarMensagem(mensagem.equipamentoId, mensagem.tipo, dados); });
}

// A params text that does not parse is not rejected here; the discarded value goes to the desk as
// it is.
std::int64_t Servidor::enfileirarPlano(std::int64_t equipamentoId, std::int64_t pluginId, std::string_view paramsJson) {
    const Json params = Json::parse(paramsJson, nullptr, false);
    return impl_->naMesa([&](Mesa& m) { return m.enfileirarPlano(equipamentoId, pluginId, params); });
}

// Faults are checked in insertion order, and the first one that matches wins.
void Servidor::injetarFalha(const FalhaRota& falha) {
    std::lock_guard trava(impl_->mutex);
    impl_->falhas.push_back(falha);
}

void Servidor::injetarFalhaItem(FalhaItem tipo, int vezes) {
    std::lock_guard trava(impl_->mutex);
    impl_->mesa.injetarFalhaItem(tipo, vezes);
}

void Servidor::injetarFalhaDownload(FalhaDownload tipo, int vezes, std::string_view nome) {
    std::lock_guard trava(impl_->mutex);
    impl_->mesa.injetarFalhaDownload(tipo, vezes, std::string(nome));
}

void Servidor::limparFalhas() {
    std::lock_guard trava(impl_->mutex);
    impl_->falhas.clear();
    impl_->mesa.limparFalhas();
}

std::vector<Recebido> Servidor::recebidos() const {
    std::lock_guard trava(impl_->mutex);
    return {impl_->recebidos.begin(), impl_->recebidos.end()};
}

std::size_t Servidor::totalRecebidos() const {
    std::lock_guard trava(impl_->mutex);
    return impl_->totalRecebidos();
}

// The cleared count is added to descartados, so positions already handed to esperarRecebido stay
// valid across a clear.
void Servidor::limparRecebidos() {
    std::lock_guard trava(impl_->mutex);
    impl_->descartados += impl_->recebidos.size();
    impl_->recebidos.clear();
}

// Waits up to prazo for a recorded request matching metodo (empty means any) and the path prefix,
// starting at absolute position aPartirDe. Returns nullopt on timeout or once stop() has run.
std::optional<Recebido> Servidor::esperarRecebido(std::string_view metodo, std::string_view prefixo,
                                                  std::chrono::milliseconds prazo, std::size_t aPartirDe) const {
    Impl& i = *impl_;
    std::unique_lock trava(i.mutex);
    std::optional<Recebido> achado;
    auto procurar = [&] {
        // Positions below descartados are gone, so the scan starts at the larger of the two
        // values. With descartados 5 and aPartirDe 3, it starts at recebidos[0].
        for (std::size_t p = std::max(aPartirDe, i.descartados); p < i.totalRecebidos(); ++p) {
            const Recebido& r = i.recebidos[p - i.descartados];
            if ((metodo.empty() || r.metodo == metodo) && comeca(r.caminho, prefixo)) {
                achado = r;
                return true;
            }
        }
        return i.parando;
    };
    i.mudou.wait_for(trava, prazo, procurar);
    return achado;
}

std::string Servidor::estado() const {
    return impl_->naMesa([](Mesa& m) { return m.estado().dump(); });
}

}  // namespace fake_suporte
