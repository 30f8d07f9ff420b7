// The platform's light or dark setting, without Qt, so the Windows file compiles alone.
#pragma once

#include <optional>

// True for dark, false for light; none where the platform has no setting to read.
std::optional<bool> nativeSystemIsDark();
