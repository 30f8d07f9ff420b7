/*
 * Pure decisions for the session's shortcuts: cyclic index arithmetic for switching displays and
 * tabs, lookup of a privacy-mode implementation in the peer's JSON pairs, the ordered privacy-mode
 * checks, and whether a keyboard mode applies. They read only their arguments, so callers gather
 * the facts first (for privacy mode into a PrivacyModeCheck) and then act on the result.
 */
#include "models/session_shortcut_rules.h"

#include <QJsonArray>

std::optional<int> switchDisplayTarget(int current, int count, int step)
{
    if (count <= 1) {
        return std::nullopt;
    }
    if (current == -1) {
        // From "all displays", a step below 1 picks the last display and any other step picks the
        // first: with count 3 and step -1 the target is 2.
        return step < 1 ? count - 1 : 0;
    }
    // The double modulo keeps the result in [0, count) for negative steps: with current 0, step -1
    // and count 3, -1 % 3 is -1 in C++, then (-1 + 3) % 3 = 2.
    return ((current + step) % count + count) % count;
}

std::optional<int> switchTabTarget(int found, int count, int step)
{
    // A negative `found` means the current tab was not located, so there is nothing to step from.
    if (count <= 1 || found < 0) {
        return std::nullopt;
    }
    return ((found + step) % count + count) % count;
}

std::optional<QString> findPrivacyImpl(const QJsonValue& supportedImpls, const QString& tipKey)
{
    if (!supportedImpls.isArray()) {
        return std::nullopt;
    }
    for (const QJsonValue& entry : supportedImpls.toArray()) {
        const QJsonArray pair = entry.toArray();
        // Entries that are not arrays, have fewer than two members or hold non-strings are
        // skipped; the first matching pair wins.
        if (entry.isArray() && pair.size() >= 2 && pair.at(1).toString() == tipKey && pair.at(1).isString() &&
            pair.at(0).isString()) {
            return pair.at(0).toString();
        }
    }
    return std::nullopt;
}

PrivacyModeVerdict checkPrivacyModeAllowed(const PrivacyModeCheck& c, const QString& impl)
{
    if (!c.defaultConnection || c.viewOnly) {
        return PrivacyModeVerdict::refused;
    }
    // Turning on needs the feature and the keyboard, and then the display checks below.
    if (c.state.isEmpty() && !(c.featuresPrivacyMode && c.keyboardPermission)) {
        return PrivacyModeVerdict::refused;
    }
    // Switching off the mode in force passes without the permission and display checks.
    if (c.state == impl) {
        return PrivacyModeVerdict::allowed;
    }
    // Only an explicit false refuses; a permission the peer never reported (nullopt) lets the
    // checks go on.
    if (c.privacyModePermission == false) {
        return PrivacyModeVerdict::refused;
    }
    if (c.displaySwitchAllowed) {
        return PrivacyModeVerdict::allowed;
    }
    if (c.currentDisplay == 0 && !c.multiUiSession) {
        return PrivacyModeVerdict::allowed;
    }
    return PrivacyModeVerdict::switchToFirstDisplay;
}

bool keyboardModeApplies(const QString& mode, bool wayland, bool inputSourceUi, bool mapSupported)
{
    // A Wayland peer rejects every mode but "map" before the input-source rule is even looked at.
    if (wayland && mode != u"map") {
        return false;
    }
    if (inputSourceUi) {
        return mode == (mapSupported ? u"map" : u"legacy");
    }
    return true;
}
