// The window clock: the virtual one the session tests drive, and the Qt one windows run on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "common/window_clock.h"
#include "common/window_context.h"
#include "virtual_clock.h"
#include "wait_for.h"

using testsupport::spinUntil;
using testsupport::VirtualClock;

// Timers due at the same time fire in the order they were started. A timer started from a callback
// still fires within the same advance when it falls due before the advance ends: started at 5 ms
// with a 10 ms delay, it fires at 15, before 25.
TEST(VirtualClock, FiresDueTimersInOrderEachAtItsOwnTime)
{
    VirtualClock clock;
    QStringList fired;
    auto note = [&](const QString& name) {
        return [&, name] { fired << QStringLiteral("%1@%2").arg(name).arg(clock.monotonicMs()); };
    };
    clock.singleShot(30, note("c"));
    clock.singleShot(10, note("a"));
    clock.singleShot(10, note("b"));
    const ClockTimerHandle cancelled = clock.singleShot(20, note("never"));
    // Started while firing and due within the same advance.
    clock.singleShot(5, [&] { clock.singleShot(10, note("chained")); });
    cancelled->cancel();
    EXPECT_FALSE(cancelled->isActive());

    clock.advance(25);
    EXPECT_EQ(fired, (QStringList{"a@10", "b@10", "chained@15"}));
    EXPECT_EQ(clock.monotonicMs(), 25);
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(5);
    EXPECT_EQ(fired.last(), "c@30");
    // Wall time starts at a fixed UTC moment and moves forward by the same 30 ms as the monotonic
    // time.
    EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC).addMSecs(30));
}

// A handle becomes inactive once its timer fires, and cancelling after that does nothing. A timer
// whose handle was dropped right away still fires.
TEST(VirtualClock, AFiredTimerIsInactiveAndADroppedHandleStillFires)
{
    VirtualClock clock;
    int count = 0;
    ClockTimerHandle kept = clock.singleShot(0, [&] { ++count; });
    clock.singleShot(1, [&] { ++count; });
    EXPECT_TRUE(kept->isActive());
    clock.advance(1);
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(kept->isActive());
    kept->cancel();
    EXPECT_EQ(count, 2);
}

// Reaching the due time does not resume the sleep inside advance but on a later event-loop turn,
// so the test spins until the flag is set. Advancing 99 ms is one short of the 100 ms sleep.
TEST(VirtualClock, SleepResumesOnATurnAfterTheAdvance)
{
    VirtualClock clock;
    bool done = false;
    auto sleeper = [](WindowClock& c, bool& flag) -> QCoro::Task<void> {
        co_await c.sleep(100);
        flag = true;
    };
    sleeper(clock, done);
    clock.advance(99);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    clock.advance(1);
    EXPECT_TRUE(spinUntil([&] { return done; }));
}

// A window context's default clock is the Qt one. Even a zero delay waits for the event loop.
// setClock replaces the clock with the given one, and the context then holds it.
TEST(QtWindowClock, TimersFireOnTheEventLoopUnlessCancelled)
{
    WindowContext ctx(7, QStringLiteral("remote"));
    WindowClock& clock = ctx.clock();
    ASSERT_NE(dynamic_cast<QtWindowClock*>(&clock), nullptr);
    bool fired = false;
    bool cancelledFired = false;
    const qint64 start = clock.monotonicMs();
    clock.singleShot(0, [&] { fired = true; });
    clock.singleShot(0, [&] { cancelledFired = true; })->cancel();
    EXPECT_FALSE(fired) << "never inside the call that started it";
    EXPECT_TRUE(spinUntil([&] { return fired; }));
    bool slept = false;
    [](WindowClock& c, bool& flag) -> QCoro::Task<void> {
        co_await c.sleep(20);
        flag = true;
    }(clock, slept);
    EXPECT_TRUE(spinUntil([&] { return slept; }));
    EXPECT_GE(clock.monotonicMs() - start, 20);
    EXPECT_FALSE(cancelledFired);

    auto virtualClock = std::make_unique<VirtualClock>();
    auto* raw = virtualClock.get();
    ctx.setClock(std::move(virtualClock));
    EXPECT_EQ(&ctx.clock(), raw);
}

// Destroying the clock during a pending sleep does not resume the sleep inside the destruction. On
// a later turn the sleep throws with the message checked below; the coroutine catches it and ends,
// and its frame releases its copy of outcome.
TEST(WindowClocks, ASleepWhoseClockGoesFailsOnALaterTurnAndFreesItsFrame)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<WindowClock>()> make;
    };
    const std::vector<Case> cases = {
        {"virtual", [] { return std::make_unique<VirtualClock>(); }},
        {"qt", [] { return std::make_unique<QtWindowClock>(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = c.make();
        // The frame holds `outcome`: once only this test holds it, the frame is freed.
        auto outcome = std::make_shared<QString>(QStringLiteral("sleeping"));
        [](WindowClock& sleepOn, std::shared_ptr<QString> out) -> QCoro::Task<void> {
            try {
                co_await sleepOn.sleep(60000);
                *out = QStringLiteral("woke");
            } catch (const std::exception& e) {
                *out = QString::fromUtf8(e.what());
            }
        }(*clock, outcome);
        clock.reset();
        EXPECT_EQ(*outcome, "sleeping") << "not inside the clock's destruction";
        // The use count drops to 1 only once the coroutine frame, the other holder, has been
        // destroyed.
        ASSERT_TRUE(spinUntil([&] { return outcome.use_count() == 1; })) << "the sleeping frame was never freed";
        EXPECT_EQ(*outcome, "the window's clock went before the sleep ended");
    }
}
