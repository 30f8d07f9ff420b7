// The common dialogs the session menus open. Until they are built, each shows a small stand-in
// in the session's dialog manager, tagged with its own name and holding its arguments
// (property "args"); closing it runs the caller's close callback.
#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class FFI;
class OverlayDialogManager;

void showRequestElevationDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager);
// With login and a password, the password is typed on the peer at once (no dialog).
void showSetOSPassword(const QUuid& sessionId, bool login, OverlayDialogManager& dialogManager,
                       std::optional<QString> password, std::function<void()> onClose);
void showRestartRemoteDevice(const QString& platform, const QString& id, const QUuid& sessionId,
                             OverlayDialogManager& dialogManager);
void showConfirmSwitchSidesDialog(const QUuid& sessionId, const QString& id, OverlayDialogManager& dialogManager);
void showAuditDialog(FFI& ffi);
void customImageQualityDialog(const QUuid& sessionId, const QString& id, FFI& ffi);
void trackpadSpeedDialog(const QUuid& sessionId, FFI& ffi);
