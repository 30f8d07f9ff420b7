/*
 * Builds API requests on top of the HTTP service. request takes the base address from the caller
 * or asks the engine, appends the path and a percent-encoded query, picks the headers and sends.
 * fetchPages drives request page by page and lets a reader report each page's total. After every
 * await a QPointer guard to the window is checked, so a closed window ends the task with an
 * HttpError. decodeResp turns a body into JSON or into a runtime_error that describes it.
 */
#include "utils/api_request.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QUrl>
#include <QStringList>

#include "common/platform_model.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

namespace api {

namespace {

// A window that closed while a request waited takes its engine and models with it: nothing may
// reach them after the wait.
WindowContext& stillOpen(const QPointer<WindowContext>& ctx)
{
    if (!ctx) {
        throw http::HttpError("The window closed before the request ended");
    }
    return *ctx;
}

} // namespace

QCoro::Task<QString> apiServer(WindowContext& ctx)
{
    co_return co_await ctx.platformFFI().ffiBind().mainGetApiServer();
}

QCoro::Task<http::Response> request(WindowContext& ctx, http::HttpMethod method, QString path, HeaderSet headers,
                                    std::optional<QString> body, Query query, std::optional<QString> base)
{
    // Taken before the first await: after the wait the ctx reference may dangle, but the guard
    // then reads null.
    const QPointer<WindowContext> guard(&ctx);
    // Not in a conditional expression: GCC 12 miscompiles a co_await there.
    QString url;
    if (base) {
        url = *base;
    } else {
        url = co_await apiServer(ctx);
        // Throws if the window closed while the address was awaited; ctx is used below only after
        // this check.
        stillOpen(guard);
    }
    url += path;
    if (!query.isEmpty()) {
        QStringList parts;
        for (const auto& [key, value] : query) {
            // Keys and values are encoded separately, so an '=' or '&' inside them cannot split a
            // pair; a key a&b goes out as a%26b.
            parts << QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
        }
        url += QLatin1Char('?') + parts.join(QLatin1Char('&'));
    }
    std::optional<http::Headers> map;
    // serviceDefault sends no map, so the HTTP service applies its own headers. Every other set
    // starts from getHttpHeaders and adds to it.
    if (headers != HeaderSet::serviceDefault) {
        map = http::getHttpHeaders(ctx);
        if (headers == HeaderSet::bearerJson || headers == HeaderSet::bearerJsonEmptyBody) {
            map->insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        }
        if (headers == HeaderSet::bearerJsonEmptyBody) {
            map->insert(QStringLiteral("Content-Length"), QStringLiteral("0"));
        }
    }
    http::HttpService service(ctx);
    co_return co_await service.sendRequest(url, method, std::move(map), std::move(body));
}

QCoro::Task<void> fetchPages(WindowContext& ctx, http::HttpMethod method, QString path, HeaderSet headers,
                             Query query, PageReader read)
{
    const QPointer<WindowContext> guard(&ctx);
    qint64 total = 0;
    for (int current = 1;; ++current) {
        // The page parameters come first, and the caller's query is appended after them.
        Query q{{QStringLiteral("current"), QString::number(current)},
                {QStringLiteral("pageSize"), QString::number(kPageSize)}};
        q += query;
        const http::Response response = co_await request(stillOpen(guard), method, path, headers, std::nullopt, q);
        // The reader may use the window's models.
        stillOpen(guard);
        const std::optional<qint64> pageTotal = read(response);
        if (!pageTotal) {
            co_return;
        }
        // Only the first page's total is kept; later pages' totals are ignored.
        if (total == 0) {
            total = *pageTotal;
        }
        // With a total of 250 the loop stops after page 3 (300 ≥ 250), with 200 after page 2. A
        // total of 0 ends it after page 1. The qint64 cast keeps the product from overflowing int.
        if (qint64(current) * kPageSize >= total) {
            co_return;
        }
    }
}

namespace {

// The body decoded, when it is of the shape `wanted` accepts; else the error as decodeRespMap
// describes it.
QJsonDocument decodeResp(const http::Response& response, bool (QJsonDocument::*wanted)() const, const char* shape)
{
    const QString text = http::decode_http_response(response);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A body can parse yet have the wrong shape; wanted is isObject or isArray.
    if (error.error == QJsonParseError::NoError && (doc.*wanted)()) {
        return doc;
    }
    // A body "bad gateway" sent with status 500 becomes "HTTP 500, bad gateway". A 200-character
    // body that is not JSON gives the parser's message. An empty body that fails to parse also
    // gives the parser's message. A well-formed body of the wrong shape that is 128 characters or
    // longer gives the shape text.
    QString message = !text.isEmpty() && text.size() < 128 ? text
                      : error.error != QJsonParseError::NoError ? error.errorString()
                                                                 : QString::fromLatin1(shape);
    if (response.statusCode != 200) {
        message = QStringLiteral("HTTP %1, ").arg(response.statusCode) + message;
    }
    throw std::runtime_error(message.toStdString());
}

} // namespace

QJsonObject decodeRespMap(const http::Response& response)
{
    return decodeResp(response, &QJsonDocument::isObject, "not a JSON object").object();
}

QJsonArray decodeRespList(const http::Response& response)
{
    return decodeResp(response, &QJsonDocument::isArray, "not a JSON list").array();
}

} // namespace api
