// The remote screen's own recognisers: a tap followed by a held or moved second tap, a tap of
// two fingers together, and the classifier of one-finger pans, two-finger pinches and
// three-finger vertical drags.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "common/widgets/standard_gestures.h"

namespace gestures {

// Used twice: the wait after a first tap's up for a second down, and the time a still second
// pointer needs before the drag starts as a hold.
constexpr int kHoldTapTimeoutMs = 300;
// The window, from the first finger's down, within which lifted fingers are counted.
constexpr int kDoubleFingerTapWindowMs = 300;
// Delay of the classifier's debounced state changes and of its return to none after an end.
constexpr int kGestureDebounceMs = 200;

// Reports a hold drag: a tap, then a second press near it that either moves beyond touch slop or
// stays down for 300 ms.
class HoldTapMoveGestureRecognizer final : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~HoldTapMoveGestureRecognizer() override;

    std::function<void(const DragStartDetails&)> onHoldDragStart;
    std::function<void(const DragUpdateDetails&)> onHoldDragUpdate;
    std::function<void(const DragEndDetails&)> onHoldDragEnd;

    bool isPointerAllowed(const PointerEvent& event) const override;
    void addAllowedPointer(const PointerEvent& event) override;
    // Winning the arena starts nothing; the drag starts only in resolve.
    void acceptGesture(int /*pointer*/) override {}
    void rejectGesture(int pointer) override;
    void dispose() override { reset(); }

    // True from resolve until the second pointer's up, a rejection or a reset.
    bool isStarted() const { return m_isStarted; }

private:
    void trackTap(const PointerEvent& event);
    void handleEvent(const PointerEvent& event);
    void registerFirstTap(int pointer);
    void registerSecondTap(int pointer);
    void resolve();
    void reject(int pointer);
    void reset();

    bool m_isStarted = false;
    GestureTimerHandle m_firstTapUpTimer;
    GestureTimerHandle m_secondTapDownTimer;
    // A lifted first tap, held in the arena until a second down or a reset.
    std::unique_ptr<TapTracker> m_firstTap;
    // The second tap's tracker stays in m_trackers.
    std::optional<int> m_secondTap;
    // The last tracked down, whose kind goes into the start details.
    std::optional<PointerEvent> m_lastDownEvent;
    TapTrackers m_trackers;
};

// Reports a tap of two fingers: downs within one window and exactly two pointers lifted when it
// closes.
class DoubleFinerTapGestureRecognizer final : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~DoubleFinerTapGestureRecognizer() override;

    std::function<void(const TapDownDetails&)> onDoubleFinerTapDown;
    std::function<void(const TapDownDetails&)> onDoubleFinerTap;

    bool isPointerAllowed(const PointerEvent& event) const override;
    void addAllowedPointer(const PointerEvent& event) override;
    void acceptGesture(int /*pointer*/) override {}
    void rejectGesture(int pointer) override { reject(pointer); }
    void dispose() override { reset(); }

private:
    void handleEvent(const PointerEvent& event);
    void timeoutCheck();
    void resolve();
    void reject(int pointer);
    void reset();

    GestureTimerHandle m_tapWindowTimer;
    std::optional<PointerEvent> m_lastDownEvent;
    // True while a window is open; timeoutCheck clears it.
    bool m_firstDownSeen = false;
    // Pointers lifted in the current window; cleared when the window closes.
    std::set<int> m_liftedPointers;
    TapTrackers m_trackers;
};

// The classifier's current gesture; none between gestures.
enum class GestureState { none, oneFingerPan, twoFingerScale, threeFingerVerticalDrag };

class CustomTouchGestureRecognizer final : public ScaleGestureRecognizer {
public:
    explicit CustomTouchGestureRecognizer(GestureBinding& binding);
    ~CustomTouchGestureRecognizer() override;

    std::function<void(const DragStartDetails&)> onOneFingerPanStart;
    std::function<void(const DragUpdateDetails&)> onOneFingerPanUpdate;
    std::function<void(const DragEndDetails&)> onOneFingerPanEnd;
    // Fires only when the arena rejects a pointer during a pan.
    std::function<void()> onOneFingerPanCancel;
    std::function<void(const ScaleStartDetails&)> onTwoFingerScaleStart;
    std::function<void(const ScaleUpdateDetails&)> onTwoFingerScaleUpdate;
    std::function<void(const ScaleEndDetails&)> onTwoFingerScaleEnd;
    std::function<void(const DragUpdateDetails&)> onThreeFingerVerticalDragUpdate;

    void rejectGesture(int pointer) override;
    void dispose() override;
    GestureState currentState() const { return m_currentState; }

private:
    void onUpdateDetails(const ScaleUpdateDetails& d);
    void onEndDetails(const ScaleEndDetails& d);
    void startOneFingerPan(const ScaleUpdateDetails& d, const char* logLine);
    void startTwoFingerScale(const ScaleUpdateDetails& d, const char* logLine);
    void debounce(std::function<void()> work);

    GestureState m_currentState = GestureState::none;
    // One timer serves both the debounced starts and the return to none, so scheduling either
    // cancels the other.
    GestureTimerHandle m_debounceTimer;
};

} // namespace gestures
