// The gesture recognisers' time over the window's clock.
#pragma once

#include "common/widgets/gesture_arena.h"

class WindowClock;

class WindowGestureClock final : public gestures::GestureClock {
public:
    explicit WindowGestureClock(WindowClock& clock) : m_clock(clock) {}

    std::int64_t nowMs() const override;
    gestures::GestureTimerHandle startTimer(int ms, std::function<void()> work) override;

private:
    WindowClock& m_clock;
};
