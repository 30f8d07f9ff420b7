#include "common/reply_limit.h"

#include <QNetworkReply>

#include <algorithm>
#include <utility>

namespace {

// What Qt's network thread may hand over before this side reads it: small, so the count below
// sees a long body while it arrives.
constexpr qint64 kReadAhead = 1024 * 1024;
constexpr qint64 kPart = 1024 * 1024;

} // namespace

ReplyLimit::ReplyLimit(QNetworkReply* reply, qint64 maxBytes)
    : QObject(reply)
    , m_reply(reply)
    , m_maxBytes(maxBytes)
{
    reply->setReadBufferSize(std::min(maxBytes + 1, kReadAhead));
    connect(reply, &QNetworkReply::metaDataChanged, this,
            [this] { check(m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
    // Left unread, a body stalls Qt's reading, or, sent in chunks, piles up in Qt's network
    // thread: every part is taken and counted as it comes, so the reply ends once it passes the
    // limit, whatever the server sends and however fast.
    connect(reply, &QNetworkReply::readyRead, this, &ReplyLimit::read);
}

QByteArray ReplyLimit::takeBody()
{
    read();
    if (m_exceeded || m_parts.empty()) {
        return {};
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
    while (!m_exceeded && (n = m_reply->read(piece, sizeof piece)) > 0) {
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
