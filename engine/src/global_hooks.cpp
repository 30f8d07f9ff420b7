// Test hooks of the global families; the application never calls these.
#include <nlohmann/json.hpp>

#include "dazavozovaz/engine_abi.h"
#include "handlers/global_hooks.h"
#include "handlers/peers.h"

extern "C" {

// While on, an ID change stays running (main_get_async_status answers " ").
DZ_EXPORT void test_hold_id_change(bool on)
{
    dz::holdIdChange(on);
}

// What main_get_mouse_time answers, in milliseconds since the epoch.
DZ_EXPORT void test_set_mouse_time(double ms)
{
    dz::setMouseTime(ms);
}

// What cm_get_click_time answers, in milliseconds since the epoch.
DZ_EXPORT void test_set_click_time(double ms)
{
    dz::setClickTime(ms);
}

// Connects a client to the connection manager; returns its connection id, -1 for bad JSON.
DZ_EXPORT int32_t test_cm_add_client(const char* clientJson)
{
    return dz::cmAddClient(clientJson ? clientJson : "");
}

// Ends a client's connection; with `close` it leaves the list. False when there is none.
DZ_EXPORT bool test_cm_remove_client(int32_t id, bool close)
{
    return dz::cmRemoveClient(id, close);
}

// Records a connection to a peer as the session functions do: `infoJson` holds "username",
// "hostname", "platform" and, to remember it, "password". False for bad arguments.
DZ_EXPORT bool test_record_connected(const char* id, const char* infoJson)
{
    const auto info = nlohmann::json::parse(infoJson ? infoJson : "", nullptr, false);
    if (!id || !*id || !info.is_object()) {
        return false;
    }
    try {
        auto text = [&](const char* key) { return info.value(key, std::string()); };
        dz::peers::recordConnected(id, {text("username"), text("hostname"), text("platform")});
        if (info.contains("password")) {
            dz::peers::rememberPassword(id, text("password"));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // extern "C"
