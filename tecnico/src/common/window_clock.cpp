#include "common/window_clock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <stdexcept>

#include "common/one_shot.h"

void ClockTimer::cancel()
{
    if (!m_active) {
        return;
    }
    m_active = false;
    m_work = nullptr;
    if (auto onCancel = std::exchange(m_onCancel, nullptr)) {
        onCancel();
    }
}

bool ClockTimer::fire()
{
    if (!m_active) {
        return false;
    }
    m_active = false;
    m_onCancel = nullptr;
    if (auto work = std::exchange(m_work, nullptr)) {
        work();
    }
    return true;
}

ClockTimerHandle WindowClock::singleShot(int ms, std::function<void()> work)
{
    ClockTimerHandle timer(new ClockTimer(std::max(ms, 0)));
    timer->m_work = std::move(work);
    arm(timer);
    return timer;
}

namespace {

// Ends a sleep when the timer's work goes: at once when it fired (true), or unfired (false) when
// the timer was dropped with its clock.
struct SleepWaker {
    OneShot<bool> done;
    SleepWaker() = default;
    SleepWaker(const SleepWaker&) = delete;
    SleepWaker& operator=(const SleepWaker&) = delete;
    ~SleepWaker() { done.set(false); }
};

} // namespace

QCoro::Task<void> WindowClock::sleep(int ms)
{
    auto waker = std::make_shared<SleepWaker>();
    const OneShot<bool> done = waker->done;
    singleShot(ms, [waker] { waker->done.set(true); });
    waker.reset();
    // A sleep whose clock went fails, so its frame and its callers' unwind instead of waiting for ever.
    if (!co_await done.wait()) {
        throw std::runtime_error("the window's clock went before the sleep ended");
    }
}

QDateTime QtWindowClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 QtWindowClock::monotonicMs() const
{
    QElapsedTimer t;
    t.start();
    return t.msecsSinceReference();
}

void QtWindowClock::arm(const ClockTimerHandle& timer)
{
    auto* qt = new QTimer(this);
    qt->setSingleShot(true);
    qt->setTimerType(Qt::PreciseTimer);
    connect(qt, &QTimer::timeout, this, [qt, timer] {
        qt->deleteLater();
        fire(*timer);
    });
    onCancel(*timer, [qt = QPointer<QTimer>(qt)] {
        if (qt) {
            qt->stop();
            qt->deleteLater();
        }
    });
    qt->start(timer->intervalMs());
}
