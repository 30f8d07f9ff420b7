// The connect box's completion candidates: every known peer merged by id, kept current while the
// sources change, and their online state asked for, debounced, for the candidates on screen.
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

#include "common/peer.h"
#include "common/window_clock.h"

class WindowContext;

class AllPeersLoader final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AllPeersLoader)

public:
    static constexpr int kDebounceMs = 300;
    static constexpr qint64 kRepeatMs = 5000;
    // The handler id of its online events and the key of its peer-update listeners.
    static constexpr const char* kHandlerId = "AllPeersLoader";

    // Runs a change, then rebuilds the owner.
    using Rebuild = std::function<void(const std::function<void()>& change)>;

    explicit AllPeersLoader(WindowContext& ctx, QObject* parent = nullptr);
    ~AllPeersLoader() override;

    QList<Peer> peers;
    bool isPeersLoading = false;
    bool isPeersLoaded = false;
    QList<Peer> shownPeers;
    QSet<QString> onlineIds;
    QSet<QString> offlineIds;
    QSet<QString> lastQueryIds;
    // Milliseconds since the epoch; 0 lets the first query through.
    qint64 lastQueryTimeMs = 0;
    // The engine's online query by default.
    std::function<QCoro::Task<void>(QStringList)> queryFunction;

    void init(Rebuild rebuild);
    QCoro::Task<void> getAllPeers();
    // Schedules an online query for the candidates now shown.
    void queryOnlines(const QList<Peer>& shown);
    void clear();
    bool disposed() const { return m_disposed; }

private:
    void mergeAllPeers();
    void updateOnlineState(const QJsonObject& event);
    void scheduleSetState(const std::function<void()>& change);
    QCoro::Task<void> runQuery(QStringList ids, quint64 generation);

    WindowContext& m_ctx;
    Rebuild m_rebuild;
    bool m_disposed = false;
    quint64 m_generation = 0;
    ClockTimerHandle m_queryTimer;
    QList<QMetaObject::Connection> m_connections;
};
