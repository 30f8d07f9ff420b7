// A bound on a reply's body, set where the request is made, so a server cannot fill the memory.
#pragma once

#include <QObject>

class QNetworkReply;

// Aborts `reply` as soon as its body is announced or received past `maxBytes`; the reply then ends
// with OperationCanceledError and `exceeded()` says why. Owned by the reply.
class ReplyLimit final : public QObject {
public:
    ReplyLimit(QNetworkReply* reply, qint64 maxBytes);

    bool exceeded() const { return m_exceeded; }

private:
    void check(qint64 size);

    QNetworkReply* m_reply;
    qint64 m_maxBytes;
    bool m_exceeded = false;
};
