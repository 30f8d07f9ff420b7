/*
 * Runs an asynchronous pass periodically and never starts a new one while the last is in flight,
 * unless that pass has been open past the abandon time. The plain constructor ticks from a QTimer.
 * The context constructor ticks from the window's clock, rescheduling after each tick and
 * restarting when the clock changes. Each tick bumps a generation and hands the pass a ticket
 * carrying it; only the pass whose ticket still matches clears the in-flight flag.
 */
#include "common/single_flight_poll.h"

#include <QLoggingCategory>

#include <exception>

#include "common/window_clock.h"
#include "common/window_context.h"

Q_LOGGING_CATEGORY(lcPoll, "ondaro.poll")

PollTicket::PollTicket(SingleFlightPoll* poll, quint64 generation)
    : m_poll(poll)
    , m_generation(generation)
{
}

bool PollTicket::valid() const
{
    // A ticket goes stale once the poll is destroyed or a later tick has started a new generation.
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
    // The zero-delay shot runs the first pass right away instead of after one full period.
    QTimer::singleShot(0, this, &SingleFlightPoll::tick);
    m_timer.start();
}

SingleFlightPoll::SingleFlightPoll(WindowContext& ctx, std::chrono::milliseconds period, Pass pass, QObject* parent,
                                   std::chrono::milliseconds abandonAfter)
    : QObject(parent)
    , m_pass(std::move(pass))
    , m_abandonAfter(abandonAfter)
    , m_ctx(&ctx)
    , m_period(period)
{
    // A new clock resets the start time, so the open pass is measured on the new clock and the
    // next tick waits a full period.
    connect(&ctx, &WindowContext::clockChanged, this, [this] {
        m_startedMs = m_ctx->clock().monotonicMs();
        scheduleClockTick(int(m_period.count()));
    });
    scheduleClockTick(0);
}

SingleFlightPoll::~SingleFlightPoll()
{
    if (m_clockTimer) {
        m_clockTimer->cancel();
    }
}

void SingleFlightPoll::scheduleClockTick(int ms)
{
    // Cancelling first keeps a single pending shot; without it, a clock change would leave two
    // chains ticking.
    if (m_clockTimer) {
        m_clockTimer->cancel();
    }
    QPointer<SingleFlightPoll> self(this);
    m_clockTimer = m_ctx->clock().singleShot(ms, [self] {
        if (self && self->m_ctx) {
            self->tick();
            // Rescheduling after each tick makes the clock path a chain of single shots, which
            // ends once the poll or its context is gone.
            self->scheduleClockTick(int(self->m_period.count()));
        }
    });
}

qint64 SingleFlightPoll::elapsedSinceStart() const
{
    // Without a context, the time is measured by the QElapsedTimer that tick restarts.
    return m_ctx ? m_ctx->clock().monotonicMs() - m_startedMs : m_started.elapsed();
}

void SingleFlightPoll::tick()
{
    // With an abandon time of 5000 ms, a tick 3000 ms into a pass is skipped, while a tick at 6000
    // ms starts a new pass even though the old coroutine is still running.
    if (m_inFlight && elapsedSinceStart() < m_abandonAfter.count()) {
        return;
    }
    // A new generation makes every older ticket stale, an abandoned pass's included.
    ++m_generation;
    m_inFlight = true;
    if (m_ctx) {
        m_startedMs = m_ctx->clock().monotonicMs();
    } else {
        m_started.start();
    }
    run(PollTicket(this, m_generation));
}

QCoro::Task<void> SingleFlightPoll::run(PollTicket ticket)
{
    try {
        co_await m_pass(ticket);
    } catch (const std::exception& e) {
        qCDebug(lcPoll) << "poll pass ended:" << e.what();
    }
    // An abandoned pass that finishes late must not clear the flag that now belongs to the newer
    // pass.
    if (ticket.valid()) {
        m_inFlight = false;
    }
}
