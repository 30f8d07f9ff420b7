// A key of the session view as the input model sees it, and the state of the local keyboard
// at that moment. The remote page fills both from the toolkit's events.
#pragma once

#include <QSet>
#include <QString>

#include <optional>

#include "common/keyboard_shortcuts.h"

// USB HID usages of the modifier keys (keyboard page).
namespace hid {
constexpr PhysicalKey kControlLeft = 0x700E0;
constexpr PhysicalKey kShiftLeft = 0x700E1;
constexpr PhysicalKey kAltLeft = 0x700E2;
constexpr PhysicalKey kMetaLeft = 0x700E3;
constexpr PhysicalKey kControlRight = 0x700E4;
constexpr PhysicalKey kShiftRight = 0x700E5;
constexpr PhysicalKey kAltRight = 0x700E6;
constexpr PhysicalKey kMetaRight = 0x700E7;

// Left and right Control, Shift, Alt and GUI keys.
constexpr bool isModifier(PhysicalKey key)
{
    return key >= kControlLeft && key <= kMetaRight;
}
} // namespace hid

// The logical keys the modifier tracking tells apart; a modifier reported without a side is
// `other` here.
enum class LogicalKey {
    other,
    altLeft,
    altRight,
    controlLeft,
    controlRight,
    shiftLeft,
    shiftRight,
    metaLeft,
    metaRight,
    superKey,
    altGraph,
};

struct UiKeyEvent {
    enum class Kind { down, repeat, up };
    Kind kind = Kind::down;
    PhysicalKey physicalKey = 0;
    LogicalKey logicalKey = LogicalKey::other;
    // What the key types; empty when nothing.
    QString character;
    // Milliseconds, as the toolkit stamps the event.
    qint64 timeStamp = 0;

    bool isDown() const { return kind == Kind::down; }
    bool isUp() const { return kind == Kind::up; }
};

// The binding name of the event's physical key, or nothing.
inline std::optional<QString> shortcutKeyNameForEvent(const UiKeyEvent& event)
{
    return physicalKeyName(event.physicalKey);
}

// The local keyboard as the hardware reports it now.
struct HardwareKeyboardState {
    QSet<PhysicalKey> physicalKeysPressed;
    bool altGraphPressed = false;

    bool controlPressed() const { return either(hid::kControlLeft, hid::kControlRight); }
    bool shiftPressed() const { return either(hid::kShiftLeft, hid::kShiftRight); }
    bool altPressed() const { return either(hid::kAltLeft, hid::kAltRight); }
    bool metaPressed() const { return either(hid::kMetaLeft, hid::kMetaRight); }

private:
    bool either(PhysicalKey a, PhysicalKey b) const
    {
        return physicalKeysPressed.contains(a) || physicalKeysPressed.contains(b);
    }
};
