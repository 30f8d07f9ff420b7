#pragma once

#include <QString>
#include <QUrl>

// The kinds of connection an audit server tells apart.
enum class AuditConnType {
    Remote = 0,
    FileTransfer = 1,
    PortForward = 2, // and RDP
    Camera = 3,
    Terminal = 4,
};

// The address of the audit GUID query: <address>?id=<peer id>&session_id=<connection session
// id>&conn_type=<kind>. Every value is percent-encoded, so a peer id cannot add query items.
QUrl auditGuidQueryUrl(const QString& address, const QString& peerId, const QString& connSessionId,
                       AuditConnType connType);
