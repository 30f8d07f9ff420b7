#include "native/native_theme.h"

// No desktop-wide setting is read here: the palette of the platform theme answers.
std::optional<bool> nativeSystemIsDark()
{
    return std::nullopt;
}
