#include "native/key_codes.h"

// Set 1 scan codes: left Shift is 0x2A, right Shift 0x36.
bool isLeftShiftScanCode(std::uint32_t nativeScanCode)
{
    return nativeScanCode == 0x2A;
}
