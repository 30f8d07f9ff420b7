#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace dz {

// JSON text for the application. File names are bytes and need not be UTF-8: such bytes
// become U+FFFD instead of failing the whole answer (or ending a worker thread).
inline std::string jsonText(const nlohmann::json& j)
{
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Nesting deeper than this in JSON from outside the process (a server's reply) is refused: no
// reply of this system comes near it, and a reply of nested brackets would otherwise cost memory
// and time out of all proportion to its size.
inline constexpr int kMaxOutsideJsonDepth = 128;

// JSON from outside that nests deeper than its limit.
class JsonTooDeep : public std::runtime_error {
public:
    explicit JsonTooDeep(int maxDepth)
        : std::runtime_error("the JSON nests deeper than " + std::to_string(maxDepth) + " levels")
    {
    }
};

// Parses JSON from outside the process; a text that is no JSON gives a discarded value, one
// that opens more than `maxDepth` nested objects and lists throws JsonTooDeep. The depth is
// checked while reading, before anything deeper is built.
inline nlohmann::json parseOutsideJson(const std::string& text, int maxDepth = kMaxOutsideJsonDepth)
{
    return nlohmann::json::parse(
        text,
        [maxDepth](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                               event == nlohmann::json::parse_event_t::array_start;
            if (opens && depth >= maxDepth) {
                throw JsonTooDeep(maxDepth);
            }
            return true;
        },
        false);
}

} // namespace dz
