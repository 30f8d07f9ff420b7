/*
 * Races a task against a one-shot timer on the window clock; settle and the timer both report into
 * one pending result, which the caller awaits.
 */
#include "common/clock_timeout.h"

#include "common/pending_result.h"
#include "common/window_clock.h"

namespace {

QCoro::Task<void> settle(QCoro::Task<void> task, PendingResult<void> result)
{
    try {
        co_await task;
        result.complete();
    } catch (...) {
        result.fail(std::current_exception());
    }
}

} // namespace

QCoro::Task<void> withClockTimeout(WindowClock& clock, QCoro::Task<void> task, int ms, QString message)
{
    PendingResult<void> result;
    // settle is started but not awaited here; its outcome reaches result.
    settle(std::move(task), result);
    const ClockTimerHandle timer = clock.singleShot(ms, [result, message]() mutable {
        result.fail(ClockTimeoutError(message.toStdString()));
    });
    try {
        co_await result;
    } catch (...) {
        // The timer is cancelled on both exits so a deadline still ahead does not fire after the
        // wait.
        timer->cancel();
        throw;
    }
    timer->cancel();
}
