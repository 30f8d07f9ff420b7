// The connection manager's clients: from the scenario and the test hooks, changed by the
// window's answers, permissions, calls and closes.
#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/family_state.h"
#include "core/scenario.h"
#include "handlers/global_hooks.h"
#include "handlers/global_util.h"
#include "handlers/install.h"

namespace dz {

namespace {

using nlohmann::json;

// The only names cm_switch_permission accepts; each is also a boolean key of the defaults in
// normalized.
const std::set<std::string>& permissionNames()
{
    static const std::set<std::string> names = {"keyboard", "clipboard", "audio",       "file",
                                                "restart",  "recording", "block_input", "privacy_mode"};
    return names;
}

// One instance for the process; every access but the reset goes through withClients, which holds
// its mutex.
struct CmState {
    std::mutex mutex;
    // Filled from the scenario at first use after a reset.
    bool loaded = false;
    // Every entry has passed through normalized, so each default key is present with the right
    // kind.
    std::vector<json> clients;
    // Milliseconds since the epoch of the remote side's last click; tests set it.
    double clickTime = 0;
    int chatsSent = 0;
    // What cm_send_chat was asked: {"conn_id", "text"} in order.
    std::vector<json> chats;
    int elevations = 0;
    int switchBacks = 0;
};

CmState& state()
{
    static CmState s;
    return s;
}

// Every key of the client record, so the window's strict reader takes it.
json normalized(json client)
{
    static const json defaults = {{"id", 0},
                                  {"authorized", false},
                                  {"is_file_transfer", false},
                                  {"is_view_camera", false},
                                  {"is_terminal", false},
                                  {"port_forward", ""},
                                  {"name", ""},
                                  {"avatar", ""},
                                  {"peer_id", ""},
                                  {"keyboard", false},
                                  {"clipboard", false},
                                  {"audio", false},
                                  {"file", false},
                                  {"restart", false},
                                  {"recording", false},
                                  {"block_input", false},
                                  {"privacy_mode", false},
                                  {"disconnected", false},
                                  {"from_switch", false},
                                  {"in_voice_call", false},
                                  {"incoming_voice_call", false}};
    for (const auto& [k, v] : defaults.items()) {
        // A numeric default needs an integer, any other default the same JSON type, or the default
        // replaces the value. For example {"id":"7"} gets id 0 and {"authorized":1} gets false.
        const bool sameKind = v.is_number() ? client.contains(k) && client.at(k).is_number_integer()
                                            : client.contains(k) && client.at(k).type() == v.type();
        if (!sameKind) {
            client[k] = v;
        }
    }
    return client;
}

// Under the lock.
std::vector<json>& clients(CmState& s)
{
    // Loads the scenario's clients once; the reset clears loaded, so the next use after it loads
    // them again.
    if (!s.loaded) {
        s.loaded = true;
        for (const auto& c : scenario()->global.cmClients) {
            s.clients.push_back(normalized(c));
        }
    }
    return s.clients;
}

// Takes the mutex and makes sure the clients are loaded before calling f. The std::mutex is not
// recursive, so f must not call withClients, change, removeClient or countUp.
template <typename F>
auto withClients(F f)
{
    CmState& s = state();
    std::lock_guard lock(s.mutex);
    return f(s, clients(s));
}

// Changes the client with that connection id; an id that has gone meanwhile changes nothing.
void change(int32_t id, const std::function<void(json&)>& f)
{
    withClients([&](CmState&, std::vector<json>& list) {
        for (auto& c : list) {
            if (c.at("id") == id) {
                f(c);
                return;
            }
        }
    });
}

void removeClient(int32_t id)
{
    // Erases every entry with that id, connected or not.
    withClients([&](CmState&, std::vector<json>& list) { std::erase_if(list, [&](const json& c) { return c.at("id") == id; }); });
}

void postRemoved(int32_t id, bool close)
{
    // Both the id and the close flag travel as texts: "true" or "false".
    global::postToCm({{"name", "on_client_remove"}, {"id", std::to_string(id)}, {"close", close ? "true" : "false"}});
}

// Takes a pointer to one of CmState's int counters and raises it by one under the lock.
void countUp(int CmState::*field)
{
    withClients([&](CmState& s, std::vector<json>&) { ++(s.*field); });
}

} // namespace

int32_t cmAddClient(const std::string& text)
{
    json client = json::parse(text, nullptr, false);
    if (!client.is_object()) {
        return -1;
    }
    client = normalized(std::move(client));
    const int32_t id = withClients([&](CmState&, std::vector<json>& list) {
        // next ends one above the highest id in the list, and at least 1. With ids 1 and 4 listed,
        // a client asking for 4, 0 or a negative id gets 5, while one asking for 9 keeps 9.
        int32_t next = 1;
        bool taken = false;
        for (const auto& c : list) {
            next = std::max(next, c.at("id").get<int32_t>() + 1);
            taken = taken || c.at("id") == client.at("id");
        }
        if (client.at("id").get<int32_t>() <= 0 || taken) {
            client["id"] = next;
        }
        list.push_back(client);
        return client.at("id").get<int32_t>();
    });
    // Posted after the lock is released, with the client as stored: normalized and with its final
    // id.
    global::postToCm({{"name", "add_connection"}, {"client", client.dump()}});
    return id;
}

bool cmRemoveClient(int32_t id, bool close)
{
    bool found = false;
    // The client is marked disconnected before it may be removed, so with close false it stays
    // listed but flagged; the event is posted outside the lock and only for an id that was found.
    change(id, [&](json& c) {
        found = true;
        c["disconnected"] = true;
    });
    if (found && close) {
        removeClient(id);
    }
    if (found) {
        postRemoved(id, close);
    }
    return found;
}

void setClickTime(double ms)
{
    withClients([&](CmState& s, std::vector<json>&) { s.clickTime = ms; });
}

void installCmHandlers(HandlerTable& t)
{
    // Reset and snapshot of the family state. The snapshot goes through withClients, so reading it
    // after a reset loads the scenario's clients again.
    registerFamilyState(
        "cm",
        [] {
            CmState& s = state();
            std::lock_guard lock(s.mutex);
            s.loaded = false;
            s.clients.clear();
            s.clickTime = 0;
            s.chatsSent = s.elevations = s.switchBacks = 0;
            s.chats.clear();
        },
        [] {
            return withClients([](CmState& s, std::vector<json>& list) {
                return json{{"clients", list},
                            {"click_time", s.clickTime},
                            {"chats_sent", s.chatsSent},
                            {"chats", s.chats},
                            {"elevations", s.elevations},
                            {"switch_backs", s.switchBacks}};
            });
        });

    t.cm_get_clients_state = [](Reply r) {
        r.ok(Value(withClients([](CmState&, std::vector<json>& list) { return json(list).dump(); })));
    };
    // Counts under the lock and compares with the length the window believes it has.
    t.cm_check_clients_length = [](Reply r, uintptr_t length) {
        const size_t count = withClients([](CmState&, std::vector<json>& list) { return list.size(); });
        // Nothing means agreement; any text, the empty one included, a mismatch.
        r.ok(count == length ? Value() : Value(""));
    };
    t.cm_get_clients_length = [](Reply r) {
        r.ok(Value::uint64(withClients([](CmState&, std::vector<json>& list) { return list.size(); })));
    };
    // A refused login removes the client at once, with no event posted; an accepted one only
    // becomes authorized.
    t.cm_login_res = [](Reply r, int32_t id, bool accepted) {
        if (accepted) {
            change(id, [](json& c) { c["authorized"] = true; });
        } else {
            removeClient(id);
        }
        r.ok();
    };
    t.cm_switch_permission = [](Reply r, int32_t id, std::string name, bool enabled) {
        // An unknown name fails before any change; an unknown id answers ok and changes nothing.
        if (!permissionNames().contains(name)) {
            r.fail("INVALID_ARGUMENT", "unknown permission " + name);
            return;
        }
        change(id, [&](json& c) { c[name] = enabled; });
        r.ok();
    };
    // The connection ends; the client stays, marked disconnected, until the window forgets it.
    t.cm_close_connection = [](Reply r, int32_t id) {
        change(id, [](json& c) { c["disconnected"] = true; });
        r.ok();
    };
    // Same effect as cm_close_connection: the client stays listed, marked disconnected.
    t.cm_close_connection_window = [](Reply r, int32_t id) {
        change(id, [](json& c) { c["disconnected"] = true; });
        r.ok();
    };
    // Removes the client only when it is already marked disconnected; a live client with that id
    // stays.
    t.cm_remove_disconnected_connection = [](Reply r, int32_t id) {
        withClients([&](CmState&, std::vector<json>& list) {
            std::erase_if(list, [&](const json& c) { return c.at("id") == id && c.at("disconnected") == true; });
        });
        r.ok();
    };
    t.cm_can_elevate = []() -> SyncResult { return Value(scenario()->global.cmCanElevate); };
    t.cm_elevate_portable = [](Reply r, int32_t) {
        countUp(&CmState::elevations);
        r.ok();
    };
    t.cm_switch_back = [](Reply r, int32_t) {
        countUp(&CmState::switchBacks);
        r.ok();
    };
    // The incoming flag is cleared either way; in_voice_call becomes true only when the call was
    // accepted.
    t.cm_handle_incoming_voice_call = [](Reply r, int32_t id, bool accept) {
        change(id, [&](json& c) {
            c["incoming_voice_call"] = false;
            c["in_voice_call"] = accept;
        });
        r.ok();
    };
    t.cm_close_voice_call = [](Reply r, int32_t id) {
        change(id, [](json& c) {
            c["incoming_voice_call"] = false;
            c["in_voice_call"] = false;
        });
        r.ok();
    };
    // Recorded even for an id that has no client.
    t.cm_send_chat = [](Reply r, int32_t id, std::string text) {
        withClients([&](CmState& s, std::vector<json>&) {
            ++s.chatsSent;
            s.chats.push_back({{"conn_id", id}, {"text", text}});
        });
        r.ok();
    };
    t.cm_check_click_time = [](Reply r, int32_t) { r.ok(); };
    // 0 after a reset until setClickTime sets it.
    t.cm_get_click_time = [](Reply r) {
        r.ok(Value(withClients([](CmState& s, std::vector<json>&) { return s.clickTime; })));
    };
}

} // namespace dz
