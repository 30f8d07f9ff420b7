// The standard recognisers over the gesture arena: tap, double tap, long press and scale, and
// the tap tracker the tap-counting recognisers share.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "common/widgets/gesture_arena.h"

namespace gestures {

// A countdown that only marks that its time passed.
class CountdownZoned {
public:
    CountdownZoned(GestureBinding& binding, int ms);
    ~CountdownZoned();
    CountdownZoned(const CountdownZoned&) = delete;
    CountdownZoned& operator=(const CountdownZoned&) = delete;
    bool timeout() const { return *m_timeout; }

private:
    std::shared_ptr<bool> m_timeout = std::make_shared<bool>(false);
    GestureTimerHandle m_timer;
};

// One pointer of a tap-counting recogniser: its arena entry, where and with which buttons it
// went down, and whether the minimum time between two taps has passed since.
class TapTracker {
public:
    TapTracker(GestureBinding& binding, const PointerEvent& down, GestureArenaEntry entry, int minTimeMs);
    // A tracker of the down's pointer for `owner`: in the arena, its events routed to `route`.
    static std::unique_ptr<TapTracker> track(GestureBinding& binding, const PointerEvent& down,
                                             GestureArenaMember* owner, PointerRoute route);
    ~TapTracker();
    TapTracker(const TapTracker&) = delete;
    TapTracker& operator=(const TapTracker&) = delete;

    const int pointer;
    const GestureArenaEntry entry;
    const int initialButtons;

    void startTrackingPointer(const void* owner, PointerRoute route);
    void stopTrackingPointer(const void* owner);
    // Leaves the arena and stops routing.
    void rejectAndStop(const void* owner);
    bool isTracking() const { return m_tracking; }
    bool isWithinGlobalTolerance(const PointerEvent& event, double tolerance) const;
    bool hasElapsedMinTime() const { return m_countdown.timeout(); }
    bool hasSameButton(const PointerEvent& event) const { return event.buttons == initialButtons; }

private:
    GestureBinding& m_binding;
    Offset m_initialGlobalPosition;
    CountdownZoned m_countdown;
    bool m_tracking = false;
    const void* m_owner = nullptr;
};

using TapTrackers = std::map<int, std::unique_ptr<TapTracker>>;
// The pointer's tracker taken out of the map; null when it has none.
std::unique_ptr<TapTracker> takeTracker(TapTrackers& trackers, int pointer);

class TapGestureRecognizer final : public PrimaryPointerGestureRecognizer {
public:
    explicit TapGestureRecognizer(GestureBinding& binding, int pressDeadlineMs = kPressTimeoutMs);

    std::function<void(const TapDownDetails&)> onTapDown;
    std::function<void(const TapUpDetails&)> onTapUp;
    std::function<void()> onTap;
    std::function<void()> onTapCancel;

    bool isPointerAllowed(const PointerEvent& event) const override;
    void addAllowedPointer(const PointerEvent& event) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

protected:
    void handlePrimaryPointer(const PointerEvent& event) override;
    void didExceedDeadline() override { checkDown(); }
    void resolve(GestureDisposition disposition) override;

private:
    void checkDown();
    void checkUp();
    void checkCancel();
    void reset();

    std::optional<PointerEvent> m_down;
    std::optional<PointerEvent> m_up;
    bool m_sentTapDown = false;
    bool m_wonArenaForPrimaryPointer = false;
};

class DoubleTapGestureRecognizer final : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~DoubleTapGestureRecognizer() override;

    std::function<void(const TapDownDetails&)> onDoubleTapDown;
    std::function<void()> onDoubleTap;
    std::function<void()> onDoubleTapCancel;

    bool isPointerAllowed(const PointerEvent& event) const override;
    void addAllowedPointer(const PointerEvent& event) override;
    void acceptGesture(int /*pointer*/) override {}
    void rejectGesture(int pointer) override;
    void dispose() override { reset(); }

private:
    void trackTap(const PointerEvent& event);
    void handleEvent(const PointerEvent& event);
    void reject(int pointer);
    void reset();
    void registerFirstTap(int pointer);
    void registerSecondTap(int pointer);
    void clearTrackers();
    void stopDoubleTapTimer() { stopTimer(m_doubleTapTimer); }

    GestureTimerHandle m_doubleTapTimer;
    std::unique_ptr<TapTracker> m_firstTap;
    TapTrackers m_trackers;
};

class LongPressGestureRecognizer final : public PrimaryPointerGestureRecognizer {
public:
    explicit LongPressGestureRecognizer(GestureBinding& binding, int durationMs = kLongPressTimeoutMs);

    std::function<void(const LongPressDownDetails&)> onLongPressDown;
    std::function<void()> onLongPressCancel;
    std::function<void()> onLongPress;
    std::function<void(const LongPressMoveUpdateDetails&)> onLongPressMoveUpdate;
    std::function<void()> onLongPressUp;

    bool isPointerAllowed(const PointerEvent& event) const override;
    // Winning the arena does not matter: the deadline accepts.
    void acceptGesture(int /*pointer*/) override {}

protected:
    void handlePrimaryPointer(const PointerEvent& event) override;
    void didExceedDeadline() override;
    void resolve(GestureDisposition disposition) override;

private:
    void checkLongPressCancel();
    void reset();

    bool m_longPressAccepted = false;
    Offset m_longPressOrigin;
    std::optional<int> m_initialButtons;
};

struct ScaleStartDetails {
    Offset focalPoint;
    Offset localFocalPoint;
    int pointerCount = 0;
};
struct ScaleUpdateDetails {
    Offset focalPoint;
    Offset localFocalPoint;
    // The pointers' mean distance from their focal point over that distance at the start.
    double scale = 1;
    int pointerCount = 0;
    Offset focalPointDelta;
};
struct ScaleEndDetails {
    Offset velocity;
    int pointerCount = 0;
};

// The pixels per second of a pointer's recent moves.
class VelocityTracker {
public:
    void addPosition(std::int64_t timeMs, Offset position);
    // Zero unless the pointer moved in the last 40 ms and fast enough to fling; at most the
    // fastest fling.
    Offset flingVelocity() const;

private:
    struct Sample {
        std::int64_t timeMs;
        Offset position;
    };
    std::vector<Sample> m_samples;
};

// Pan and pinch with any number of pointers. The gesture is reported anew (an end, then a start
// with the focal point and span re-based) whenever the number of pointers changes.
class ScaleGestureRecognizer : public OneSequenceGestureRecognizer {
public:
    using OneSequenceGestureRecognizer::OneSequenceGestureRecognizer;

    std::function<void(const ScaleStartDetails&)> onStart;
    std::function<void(const ScaleUpdateDetails&)> onUpdate;
    std::function<void(const ScaleEndDetails&)> onEnd;

    void addAllowedPointer(const PointerEvent& event) override;
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

protected:
    void handleEvent(const PointerEvent& event) override;
    void didStopTrackingLastPointer(int pointer) override;

private:
    enum class State { ready, possible, accepted, started };
    void update();
    bool reconfigure(int pointer);
    void advanceStateMachine(bool shouldStartIfAccepted);
    void dispatchOnStart();
    double scaleFactor() const { return m_initialSpan > 0 ? m_currentSpan / m_initialSpan : 1.0; }
    int pointerCount() const { return int(m_pointerQueue.size()); }

    State m_state = State::ready;
    std::map<int, Offset> m_pointerLocations;
    std::vector<int> m_pointerQueue;
    std::map<int, VelocityTracker> m_velocityTrackers;
    std::optional<Offset> m_currentFocalPoint;
    std::optional<Offset> m_previousFocalPoint;
    Offset m_initialFocalPoint;
    Offset m_localFocalPoint;
    Offset m_localShift;
    Offset m_delta;
    double m_initialSpan = 0;
    double m_currentSpan = 0;
};

} // namespace gestures
