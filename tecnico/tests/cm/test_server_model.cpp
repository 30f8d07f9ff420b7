// The server model in a connection-manager window against the stand-in, on a virtual clock.
#include <gtest/gtest.h>

#include "cm_fixture.h"
#include "log_capture.h"
#include "models/server_model.h"

using cmtest::CmWindow;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// Ticks the poll until the condition holds: a tick while a pass still waits is skipped.
template <typename Pred>
bool pollUntil(CmWindow& w, Pred pred, int maxTicks = 60)
{
    // Each tick moves the virtual clock 500 ms and then waits a short real time for the condition;
    // the default 60 ticks make 30 s of virtual time.
    for (int i = 0; i < maxTicks; ++i) {
        w.clock->advance(500);
        if (spinUntil(pred, 150)) {
            return true;
        }
    }
    return false;
}

// Tab keys in tab order, so a comparison with clientIds also checks that tabs and clients are in
// the same order.
QStringList tabKeys(ServerModel& m)
{
    QStringList keys;
    for (const TabInfo& t : m.tabController().tabs()) {
        keys << t.key;
    }
    return keys;
}

// Client connection ids in list order, as decimal strings to compare with the tab keys.
QStringList clientIds(ServerModel& m)
{
    QStringList ids;
    for (const ClientPtr& c : m.clients()) {
        ids << QString::number(c->id);
    }
    return ids;
}

} // namespace

// An empty or unknown verification method falls back to use-both-passwords, and the length falls
// back to 6 in those rows even when 7 is given. The known methods keep their lengths of 8 and 10.
TEST(ServerModel, PasswordMirrorsFallBackToTheirDefaults)
{
    CmWindow w("{}", QStringLiteral("main"));
    struct Case {
        const char* method;
        const char* length;
        const char* wantMethod;
        const char* wantLength;
    };
    const Case cases[] = {
        {"", "", "use-both-passwords", "6"},
        {"bogus", "7", "use-both-passwords", "6"},
        {"use-temporary-password", "8", "use-temporary-password", "8"},
        {"use-permanent-password", "10", "use-permanent-password", "10"},
    };
    ServerModel& m = w.server();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Both options are written to the engine first, and only updatePasswordModel reads them
        // back into the model.
        waitForTask(w.engine().mainSetOption("verification-method", c.method));
        waitForTask(w.engine().mainSetOption("temporary-password-length", c.length));
        waitForTask(m.updatePasswordModel());
        EXPECT_EQ(m.verificationMethod(), c.wantMethod);
        EXPECT_EQ(m.temporaryPasswordLength(), c.wantLength);
    }
}

TEST(ServerModel, ThirteenEmptyPollsCloseTheWindowAndAClientResetsTheCount)
{
    CmWindow w;
    ServerModel& m = w.server();
    // The zero-client count climbs by one per empty poll; at 11 the window is hidden but not
    // closed.
    ASSERT_TRUE(pollUntil(w, [&] { return m.zeroClientTicks() == 11; }));
    EXPECT_TRUE(w.windowLog.contains("hide"));
    EXPECT_FALSE(w.windowLog.contains("close"));

    // A client the window does not know yet: the count check sends for the list.
    const int id = testsupport::StandIn::hook<int32_t (*)(const char*)>("test_cm_add_client")(
        CmWindow::text(CmWindow::client(0, "555", true)).constData());
    ASSERT_TRUE(pollUntil(w, [&] { return m.clients().size() == 1; }));
    // Having a client resets the empty-poll count to zero, and the client gets a tab keyed by its
    // id.
    ASSERT_TRUE(pollUntil(w, [&] { return m.zeroClientTicks() == 0; }));
    EXPECT_EQ(tabKeys(m), QStringList{QString::number(id)});

    w.remove(id, true);
    EXPECT_TRUE(m.clients().isEmpty());
    w.windowLog.clear();
    // After the client closes, counting starts again from zero: 12 empty polls still leave the
    // window open, and the 13th closes it.
    ASSERT_TRUE(pollUntil(w, [&] { return m.zeroClientTicks() == 12; }));
    EXPECT_FALSE(w.windowLog.contains("close")) << "twelve empty polls leave it open";
    ASSERT_TRUE(pollUntil(w, [&] { return w.windowLog.contains("close"); }));
    EXPECT_EQ(m.zeroClientTicks(), 13);
}

TEST(ServerModel, AHeldStatusReadSendsNoSecondOneUntilItIsAnswered)
{
    CmWindow w("{}", QStringLiteral("cm"), [](testsupport::EngineOverrides& o) { o.hold("main_get_connect_status"); });
    // A zero advance starts the first poll, whose status read then waits.
    w.clock->advance(0);
    ASSERT_TRUE(spinUntil([&] { return w.overrides.heldCount("main_get_connect_status") == 1; }));
    // Eight ticks of 500 ms, 4 s in all, pass while the first read is still held.
    for (int i = 0; i < 8; ++i) {
        w.clock->advance(500);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(w.overrides.calls("main_get_connect_status").size(), 1u) << "4 s of ticks while one read waits";
    w.overrides.release("main_get_connect_status");
    // Once the held read is answered, the next tick sends the second read.
    ASSERT_TRUE(pollUntil(w, [&] { return w.overrides.calls("main_get_connect_status").size() == 2; }));
}

TEST(ServerModel, ClientListReadsRunOneAtATime)
{
    // The scenario has one authorised client with id 4, and every list read is held.
    CmWindow w(R"({"cm_clients": [{"id": 4, "name": "Ana", "peer_id": "444", "authorized": true}]})",
               QStringLiteral("cm"), [](testsupport::EngineOverrides& o) { o.hold("cm_get_clients_state"); });
    // The clock stands still: no poll reads the list.
    ServerModel& m = w.server();
    // Three requests while the clock stands still: the first starts a read, and the other two
    // arrive while it runs.
    m.updateClientState();
    m.updateClientState();
    m.updateClientState();
    ASSERT_TRUE(spinUntil([&] { return w.overrides.heldCount("cm_get_clients_state") == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.overrides.calls("cm_get_clients_state").size(), 1u);
    w.overrides.release("cm_get_clients_state");
    // The requests made during the run give one more run, not two.
    ASSERT_TRUE(spinUntil([&] { return w.overrides.calls("cm_get_clients_state").size() == 2; }));
    ASSERT_TRUE(spinUntil([&] { return m.clients().size() == 1; }));
    QCoreApplication::processEvents();
    // No third read follows the rerun, and the client from the scenario gets tab key 4.
    EXPECT_EQ(w.overrides.calls("cm_get_clients_state").size(), 2u);
    EXPECT_EQ(tabKeys(m), QStringList{"4"});
}

TEST(ServerModel, EventsKeepClientsAndTabsInStep)
{
    CmWindow w;
    ServerModel& m = w.server();
    const int a = w.connect(CmWindow::client(0, "111", false));
    const int b = w.connect(CmWindow::client(0, "222", true));
    EXPECT_EQ(clientIds(m), (QStringList{QString::number(a), QString::number(b)}));
    EXPECT_EQ(tabKeys(m), clientIds(m));
    EXPECT_TRUE(m.minimizeTimerPending()) << "an authorised client's tab minimises later";

    // An authorised client listed as authorised again: only its privacy flag.
    m.addConnection({{"client", QString::fromUtf8(CmWindow::text(
                                    CmWindow::client(b, "222", true, {{"privacy_mode", true}, {"name", "Other"}})))}});
    EXPECT_EQ(tabKeys(m), clientIds(m));
    EXPECT_EQ(m.clients().size(), 2);
    EXPECT_TRUE(m.clients()[1]->privacyMode);
    EXPECT_EQ(m.clients()[1]->name, "User 222");

    // The waiting one is accepted by the engine: the entry stays and is authorised.
    m.addConnection({{"client", QString::fromUtf8(CmWindow::text(CmWindow::client(a, "111", true)))}});
    EXPECT_TRUE(m.clients()[0]->authorized);
    EXPECT_EQ(m.clients().size(), 2);

    // Ended, not closed: kept, marked disconnected.
    w.remove(a, false);
    EXPECT_EQ(m.clients().size(), 2);
    EXPECT_TRUE(m.clients()[0]->disconnected);
    // The same peer comes back: its ended entry and tab go.
    const int a2 = w.connect(CmWindow::client(0, "111", true));
    EXPECT_EQ(clientIds(m), (QStringList{QString::number(b), QString::number(a2)}));
    EXPECT_EQ(tabKeys(m), clientIds(m));

    // jumpTo selects by connection id; an unknown one selects nothing.
    m.jumpTo(b);
    EXPECT_EQ(m.tabController().selected(), 0);
    m.jumpTo(99999);
    EXPECT_EQ(m.tabController().selected(), 0);

    w.remove(b, true);
    EXPECT_EQ(clientIds(m), QStringList{QString::number(a2)});
    EXPECT_EQ(tabKeys(m), clientIds(m));
    w.windowLog.clear();
    // Closing the last client leaves no tabs and hides the window.
    w.remove(a2, true);
    EXPECT_TRUE(m.tabController().tabs().isEmpty());
    EXPECT_TRUE(w.windowLog.contains("hide")) << "no client left";

    testsupport::LogCapture log;
    // Malformed input is logged once per call: a client with only an id, and a removal whose id is
    // not a number.
    m.addConnection({{"client", R"({"id": 9})"}});
    m.onClientRemove({{"id", "x"}, {"close", "true"}});
    EXPECT_EQ(log.startingWith("Failed to call loginRequest,error:").size(), 1);
    EXPECT_EQ(log.startingWith("onClientRemove failed,error:").size(), 1);
}

TEST(ServerModel, AnAuthorisedClientsTabMinimisesAfterThreeSecondsUnlessHidden)
{
    // Runs once with the window shown and once with it hidden. Nothing happens at 2999 ms, a
    // minimise comes at exactly 3000 ms only when shown, and no timer is left pending either way.
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        CmWindow w;
        w.server().setHideCm(hidden);
        w.connect(CmWindow::client(0, "777", true));
        w.clock->advance(2999);
        EXPECT_FALSE(w.windowLog.contains("minimize"));
        w.clock->advance(1);
        EXPECT_EQ(w.windowLog.contains("minimize"), !hidden);
        EXPECT_FALSE(w.server().minimizeTimerPending());
    }
    CmWindow w;
    w.connect(CmWindow::client(0, "777", true));
    // Cancelling the timer before it fires means no minimise, even 5000 ms later.
    w.server().cancelMinimizeTimer();
    w.clock->advance(5000);
    EXPECT_FALSE(w.windowLog.contains("minimize")) << "pointer activity cancelled it";
}

TEST(ServerModel, AnIncomingCallRaisesTheWindowEvenWhenItStaysHidden)
{
    CmWindow w;
    // The window is set to stay hidden before the client connects.
    w.server().setHideCm(true);
    const int id = w.connect(CmWindow::client(0, "888", true));
    w.clock->advance(10);
    // The log is cleared after the connect's short advance, so what follows is logged by the call
    // update alone.
    w.windowLog.clear();
    // A voice-call update for the same id with incoming_voice_call set marks the client. The next
    // zero advance then shows and focuses the window despite the hidden setting.
    w.server().updateVoiceCallState(
        {{"client", QString::fromUtf8(CmWindow::text(CmWindow::client(id, "888", true, {{"incoming_voice_call", true}})))}});
    EXPECT_TRUE(w.server().clients()[0]->incomingVoiceCall);
    w.clock->advance(0);
    EXPECT_TRUE(w.windowLog.contains("show"));
    EXPECT_TRUE(w.windowLog.contains("focus"));
}

TEST(ServerModel, CloseAllEndsEveryConnectionThenForgetsThem)
{
    CmWindow w;
    const int a = w.connect(CmWindow::client(0, "111", true));
    const int b = w.connect(CmWindow::client(0, "222", true));
    waitForTask(w.server().closeAll());
    EXPECT_TRUE(w.server().clients().isEmpty());
    EXPECT_TRUE(w.server().tabController().tabs().isEmpty());
    int ended = 0;
    for (const QJsonValue& c : CmWindow::cmState().value("clients").toArray()) {
        const int id = c.toObject().value("id").toInt();
        if ((id == a || id == b) && c.toObject().value("disconnected").toBool()) {
            ++ended;
        }
    }
    EXPECT_EQ(ended, 2);
}
