#pragma once

#include <cstdint>

// The build number of the running Windows, from the system itself rather than from the
// compatibility-shimmed version functions. The POSIX counterpart answers ONDARO_WINDOWS_BUILD
// (default 19045), so version-dependent code runs here too.
// Throws std::runtime_error when the number cannot be read.
uint32_t getWindowsTargetBuildNumber();
