#include "common/reply_limit.h"

#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// What Qt's network thread may hand over before this side reads it: small, so the count below
// sees a long body while it arrives.
constexpr qint64 kReadAhead = 1024 * 1024;
constexpr qint64 kPart = 1024 * 1024;
// Far longer than Qt takes from a reply's error to its end.
constexpr std::chrono::milliseconds kLeftOpenAfterError{100};

} // namespace

ReplyLimit::ReplyLimit(QNetworkReply* reply, qint64 maxBytes)
    : QObject(reply)
    , m_reply(reply)
    , m_maxBytes(maxBytes)
{
    const qint64 readAhead = std::min(maxBytes + 1, kReadAhead);
    reply->setReadBufferSize(readAhead);
    // A request with a body starts in a call Qt queues, and its network thread takes the size only
    // from a change made once it started: set again, after that call, or the thread reads on
    // unthrottled while this side is still counting.
    QMetaObject::invokeMethod(
        reply, [reply, readAhead] { reply->setReadBufferSize(readAhead); }, Qt::QueuedConnection);
    connect(reply, &QNetworkReply::metaDataChanged, this,
            [this] { check(m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
    // Left unread, a body stalls Qt's reading, or, sent in chunks, piles up in Qt's network
    // thread: every part is taken and counted as it comes, so the reply ends once it passes the
    // limit, whatever the server sends and however fast.
    connect(reply, &QNetworkReply::readyRead, this, &ReplyLimit::read);
    // An error ends a reply, and Qt finishes it at once, but for a body it failed to decompress:
    // that one stays open, its read buffer never freed, and its network thread waits for good.
    // Still open a moment after its error, a reply is taken to where it stopped and aborted; it
    // finishes with that error.
    connect(reply, &QNetworkReply::errorOccurred, this, [this] {
        QTimer::singleShot(kLeftOpenAfterError, this, [this] {
            if (!m_reply->isFinished()) {
                read();
                m_reply->abort();
            }
        });
    });
}

std::optional<QByteArray> ReplyLimit::takeBody()
{
    read();
    if (m_exceeded) {
        return std::nullopt;
    }
    if (m_parts.empty()) {
        return QByteArray();
    }
    if (m_parts.size() == 1) {
        return std::exchange(m_parts, {}).front();
    }
    QByteArray body;
    body.reserve(m_size);
    for (QByteArray& part : m_parts) {
        body += std::exchange(part, QByteArray());
    }
    m_parts.clear();
    return body;
}

void ReplyLimit::read()
{
    // Read until nothing is left: a decompressing reply tells of one byte where it holds more.
    char piece[64 * 1024];
    qint64 n = 0;
    while (!m_exceeded && m_reply->isOpen() && (n = m_reply->read(piece, sizeof piece)) > 0) {
        if (m_parts.empty() || m_parts.back().size() + n > kPart) {
            m_parts.emplace_back();
            m_parts.back().reserve(kPart);
        }
        m_parts.back().append(piece, n);
        m_size += n;
        check(m_size);
    }
}

void ReplyLimit::check(qint64 size)
{
    if (!m_exceeded && size > m_maxBytes) {
        m_exceeded = true;
        m_parts.clear();
        m_reply->abort();
    }
}

bool endedShort(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        return true;
    }
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError) {
        return false;
    }
    // Qt's codes from 201 up stand for an error status, as does 105 for a 407; below that they
    // are the connection's, and no error is a 1xx, 2xx or 3xx's own.
    const int code = status.toInt();
    const bool statusOwn = error >= QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProxyAuthenticationRequiredError;
    return code < 400 || code > 599 || !statusOwn;
}
