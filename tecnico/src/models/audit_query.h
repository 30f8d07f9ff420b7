#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

class WindowContext;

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

// Asks the audit server for the GUID of the session's active connection and hands it to the
// engine, when accounts are on, there is an audit server and the local option
// "allow-ask-for-note" is on. Six attempts at most, 1, 1, 2, 2 and 3 s apart on the window's
// clock; an error status ends it at once, and so does a reconnect (a new connection session
// id). Reports only to the log; never throws.
QCoro::Task<void> queryAuditGuid(WindowContext& ctx, QUuid sessionId, QString peerId, AuditConnType connType);
