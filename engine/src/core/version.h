#pragma once

#include <cstdint>
#include <string>

namespace dz {

// A number for a dotted version text such that numbers compare as the versions do: up to four
// parts, each the leading digits of its part (at most 9999); missing parts count as 0.
int64_t versionToNumber(const std::string& version);

} // namespace dz
