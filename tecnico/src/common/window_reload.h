// Small routines of the application shell: rebuilding windows, the system parts of a window's
// theme, the update check and the application's name.
#pragma once

#include <QString>

class WindowContext;

// Rebuilds every page of the window with the current language and theme; only logs when the
// window has no content yet.
void reloadCurrentWindow(WindowContext& ctx);
// The current window; the session windows join when the multi-window manager carries calls.
void reloadAllWindows(WindowContext& ctx);
// The system parts of a window follow the theme on their own on this platform: it only reads
// the preference.
void updateSystemWindowTheme(WindowContext& ctx);
// Started by the main window; does nothing until the multi-window manager exists.
void checkUpdate(WindowContext& ctx);
// The engine's application name, kept per window after the first non-empty answer.
QString appName(WindowContext& ctx);
