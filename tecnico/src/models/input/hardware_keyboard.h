// The local keyboard as the session's key path needs it: which keys are held and which locks
// are on, and the toolkit's key events in the input model's form.
#pragma once

#include <QObject>

#include <functional>
#include <optional>

#include "models/key_event.h"
#include "native/key_codes.h"

class QKeyEvent;
class WindowContext;

// One per window. Held keys follow the key events the window's session views receive; the
// locks come from the system (tests give their own reader).
class HardwareKeyboard final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HardwareKeyboard)
public:
    using LockReader = std::function<KeyLockState()>;

    explicit HardwareKeyboard(QObject* parent = nullptr);
    static HardwareKeyboard& of(WindowContext& ctx);

    // Down and repeat hold the key; up lets it go.
    void onKeyEvent(const UiKeyEvent& event);
    HardwareKeyboardState state() const { return m_state; }
    // 2 Caps Lock + 4 Num Lock + 8 Scroll Lock.
    int lockModes() const;
    void setLockReader(LockReader reader) { m_readLocks = std::move(reader); }
    // Keys held while the window lost the keyboard are not seen going up.
    void clear() { m_state = {}; }

private:
    HardwareKeyboardState m_state;
    LockReader m_readLocks;
};

int lockModesOf(const KeyLockState& locks);

// The logical key of a modifier told apart by its physical key; AltGr by Qt's own key.
LogicalKey logicalKeyOf(PhysicalKey physical, int qtKey);

// A key event of the toolkit; repeats are Qt's auto-repeated presses, and the releases Qt puts
// between them are nothing. Control characters are not a character.
std::optional<UiKeyEvent> uiKeyEventFrom(const QKeyEvent& event);
