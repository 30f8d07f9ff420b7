#include "models/audit_query.h"

#include <QUrlQuery>

namespace {

// Values given already encoded: QUrlQuery leaves "?" and "/" of a plain value as they are.
QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QUrl auditGuidQueryUrl(const QString& address, const QString& peerId, const QString& connSessionId,
                       AuditConnType connType)
{
    QUrl url(address);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), encoded(peerId));
    query.addQueryItem(QStringLiteral("session_id"), encoded(connSessionId));
    query.addQueryItem(QStringLiteral("conn_type"), QString::number(int(connType)));
    url.setQuery(query);
    return url;
}
