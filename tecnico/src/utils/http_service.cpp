/*
 * Sends API requests either through the engine or with a local QNetworkAccessManager, and
 * throughEngine picks the path again for each request. sendRequest checks the URL and headers
 * before either path runs, so a refused request never goes out. The engine path starts the request
 * and then polls its status until a reply comes, the deadline passes or the window goes. The
 * direct path waits for the whole reply under the same deadline and a cap on the body size. The
 * free functions get, post, put and delete_ each build a short-lived HttpService for one request.
 */
#include "utils/http_service.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "common/one_shot.h"
#include "common/options.h"
#include "common/reply_limit.h"
#include "common/window_context.h"
#include "generated_bridge/engine_call_error.h"
#include "generated_bridge/talvoren_impl.h"

Q_LOGGING_CATEGORY(lcHttp, "ondaro.http")

namespace http {

namespace {

// The shared message for failures whose detail is logged, or is not known.
const QString kFailed = QStringLiteral("The HTTP request failed");
// The engine's status answer while a request is still under way; any other text is taken as the
// reply.
const QString kPending = QStringLiteral(" ");

// A call that ended because its window went is this request's failure, as a pause that ends so is.
void throwIfWindowWent(const talvoren::EngineCallError& e)
{
    // Only a stream that ended becomes an HttpError; callers rethrow every other engine error
    // unchanged.
    if (e.code() == QLatin1String(talvoren::errc::kStreamEnded)) {
        throw HttpError(kFailed.toStdString());
    }
}

// A pause that also ends when `owner` goes (false), so a poll of a closed window does not wait
// for a timer that will never fire.
QCoro::Task<bool> pauseWhileAlive(QObject* owner, std::chrono::milliseconds interval)
{
    OneShot<bool> done;
    // The timer is parented to owner, so destroying the owner deletes the timer and its destroyed
    // signal answers false. On a timeout, true is set before deleteLater destroys the timer.
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, done]() mutable {
        done.set(true);
        timer->deleteLater();
    });
    QObject::connect(timer, &QObject::destroyed, [done]() mutable { done.set(false); });
    timer->start(interval);
    co_return co_await done.wait();
}

// Tokens travel in these requests: plain http only to this computer.
void checkUrl(const QString& text)
{
    // StrictMode makes a malformed URL invalid rather than repaired, so the checks below see what
    // would really be sent.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        throw HttpError("Invalid URL");
    }
    const bool loopback = url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                          QHostAddress(url.host()).isLoopback();
    if (scheme == QLatin1String("http") && !loopback) {
        throw HttpError("Plain http is allowed only to loopback addresses");
    }
}

// Quoted, control characters escaped, so the error stays one line.
QString printable(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        // A tab becomes \x09 and DEL becomes \x7f; other characters, including non-ASCII ones, are
        // kept as they are.
        out += c.unicode() < 0x20 || c.unicode() == 0x7f ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                                         : QString(c);
    }
    return out + QLatin1Char('"');
}

bool isToken(const QString& name)
{
    static const QString extra = QStringLiteral("!#$%&'*+-.^_`|~");
    return !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        // Only ASCII letters, digits and the punctuation above are allowed. For example
        // "X-Api-Key" passes, while "X Api", with its space, and any non-ASCII name fail.
        return c.unicode() < 0x80 && (c.isLetterOrNumber() || extra.contains(c));
    });
}

// A line break in a header would start another header or the body: refused before anything goes
// out. The error names the header, never its value (a token, often).
void checkHeaders(const Headers& headers)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (!isToken(it.key())) {
            throw HttpError(QStringLiteral("Invalid HTTP header name %1").arg(printable(it.key())).toStdString());
        }
        const QString& value = it.value();
        // At this point the name has passed isToken, so it can be printed unquoted; the value
        // never appears in the message.
        if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')) || value.contains(QChar(0))) {
            throw HttpError(
                QStringLiteral("Invalid value of the HTTP header %1: it holds CR, LF or NUL").arg(it.key()).toStdString());
        }
    }
}

QByteArray verb(HttpMethod method)
{
    // The form sent on the wire: delete becomes "DELETE".
    return methodName(method).toUpper().toLatin1();
}

// The window may close while a request waits; its engine goes with it.
WindowContext& alive(const QPointer<WindowContext>& ctx)
{
    // Checked again before each engine call, because any co_await in sendThroughEngine may outlive
    // the window.
    if (!ctx) {
        throw HttpError("The window closed before the HTTP request ended");
    }
    return *ctx;
}

Response parseEngineReply(const QString& reply)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8(), &error);
    QString problem;
    Response response;
    if (error.error != QJsonParseError::NoError) {
        problem = error.errorString();
    } else if (!doc.isObject()) {
        problem = QStringLiteral("not a JSON object");
    } else {
        const QJsonObject o = doc.object();
        const QJsonValue status = o.value(QLatin1String("status_code"));
        const QJsonValue body = o.value(QLatin1String("body"));
        const QJsonValue headers = o.value(QLatin1String("headers"));
        // 200 passes. 200.5, or a number outside the int range, does not read back as the same
        // int, so it fails.
        if (!status.isDouble() || status.toDouble() != double(status.toInt())) {
            problem = QStringLiteral("status_code is not an integer");
        } else if (!body.isString()) {
            problem = QStringLiteral("body is not a text");
        } else if (!headers.isObject()) {
            problem = QStringLiteral("headers is not an object");
        } else {
            response.statusCode = status.toInt();
            response.bodyBytes = body.toString().toUtf8();
            const QJsonObject h = headers.toObject();
            // The loop stops at the first header that is not text, and the whole reply is then
            // refused.
            for (auto it = h.begin(); it != h.end() && problem.isEmpty(); ++it) {
                if (it->isString()) {
                    response.headers.insert(it.key(), it->toString());
                } else {
                    problem = QStringLiteral("header %1 is not a text").arg(it.key());
                }
            }
        }
    }
    if (!problem.isEmpty()) {
        // The log gets both the reply and the reason; the exception carries only the reply.
        qCInfo(lcHttp).noquote() << QStringLiteral("Failed to parse response\n") + reply + QStringLiteral("\nError:\n") +
                                        problem;
        throw HttpError(QStringLiteral("Failed to parse response.\n%1").arg(reply).toStdString());
    }
    return response;
}

} // namespace

QString methodName(HttpMethod method)
{
    switch (method) {
    case HttpMethod::get: return QStringLiteral("get");
    case HttpMethod::post: return QStringLiteral("post");
    case HttpMethod::put: return QStringLiteral("put");
    case HttpMethod::delete_: return QStringLiteral("delete");
    }
    // Reached only for a value outside the enum, which gets an empty name.
    return {};
}

HttpService::HttpService(WindowContext& ctx, std::chrono::milliseconds deadline, qint64 maxBody)
    : m_ctx(ctx)
    , m_deadline(deadline)
    , m_maxBody(maxBody)
{
}

QCoro::Task<Response> HttpService::sendRequest(QString url, HttpMethod method, std::optional<Headers> headers,
                                               std::optional<QString> body)
{
    checkUrl(url);
    // The default applies only when no headers are passed; an empty map sends no headers at all.
    const Headers sent = headers ? *headers : Headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    checkHeaders(sent);
    if (method == HttpMethod::get) {
        // The body is dropped for a get here, so neither path can send one.
        body.reset();
    }
    // The path is chosen anew for each request, so a changed option or proxy status takes effect
    // on the next one.
    if (co_await throughEngine()) {
        co_return co_await sendThroughEngine(std::move(url), method, sent, std::move(body));
    }
    co_return co_await sendDirect(std::move(url), method, sent, std::move(body));
}

QCoro::Task<bool> HttpService::throughEngine()
{
    // Unset reads as on: by default the engine carries the request with its own settings.
    if (mainGetLocalBoolOptionSync(m_ctx, QStringLiteral("enable-ui-http-on-core"))) {
        co_return true;
    }
    // When the option is off, the engine's proxy status decides whether the engine carries the
    // request.
    co_return co_await m_ctx.engine().mainGetProxyStatus();
}

QCoro::Task<Response> HttpService::sendDirect(QString url, HttpMethod method, Headers headers,
                                              std::optional<QString> body)
{
    // A client of its own for each request, gone when the request ends either way.
    QNetworkAccessManager client;
    QNetworkRequest request{QUrl(url)};
    // Redirects may not carry the bearer token to another server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    }
    // Declared after the client, so the reply is destroyed before its manager.
    std::unique_ptr<QNetworkReply> reply;
    if (method == HttpMethod::get) {
        reply.reset(client.get(request));
    } else if (body) {
        reply.reset(client.sendCustomRequest(request, verb(method), body->toUtf8()));
    } else {
        // No upload at all, so the client adds no body headers of its own.
        reply.reset(client.sendCustomRequest(request, verb(method)));
    }
    // ReplyLimit watches the reply's body against m_maxBody; takeBody and endedShort report what
    // it saw.
    auto* limit = new ReplyLimit(reply.get(), m_maxBody);
    // The deadline bounds the whole exchange, not each quiet spell: a server that sends its
    // headers and then drips the body is cut off as well. A reply that finished first is taken.
    if (!co_await qCoro(reply.get()).waitForFinished(m_deadline)) {
        // The reply is aborted before the throw, so nothing more arrives for it; this is the one
        // failure with its own message.
        reply->abort();
        throw HttpError("The HTTP request timed out");
    }
    // Empty when the body went past the cap.
    std::optional<QByteArray> received = limit->takeBody();
    if (!received) {
        qCInfo(lcHttp) << "Reply body past" << m_maxBody << "bytes, dropped unread";
        throw HttpError(kFailed.toStdString());
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP response arrived at all, for example a refused connection or a
    // failed TLS handshake, so the client's own error text is used.
    if (!status.isValid()) {
        throw HttpError(reply->errorString().toStdString());
    }
    // A status came, but not the whole reply: what did arrive is no answer.
    if (limit->endedShort()) {
        qCInfo(lcHttp).noquote() << "Reply with status" << status.toInt() << "ended short:"
                                 << (reply->error() == QNetworkReply::NoError ? QStringLiteral("body shorter than its length")
                                                                             : reply->errorString());
        throw HttpError(kFailed.toStdString());
    }
    Response response;
    response.statusCode = status.toInt();
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    response.bodyBytes = std::move(*received);
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        // Names are lower-cased as Response promises. A name that comes twice keeps its last
        // value, because QMap::insert replaces.
        response.headers.insert(QString::fromLatin1(name).toLower(), QString::fromUtf8(value));
    }
    co_return response;
}

QCoro::Task<Response> HttpService::sendThroughEngine(QString url, HttpMethod method, Headers headers,
                                                     std::optional<QString> body)
{
    QJsonObject headerObject;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        headerObject.insert(it.key(), it.value());
    }
    // The engine takes the headers as compact JSON text.
    const QString headerText = QString::fromUtf8(QJsonDocument(headerObject).toJson(QJsonDocument::Compact));
    const QPointer<WindowContext> ctx(&m_ctx);
    // Started before the request call, so it bounds the start of the request and all the polls
    // together.
    const QDeadlineTimer deadline(m_deadline);

    try {
        co_await alive(ctx).engine().mainHttpRequest(url, methodName(method), body, headerText);
    } catch (const talvoren::EngineCallError& e) {
        // Every other engine error propagates as EngineCallError, as sendRequest documents.
        throwIfWindowWent(e);
        throw;
    }
    for (;;) {
        std::optional<QString> status;
        try {
            status = co_await alive(ctx).engine().mainGetHttpStatus(url);
        } catch (const talvoren::EngineCallError& e) {
            throwIfWindowWent(e);
            throw;
        }
        // No status at all is taken as a failed request.
        if (!status) {
            throw HttpError(kFailed.toStdString());
        }
        if (*status != kPending) {
            // parseEngineReply throws HttpError when the reply's shape is wrong.
            co_return parseEngineReply(*status);
        }
        // The engine keeps its own time-outs; the application does not wait longer than the
        // direct path would.
        if (deadline.hasExpired()) {
            // With the 30000 ms default and 100 ms pauses, this allows roughly 300 polls at most,
            // fewer when the engine calls themselves take time.
            throw HttpError(kFailed.toStdString());
        }
        // The pause is tied to the window's context, so a window that closes mid-pause ends the
        // request at once instead of leaving it waiting.
        if (!co_await pauseWhileAlive(&alive(ctx), kPollInterval)) {
            throw HttpError(kFailed.toStdString());
        }
    }
}

namespace {

QCoro::Task<Response> send(WindowContext& ctx, QString url, HttpMethod method, std::optional<Headers> headers,
                           std::optional<QString> body)
{
    // The service lives in this coroutine's frame, so it lasts until the response or the error.
    HttpService service(ctx);
    co_return co_await service.sendRequest(std::move(url), method, std::move(headers), std::move(body));
}

} // namespace

QCoro::Task<Response> get(WindowContext& ctx, QString url, std::optional<Headers> headers)
{
    // These wrappers always use the default deadline and body cap.
    return send(ctx, std::move(url), HttpMethod::get, std::move(headers), std::nullopt);
}

QCoro::Task<Response> post(WindowContext& ctx, QString url, std::optional<Headers> headers, std::optional<QString> body)
{
    return send(ctx, std::move(url), HttpMethod::post, std::move(headers), std::move(body));
}

QCoro::Task<Response> put(WindowContext& ctx, QString url, std::optional<Headers> headers, std::optional<QString> body)
{
    return send(ctx, std::move(url), HttpMethod::put, std::move(headers), std::move(body));
}

QCoro::Task<Response> delete_(WindowContext& ctx, QString url, std::optional<Headers> headers,
                              std::optional<QString> body)
{
    return send(ctx, std::move(url), HttpMethod::delete_, std::move(headers), std::move(body));
}

Headers getHttpHeaders(WindowContext& ctx)
{
    // The token is read from the engine each time this is called; an unset token is not checked
    // here.
    return {{QStringLiteral("Authorization"),
             QStringLiteral("Bearer ") + ctx.engine().mainGetLocalOption(QStringLiteral("access_token"))}};
}

QString decode_http_response(const Response& response)
{
    return QString::fromUtf8(response.bodyBytes);
}

} // namespace http
