#include "common/single_flight_poll.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcPoll, "ondaro.poll")

PollTicket::PollTicket(SingleFlightPoll* poll, quint64 generation)
    : m_poll(poll)
    , m_generation(generation)
{
}

bool PollTicket::valid() const
{
    return m_poll && m_poll->m_generation == m_generation;
}

SingleFlightPoll::SingleFlightPoll(std::chrono::milliseconds period, Pass pass, QObject* parent,
                                   std::chrono::milliseconds abandonAfter)
    : QObject(parent)
    , m_pass(std::move(pass))
    , m_abandonAfter(abandonAfter)
{
    m_timer.setInterval(period);
    connect(&m_timer, &QTimer::timeout, this, &SingleFlightPoll::tick);
    QTimer::singleShot(0, this, &SingleFlightPoll::tick);
    m_timer.start();
}

void SingleFlightPoll::tick()
{
    if (m_inFlight && m_started.elapsed() < m_abandonAfter.count()) {
        return;
    }
    // A new generation makes every older ticket stale, an abandoned pass's included.
    ++m_generation;
    m_inFlight = true;
    m_started.start();
    run(PollTicket(this, m_generation));
}

QCoro::Task<void> SingleFlightPoll::run(PollTicket ticket)
{
    try {
        co_await m_pass(ticket);
    } catch (const std::exception& e) {
        qCDebug(lcPoll) << "poll pass ended:" << e.what();
    }
    if (ticket.valid()) {
        m_inFlight = false;
    }
}
