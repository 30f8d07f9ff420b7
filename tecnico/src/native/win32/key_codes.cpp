#include "native/key_codes.h"

#include <windows.h>

#include <unordered_map>

namespace {

constexpr std::uint32_t kExtended = 0x100;

// Codes outside the shared PC range, and every extended (0xE0) code.
const std::unordered_map<std::uint32_t, std::uint32_t>& scanCodeExtraUsages()
{
    static const std::unordered_map<std::uint32_t, std::uint32_t> table{
        // Pause arrives as 0x45 without the prefix; Num Lock is 0x45 with it.
        {0x45, 0x70048},
        {0x54, 0x70046},
        {0x64, 0x70068}, {0x65, 0x70069}, {0x66, 0x7006A}, {0x67, 0x7006B}, {0x68, 0x7006C}, {0x69, 0x7006D},
        {0x6A, 0x7006E}, {0x6B, 0x7006F}, {0x6C, 0x70070}, {0x6D, 0x70071}, {0x6E, 0x70072}, {0x76, 0x70073},
        {0x70, 0x70088}, {0x73, 0x70087}, {0x79, 0x7008A}, {0x7B, 0x7008B}, {0x7D, 0x70089}, {0x7E, 0x70085},
        {kExtended | 0x10, 0xC00B6}, {kExtended | 0x19, 0xC00B5}, {kExtended | 0x1C, 0x70058},
        {kExtended | 0x1D, 0x700E4}, {kExtended | 0x20, 0xC00E2}, {kExtended | 0x22, 0xC00CD},
        {kExtended | 0x24, 0xC00B7}, {kExtended | 0x2E, 0xC00EA}, {kExtended | 0x30, 0xC00E9},
        {kExtended | 0x35, 0x70054}, {kExtended | 0x37, 0x70046}, {kExtended | 0x38, 0x700E6},
        {kExtended | 0x45, 0x70053}, {kExtended | 0x47, 0x7004A}, {kExtended | 0x48, 0x70052},
        {kExtended | 0x49, 0x7004B}, {kExtended | 0x4B, 0x70050}, {kExtended | 0x4D, 0x7004F},
        {kExtended | 0x4F, 0x7004D}, {kExtended | 0x50, 0x70051}, {kExtended | 0x51, 0x7004E},
        {kExtended | 0x52, 0x70049}, {kExtended | 0x53, 0x7004C}, {kExtended | 0x5B, 0x700E3},
        {kExtended | 0x5C, 0x700E7}, {kExtended | 0x5D, 0x70065}, {kExtended | 0x5E, 0x70066},
    };
    return table;
}

} // namespace

// Set 1 scan codes: left Shift is 0x2A, right Shift 0x36.
bool isLeftShiftScanCode(std::uint32_t nativeScanCode)
{
    return nativeScanCode == 0x2A;
}

std::uint32_t usbHidFromNativeScanCode(std::uint32_t nativeScanCode)
{
    const std::uint32_t code = nativeScanCode & 0x1FF;
    const auto& extra = scanCodeExtraUsages();
    if (const auto it = extra.find(code); it != extra.end()) {
        return it->second;
    }
    return (code & kExtended) ? 0 : usbHidFromPcScanCode(code);
}

KeyLockState nativeKeyLockState()
{
    // The low bit of GetKeyState is the toggle state.
    return KeyLockState{(GetKeyState(VK_CAPITAL) & 1) != 0, (GetKeyState(VK_NUMLOCK) & 1) != 0,
                        (GetKeyState(VK_SCROLL) & 1) != 0};
}
