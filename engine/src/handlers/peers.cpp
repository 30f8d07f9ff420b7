// Recent, favourite and discovered peers, aliases, remembered passwords and the address-book
// and device-group caches. The three load functions answer on the main window's global stream.
#include "handlers/peers.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/family_state.h"
#include "core/scenario.h"
#include "core/stores.h"
#include "handlers/global_util.h"
#include "handlers/install.h"

namespace dz {

namespace {

using nlohmann::json;

// The favourites live under this key in the Caches store as the JSON text of a list of ids.
// main_store_fav writes "" for an empty list, and favourites() parses that as a non-array, so it
// reads as no favourites.
const char* kFavKey = "fav";
// kAbKey and kGroupKey are arrays rather than const char* variables because they serve as the
// const char* template arguments of loadCache, saveCache and clearCache. Only an object with
// static storage can be such an argument; the value of a pointer variable cannot.
constexpr char kAbKey[] = "ab";
constexpr char kGroupKey[] = "group";
const char* kPasswordKey = "password";
const char* kPortForwardsKey = "port_forwards";
const char* kTimeKey = "time";

// In-memory bookkeeping for one run, never written to a store. Every access goes through
// withPeers, which holds the mutex. The "peers" family state clears it and reports it.
struct PeersState {
    std::mutex mutex;
    // Peers recorded since main_get_new_stored_peers last asked, oldest first.
    std::vector<std::string> newStored;
    // Scenario peers removed in this run.
    std::set<std::string> hiddenRecent;
    // LAN scenario peers removed by main_remove_discovered. main_load_lan_peers skips them until
    // the family state is reset.
    std::set<std::string> hiddenLan;
};

// The function-local static is built on first use, and every caller shares this one instance.
PeersState& state()
{
    static PeersState s;
    return s;
}

// Runs f with the lock held and returns its result by value. Callers copy a set out, as
// recentPeers does with hiddenRecent, so that their store and scenario reads run after the lock is
// released.
template <typename F>
auto withPeers(F f)
{
    std::lock_guard lock(state().mutex);
    return f(state());
}

// Gives "" both for a missing key and for a value that is not a string, so a numeric "username"
// reads as empty.
std::string textOf(const json& o, const char* key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// parse is called with exceptions disabled, so bad text yields a discarded value. That value, like
// any other non-array, becomes an empty list.
json storedForwards(const std::string& id)
{
    json list = json::parse(peers::portForwards(id), nullptr, false);
    return list.is_array() ? list : json::array();
}

// A peer in the full form of the peer directory, without secrets: remembered passwords stay
// in the engine.
json fullForm(const std::string& id, const json& known)
{
    // An alias set in the Peer store wins over the alias the known fields carry. forceAlwaysRelay
    // becomes the string "true" only when the stored flag is exactly "Y".
    const std::string alias = stores::getPeer(StoreId::Peer, id, "alias");
    return json{{"id", id},
                {"hash", ""},
                {"password", ""},
                {"username", textOf(known, "username")},
                {"hostname", textOf(known, "hostname")},
                {"platform", textOf(known, "platform")},
                {"alias", alias.empty() ? textOf(known, "alias") : alias},
                {"tags", json::array()},
                {"forceAlwaysRelay", stores::getPeer(StoreId::Peer, id, "force-always-relay") == "Y" ? "true" : "false"},
                {"rdpPort", stores::getPeer(StoreId::Peer, id, "rdp_port")},
                {"rdpUsername", stores::getPeer(StoreId::Peer, id, "rdp_username")},
                {"loginName", ""},
                {"device_group_name", ""},
                {"note", ""},
                {"same_server", nullptr}};
}

// One recent peer. Stored peers carry their fields without "id" and the time in milliseconds from
// kTimeKey. Scenario-only peers keep their whole scenario entry and time 0.
struct Known {
    std::string id;
    json fields;
    int64_t time = 0;
};

// The scenario's entry of a recent peer, without its id.
json scenarioRecent(const std::string& id)
{
    // Linear scan; the first scenario entry with this id wins. An id absent from the scenario
    // gives an empty object.
    for (const auto& p : scenario()->global.recentPeers) {
        if (textOf(p, "id") == id) {
            json fields = p;
            fields.erase("id");
            return fields;
        }
    }
    return json::object();
}

// Stored peers newest first, then the scenario's that were neither stored nor removed.
std::vector<Known> recentPeers()
{
    std::vector<Known> out;
    // Each stored recent peer starts from its scenario entry. Its stored values are then laid over
    // that entry, leaving out the remembered password.
    for (const auto& [id, values] : stores::allPeers(StoreId::Recent)) {
        // What a connection learns replaces the scenario's; what it cannot learn (the alias the
        // user gave) stays.
        json fields = scenarioRecent(id);
        for (const auto& [k, v] : values) {
            if (k != kPasswordKey) {
                fields[k] = v;
            }
        }
        // A missing time gives 0. atoll also gives 0 for text that is not numeric, so such peers
        // sort last among the stored ones.
        const auto t = values.find(kTimeKey);
        out.push_back({id, fields, t == values.end() ? 0 : std::atoll(t->second.c_str())});
    }
    // The sort is newest first, and stable, so peers with equal times keep the order allPeers gave
    // them. For example, times 300, 100, 300 come out as the first 300, the second 300, then 100.
    std::stable_sort(out.begin(), out.end(), [](const Known& a, const Known& b) { return a.time > b.time; });
    // A copy of the hidden set, taken under the lock. It filters only scenario peers: a stored
    // peer stays listed even if its id is hidden.
    const auto hidden = withPeers([](PeersState& s) { return s.hiddenRecent; });
    // Scenario peers come after all stored ones, in scenario order, each with time 0.
    for (const auto& p : scenario()->global.recentPeers) {
        const std::string id = textOf(p, "id");
        // out already holds the scenario peers appended so far. An id listed twice in the scenario
        // is therefore added only once.
        const bool stored = std::any_of(out.begin(), out.end(), [&](const Known& k) { return k.id == id; });
        if (!stored && !hidden.contains(id)) {
            out.push_back({id, p, 0});
        }
    }
    return out;
}

// Builds the whole recent list and returns the fields of the first entry with this id. The result
// is {} for a peer that is neither stored nor a visible scenario peer, including a removed
// scenario peer.
json knownFields(const std::string& id)
{
    for (const auto& k : recentPeers()) {
        if (k.id == id) {
            return k.fields;
        }
    }
    return json::object();
}

// Keeps the stored order and drops entries that are not strings. Missing or unparseable text gives
// an empty list.
std::vector<std::string> favourites()
{
    const json list = json::parse(stores::get(StoreId::Caches, kFavKey), nullptr, false);
    std::vector<std::string> out;
    if (list.is_array()) {
        for (const auto& id : list) {
            if (id.is_string()) {
                out.push_back(id.get<std::string>());
            }
        }
    }
    return out;
}

// With "ids", the listed ids joined by commas, as the engine sends them.
void postPeers(const char* event, const json& peers)
{
    // The ids are joined with commas: peers "a" and "b" give "a,b". An empty list sends "" both as
    // "peers" and as "ids".
    std::string ids;
    for (const auto& p : peers) {
        ids += (ids.empty() ? "" : ",") + textOf(p, "id");
    }
    global::postToMain({{"name", event}, {"peers", peers.empty() ? std::string() : peers.dump()}, {"ids", ids}});
}

// With `scenarioHash`, a scenario peer's "hash" (test data) passes; learnt peers keep "", as
// remembered passwords stay in the engine.
json recentFullForms(const std::set<std::string>* only, bool scenarioHash = false)
{
    // A null `only` takes every recent peer; otherwise only ids in the set are kept. Either way
    // the newest-first order of recentPeers holds.
    json out = json::array();
    for (const auto& k : recentPeers()) {
        if (!only || only->contains(k.id)) {
            json form = fullForm(k.id, k.fields);
            if (scenarioHash) {
                form["hash"] = textOf(k.fields, "hash");
            }
            out.push_back(std::move(form));
        }
    }
    return out;
}

// The caches are the models' own texts; they may carry the login token, so they live only in
// the 0600 store.
template <const char* Key>
void loadCache(Reply r)
{
    // Answers with the stored text as it is. The answer is "" when the cache was never saved or
    // has been cleared.
    r.ok(Value(stores::get(StoreId::Caches, Key)));
}

template <const char* Key>
void saveCache(Reply r, std::string text)
{
    // The text is stored without parsing, so any text the model sends is kept.
    stores::set(StoreId::Caches, Key, text);
    r.ok();
}

template <const char* Key>
void clearCache(Reply r)
{
    // Clearing writes "", which loadCache then returns.
    stores::set(StoreId::Caches, Key, "");
    r.ok();
}

} // namespace

namespace peers {

// Writes the three fields and the current time in milliseconds. The time is what makes this peer
// sort first in recentPeers.
void recordConnected(const std::string& id, const PeerInfo& info)
{
    stores::setPeer(StoreId::Recent, id, "username", info.username);
    stores::setPeer(StoreId::Recent, id, "hostname", info.hostname);
    stores::setPeer(StoreId::Recent, id, "platform", info.platform);
    stores::setPeer(StoreId::Recent, id, kTimeKey, std::to_string(global::nowMs()));
    // Erasing before appending keeps each id once, at its latest position: newStored [a, b]
    // becomes [b, a] after connecting to a. Removing the id from hiddenRecent undoes an earlier
    // main_remove_peer for this run.
    withPeers([&](PeersState& s) {
        s.hiddenRecent.erase(id);
        std::erase(s.newStored, id);
        s.newStored.push_back(id);
    });
}

void rememberPassword(const std::string& id, const std::string& password)
{
    // An empty password is stored as "", which rememberedPassword returns and
    // main_peer_has_password reads as none.
    stores::setPeer(StoreId::Recent, id, kPasswordKey, password);
}

std::string rememberedPassword(const std::string& id)
{
    return stores::getPeer(StoreId::Recent, id, kPasswordKey);
}

std::string portForwards(const std::string& id)
{
    // An empty stored value reads as "[]", the counterpart of setPortForwards storing "[]" as "".
    const std::string stored = stores::getPeer(StoreId::Peer, id, kPortForwardsKey);
    return stored.empty() ? "[]" : stored;
}

void setPortForwards(const std::string& id, const std::string& listJson)
{
    // Only the exact text "[]" is stored as empty. Any other text, "[ ]" included, is stored
    // verbatim.
    stores::setPeer(StoreId::Peer, id, kPortForwardsKey, listJson == "[]" ? "" : listJson);
}

} // namespace peers

void installPeerHandlers(HandlerTable& t)
{
    // The first callback clears the three in-memory collections and the second reports them as
    // JSON. Neither touches the stores.
    registerFamilyState(
        "peers",
        [] {
            withPeers([](PeersState& s) {
                s.newStored.clear();
                s.hiddenRecent.clear();
                s.hiddenLan.clear();
            });
        },
        [] {
            return withPeers([](PeersState& s) {
                return json{{"new_stored", s.newStored}, {"hidden_recent", s.hiddenRecent}, {"hidden_lan", s.hiddenLan}};
            });
        });

    // The reply is sent before the list is posted as a load_recent_peers event on the main
    // window's stream.
    t.main_load_recent_peers = [](Reply r) {
        r.ok();
        postPeers("load_recent_peers", recentFullForms(nullptr));
    };
    // Favourites keep their stored order. An id that is no known peer still appears, with its
    // Peer-store alias and settings and empty learnt fields.
    t.main_load_fav_peers = [](Reply r) {
        r.ok();
        json out = json::array();
        for (const auto& id : favourites()) {
            out.push_back(fullForm(id, knownFields(id)));
        }
        postPeers("load_fav_peers", out);
    };
    // LAN peers come only from the scenario, minus those removed in this run.
    t.main_load_lan_peers = [](Reply r) {
        r.ok();
        const auto hidden = withPeers([](PeersState& s) { return s.hiddenLan; });
        json out = json::array();
        for (const auto& p : scenario()->global.lanPeers) {
            const std::string id = textOf(p, "id");
            if (!hidden.contains(id)) {
                out.push_back(fullForm(id, p));
            }
        }
        postPeers("load_lan_peers", out);
    };
    // Non-string entries in the filter are ignored. An empty array selects every recent peer, but
    // an array holding only non-strings selects none, since `only` is then an empty set passed as
    // non-null. The result goes in the reply, as "" when empty, with the scenario hashes included.
    t.main_load_recent_peers_for_ab = [](Reply r, std::string filter) {
        const json ids = json::parse(filter, nullptr, false);
        if (!ids.is_array()) {
            r.fail("INVALID_ARGUMENT", "the filter must be a JSON list of peer ids");
            return;
        }
        std::set<std::string> only;
        for (const auto& id : ids) {
            if (id.is_string()) {
                only.insert(id.get<std::string>());
            }
        }
        const json out = recentFullForms(ids.empty() ? nullptr : &only, true);
        r.ok(Value(out.empty() ? std::string() : out.dump()));
    };
    t.main_get_new_stored_peers = [](Reply r) {
        // exchange hands over the list and leaves it empty, so each recorded connection is
        // reported once. The answer is "" when nothing was recorded since the last call.
        const auto ids = withPeers([](PeersState& s) { return std::exchange(s.newStored, {}); });
        r.ok(Value(ids.empty() ? std::string() : json(ids).dump()));
    };
    t.main_get_last_remote_id = [](Reply r) {
        // The front is the newest stored peer, or the first visible scenario peer when none is
        // stored. The answer is "" when there are no recent peers.
        const auto recent = recentPeers();
        r.ok(Value(recent.empty() ? std::string() : recent.front().id));
    };
    t.main_get_peer_sync = [](std::string id) -> SyncResult {
        // Unknown peers give empty info texts. Their port forwards come from the Peer store alone
        // and parse to a list.
        const json known = knownFields(id);
        return Value(json{{"info",
                           {{"username", textOf(known, "username")},
                            {"hostname", textOf(known, "hostname")},
                            {"platform", textOf(known, "platform")}}},
                          {"port_forwards", storedForwards(id)}}
                         .dump());
    };
    t.main_peer_exists = [](Reply r, std::string id) {
        // True for stored recent peers and for scenario peers not removed in this run.
        const auto recent = recentPeers();
        r.ok(Value(std::any_of(recent.begin(), recent.end(), [&](const Known& k) { return k.id == id; })));
    };
    t.main_peer_has_password = [](Reply r, std::string id) {
        // Any non-empty remembered password counts.
        r.ok(Value(!stores::getPeer(StoreId::Recent, id, kPasswordKey).empty()));
    };
    t.main_forget_password = [](Reply r, std::string id) {
        peers::rememberPassword(id, "");
        r.ok();
    };
    // Both records go: the learnt fields and password in Recent, the alias and settings in Peer.
    // Hiding the id removes the scenario entry too, and dropping it from newStored keeps
    // main_get_new_stored_peers from reporting it.
    t.main_remove_peer = [](Reply r, std::string id) {
        stores::removePeer(StoreId::Recent, id);
        stores::removePeer(StoreId::Peer, id);
        withPeers([&](PeersState& s) {
            s.hiddenRecent.insert(id);
            std::erase(s.newStored, id);
        });
        r.ok();
    };
    t.main_remove_discovered = [](Reply r, std::string id) {
        // Nothing is written to a store, so the peer returns after the family state is reset.
        withPeers([&](PeersState& s) { s.hiddenLan.insert(id); });
        r.ok();
    };
    t.main_set_peer_alias = [](Reply r, std::string id, std::string alias) {
        // An empty alias is stored as "", and fullForm then falls back to the alias in the known
        // fields.
        stores::setPeer(StoreId::Peer, id, "alias", alias);
        r.ok();
    };
    t.main_handle_relay_id = [](Reply r, std::string id) {
        const auto s = scenario();
        // Ids without an entry in the scenario's relayIds are returned unchanged.
        const auto it = s->global.relayIds.find(id);
        r.ok(Value(it == s->global.relayIds.end() ? id : it->second));
    };

    t.main_get_fav = [](Reply r) {
        Value::List out;
        // The favourites as a list of strings, in stored order.
        for (auto& id : favourites()) {
            out.emplace_back(std::move(id));
        }
        r.ok(Value(std::move(out)));
    };
    t.main_store_fav = [](Reply r, std::vector<std::string> favs) {
        // An empty list is stored as "", which favourites() reads back as empty.
        stores::set(StoreId::Caches, kFavKey, favs.empty() ? std::string() : json(favs).dump());
        r.ok();
    };

    // Each address-book and group handler is the cache template bound to its key.
    t.main_load_ab = loadCache<kAbKey>;
    t.main_save_ab = saveCache<kAbKey>;
    t.main_clear_ab = clearCache<kAbKey>;
    t.main_load_group = loadCache<kGroupKey>;
    t.main_save_group = saveCache<kGroupKey>;
    t.main_clear_group = clearCache<kGroupKey>;

    // No network here: nothing to wake, discover or link to.
    t.main_wol = [](Reply r, std::string) { r.ok(); };
    t.main_discover = [](Reply r) { r.ok(); };
    t.main_create_shortcut = [](Reply r, std::string) { r.ok(); };
}

} // namespace dz
