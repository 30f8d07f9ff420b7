// What the logged-in account may reach besides its address books: device groups, users and
// accessible peers, pulled page by page and kept in the engine between runs.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

#include "common/observable.h"
#include "common/peer.h"
#include "common/zvks/group.h"
#include "common/zvks/user.h"
#include "models/peers.h"

class FFI;
class WindowContext;

class GroupModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GroupModel)

    // Before peersModel, which reads the peers when it is made.
    WindowContext& m_ctx;
    QPointer<FFI> m_bundle;
    QList<DeviceGroupPayload> m_deviceGroups;
    QList<UserPayload> m_users;
    QList<Peer> m_peers;

public:
    GroupModel(WindowContext& ctx, FFI* bundle);

    ObservableBool groupLoading;
    ObservableText groupLoadError;
    // Sorted by name.
    const QList<DeviceGroupPayload>& deviceGroups() const { return m_deviceGroups; }
    // The logged-in user first, then the server's order.
    const QList<UserPayload>& users() const { return m_users; }
    const QList<Peer>& peers() const { return m_peers; }
    ObservableBool isSelectedDeviceGroup;
    ObservableText selectedAccessibleItemName;
    ObservableText searchAccessibleItemNameText;
    bool initialized = false;
    bool cacheLoadTried = false;
    int lastStatusCode = 200;
    // The peer views' list: reloads from `peers` on "load_group_peers".
    Peers peersModel;

    QCoro::Task<void> pull(bool force = true);
    QCoro::Task<void> loadCache();
    QCoro::Task<void> reset();
    // The merged peer list registers under "AllPeersLoader".
    void addPeerUpdateListener(const QString& key, std::function<void()> callback);
    void removePeerUpdateListener(const QString& key);

    // Fills the lists as a pull would, without a server: for tests and the earlier views.
    void setLists(QList<DeviceGroupPayload> groups, QList<UserPayload> users, QList<Peer> peers);

Q_SIGNALS:
    void deviceGroupsChanged();
    void usersChanged();
    void peersChanged();

private:
    QCoro::Task<void> fetch();
    void saveCache();
    void runPeerUpdateListeners();

    QMap<QString, std::function<void()>> m_peerUpdateListeners;
};
