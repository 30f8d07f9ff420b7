// A value handed on once it has stopped changing: its listener receives the last value set when
// the delay has run out since the last change. It runs on the window's clock, and a pending
// delivery is kept by the clock, not by the holder: an editor rebuilt or closed meanwhile still
// delivers what the user chose. The listener must therefore not reach into widgets.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

#include "common/window_clock.h"

template <typename T>
class Debouncer final {
public:
    Debouncer(WindowClock& clock, int delayMs, T initial, std::function<void(const T&)> listener)
        : m_state(std::make_shared<State>())
    {
        m_state->clock = &clock;
        m_state->delayMs = delayMs;
        m_state->value = std::move(initial);
        m_state->listener = std::move(listener);
    }

    const T& value() const { return m_state->value; }

    // The value already held does nothing; another one is held and the delay starts again.
    void setValue(T value)
    {
        if (value == m_state->value) {
            return;
        }
        m_state->value = std::move(value);
        if (auto timer = m_state->timer.lock()) {
            timer->cancel();
        }
        if (!m_state->clock) {
            return;
        }
        // The clock keeps the timer, and the timer the state, until it fires.
        m_state->timer = m_state->clock->singleShot(m_state->delayMs, [state = m_state] {
            if (state->listener) {
                state->listener(state->value);
            }
        });
    }

    // `value` is what the listener's side holds already (read back from where it is stored):
    // nothing is handed on, and setting it again later does nothing. A value still waiting
    // is kept.
    void assumeDelivered(T value)
    {
        if (!isPending()) {
            m_state->value = std::move(value);
        }
    }

    // A value still waiting is delivered now instead of when the delay runs out.
    void flush()
    {
        auto timer = m_state->timer.lock();
        if (!timer || !timer->isActive()) {
            return;
        }
        timer->cancel();
        if (m_state->listener) {
            m_state->listener(m_state->value);
        }
    }

    bool isPending() const
    {
        const auto timer = m_state->timer.lock();
        return timer && timer->isActive();
    }

private:
    struct State {
        QPointer<WindowClock> clock;
        int delayMs = 0;
        T value{};
        std::function<void(const T&)> listener;
        std::weak_ptr<ClockTimer> timer;
    };
    std::shared_ptr<State> m_state;
};
