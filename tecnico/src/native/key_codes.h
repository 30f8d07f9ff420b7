// Native keyboard facts Qt does not tell apart.
#pragma once

#include <cstdint>

// True when the native scan code of a Shift key event is the left Shift key.
bool isLeftShiftScanCode(std::uint32_t nativeScanCode);

// The USB HID usage (page × 65536 + id) of the key a key event's native scan code names; 0
// when unknown. Windows: the set 1 scan code with 0x100 for the extended (0xE0) prefix, as Qt
// reports it; POSIX: the X11 key code, the evdev code + 8.
std::uint32_t usbHidFromNativeScanCode(std::uint32_t nativeScanCode);

// The lock keys of the local keyboard now. Where the system cannot say, all are off.
struct KeyLockState {
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;
};
KeyLockState nativeKeyLockState();

// Shared by both sides: PC set 1 scan codes 0x01..0x58 and evdev codes 1..88 name the same
// keys. 0 for codes outside that range or without a key.
std::uint32_t usbHidFromPcScanCode(std::uint32_t code);
