/*
 * Packs up to four dotted parts as base-10000 digits, so "1.2.3" gives
 * ((1·10000+2)·10000+3)·10000+0 = 1000200030000.
 */
#include "core/version.h"

#include <algorithm>
#include <cctype>

namespace dz {

int64_t versionToNumber(const std::string& version)
{
    constexpr int kParts = 4;
    constexpr int64_t kBase = 10000;
    int64_t number = 0;
    size_t pos = 0;
    for (int i = 0; i < kParts; ++i) {
        int64_t part = 0;
        // Once past the end of the text, pos is size+1 and every remaining part stays 0.
        if (pos <= version.size()) {
            const size_t end = std::min(version.find('.', pos), version.size());
            for (size_t j = pos; j < end && std::isdigit(static_cast<unsigned char>(version[j])); ++j) {
                part = std::min<int64_t>(part * 10 + (version[j] - '0'), kBase - 1);
            }
            pos = end + 1;
        }
        number = number * kBase + part;
    }
    return number;
}

} // namespace dz
