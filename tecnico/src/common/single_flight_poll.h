// A poll whose passes never overlap: a tick is skipped while a pass is open, and a pass still
// open after the abandon time is given up so that a lost answer cannot stop the poll. A pass
// checks its ticket after every wait and writes nothing once the ticket is stale, so a late
// answer never overwrites a newer one.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class SingleFlightPoll;
class WindowContext;
class ClockTimer;

// One pass's right to write.
class PollTicket {
public:
    PollTicket() = default;
    // The pass is still the poll's current one.
    bool valid() const;

private:
    friend class SingleFlightPoll;
    PollTicket(SingleFlightPoll* poll, quint64 generation);
    QPointer<SingleFlightPoll> m_poll;
    quint64 m_generation = 0;
};

class SingleFlightPoll final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleFlightPoll)

public:
    using Pass = std::function<QCoro::Task<void>(PollTicket)>;
    static constexpr std::chrono::milliseconds kAbandonAfter{5000};

    // Runs a pass on the next turn of the event loop, then on every tick. A failing pass ends
    // quietly; the next tick runs a new one.
    SingleFlightPoll(std::chrono::milliseconds period, Pass pass, QObject* parent = nullptr,
                     std::chrono::milliseconds abandonAfter = kAbandonAfter);
    // Ticks, and measures the abandon time, on the window's clock, following a new clock.
    SingleFlightPoll(WindowContext& ctx, std::chrono::milliseconds period, Pass pass, QObject* parent = nullptr,
                     std::chrono::milliseconds abandonAfter = kAbandonAfter);
    ~SingleFlightPoll() override;

    bool inFlight() const { return m_inFlight; }

private:
    friend class PollTicket;
    void tick();
    void scheduleClockTick(int ms);
    qint64 elapsedSinceStart() const;
    QCoro::Task<void> run(PollTicket ticket);

    Pass m_pass;
    std::chrono::milliseconds m_abandonAfter;
    QPointer<WindowContext> m_ctx;
    std::chrono::milliseconds m_period{0};
    std::shared_ptr<ClockTimer> m_clockTimer;
    qint64 m_startedMs = 0;
    QTimer m_timer;
    QElapsedTimer m_started;
    bool m_inFlight = false;
    quint64 m_generation = 0;
};
