// The window's view of the local option "keyboard-shortcuts": read through a cache that parses
// only a changed text, and the switches that write it. The settings page and the session's
// shortcut matching share it.
#pragma once

#include <QCoro/QCoroTask>

#include "common/keyboard_shortcuts.h"

class WindowContext;

class ShortcutSettings final {
public:
    ShortcutSettings() = delete;

    // The stored setting, or with `active` the copy restricted to this platform. Reads the
    // option on every call.
    static ShortcutConfig config(WindowContext& ctx, bool active = false);
    // From the whole setting, not the platform's copy.
    static bool isEnabled(WindowContext& ctx);
    static bool isPassThrough(WindowContext& ctx);
    // Turning on seeds the engine's defaults (for this platform) when the setting has never had
    // bindings, else keeps the bindings sanitised; other members stay. Stored, then the engine
    // reloads its shortcuts. Fails before anything is stored when the defaults are no JSON list.
    static QCoro::Task<void> setEnabled(WindowContext& ctx, bool value);
    static QCoro::Task<void> setPassThrough(WindowContext& ctx, bool value);
    // A new object on every call; nothing is unsupported here.
    static ShortcutPlatformCapabilities currentPlatformCapabilities();
};
