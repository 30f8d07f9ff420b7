#include "common/widgets/window_gesture_clock.h"

#include "common/window_clock.h"

namespace {

class WindowGestureTimer final : public gestures::GestureTimer {
public:
    explicit WindowGestureTimer(ClockTimerHandle timer) : m_timer(std::move(timer)) {}
    void cancel() override { m_timer->cancel(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    ClockTimerHandle m_timer;
};

} // namespace

std::int64_t WindowGestureClock::nowMs() const
{
    return m_clock.monotonicMs();
}

gestures::GestureTimerHandle WindowGestureClock::startTimer(int ms, std::function<void()> work)
{
    return std::make_shared<WindowGestureTimer>(m_clock.singleShot(ms, std::move(work)));
}
