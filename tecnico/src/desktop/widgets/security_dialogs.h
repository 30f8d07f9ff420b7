// The controlled side's security dialogs: own ID, IP and ID whitelists, the unlock PIN and its
// check. Each opens on the global bundle's dialog manager and returns once it is shown.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class WindowContext;

// Changes the own ID through the engine.
void changeIdDialog(WindowContext& ctx);
// Edit the server options "whitelist" and "id-whitelist"; onChanged runs after a store. A list
// fixed by the build opens read-only.
void changeWhiteList(WindowContext& ctx, std::function<void()> onChanged);
void changeIdWhiteList(WindowContext& ctx, std::function<void()> onChanged);
// Sets the unlock PIN, both fields starting with the current one; onChanged runs once the
// engine took the new PIN.
void changeUnlockPinDialog(WindowContext& ctx, const QString& currentPin, std::function<void()> onChanged);
// Asks for the PIN that unlocks; onUnlocked runs when the typed text, trimmed, equals it.
void checkUnlockPinDialog(WindowContext& ctx, const QString& pin, std::function<void()> onUnlocked);

// The pure rules of the whitelist dialogs.
namespace whitelist_rules {
// The entries of a stored list for editing, one per line; the stored empty form gives "".
QString editText(const QString& stored, const QString& emptyForm);
// The value to store for the box's text, or the invalid entry in `invalid` (then returns none).
// IP lists keep empty pieces (and refuse them); ID lists drop them.
std::optional<QString> ipListToStore(const QString& text, const QString& emptyForm, QString* invalid);
std::optional<QString> idListToStore(const QString& text, const QString& emptyForm, QString* invalid);
bool isValidIpEntry(const QString& entry);
bool isValidIdEntry(const QString& entry);
} // namespace whitelist_rules
