#include "core/post.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace dz::post {

namespace {

std::atomic<dz_post_fn> g_target{nullptr};
std::atomic<bool> g_inline{false};

bool deliver(int64_t port, const Value& message)
{
    const dz_post_fn fn = g_target.load();
    if (!fn) {
        return false;
    }
    dz_value* wire = message.toWire();
    const bool accepted = fn(port, wire);
    // The application copied the message before answering.
    freeWire(wire);
    return accepted;
}

class Worker {
public:
    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    void push(int64_t port, Value message)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { run(); });
        }
        m_queue.emplace_back(port, std::move(message));
        ++m_queued;
        m_cv.notify_all();
    }

    void flush()
    {
        std::unique_lock lock(m_mutex);
        const uint64_t target = m_queued;
        m_cv.wait(lock, [&] { return m_delivered >= target || m_stop; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty()) {
                return;
            }
            auto item = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            deliver(item.first, item.second);
            lock.lock();
            ++m_delivered;
            m_cv.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::pair<int64_t, Value>> m_queue;
    std::thread m_thread;
    uint64_t m_queued = 0;
    uint64_t m_delivered = 0;
    bool m_stop = false;
};

Worker& worker()
{
    static Worker w;
    return w;
}

} // namespace

void setTarget(dz_post_fn fn)
{
    g_target.store(fn);
}

void setInline(bool on)
{
    if (on) {
        worker().flush();
    }
    g_inline.store(on);
}

bool send(int64_t port, const Value& message)
{
    if (g_inline.load()) {
        return deliver(port, message);
    }
    worker().push(port, message);
    return true;
}

void flush()
{
    worker().flush();
}

} // namespace dz::post
