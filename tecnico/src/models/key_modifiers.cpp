/*
 * Tracks the modifier keys held in a session view and matches keys against local UI shortcuts. One
 * table maps each sided logical modifier to its flag in KeyModifiers and its slot in
 * ToReleaseKeys. A key-down sets the flag and stores a key-up to replay later; a key-up undoes
 * both. The shortcut helpers work with LocalUiShortcutDispatcher: they match a key against the
 * bindings, press again on the peer the modifiers held through a view-only shortcut, and resync
 * the flags once view-only ends.
 */
#include "models/key_modifiers.h"

#include <QJsonArray>
#include <QJsonObject>

#include "common/detached.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/local_ui_shortcuts.h"
#include "models/shortcut_settings.h"

namespace {

// The pointer-to-member `flag` lets one code path set any of the four flags. Left and right share
// a flag, so the key-up of either side clears it.
struct ModifierRow {
    LogicalKey key;
    bool KeyModifiers::*flag;
    ToReleaseKeys::Slot slot;
};

// In the order the keys are looked up.
constexpr std::array<ModifierRow, 9> kModifierRows{{
    {LogicalKey::altLeft, &KeyModifiers::alt, ToReleaseKeys::leftAlt},
    {LogicalKey::altRight, &KeyModifiers::alt, ToReleaseKeys::rightAlt},
    {LogicalKey::controlLeft, &KeyModifiers::ctrl, ToReleaseKeys::leftControl},
    {LogicalKey::controlRight, &KeyModifiers::ctrl, ToReleaseKeys::rightControl},
    {LogicalKey::shiftLeft, &KeyModifiers::shift, ToReleaseKeys::leftShift},
    {LogicalKey::shiftRight, &KeyModifiers::shift, ToReleaseKeys::rightShift},
    {LogicalKey::metaLeft, &KeyModifiers::command, ToReleaseKeys::leftMeta},
    {LogicalKey::metaRight, &KeyModifiers::command, ToReleaseKeys::rightMeta},
    {LogicalKey::superKey, &KeyModifiers::command, ToReleaseKeys::super},
}};

// A linear search of the nine rows. It returns null for `other`, altGraph and every non-modifier
// key.
const ModifierRow* rowFor(LogicalKey key)
{
    for (const ModifierRow& row : kModifierRows) {
        if (row.key == key) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

bool ToReleaseKeys::isEmpty() const
{
    return std::all_of(m_slots.begin(), m_slots.end(), [](const auto& s) { return !s.has_value(); });
}

void ToReleaseKeys::release(const std::function<void(const UiKeyEvent&)>& handler) const
{
    // A copy is taken before the handler runs, so the handler may clear this slot while it works.
    for (int s = 0; s < count; ++s) {
        // A copy: the handler empties the slot it is given.
        if (const std::optional<UiKeyEvent> keyUp = m_slots[s]) {
            handler(*keyUp);
        }
    }
}

void KeyModifiers::handleKeyDownEventModifiers(const UiKeyEvent& event)
{
    const ModifierRow* row = rowFor(event.logicalKey);
    if (!row) {
        return;
    }
    this->*(row->flag) = true;
    // A copy of the key-down with kind `up` and no character, so replaying it releases the same
    // physical key. It keeps the key-down's timestamp.
    UiKeyEvent keyUp = event;
    keyUp.kind = UiKeyEvent::Kind::up;
    keyUp.character.clear();
    toReleaseKeys.set(row->slot, keyUp);
}

void KeyModifiers::handleKeyUpEventModifiers(const UiKeyEvent& event)
{
    const ModifierRow* row = rowFor(event.logicalKey);
    if (!row) {
        return;
    }
    this->*(row->flag) = false;
    toReleaseKeys.set(row->slot, std::nullopt);
}

void KeyModifiers::resetFlags()
{
    shift = ctrl = alt = command = false;
}

void KeyModifiers::syncFromHeld(const QSet<PhysicalKey>& held)
{
    // Only the held set is known here, so AltGr counts as not pressed.
    const HardwareKeyboardState keyboard{held, false};
    ctrl = keyboard.controlPressed();
    alt = keyboard.altPressed();
    shift = keyboard.shiftPressed();
    command = keyboard.metaPressed();
}

std::optional<QString> matchUiShortcut(const ShortcutConfig& active, bool cameraView, PhysicalKey key, bool alt,
                                       bool meta, bool ctrl, bool shift)
{
    Q_UNUSED(meta) // the platform's primary modifier is Control
    if (cameraView) {
        return std::nullopt;
    }
    const std::optional<QString> name = physicalKeyName(key);
    // A key without a binding name, shortcuts turned off, or pass-through turned on all match
    // nothing.
    if (!name || !active.enabled() || active.passThrough()) {
        return std::nullopt;
    }
    // The final test is list equality. It relies on canonicalShortcutModsForSave giving the same
    // order as this list: primary, alt, shift.
    QStringList wanted;
    if (ctrl) {
        wanted << QStringLiteral("primary");
    }
    if (alt) {
        wanted << QStringLiteral("alt");
    }
    if (shift) {
        wanted << QStringLiteral("shift");
    }
    for (const QJsonObject& binding : active.bindings()) {
        const QJsonValue action = binding.value(u"action");
        if (!action.isString() || binding.value(u"key").toString() != *name) {
            continue;
        }
        const QStringList mods = canonicalShortcutModsForSave(shortcutModSetFrom(binding.value(u"mods")));
        // A binding with no modifiers never matches, so a bare key never fires a shortcut. The
        // first matching binding in list order wins.
        if (!mods.isEmpty() && mods == wanted) {
            return action.toString();
        }
    }
    return std::nullopt;
}

std::optional<QString> matchUiShortcut(const ShortcutConfig& active, bool cameraView, PhysicalKey key,
                                       const HardwareKeyboardState& keyboard)
{
    // A key typed with AltGr is treated as text, not as a shortcut.
    if (keyboard.altGraphPressed) {
        return std::nullopt;
    }
    return matchUiShortcut(active, cameraView, key, keyboard.altPressed(), keyboard.metaPressed(),
                           keyboard.controlPressed(), keyboard.shiftPressed());
}

QList<PhysicalKey> restoreUiShortcutModifiers(talvoren::TalvorenImpl& engine, const QUuid& sessionId,
                                              LocalUiShortcutDispatcher& dispatcher, const UiKeyEvent& event,
                                              const HardwareKeyboardState& keyboard, int lockModes)
{
    // The dispatcher drops modifiers no longer held. It returns nothing for key-ups and for
    // modifier keys, keeping them for the next ordinary key-down.
    const QList<PhysicalKey> keys = dispatcher.takeModifiersToRestore(event, keyboard.physicalKeysPressed);
    // `key & 0xFFFF` keeps the low 16 bits of the usage, so 0x700E0 is sent as 0xE0.
    for (PhysicalKey key : keys) {
        // Not awaited: the event's own key follows in call order.
        runDetached(engine.sessionHandleUiKeyEvent(sessionId, QString(), int(key & 0xFFFF), lockModes, true),
                    QStringLiteral("Failed to press a modifier again: "));
    }
    return keys;
}

bool syncUiShortcutModifiersAfterViewOnly(LocalUiShortcutDispatcher& dispatcher, KeyModifiers& modifiers,
                                          const UiKeyEvent& event, const HardwareKeyboardState& keyboard)
{
    // The dispatcher resumes at most once per view-only shortcut; without one pending, the flags
    // stay as they are.
    if (!dispatcher.resumeModifiersAfterViewOnly(event.physicalKey, keyboard.physicalKeysPressed)) {
        return false;
    }
    modifiers.syncFromHeld(keyboard.physicalKeysPressed);
    return true;
}

void tryDispatchUiShortcut(WindowContext& ctx, LocalUiShortcutDispatcher& dispatcher, const UiKeyEvent& event,
                           const HardwareKeyboardState& keyboard, bool cameraView, bool viewOnly)
{
    // The match is lazy. The dispatcher calls it only for a key-down that has not already fired,
    // and the setting is read at that moment.
    const auto match = [&ctx, &event, &keyboard, cameraView]() {
        return matchUiShortcut(ShortcutSettings::config(ctx, true), cameraView, event.physicalKey, keyboard);
    };
    (void)dispatcher.tryDispatch(event, match, viewOnly);
}

void resetModifiers(KeyModifiers& modifiers, LocalUiShortcutDispatcher* dispatcher, bool bundleClosed)
{
    modifiers.resetFlags();
    // The dispatcher may be null. While the session stays open, its pending key-up actions survive
    // leaving the view.
    if (bundleClosed && dispatcher) {
        dispatcher->clear();
    }
}
