// Native keyboard facts Qt does not tell apart.
#pragma once

#include <cstdint>

// True when the native scan code of a Shift key event is the left Shift key.
bool isLeftShiftScanCode(std::uint32_t nativeScanCode);
