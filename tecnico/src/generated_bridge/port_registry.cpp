#include "generated_bridge/port_registry.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <memory>

namespace talvoren {

namespace {
constexpr std::chrono::milliseconds kQueuedWaitLimit{200};
} // namespace

void PortReceiver::push(WireValue message)
{
    m_pending.push_back(std::move(message));
    if (m_waiter) {
        // The resumed coroutine may finish and free this receiver: touch nothing afterwards.
        std::exchange(m_waiter, {}).resume();
    }
}

void PortReceiver::resumeClosed()
{
    if (m_waiter) {
        std::exchange(m_waiter, {}).resume();
    }
}

PortRegistry& PortRegistry::instance()
{
    // Never destroyed: the engine may still post (end its streams) while the process exits.
    static auto* registry = new PortRegistry;
    return *registry;
}

int64_t PortRegistry::open(PortReceiver* receiver, QObject* context, bool oneShot)
{
    std::lock_guard lock(m_mutex);
    const int64_t port = m_next++;
    m_ports.emplace(port, Entry{receiver, context, oneShot, true});
    return port;
}

void PortRegistry::close(int64_t port)
{
    {
        std::lock_guard lock(m_mutex);
        m_ports.erase(port);
        m_closedWaiting.erase(port);
    }
    m_taken.notify_all();
}

void PortRegistry::closeAll(const QObject* context)
{
    std::lock_guard lock(m_mutex);
    bool waiters = false;
    std::erase_if(m_ports, [&](const auto& entry) {
        if (entry.second.context.data() != context) {
            return false;
        }
        entry.second.receiver->markClosed();
        if (entry.second.receiver->waiting()) {
            m_closedWaiting.emplace(entry.first, entry.second.receiver);
            waiters = true;
        }
        return true;
    });
    m_taken.notify_all();
    // Not at once: the callers would run inside the destruction of their window's objects.
    if (waiters && !m_resumeQueued && QCoreApplication::instance()) {
        m_resumeQueued = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { resumeClosedWaiters(); }, Qt::QueuedConnection);
    }
}

void PortRegistry::resumeClosedWaiters()
{
    for (;;) {
        PortReceiver* receiver = nullptr;
        {
            // One at a time: a resumed caller may end other waiting frames, which leave the map.
            std::lock_guard lock(m_mutex);
            if (m_closedWaiting.empty()) {
                m_resumeQueued = false;
                return;
            }
            const auto it = m_closedWaiting.begin();
            receiver = it->second;
            m_closedWaiting.erase(it);
        }
        receiver->resumeClosed();
    }
}

bool PortRegistry::isOpen(int64_t port) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_ports.find(port);
    return it != m_ports.end() && it->second.accepting;
}

bool PortRegistry::deliver(int64_t port, dz_value* message)
{
    return instance().post(port, message);
}

bool PortRegistry::post(int64_t port, dz_value* message)
{
    // The lock spans the hand-over, so posts to one port from several threads stay in the
    // order in which they were accepted.
    std::unique_lock lock(m_mutex);
    auto it = m_ports.find(port);
    const auto open = [&] {
        it = m_ports.find(port);
        return it != m_ports.end() && it->second.accepting && it->second.context;
    };
    if (!open()) {
        return false;
    }
    if (it->second.queued >= kMaxQueuedPerPort && !it->second.stalled &&
        it->second.context->thread() != QThread::currentThread()) {
        // Until half is taken, so the engine then posts a batch rather than one message per
        // wake-up. A window taking nothing for that long is not busy reading but waiting, maybe
        // for the engine itself: the messages go on, without waiting again until it takes one,
        // rather than both waiting for ever or each message waiting its turn.
        const bool taken = m_taken.wait_for(
            lock, kQueuedWaitLimit, [&] { return !open() || it->second.queued <= kMaxQueuedPerPort / 2; });
        if (!open()) {
            return false;
        }
        it->second.stalled = !taken;
    }
    if (it->second.oneShot) {
        it->second.accepting = false;
    }
    ++it->second.queued;
    auto copy = std::make_shared<WireValue>(WireValue::fromRecord(message));
    QMetaObject::invokeMethod(
        it->second.context.data(), [this, port, copy] { dispatch(port, std::move(*copy)); }, Qt::QueuedConnection);
    return true;
}

void PortRegistry::dispatch(int64_t port, WireValue message)
{
    PortReceiver* receiver = nullptr;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_ports.find(port);
        if (it == m_ports.end()) {
            return; // closed after the post was accepted
        }
        receiver = it->second.receiver;
        --it->second.queued;
        it->second.stalled = false;
    }
    m_taken.notify_all();
    receiver->push(std::move(message));
}

} // namespace talvoren
