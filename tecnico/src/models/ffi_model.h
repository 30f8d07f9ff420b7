// The session state inside a session bundle: the peer's description, displays, permissions,
// connection kind and the session's timers; it dispatches the session's engine events.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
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
class OverlayDialogManager;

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
    // Doubles with every retried box up to kMaxReconnectDelaySeconds.
    qint64 reconnectDelaySeconds = 1;
    static constexpr qint64 kMaxReconnectDelaySeconds = 60;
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
    bool isPeerAndroid() const { return pi.platform == QLatin1String("Android"); }
    bool isPeerLinux() const { return pi.platform == QLatin1String("Linux"); }
    void _cancelPendingMonitorRestore();
    void resetRestartReconnectState();
    // Replaces the permissions in place (the cached data sees them).
    void setPermissions(const PermissionMap& permissions);
    void clearPermissions();
    // False only when the peer took keyboard and mouse control away.
    bool keyboard() const;
    // Nothing for a peer older than 1.2.0.
    void setViewOnly(const QString& peerId, bool value);
    void setShowMyCursor(bool value);

    // Cached data and connection kind.
    QCoro::Task<void> handleCachedPeerData(CachedPeerData data, QString peerId);
    void setConnectionType(const QString& peerId, bool secure, bool direct, const QString& streamType);

    // The session's event dispatcher, bound to this model, the session id and the peer id (empty
    // for a window's global bundle); it does nothing once this model is gone.
    EventListener startEventListener(const QUuid& sessionId, const QString& peerId);
    // Makes that dispatcher the window's fallback for global events no handler takes.
    void updateEventListener(const QUuid& sessionId, const QString& peerId);

    // Message boxes, reconnect and retry.
    void handleMsgBox(const QJsonObject& evt, const QUuid& sessionId);
    QCoro::Task<void> showMsgBox(QUuid sessionId, QString type, QString title, QString text, QString link,
                                 bool hasRetry, OverlayDialogManager* dialogManager);
    bool shouldAutoRetryOnOffline(const QString& type, const QString& title, const QString& text);
    void reconnect(OverlayDialogManager& dialogManager, const QUuid& sessionId, bool forceRelay);
    void showConnectedWaitingForImage(OverlayDialogManager& dialogManager, const QUuid& sessionId,
                                      const QString& type, const QString& title, const QString& text);
    void handleToast(const QJsonObject& evt);
    void cancelMsgBox(const QJsonObject& evt, const QUuid& sessionId);
    void handleMultipleWindowsSession(const QJsonObject& evt, const QUuid& sessionId);

    // Peer information and displays.
    QCoro::Task<void> handlePeerInfo(QJsonObject evt, QString peerId, bool isCache);
    void handleSyncPeerInfo(const QJsonObject& evt, const QUuid& sessionId, const QString& peerId);
    void handlePlatformAdditions(const QJsonObject& evt);
    // Replaces pi.resolutions from a "resolutions" value; a broken one is only logged.
    void handleResolutions(const QJsonValue& value);
    void handleSwitchDisplay(const QJsonObject& evt, const QUuid& sessionId, const QString& peerId);
    void handleFollowCurrentDisplay(const QJsonObject& evt, const QUuid& sessionId, const QString& peerId);
    QCoro::Task<void> updateCurDisplay(QUuid sessionId, bool updateCursorPos = false);
    void switchToNewDisplay(int display, const QUuid& sessionId, const QString& peerId, bool updateCursorPos = false);
    // The shown displays' bounds; sizes divided by the scale only for a Linux peer.
    std::optional<QRectF> displaysRect() const;
    // Every display's bounds, sizes divided by the scale.
    std::optional<QRectF> globalDisplaysRect() const;
    QCoro::Task<void> tryUseAllMyDisplaysForTheRemoteSession(QString peerId);
    QCoro::Task<void> checkDesktopKeyboardMode();
    bool isOriginalResolution() const;
    bool isOriginalResolutionSet() const;
    bool isVirtualDisplayResolution() const;

    // Cursor events.
    void updateLastCursorId(const QJsonObject& evt);
    void handleCursorId(const QJsonObject& evt);
    QCoro::Task<void> handleCursorData(QString id, int hotx, int hoty, int width, int height, QByteArray colors);

    // Permissions, view-only, privacy mode and block input.
    void updatePermission(const QJsonObject& evt, const QString& peerId);
    void updateBlockInputState(const QJsonObject& evt, const QString& peerId);
    void updatePrivacyMode(const QUuid& sessionId, const QString& peerId);
    void _handleSyncPeerOption(const QJsonObject& evt, const QString& peerId);

    void _handlePortableServiceRunning(const QJsonObject& evt);
    void onUrlSchemeReceived(const QJsonObject& evt);
    void _handleUseTextureRender(const QJsonObject& evt, const QUuid& sessionId);
    void _handlePrinterRequest(const QJsonObject& evt, const QUuid& sessionId);
    void _handleScreenshot(const QJsonObject& evt, const QUuid& sessionId);

    PlaceholderLog placeholderCalls;

Q_SIGNALS:
    void changed();
    // A peer_info went through all its steps.
    void peerInfoApplied();

private:
    QCoro::Task<void> updatePrivacyModeTask(QUuid sessionId, QString peerId);
    QCoro::Task<void> restartReconnect(QUuid sessionId);
    QCoro::Task<void> showRelayHintDialog(QUuid sessionId, QString type, QString title, QString text);
    QCoro::Task<void> closeWithNote(QString type, QString title, QString text);
    void decidePendingMonitorRestore(int eventCurrentDisplay, bool isCache);
    void setSessionSize(const QUuid& sessionId);
    void setCurrentDisplayState(const QString& peerId, int display);
    void leaveRelativeMouseMode();
};
