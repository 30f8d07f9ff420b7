// The status line of the incoming-connection service, its poll that never overlaps, and the
// server model's own id and one-time password.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <QCoro/QCoroTimer>

#include <atomic>
#include <memory>

#include "common/object_registry.h"
#include "common/observable.h"
#include "common/single_flight_poll.h"
#include "common/translate.h"
#include "desktop/widgets/online_status_widget.h"
#include "models/server_model.h"
#include "common/state_model.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "wait_for.h"

using namespace std::chrono_literals;
using testsupport::EngineOverrides;
using testsupport::spinUntil;
using testsupport::StandInWindow;
using testsupport::waitForTask;

namespace {

// Exercises SingleFlightPoll, which runs a coroutine pass on a timer, skips ticks while a pass is
// open and abandons a pass that outlives its limit. It also exercises two users of such polling.
// OnlineStatusWidget derives its dot colour, text, connection count and links from the engine's
// connect-status reply and a stop-service flag in the registry. ServerModel shows the own id in
// display form and the temporary password only while the options let it apply. StatusWindow lets
// each test script the engine's answers, and the held-answer tests check that an abandoned pass
// writes nothing when its answer finally arrives.
const QByteArray kIncoming = R"({"flags": {"outgoing_only": false, "incoming_only": true}})";
// kFull leaves both only-flags off. kIncoming sets incoming_only, which the layout test below
// relies on.
const QByteArray kFull = R"({"flags": {"outgoing_only": false, "incoming_only": false}})";

// The connect status and the public-server answer come from the test.
struct StatusWindow {
    explicit StatusWindow(const QByteArray& scenario = kFull, bool hold = false)
        : w(scenario, [this, hold](EngineOverrides& o) {
            // The answers read *status and *publicServer when the engine calls them, so a test
            // changes a reply by assigning through these pointers.
            o.answer("main_get_connect_status", [this](const auto&) { return dz::Value(status->toStdString()); });
            o.answer("main_is_using_public_server", [this](const auto&) { return dz::Value(*publicServer); });
            // With hold set, the connect-status call stays unanswered until the test releases it,
            // which is how the tests make a pass overrun.
            if (hold) {
                o.hold("main_get_connect_status");
            }
        })
    {
    }
    // status and publicServer are declared before w, so they are constructed before w's
    // constructor runs. If w moved above them, the answer lambdas could read members that are not
    // yet built.
    std::shared_ptr<QString> status = std::make_shared<QString>(R"({"status_num": 1})");
    std::shared_ptr<bool> publicServer = std::make_shared<bool>(true);
    StandInWindow w;
};

} // namespace

TEST(SingleFlightPoll, SkipsTicksWhileAPassIsOpenAndAbandonsItLate)
{
    int passes = 0;
    int written = 0;
    // Each pass counts itself, then sleeps 10 s, far beyond the period and the limit. It
    // increments written only if its ticket is still valid afterwards, so written counts writes by
    // passes that were not abandoned.
    auto pass = [&](PollTicket ticket) -> QCoro::Task<void> {
        ++passes;
        co_await QCoro::sleepFor(10s);
        if (ticket.valid()) {
            ++written;
        }
    };
    {
        // Uses a 20 ms period and a 300 ms limit. For the first 200 ms of watching no second pass
        // may start, yet within 2 s the limit has run out and the next tick starts a new pass.
        SingleFlightPoll poll(20ms, pass, nullptr, 300ms);
        ASSERT_TRUE(spinUntil([&] { return passes == 1; }));
        EXPECT_FALSE(spinUntil([&] { return passes > 1; }, 200)) << "a tick while the pass is open starts none";
        ASSERT_TRUE(spinUntil([&] { return passes == 2; }, 2000)) << "an open pass is abandoned";
        // The second pass is itself still asleep, so the poll is still busy.
        EXPECT_TRUE(poll.inFlight());
    }
    // Neither pass reached its write: the first was abandoned and the second was still sleeping
    // when the poll went out of scope.
    EXPECT_EQ(written, 0);

    int quick = 0;
    auto fast = [&](PollTicket) -> QCoro::Task<void> {
        ++quick;
        co_return;
    };
    // With a pass that finishes at once, no tick is skipped, so at a 20 ms period three passes
    // arrive well within 2 s. No limit is passed here.
    SingleFlightPoll poll(20ms, fast, nullptr);
    EXPECT_TRUE(spinUntil([&] { return quick >= 3; }, 2000)) << "finished passes let every tick run";
}

TEST(OnlineStatus, TheEnginesStatusDrivesDotTextAndCounts)
{
    StatusWindow s;
    WindowContext& ctx = s.w.ctx;
    StateGlobal& state = ctx.stateGlobal();
    struct Case {
        const char* name;
        QString reply;
        StateGlobal::SvcStatus status;
        QColor dot;
        const char* text;
        int count;
    };
    const QColor orange(0xF5, 0x85, 0x3B), green(0x32, 0xBE, 0xA6), red(0xE0, 0x4F, 0x5F);
    using S = StateGlobal::SvcStatus;
    // Rows run in order against one shared state. A status_num of 0, 1 or -1 maps to connecting,
    // ready or notReady, and any other integer maps to notReady. A missing or non-integer
    // video_conn_count keeps the last count, which is 3 from the not-ready row. A status_num given
    // as a string, a fraction or a value beyond int, and a reply that is not JSON, each end the
    // pass. The state then keeps the connecting value left by the row before.
    const Case cases[] = {
        {"connecting", R"({"status_num": 0, "video_conn_count": 2})", S::connecting, orange, "connecting_status", 2},
        {"ready", R"({"status_num": 1, "video_conn_count": 0})", S::ready, green, "Ready", 0},
        {"not ready", R"({"status_num": -1, "video_conn_count": 3})", S::notReady, red, "not_ready_status", 3},
        {"unknown number", R"({"status_num": 2})", S::notReady, red, "not_ready_status", 3},
        {"no count keeps the count", R"({"status_num": 1})", S::ready, green, "Ready", 3},
        {"a count that is no integer", R"({"status_num": 0, "video_conn_count": "5"})", S::connecting, orange,
         "connecting_status", 3},
        {"not an integer ends the pass", R"({"status_num": "2", "video_conn_count": 9})", S::connecting, orange,
         "connecting_status", 3},
        {"a fraction ends the pass", R"({"status_num": 1.5, "video_conn_count": 9})", S::connecting, orange,
         "connecting_status", 3},
        {"a number beyond int ends the pass", R"({"status_num": 1e300, "video_conn_count": 9})", S::connecting,
         orange, "connecting_status", 3},
        {"malformed ends the pass", "{status", S::connecting, orange, "connecting_status", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *s.status = c.reply;
        // Clearing the recorded calls lets the wait below see only the call made by this row's
        // widget.
        s.w.overrides.clearCalls();
        // Each row builds a fresh widget with its own poll. svcStatus and videoConnCount live in
        // ctx and carry over from row to row, which the rows that keep a value depend on.
        OnlineStatusWidget status(ctx);
        ASSERT_TRUE(spinUntil([&] { return !s.w.overrides.calls("main_get_connect_status").empty(); }));
        // Gives the recorded call's answer time to be applied before the state is read.
        QTest::qWait(50);
        EXPECT_EQ(state.svcStatus(), c.status);
        EXPECT_EQ(status.dotColor(), c.dot);
        EXPECT_EQ(status.statusText(), translate(ctx, c.text));
        EXPECT_EQ(state.videoConnCount(), c.count);
    }
}

TEST(OnlineStatus, AStoppedServiceShowsItsLinkAndTheNoteNeedsAReadyPublicServer)
{
    StatusWindow s;
    WindowContext& ctx = s.w.ctx;
    ObservableBool stopped;
    // The flag is put in the registry under kStopServiceTag before the widget is built, so the
    // widget can find it.
    ctx.registry().put(&stopped, kStopServiceTag);
    // Records main_set_option calls so that the link's effect can be read back.
    s.w.overrides.watch("main_set_option");
    OnlineStatusWidget status(ctx);
    status.show();
    ASSERT_TRUE(spinUntil([&] { return ctx.stateGlobal().svcStatus() == StateGlobal::SvcStatus::ready; }));
    EXPECT_TRUE(status.publicServerNote()->isVisible());
    EXPECT_FALSE(status.startServiceLink()->isVisible());

    int built = 0;
    QObject::connect(&status, &OnlineStatusWidget::statusBuilt, [&] { ++built; });
    // Flipping the flag rebuilds the status exactly once and synchronously: built is checked right
    // after setValue, with no wait.
    stopped.setValue(true);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(status.statusText(), translate(ctx, "Service is not running"));
    EXPECT_EQ(status.dotColor(), QColor(0xF5, 0x85, 0x3B));
    EXPECT_TRUE(status.startServiceLink()->isVisible());
    EXPECT_FALSE(status.publicServerNote()->isVisible());
    // Clicking the start link sends main_set_option with stop-service and an empty value.
    status.startServiceLink()->click();
    ASSERT_TRUE(spinUntil([&] { return !s.w.overrides.calls("main_set_option").empty(); }));
    EXPECT_EQ(s.w.overrides.calls("main_set_option")[0], (std::vector<std::string>{"stop-service", ""}));

    stopped.setValue(false);
    *s.publicServer = false;
    // With the service running again and the public-server answer now false, a later poll must
    // hide the note. Up to 3 s is allowed for it.
    ASSERT_TRUE(spinUntil([&] { return !status.publicServerNote()->isVisible(); }, 3000)) << "a private server has no note";
}

TEST(OnlineStatus, IncomingOnlyPutsTheLinkUnderTheStatusAndHasNoFixedHeight)
{
    StatusWindow s(kIncoming);
    ObservableBool stopped(true);
    s.w.ctx.registry().put(&stopped, kStopServiceTag);
    OnlineStatusWidget status(s.w.ctx);
    status.show();
    // In the incoming-only layout the minimum and maximum heights differ, so no fixed height is
    // set, and the start link sits below the status text.
    EXPECT_NE(status.minimumHeight(), status.maximumHeight());
    EXPECT_GT(status.startServiceLink()->y(), status.findChild<QWidget*>("statusText")->y());
}

TEST(OnlineStatus, AHeldAnswerGetsNoSecondCallAndALateOneIsDropped)
{
    StatusWindow s(kFull, true);
    WindowContext& ctx = s.w.ctx;
    *s.status = R"({"status_num": 0})";
    OnlineStatusWidget status(ctx);
    // The first pass is open once one call is parked.
    ASSERT_TRUE(spinUntil([&] { return s.w.overrides.heldCount("main_get_connect_status") == 1; }));
    // For 2.5 s no second call may be made, because the open pass blocks every tick.
    EXPECT_FALSE(spinUntil([&] { return s.w.overrides.calls("main_get_connect_status").size() > 1; }, 2500));
    // The pass is abandoned after 5 s: the next tick asks again.
    ASSERT_TRUE(spinUntil([&] { return s.w.overrides.calls("main_get_connect_status").size() == 2; }, 6000));
    *s.status = R"({"status_num": 1})";
    s.w.overrides.release("main_get_connect_status");
    // After the release, the state must reach ready and still be ready 100 ms later, so no answer
    // arriving for the abandoned pass may overwrite it.
    ASSERT_TRUE(spinUntil([&] { return ctx.stateGlobal().svcStatus() == StateGlobal::SvcStatus::ready; }));
    QTest::qWait(100);
    EXPECT_EQ(ctx.stateGlobal().svcStatus(), StateGlobal::SvcStatus::ready);
}

TEST(ServerModel, ShowsTheOwnIdAndTheOneTimePasswordThatApplies)
{
    StandInWindow w(kFull);
    ServerModel model(w.ctx);
    // fetchID must finish before the comparison. The display form is two characters longer than
    // the bare id, one separator per group boundary, which holds for a seven- to nine-digit id.
    waitForTask(model.fetchID());
    const QString id = waitForTask(w.engine().mainGetMyId());
    EXPECT_EQ(model.serverId().id(), id);
    EXPECT_EQ(model.serverId().text().size(), id.size() + 2) << "display form";

    const QString password = waitForTask(w.engine().mainGetTemporaryPassword());
    ASSERT_TRUE(spinUntil([&] { return model.serverPasswd().text() == password; }));
    EXPECT_EQ(model.verificationMethod(), "use-both-passwords");
    // These are the option values the model reports before any option is changed in this test.
    EXPECT_EQ(model.temporaryPasswordLength(), "6");

    // Setting either option makes the temporary password not apply, so the field shows "-".
    // Clearing the option brings back the same password.
    for (const auto& [key, value] : {std::pair{"approve-mode", "click"}, {"verification-method", "use-permanent-password"}}) {
        SCOPED_TRACE(key);
        waitForTask(w.engine().mainSetOption(key, value));
        ASSERT_TRUE(spinUntil([&] { return model.serverPasswd().text() == "-"; }));
        waitForTask(w.engine().mainSetOption(key, ""));
        ASSERT_TRUE(spinUntil([&] { return model.serverPasswd().text() == password; }));
    }

    // A new length asks for a new password of that length.
    waitForTask(w.engine().mainSetOption("temporary-password-length", "8"));
    // A new length makes the password regenerate, so the shown text reaches 8 characters. Up to 3
    // s is allowed.
    ASSERT_TRUE(spinUntil([&] { return model.serverPasswd().text().size() == 8; }, 3000));
    EXPECT_EQ(model.temporaryPasswordLength(), "8");
    // Resets the length option and requests a fresh password, so the engine is left as the test
    // found it.
    waitForTask(w.engine().mainSetOption("temporary-password-length", ""));
    waitForTask(w.engine().mainUpdateTemporaryPassword());
}

TEST(ServerModel, APassAbandonedOnAHeldAnswerWritesNothingLate)
{
    // answered counts replies: the first one is stale1 and every later one is fresh2.
    auto answered = std::make_shared<int>(0);
    StandInWindow w(kFull, [answered](EngineOverrides& o) {
        o.answer("main_get_temporary_password",
                 [answered](const auto&) { return dz::Value(std::string(++*answered == 1 ? "stale1" : "fresh2")); });
        o.hold("main_get_temporary_password");
    });
    ServerModel model(w.ctx);
    QStringList shown;
    // Records every text the password field takes, so a brief late write of stale1 would show up
    // even if fresh2 overwrote it.
    QObject::connect(&model.serverPasswd(), &TextEditingController::changed, [&] { shown << model.serverPasswd().text(); });
    ASSERT_TRUE(spinUntil([&] { return w.overrides.heldCount("main_get_temporary_password") == 1; }));
    // The open pass is given up after 5 s; the next one waits on its own answer.
    ASSERT_TRUE(spinUntil([&] { return w.overrides.heldCount("main_get_temporary_password") == 2; }, 7000));
    w.overrides.release("main_get_temporary_password");
    ASSERT_TRUE(spinUntil([&] { return model.serverPasswd().text() == "fresh2"; }));
    // The field must end at fresh2 and must never have shown stale1, the first reply.
    EXPECT_FALSE(shown.contains("stale1")) << shown.join(", ").toStdString();
}
