/*
 * Turns answers into posts to a port. Each post is a list whose first element is an action code
 * (success, failure or close stream). Reply's copies share one "answered" flag, and claim lets
 * only the first ok or fail post. Stream's copies share one "ended" flag: end, fail and endNow
 * each set it once, and post::send also sets it when the application refuses an item.
 */
#include "core/reply.h"

#include "core/post.h"

namespace dz {

std::string unimplementedText(const char* function)
{
    return std::string(function) + " is not implemented by the stand-in engine yet";
}

// The failure post is the list [failure code, code text, message, details].
static Value failure(const std::string& code, const std::string& message, const Value& details)
{
    return Value(Value::List{Value(int32_t(DZ_ACTION_FAILURE)), Value(code), Value(message), details});
}

Reply::Reply(int64_t port, const char* function)
    : m_port(port)
    , m_function(function)
    , m_answered(std::make_shared<std::atomic<bool>>(false))
{
}

// The compare-exchange from false to true succeeds for exactly one caller across all threads and
// copies; every later call posts nothing.
bool Reply::claim() const
{
    bool expected = false;
    return m_answered->compare_exchange_strong(expected, true);
}

void Reply::ok(const Value& v) const
{
    if (claim()) {
        post::send(m_port, Value(Value::List{Value(int32_t(DZ_ACTION_SUCCESS)), v}));
    }
}

void Reply::fail(const std::string& code, const std::string& message, const Value& details) const
{
    if (claim()) {
        post::send(m_port, failure(code, message, details));
    }
}

void Reply::unimplemented() const
{
    fail("UNIMPLEMENTED", unimplementedText(m_function));
}

Stream::Stream(int64_t port, const char* function)
    : m_port(port)
    , m_function(function)
    , m_ended(std::make_shared<std::atomic<bool>>(false))
{
}

// After the stream has ended, handedOver still runs at once, so whatever it releases is not held.
// A live item passes m_ended as the refusal flag, so a refused delivery ends the stream.
bool Stream::item(const Value& v, post::HandedOver handedOver) const
{
    if (m_ended->load()) {
        if (handedOver) {
            handedOver();
        }
        return false;
    }
    return post::send(m_port, Value(Value::List{Value(int32_t(DZ_ACTION_SUCCESS)), v}), m_ended,
                      std::move(handedOver));
}

void Stream::fail(const std::string& code, const std::string& message, const Value& details) const
{
    // exchange returns the previous value, so only the first of fail, end or endNow posts
    // anything.
    if (!m_ended->exchange(true)) {
        post::send(m_port, failure(code, message, details));
    }
}

void Stream::end() const
{
    if (!m_ended->exchange(true)) {
        post::send(m_port, Value(Value::List{Value(int32_t(DZ_ACTION_CLOSE_STREAM))}));
    }
}

void Stream::endNow() const
{
    if (!m_ended->exchange(true)) {
        // sendNow delivers on this thread after the queue, for use when the worker may already be
        // gone.
        post::sendNow(m_port, Value(Value::List{Value(int32_t(DZ_ACTION_CLOSE_STREAM))}));
    }
}

void Stream::unimplemented() const
{
    fail("UNIMPLEMENTED", unimplementedText(m_function));
}

} // namespace dz
