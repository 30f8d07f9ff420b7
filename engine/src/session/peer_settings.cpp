/*
 * Decides a session toggle for a peer: the peer's own stored value wins, and only when none is
 * stored does the user-default option come in, if the caller allows it. kToggleDefaults maps a
 * toggle key to its user-default option name, and the lookup is a linear scan.
 */
#include "session/peer_settings.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "core/stores.h"

namespace dz::sim {

namespace {

// The session toggles and the user-default options of the same meaning, which name some of
// them apart.
constexpr std::array<std::pair<std::string_view, const char*>, 15> kToggleDefaults{{
    {"view-only", "view_only"},
    {"show-quality-monitor", "show_quality_monitor"},
    {"disable-audio", "disable_audio"},
    {"enable-file-copy-paste", "enable-file-copy-paste"},
    {"disable-clipboard", "disable_clipboard"},
    {"lock-after-session-end", "lock_after_session_end"},
    {"privacy-mode", "privacy_mode"},
    {"i444", "i444"},
    {"follow-remote-cursor", "follow_remote_cursor"},
    {"follow-remote-window", "follow_remote_window"},
    {"show-remote-cursor", "show_remote_cursor"},
    {"zoom-cursor", "zoom-cursor"},
    {"swap-left-right-mouse", "swap-left-right-mouse"},
    {"collapse_toolbar", "collapse_toolbar"},
    {"terminal-persistent", "terminal-persistent"},
}};

// A key missing from the table gives nullopt, so such a toggle has no default and reads off
// whenever the peer stores nothing.
std::optional<std::string> userDefaultOfToggle(const std::string& key)
{
    for (const auto& [toggle, userDefault] : kToggleDefaults) {
        if (toggle == key) {
            return std::string(userDefault);
        }
    }
    return std::nullopt;
}

} // namespace

// Any stored value decides, and only "Y" means on: a peer "N" stays off even with the user default
// "Y". With nothing stored and defaultApplies false, the result is off.
bool peerToggle(const std::string& peerId, const std::string& key, bool defaultApplies)
{
    const std::string own = stores::getPeer(StoreId::Peer, peerId, key);
    if (!own.empty()) {
        return own == "Y";
    }
    const auto userDefault = defaultApplies ? userDefaultOfToggle(key) : std::nullopt;
    return userDefault && stores::get(StoreId::UserDefault, *userDefault) == "Y";
}

} // namespace dz::sim
