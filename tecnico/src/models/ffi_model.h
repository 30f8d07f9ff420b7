// The session state inside a session bundle: the peer's description, displays, permissions,
// connection kind and the session's timers; it dispatches the session's engine events.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "common/observable.h"
#include "common/window_clock.h"
#include "models/cached_peer_data.h"
#include "models/peer_info.h"
#include "models/placeholder_log.h"

class FFI;
class FfiModel;

// The event names the session dispatcher knows, in the order it tests them.
QStringList sessionEventNames();

// The virtual mouse of touch input.
class VirtualMouseMode final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VirtualMouseMode)
public:
    explicit VirtualMouseMode(FfiModel& model);

    FfiModel& model;
    bool showVirtualMouse = false;
    bool showVirtualJoystick = false;
    double virtualMouseScale = 1.0;

Q_SIGNALS:
    void changed();
};

class FfiModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FfiModel)

public:
    // Handles one event of the session (a JSON object with "name").
    using EventListener = std::function<QCoro::Task<void>(QJsonObject event)>;

    // Only the bundle builds one; the bundle's session id is set by then.
    explicit FfiModel(FFI* parent);
    ~FfiModel() override;

    CachedPeerData cachedPeerData;
    PeerInfo pi;
    std::optional<int> lastSelectedDisplay;
    // The display (-1: all) to open again after the next peer information.
    std::optional<int> pendingMonitorRestore;
    ClockTimerHandle pendingMonitorRestoreTimer;
    // The shown displays' bounding rectangle.
    std::optional<QRectF> rect;
    // The same map as cachedPeerData's.
    std::shared_ptr<PermissionMap> permissions = std::make_shared<PermissionMap>();
    std::optional<bool> secure;
    std::optional<bool> direct;
    bool touchMode = false;
    std::unique_ptr<VirtualMouseMode> virtualMouseMode;
    ClockTimerHandle retryTimer;
    ClockTimerHandle restartReconnectTimer;
    int reconnectDelaySeconds = 1;
    std::optional<QDateTime> firstOfflineErrorAt;
    bool viewOnly = false;
    bool showMyCursor = false;
    // The bundle; `parent` hides QObject::parent() on purpose, every use means the bundle.
    QPointer<FFI> parent;
    QUuid sessionId;
    ObservableBool waitingForImageDialogShown{true};
    ClockTimerHandle waitingForImageTimer;
    ObservableBool waitForFirstImage{true};
    bool useTextureRenderReceived = false;
    ClockTimerHandle screenshotTimer;

    // Forgets the session's state; the cached data keeps all but its permissions.
    void clear();
    void _cancelPendingMonitorRestore();
    void resetRestartReconnectState();
    // Replaces the permissions in place (the cached data sees them).
    void setPermissions(const PermissionMap& permissions);

    // Cached data and connection kind.
    QCoro::Task<void> handleCachedPeerData(CachedPeerData data, QString peerId);
    void setConnectionType(const QString& peerId, bool secure, bool direct, const QString& streamType);

    // The session's event dispatcher, bound to this model, the session id and the peer id (empty
    // for a window's global bundle); it does nothing once this model is gone.
    EventListener startEventListener(const QUuid& sessionId, const QString& peerId);
    // Makes that dispatcher the window's fallback for global events no handler takes.
    void updateEventListener(const QUuid& sessionId, const QString& peerId);

    // What the dispatcher and the start reach; their features fill them.
    void handleMsgBox(const QJsonObject& evt, const QUuid& sessionId);
    void handleToast(const QJsonObject& evt);
    void handleMultipleWindowsSession(const QJsonObject& evt, const QUuid& sessionId);
    QCoro::Task<void> handlePeerInfo(QJsonObject evt, QString peerId, bool isCache);
    void handleSyncPeerInfo(const QJsonObject& evt, const QUuid& sessionId, const QString& peerId);
    void handlePlatformAdditions(const QJsonObject& evt);
    void handleSwitchDisplay(const QJsonObject& evt, const QUuid& sessionId, const QString& peerId);
    void updateLastCursorId(const QJsonObject& evt);
    void handleCursorId(const QJsonObject& evt);
    QCoro::Task<void> handleCursorData(QString id, int hotx, int hoty, int width, int height, QByteArray colors);
    void updatePermission(const QJsonObject& evt, const QString& peerId);
    void updateBlockInputState(const QJsonObject& evt, const QString& peerId);
    void updatePrivacyMode(const QUuid& sessionId, const QString& peerId);
    void cancelMsgBox(const QJsonObject& evt, const QUuid& sessionId);
    void _handlePortableServiceRunning(const QJsonObject& evt);
    void onUrlSchemeReceived(const QJsonObject& evt);
    void _handleSyncPeerOption(const QJsonObject& evt, const QString& peerId);
    void handleFollowCurrentDisplay(const QJsonObject& evt, const QUuid& sessionId, const QString& peerId);
    void _handleUseTextureRender(const QJsonObject& evt, const QUuid& sessionId);
    void _handlePrinterRequest(const QJsonObject& evt, const QUuid& sessionId);
    void _handleScreenshot(const QJsonObject& evt, const QUuid& sessionId);
    void switchToNewDisplay(int display, const QUuid& sessionId, const QString& peerId, bool updateCursorPos);

    PlaceholderLog placeholderCalls;

Q_SIGNALS:
    void changed();
};
