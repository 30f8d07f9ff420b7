// The option stores, languages, environment, proxy and server checks.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/engine_state.h"
#include "core/scenario.h"
#include "core/stores.h"
#include "handlers/install.h"

namespace dz {

namespace {

using nlohmann::json;

// "pt" comes twice, as some engines list it: the second name is the one to show.
const char* kLangs = R"js([["en","English"],["pt","Português"],["es","Español"],["pt","Português (Brasil)"]])js";

// A small default set; "reset_canvas" is among them because callers drop it themselves.
const char* kDefaultShortcuts = R"([)"
                                R"({"action":"toggle_fullscreen","key":"f","mods":["primary","shift"]},)"
                                R"({"action":"switch_tab_next","key":"tab","mods":["primary"]},)"
                                R"({"action":"switch_tab_prev","key":"tab","mods":["primary","shift"]},)"
                                R"({"action":"switch_display_next","key":"arrow_right","mods":["primary","alt"]},)"
                                R"({"action":"reset_canvas","key":"0","mods":["primary"]})"
                                R"(])";

// No host holds a line break or another control character, nor a mark that reorders the text
// around it (which would show one address and hold another). Read as UTF-8 bytes.
bool cannotBeHost(std::string_view s)
{
    // Two passes: a byte scan for control characters, then a substring search for each listed
    // mark. "host.example" passes; "a.b\n" fails at the line break.
    static const std::string_view kMarks[] = {
        "\xD8\x9C",                                                                       // U+061C
        "\xE2\x80\x8E", "\xE2\x80\x8F",                                                   // U+200E, U+200F
        "\xE2\x80\xA8", "\xE2\x80\xA9",                                                   // U+2028, U+2029
        "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE", // U+202A..U+202E
        "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9",                 // U+2066..U+2069
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // C0 control bytes and DEL.
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
        // U+0080..U+009F
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            return true;
        }
    }
    for (const std::string_view mark : kMarks) {
        if (s.find(mark) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// A key present in the engine's own map wins even when its value is empty; only a key absent there
// falls back to the process environment, and one unset in both gives "".
std::string envValue(const std::string& key)
{
    // The lambda copies the value out, so nothing refers to the map after withState returns.
    const auto stored = withState([&](EngineState& s) -> std::optional<std::string> {
        const auto it = s.env.find(key);
        return it == s.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    if (stored) {
        return *stored;
    }
    const char* v = std::getenv(key.c_str());
    return v ? v : "";
}

} // namespace

void installOptionHandlers(HandlerTable& t)
{
    // Server options are read and written straight through the store; the sync and async getters
    // answer the same value.
    t.main_get_option = [](Reply r, std::string key) { r.ok(Value(stores::get(StoreId::Server, key))); };
    t.main_get_option_sync = [](std::string key) -> SyncResult { return Value(stores::get(StoreId::Server, key)); };
    t.main_set_option = [](Reply r, std::string key, std::string value) {
        stores::set(StoreId::Server, key, value);
        r.ok();
    };
    // Every server option at once, as a JSON object text.
    t.main_get_options = [](Reply r) {
        json all = json::object();
        for (const auto& [k, v] : stores::all(StoreId::Server)) {
            all[k] = v;
        }
        r.ok(Value(all.dump()));
    };
    t.main_get_local_option = [](std::string key) -> SyncResult { return Value(stores::get(StoreId::Local, key)); };
    t.main_set_local_option = [](Reply r, std::string key, std::string value) {
        stores::set(StoreId::Local, key, value);
        r.ok();
    };
    t.main_get_user_default_option = [](std::string key) -> SyncResult {
        return Value(stores::get(StoreId::UserDefault, key));
    };
    t.main_set_user_default_option = [](Reply r, std::string key, std::string value) {
        stores::set(StoreId::UserDefault, key, value);
        r.ok();
    };
    // Peer options are keyed by peer id, then by key; UI options live in a separate store, PeerUi.
    t.main_get_peer_option = [](Reply r, std::string id, std::string key) {
        r.ok(Value(stores::getPeer(StoreId::Peer, id, key)));
    };
    t.main_get_peer_option_sync = [](std::string id, std::string key) -> SyncResult {
        return Value(stores::getPeer(StoreId::Peer, id, key));
    };
    t.main_set_peer_option = [](Reply r, std::string id, std::string key, std::string value) {
        stores::setPeer(StoreId::Peer, id, key, value);
        r.ok();
    };
    t.main_get_peer_ui_option_sync = [](std::string id, std::string k) -> SyncResult {
        return Value(stores::getPeer(StoreId::PeerUi, id, k));
    };
    t.main_set_peer_ui_option_sync = [](std::string id, std::string k, std::string v) -> SyncResult {
        stores::setPeer(StoreId::PeerUi, id, k, v);
        return {};
    };

    // Values come from the scenario; an unknown key gives an empty text.
    t.main_get_buildin_option = [](std::string key) -> SyncResult {
        const auto s = scenario();
        const auto it = s->buildinOptions.find(key);
        return Value(it == s->buildinOptions.end() ? std::string() : it->second);
    };
    t.main_is_option_fixed = [](std::string key) -> SyncResult { return Value(scenario()->fixedOptions.contains(key)); };
    // The public server is in use exactly when no custom rendezvous server is stored; an empty
    // value counts as unset.
    t.main_is_using_public_server = [](Reply r) {
        r.ok(Value(stores::get(StoreId::Server, "custom-rendezvous-server").empty()));
    };
    // A server listed in the scenario's invalid servers gets that entry's message first; only
    // otherwise is the host check applied, giving "Invalid server" or an empty text. The bool is
    // ignored.
    t.main_test_if_valid_server = [](Reply r, std::string server, bool) {
        const auto s = scenario();
        const auto it = s->invalidServers.find(server);
        if (it != s->invalidServers.end()) {
            r.ok(Value(it->second));
            return;
        }
        r.ok(Value(cannotBeHost(server) ? std::string("Invalid server") : std::string()));
    };

    // An empty list when no proxy is stored; otherwise the proxy, user name and password in that
    // order.
    t.main_get_socks = [](Reply r) {
        const std::string proxy = stores::get(StoreId::Socks, "proxy");
        Value::List out;
        if (!proxy.empty()) {
            out = {Value(proxy), Value(stores::get(StoreId::Socks, "username")),
                   Value(stores::get(StoreId::Socks, "password"))};
        }
        r.ok(Value(std::move(out)));
    };
    t.main_set_socks = [](Reply r, std::string proxy, std::string username, std::string password) {
        // Without an address the user name and password mean nothing: all three go.
        const bool clear = proxy.empty();
        // All three keys are written in one call: main_set_socks("", "u", "p") stores three empty
        // values, after which main_get_socks answers an empty list.
        stores::setMany(StoreId::Socks, {{"proxy", proxy},
                                         {"username", clear ? std::string() : username},
                                         {"password", clear ? std::string() : password}});
        r.ok();
    };

    t.main_change_language = [](Reply r, std::string lang) {
        // The language is kept only in engine state, not in a store.
        withState([&](EngineState& s) { s.language = std::move(lang); });
        r.ok();
    };
    t.main_get_langs = [](Reply r) { r.ok(Value(kLangs)); };
    t.main_get_default_keyboard_shortcuts = []() -> SyncResult { return Value(kDefaultShortcuts); };
    t.main_reload_keyboard_shortcuts = []() -> SyncResult {
        // Only counts reloads; the shortcuts themselves are not read.
        withState([](EngineState& s) { ++s.reloadedShortcuts; });
        return {};
    };
    t.main_get_env = [](std::string key) -> SyncResult { return Value(envValue(key)); };
    // Changes only the engine's map, which envValue consults before the process environment; the
    // process environment is left as it is.
    t.main_set_env = [](std::string key, std::string value) -> SyncResult {
        withState([&](EngineState& s) { s.env[key] = value; });
        return {};
    };
}

} // namespace dz
