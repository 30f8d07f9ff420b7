#pragma once

#include <QPointer>

#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "dazavozovaz/engine_abi.h"
#include "generated_bridge/wire_value.h"

namespace talvoren {

// The receiving end of one port: keeps arrived messages until the coroutine awaits them.
// Once its port is closed under it, an await past the arrived messages yields no value.
class PortReceiver final {
public:
    void push(WireValue message);
    void markClosed() { m_closed = true; }
    bool waiting() const { return static_cast<bool>(m_waiter); }
    // Resumes a coroutine waiting on a closed port; it may free this receiver.
    void resumeClosed();

    auto next()
    {
        struct Awaiter {
            PortReceiver& r;
            bool await_ready() const noexcept { return !r.m_pending.empty() || r.m_closed; }
            void await_suspend(std::coroutine_handle<> h) noexcept { r.m_waiter = h; }
            std::optional<WireValue> await_resume()
            {
                if (r.m_pending.empty()) {
                    return std::nullopt;
                }
                WireValue v = std::move(r.m_pending.front());
                r.m_pending.pop_front();
                return v;
            }
        };
        return Awaiter{*this};
    }

private:
    std::deque<WireValue> m_pending;
    std::coroutine_handle<> m_waiter;
    bool m_closed = false;
};

// Every open port of the process. The engine posts from any thread; the delivery function
// copies the message at once and hands it to the thread of the port's context object, queued,
// so the order of posts to one port is kept and no caller is ever resumed inside an engine call.
// A port whose thread has `kMaxQueuedPerPort` of its messages still queued makes the delivery
// wait (off that thread) until one was taken, the port closed or a short while passed: an engine
// that posts faster than the window reads slows down instead of filling memory and the queue.
// After a wait that saw nothing taken, posts to that port go on without waiting until the
// window takes one of them again.
class PortRegistry final {
public:
    static constexpr std::size_t kMaxQueuedPerPort = 64;

    static PortRegistry& instance();

    int64_t open(PortReceiver* receiver, QObject* context, bool oneShot);
    void close(int64_t port);
    // Closes every port whose messages go to `context`; called before the context goes, so
    // no engine thread can still be handing it a message while it is destroyed. A coroutine
    // waiting on one of them is resumed on a later turn of the event loop, after the destruction
    // that closed it, and its await yields no value; until then the registry holds it.
    void closeAll(const QObject* context);
    bool isOpen(int64_t port) const;

    // The function handed to the engine with store_app_post_cobject.
    static bool deliver(int64_t port, dz_value* message);

private:
    struct Entry {
        PortReceiver* receiver = nullptr;
        QPointer<QObject> context;
        bool oneShot = false;
        bool accepting = true;
        // Messages handed to the context's thread and not yet taken there.
        std::size_t queued = 0;
        // The last wait for the context's thread ended with nothing taken.
        bool stalled = false;
    };

    bool post(int64_t port, dz_value* message);
    void dispatch(int64_t port, WireValue message);
    void resumeClosedWaiters();

    mutable std::mutex m_mutex;
    // A queued message was taken, or a port closed.
    std::condition_variable m_taken;
    std::unordered_map<int64_t, Entry> m_ports;
    // Closed ports whose coroutine still waits, until it is resumed or its frame goes.
    std::unordered_map<int64_t, PortReceiver*> m_closedWaiting;
    bool m_resumeQueued = false;
    int64_t m_next = 1;
};

// Opens a port for the lifetime of a call and closes it when the call's frame goes.
class PortHandle final {
public:
    PortHandle(QObject* context, bool oneShot)
        : m_port(PortRegistry::instance().open(&m_receiver, context, oneShot))
    {
    }
    ~PortHandle() { PortRegistry::instance().close(m_port); }
    PortHandle(const PortHandle&) = delete;
    PortHandle& operator=(const PortHandle&) = delete;

    int64_t id() const { return m_port; }
    auto next() { return m_receiver.next(); }

private:
    PortReceiver m_receiver;
    int64_t m_port;
};

} // namespace talvoren
