#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/reply.h"

namespace dz {

// A failure that a test or the scenario injects for one engine function.
struct InjectedFailure {
    std::string code;
    std::string message;
};

void injectFailure(const std::string& function, InjectedFailure failure);
void clearInjectedFailures();
std::optional<InjectedFailure> injectedFailure(const std::string& function);

// Holds the next `count` calls of an asynchronous or stream function (-1: every call) unanswered
// and not run, until releaseFunction runs them in order on the releasing thread. Synchronous
// functions cannot wait and are never held.
void holdFunction(const std::string& function, int count);
void releaseFunction(const std::string& function);
// Forgets every hold and drops the held calls unanswered.
void clearHeldCalls();

// The generated exports call these: they answer injected failures and missing handlers, and
// turn an exception of a handler into a failure instead of letting it cross the C boundary.
WireSyncReturn* runSync(const char* function, const std::function<SyncResult()>& handler, bool present);
void runAsync(const Reply& reply, const std::function<void(Reply)>& handler, bool present);
void runStream(const Stream& stream, const std::function<void(Stream)>& handler, bool present);

WireSyncReturn* syncReturn(const SyncResult& result);

} // namespace dz
