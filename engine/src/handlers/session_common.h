#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/stores.h"
#include "core/uuid.h"
#include "core/value.h"
#include "session/session.h"

// What the session handler files share. Calls for a session the engine does not know answer
// as the engine does for one that ended: getters give nothing, the rest does nothing.
namespace dz::sessionh {

inline std::shared_ptr<sim::Session> find(const Uuid& id)
{
    return sim::findSession(id);
}

// Records one call with its fields; the session's test hook shows them in order.
inline void record(const Uuid& id, const char* fn, nlohmann::json fields = nlohmann::json::object())
{
    if (auto s = find(id)) {
        fields["fn"] = fn;
        s->record(std::move(fields));
    }
}

inline Value optText(const std::optional<std::string>& v)
{
    return v ? Value(*v) : Value();
}

// A per-peer option of the session's peer, or nothing when unset or without a session.
inline std::optional<std::string> peerValue(const Uuid& id, const std::string& key)
{
    auto s = find(id);
    if (!s) {
        return std::nullopt;
    }
    std::string v = stores::getPeer(StoreId::Peer, s->params().peerId, key);
    if (v.empty()) {
        return std::nullopt;
    }
    return v;
}

inline void setPeerValue(const Uuid& id, const std::string& key, const std::string& value)
{
    if (auto s = find(id)) {
        stores::setPeer(StoreId::Peer, s->params().peerId, key, value);
    }
}

inline std::optional<int32_t> toInt(const std::optional<std::string>& v)
{
    if (!v) {
        return std::nullopt;
    }
    try {
        size_t used = 0;
        const int n = std::stoi(*v, &used);
        return used == v->size() ? std::optional<int32_t>(n) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace dz::sessionh
