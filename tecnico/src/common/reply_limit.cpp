#include "common/reply_limit.h"

#include <QNetworkReply>

ReplyLimit::ReplyLimit(QNetworkReply* reply, qint64 maxBytes)
    : QObject(reply)
    , m_reply(reply)
    , m_maxBytes(maxBytes)
{
    // Qt stops reading the socket once this much waits unread, so no more than one byte past the
    // limit is ever held, however fast the server sends.
    reply->setReadBufferSize(maxBytes + 1);
    connect(reply, &QNetworkReply::metaDataChanged, this,
            [this] { check(m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
    // Qt keeps every byte received until it is read: the count is checked as each part arrives.
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        check(std::max(received, total));
    });
}

void ReplyLimit::check(qint64 size)
{
    if (!m_exceeded && size > m_maxBytes) {
        m_exceeded = true;
        m_reply->abort();
    }
}
