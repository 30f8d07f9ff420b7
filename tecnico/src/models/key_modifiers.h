// The modifier keys the user holds in a session view, the key-ups that release them on the
// peer when the pointer leaves, and the matching of keys to shortcuts in view-only sessions.
// The input model's key path calls these.
#pragma once

#include <QSet>
#include <QString>
#include <QUuid>

#include <array>
#include <functional>
#include <optional>

#include "common/keyboard_shortcuts.h"
#include "models/key_event.h"

class LocalUiShortcutDispatcher;
class WindowContext;

namespace talvoren {
class TalvorenImpl;
}

// One key-up per modifier key held, made from its key-down, to replay on leaving the view.
class ToReleaseKeys final {
public:
    enum Slot { leftShift, rightShift, leftControl, rightControl, leftAlt, rightAlt, leftMeta, rightMeta, super, count };

    const std::optional<UiKeyEvent>& slot(Slot s) const { return m_slots[s]; }
    void set(Slot s, std::optional<UiKeyEvent> keyUp) { m_slots[s] = std::move(keyUp); }
    bool isEmpty() const;

    // Hands each stored key-up to the handler, in slot order; the handler may empty slots.
    void release(const std::function<void(const UiKeyEvent&)>& handler) const;

private:
    std::array<std::optional<UiKeyEvent>, count> m_slots;
};

// The input model's modifier flags and their key-ups.
struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool command = false;
    ToReleaseKeys toReleaseKeys;

    // A modifier's key-down sets its flag and keeps a key-up for its slot; other keys do nothing.
    void handleKeyDownEventModifiers(const UiKeyEvent& event);
    // A modifier's key-up clears its flag (even while the other side's key is held) and its slot.
    void handleKeyUpEventModifiers(const UiKeyEvent& event);
    // All four flags false; the slots stay.
    void resetFlags();
    // The flags as the held keys say.
    void syncFromHeld(const QSet<PhysicalKey>& held);
};

// The action bound to the key with exactly these modifiers (Control is "primary", Meta is not
// used), when shortcuts are on and pass-through is off; nothing in a camera view. `active` is
// the setting restricted to this platform.
std::optional<QString> matchUiShortcut(const ShortcutConfig& active, bool cameraView, PhysicalKey key, bool alt,
                                       bool meta, bool ctrl, bool shift);
// The same with the local keyboard's state; AltGr held matches nothing.
std::optional<QString> matchUiShortcut(const ShortcutConfig& active, bool cameraView, PhysicalKey key,
                                       const HardwareKeyboardState& keyboard);

// Before a key goes to the peer: presses again the modifiers held through a view-only shortcut
// (session_handle_ui_key_event, not awaited). Answers the keys it pressed.
QList<PhysicalKey> restoreUiShortcutModifiers(talvoren::TalvorenImpl& engine, const QUuid& sessionId,
                                              LocalUiShortcutDispatcher& dispatcher, const UiKeyEvent& event,
                                              const HardwareKeyboardState& keyboard, int lockModes);
// After view-only ended: true when the dispatcher asks for the modifiers to be resumed; the
// flags then follow the held keys.
bool syncUiShortcutModifiersAfterViewOnly(LocalUiShortcutDispatcher& dispatcher, KeyModifiers& modifiers,
                                          const UiKeyEvent& event, const HardwareKeyboardState& keyboard);

// The view-only key path: offers the key to the dispatcher with the window's shortcut setting
// for this platform; the key goes no further whatever the answer.
void tryDispatchUiShortcut(WindowContext& ctx, LocalUiShortcutDispatcher& dispatcher, const UiKeyEvent& event,
                           const HardwareKeyboardState& keyboard, bool cameraView, bool viewOnly);
// Leaving the view: the flags go; a closed bundle's dispatcher forgets its pending state too.
void resetModifiers(KeyModifiers& modifiers, LocalUiShortcutDispatcher* dispatcher, bool bundleClosed);
