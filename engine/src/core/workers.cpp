/*
 * Keeps every background worker thread in one static registry so they can all be stopped and
 * joined together; the registry's destructor does the same at static destruction.
 */
#include "core/workers.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace dz::workers {

namespace {

struct Entry {
    // Set by the thread itself after its work returns, so start can tell which entries are safe to
    // drop.
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
};

class Registry {
public:
    ~Registry() { stopAll(); }

    void start(std::function<void(std::stop_token)> work)
    {
        std::lock_guard lock(m_mutex);
        // Finished threads are joined here, so the list stays as long as what still runs.
        m_entries.remove_if([](Entry& e) { return e.done->load(); });
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_entries.push_back({done, std::jthread([work = std::move(work), done](std::stop_token token) {
                                 work(token);
                                 done->store(true);
                             })});
    }

    void stopAll()
    {
        std::list<Entry> running;
        {
            std::lock_guard lock(m_mutex);
            // The entries are moved out under the lock and then stopped and joined outside it, so
            // a worker that calls start while being joined does not block on the mutex.
            running.swap(m_entries);
        }
        for (auto& e : running) {
            e.thread.request_stop();
        }
        // Destroying a jthread joins it.
        running.clear();
    }

private:
    std::mutex m_mutex;
    std::list<Entry> m_entries;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

void start(std::function<void(std::stop_token)> work)
{
    registry().start(std::move(work));
}

void stopAll()
{
    registry().stopAll();
}

} // namespace dz::workers
