#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace testsupport {

// Runs the event loop until the condition holds or the deadline passes; false on time-out.
template <typename Pred>
bool spinUntil(Pred pred, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Waits for a task with a deadline: throws std::runtime_error instead of hanging, and
// rethrows what the task threw. A task that finishes later does no harm.
template <typename T>
T waitForTask(QCoro::Task<T>&& task, int timeoutMs = 5000)
{
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    };
    auto state = std::make_shared<State>();
    auto runner = [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await t;
                s->value = 0;
            } else {
                s->value = co_await t;
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    };
    runner(std::move(task), state);
    if (!spinUntil([&] { return state->done; }, timeoutMs)) {
        throw std::runtime_error("waitForTask: deadline passed before the task finished");
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*state->value);
    }
}

} // namespace testsupport
