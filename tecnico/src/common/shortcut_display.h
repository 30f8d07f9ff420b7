// The text that shows an action's key binding beside a menu entry or on the shortcut page.
#pragma once

#include <QString>

#include <optional>

class WindowContext;

class ShortcutDisplay final {
public:
    ShortcutDisplay() = delete;

    // The first stored binding of the action as "Ctrl+Shift+F5"; nothing when the option is
    // empty or unreadable, the action is unbound, or (with requireEnabled) shortcuts are off
    // or passed through. The decoded option is kept per window while its text is unchanged.
    static std::optional<QString> formatFor(WindowContext& ctx, const QString& actionId, bool requireEnabled = true);
};
