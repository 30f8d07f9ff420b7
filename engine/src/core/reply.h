#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/post.h"
#include "core/value.h"

namespace dz {

// The one answer of an asynchronous call. Copies share the "answered" state, so a call is
// answered exactly once however many copies a handler keeps.
class Reply {
public:
    Reply(int64_t port, const char* function);

    void ok(const Value& v = {}) const;
    void fail(const std::string& code, const std::string& message, const Value& details = {}) const;
    void unimplemented() const;

    bool answered() const { return m_answered->load(); }
    int64_t port() const { return m_port; }
    const char* function() const { return m_function; }

private:
    bool claim() const;

    int64_t m_port;
    const char* m_function;
    std::shared_ptr<std::atomic<bool>> m_answered;
};

// Any number of items, then the end or a failure.
class Stream {
public:
    Stream(int64_t port, const char* function);

    // False once the stream ended or the application refused a post (a queued post counts
    // once the worker delivered it). `handedOver` runs once the item left the engine, or at
    // once when the stream has ended.
    bool item(const Value& v, post::HandedOver handedOver = {}) const;
    void fail(const std::string& code, const std::string& message, const Value& details = {}) const;
    void end() const;
    // Ends the stream on the calling thread, after what is queued; for the library's unload.
    void endNow() const;
    void unimplemented() const;

    bool ended() const { return m_ended->load(); }
    int64_t port() const { return m_port; }
    const char* function() const { return m_function; }

private:
    int64_t m_port;
    const char* m_function;
    std::shared_ptr<std::atomic<bool>> m_ended;
};

// What a synchronous function returns: a value, or an error text (sent as [text, false]).
struct SyncResult {
    SyncResult(Value v = {}) : value(std::move(v)) {}
    static SyncResult error(std::string text)
    {
        SyncResult r{Value(std::move(text))};
        r.ok = false;
        return r;
    }
    Value value;
    bool ok = true;
};

std::string unimplementedText(const char* function);

} // namespace dz
