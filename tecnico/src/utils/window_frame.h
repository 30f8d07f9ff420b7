// Windows reopen where their user left them: frames saved per window kind (and, for the
// remote-desktop and camera-view kinds, per peer) in the engine's option stores, restored at
// start, and the placement of new session windows and of the connection-manager window.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "utils/remote_displays.h"
#include "common/window_kinds.h"

class WindowContext;

// A saved frame; every field may be missing.
struct LastWindowPosition {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> offsetWidth;
    std::optional<double> offsetHeight;
    std::optional<bool> isMaximized;
    std::optional<bool> isFullscreen;

    // The JSON object of the six keys in this order; numbers always with a fraction ("1280.0").
    QString toString() const;
    // None for an empty text; none, logged, for a text that is not such an object or holds a
    // number without a fraction.
    static std::optional<LastWindowPosition> loadFromString(const QString& text);
    friend bool operator==(const LastWindowPosition&, const LastWindowPosition&) = default;
};

// The shift per window id and per display when restoring session windows.
inline constexpr double kNewWindowOffset = 56.0;

// "wm_", then "incoming_" or "outgoing_" in those builds.
QString windowFramePrefix(WindowContext& ctx);
// The option key of a window kind's frame ("wm_outgoing_RemoteDesktop").
QString windowFrameKey(WindowContext& ctx, WindowType type);

// Captures the frame of this window (the main window, or the session window `windowId`) and
// writes it 1 s after the last change, or at once with `flush`. Pending frames are kept per
// kind and window id.
QCoro::Task<void> saveWindowPosition(WindowContext& ctx, WindowType type, std::optional<int> windowId = std::nullopt,
                                     bool flush = false);
// Writes every frame still waiting for its delay.
QCoro::Task<void> flushWindowFrames(WindowContext& ctx);
// Places the window from its saved frame; false when there was none to use (the caller then
// places it itself).
QCoro::Task<bool> restoreWindowPosition(WindowContext& ctx, WindowType type, std::optional<int> windowId = std::nullopt,
                                        QString peerId = {}, std::optional<int> display = std::nullopt);
// restoreWindowPosition once the window's root, `owner`, is built; nothing when it is gone by then.
void restoreWindowPositionSoon(QObject* owner, WindowContext& ctx, WindowType type, int windowId);

// After a session tab was added: full screen on the given screen, else the saved frame when the
// window had no tab before; a window that already shows sessions keeps its frame.
QCoro::Task<void> setNewConnectWindowFrame(WindowContext& ctx, int windowId, QString peerId, int tabsBefore,
                                           WindowType type, std::optional<int> display,
                                           std::optional<ScreenRect> screenRect);
// Moves this window onto the screen (30 from its corner, 600 × 400) and makes it full screen
// 300 ms later; nothing without a rectangle or when it is already there in full screen.
void tryMoveToScreenAndSetFullscreen(WindowContext& ctx, std::optional<ScreenRect> screenRect);
// The start object's "screen_rect" {"l", "t", "r", "b"}.
std::optional<ScreenRect> parseParamScreenRect(const QJsonObject& params);
// Puts the connection-manager window at the top right of its screen's visible area.
void setWindowsCmWindowBounds(WindowContext& ctx, QSize size);
// Whether the user can resize this window.
void setResizable(WindowContext& ctx, bool resizable);
