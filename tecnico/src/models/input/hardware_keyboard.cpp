/*
 * Tracks which physical keys and AltGr are held, reads lock states through a replaceable reader,
 * and translates Qt key events into UiKeyEvent values. of() creates one keyboard in the window's
 * registry on first use and returns that same instance afterwards. state() is only as accurate as
 * the events fed to onKeyEvent.
 */
#include "models/input/hardware_keyboard.h"

#include <QKeyEvent>

#include "common/object_registry.h"
#include "common/window_context.h"

HardwareKeyboard::HardwareKeyboard(QObject* parent)
    : QObject(parent)
    , m_readLocks(&nativeKeyLockState)
{
}

HardwareKeyboard& HardwareKeyboard::of(WindowContext& ctx)
{
    // An existing registry entry is returned; otherwise a new keyboard is made and the registry
    // takes ownership of it.
    if (auto* keyboard = ctx.registry().find<HardwareKeyboard>()) {
        return *keyboard;
    }
    return *ctx.registry().adopt(std::make_unique<HardwareKeyboard>());
}

void HardwareKeyboard::onKeyEvent(const UiKeyEvent& event)
{
    const bool held = !event.isUp();
    // A zero physical key is skipped, so it never enters the held set.
    if (event.physicalKey != 0) {
        if (held) {
            m_state.physicalKeysPressed.insert(event.physicalKey);
        } else {
            m_state.physicalKeysPressed.remove(event.physicalKey);
        }
    }
    // Down and repeat set the AltGr flag; up clears it.
    if (event.logicalKey == LogicalKey::altGraph) {
        m_state.altGraphPressed = held;
    }
}

int HardwareKeyboard::lockModes() const
{
    // An empty reader yields a default-constructed KeyLockState.
    return lockModesOf(m_readLocks ? m_readLocks() : KeyLockState{});
}

int lockModesOf(const KeyLockState& locks)
{
    // For example, Caps Lock and Num Lock on gives 2 | 4 = 6.
    return (locks.capsLock ? 2 : 0) | (locks.numLock ? 4 : 0) | (locks.scrollLock ? 8 : 0);
}

LogicalKey logicalKeyOf(PhysicalKey physical, int qtKey)
{
    // AltGr is checked before the physical-key switch, so Qt's AltGr wins over whatever physical
    // key carries it.
    if (qtKey == Qt::Key_AltGr) {
        return LogicalKey::altGraph;
    }
    switch (physical) {
    case hid::kControlLeft:
        return LogicalKey::controlLeft;
    case hid::kControlRight:
        return LogicalKey::controlRight;
    case hid::kShiftLeft:
        return LogicalKey::shiftLeft;
    case hid::kShiftRight:
        return LogicalKey::shiftRight;
    case hid::kAltLeft:
        return LogicalKey::altLeft;
    case hid::kAltRight:
        return LogicalKey::altRight;
    case hid::kMetaLeft:
        return LogicalKey::metaLeft;
    case hid::kMetaRight:
        return LogicalKey::metaRight;
    default:
        // Non-modifier physical keys are Super only by Qt's Super_L or Super_R; everything else is
        // other.
        return qtKey == Qt::Key_Super_L || qtKey == Qt::Key_Super_R ? LogicalKey::superKey : LogicalKey::other;
    }
}

std::optional<UiKeyEvent> uiKeyEventFrom(const QKeyEvent& event)
{
    UiKeyEvent out;
    if (event.type() == QEvent::KeyRelease) {
        // Only the final release of an auto-repeated key becomes an up event.
        if (event.isAutoRepeat()) {
            return std::nullopt;
        }
        out.kind = UiKeyEvent::Kind::up;
    } else {
        out.kind = event.isAutoRepeat() ? UiKeyEvent::Kind::repeat : UiKeyEvent::Kind::down;
    }
    out.physicalKey = usbHidFromNativeScanCode(event.nativeScanCode());
    out.logicalKey = logicalKeyOf(out.physicalKey, event.key());
    const QString text = event.text();
    // Text counts as a character only if it is non-empty and holds no noncharacter or control
    // character; for example, Enter's "\r" gives an empty character.
    bool printable = !text.isEmpty();
    for (const QChar c : text) {
        printable = printable && !c.isNonCharacter() && c.category() != QChar::Other_Control;
    }
    out.character = printable ? text : QString();
    out.timeStamp = qint64(event.timestamp());
    return out;
}
