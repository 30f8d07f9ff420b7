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
// Far longer than Qt takes from a reply's error to its end, even on a loaded machine.
constexpr std::chrono::milliseconds kLeftOpenAfterError{1000};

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
    const auto setAgain = [reply, readAhead] {
        QMetaObject::invokeMethod(
            reply, [reply, readAhead] { reply->setReadBufferSize(readAhead); }, Qt::QueuedConnection);
    };
    setAgain();
    // A redirect followed is a new request, started the same way.
    connect(reply, &QNetworkReply::redirected, this, setAgain);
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
                m_leftOpen = true;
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

bool ReplyLimit::endedShort() const
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || m_leftOpen) {
        return true;
    }
    const int code = status.toInt();
    const QNetworkReply::NetworkError error = m_reply->error();
    if (error != QNetworkReply::NoError) {
        // Qt's codes from 201 up stand for an error status, as does 105 for a 407; below that
        // they are the connection's, but for a redirect Qt would not follow, which is the 3xx's.
        const bool errorStatus = code >= 400 && code <= 599 &&
                                 (error >= QNetworkReply::ContentAccessDenied ||
                                  error == QNetworkReply::ProxyAuthenticationRequiredError);
        const bool redirect = code >= 300 && code <= 399 &&
                              (error == QNetworkReply::InsecureRedirectError ||
                               error == QNetworkReply::TooManyRedirectsError);
        if (!errorStatus && !redirect) {
            return true;
        }
    }
    // Qt drops the length of a body it decompresses; 1xx, 204 and 304 have no body.
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const bool bodyless = code < 200 || code == 204 || code == 304;
    return announced.isValid() && !bodyless && m_size < announced.toLongLong();
}
