#include "native/key_codes.h"

// X11 key codes (evdev code + 8), also what Wayland clients of Qt report.
bool isLeftShiftScanCode(std::uint32_t nativeScanCode)
{
    return nativeScanCode == 50;
}
