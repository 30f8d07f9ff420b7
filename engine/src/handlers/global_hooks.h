#pragma once

#include <cstdint>
#include <string>

// What the test hooks of the global families reach (src/global_hooks.cpp).
namespace dz {

// Holds ID changes in their running state until called with false.
void holdIdChange(bool on);

// The mouse and click times the settings and connection-manager guards read (ms since epoch).
void setMouseTime(double ms);
void setClickTime(double ms);

// Adds a client (its JSON; missing keys get their defaults, a missing or taken id the next
// free one), posts "add_connection" to the connection manager and returns the id; -1 for
// text that is not a JSON object.
int32_t cmAddClient(const std::string& json);
// Ends a client's connection and posts "on_client_remove": with `close` it leaves the list,
// otherwise it stays marked disconnected. False when there is no such client.
bool cmRemoveClient(int32_t id, bool close);

} // namespace dz
