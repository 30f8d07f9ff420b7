/*
 * Carries messages from the engine to the application's post function. A message is delivered
 * either at once on the calling thread (inline mode) or through a FIFO queue drained by one worker
 * thread, which starts on the first push. flush waits on two counters, queued and delivered,
 * without stopping new pushes. g_liveWorker lets sendNow reach the worker during unload without
 * creating a new one.
 */
#include "core/post.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace dz::post {

namespace {

// Stays null until setTarget runs; until then deliver reports every message as refused.
std::atomic<dz_post_fn> g_target{nullptr};
std::atomic<bool> g_inline{false};

class Worker;
// Trivially destructible, so it stays readable while the library's statics are destroyed.
std::atomic<Worker*> g_liveWorker{nullptr};

// One pending post, carrying `refused` and `handedOver` so the worker can report the outcome after
// it delivers.
struct Queued {
    int64_t port;
    Value message;
    std::shared_ptr<std::atomic<bool>> refused;
    HandedOver handedOver;
};

// Returns false when no target is set; otherwise builds the wire form, passes it to the
// application, and frees it once the call returns.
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
    Worker() { g_liveWorker.store(this); }
    // g_liveWorker is cleared first so sendNow stops flushing. run drains whatever is still queued
    // before it returns, so the join waits for those deliveries.
    ~Worker()
    {
        g_liveWorker.store(nullptr);
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    // The thread is started lazily and under the lock, so two first pushes cannot start two
    // threads.
    void push(Queued item)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { run(); });
        }
        m_queue.push_back(std::move(item));
        ++m_queued;
        m_cv.notify_all();
    }

    // Waits only for what was queued at the call: with 5 queued and 3 delivered it waits for two
    // more, however many are pushed meanwhile. A stop also ends the wait.
    void flush()
    {
        std::unique_lock lock(m_mutex);
        const uint64_t target = m_queued;
        m_cv.wait(lock, [&] { return m_delivered >= target || m_stop; });
    }

private:
    // The lock is dropped around each delivery, so pushes and flushes are not blocked while the
    // application runs. m_delivered counts an item only after its handedOver has run.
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
            if (!deliver(item.port, item.message) && item.refused) {
                item.refused->store(true);
            }
            if (item.handedOver) {
                item.handedOver();
            }
            lock.lock();
            ++m_delivered;
            m_cv.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Queued> m_queue;
    std::thread m_thread;
    uint64_t m_queued = 0;
    uint64_t m_delivered = 0;
    bool m_stop = false;
};

// A function-local static, created on first use and destroyed with the library's statics.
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

// Flushes before switching, so posts already queued go out ahead of the first inline post and the
// order holds.
void setInline(bool on)
{
    if (on) {
        worker().flush();
    }
    g_inline.store(on);
}

bool send(int64_t port, const Value& message, std::shared_ptr<std::atomic<bool>> refused, HandedOver handedOver)
{
    if (g_inline.load()) {
        const bool accepted = deliver(port, message);
        if (!accepted && refused) {
            refused->store(true);
        }
        if (handedOver) {
            handedOver();
        }
        return accepted;
    }
    // Queued posts always return true; a later refusal shows up only through `refused`.
    worker().push({port, message, std::move(refused), std::move(handedOver)});
    return true;
}

bool sendNow(int64_t port, const Value& message)
{
    // Reads g_liveWorker instead of calling worker(), so no new Worker is built once the old one
    // has been destroyed.
    if (Worker* w = g_liveWorker.load()) {
        w->flush();
    }
    return deliver(port, message);
}

void flush()
{
    worker().flush();
}

} // namespace dz::post
