// The window's global session bundle and the few of its models the application shell reaches.
// The session, connection-manager, account and peer models grow here with their own features;
// until then each answers the shell the least it asks.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

#include "common/observable.h"
#include "common/shared_state.h"
#include "common/widgets/dialog_manager.h"
#include "models/peer_tab_model.h"
#include "models/peers.h"
#include "models/server_model.h"

class WindowContext;

// Cached address books and device groups, and the current user: loaded and refreshed at once
// until the account models exist.
class AbModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AbModel)
public:
    using QObject::QObject;
    QCoro::Task<void> loadCache();
};

class GroupModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GroupModel)
public:
    using QObject::QObject;
    QCoro::Task<void> loadCache();
};

class UserModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UserModel)
public:
    using QObject::QObject;
    QCoro::Task<void> refreshCurrentUser();

    // The error of the last refresh of the current user (empty when none), and whether the
    // server reported it (rather than the network failing).
    ObservableText networkError;
    ObservableBool serverError;

Q_SIGNALS:
    void refreshStarted();
};

class BlockableOverlayState;

// The chat window's side of a session page's overlay: it follows the page's overlay state and
// turns inactive when the page takes a press back; its position comes from its drags.
class ChatModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatModel)
public:
    using QObject::QObject;
    void setOverlayState(BlockableOverlayState* state);
    BlockableOverlayState* overlayState() const;
    bool chatWindowActive() const { return m_chatWindowActive; }
    void setChatWindowActive(bool active) { m_chatWindowActive = active; }
    QPointF chatWindowPosition() const { return m_chatWindowPosition; }
    void setChatWindowPosition(QPointF position);

Q_SIGNALS:
    void chatWindowPositionChanged(QPointF position);

private:
    QPointer<BlockableOverlayState> m_overlayState;
    QMetaObject::Connection m_blockedConnection;
    bool m_chatWindowActive = false;
    QPointF m_chatWindowPosition;
};

// The remote image's scale, which sizes the mobile action bar.
class CanvasModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CanvasModel)
public:
    using QObject::QObject;
    double scale = 1.0;
};

// The mobile action bar's buttons reach the peer through the input model.
class InputModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InputModel)
public:
    using QObject::QObject;
    void onMobileBack() { Q_EMIT mobileAction(QStringLiteral("back")); }
    void onMobileHome() { Q_EMIT mobileAction(QStringLiteral("home")); }
    void onMobileApps() { Q_EMIT mobileAction(QStringLiteral("apps")); }

Q_SIGNALS:
    void mobileAction(const QString& action);
};

// One session's bundle of models; every window has one as its global bundle.
class FFI final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FFI)

public:
    // Without a session id the bundle makes a random (version 4) one.
    explicit FFI(WindowContext& ctx, std::optional<QUuid> sessionId = std::nullopt, QObject* parent = nullptr);

    WindowContext& context() const { return m_ctx; }
    const QUuid& sessionId() const { return m_sessionId; }
    QString id;

    // The bundle's dialogs; the window's own dialogs go through the global bundle's.
    OverlayDialogManager dialogManager;
    // The peer lists first: in the main window the global bundle's lists hear the events.
    Peers recentPeersModel;
    Peers favoritePeersModel;
    Peers lanPeersModel;
    PeerTabModel peerTabModel;
    ServerModel serverModel;
    AbModel abModel;
    GroupModel groupModel;
    UserModel userModel;
    ChatModel chatModel;
    CanvasModel canvasModel;
    InputModel inputModel;

private:
    WindowContext& m_ctx;
    QUuid m_sessionId;
};

// The window's global bundle; null before the start-up made it.
FFI* globalFFI(WindowContext& ctx);
