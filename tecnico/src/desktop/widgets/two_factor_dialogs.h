// The dialogs behind the two-factor card of the security settings: two-factor set-up, the
// notification bot, the confirmation before switching either off, the trusted devices and the
// trust duration.
#pragma once

#include <QString>

#include <functional>

class OverlayDialogManager;
class QWidget;
class WindowContext;

// Switches two-factor authentication off at once while it is on, else opens the set-up dialog;
// onChanged runs after a change either way.
void change2fa(WindowContext& ctx, std::function<void()> onChanged);
// The same for the notification bot.
void changeBot(WindowContext& ctx, std::function<void()> onChanged);
// OK (or Enter) closes, then runs onConfirm. The text is shown as given.
void CommonConfirmDialog(OverlayDialogManager& dialogManager, const QString& text, std::function<void()> onConfirm);
// Loads the trusted devices and opens their table; a failed load only toasts.
void manageTrustedDeviceDialog(WindowContext& ctx);
// "Trust duration (days)" and its combo box on "trusted-device-expiration-days".
QWidget* trustedDeviceExpiration(WindowContext& ctx, bool enabled, std::function<void()> onChanged, bool showLabel = true);
