#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace dz {

// A session id as the application sends it: 16 bytes in the order of the text form.
using Uuid = std::array<uint8_t, 16>;

// The 36-character hyphenated text form, lower case.
std::string uuidToString(const Uuid& id);

} // namespace dz
