#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// Small helpers of the global handler families.
namespace dz::global {

// Posts an event to every global stream of the main window.
void postToMain(const nlohmann::json& event);
// Posts an event to every global stream of the connection manager.
void postToCm(const nlohmann::json& event);

// Milliseconds since the Unix epoch.
int64_t nowMs();

// `length` characters drawn uniformly from `alphabet` by the system's random source.
std::string randomText(std::string_view alphabet, size_t length);

// The text without leading and trailing blanks.
std::string trimmed(const std::string& s);

} // namespace dz::global
