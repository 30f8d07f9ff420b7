#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "common/session_displays.h"

class PlatformFFI;
class WindowContext;

namespace talvoren {
class TalvorenImpl;
}

// The local screens, and showing a remote peer's displays in tabs and windows of their own.

// A rectangle of the local desktop.
struct ScreenRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// What the screen list needs from the window layer.
struct ScreenSources {
    // The toolkit's screens (each screen's frame); the application's screens by default.
    std::function<QList<ScreenRect>()> toolkitScreens;
    // Sends a window method to the main window and gives its reply text, or nothing; the
    // window's own call to the main window by default.
    std::function<QCoro::Task<std::optional<QString>>(QString method, QString argument)> callMainWindow;
};

// The engine's display list [{"x", "y", "w", "h"}]; a text that stops being such a list is
// logged ("Failed to parse displays: ") and gives the rectangles read before it.
QList<ScreenRect> parseEngineDisplays(const QString& text);
// The main window's answer to "get_screen_list": the "frame" of each item ("Failed to parse
// screenList: ").
QList<ScreenRect> parseScreenList(const QString& text);
// The local screens: the engine's displays, or on Wayland the toolkit's screens (asked of the
// main window from any other window).
QCoro::Task<QList<ScreenRect>> getScreenRectList(WindowContext& context, ScreenSources sources = {});
QList<ScreenRect> toolkitScreenRects();

// Sends a window method to a window without waiting: (window id, method, argument text).
using WindowCallSender = std::function<void(int windowId, const QString& method, const QString& argument)>;

// The argument of "open_monitor_session"; a missing window type counts as remote desktop (1).
QJsonObject openMonitorSessionArgument(int windowId, const QString& peerId, int display, int displayCount,
                                       std::optional<int> windowType, std::optional<ScreenRect> screenRect);
// Asks the main window to show one display of the peer in a tab or window of its own.
void openMonitorInNewTabOrWindow(const WindowCallSender& send, int windowId, std::optional<int> windowType,
                                 int display, const QString& peerId, int displayCount,
                                 std::optional<ScreenRect> screenRect = std::nullopt);
