// Reads an engine stream for the life of its owner. Destroying the loop while the stream waits
// destroys the coroutine, and with it the stream, which closes its port; destroying it from
// inside an item's handler ends the loop after that handler.
#pragma once

#include <QCoro/QCoroAsyncGenerator>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

struct StreamLoopState {
    // True while an item is being handed out: a handler may destroy the owner right then.
    bool inBody = false;
    // The owner went while the loop was handing out an item: the loop ends and frees itself.
    bool abandoned = false;
};

class StreamLoop final {
public:
    struct promise_type {
        template <typename... Args>
        explicit promise_type(const std::shared_ptr<StreamLoopState>& s, Args&&...)
            : state(s)
        {
        }
        StreamLoop get_return_object() { return StreamLoop(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_never initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept
        {
            // Abandoned: nobody destroys the frame any more, so it goes at once.
            struct Final {
                bool freeAtOnce;
                bool await_ready() const noexcept { return freeAtOnce; }
                void await_suspend(std::coroutine_handle<>) const noexcept {}
                void await_resume() const noexcept {}
            };
            return Final{state->abandoned};
        }
        void return_void() {}
        void unhandled_exception() {}

        std::shared_ptr<StreamLoopState> state;
    };

    explicit StreamLoop(std::coroutine_handle<promise_type> h)
        : m_handle(h)
    {
    }
    StreamLoop(StreamLoop&& other) noexcept
        : m_handle(std::exchange(other.m_handle, {}))
    {
    }
    StreamLoop(const StreamLoop&) = delete;
    StreamLoop& operator=(const StreamLoop&) = delete;
    StreamLoop& operator=(StreamLoop&&) = delete;

    ~StreamLoop()
    {
        if (!m_handle) {
            return;
        }
        StreamLoopState& state = *m_handle.promise().state;
        if (state.inBody && !m_handle.done()) {
            state.abandoned = true;
        } else {
            m_handle.destroy();
        }
    }

private:
    std::coroutine_handle<promise_type> m_handle;
};

// Hands every item to onItem in order (what it throws is dropped); onEnd runs with the
// stream's failure, or null when it ended, unless the owner went first.
template <typename T>
StreamLoop consumeStream(std::shared_ptr<StreamLoopState> state, QCoro::AsyncGenerator<T> stream,
                         std::function<void(T)> onItem, std::function<void(std::exception_ptr)> onEnd = {})
{
    std::exception_ptr failure;
    try {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            state->inBody = true;
            try {
                onItem(*it);
            } catch (...) {
            }
            state->inBody = false;
            if (state->abandoned) {
                co_return;
            }
            co_await ++it;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (onEnd) {
        state->inBody = true;
        onEnd(failure);
    }
}
