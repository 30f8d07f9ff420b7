#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

namespace dz {

// A copy the caller releases with free(): the texts the test hooks return.
inline char* mallocText(const std::string& s)
{
    auto* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (out) {
        std::memcpy(out, s.c_str(), s.size() + 1);
    }
    return out;
}

} // namespace dz
