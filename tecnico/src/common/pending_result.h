// A result that completes once, with a value or an error, and that any number of coroutines
// await. Waiters resume on a later turn of the event loop, never inside complete() or fail(),
// so the code that completes it finishes its own bookkeeping first.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

template <typename T>
class PendingResult final {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
        bool done() const { return value.has_value() || error; }
    };

public:
    bool isCompleted() const { return m_state->done(); }

    // The first outcome wins; later ones are ignored.
    template <typename U = T>
        requires(!std::is_void_v<U>)
    void complete(U value)
    {
        if (!m_state->done()) {
            m_state->value.emplace(std::move(value));
            wake();
        }
    }
    template <typename U = T>
        requires std::is_void_v<U>
    void complete()
    {
        if (!m_state->done()) {
            m_state->value.emplace();
            wake();
        }
    }
    void fail(std::exception_ptr error)
    {
        if (!m_state->done()) {
            m_state->error = std::move(error);
            wake();
        }
    }
    template <typename E>
    void fail(E error)
    {
        fail(std::make_exception_ptr(std::move(error)));
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done(); }
        void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
        T await_resume() const
        {
            if (state->error) {
                std::rethrow_exception(state->error);
            }
            if constexpr (!std::is_void_v<T>) {
                return *state->value;
            }
        }
    };
    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    void wake()
    {
        auto waiters = std::exchange(m_state->waiters, {});
        for (auto waiter : waiters) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};
