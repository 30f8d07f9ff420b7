/*
 * Implements FfiModel's construction and teardown, its state clearing, the pending monitor
 * restore, permissions, connection type, cursor events and several small event handlers. Most
 * handlers reach the other models through parent, a QPointer to the owning bundle, and do nothing
 * when it is null. Timers are ClockTimerHandle values stopped through cancelTimer, which ignores
 * empty handles. The permission map is shared with cachedPeerData, so changes made in place
 * through setPermissions or clear are visible in the cache too.
 */
#include "models/ffi_model.h"

#include <stdexcept>

#include "common/detached.h"
#include "common/shared_state.h"
#include "common/window_context.h"
#include "models/ffi_bundle.h"
#include "common/translate.h"
#include "models/printer_model.h"
#include "models/session_dialogs.h"
#include "models/session_small_handlers.h"
#include "models/terminal/terminal_model.h"
#include "common/platform_model.h"

namespace {

// An empty handle is ignored, so callers never need to check before cancelling.
void cancelTimer(const ClockTimerHandle& timer)
{
    if (timer) {
        timer->cancel();
    }
}

} // namespace

VirtualMouseMode::VirtualMouseMode(FfiModel& model)
    : model(model)
{
}

FfiModel::FfiModel(FFI* parentBundle)
{
    // clear runs before parent is set, so its reset steps only touch this model's own fields.
    clear();
    parent = parentBundle;
    sessionId = parentBundle->sessionId();
    // Shares the map pointer rather than copying it; setPermissions and clear then change the
    // cached permissions too.
    cachedPeerData.permissions = permissions;
    virtualMouseMode = std::make_unique<VirtualMouseMode>(*this);
}

FfiModel::~FfiModel()
{
    // A timer must not call into a model that is gone.
    for (const ClockTimerHandle& timer :
         {pendingMonitorRestoreTimer, retryTimer, restartReconnectTimer, waitingForImageTimer, screenshotTimer}) {
        cancelTimer(timer);
    }
}

void FfiModel::clear()
{
    pi = PeerInfo();
    lastSelectedDisplay.reset();
    _cancelPendingMonitorRestore();
    secure.reset();
    direct.reset();
    // The retry handle is cancelled and reset, while the waiting-for-image and screenshot handles
    // below are cancelled but kept.
    cancelTimer(retryTimer);
    retryTimer.reset();
    resetRestartReconnectState();
    // Cleared in place so the map shared with cachedPeerData empties as well.
    permissions->clear();
    cancelTimer(waitingForImageTimer);
    cancelTimer(screenshotTimer);
}

void FfiModel::_cancelPendingMonitorRestore()
{
    cancelTimer(pendingMonitorRestoreTimer);
    pendingMonitorRestoreTimer.reset();
    pendingMonitorRestore.reset();
}

void FfiModel::resetRestartReconnectState()
{
    cancelTimer(restartReconnectTimer);
    restartReconnectTimer.reset();
}

void FfiModel::setPermissions(const PermissionMap& given)
{
    // Copied first because given may be the very map behind permissions; clearing it before
    // copying would empty the source.
    const PermissionMap copy = given;
    permissions->clear();
    for (auto it = copy.cbegin(); it != copy.cend(); ++it) {
        permissions->insert(it.key(), it.value());
    }
    // A single changed signal is emitted after all entries are inserted.
    Q_EMIT changed();
}

QCoro::Task<void> FfiModel::handleCachedPeerData(CachedPeerData data, QString peerId)
{
    const QPointer<FfiModel> self(this);
    // Replays cached state in order: a success box, then privacy mode, connection type and peer
    // information (marked as cache), and finally the cursor.
    handleMsgBox(QJsonObject{{QStringLiteral("type"), QStringLiteral("success")},
                             {QStringLiteral("title"), QStringLiteral("Successful")},
                             {QStringLiteral("text"), QStringLiteral("Connected, waiting for image...")},
                             {QStringLiteral("link"), QString()}},
                 sessionId);
    updatePrivacyMode(sessionId, peerId);
    setConnectionType(peerId, data.secure, data.direct, data.streamType);
    co_await handlePeerInfo(data.peerInfo, peerId, true);
    // Skipped when the model was destroyed during the await or when no cursor id was cached.
    if (self && !data.lastCursorId.isEmpty()) {
        // This throws when the cached id is not a string, and the exception leaves the task.
        updateLastCursorId(data.lastCursorId);
        handleCursorId(data.lastCursorId);
    }
}

void FfiModel::setConnectionType(const QString& peerId, bool isSecure, bool isDirect, const QString& streamType)
{
    // Written to the cache too, so a later handleCachedPeerData call repeats the same connection
    // type.
    cachedPeerData.secure = isSecure;
    cachedPeerData.direct = isDirect;
    cachedPeerData.streamType = streamType;
    secure = isSecure;
    direct = isDirect;
    if (!parent) {
        return;
    }
    // Looked up under the peer's tag; if no such state is registered, only this model is updated.
    if (auto* type = parent->context().registry().find<ConnectionType>(ConnectionTypeState::tag(peerId))) {
        type->setSecure(isSecure);
        type->setDirect(isDirect);
        type->setStreamType(streamType);
    }
}

void FfiModel::updateEventListener(const QUuid& session, const QString& peerId)
{
    if (parent) {
        parent->context().platformFFI().setEventCallback(startEventListener(session, peerId));
    }
}

void FfiModel::handleMultipleWindowsSession(const QJsonObject& evt, const QUuid& session)
{
    if (!parent) {
        return;
    }
    WindowContext& ctx = parent->context();
    showWindowsSessionsDialog(translate(ctx, QStringLiteral("Multiple Windows sessions found")),
                              translate(ctx, QStringLiteral("Please select the session you want to connect to")),
                              parent->dialogManager, session, evt.value(QLatin1String("windows_sessions")).toString());
}

void FfiModel::updateLastCursorId(const QJsonObject& evt)
{
    const QJsonValue id = evt.value(QStringLiteral("id"));
    // A missing id reads as undefined and is not a string either, so it throws as well.
    if (!id.isString()) {
        throw std::invalid_argument("the cursor id is not a text");
    }
    if (parent) {
        parent->cursorModel.setId(id.toString());
    }
}

void FfiModel::handleCursorId(const QJsonObject& evt)
{
    cachedPeerData.lastCursorId = evt;
    if (parent) {
        parent->cursorModel.updateCursorId();
    }
}

QCoro::Task<void> FfiModel::handleCursorData(QString id, int hotx, int hoty, int width, int height, QByteArray colors)
{
    // The cache is updated even when there is no bundle to pass the cursor to.
    cachedPeerData.lastCursorId = QJsonObject{{QStringLiteral("id"), id}};
    if (!parent) {
        co_return;
    }
    parent->cursorModel.setId(id);
    co_await parent->cursorModel.updateCursorData(id, hotx, hoty, width, height, colors);
}

void FfiModel::_handlePortableServiceRunning(const QJsonObject& evt)
{
    // Listeners are not told.
    if (parent) {
        parent->elevationModel.running = portableServiceRunning(evt);
    }
}

void FfiModel::onUrlSchemeReceived(const QJsonObject& evt)
{
    if (parent) {
        ::onUrlSchemeReceived(parent->context(), evt);
    }
}

void FfiModel::_handleUseTextureRender(const QJsonObject& evt, const QUuid& session)
{
    if (parent) {
        // Only the exact text "Y" turns texture rendering on; a missing or different value turns
        // it off.
        parent->imageModel.setUseTextureRender(evt.value(QStringLiteral("v")).toString() == QLatin1String("Y"));
    }
    // The next frame or texture item runs the first-frame steps again.
    waitForFirstImage.setValue(true);
    useTextureRenderReceived = true;
    if (parent) {
        showConnectedWaitingForImage(parent->dialogManager, session, QStringLiteral("success"),
                                     QStringLiteral("Successful"), QStringLiteral("Connected, waiting for image..."));
    }
}

void FfiModel::_handlePrinterRequest(const QJsonObject& evt, const QUuid& session)
{
    if (parent) {
        handlePrinterRequest(parent->context(), parent->dialogManager, evt, session);
    }
}

void FfiModel::_handleScreenshot(const QJsonObject& evt, const QUuid& session)
{
    // A screenshot reply ends the pending screenshot timer before the result is handled.
    if (screenshotTimer) {
        screenshotTimer->cancel();
        screenshotTimer.reset();
    }
    if (parent) {
        handleScreenshot(parent->dialogManager, session, evt);
    }
}

