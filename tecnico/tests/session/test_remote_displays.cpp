// Local screens, remote displays, video refresh, keep-awake and the audit query address.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "utils/remote_displays.h"
#include "common/wakelock_manager.h"
#include "common/window_context.h"
#include "core/value.h"
#include "generated_bridge/talvoren_impl.h"
#include "log_capture.h"
#include "models/audit_query.h"
#include "common/platform_model.h"
#include "native/keep_awake.h"
#include "session_fixture.h"
#include "standin.h"
#include "standin_window.h"
#include "wait_for.h"

using sessiontest::SessionTest;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

QList<ScreenRect> screens(WindowContext& ctx, ScreenSources sources = {})
{
    return waitForTask(getScreenRectList(ctx, std::move(sources)));
}

} // namespace

// Each case runs parseEngineDisplays on the text and also checks whether a "Failed to parse
// displays: " line was logged. The engine gives x, y, w, h, but a ScreenRect holds left, top,
// right and bottom, so the first screen {-1920, 0, 1920 wide, 1080 high} becomes {-1920, 0, -1920
// + 1920 = 0, 0 + 1080 = 1080}.
TEST(ScreenRects, EngineDisplayListsAndTheirFaults)
{
    struct Case {
        const char* name;
        const char* text;
        QList<ScreenRect> want;
        // Whether the case must log a parse failure. Empty text and "[]" give an empty list
        // without a log line, while broken or non-list JSON gives an empty list with one.
        bool logged;
    };
    // In the bad-item case, parsing stops at the first item it cannot read. The item before it is
    // kept, but the readable item after it is lost as well.
    const Case cases[] = {
        {"two screens", R"([{"x": -1920, "y": 0, "w": 1920, "h": 1080}, {"x": 0, "y": 0, "w": 2560, "h": 1440}])",
         {{-1920, 0, 0, 1080}, {0, 0, 2560, 1440}}, false},
        {"empty text", "", {}, false},
        {"empty list", "[]", {}, false},
        {"bad item keeps the ones before",
         R"([{"x": 0, "y": 0, "w": 10, "h": 10}, {"x": "a"}, {"x": 1, "y": 1, "w": 1, "h": 1}])",
         {{0, 0, 10, 10}}, true},
        {"not JSON", "[{", {}, true},
        {"not a list", R"({"x": 0})", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture is made inside the loop so each case sees only its own log lines.
        testsupport::LogCapture capture;
        EXPECT_EQ(parseEngineDisplays(QString::fromUtf8(c.text)), c.want);
        EXPECT_EQ(!capture.startingWith("Failed to parse displays: ").isEmpty(), c.logged);
    }
    // parseScreenList reads the "frame" object's l, t, r, b as they are, with no width conversion.
    // An item whose frame is not an object is dropped and logged under its own prefix.
    testsupport::LogCapture capture;
    EXPECT_EQ(parseScreenList(R"([{"frame": {"l": 1, "t": 2, "r": 3, "b": 4}}, {"frame": 5}])"),
              (QList<ScreenRect>{{1, 2, 3, 4}}));
    EXPECT_TRUE(!capture.startingWith("Failed to parse screenList: ").isEmpty());
}

// Three sources are checked in turn: the engine's list when not on Wayland, the toolkit callback
// on Wayland, and the main-window call for a window whose context is not the main one.
TEST(ScreenRects, WaylandAsksTheToolkitOrTheMainWindow)
{
    // The stand-in's displays come from the scenario; Wayland is answered here.
    bool wayland = false;
    // The scenario JSON sets the engine's display list. The override reads the captured flag on
    // every call, so changing `wayland` later changes the answer.
    testsupport::StandInWindow main(R"({"displays": [{"x": 0, "y": 0, "w": 800, "h": 600}]})",
                                    [&](testsupport::EngineOverrides& o) {
                                        o.answer("main_current_is_wayland",
                                                 [&](const auto&) { return dz::Value(wayland); });
                                    });
    // Not Wayland: the engine's 800x600 display at the origin becomes {0, 0, 800, 600}.
    EXPECT_EQ(screens(main.ctx), (QList<ScreenRect>{{0, 0, 800, 600}}));

    wayland = true;
    // The first member is the toolkit callback. Once Wayland is reported, its 1x1 rect replaces
    // the engine's 800x600 display.
    const ScreenSources toolkit{[] { return QList<ScreenRect>{{0, 0, 1, 1}}; }, {}};
    EXPECT_EQ(screens(main.ctx, toolkit), (QList<ScreenRect>{{0, 0, 1, 1}}));

    // Window 3 is built on the same overrides lookup, so it also sees Wayland. It has to ask the
    // main window, whose reply uses the l/t/r/b frame format.
    WindowContext remote(3, QStringLiteral("remote"));
    remote.platformFFI().createEngineApi(main.overrides.lookup());
    QStringList asked;
    ScreenSources viaMain;
    viaMain.callMainWindow = [&asked](QString method, QString) -> QCoro::Task<std::optional<QString>> {
        asked << method;
        co_return QStringLiteral(R"([{"frame": {"l": -5, "t": 0, "r": 5, "b": 9}, "scaleFactor": 1}])");
    };
    EXPECT_EQ(screens(remote, viaMain), (QList<ScreenRect>{{-5, 0, 5, 9}}));
    // Exactly one call is made, and it uses the method name "get_screen_list".
    EXPECT_EQ(asked, QStringList{"get_screen_list"});
    ScreenSources noReply;
    // When the main window gives no reply, the result is an empty list.
    noReply.callMainWindow = [](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    EXPECT_TRUE(screens(remote, noReply).isEmpty());
}

// Both calls go to window 0 as "open_monitor_session" with a JSON argument. With no window type
// the argument carries window_type 1. A given type (3) is passed as it is, and a screen rect adds
// a "screen_rect" object in l/t/r/b form. The first call's object has no "screen_rect" key at all.
TEST(MonitorSessions, NewTabOrWindowArgument)
{
    QList<std::tuple<int, QString, QJsonObject>> sent;
    // Each call is recorded with its window, its method and its argument decoded back into JSON,
    // so the test can compare whole objects.
    const WindowCallSender send = [&](int window, const QString& method, const QString& arg) {
        sent << std::make_tuple(window, method, QJsonDocument::fromJson(arg.toUtf8()).object());
    };
    openMonitorInNewTabOrWindow(send, 3, std::nullopt, 1, "111", 2);
    openMonitorInNewTabOrWindow(send, 4, 3, 0, "111", 2, ScreenRect{0, 0, 1920, 1080});
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(std::get<0>(sent[0]), 0);
    EXPECT_EQ(std::get<1>(sent[0]), "open_monitor_session");
    EXPECT_EQ(std::get<2>(sent[0]), (QJsonObject{{"window_id", 3}, {"peer_id", "111"}, {"display", 1},
                                                  {"display_count", 2}, {"window_type", 1}}));
    EXPECT_EQ(std::get<2>(sent[1]).value("window_type").toInt(), 3);
    EXPECT_EQ(std::get<2>(sent[1]).value("screen_rect").toObject(),
              (QJsonObject{{"l", 0}, {"t", 0}, {"r", 1920}, {"b", 1080}}));
}

namespace {

// A session model as far as openMonitorInTheSameTab reaches it.
class FakeMonitorTarget final : public MonitorSwitchTarget {
public:
    // count and current are what displayCount and currentDisplay report. The peer is always "111".
    FakeMonitorTarget(talvoren::TalvorenImpl& e, QUuid id, int count, int current)
        : m_engine(e), m_id(id), m_count(count), m_current(current)
    {
    }
    talvoren::TalvorenImpl& engine() override { return m_engine; }
    QUuid sessionId() const override { return m_id; }
    QString peerId() const override { return QStringLiteral("111"); }
    int displayCount() const override { return m_count; }
    int currentDisplay() const override { return m_current; }
    // Each override appends one line to calls, so the test can check both which steps ran and
    // their order.
    void rememberDisplayForReconnect(int display) override { calls << QStringLiteral("remember %1").arg(display); }
    void clearImage() override { calls << QStringLiteral("clear image"); }
    void switchToNewDisplay(int display, const QUuid&, const QString& peer, bool updateCursorPos) override
    {
        // The bool argument prints as 1 or 0.
        calls << QStringLiteral("switch %1 %2 %3").arg(display).arg(peer).arg(updateCursorPos);
    }

    QStringList calls;

private:
    talvoren::TalvorenImpl& m_engine;
    QUuid m_id;
    int m_count;
    int m_current;
};

// Keeps, in recorded order, the actions the StandIn session logged under the given "fn".
QList<QJsonObject> actionsOf(const QUuid& id, const QString& fn)
{
    QList<QJsonObject> out;
    for (const auto& a : StandIn::session(id).value("actions").toArray()) {
        if (a.toObject().value("fn").toString() == fn) {
            out << a.toObject();
        }
    }
    return out;
}

} // namespace

// Each fake target records the model-side steps, while the engine-side switch requests are read
// back from the StandIn session's actions.
TEST_F(SessionTest, SameTabSwitchesTheEngineAndTheModel)
{
    const QUuid id = QUuid::createUuid();
    auto log = open(id, "111");
    waitEvent(*log, "peer_info");

    FakeMonitorTarget all(api(), id, 3, 0);
    // Display -1 with the current display at 0: the display is remembered for reconnect, then
    // switched with the cursor position updated. No image clear happens.
    openMonitorInTheSameTab(-1, all);
    EXPECT_EQ(all.calls, (QStringList{"remember -1", "switch -1 111 1"}));

    FakeMonitorTarget one(api(), id, 3, -1);
    // Display 1 with both flags false: the image is cleared, nothing is remembered, and the switch
    // runs without a cursor update.
    openMonitorInTheSameTab(1, one, false, false);
    EXPECT_EQ(one.calls, (QStringList{"clear image", "switch 1 111 0"}));

    // Not awaited: both requests reach the engine in order.
    ASSERT_TRUE(testsupport::spinUntil([&] { return actionsOf(id, "switch_display").size() == 2; }));
    // The -1 request with a count of 3 reaches the engine as all displays [0, 1, 2] marked
    // is_desktop. The second request carries only [1].
    const auto switches = actionsOf(id, "switch_display");
    EXPECT_EQ(switches[0].value("displays").toArray(), (QJsonArray{0, 1, 2}));
    EXPECT_TRUE(switches[0].value("is_desktop").toBool());
    EXPECT_EQ(switches[1].value("displays").toArray(), (QJsonArray{1}));
}

// Display -1 with a count of 2 refreshes displays 0 and 1 in that order. The later request for
// display 1 adds one more, so the log reads 0, 1, 1.
TEST_F(SessionTest, RefreshVideoOfEveryDisplayInOrder)
{
    const QUuid id = QUuid::createUuid();
    auto log = open(id, "111");
    waitEvent(*log, "peer_info");
    waitForTask(sessionRefreshVideo(ctx().platformFFI(), id, -1, 2));
    waitForTask(sessionRefreshVideo(ctx().platformFFI(), id, 1, 2));
    QList<int> refreshed;
    for (const auto& a : actionsOf(id, "refresh")) {
        refreshed << a.value("display").toInt();
    }
    EXPECT_EQ(refreshed, (QList<int>{0, 1, 1}));
}

namespace {

// Both windows get an engine from the same StandIn library, and the keep-awake switch is replaced
// by a recorder. The option is set in SetUp so each test starts from the same setting.
class KeepAwake : public ::testing::Test {
protected:
    void SetUp() override
    {
        StandIn::reset();
        keep_awake::setSwitchForTests([this](bool on) { switched << on; });
        for (auto* ctx : {&first, &second}) {
            ctx->platformFFI().createEngineApi(talvoren::TalvorenWire::libraryLookup(StandIn::library()));
        }
        waitForTask(first.engine().mainSetLocalOption("keep-awake-during-outgoing-sessions", ""));
    }
    // Removes the hook, so the lambda that captures this fixture is not called after the fixture
    // is gone.
    void TearDown() override { keep_awake::setSwitchForTests({}); }

    QList<bool> switched;
    WindowContext first{1, QStringLiteral("remote")};
    WindowContext second{2, QStringLiteral("file transfer")};
    // Only the addresses of these ints matter: they serve as distinct holder keys.
    int pageA = 0;
    int pageB = 0;
};

} // namespace

// The switch turns on once, at the first enable, and turns off only when this window's last key
// goes. Releasing a key that was never enabled does nothing.
TEST_F(KeepAwake, HoldersPerWindowAndProcessWide)
{
    WakelockManager& w1 = first.wakelockManager();
    WakelockManager& w2 = second.wakelockManager();
    w1.disable(&pageA);
    EXPECT_TRUE(switched.isEmpty());

    w1.enable(&pageA);
    w1.enable(&pageB);
    EXPECT_EQ(switched, QList<bool>{true});
    w1.disable(&pageA);
    EXPECT_TRUE(w1.isAwakeHeld());

    // Another window's release never drops this window's hold.
    w2.enable(&pageA);
    w2.disable(&pageA);
    EXPECT_EQ(switched, QList<bool>{true});
    // Window 2's enable and disable of the same key leave one process-wide holder and no extra
    // switch.
    EXPECT_EQ(keep_awake::holders(), 1);
    w1.disable(&pageB);
    EXPECT_EQ(switched, (QList<bool>{true, false}));
    EXPECT_FALSE(w1.isAwakeHeld());

    // With the option set to "N", enable registers no key and does not touch the switch.
    waitForTask(first.engine().mainSetLocalOption("keep-awake-during-outgoing-sessions", "N"));
    w1.enable(&pageA);
    EXPECT_TRUE(w1.enabledKeys().isEmpty());
    EXPECT_EQ(switched.size(), 2);
}

// Destroying a WindowContext drops its window's hold. The holder count falls to 0 and the switch
// turns off.
TEST_F(KeepAwake, AClosingWindowReleasesItsHold)
{
    {
        WindowContext third{3, QStringLiteral("remote")};
        third.platformFFI().createEngineApi(talvoren::TalvorenWire::libraryLookup(StandIn::library()));
        third.wakelockManager().enable(&pageA);
        EXPECT_EQ(keep_awake::holders(), 1);
    }
    EXPECT_EQ(keep_awake::holders(), 0);
    EXPECT_EQ(switched, (QList<bool>{true, false}));
}

// The peer id is percent-encoded, so "?", "=", "&" and space stay inside the id value. Decoding
// the query gives back the original id. The connection types map to Remote 0, PortForward 2 and
// Terminal 4.
TEST(AuditQuery, ValuesAreEncoded)
{
    struct Case {
        const char* name;
        const char* peer;
        AuditConnType type;
        const char* want;
    };
    const Case cases[] = {
        {"plain", "123456", AuditConnType::Remote,
         "https://audit.example/api/audit/conn/active?id=123456&session_id=77&conn_type=0"},
        {"query in the id", "123?key=x", AuditConnType::Terminal,
         "https://audit.example/api/audit/conn/active?id=123%3Fkey%3Dx&session_id=77&conn_type=4"},
        {"ampersand and space", "a&b c", AuditConnType::PortForward,
         "https://audit.example/api/audit/conn/active?id=a%26b%20c&session_id=77&conn_type=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The session id is always "77", so only the id and conn_type differ between the cases.
        const QUrl url = auditGuidQueryUrl("https://audit.example/api/audit/conn/active", c.peer, "77", c.type);
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromLatin1(c.want));
        EXPECT_EQ(QUrlQuery(url).queryItemValue("id", QUrl::FullyDecoded), QString::fromUtf8(c.peer));
    }
}
