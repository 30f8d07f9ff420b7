/*
 * Keeps the pixel-buffer sinks the application opens, keyed by handle, in one process-wide
 * registry. open checks and copies the descriptor and returns a new handle, deliver calls that
 * sink's callback, and close forgets the handle. A delivery keeps the mutex for the whole
 * callback, so a close waits for a running delivery, and once it returns that sink is never called
 * again.
 */
#include "session/pixelbuffer_sinks.h"

#include <map>
#include <mutex>

namespace dz::sim {

namespace {

struct Sinks {
    // Held for the whole of a delivery, so closing waits for one that runs.
    std::mutex mutex;
    std::map<uint64_t, dz_pixelbuffer_sink> open;
    // Handles start at 1 and only increase, so 0 is free to mean a refused sink and a closed
    // handle is never handed out again.
    uint64_t next = 1;
};

Sinks& sinks()
{
    // A function-local static, built on first use.
    static Sinks s;
    return s;
}

} // namespace

uint64_t openPixelbufferSink(const dz_pixelbuffer_sink* sink)
{
    // Refuses a null descriptor, a smaller struct_size, another version or a missing callback,
    // returning 0.
    if (!sink || sink->struct_size < sizeof(dz_pixelbuffer_sink) || sink->version != DZ_PIXELBUFFER_SINK_VERSION ||
        !sink->deliver) {
        return 0;
    }
    Sinks& s = sinks();
    std::lock_guard lock(s.mutex);
    const uint64_t handle = s.next++;
    // The descriptor is copied, so the caller's struct need not outlive this call.
    s.open.emplace(handle, *sink);
    return handle;
}

void closePixelbufferSink(uint64_t handle)
{
    Sinks& s = sinks();
    std::lock_guard lock(s.mutex);
    s.open.erase(handle);
}

bool deliverToPixelbufferSink(uint64_t handle, const uint8_t* rgba, size_t length, int width, int height, int stride)
{
    Sinks& s = sinks();
    std::lock_guard lock(s.mutex);
    const auto it = s.open.find(handle);
    if (it == s.open.end()) {
        return false;
    }
    // The callback runs under the non-recursive mutex, so it must not open, close or deliver to a
    // sink itself.
    return it->second.deliver(it->second.user, rgba, length, width, height, stride);
}

} // namespace dz::sim
