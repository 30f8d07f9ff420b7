// Session settings: per-peer options, toggles, the application's own session options and the
// dedicated view, quality, keyboard and display settings, kept per peer in the stores.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core/scenario.h"
#include "handlers/install.h"
#include "handlers/session_common.h"
#include "session/peer_settings.h"

namespace dz {

namespace {

using nlohmann::json;
using sessionh::find;
using sessionh::optText;
using sessionh::peerValue;
using sessionh::record;
using sessionh::setPeerValue;

// A dedicated setting: its per-peer key, the user-default option that applies while it is
// unset, and the engine's own default (empty: none).
struct Setting {
    // The per-peer key, which the dedicated setters write and settingOf reads first.
    const char* key;
    // An empty name here means there is no user-default lookup. settingOf tests its first
    // character to decide.
    const char* userDefault;
    // The engine's own default, used last. An empty one makes the getter answer nothing.
    const char* fallback;
};

// Example: a peer with no "view-style" value and an empty user option "view_style" reads as
// "original".
constexpr Setting kViewStyle{"view-style", "view_style", "original"};
constexpr Setting kScrollStyle{"scroll-style", "scroll_style", "scrollauto"};
constexpr Setting kImageQuality{"image-quality", "image_quality", "balanced"};
// Its fallback "50" is read back as a number by session_get_custom_image_quality.
constexpr Setting kCustomImageQuality{"custom_image_quality", "custom_image_quality", "50"};
constexpr Setting kKeyboardMode{"keyboard-mode", "keyboard_mode", "map"};
constexpr Setting kEdgeThickness{"edge-scroll-edge-thickness", "edge-scroll-edge-thickness", ""};
// Has neither a user default nor a fallback, so an unset peer value reads as nothing.
constexpr Setting kReverseWheel{"reverse-mouse-wheel", "", ""};
constexpr Setting kTrackpadSpeed{"trackpad-speed", "trackpad-speed", ""};
constexpr Setting kIndividualWindows{"displays_as_individual_windows", "displays_as_individual_windows", ""};
constexpr Setting kAllMyDisplays{"use_all_my_displays_for_the_remote_session",
                                 "use_all_my_displays_for_the_remote_session", ""};

// Resolves in a fixed order, taking the first that applies. An unknown session gives nothing. Next
// come the per-peer value, then the named user default when it is non-empty, then the fallback. If
// none apply it gives nothing. For example, kScrollStyle with no peer value and an empty
// "scroll_style" gives "scrollauto".
std::optional<std::string> settingOf(const Uuid& id, const Setting& s)
{
    if (!find(id)) {
        return std::nullopt;
    }
    if (auto v = peerValue(id, s.key)) {
        return v;
    }
    // Skipped when the setting names no user default, as with kReverseWheel.
    if (*s.userDefault) {
        std::string v = stores::get(StoreId::UserDefault, s.userDefault);
        if (!v.empty()) {
            return v;
        }
    }
    if (*s.fallback) {
        return std::string(s.fallback);
    }
    return std::nullopt;
}

// Gives a null Value when the text is absent or toInt cannot make a number of it.
Value optInt(const std::optional<std::string>& v)
{
    const auto n = sessionh::toInt(v);
    return n ? Value(*n) : Value();
}

// Per-peer options read through the session that start from a user default of their own.
constexpr std::pair<std::string_view, const char*> kOptionDefaults[] = {
    {"codec-preference", "codec-preference"},
    {"custom-fps", "custom-fps"},
};

// Follows the same order as settingOf, with two differences: only the keys in kOptionDefaults have
// a user default, and there is no engine fallback. A matching key returns inside the loop, and an
// empty user default gives nothing.
std::optional<std::string> optionOf(const Uuid& id, const std::string& key)
{
    if (!find(id)) {
        return std::nullopt;
    }
    if (auto v = peerValue(id, key)) {
        return v;
    }
    for (const auto& [option, userDefault] : kOptionDefaults) {
        if (option == key) {
            std::string v = stores::get(StoreId::UserDefault, userDefault);
            return v.empty() ? std::nullopt : std::optional<std::string>(std::move(v));
        }
    }
    return std::nullopt;
}

// Reads the current scenario's peer table. A peer missing from it counts as unable to hide its
// screen.
bool canHideScreen(const std::string& peerId)
{
    const auto now = scenario();
    const auto it = now->peers.find(peerId);
    return it != now->peers.end() && it->second.privacyModeFeature;
}

// An unknown session reads every toggle as off.
bool toggleOf(const Uuid& id, const std::string& key)
{
    const auto s = find(id);
    if (!s) {
        return false;
    }
    const std::string& peerId = s->params().peerId;
    // A peer that cannot hide its screen does not start in privacy mode.
    return sim::peerToggle(peerId, key, key != "privacy-mode" || canHideScreen(peerId));
}

// Writes the toggle as text through toggleText into the session's per-peer values.
void setToggle(const Uuid& id, const std::string& key, bool on)
{
    setPeerValue(id, key, sim::toggleText(on));
}

// A template over a reference to one of the constexpr Settings, so each setter becomes a plain
// handler that can be assigned directly into the table. It writes only the per-peer key, never the
// user default.
template <const Setting& S>
void writeSetting(Reply r, Uuid id, std::string value)
{
    setPeerValue(id, S.key, value);
    r.ok();
}

// Stores the number as decimal text, for example 30 becomes "30". optInt or toInt reads that back.
template <const Setting& S>
void writeIntSetting(Reply r, Uuid id, int32_t value)
{
    setPeerValue(id, S.key, std::to_string(value));
    r.ok();
}

} // namespace

void installSessionOptionHandlers(HandlerTable& t)
{
    // Answers a null Value when optionOf finds nothing.
    t.session_get_option = [](Reply r, Uuid id, std::string key) { r.ok(optText(optionOf(id, key))); };
    t.session_peer_option = [](Reply r, Uuid id, std::string key, std::string value) {
        setPeerValue(id, key, value);
        r.ok();
    };
    // Unlike session_get_option, an unset value comes back as an empty string, not as null.
    t.session_get_peer_option = [](Reply r, Uuid id, std::string key) { r.ok(Value(peerValue(id, key).value_or(""))); };

    // "block-input" and "unblock-input" are requests to the peer, not settings.
    t.session_toggle_option = [](Reply r, Uuid id, std::string key) {
        if (key == "block-input" || key == "unblock-input") {
            record(id, "toggle_option", {{"key", key}});
            if (auto s = find(id)) {
                // Only posts an event with input_state "on" or "off". Nothing is stored, so
                // reading these keys as toggles is unaffected.
                s->postEvent(json{{"name", "update_block_input_state"},
                                  {"input_state", key == "block-input" ? "on" : "off"}});
            }
        } else {
            // Writes the opposite of the current effective value. For "privacy-mode" on a peer
            // without the feature, that value starts as off, so the first toggle writes on.
            setToggle(id, key, !toggleOf(id, key));
        }
        r.ok();
    };
    t.session_get_toggle_option = [](Reply r, Uuid id, std::string key) {
        // Answers null for an unknown session, while the sync variant answers false.
        r.ok(find(id) ? Value(toggleOf(id, key)) : Value());
    };
    t.session_get_toggle_option_sync = [](Uuid id, std::string key) -> SyncResult { return Value(toggleOf(id, key)); };

    t.session_get_ui_option = [](Reply r, Uuid id, std::string key) {
        auto s = find(id);
        // UI options live in the PeerUi store under the peer id, apart from the per-peer options.
        // An empty stored value is answered as null.
        const std::string v = s ? stores::getPeer(StoreId::PeerUi, s->params().peerId, key) : "";
        r.ok(v.empty() ? Value() : Value(v));
    };
    t.session_set_ui_option = [](Reply r, Uuid id, std::string key, std::string value) {
        if (auto s = find(id)) {
            // With no session the value is dropped, but the reply is still ok.
            stores::setPeer(StoreId::PeerUi, s->params().peerId, key, value);
        }
        r.ok();
    };

    t.session_get_view_style = [](Reply r, Uuid id) { r.ok(optText(settingOf(id, kViewStyle))); };
    t.session_set_view_style = writeSetting<kViewStyle>;
    t.session_get_scroll_style = [](Reply r, Uuid id) { r.ok(optText(settingOf(id, kScrollStyle))); };
    t.session_set_scroll_style = writeSetting<kScrollStyle>;
    t.session_get_edge_scroll_edge_thickness = [](Reply r, Uuid id) { r.ok(optInt(settingOf(id, kEdgeThickness))); };
    t.session_set_edge_scroll_edge_thickness = writeIntSetting<kEdgeThickness>;
    t.session_get_image_quality = [](Reply r, Uuid id) { r.ok(optText(settingOf(id, kImageQuality))); };
    t.session_set_image_quality = writeSetting<kImageQuality>;
    t.session_get_custom_image_quality = [](Reply r, Uuid id) {
        const auto n = sessionh::toInt(settingOf(id, kCustomImageQuality));
        // Replies with no value when the setting cannot be read as a number.
        if (!n) {
            r.ok();
            return;
        }
        // Sends a typed list of one int32 in the machine's native byte order, for example 50 as
        // four bytes.
        Bytes list{DZ_TYPED_INT32, std::vector<uint8_t>(sizeof(int32_t))};
        std::memcpy(list.data.data(), &*n, sizeof(int32_t));
        r.ok(Value(std::move(list)));
    };
    t.session_set_custom_image_quality = writeIntSetting<kCustomImageQuality>;
    // The same per-peer option that session_get_option("custom-fps") reads.
    t.session_set_custom_fps = [](Reply r, Uuid id, int32_t fps) {
        setPeerValue(id, "custom-fps", std::to_string(fps));
        r.ok();
    };
    t.session_alternative_codecs = [](Reply r, Uuid id) {
        const auto s = find(id);
        // For an unknown session it answers the codec list of a default-constructed SimPeer.
        r.ok(Value(s ? s->peer().alternativeCodecs : SimPeer().alternativeCodecs));
    };
    t.session_change_prefer_codec = [](Reply r, Uuid id) {
        record(id, "change_prefer_codec");
        r.ok();
    };
    t.session_get_keyboard_mode = [](Reply r, Uuid id) { r.ok(optText(settingOf(id, kKeyboardMode))); };
    t.session_set_keyboard_mode = writeSetting<kKeyboardMode>;
    t.session_is_keyboard_mode_supported = [](Uuid id, std::string mode) -> SyncResult {
        const auto s = find(id);
        if (!s) {
            return Value(false);
        }
        const auto& modes = s->peer().keyboardModes;
        // A mode counts as supported only when it exactly matches an entry in the peer's list.
        return Value(std::find(modes.begin(), modes.end(), mode) != modes.end());
    };
    t.session_get_reverse_mouse_wheel_sync = [](Uuid id) -> SyncResult {
        return optText(settingOf(id, kReverseWheel));
    };
    t.session_set_reverse_mouse_wheel = writeSetting<kReverseWheel>;
    t.session_get_trackpad_speed = [](Reply r, Uuid id) { r.ok(optInt(settingOf(id, kTrackpadSpeed))); };
    t.session_set_trackpad_speed = writeIntSetting<kTrackpadSpeed>;
    t.session_toggle_privacy_mode = [](Reply r, Uuid id, std::string implKey, bool on) {
        record(id, "toggle_privacy_mode", {{"impl_key", implKey}, {"on", on}});
        // Sets the toggle directly rather than flipping it. The implementation key is written only
        // when turning on, so after turning off the last key stays stored.
        setToggle(id, "privacy-mode", on);
        if (on) {
            setPeerValue(id, "privacy-mode-impl-key", implKey);
        }
        if (auto s = find(id)) {
            // The event carries no state, so the receiver has to read it back through the toggle
            // getters.
            s->postEvent(json{{"name", "update_privacy_mode"}});
        }
        r.ok();
    };
    t.session_get_displays_as_individual_windows = [](Uuid id) -> SyncResult {
        return optText(settingOf(id, kIndividualWindows));
    };
    t.session_set_displays_as_individual_windows = writeSetting<kIndividualWindows>;
    t.session_get_use_all_my_displays_for_the_remote_session = [](Uuid id) -> SyncResult {
        return optText(settingOf(id, kAllMyDisplays));
    };
    t.session_set_use_all_my_displays_for_the_remote_session = writeSetting<kAllMyDisplays>;
}

} // namespace dz
