#include "core/dispatch.h"

#include <map>
#include <mutex>

#include "core/scenario.h"

namespace dz {

namespace {

std::mutex g_mutex;
std::map<std::string, InjectedFailure>& failures()
{
    static std::map<std::string, InjectedFailure> f;
    return f;
}

} // namespace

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
    const auto s = scenario();
    const auto it = s->failures.find(function);
    if (it == s->failures.end()) {
        return std::nullopt;
    }
    return it->second;
}

WireSyncReturn* syncReturn(const SyncResult& result)
{
    return Value(Value::List{result.value, Value(result.ok)}).toWire();
}

WireSyncReturn* runSync(const char* function, const std::function<SyncResult()>& handler, bool present)
{
    if (auto f = injectedFailure(function)) {
        return syncReturn(SyncResult::error(f->message));
    }
    if (!present) {
        return syncReturn(SyncResult::error(unimplementedText(function)));
    }
    try {
        return syncReturn(handler());
    } catch (const std::exception& e) {
        return syncReturn(SyncResult::error(e.what()));
    }
}

void runAsync(const Reply& reply, const std::function<void(Reply)>& handler, bool present)
{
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
        reply.fail("INTERNAL", e.what());
    }
}

void runStream(const Stream& stream, const std::function<void(Stream)>& handler, bool present)
{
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
