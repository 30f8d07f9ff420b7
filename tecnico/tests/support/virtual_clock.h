#pragma once

#include <QDateTime>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/window_clock.h"

namespace testsupport {

// A window clock that moves only when the test says so: advance(ms) fires the timers that
// fall due, in the order of their due times (ties in the order they were started), each at
// its own time, timers started meanwhile included.
class VirtualClock final : public WindowClock {
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC))
        : m_start(std::move(start))
    {
    }

    QDateTime now() const override { return m_start.addMSecs(m_elapsed); }
    qint64 monotonicMs() const override { return m_elapsed; }

    void advance(qint64 ms)
    {
        const qint64 target = m_elapsed + std::max<qint64>(ms, 0);
        for (;;) {
            auto& pending = *m_pending;
            auto next = std::min_element(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
                return a.due != b.due ? a.due < b.due : a.seq < b.seq;
            });
            if (next == pending.end() || next->due > target) {
                break;
            }
            const Pending due = *next;
            pending.erase(next);
            m_elapsed = due.due;
            fire(*due.timer);
        }
        m_elapsed = target;
    }

    // Timers waiting to fire.
    int pendingCount() const { return int(m_pending->size()); }
    // Whether a timer falls due within `ms` from now: a test steps the clock once the code it
    // drives sleeps on it, not while an answer is still on its way.
    bool dueWithin(qint64 ms) const
    {
        return std::any_of(m_pending->begin(), m_pending->end(),
                           [&](const Pending& p) { return p.due <= m_elapsed + ms; });
    }

protected:
    void arm(const ClockTimerHandle& timer) override
    {
        const quint64 seq = m_nextSeq++;
        m_pending->push_back(Pending{m_elapsed + timer->intervalMs(), seq, timer});
        // A handle may outlive the clock.
        onCancel(*timer, [weak = std::weak_ptr<std::vector<Pending>>(m_pending), seq] {
            if (auto pending = weak.lock()) {
                std::erase_if(*pending, [seq](const Pending& p) { return p.seq == seq; });
            }
        });
    }

private:
    struct Pending {
        qint64 due;
        quint64 seq;
        ClockTimerHandle timer;
    };

    QDateTime m_start;
    qint64 m_elapsed = 0;
    quint64 m_nextSeq = 0;
    std::shared_ptr<std::vector<Pending>> m_pending = std::make_shared<std::vector<Pending>>();
};

} // namespace testsupport
