// What the application shell asks of the multi-window manager, its window calls, links and
// saved frames. Until those exist each answers the least: nothing is registered, sent, saved
// or restored, and no link is handled.
#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

#include "common/window_kinds.h"

class WindowContext;

void registerActiveWindow(WindowContext& ctx, int windowId);
void unregisterActiveWindow(WindowContext& ctx, int windowId);
// Whether the manager counts the window among its shown windows.
bool isActiveWindow(WindowContext& ctx, int windowId);
// The window method "hide" to the main window: this session window was closed by its user.
void reportHiddenToMain(WindowContext& ctx, int windowId);
// The window method "main_window_on_top" to the main window.
void bringMainWindowOnTop(WindowContext& ctx);

// Saves the window's frame (at once with flush); false when nothing was saved.
QCoro::Task<bool> saveWindowPosition(WindowContext& ctx, WindowType type, std::optional<int> windowId, bool flush);
// Restores a saved frame; false when none was restored and the window places itself.
QCoro::Task<bool> restoreWindowPosition(WindowContext& ctx, WindowType type, std::optional<int> windowId,
                                        const QString& peerId = {}, std::optional<int> display = std::nullopt);

// Links the program was started with or receives: true when one was handled.
QCoro::Task<bool> initUniLinks(WindowContext& ctx);
bool handleUriLink(WindowContext& ctx, const QStringList& args);

// The window title: the application name, after the kind's name for session windows.
QString getWindowName(WindowContext& ctx, std::optional<WindowType> overrideType = std::nullopt);
