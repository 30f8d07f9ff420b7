// A bound on a reply's body, set where the request is made, so a server cannot fill the memory.
#pragma once

#include <QByteArray>
#include <QObject>

#include <vector>

class QNetworkReply;

// Takes `reply`'s body as it arrives and aborts the reply as soon as the body is announced or
// received past `maxBytes`; the reply then ends with OperationCanceledError and `exceeded()`
// says why. The body is read from here, not from the reply. Owned by the reply.
class ReplyLimit final : public QObject {
public:
    ReplyLimit(QNetworkReply* reply, qint64 maxBytes);

    bool exceeded() const { return m_exceeded; }
    // The whole body once the reply finished; empty when it was past the limit.
    QByteArray takeBody();

private:
    void read();
    void check(qint64 size);

    QNetworkReply* m_reply;
    qint64 m_maxBytes;
    // Parts of a fixed size, joined once at the end: a growing array would hold its old copies
    // in the heap as it grew.
    std::vector<QByteArray> m_parts;
    qint64 m_size = 0;
    bool m_exceeded = false;
};
