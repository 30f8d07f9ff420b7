/*
 * Reads the build number from ONDARO_WINDOWS_BUILD as a decimal, using the default when it is
 * unset or empty.
 */
#include "native/build_number.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

uint32_t getWindowsTargetBuildNumber()
{
    constexpr uint32_t kDefaultBuild = 19045;
    const char* text = std::getenv("ONDARO_WINDOWS_BUILD");
    if (!text || !*text) {
        return kDefaultBuild;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // Rejects trailing characters such as "12a", out-of-range values and a leading minus, which
    // strtoull would otherwise wrap around.
    if (*end != '\0' || errno != 0 || *text == '-' || value > std::numeric_limits<uint32_t>::max()) {
        throw std::runtime_error(std::string("ONDARO_WINDOWS_BUILD is not a build number: ") + text);
    }
    return static_cast<uint32_t>(value);
}
