#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/reply.h"
#include "core/wire_records.h"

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

using SyncCall = std::function<SyncResult()>;
using AsyncCall = std::function<void(Reply)>;
using StreamCall = std::function<void(Stream)>;

// What the generated exports run. `take` takes the export's argument records into an
// Arguments and returns the handler call bound to the values read. A bad record fails the call
// with "INVALID_ARGUMENT" (a synchronous call answers [message, false]); then come injected
// failures and missing handlers. Any exception, from taking the records to the handler, becomes
// the failure of the call's kind: nothing crosses the C boundary.
template <typename Take>
WireSyncReturn* runSync(const char* function, bool present, Take&& take) noexcept;
template <typename Take>
void runAsync(int64_t port, const char* function, bool present, Take&& take) noexcept;
template <typename Take>
void runStream(int64_t port, const char* function, bool present, Take&& take) noexcept;

// A call that is already bound; the forms above end here.
WireSyncReturn* runSync(const char* function, const SyncCall& handler, bool present);
void runAsync(const Reply& reply, const AsyncCall& handler, bool present);
void runStream(const Stream& stream, const StreamCall& handler, bool present);

WireSyncReturn* syncReturn(const SyncResult& result);

namespace detail {

inline constexpr const char* kInvalidArgument = "INVALID_ARGUMENT";
inline constexpr const char* kInternal = "INTERNAL";

// The text of the exception being handled.
std::string currentFailure() noexcept;
// [text, false], or null when not even that can be made.
WireSyncReturn* syncFailure(const std::string& text) noexcept;
// Fails the call, making its answer first when it has none yet; when nothing can be posted any
// more, the call stays unanswered rather than end the host.
template <typename Answer>
void failQuietly(std::optional<Answer>& answer, int64_t port, const char* function, const char* code,
                 const std::string& text) noexcept
{
    try {
        if (!answer) {
            answer.emplace(port, function);
        }
        answer->fail(code, text);
    } catch (...) {
    }
}

// The records are taken before anything else, so they are freed whatever happens next.
template <typename Answer, typename Call, typename Take>
void runWithAnswer(int64_t port, const char* function, bool present, Take&& take,
                   void (*run)(const Answer&, const Call&, bool)) noexcept
{
    std::optional<Answer> answer;
    try {
        wire::Arguments args;
        const Call call = take(args);
        answer.emplace(port, function);
        if (args.failure()) {
            answer->fail(kInvalidArgument, *args.failure());
            return;
        }
        run(*answer, call, present);
    } catch (...) {
        failQuietly(answer, port, function, kInternal, currentFailure());
    }
}

} // namespace detail

template <typename Take>
WireSyncReturn* runSync(const char* function, bool present, Take&& take) noexcept
{
    try {
        wire::Arguments args;
        const SyncCall call = take(args);
        if (args.failure()) {
            return syncReturn(SyncResult::error(*args.failure()));
        }
        return runSync(function, call, present);
    } catch (...) {
        return detail::syncFailure(detail::currentFailure());
    }
}

template <typename Take>
void runAsync(int64_t port, const char* function, bool present, Take&& take) noexcept
{
    detail::runWithAnswer<Reply, AsyncCall>(port, function, present, std::forward<Take>(take), &runAsync);
}

template <typename Take>
void runStream(int64_t port, const char* function, bool present, Take&& take) noexcept
{
    detail::runWithAnswer<Stream, StreamCall>(port, function, present, std::forward<Take>(take), &runStream);
}

} // namespace dz
