/*
 * Builds the type-ahead text from the injected clock and the time of the previous character.
 */
#include "common/timeout_string_buffer.h"

TimeoutStringBuffer::TimeoutStringBuffer(std::function<qint64()> now)
    : m_now(std::move(now))
    , m_last(m_now())
{
}

ListSearchAction TimeoutStringBuffer::input(const QString& character)
{
    const QString t = character.toLower();
    const qint64 now = m_now();
    ListSearchAction action = ListSearchAction::search;
    if (now - m_last > 1500) {
        m_buffer = t;
    } else if (t == m_buffer) {
        action = ListSearchAction::next;
    } else {
        m_buffer += t;
    }
    m_last = now;
    return action;
}
