/*
 * Builds frame tickers on a WindowClock: each ticker re-arms a single-shot timer every kFrameMs
 * and passes the time since start() to its callback. The factory and each ticker hold the clock
 * through a QPointer, so a destroyed clock gives no ticker or ends the ticking.
 */
#include "models/view_hosts.h"

#include <QPointer>

#include "common/window_clock.h"

namespace {

constexpr int kFrameMs = 16;

class ClockFrameTicker final : public FrameTicker {
public:
    ClockFrameTicker(WindowClock& clock, Callback callback)
        : m_clock(&clock)
        , m_callback(std::move(callback))
    {
    }
    ~ClockFrameTicker() override { stop(); }
    ClockFrameTicker(const ClockFrameTicker&) = delete;
    ClockFrameTicker& operator=(const ClockFrameTicker&) = delete;

    void start() override
    {
        // A running ticker keeps its start time; starting again only restarts the count after
        // stop().
        if (isActive() || !m_clock) {
            return;
        }
        m_startMs = m_clock->monotonicMs();
        schedule();
    }
    void stop() override
    {
        if (m_timer) {
            m_timer->cancel();
            m_timer.reset();
        }
    }
    bool isActive() const override { return m_timer && m_timer->isActive(); }

private:
    void schedule()
    {
        m_timer = m_clock->singleShot(kFrameMs, [this] {
            m_timer.reset();
            // Once the clock is gone no new turn is armed, and the ticker stays inactive.
            if (!m_clock) {
                return;
            }
            schedule();
            // The callback may stop the ticker; the next turn is armed first so stop wins.
            m_callback(std::chrono::milliseconds(m_clock->monotonicMs() - m_startMs));
        });
    }

    QPointer<WindowClock> m_clock;
    Callback m_callback;
    ClockTimerHandle m_timer;
    qint64 m_startMs = 0;
};

} // namespace

FrameTickerFactory clockFrameTickers(WindowClock& clock)
{
    QPointer<WindowClock> c(&clock);
    return [c](FrameTicker::Callback callback) -> std::unique_ptr<FrameTicker> {
        if (!c) {
            return nullptr;
        }
        return std::make_unique<ClockFrameTicker>(*c, std::move(callback));
    };
}
