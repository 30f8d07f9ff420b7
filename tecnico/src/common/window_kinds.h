// The kinds of window one launch of the program can be, and what the start-up records about
// its own window.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The kind of a session window, by the "type" of its start object; the position is the index.
enum class WindowType { Main, RemoteDesktop, FileTransfer, ViewCamera, PortForward, Terminal, Unknown };

// 0 to 5 give that kind, any other number Unknown.
WindowType windowTypeFromIndex(int index);
// "RemoteDesktop"; the bare name used in option keys and window calls.
QString windowTypeName(WindowType type);
// "WindowType.RemoteDesktop".
QString windowTypeText(WindowType type);

// What a window is, as its start-up picked it; none in the install launch.
enum class DesktopType { main, cm, remote, fileTransfer, viewCamera, portForward, terminal };

// Set once by the start-up of the window (`kBootArgs`, `currentWindowId`, `currentWindowType`,
// `currentDesktopType`).
struct WindowLaunchInfo {
    QStringList bootArgs;
    // The id after "multi_window"; none in the main, connection-manager and install launches.
    std::optional<int> currentWindowId;
    WindowType currentWindowType = WindowType::Unknown;
    std::optional<DesktopType> currentDesktopType;
};
