/*
 * Implements the console's HTTP client on top of QNetworkAccessManager. Every request is built by
 * _pedido and sent through _trocar, which tracks the reply in m_emCurso, caps the body size,
 * applies an optional time limit and gathers the outcome into a Troca. _json, baixarRelatorio and
 * enviarArquivo then read that Troca, and _tratar turns a 2xx body into JSON and any other status
 * into OdErro. m_token is the shared state: login and restaurar set it, sair clears it, and a 401
 * for the token still held clears it. login saves the session only after both /api/login and
 * /api/eu succeed.
 */
#include "desktop/pages/ondaro/od_api.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <stdexcept>

#include "common/object_registry.h"
#include "common/path_segment.h"
#include "common/reply_limit.h"
#include "common/window_context.h"
#include "desktop/pages/ondaro/od_log.h"
#include "desktop/pages/ondaro/od_sessao.h"
#include "desktop/pages/ondaro/od_valor.h"
#include "native/private_folder.h"

// Failures that the technician only sees as "no connection" are logged here with their real cause.
Q_LOGGING_CATEGORY(lcConsole, "ondaro.console")

using namespace std::chrono_literals;

namespace {

// A 2xx reply whose body is no JSON: the JSON requests report it as no connection, the upload
// as its own failure.
class RespostaIlegivel final : public std::runtime_error {
public:
    RespostaIlegivel() : std::runtime_error("a resposta do servidor não é JSON") {}
};

// A null or missing value becomes the literal text "null", and anything else goes through odTexto.
QString emTexto(const QJsonValue& v)
{
    return v.isNull() || v.isUndefined() ? QStringLiteral("null") : odTexto(v);
}

// Keeps only the decoded value, dropping the raw bytes; an empty reply stays empty.
std::optional<QJsonValue> soValor(const std::optional<OdResposta>& resposta)
{
    return resposta ? std::optional<QJsonValue>(resposta->valor) : std::nullopt;
}

} // namespace

// m_what is declared after mensagem, so it is built from the moved-in message and gives what() a
// pointer that lives as long as the error.
OdErro::OdErro(int codigo_, QString mensagem_)
    : codigo(codigo_)
    , mensagem(std::move(mensagem_))
    , m_what(mensagem.toUtf8())
{
}

QString odMensagemErro(int status, const QByteArray& corpo)
{
    // This is the fallback for a body that is not a JSON object, for example a 502 page in HTML,
    // which gives "Erro 502".
    const QString padrao = QStringLiteral("Erro %1").arg(status);
    const QJsonDocument doc = QJsonDocument::fromJson(corpo);
    if (!doc.isObject()) {
        return padrao;
    }
    QJsonValue valor = doc.object().value(QStringLiteral("detail"));
    // "erro" is consulted only when "detail" is absent or null. A "detail" of another type, such
    // as a number, is kept and ends at the fallback.
    if (valor.isNull() || valor.isUndefined()) {
        valor = doc.object().value(QStringLiteral("erro"));
    }
    if (valor.isString()) {
        return valor.toString();
    }
    // An empty list also ends at the fallback text.
    if (valor.isArray() && !valor.toArray().isEmpty()) {
        QStringList partes;
        for (const auto& item : valor.toArray()) {
            const QJsonValue msg = item.toObject().value(QStringLiteral("msg"));
            // toObject on a non-object gives an empty object, so the isObject test makes plain
            // entries and objects without "msg" show whole. For example, [{"msg":"a"},"b"] gives
            // the text of "a", then "; ", then the text of "b".
            partes << (item.isObject() && !msg.isNull() && !msg.isUndefined() ? emTexto(msg) : emTexto(item));
        }
        return partes.join(QStringLiteral("; "));
    }
    return padrao;
}

// The raw outcome of one exchange. A status other than 0 means a complete body within the size
// limit arrived.
struct OdApi::Troca {
    int status = 0;  // 0: no complete reply
    QByteArray corpo;
    QString falha;  // why there is no reply
    std::optional<QString> token;  // the token the request carried
};

OdApi::OdApi(OdOpcoes opcoes, QObject* parent)
    : QObject(parent)
    , m_opcoes(std::move(opcoes))
    , m_rede(std::make_unique<QNetworkAccessManager>())
{
}

// Iterates a copy because aborting can resume the waiting _trocar, which removes the reply from
// m_emCurso.
OdApi::~OdApi()
{
    // Whoever waits on a reply learns of its end now, while every member still exists.
    const auto emCurso = m_emCurso;
    for (QNetworkReply* reply : emCurso) {
        reply->abort();
    }
}

QString OdApi::arquivoSessao() const
{
    return odArquivoSessao(m_opcoes.pastaSessao);
}

QNetworkRequest OdApi::_pedido(const QString& caminho, const QByteArray& tipo) const
{
    // The path is concatenated to the base as text, so a query in caminho reaches the URL as
    // written.
    QNetworkRequest pedido(QUrl(m_opcoes.base + caminho, QUrl::TolerantMode));
    pedido.setHeader(QNetworkRequest::ContentTypeHeader, tipo);
    // While logged out, requests carry no Authorization header at all.
    if (m_token) {
        pedido.setRawHeader("Authorization", "Bearer " + m_token->toUtf8());
    }
    // The bearer token goes to this server only.
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return pedido;
}

OdErro OdApi::_semConexao() const
{
    return OdErro(0, QStringLiteral("Sem conexão com o servidor Ondaro (%1)").arg(m_opcoes.base));
}

void OdApi::_exigirCaminhoProprio(const QString& caminho) const
{
    if (const auto ponto = dotSegment(caminho)) {
        throw OdErro(0, QStringLiteral("Identificador inválido no pedido: \"%1\"").arg(*ponto));
    }
}

void OdApi::_exigirBaseSegura() const
{
    // Every method that sends something runs this check before building a request.
    if (auto recusa = odRecusaBase(m_opcoes.base)) {
        throw OdErro(0, *recusa);
    }
}

QCoro::Task<OdApi::Troca> OdApi::_trocar(std::function<QNetworkReply*()> enviar, std::chrono::milliseconds limite,
                                         bool soCabecalhos)
{
    // The token is recorded before sending, so _tratar can tell whether a 401 refers to the token
    // still held or to an older one.
    const std::optional<QString> tokenEnviado = m_token;
    QNetworkReply* reply = enviar();
    m_emCurso.insert(reply);
    // Bounds the body at limites.corpo bytes. takeBody later yields nothing when that limit was
    // exceeded.
    auto* tamanho = new ReplyLimit(reply, m_opcoes.limites.corpo);
    bool esgotado = false;
    // The timer and esgotado live in the coroutine frame until after the co_await, so the lambda's
    // reference stays valid while it can fire.
    QTimer prazo;
    prazo.setSingleShot(true);
    // A zero limit, which the upload uses, arms no timer at all.
    if (limite > 0ms) {
        connect(&prazo, &QTimer::timeout, reply, [reply, &esgotado] {
            esgotado = true;
            reply->abort();
        });
        if (soCabecalhos) {
            // For sending requests only the wait for the headers is bounded, so a slow body after
            // them is not cut off.
            connect(reply, &QNetworkReply::metaDataChanged, &prazo, &QTimer::stop);
        }
        prazo.start(limite);
    }
    co_await reply;
    m_emCurso.remove(reply);
    // Deleted later because its status and error are still read below.
    reply->deleteLater();

    Troca troca;
    troca.token = tokenEnviado;
    std::optional<QByteArray> corpo = tamanho->takeBody();
    // The order matters. A time-out aborts the reply and would otherwise also look like a short
    // body, and an oversized body is reported before a short one.
    if (esgotado) {
        troca.falha = QStringLiteral("tempo esgotado");
    } else if (!corpo) {
        troca.falha = QStringLiteral("resposta maior que %1 bytes").arg(m_opcoes.limites.corpo);
    } else if (tamanho->endedShort()) {
        // A body that ended short without a network error is reported as incomplete rather than
        // with an empty error string.
        troca.falha = reply->error() == QNetworkReply::NoError ? QStringLiteral("resposta incompleta") : reply->errorString();
    } else {
        // A reply without an HTTP status attribute yields 0 here, which callers treat as no reply.
        troca.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        troca.corpo = std::move(*corpo);
    }
    co_return troca;
}

std::optional<QJsonValue> OdApi::_tratar(const Troca& troca)
{
    const int status = troca.status;
    const QByteArray& corpo = troca.corpo;
    // An empty 2xx body gives nothing. A non-empty one must parse as JSON or it raises
    // RespostaIlegivel.
    if (status >= 200 && status <= 299) {
        if (corpo.isEmpty()) {
            return std::nullopt;
        }
        auto valor = odLerJson(corpo);
        if (!valor) {
            throw RespostaIlegivel();
        }
        return valor;
    }
    // Every status outside 200–299 throws. Callers handle status 0 before calling this method.
    const QString mensagem = odMensagemErro(status, corpo);
    // Only the token the server refused: a newer login stays.
    if (status == 401 && m_token == troca.token) {
        m_token.reset();
    }
    throw OdErro(status, mensagem);
}

QCoro::Task<std::optional<OdResposta>> OdApi::_json(QByteArray metodo, QString caminho, std::optional<QByteArray> corpo,
                                                    std::chrono::milliseconds limite, bool soCabecalhos)
{
    // These checks throw OdErro before the try below, so they reach the caller unchanged rather
    // than as "no connection".
    _exigirBaseSegura();
    _exigirCaminhoProprio(caminho);
    Troca troca;
    try {
        troca = co_await _trocar(
            [&]() -> QNetworkReply* {
                const QNetworkRequest pedido = _pedido(caminho, corpo ? QByteArrayLiteral("application/json; charset=utf-8")
                                                                      : QByteArrayLiteral("application/json"));
                if (!corpo) {
                    return m_rede->get(pedido);
                }
                return m_rede->sendCustomRequest(pedido, metodo, *corpo);
            },
            limite, soCabecalhos);
    } catch (const std::exception& e) {
        qCDebug(lcConsole) << metodo << "failed:" << e.what();
        // A failure while sending is shown as no connection; the cause goes only to the debug log.
        throw _semConexao();
    }
    if (troca.status == 0) {
        qCDebug(lcConsole).noquote() << metodo << "without a reply:" << troca.falha;
        throw _semConexao();
    }
    std::optional<QJsonValue> valor;
    try {
        valor = _tratar(troca);
    } catch (const RespostaIlegivel&) {
        // An unreadable 2xx body counts as no connection. An OdErro from _tratar passes through
        // with its status.
        throw _semConexao();
    }
    if (!valor) {
        co_return std::nullopt;
    }
    co_return OdResposta{*valor, troca.corpo};
}

QCoro::Task<std::optional<QJsonValue>> OdApi::get(QString caminho)
{
    co_return soValor(co_await getComTexto(std::move(caminho)));
}

QCoro::Task<std::optional<OdResposta>> OdApi::getComTexto(QString caminho)
{
    QByteArray metodo("GET");
    // For GET, limites.get bounds the whole exchange, body included.
    co_return co_await _json(std::move(metodo), std::move(caminho), std::nullopt, m_opcoes.limites.get, false);
}

QCoro::Task<std::optional<QJsonValue>> OdApi::_enviar(QByteArray metodo, QString caminho,
                                                      std::optional<QJsonObject> corpo)
{
    // A missing body is sent as the compact text "{}". limites.envio bounds only the wait for the
    // headers.
    const QByteArray texto = QJsonDocument(corpo.value_or(QJsonObject())).toJson(QJsonDocument::Compact);
    co_return soValor(co_await _json(std::move(metodo), std::move(caminho), texto, m_opcoes.limites.envio, true));
}

QCoro::Task<std::optional<QJsonValue>> OdApi::post(QString caminho, std::optional<QJsonObject> corpo)
{
    QByteArray metodo("POST");
    co_return co_await _enviar(std::move(metodo), std::move(caminho), std::move(corpo));
}

QCoro::Task<std::optional<QJsonValue>> OdApi::patch(QString caminho, QJsonObject corpo)
{
    QByteArray metodo("PATCH");
    co_return co_await _enviar(std::move(metodo), std::move(caminho), std::move(corpo));
}

QCoro::Task<std::optional<QJsonValue>> OdApi::del(QString caminho)
{
    QByteArray metodo("DELETE");
    co_return co_await _enviar(std::move(metodo), std::move(caminho), std::nullopt);
}

QCoro::Task<void> OdApi::login(QString usuario, QString senha)
{
    // Cleared first so the login request carries no old token, and a failed login leaves none
    // behind.
    m_token.reset();
    QString novo;
    try {
        QJsonObject credenciais;
        credenciais.insert(QStringLiteral("usuario"), usuario);
        credenciais.insert(QStringLiteral("senha"), senha);
        const QString caminhoLogin = QStringLiteral("/api/login");
        const auto resposta = co_await post(caminhoLogin, credenciais);
        // A 2xx reply with an empty body gives no value and is treated like a reply without a
        // token.
        const QJsonValue token = resposta ? resposta->toObject().value(QStringLiteral("token")) : QJsonValue();
        if (!token.isString()) {
            throw _semConexao();  // a reply without a token cannot be used
        }
        novo = token.toString();
        // Set before the /api/eu request so that request carries the new token.
        m_token = novo;
        const QString caminhoEu = QStringLiteral("/api/eu");
        const auto eu = co_await get(caminhoEu);
        if (!eu || !eu->isObject()) {
            throw _semConexao();
        }
        m_eu = eu->toObject();
    } catch (...) {
        m_token.reset();
        throw;
    }
    // The session is written only after both requests have succeeded.
    odGravarSessao(m_opcoes.pastaSessao, OdSessaoGuardada{m_opcoes.base, novo});
}

QCoro::Task<bool> OdApi::restaurar()
{
    const auto guardada = odLerSessao(m_opcoes.pastaSessao);
    // A token kept for another server is never sent, nor one that would travel in clear.
    if (!guardada || guardada->base != m_opcoes.base || odRecusaBase(m_opcoes.base)) {
        co_return false;
    }
    m_token = guardada->token;
    bool restaurada = false;
    try {
        const QString caminhoEu = QStringLiteral("/api/eu");
        const auto eu = co_await get(caminhoEu);
        if (eu && eu->isObject()) {
            m_eu = eu->toObject();
            restaurada = true;
        }
    } catch (const std::exception& e) {
        // OdErro is a std::exception, so a 401 or any other failure of /api/eu ends here and only
        // the held token is dropped.
        qCDebug(lcConsole) << "kept login not restored:" << e.what();
    }
    if (!restaurada) {
        m_token.reset();
    }
    co_return restaurada;
}

void OdApi::sair()
{
    // No request is sent, so the server is not told about the logout.
    m_token.reset();
    m_eu = QJsonObject();
    odApagarSessao(m_opcoes.pastaSessao);
}

QString OdApi::nome() const
{
    // Read from the record stored by login or restaurar; sair empties that record.
    return odTexto(m_eu.value(QStringLiteral("nome")));
}

bool OdApi::admin() const
{
    return odSim(m_eu.value(QStringLiteral("admin")));
}

// Not routed through _json because the report is saved as raw bytes, not decoded as JSON; the
// numeric id cannot form a dot segment.
QCoro::Task<QString> OdApi::baixarRelatorio(qint64 sessaoId)
{
    _exigirBaseSegura();
    const QString caminho = QStringLiteral("/api/sessoes/%1/relatorio").arg(sessaoId);
    const Troca troca = co_await _trocar([&] { return m_rede->get(_pedido(caminho, QByteArrayLiteral("application/json"))); },
                                         m_opcoes.limites.relatorio, false);
    if (troca.status == 0) {
        throw std::runtime_error(QStringLiteral("Falha ao baixar o relatório: %1").arg(troca.falha).toStdString());
    }
    if (troca.status < 200 || troca.status > 299) {
        // For any non-2xx status _tratar always throws OdErro, and it may drop the token on a 401.
        _tratar(troca);
    }
    // A new name in a folder only this user can enter: nobody can plant or read the report.
    const std::string recusa = ensurePrivateFolder(QDir::toNativeSeparators(m_opcoes.pastaRelatorios).toStdString());
    if (!recusa.empty()) {
        throw std::runtime_error("Falha ao guardar o relatório: " + recusa);
    }
    // QTemporaryFile replaces XXXXXX with a unique suffix, so for id 42 the name begins
    // "ondaro-relatorio-42-" and ends ".html".
    QTemporaryFile arquivo(QDir(m_opcoes.pastaRelatorios).filePath(QStringLiteral("ondaro-relatorio-%1-XXXXXX.html").arg(sessaoId)));
    // A short write counts as a failure just like an open or flush error.
    if (!arquivo.open() || arquivo.write(troca.corpo) != troca.corpo.size() || !arquivo.flush()) {
        throw std::runtime_error(QStringLiteral("Falha ao guardar o relatório: %1").arg(arquivo.errorString()).toStdString());
    }
    // Without this the file would be deleted when arquivo goes out of scope. The caller now owns
    // it.
    arquivo.setAutoRemove(false);
    co_return arquivo.fileName();
}

QCoro::Task<std::optional<QJsonValue>> OdApi::enviarArquivo(QString caminhoArquivo, QString nome, QString categoria,
                                                            QString descricao, std::function<void(double)> progresso)
{
    _exigirBaseSegura();
    try {
        auto arquivo = std::make_unique<QFile>(caminhoArquivo);
        if (!arquivo->open(QIODevice::ReadOnly)) {
            throw std::runtime_error(arquivo->errorString().toStdString());
        }
        const qint64 total = arquivo->size();
        // Percent-encoding keeps an "&" or "=" in categoria or descricao inside its own parameter;
        // the built path is then checked like any JSON request.
        const QString caminho = QStringLiteral("/api/arquivos/") + pathSegment(nome)
            + QStringLiteral("?categoria=") + QString::fromLatin1(QUrl::toPercentEncoding(categoria))
            + QStringLiteral("&descricao=") + QString::fromLatin1(QUrl::toPercentEncoding(descricao));
        _exigirCaminhoProprio(caminho);
        QNetworkRequest pedido = _pedido(caminho, QByteArrayLiteral("application/octet-stream"));
        pedido.setHeader(QNetworkRequest::ContentLengthHeader, total);
        // Streamed from the file as it is sent, never held whole in memory.
        pedido.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        // Reported up front because the uploadProgress handler is not connected when total is 0.
        if (total == 0 && progresso) {
            progresso(1.0);
        }
        const Troca troca = co_await _trocar(
            [&]() -> QNetworkReply* {
                // The file is handed to the reply as its child only after put has it, so it stays
                // alive while the upload reads from it.
                QNetworkReply* reply = m_rede->put(pedido, arquivo.get());
                arquivo.release()->setParent(reply);  // lives as long as the upload reads it
                if (progresso && total > 0) {
                    connect(reply, &QNetworkReply::uploadProgress, reply, [progresso, total](qint64 enviados, qint64) {
                        if (enviados > 0) {
                            // A zero report is skipped, and min caps the fraction. For total 1000,
                            // a report of 250 gives 0.25 and one of 1200 gives 1.0.
                            progresso(static_cast<double>(std::min(enviados, total)) / static_cast<double>(total));
                        }
                    });
                }
                return reply;
            },
            0ms, false);
        if (troca.status == 0) {
            // Becomes, for example, "Falha ao enviar: resposta maior que N bytes" through the
            // handler below.
            throw std::runtime_error(troca.falha.toStdString());
        }
        co_return _tratar(troca);
    } catch (const OdErro&) {
        throw;
    } catch (const std::exception& e) {
        throw OdErro(0, QStringLiteral("Falha ao enviar: %1").arg(QString::fromUtf8(e.what())));
    }
}

OdApi& odApiOf(WindowContext& ctx)
{
    ObjectRegistry& registry = ctx.registry();
    // The first call creates the client with OdOpcoes::padrao and the registry adopts it; every
    // later call returns that same instance.
    if (OdApi* api = registry.find<OdApi>()) {
        return *api;
    }
    return *registry.adopt(std::make_unique<OdApi>(OdOpcoes::padrao()));
}
