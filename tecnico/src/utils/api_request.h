// Requests to the API server of the remote-desktop function: the base address is asked of the
// engine for every request, the path appended, and one of three header sets sent.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>

#include "utils/http_service.h"

class WindowContext;

namespace api {

enum class HeaderSet {
    // The HTTP service's default ("Content-Type": "application/json"), no token: login and
    // login options.
    serviceDefault,
    // Only "Authorization": the group lists.
    bearer,
    // "Authorization" and "Content-Type": "application/json".
    bearerJson,
    // bearerJson and "Content-Length": "0": the address-book POSTs that send no body.
    bearerJsonEmptyBody,
};

using Query = QList<std::pair<QString, QString>>;

// The engine's API server address.
QCoro::Task<QString> apiServer(WindowContext& ctx);

// base + path + query, sent with the header set. `base` is asked of the engine when absent.
QCoro::Task<http::Response> request(WindowContext& ctx, http::HttpMethod method, QString path, HeaderSet headers,
                                    std::optional<QString> body = std::nullopt, Query query = {},
                                    std::optional<QString> base = std::nullopt);

// The reply of one page: its "total" when it has one (none ends the list).
using PageReader = std::function<std::optional<qint64>(const http::Response&)>;

inline constexpr int kPageSize = 100;

// Asks page 1, 2, ... with "current" and "pageSize" 100 before `query`, while the page number
// times 100 is below the total, which is the first non-zero one; a page without one ends it.
// `read` may throw to end the list with its error.
QCoro::Task<void> fetchPages(WindowContext& ctx, http::HttpMethod method, QString path, HeaderSet headers,
                             Query query, PageReader read);

// The body decoded as a JSON object. Otherwise throws std::runtime_error with the body itself
// when it is not empty and shorter than 128 characters, else the decoder's message; prefixed
// with "HTTP <status>, " when the status is not 200.
QJsonObject decodeRespMap(const http::Response& response);
// The same for a JSON list.
QJsonArray decodeRespList(const http::Response& response);

} // namespace api
