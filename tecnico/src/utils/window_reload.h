// Small routines of the application shell: rebuilding windows, the system parts of a window's
// theme, the update check and the application's name.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

class WindowContext;

// Rebuilds every page of the window with the current language and theme; only logs when the
// window has no content yet.
void reloadCurrentWindow(WindowContext& ctx);
// The current window, and "rebuild" to every session window without waiting.
void reloadAllWindows(WindowContext& ctx);
// The system parts of a window follow the theme on their own on this platform: it only reads
// the preference.
void updateSystemWindowTheme(WindowContext& ctx);
// Started by the main window: follows the engine's "check_software_update_finish" into the
// update link and asks the engine 1 s later; nothing in a custom client.
void checkUpdate(WindowContext& ctx);
// The engine's application name, kept per window after the first non-empty answer.
QString appName(WindowContext& ctx);

// The main window's exit check, run after every change of the shown windows: when none is shown
// any more, every session window is closed, every pending frame written, and the main window
// closed, which ends the program.
QCoro::Task<void> onActiveWindowChanged(WindowContext& ctx);
