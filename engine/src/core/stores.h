#pragma once

#include <map>
#include <string>

namespace dz {

// The engine's option stores, each a JSON file in the config folder. Shared by every window
// and every engine thread under one lock; a store is read again when its file changed, so
// other processes (the connection manager) and a reloaded library see the same values. A change
// holds an advisory lock on "<file>.lock" beside the store and reads the file again under it, so
// processes that write at once never lose each other's keys.
enum class StoreId {
    Server,      // options.json: main_get_option, main_set_option
    Local,       // local.json: main_get_local_option
    LocalUi,     // local_ui.json: get_local_ui_option
    UserDefault, // user_default.json: main_get_user_default_option
    Device,      // device.json: keyboard layout, voice-call devices
    Socks,       // socks.json: proxy address, user name, password
    Peer,        // peers.json: per peer id
    PeerUi,      // peers_ui.json: per peer id, the application's own
    Identity,    // identity.json: own ID, UUID, passwords, PIN, 2FA secret, bot token, trusted devices
    Recent,      // recent_peers.json: per peer id, what was learnt when connecting to it
    Caches,      // caches.json: favourites, address-book and device-group caches
};

namespace stores {

// The empty text when unset.
std::string get(StoreId store, const std::string& key);
// An empty value removes the key. Throws std::runtime_error when the file cannot be written;
// the store then keeps its old values.
void set(StoreId store, const std::string& key, const std::string& value);
// Several keys in one write: all of them change, or none.
void setMany(StoreId store, const std::map<std::string, std::string>& values);

std::string getPeer(StoreId store, const std::string& id, const std::string& key);
void setPeer(StoreId store, const std::string& id, const std::string& key, const std::string& value);

// Every peer of a per-peer store with its text values.
std::map<std::string, std::map<std::string, std::string>> allPeers(StoreId store);
// Removes a peer with all its keys.
void removePeer(StoreId store, const std::string& id);

// Every text value of a flat store.
std::map<std::string, std::string> all(StoreId store);

// Drops what is cached, so the next access reads the files.
void forget();

} // namespace stores
} // namespace dz
