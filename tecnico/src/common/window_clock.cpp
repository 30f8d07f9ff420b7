#include "common/window_clock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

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

QCoro::Task<void> WindowClock::sleep(int ms)
{
    OneShot<bool> done;
    singleShot(ms, [done]() mutable { done.set(true); });
    co_await done.wait();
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
