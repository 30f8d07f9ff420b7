// Requests to the API server: sent directly with the toolkit's HTTP client, or handed to the
// engine (which applies its proxy) and polled until it answers. `delete` is a keyword, so the
// method and the function are spelt `delete_`.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <stdexcept>

class WindowContext;

namespace http {

enum class HttpMethod { get, post, put, delete_ };

// The lower-case name the engine receives: "get", "post", "put", "delete".
QString methodName(HttpMethod method);

using Headers = QMap<QString, QString>;

struct Response {
    int statusCode = 0;
    QByteArray bodyBytes;
    // The status line's text; the engine path gives none.
    QString reasonPhrase;
    // Names in lower case.
    Headers headers;
};

// A request that got no response: no connection, the deadline, a refused URL, or an engine
// answer that says so. A response with any status code is not an error.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HttpService final {
public:
    static constexpr std::chrono::milliseconds kDeadline{30000};
    static constexpr std::chrono::milliseconds kPollInterval{100};
    // Far above any answer of the API server; a longer body fails the request unread.
    static constexpr qint64 kMaxBody = 16 * 1024 * 1024;

    // `deadline` bounds both paths, `maxBody` the direct path's reply (the engine bounds its
    // own); tests shorten them.
    explicit HttpService(WindowContext& ctx, std::chrono::milliseconds deadline = kDeadline, qint64 maxBody = kMaxBody);

    // Without headers the request carries {"Content-Type": "application/json"}; given headers
    // go out unchanged. A get sends no body. Throws HttpError, or EngineCallError when the
    // engine fails a call.
    QCoro::Task<Response> sendRequest(QString url, HttpMethod method, std::optional<Headers> headers = std::nullopt,
                                      std::optional<QString> body = std::nullopt);

private:
    QCoro::Task<bool> throughEngine();
    QCoro::Task<Response> sendDirect(QString url, HttpMethod method, Headers headers, std::optional<QString> body);
    QCoro::Task<Response> sendThroughEngine(QString url, HttpMethod method, Headers headers,
                                            std::optional<QString> body);

    WindowContext& m_ctx;
    std::chrono::milliseconds m_deadline;
    qint64 m_maxBody;
};

QCoro::Task<Response> get(WindowContext& ctx, QString url, std::optional<Headers> headers = std::nullopt);
QCoro::Task<Response> post(WindowContext& ctx, QString url, std::optional<Headers> headers = std::nullopt,
                           std::optional<QString> body = std::nullopt);
QCoro::Task<Response> put(WindowContext& ctx, QString url, std::optional<Headers> headers = std::nullopt,
                          std::optional<QString> body = std::nullopt);
QCoro::Task<Response> delete_(WindowContext& ctx, QString url, std::optional<Headers> headers = std::nullopt,
                              std::optional<QString> body = std::nullopt);

// {"Authorization": "Bearer " + the local option "access_token"}.
Headers getHttpHeaders(WindowContext& ctx);

// The body as UTF-8, malformed sequences replaced.
QString decode_http_response(const Response& response);

} // namespace http
