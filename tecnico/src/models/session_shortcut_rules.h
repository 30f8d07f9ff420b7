// The decisions behind the session's shortcut actions, apart from the engine and the widgets
// that carry them out.
#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// The display to switch to by `step` among `count` displays from `current` (-1: all shown);
// nothing with one display or none.
std::optional<int> switchDisplayTarget(int current, int count, int step);
// The tab to select by `step` from the tab at `found` among `count`; nothing with one tab.
std::optional<int> switchTabTarget(int found, int count, int step);

// The implementation key of the peer's "supported_privacy_mode_impl" (a list of [key, tip]
// pairs) whose tip is `tipKey`.
std::optional<QString> findPrivacyImpl(const QJsonValue& supportedImpls, const QString& tipKey);

struct PrivacyModeCheck {
    bool defaultConnection = true;
    bool viewOnly = false;
    // The privacy mode in force ("" when off).
    QString state;
    bool featuresPrivacyMode = false;
    bool keyboardPermission = true;
    // The peer's permission "privacy_mode", when it reported one.
    std::optional<bool> privacyModePermission;
    // Switching displays is allowed in that privacy mode for this peer.
    bool displaySwitchAllowed = false;
    int currentDisplay = 0;
    bool multiUiSession = false;
};

enum class PrivacyModeVerdict {
    allowed,
    refused,
    // Refused, and the user is told "Please switch to Display 1 first".
    switchToFirstDisplay,
};

// Whether privacy mode `impl` may be switched on or off now, in the order the checks are made.
PrivacyModeVerdict checkPrivacyModeAllowed(const PrivacyModeCheck& check, const QString& impl);

// Whether a keyboard mode the engine supports for the session is applied: Wayland peers take
// only "map"; with the toolkit's keys ("Input source 2") only "map", or "legacy" where the
// engine lacks "map".
bool keyboardModeApplies(const QString& mode, bool wayland, bool inputSourceUi, bool mapSupported);
