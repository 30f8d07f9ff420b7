/*
 * Runs the engine's exported calls through fixed gates in order: a test hold that parks
 * asynchronous and stream calls, then an injected failure (a test's before the scenario's), then
 * the missing-handler check, and only then the handler. A parked call is stored as a closure that
 * re-enters runAsync or runStream, so a released call passes every gate again and may meet a new
 * hold or failure. Holds and parked calls share one mutex and injected failures another; neither
 * is held while a handler or a released call runs. A synchronous answer is a two-element list of
 * value and success flag.
 */
#include "core/dispatch.h"

#include <deque>
#include <vector>
#include <map>
#include <mutex>

#include "core/scenario.h"

namespace dz {

namespace {

std::mutex g_mutex;
// Test-injected failures by function name, built on first use and read or written only under
// g_mutex.
std::map<std::string, InjectedFailure>& failures()
{
    static std::map<std::string, InjectedFailure> f;
    return f;
}

struct HeldCall {
    std::string function;
    std::function<void()> run;
};

std::mutex g_holdMutex;
// Calls still to hold per function; -1 holds every call.
std::map<std::string, int> g_holds;
// Parked calls of all functions in arrival order; releaseFunction picks out one function's calls
// and keeps their order.
std::deque<HeldCall> g_held;

// True when the call was taken to wait for its release.
bool holdCall(const std::string& function, const std::function<void()>& run)
{
    std::lock_guard lock(g_holdMutex);
    const auto it = g_holds.find(function);
    // No entry, or a used-up count, lets the call run; e.g. holdFunction(f, 2) parks the next two
    // calls, the count then sits at 0 and the third call runs.
    if (it == g_holds.end() || it->second == 0) {
        return false;
    }
    // A count of -1 is never decremented, so it parks every call until the function is released.
    if (it->second > 0) {
        --it->second;
    }
    g_held.push_back({function, run});
    return true;
}

} // namespace

void holdFunction(const std::string& function, int count)
{
    std::lock_guard lock(g_holdMutex);
    // Any negative count is stored as -1; a new call replaces the remaining count but leaves
    // already parked calls in place.
    g_holds[function] = count < 0 ? -1 : count;
}

void releaseFunction(const std::string& function)
{
    std::vector<std::function<void()>> runs;
    {
        std::lock_guard lock(g_holdMutex);
        // The hold is removed before the parked calls run, so their re-entry is not parked again
        // unless a new hold has been set.
        g_holds.erase(function);
        for (auto it = g_held.begin(); it != g_held.end();) {
            if (it->function == function) {
                runs.push_back(std::move(it->run));
                it = g_held.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: a released call may be held again or hold others.
    for (const auto& run : runs) {
        run();
    }
}

void clearHeldCalls()
{
    std::deque<HeldCall> dropped;
    {
        std::lock_guard lock(g_holdMutex);
        g_holds.clear();
        // The parked calls are moved out under the lock and destroyed when `dropped` leaves scope,
        // after the lock is released; their replies are never answered.
        dropped.swap(g_held);
    }
}

void injectFailure(const std::string& function, InjectedFailure failure)
{
    std::lock_guard lock(g_mutex);
    failures()[function] = std::move(failure);
}

void clearInjectedFailures()
{
    std::lock_guard lock(g_mutex);
    failures().clear();
}

std::optional<InjectedFailure> injectedFailure(const std::string& function)
{
    {
        std::lock_guard lock(g_mutex);
        const auto it = failures().find(function);
        if (it != failures().end()) {
            return it->second;
        }
    }
    // Consulted only when no test-injected failure exists for the function, and outside g_mutex.
    const auto s = scenario();
    const auto it = s->failures.find(function);
    if (it == s->failures.end()) {
        return std::nullopt;
    }
    return it->second;
}

WireSyncReturn* syncReturn(const SyncResult& result)
{
    // The answer's shape is [value, ok]; e.g. a failure with text "x" becomes ["x", false].
    return Value(Value::List{result.value, Value(result.ok)}).toWire();
}

namespace detail {

std::string currentFailure() noexcept
{
    try {
        // Rethrows the exception being handled, so this must be called inside a catch block;
        // what() is guarded because nothing may leave a noexcept function.
        throw;
    } catch (const std::exception& e) {
        try {
            return e.what();
        } catch (...) {
        }
    } catch (...) {
    }
    return "unknown failure";
}

WireSyncReturn* syncFailure(const std::string& text) noexcept
{
    try {
        // Building the answer can itself throw, for example on allocation; null is then returned
        // instead.
        return syncReturn(SyncResult::error(text));
    } catch (...) {
        return nullptr;
    }
}

} // namespace detail

WireSyncReturn* runSync(const char* function, const SyncCall& handler, bool present)
{
    // Synchronous calls skip the hold step: they cannot wait, so they go straight to injected
    // failures.
    if (auto f = injectedFailure(function)) {
        return syncReturn(SyncResult::error(f->message));
    }
    if (!present) {
        return syncReturn(SyncResult::error(unimplementedText(function)));
    }
    try {
        return syncReturn(handler());
    } catch (const std::exception& e) {
        // Only std::exception is caught here; the noexcept template form catches everything else.
        return syncReturn(SyncResult::error(e.what()));
    }
}

void runAsync(const Reply& reply, const AsyncCall& handler, bool present)
{
    // The closure holds copies of the reply and handler, so the call can later be rerun through
    // every gate; returning leaves the reply unanswered until release.
    if (holdCall(reply.function(), [reply, handler, present] { runAsync(reply, handler, present); })) {
        return;
    }
    if (auto f = injectedFailure(reply.function())) {
        reply.fail(f->code, f->message);
        return;
    }
    if (!present) {
        reply.unimplemented();
        return;
    }
    try {
        handler(reply);
    } catch (const std::exception& e) {
        // The handler's exception becomes an INTERNAL failure carrying its text.
        reply.fail("INTERNAL", e.what());
    }
}

void runStream(const Stream& stream, const StreamCall& handler, bool present)
{
    // Same gates as runAsync, answering through the stream instead of a reply.
    if (holdCall(stream.function(), [stream, handler, present] { runStream(stream, handler, present); })) {
        return;
    }
    if (auto f = injectedFailure(stream.function())) {
        stream.fail(f->code, f->message);
        return;
    }
    if (!present) {
        stream.unimplemented();
        return;
    }
    try {
        handler(stream);
    } catch (const std::exception& e) {
        stream.fail("INTERNAL", e.what());
    }
}

} // namespace dz
