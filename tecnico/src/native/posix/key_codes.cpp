/*
 * Maps X11 key codes to USB HID usages: the offset is removed to get the evdev code, the shared PC
 * table answers first and a local table covers the codes beyond it.
 */
#include "native/key_codes.h"

#include <unordered_map>

namespace {

constexpr std::uint32_t kX11Offset = 8;

// evdev codes above the PC range.
const std::unordered_map<std::uint32_t, std::uint32_t>& evdevExtraUsages()
{
    // Built once on first use; a code the PC lookup already answers never reaches this table.
    static const std::unordered_map<std::uint32_t, std::uint32_t> table{
        {85, 0x70094},  {89, 0x70087},  {90, 0x70092},  {91, 0x70093},  {92, 0x7008A},  {93, 0x70088},
        {94, 0x7008B},  {95, 0x7008C},  {96, 0x70058},  {97, 0x700E4},  {98, 0x70054},  {99, 0x70046},
        {100, 0x700E6}, {102, 0x7004A}, {103, 0x70052}, {104, 0x7004B}, {105, 0x70050}, {106, 0x7004F},
        {107, 0x7004D}, {108, 0x70051}, {109, 0x7004E}, {110, 0x70049}, {111, 0x7004C}, {113, 0xC00E2},
        {114, 0xC00EA}, {115, 0xC00E9}, {116, 0x70066}, {117, 0x70067}, {119, 0x70048}, {121, 0x70085},
        {122, 0x70090}, {123, 0x70091}, {124, 0x70089}, {125, 0x700E3}, {126, 0x700E7}, {127, 0x70065},
        {163, 0xC00B5}, {164, 0xC00CD}, {165, 0xC00B6}, {166, 0xC00B7}, {183, 0x70068}, {184, 0x70069},
        {185, 0x7006A}, {186, 0x7006B}, {187, 0x7006C}, {188, 0x7006D}, {189, 0x7006E}, {190, 0x7006F},
        {191, 0x70070}, {192, 0x70071}, {193, 0x70072}, {194, 0x70073},
    };
    return table;
}

} // namespace

// X11 key codes (evdev code + 8), also what Wayland clients of Qt report.
bool isLeftShiftScanCode(std::uint32_t nativeScanCode)
{
    return nativeScanCode == 50;
}

std::uint32_t usbHidFromNativeScanCode(std::uint32_t nativeScanCode)
{
    // Codes below the offset have no evdev code, so they map to 0 rather than wrapping around.
    if (nativeScanCode < kX11Offset) {
        return 0;
    }
    // Example: native code 9 becomes evdev code 1 and is looked up in the PC table.
    const std::uint32_t evdev = nativeScanCode - kX11Offset;
    if (const std::uint32_t usage = usbHidFromPcScanCode(evdev)) {
        return usage;
    }
    const auto& extra = evdevExtraUsages();
    const auto it = extra.find(evdev);
    // A code in neither table gives 0, the unknown value.
    return it == extra.end() ? 0 : it->second;
}

// Qt does not report the lock keys here; the peer keeps its own.
KeyLockState nativeKeyLockState()
{
    return {};
}
