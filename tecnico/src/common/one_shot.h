// A value that is set once and awaited once, the way a dialog's result is. The waiting
// coroutine resumes on a later turn of the event loop, never inside the call that set the
// value, so the code that closes a dialog finishes before its caller goes on.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

template <typename T>
class OneShot final {
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

public:
    bool isSet() const { return m_state->value.has_value(); }

    // The first value wins; later ones are ignored.
    void set(T value)
    {
        if (m_state->value) {
            return;
        }
        m_state->value.emplace(std::move(value));
        if (m_state->waiter) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state = m_state] {
                    if (auto waiter = std::exchange(state->waiter, {})) {
                        waiter.resume();
                    }
                },
                Qt::QueuedConnection);
        }
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
        T await_resume() { return std::move(*state->value); }
    };
    // Await this once.
    Awaiter wait() const { return Awaiter{m_state}; }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
