// A bound on a reply's body, set where the request is made, so a server cannot fill the memory, and
// the rule for what counts as a whole reply.
#pragma once

#include <QByteArray>
#include <QObject>

#include <optional>
#include <vector>

class QNetworkReply;

// Takes `reply`'s body as it arrives and aborts the reply as soon as the body is announced or
// received past `maxBytes`; the reply then ends with OperationCanceledError and `exceeded()`
// says why. The body is read from here, not from the reply. Owned by the reply.
class ReplyLimit final : public QObject {
public:
    ReplyLimit(QNetworkReply* reply, qint64 maxBytes);

    bool exceeded() const { return m_exceeded; }
    // The body once the reply finished, read to its end first; nothing when it was past the
    // limit, however late that was learnt.
    std::optional<QByteArray> takeBody();
    // After takeBody: whether the reply ended short of a whole one: no status, an error its HTTP
    // status does not explain (a body cut short, one Qt refused to decompress), a reply Qt left
    // open after an error, or a body shorter than its Content-Length, which Qt at times takes as
    // whole when the server closes the connection. An error status (4xx, 5xx) with the error Qt
    // gives it, and a redirect Qt would not follow, are whole replies, for the caller to judge.
    bool endedShort() const;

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
    bool m_leftOpen = false;
};
