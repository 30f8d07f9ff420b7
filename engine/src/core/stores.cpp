#include "core/stores.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/files.h"
#include "core/log.h"

namespace dz::stores {

namespace {

using nlohmann::json;

constexpr size_t kStoreCount = 11;

const char* fileName(StoreId id)
{
    switch (id) {
    case StoreId::Server: return "options.json";
    case StoreId::Local: return "local.json";
    case StoreId::LocalUi: return "local_ui.json";
    case StoreId::UserDefault: return "user_default.json";
    case StoreId::Device: return "device.json";
    case StoreId::Socks: return "socks.json";
    case StoreId::Peer: return "peers.json";
    case StoreId::PeerUi: return "peers_ui.json";
    case StoreId::Identity: return "identity.json";
    case StoreId::Recent: return "recent_peers.json";
    case StoreId::Caches: return "caches.json";
    }
    return "unknown.json";
}

struct Cached {
    bool loaded = false;
    // The file exists but could not be read: it is read again at the next access and never
    // written over meanwhile, or what it holds would be lost.
    bool unreadable = false;
    std::string path;
    files::Stamp stamp;
    json data = json::object();
};

std::mutex g_mutex;
std::array<Cached, kStoreCount> g_cache;

std::string pathOf(StoreId id)
{
    const std::string dir = files::configDir();
    return dir.empty() ? std::string() : dir + "/" + fileName(id);
}

// A file that does not parse is moved aside, never overwritten, so nothing in it is lost.
json parseOrSetAside(const std::string& path, const std::string& text)
{
    std::string problem;
    try {
        json parsed = json::parse(text);
        if (parsed.is_object()) {
            return parsed;
        }
        problem = "not a JSON object";
    } catch (const json::exception& e) {
        problem = e.what();
    }
    const std::string aside = path + ".corrupt";
    if (std::rename(path.c_str(), aside.c_str()) == 0) {
        log::line("store " + path + " is unreadable (" + problem + "); moved to " + aside + ", starting empty");
    } else {
        log::line("store " + path + " is unreadable (" + problem + ") and could not be moved aside");
    }
    return json::object();
}

// Under the lock: the store as its file holds it now.
Cached& current(StoreId id)
{
    Cached& c = g_cache[static_cast<size_t>(id)];
    const std::string path = pathOf(id);
    const files::Stamp now = path.empty() ? files::Stamp{} : files::stamp(path);
    if (c.loaded && !c.unreadable && c.path == path && c.stamp == now) {
        return c;
    }
    c.data = json::object();
    c.path = path;
    c.loaded = true;
    c.unreadable = false;
    if (!path.empty()) {
        try {
            if (auto text = files::readFile(path)) {
                c.data = parseOrSetAside(path, *text);
            }
        } catch (const std::exception& e) {
            c.unreadable = true;
            log::line(std::string("cannot read store: ") + e.what());
        }
    }
    c.stamp = path.empty() ? files::Stamp{} : files::stamp(path);
    return c;
}

// Under the lock, for a change: the store as its file holds it now, read again whatever the
// cache says, with every other process's changes to it kept out until `lock` is released. The
// main program, its "--cm" and "--install" launches all write these stores. The lock file lives
// beside the store, so the first read of a store that does not exist yet is covered too.
Cached& currentForChange(StoreId id, std::optional<files::FileLock>& lock)
{
    const std::string path = pathOf(id);
    if (path.empty()) {
        throw std::runtime_error("no config folder: set ONDARO_CONFIG_DIR or HOME");
    }
    files::ensureDir(path.substr(0, path.find_last_of('/')));
    lock.emplace(path + ".lock");
    // A stamp can repeat (a freed inode reused within one clock tick), so never trust it here.
    g_cache[static_cast<size_t>(id)].loaded = false;
    return current(id);
}

void write(Cached& c, json next)
{
    if (c.unreadable) {
        throw std::runtime_error("cannot read " + c.path + ", so it is not written over");
    }
    files::writeAtomically(c.path, next.dump(1));
    c.data = std::move(next);
    c.stamp = files::stamp(c.path);
}

std::string textAt(const json& object, const std::string& key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

std::string get(StoreId store, const std::string& key)
{
    std::lock_guard lock(g_mutex);
    return textAt(current(store).data, key);
}

void set(StoreId store, const std::string& key, const std::string& value)
{
    setMany(store, {{key, value}});
}

void setMany(StoreId store, const std::map<std::string, std::string>& values)
{
    std::lock_guard lock(g_mutex);
    std::optional<files::FileLock> fileLock;
    Cached& c = currentForChange(store, fileLock);
    json next = c.data;
    for (const auto& [key, value] : values) {
        if (value.empty()) {
            next.erase(key);
        } else {
            next[key] = value;
        }
    }
    if (next == c.data) {
        return;
    }
    write(c, std::move(next));
    for (const auto& [key, value] : values) {
        log::line(std::string(fileName(store)) + (value.empty() ? ": cleared " : ": set ") + key);
    }
}

std::string getPeer(StoreId store, const std::string& id, const std::string& key)
{
    std::lock_guard lock(g_mutex);
    const json& data = current(store).data;
    const auto it = data.find(id);
    return it != data.end() && it->is_object() ? textAt(*it, key) : std::string();
}

void setPeer(StoreId store, const std::string& id, const std::string& key, const std::string& value)
{
    std::lock_guard lock(g_mutex);
    std::optional<files::FileLock> fileLock;
    Cached& c = currentForChange(store, fileLock);
    json next = c.data;
    if (value.empty()) {
        const auto it = next.find(id);
        if (it != next.end() && it->is_object()) {
            it->erase(key);
            if (it->empty()) {
                next.erase(it);
            }
        }
    } else {
        json& peer = next[id];
        if (!peer.is_object()) {
            peer = json::object();
        }
        peer[key] = value;
    }
    if (next == c.data) {
        return;
    }
    write(c, std::move(next));
    log::line(std::string(fileName(store)) + (value.empty() ? ": cleared " : ": set ") + id + "/" + key);
}

std::map<std::string, std::map<std::string, std::string>> allPeers(StoreId store)
{
    std::lock_guard lock(g_mutex);
    std::map<std::string, std::map<std::string, std::string>> out;
    for (const auto& [id, peer] : current(store).data.items()) {
        if (!peer.is_object()) {
            continue;
        }
        auto& values = out[id];
        for (const auto& [k, v] : peer.items()) {
            if (v.is_string()) {
                values.emplace(k, v.get<std::string>());
            }
        }
    }
    return out;
}

void removePeer(StoreId store, const std::string& id)
{
    std::lock_guard lock(g_mutex);
    std::optional<files::FileLock> fileLock;
    Cached& c = currentForChange(store, fileLock);
    if (!c.data.contains(id)) {
        return;
    }
    json next = c.data;
    next.erase(id);
    write(c, std::move(next));
    log::line(std::string(fileName(store)) + ": removed " + id);
}

std::map<std::string, std::string> all(StoreId store)
{
    std::lock_guard lock(g_mutex);
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : current(store).data.items()) {
        if (v.is_string()) {
            out.emplace(k, v.get<std::string>());
        }
    }
    return out;
}

void forget()
{
    std::lock_guard lock(g_mutex);
    for (auto& c : g_cache) {
        c = Cached{};
    }
}

} // namespace dz::stores
