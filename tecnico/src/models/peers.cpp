/*
 * Keeps a peer list in step with two engine events. The constructor registers handlers for the
 * online query answer and for the list's own load event. Both handlers go through a coroutine that
 * holds a guarded pointer, so an event arriving after the list is destroyed is dropped. A load
 * replaces the list, either from the init getter or by parsing the event's JSON "peers" text, and
 * carries each surviving id's online flag over. An online answer flips flags in place. Both set
 * the update kind before emitting changed(), so listeners read event() to tell them apart.
 */
#include "models/peers.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

#include "common/platform_model.h"
#include "common/window_context.h"

Q_LOGGING_CATEGORY(lcPeers, "ondaro.peers")

namespace {

// Runs when the hub calls a registered handler: load picks onLoad, otherwise onOnlines, and
// nothing happens once the QPointer has gone null.
QCoro::Task<void> deliver(QPointer<Peers> peers, QJsonObject event, bool load)
{
    if (peers) {
        if (load) {
            peers->onLoad(event);
        } else {
            peers->onOnlines(event);
        }
    }
    co_return;
}

// Empty pieces are dropped, so "a,,b" gives [a, b], and an empty or absent value gives no ids.
QStringList splitIds(const QString& text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Empty text means no peers rather than an error. Bad JSON, a non-array or any non-object element
// throws, so one bad entry discards the whole list.
QList<Peer> decodePeers(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw PeerJsonError(error.errorString().toStdString());
    }
    if (!doc.isArray()) {
        throw PeerJsonError("not a list of peers");
    }
    QList<Peer> out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) {
            throw PeerJsonError("a peer is not an object");
        }
        out << Peer::fromJson(v.toObject());
    }
    return out;
}

} // namespace

Peers::Peers(WindowContext& ctx, QString name, QString loadEvent, InitPeers getInitPeers, QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_loadEvent(std::move(loadEvent))
    , m_getInitPeers(std::move(getInitPeers))
{
    if (m_getInitPeers) {
        m_peers = m_getInitPeers();
    }
    // The lambdas capture a QPointer rather than this, so a handler invoked after destruction
    // finds null in deliver.
    QPointer<Peers> self(this);
    PlatformFFI& hub = ctx.platformFFI();
    hub.registerEventHandler(QStringLiteral("callback_query_onlines"), m_name,
                             [self](QJsonObject e) { return deliver(self, std::move(e), false); }, false);
    hub.registerEventHandler(m_loadEvent, m_name, [self](QJsonObject e) { return deliver(self, std::move(e), true); },
                             false);
}

void Peers::onLoad(const QJsonObject& event)
{
    // Snapshot of the current online flags by id, taken before the list is replaced.
    QHash<QString, bool> online;
    for (const Peer& p : m_peers) {
        online.insert(p.id, p.online);
    }
    QList<Peer> next;
    // With a getter the event's "peers" text is ignored; parse failures are logged at debug level
    // and leave an empty list.
    if (m_getInitPeers) {
        next = m_getInitPeers();
    } else {
        try {
            next = decodePeers(event.value(QStringLiteral("peers")).toString());
        } catch (const std::exception& e) {
            qCDebug(lcPeers).noquote() << QStringLiteral("peers(): ") + QString::fromUtf8(e.what());
            next.clear();
        }
    }
    // Unlike splitIds, empty pieces are kept here, so "a,,b" yields three entries including an
    // empty one.
    m_ids = event.contains(QStringLiteral("ids")) ? event.value(QStringLiteral("ids")).toString().split(QLatin1Char(','))
                                                   : QStringList();
    // Ids not seen before start offline: old {A online, B offline} and new [A, C] gives A online,
    // C offline.
    for (Peer& p : next) {
        p.online = online.value(p.id, false);
    }
    m_peers = std::move(next);
    m_event = UpdateEvent::load;
    Q_EMIT changed();
}

void Peers::onOnlines(const QJsonObject& event)
{
    // Absent keys read as empty strings and so as empty sets.
    const QStringList onlineList = splitIds(event.value(QStringLiteral("onlines")).toString());
    const QStringList offlineList = splitIds(event.value(QStringLiteral("offlines")).toString());
    const QSet<QString> onlines(onlineList.begin(), onlineList.end());
    const QSet<QString> offlines(offlineList.begin(), offlineList.end());
    int changes = 0;
    // Onlines first, then offlines: an id named in both ends offline, and both flips count.
    for (Peer& p : m_peers) {
        if (onlines.contains(p.id) && !p.online) {
            p.online = true;
            ++changes;
        }
    }
    for (Peer& p : m_peers) {
        if (offlines.contains(p.id) && p.online) {
            p.online = false;
            ++changes;
        }
    }
    // No signal when nothing flipped, so a repeated answer causes no redraw.
    if (changes > 0) {
        m_event = UpdateEvent::online;
        Q_EMIT changed();
    }
}
