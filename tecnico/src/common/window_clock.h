// The window's time: wall and monotonic time and one-shot timers. Every timer of the session
// model runs through it, so a test can give the window a virtual clock and move time itself.
#pragma once

#include <QDateTime>
#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class WindowClock;

// One one-shot timer. The clock keeps it until it fires or is cancelled, so dropping the
// handle does not stop it.
class ClockTimer final {
public:
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;

    // Waiting to fire.
    bool isActive() const { return m_active; }
    // Nothing happens when it already fired or was cancelled.
    void cancel();
    int intervalMs() const { return m_intervalMs; }

private:
    friend class WindowClock;
    explicit ClockTimer(int intervalMs) : m_intervalMs(intervalMs) {}
    // Marks it done and runs its work; false when it was no longer active.
    bool fire();

    int m_intervalMs;
    bool m_active = true;
    std::function<void()> m_work;
    std::function<void()> m_onCancel;
};

using ClockTimerHandle = std::shared_ptr<ClockTimer>;

class WindowClock : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowClock)

public:
    using QObject::QObject;

    virtual QDateTime now() const = 0;
    // Milliseconds from a fixed point; never goes back.
    virtual qint64 monotonicMs() const = 0;

    // Runs `work` once after `ms` milliseconds (0: on a later turn of the event loop).
    ClockTimerHandle singleShot(int ms, std::function<void()> work);
    // Completes after `ms` milliseconds, on a later turn of the event loop.
    QCoro::Task<void> sleep(int ms);

protected:
    // Keeps the timer until it is due, then calls fire(timer); a clock that can stop it sets
    // what cancel does with onCancel.
    virtual void arm(const ClockTimerHandle& timer) = 0;
    static bool fire(ClockTimer& timer) { return timer.fire(); }
    static void onCancel(ClockTimer& timer, std::function<void()> stop) { timer.m_onCancel = std::move(stop); }
};

// The clock of a running window: the system's time and Qt timers.
class QtWindowClock final : public WindowClock {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtWindowClock)

public:
    using WindowClock::WindowClock;
    QDateTime now() const override;
    qint64 monotonicMs() const override;

protected:
    void arm(const ClockTimerHandle& timer) override;
};
