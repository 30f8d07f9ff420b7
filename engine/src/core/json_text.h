#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace dz {

// JSON text for the application. File names are bytes and need not be UTF-8: such bytes
// become U+FFFD instead of failing the whole answer (or ending a worker thread).
inline std::string jsonText(const nlohmann::json& j)
{
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace dz
