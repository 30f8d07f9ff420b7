/*
 * Builds the audit GUID query address and runs a retrying query that fetches the GUID for a
 * session's connection and stores it in the engine. queryAuditGuid checks the account state, the
 * audit server and a local option, builds the URL once, then loops over up to six attempts. Each
 * attempt goes through askOnce, which turns one HTTP GET into a GUID, nothing, or an error status
 * passed back through out-parameters. The window context is held by a QPointer and checked again
 * after every suspension. The connection session id is compared before each attempt, so a
 * reconnect ends the loop.
 */
#include "models/audit_query.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QUrlQuery>

#include <array>
#include <stdexcept>

#include "common/options.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/session_log.h"
#include "utils/http_service.h"

namespace {

// Values given already encoded: QUrlQuery leaves "?" and "/" of a plain value as they are.
QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

const QString kActive = QStringLiteral("conn/active");
constexpr int kAttempts = 6;
// After attempts 1 to 5.
constexpr std::array<int, kAttempts - 1> kWaitMs{1000, 1000, 2000, 2000, 3000};

// The body as a JSON value; throws when it is not exactly one.
QJsonValue decodeJsonValue(const QByteArray& body)
{
    QJsonParseError error{};
    // QJsonDocument parses only arrays and objects, so the body is wrapped in brackets to let a
    // bare string or null parse as the single element; an empty body gives "[]" and a body such as
    // "1,2" gives two elements, and both throw.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1) {
        throw std::runtime_error("the answer is not JSON");
    }
    return doc.array().at(0);
}

// One attempt: the GUID, or nothing when the server has none yet. Throws on a transport or
// decoding failure; an error status sets `status`.
QCoro::Task<std::optional<QString>> askOnce(WindowContext& ctx, QUrl url, int* status, QString* body)
{
    http::Headers headers = http::getHttpHeaders(ctx);
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    const http::Response response = co_await http::get(ctx, url.toString(QUrl::FullyEncoded), headers);
    *status = response.statusCode;
    if (response.statusCode != 200) {
        *body = http::decode_http_response(response);
        co_return std::nullopt;
    }
    const QJsonValue value = decodeJsonValue(response.bodyBytes);
    // JSON null or an empty string means the server has no GUID yet, which the caller treats as a
    // reason to retry.
    if (value.isNull() || (value.isString() && value.toString().isEmpty())) {
        co_return std::nullopt;
    }
    if (!value.isString()) {
        throw std::runtime_error("the answer is not a JSON string");
    }
    co_return value.toString();
}

} // namespace

QUrl auditGuidQueryUrl(const QString& address, const QString& peerId, const QString& connSessionId,
                       AuditConnType connType)
{
    QUrl url(address);
    QUrlQuery query;
    // setQuery replaces any query already in `address`; only the three items built here are sent.
    query.addQueryItem(QStringLiteral("id"), encoded(peerId));
    query.addQueryItem(QStringLiteral("session_id"), encoded(connSessionId));
    // The enum's number is sent, for example FileTransfer as "1".
    query.addQueryItem(QStringLiteral("conn_type"), QString::number(int(connType)));
    url.setQuery(query);
    return url;
}

QCoro::Task<void> queryAuditGuid(WindowContext& ctx, QUuid sessionId, QString peerId, AuditConnType connType)
{
    QPointer<WindowContext> guard(&ctx);
    try {
        auto& engine = ctx.engine();
        if (engine.isDisableAccount() || engine.sessionGetAuditServerSync(sessionId, kActive).isEmpty() ||
            !mainGetLocalBoolOptionSync(ctx, QStringLiteral("allow-ask-for-note"))) {
            co_return;
        }
        if (!engine.sessionGetAuditGuid(sessionId).isEmpty()) {
            qCInfo(lcSession) << "Get cached audit GUID";
            co_return;
        }
        const QString address = engine.sessionGetAuditServerSync(sessionId, kActive);
        if (address.isEmpty()) {
            co_return;
        }
        const QString connSessionId = engine.sessionGetConnSessionId(sessionId);
        const QUrl url = auditGuidQueryUrl(address, peerId, connSessionId, connType);
        // Waits come from kWaitMs[attempt - 1] only between attempts, so attempt 5 waits 3000 ms
        // and attempt 6 waits for nothing; at most 9 s of sleeping in total.
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            if (!guard) {
                co_return;
            }
            // A different connection session id means the session reconnected, and a GUID for the
            // old id would be stale.
            if (guard->engine().sessionGetConnSessionId(sessionId) != connSessionId) {
                qCInfo(lcSession) << "connSessionId changed, stopping audit GUID query";
                co_return;
            }
            qCInfo(lcSession).noquote() << QStringLiteral("Querying audit GUID, attempt %1/%2").arg(attempt).arg(kAttempts);
            int status = 0;
            QString body;
            std::optional<QString> guid;
            try {
                guid = co_await askOnce(*guard, url, &status, &body);
            } catch (const std::exception& e) {
                qCWarning(lcSession).noquote()
                    << QStringLiteral("Error querying audit GUID (attempt %1): %2").arg(attempt).arg(QString::fromUtf8(e.what()));
            }
            if (!guard) {
                co_return;
            }
            // Status 0 means askOnce threw before a response arrived, and the loop retries; any
            // other non-200 status stops at once.
            if (status != 0 && status != 200) {
                qCWarning(lcSession).noquote()
                    << QStringLiteral("Failed to query audit GUID. Status: %1, Body: %2").arg(status).arg(body);
                co_return;
            }
            if (guid) {
                co_await guard->engine().sessionSetAuditGuid(sessionId, *guid);
                qCInfo(lcSession) << "Successfully retrieved audit GUID";
                co_return;
            }
            if (attempt < kAttempts && guard) {
                co_await guard->clock().sleep(kWaitMs[size_t(attempt - 1)]);
            }
        }
        qCWarning(lcSession) << "Failed to retrieve audit GUID after 6 attempts";
    } catch (const std::exception& e) {
        // Catches failures outside the per-attempt try, such as those from the engine calls before
        // the loop or from sessionSetAuditGuid.
        qCWarning(lcSession).noquote() << QStringLiteral("Error in _queryAuditGuid: %1").arg(QString::fromUtf8(e.what()));
    }
}
