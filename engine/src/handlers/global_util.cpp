/*
 * Helpers shared by the global handler families: posting a dumped JSON event to every stream whose
 * app type is "main" or "cm", wall-clock milliseconds, random text drawn from an alphabet, and
 * blank trimming.
 */
#include "handlers/global_util.h"

#include <chrono>
#include <random>

#include "core/engine_state.h"

namespace dz::global {

namespace {

void postTo(const char* appType, const nlohmann::json& event)
{
    // Dumped once, so every matching stream gets the same text.
    const std::string text = event.dump();
    postGlobalEvent([appType](const std::string& t) { return t == appType; }, text);
}

} // namespace

void postToMain(const nlohmann::json& event)
{
    postTo("main", event);
}

void postToCm(const nlohmann::json& event)
{
    postTo("cm", event);
}

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string randomText(std::string_view alphabet, size_t length)
{
    std::random_device source;
    // The alphabet must hold at least one character, since the range runs from 0 to size() - 1.
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        out += alphabet[pick(source)];
    }
    return out;
}

std::string trimmed(const std::string& s)
{
    const char* blanks = " \t\r\n";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    // For "  ab \n" the first kept index is 2 and the last 3, giving "ab"; a text of blanks only
    // gives the empty text.
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

} // namespace dz::global
