// An observable list of peers for one directory tab, replaced by its engine load event and
// kept in step with the engine's online answers.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

#include "common/peer.h"

class WindowContext;

class Peers final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Peers)

public:
    enum class UpdateEvent { load, online };
    using InitPeers = std::function<QList<Peer>()>;

    // Registers "callback_query_onlines" and then the load event under the handler id `name`,
    // never replacing: in one window only the first list of a name hears the events.
    Peers(WindowContext& ctx, QString name, QString loadEvent, InitPeers getInitPeers = {}, QObject* parent = nullptr);

    const QString& name() const { return m_name; }
    const QString& loadEvent() const { return m_loadEvent; }
    const QList<Peer>& peers() const { return m_peers; }
    // The ids of the last load event's "ids"; empty when it had none.
    const QStringList& ids() const { return m_ids; }
    UpdateEvent event() const { return m_event; }

    // The two handlers; the event hub calls them.
    void onLoad(const QJsonObject& event);
    void onOnlines(const QJsonObject& event);

Q_SIGNALS:
    // After a load, and after online flags changed.
    void changed();

private:
    QString m_name;
    QString m_loadEvent;
    InitPeers m_getInitPeers;
    QList<Peer> m_peers;
    QStringList m_ids;
    UpdateEvent m_event = UpdateEvent::load;
};
