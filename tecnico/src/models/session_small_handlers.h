// Session events that need no model of their own: a taken screenshot, a link or command that
// came through the URL scheme, and the peer's portable elevation service.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

class OverlayDialogManager;
class WindowContext;

// "screenshot": the engine's error text in a message box, or the choice of what to do with the
// screenshot (save as a PNG file, copy it, discard it).
void handleScreenshot(OverlayDialogManager& dialogManager, const QUuid& sessionId, const QJsonObject& evt);
// The file name suggested for a screenshot taken at that many seconds since 1970 (UTC).
QString screenshotFileName(qint64 secondsSinceEpoch);

// "on_url_scheme_received": a link of ours is followed; "close" closes every window of the
// program; anything else brings the main window to the front.
void onUrlSchemeReceived(WindowContext& ctx, const QJsonObject& evt);

// "portable_service_running": only the text "true" counts.
bool portableServiceRunning(const QJsonObject& evt);
