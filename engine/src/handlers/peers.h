#pragma once

#include <string>

// The recent-peers record, for the session functions that connect to a peer.
namespace dz::peers {

struct PeerInfo {
    std::string username;
    std::string hostname;
    std::string platform;
};

// Records that this computer connected to the peer now: it becomes the newest recent peer and
// is reported once by main_get_new_stored_peers.
void recordConnected(const std::string& id, const PeerInfo& info);

// Remembers the peer's password (kept in a 0600 store, never logged); an empty one forgets it.
void rememberPassword(const std::string& id, const std::string& password);
// The remembered password, "" when none.
std::string rememberedPassword(const std::string& id);

// The port forwards of the peer's record, as the JSON text of a list of [local port, remote
// host, remote port]; "[]" when none.
std::string portForwards(const std::string& id);
void setPortForwards(const std::string& id, const std::string& listJson);

} // namespace dz::peers
