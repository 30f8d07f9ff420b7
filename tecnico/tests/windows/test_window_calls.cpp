// The method table of the window calls, `connect` from every window, the update check and the
// logs, which never hold a password or a connection token.
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "utils/connect.h"
#include "common/formatter/id_formatter.h"
#include "desktop/pages/main_window_calls.h"
#include "common/object_registry.h"
#include "common/observable.h"
#include "utils/window_reload.h"
#include "desktop/pages/ondaro/od_acesso.h"
#include "log_capture.h"
#include "models/ffi_bundle.h"
#include "common/state_model.h"
#include "native/window_host.h"
#include "qt_printers.h"
#include "utils/platform_channel.h"
#include "windows_fixture.h"
#include "models/cached_peer_data.h"
#include "models/remote_window_coords.h"
#include "models/canvas_model.h"
#include "common/window_operations.h"
#include "models/ffi_bundle.h"

using testsupport::LogCapture;
using testsupport::spinUntil;
using testsupport::waitForTask;
using wintest::kA;
using wintest::kB;
using wintest::kC;
using wintest::Program;

namespace {

// Runs `callWindow` from the given window's context to the target window id and blocks until the
// task finishes, returning its answer.
QVariant callFrom(WindowContext& from, int target, const QString& method, QVariant argument = {})
{
    return waitForTask(callWindow(from, target, method, std::move(argument)));
}

// A call can return either an invalid or a null `QVariant` for "no answer"; both count as none.
bool isNone(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

} // namespace

TEST(MainWindowCalls, AnswerAsTheTableSays)
{
    Program p;
    ASSERT_TRUE(p.started);
    // This opens session window 1 for kA, which then makes the calls to window 0.
    waitForTask(p.manager().newRemoteDesktop(kA));
    ASSERT_NE(p.window(1), nullptr);
    WindowContext& session = p.window(1)->context();

    // A non-numeric argument gets no answer, while "1" gets "[]", an empty JSON array, since no
    // other remote window has known rectangles yet.
    EXPECT_TRUE(isNone(callFrom(session, 0, "remote_window_coords", "abc")));
    EXPECT_EQ(callFrom(session, 0, "remote_window_coords", "1").toString(), "[]");

    // The fixture's single screen is 1920 wide, its visible frame ends at 1040, and its scale
    // factor is 1.
    const QJsonArray screens = QJsonDocument::fromJson(callFrom(session, 0, "get_screen_list").toString().toUtf8()).array();
    ASSERT_EQ(screens.size(), 1);
    const QJsonObject screen = screens[0].toObject();
    EXPECT_EQ(screen["frame"].toObject()["r"].toDouble(), 1920.0);
    EXPECT_EQ(screen["visibleFrame"].toObject()["b"].toDouble(), 1040.0);
    EXPECT_EQ(screen["scaleFactor"].toDouble(), 1.0);

    // "hide" makes a window reusable, "show" counts it as shown again; the main window is never
    // reusable.
    callFrom(session, 0, "hide", QVariantMap{{"id", 1}});
    EXPECT_TRUE(p.manager().inactiveWindows().contains(1));
    EXPECT_FALSE(p.manager().activeWindows().contains(1));
    callFrom(session, 0, "show", QVariantMap{{"id", 1}});
    EXPECT_FALSE(p.manager().inactiveWindows().contains(1));
    EXPECT_TRUE(p.manager().activeWindows().contains(1));
    // Even after another window registers, unregistering window 0 never lists it as inactive.
    waitForTask(p.manager().registerActiveWindow(7));
    waitForTask(p.manager().unregisterActiveWindow(0));
    EXPECT_FALSE(p.manager().inactiveWindows().contains(0));

    LogCapture log;
    // The stub host answers true only for dx 3 and dy -2, so a true answer shows that the
    // arguments reach the platform channel unchanged; the real host is put back right after.
    TvPlatformChannel::windowUtil().setHost([](const QString&, const QVariantMap& a) {
        return QVariant(a.value("dx").toInt() == 3 && a.value("dy").toInt() == -2);
    });
    EXPECT_EQ(callFrom(session, 0, "bump_mouse", QVariantMap{{"dx", 3}, {"dy", -2}}), QVariant(true));
    TvPlatformChannel::windowUtil().setHost(&windowHostMethod);
    // `bump_mouse` calls are not logged.
    EXPECT_TRUE(log.startingWith("[Main] call bump_mouse").isEmpty());

    // The spy counts `refreshStarted` emissions, so exactly one refresh must start from the call.
    QSignalSpy refreshed(&globalFFI(p.ctx())->userModel, &UserModel::refreshStarted);
    callFrom(session, 0, "refresh_current_user", "");
    EXPECT_EQ(refreshed.size(), 1);

    // The new-connection button of a session window brings the hidden main window back.
    p.main->window()->hide();
    waitForTask(p.manager().unregisterActiveWindow(0));
    callFrom(session, 0, "main_window_on_top", "");
    EXPECT_TRUE(p.main->window()->isVisible());
    // The main window's re-registration arrives on a later turn, hence the spin.
    ASSERT_TRUE(spinUntil([&] { return p.manager().activeWindows().contains(0); }));

    // No other remote window shows a session page that knows its rectangles yet.
    EXPECT_TRUE(waitForTask(talvorenWinManager(session).getOtherRemoteWindowCoordsFromMain()).isEmpty());

    // An unknown method answers nothing but is still logged, with its argument and the calling
    // window.
    EXPECT_TRUE(isNone(callFrom(session, 0, "no_such_method", "x")));
    EXPECT_EQ(log.startingWith("[Main] call no_such_method with args x from window 1").size(), 1);
}

TEST(WindowCallLog, ArgumentsAndMethodsAreLoggedAsTheyCame)
{
    struct Case {
        const char* name;
        const char* method;
        QVariant argument;
        int from;
        const char* line;
    };
    // Each case puts `%n` sequences into the method, the argument or a map value, and the expected
    // line keeps them literally; a formatter that substituted them in stages would change the
    // line. A map argument is written as `{id: %2}`.
    const Case cases[] = {
        {"a placeholder in the argument", "no_such_method", QStringLiteral("ab%1cd"), 3,
         "[Main] call no_such_method with args ab%1cd from window 3"},
        {"the id's own placeholder in the argument", "x", QStringLiteral("%4"), 2, "[Main] call x with args %4 from window 2"},
        {"placeholders in the method and a map", "m%3", QVariantMap{{"id", QStringLiteral("%2")}}, 1,
         "[Main] call m%3 with args {id: %2} from window 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowCallLogLine(QStringLiteral("[Main]"), QString::fromUtf8(c.method), c.argument, c.from),
                  QString::fromUtf8(c.line));
    }
}

TEST(SessionWindowCalls, RemoteWindowsAnswerForTheirTabs)
{
    Program p;
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    waitForTask(p.manager().newRemoteDesktop(kB));
    // With the default tab option, both sessions become tabs of window 1.
    ASSERT_TRUE(spinUntil([&] { return p.tabKeys(1).size() == 2; }));
    WindowContext& main = p.ctx();
    DesktopTabController& tabs = p.screen(1)->controller();

    // `get_remote_list` answers the tab keys joined by commas in tab order: kA, then kB.
    EXPECT_EQ(callFrom(main, 1, "get_remote_list").toString(), kA + "," + kB);
    // `active_session` selects the tab whose id matches and returns true; an unknown id returns
    // false.
    EXPECT_EQ(callFrom(main, 1, "active_session", kA), QVariant(true));
    EXPECT_EQ(tabs.selectedTab()->key, kA);
    EXPECT_EQ(callFrom(main, 1, "active_session", "999"), QVariant(false));
    // `active_display_session` takes JSON with id and display; display 0 matches kB's tab and
    // selects it, while display 1 does not match.
    const QString display = R"({"id":"222222222","display":0})";
    EXPECT_EQ(callFrom(main, 1, "active_display_session", display), QVariant(true));
    EXPECT_EQ(tabs.selectedTab()->key, kB);
    EXPECT_EQ(callFrom(main, 1, "active_display_session", R"({"id":"222222222","display":1})"), QVariant(false));

    LogCapture log;
    // An unknown id gets no answer and logs one failure line.
    EXPECT_TRUE(isNone(callFrom(main, 1, "get_cached_session_data", R"({"id":"999","close":true})")));
    EXPECT_EQ(log.startingWith("Failed to get cached session data: ").size(), 1);
    // The tab's cached session data, and the tab stays.
    auto* page = qobject_cast<RemotePage*>(tabs.widget(kA));
    ASSERT_TRUE(page && page->ffi());
    page->ffi()->ffiModel.permissions->insert("clipboard", true);
    // With `close` false the tab stays, so the tab count remains 2.
    const QVariant kept = callFrom(main, 1, "get_cached_session_data", R"({"id":"111111111","close":false})");
    const auto cached = CachedPeerData::fromString(kept.toString());
    ASSERT_TRUE(cached.has_value()) << kept.toString().toStdString();
    EXPECT_TRUE(cached->permissions->value("clipboard"));
    EXPECT_EQ(tabs.length(), 2);

    // `set_fullscreen` takes the text "true" or "false", not a boolean.
    callFrom(main, 1, "set_fullscreen", "true");
    EXPECT_TRUE(p.window(1)->context().stateGlobal().fullscreen());
    callFrom(main, 1, "set_fullscreen", "false");
    EXPECT_FALSE(p.window(1)->context().stateGlobal().fullscreen());

    // An empty argument gets no answer from window 1 at this point.
    EXPECT_TRUE(isNone(callFrom(main, 1, "remote_window_coords", "")));

    // A new session leaves full screen first.
    p.window(1)->context().stateGlobal().setFullscreen(true);
    // The JSON gives a type and an id and adds a third tab; leaving full screen happens on a later
    // turn, so the check spins.
    callFrom(main, 1, "new_remote_desktop", R"({"type":1,"id":"333333333"})");
    EXPECT_EQ(tabs.length(), 3);
    ASSERT_TRUE(spinUntil([&] { return !p.window(1)->context().stateGlobal().fullscreen(); }));
    // `onDestroy` closes every tab, and its log line shows a null argument from window 0.
    callFrom(main, 1, "onDestroy");
    EXPECT_EQ(tabs.length(), 0);
    EXPECT_EQ(log.startingWith("[Remote Page] call onDestroy with args null from window 0").size(), 1);
}

TEST(SessionWindowCalls, RemoteWindowsDescribeTheirViewToTheOthers)
{
    Program p;
    ASSERT_TRUE(p.started);
    // With the option set to "N", each new session opens its own window: kA in window 1 and kB in
    // window 2.
    waitForTask(p.engine().mainSetLocalOption("enable-open-new-connections-in-tabs", "N"));
    waitForTask(p.manager().newRemoteDesktop(kA));
    ASSERT_NE(p.window(1), nullptr);
    waitForTask(p.manager().newRemoteDesktop(kB));
    ASSERT_NE(p.window(2), nullptr);
    // Returns the FFI of the window's selected tab, or null when that tab is not a remote page.
    auto sessionOf = [&p](int window) {
        auto* page = qobject_cast<RemotePage*>(p.screen(window)->controller().selectedTab()->page.data());
        return page ? page->ffi() : nullptr;
    };
    FFI* a = sessionOf(1);
    FFI* b = sessionOf(2);
    ASSERT_TRUE(a && b);

    // Displays not known yet: no answer.
    EXPECT_TRUE(isNone(callFrom(p.ctx(), 2, "remote_window_coords", "")));

    // The peer display is 1920x1080 and window 2's canvas is set to x -140, y -10 at scale 0.5.
    b->ffiModel.rect = QRectF(0, 0, 1920, 1080);
    b->canvasModel.update(-140, -10, 0.5);
    const std::optional<QRect> frameA = p.window(1)->context().stateGlobal().windowOperations().frame(1);
    const std::optional<QRect> frameB = p.window(2)->context().stateGlobal().windowOperations().frame(2);
    ASSERT_TRUE(frameA && frameB);
    // The cursor first goes to the remote point under the view's top-left corner.
    const QString answer = callFrom(p.ctx(), 2, "remote_window_coords", "").toString();
    // Worked: the canvas x -140 at scale 0.5 puts the remote x 140 / 0.5 = 280 under the view's
    // left edge, and y -10 gives 10 / 0.5 = 20.
    EXPECT_EQ(b->cursorModel.offset(), QPointF(280, 20));
    // The answer is the JSON of window 2's frame, canvas, cursor offset and remote display
    // rectangle.
    EXPECT_EQ(answer, RemoteWindowCoords(QRectF(*frameB), CanvasCoords::fromCanvasModel(b->canvasModel),
                                         CursorCoords{QPointF(280, 20)}, QRectF(0, 0, 1920, 1080))
                          .toJson());

    // The other window's cursor model collects it on the next turn, relative to its own frame.
    a->cursorModel.trySetRemoteWindowCoords();
    // Right after the request nothing is set yet; the answer arrives on a later turn.
    EXPECT_FALSE(a->cursorModel.remoteWindowRect);
    ASSERT_TRUE(spinUntil([&] { return a->cursorModel.remoteWindowRect.has_value(); }));
    EXPECT_EQ(*a->cursorModel.remoteWindowRect, QRectF(*frameA));
    ASSERT_EQ(a->cursorModel.remoteWindowCoords.size(), 1);
    const RemoteWindowCoords& other = a->cursorModel.remoteWindowCoords.front();
    EXPECT_EQ(other.remoteRect, QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(other.cursor.offset, QPointF(280, 20));
    EXPECT_EQ(other.canvas.scale, 0.5);
    // `relativeOffset` is window 2's frame top-left minus window 1's.
    EXPECT_EQ(other.relativeOffset, QPointF(frameB->topLeft() - frameA->topLeft()));

    // A pan that ends before the collection answers keeps nothing.
    a->cursorModel.clearRemoteWindowCoords();
    // Clearing right after asking, before any turn runs, must make the late answer be dropped;
    // five event turns give it time to arrive.
    a->cursorModel.trySetRemoteWindowCoords();
    a->cursorModel.clearRemoteWindowCoords();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(a->cursorModel.remoteWindowRect);
    EXPECT_TRUE(a->cursorModel.remoteWindowCoords.isEmpty());
}

TEST(SessionWindowCalls, ADragThatLeavesAWindowFollowsTheCanvasOfTheWindowUnderIt)
{
    // Watching `session_send_mouse` records the mouse events sent to the engine.
    Program p({}, wintest::kNeither, [](testsupport::EngineOverrides& o) { o.watch("session_send_mouse"); });
    ASSERT_TRUE(p.started);
    waitForTask(p.engine().mainSetLocalOption("enable-open-new-connections-in-tabs", "N"));
    waitForTask(p.manager().newRemoteDesktop(kA));
    ASSERT_NE(p.window(1), nullptr);
    waitForTask(p.manager().newRemoteDesktop(kB));
    ASSERT_NE(p.window(2), nullptr);
    auto sessionOf = [&p](int window) {
        auto* page = qobject_cast<RemotePage*>(p.screen(window)->controller().selectedTab()->page.data());
        return page ? page->ffi() : nullptr;
    };
    FFI* a = sessionOf(1);
    FFI* b = sessionOf(2);
    ASSERT_TRUE(a && b);
    // Side by side: window 2 starts 100 pixels right of window 1's right edge.
    WindowOperations& ops = p.window(1)->context().stateGlobal().windowOperations();
    ops.setFrame(1, QRect(0, 0, 800, 600));
    p.window(2)->context().stateGlobal().windowOperations().setFrame(2, QRect(900, 0, 800, 600));
    const std::optional<QRect> frameA = ops.frame(1);
    const std::optional<QRect> frameB = p.window(2)->context().stateGlobal().windowOperations().frame(2);
    ASSERT_TRUE(frameA && frameB);
    ASSERT_GT(frameB->left(), frameA->right());
    a->ffiModel.rect = QRectF(0, 0, 1920, 1080);
    b->ffiModel.rect = QRectF(0, 0, 1920, 1080);
    // Window 2 shows its peer at 50 %, whenever its page recomputes the canvas.
    waitForTask(p.engine().sessionSetViewStyle(b->sessionId(), "custom"));
    waitForTask(p.engine().sessionSetUiOption(b->sessionId(), "custom_scale_percent", "50"));
    waitForTask(b->canvasModel.updateViewStyle());
    ASSERT_DOUBLE_EQ(b->canvasModel.scale, 0.5 / b->canvasModel.devicePixelRatio);

    // `r` turns the physical frame offset between the windows into window 1's logical pixels.
    const double r = a->canvasModel.devicePixelRatio;
    const StateGlobal& state = p.window(1)->context().stateGlobal();
    // `view` is the top-left of the view inside window 1, taken from the state's edges.
    const QPointF view(CanvasModel::leftToEdge(state), CanvasModel::topToEdge(state));
    InputModel& input = a->inputModel;
    // A press at (100, 100) in the view followed by a move 10 pixels right starts a drag, which
    // triggers collecting the other windows' coordinates.
    input.onPointDownImage({"mouse", view + QPointF(100, 100), 1});
    input.onPointMoveImage({"mouse", view + QPointF(110, 100), 1});
    // The other windows arrive after a turn or more; moves until then map in this window.
    ASSERT_TRUE(spinUntil([&] { return input.mouse().remoteWindowFrame.has_value(); }));
    ASSERT_EQ(input.mouse().remoteWindowCoords.size(), 1);
    const CanvasCoords other = input.mouse().remoteWindowCoords.front().canvas;
    // The two canvases use different scales, so mapping the point with window 1's canvas would
    // send a different coordinate.
    ASSERT_NE(other.scale, a->canvasModel.scale);

    // Clearing the recorded calls leaves only the move over window 2 to be counted.
    p.overrides.clearCalls();
    const double canvasX = a->canvasModel.x;
    // 100 logical pixels right of window 2's left edge, 200 down.
    const QPointF over = QPointF(frameB->topLeft() - frameA->topLeft()) / r + QPointF(100, 200);
    input.onPointMoveImage({"mouse", over, 1});
    const QPointF inB = QPointF(100, 200) - view;
    // The remote coordinate is the in-view point minus the other canvas's offset, divided by its
    // scale and truncated; for example, an in-view x of 60 with canvas x 0 and scale 0.5 sends
    // 120.
    const QString expected = QStringLiteral(R"({"buttons":"left","type":"","x":"%1","y":"%2"})")
                                 .arg(qint64((inB.x() - other.x) / other.scale))
                                 .arg(qint64((inB.y() - other.y) / other.scale));
    // Exactly one event is sent for the move; its second argument holds the JSON.
    ASSERT_EQ(p.overrides.calls("session_send_mouse").size(), 1u);
    EXPECT_EQ(QString::fromStdString(p.overrides.calls("session_send_mouse").front().at(1)), expected);
    EXPECT_EQ(a->canvasModel.x, canvasX) << "this window's canvas does not pan";
}

TEST(SessionWindowCalls, ATerminalWindowMatchesThePeerOfItsSelectedTab)
{
    Program p;
    ASSERT_TRUE(p.started);
    // The terminal opens in window 1 with the tab "12345_1".
    waitForTask(p.manager().newTerminal("12345"));
    ASSERT_NE(p.window(1), nullptr);
    // Restoring persistent session 3 adds the tab "12345_3" and selects it.
    callFrom(p.ctx(), 1, "restore_terminal_sessions", R"({"peer_id":"12345","persistent_sessions":[3]})");
    EXPECT_EQ(p.tabKeys(1), QStringList({"12345_1", "12345_3"}));
    EXPECT_EQ(p.screen(1)->controller().selectedTab()->key, "12345_3");
    // `active_session` matches on the peer id as a whole: "12345" matches, while the prefix "1234"
    // does not.
    EXPECT_EQ(callFrom(p.ctx(), 1, "active_session", "12345"), QVariant(true));
    EXPECT_EQ(callFrom(p.ctx(), 1, "active_session", "1234"), QVariant(false));
    EXPECT_TRUE(isNone(callFrom(p.ctx(), 1, "get_remote_list"))) << "terminals do not answer it";
}

TEST(SessionWindowCalls, RebuildingAllWindowsReachesEverySessionWindow)
{
    Program p;
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    // kA opens remote window 1 and kB opens file-transfer window 2.
    waitForTask(p.manager().newFileTransfer(kB));
    ASSERT_NE(p.window(2), nullptr);
    LogCapture log;
    reloadAllWindows(p.ctx());
    // Both rebuild calls come from window 0 and reach the windows on later turns, so the test
    // spins until one line of each appears.
    ASSERT_TRUE(spinUntil([&] {
        return log.startingWith("[Remote Page] call rebuild with args null from window 0").size() == 1 &&
               log.startingWith("[FileTransfer] call rebuild with args null from window 0 to 2").size() == 1;
    }));
}

TEST(Connect, OpensTheKindAskedForWithTheEnginesRelayChoice)
{
    // `relay_ids` maps kB to "222222222/r", so a connection to kB starts with that id and with
    // relay forced.
    Program p({}, R"({"flags": {"outgoing_only": false, "incoming_only": false},
                       "relay_ids": {"222222222": "222222222/r"}})");
    ASSERT_TRUE(p.started);
    // The id fields are put in the registry so that `connect` can fill them.
    IDTextEditingController idText;
    TextEditingController text;
    p.ctx().registry().put(&idText);
    p.ctx().registry().put(&text);

    // The spaced id starts a session for the plain digits of kA, while both fields keep the spaced
    // text and `idText.id()` gives the digits.
    waitForTask(connect(p.ctx(), "111 111 111"));
    ASSERT_NE(p.window(1), nullptr);
    EXPECT_EQ(p.screen(1)->startObject()["id"].toString(), kA);
    EXPECT_FALSE(p.screen(1)->startObject()["forceRelay"].toBool());
    EXPECT_EQ(idText.text(), "111 111 111");
    EXPECT_EQ(idText.id(), kA);
    EXPECT_EQ(text.text(), "111 111 111");

    waitForTask(connect(p.ctx(), kB, {.isViewCamera = true}));
    ASSERT_NE(p.window(2), nullptr);
    EXPECT_EQ(p.window(2)->context().launch().currentWindowType, WindowType::ViewCamera);
    EXPECT_EQ(p.screen(2)->startObject()["id"].toString(), "222222222/r");
    EXPECT_TRUE(p.screen(2)->startObject()["forceRelay"].toBool());

    // With both file transfer and terminal asked for, the session opens as file transfer.
    waitForTask(connect(p.ctx(), kA, {.isFileTransfer = true, .isTerminal = true}));
    ASSERT_NE(p.window(3), nullptr);
    EXPECT_EQ(p.window(3)->context().launch().currentWindowType, WindowType::FileTransfer);

    // An RDP connection opens a port-forward window with `isRDP` set.
    waitForTask(connect(p.ctx(), kA, {.isRDP = true}));
    ASSERT_NE(p.window(4), nullptr);
    EXPECT_EQ(p.window(4)->context().launch().currentWindowType, WindowType::PortForward);
    EXPECT_TRUE(p.screen(4)->startObject()["isRDP"].toBool());

    waitForTask(connect(p.ctx(), QString()));
    EXPECT_EQ(p.host->running(5), nullptr) << "an empty id opens nothing";
}

TEST(Connect, FromASessionWindowReachesTheMainWindowWithEveryValueAndNoLogHoldsTheSecrets)
{
    Program p;
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    ASSERT_NE(p.window(1), nullptr);
    WindowContext& session = p.window(1)->context();
    // The options carry a password and a token whose text must never appear in any log line.
    const ConnectOptions options{.isFileTransfer = true,
                                 .password = QStringLiteral("s3cr3t-pw"),
                                 .isSharedPassword = true,
                                 .connToken = QStringLiteral("tok-9f2c"),
                                 .loginMethod = QStringLiteral("request-approval")};
    LogCapture log;
    // All debug categories are turned on so that debug lines are captured as well.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    // From a session window, `connect` goes to the main window as a "connect" call, which opens
    // file-transfer window 2.
    waitForTask(connect(session, kB, options));
    ASSERT_NE(p.window(2), nullptr);
    // The file-transfer window now exists: the next session reaches it as "new_file_transfer".
    waitForTask(connect(session, kA, options));
    // The second session joins window 2 as a tab, which is reached on a later turn.
    ASSERT_TRUE(spinUntil([&] { return p.tabKeys(2).size() == 2; }));
    QLoggingCategory::setFilterRules(QString());

    const QJsonObject start = p.screen(2)->startObject();
    EXPECT_EQ(start["password"].toString(), "s3cr3t-pw");
    EXPECT_TRUE(start["isSharedPassword"].toBool());
    EXPECT_EQ(start["connToken"].toString(), "tok-9f2c");
    EXPECT_EQ(start["loginMethod"].toString(), "request-approval");
    // There are two "connect" lines and one "new_file_transfer" line, and the loop below checks
    // that none holds the password or the token.
    EXPECT_EQ(log.startingWith("[Main] call connect").size(), 2);
    EXPECT_EQ(log.startingWith("[FileTransfer] call new_file_transfer").size(), 1);
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains("s3cr3t-pw")) << line.toStdString();
        EXPECT_FALSE(line.contains("tok-9f2c")) << line.toStdString();
    }
}

TEST(Connect, TheCallingPageLosesTheKeyboardFocus)
{
    Program p;
    ASSERT_TRUE(p.started);
    // The field must really hold focus before `connect` runs, hence the show, the activation and
    // the spin.
    QWidget page;
    auto* field = new QLineEdit(&page);
    (new QVBoxLayout(&page))->addWidget(field);
    page.show();
    page.activateWindow();
    field->setFocus();
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
    // The fourth argument is the calling page, whose field loses the keyboard focus.
    waitForTask(connect(p.ctx(), kA, {}, &page));
    EXPECT_FALSE(field->hasFocus());
    EXPECT_NE(p.window(1), nullptr);
}

TEST(Connect, TheConsolesRemoteScreenOpensASessionWindow)
{
    Program p;
    ASSERT_TRUE(p.started);
    // The console's connection object comes from the registry, and `conectar` opens window 1 with
    // the given password and a single kA tab.
    const OdConexao* conexao = p.ctx().registry().find<OdConexao>();
    ASSERT_NE(conexao, nullptr);
    conexao->conectar(p.ctx(), kA, QStringLiteral("senha"));
    ASSERT_NE(p.window(1), nullptr);
    EXPECT_EQ(p.screen(1)->startObject()["password"].toString(), "senha");
    EXPECT_EQ(p.tabKeys(1), QStringList{kA});
}

TEST(UpdateCheck, FollowsTheEnginesAnswerAndAsksAfterOneSecond)
{
    // Watching `main_get_software_update_url` records each update request.
    Program p({}, wintest::kNeither, [](testsupport::EngineOverrides& o) { o.watch("main_get_software_update_url"); });
    ASSERT_TRUE(p.started);
    PlatformFFI& platform = p.ctx().platformFFI();
    // The test waits up to 3000 ms for the first request, and exactly one is made.
    ASSERT_TRUE(spinUntil([&] { return !p.overrides.calls("main_get_software_update_url").empty(); }, 3000));
    EXPECT_EQ(p.overrides.calls("main_get_software_update_url").size(), 1u);

    StateGlobal& state = p.ctx().stateGlobal();
    const QString name = QStringLiteral("check_software_update_finish");
    // `tryHandle` dispatches an event map by its name; only a text url is stored, so a numeric url
    // or a missing one leaves the stored address unchanged.
    waitForTask(platform.tryHandle({{"name", name}, {"url", "https://example.com/new"}}));
    EXPECT_EQ(state.updateUrl(), "https://example.com/new");
    waitForTask(platform.tryHandle({{"name", name}, {"url", 3}}));
    waitForTask(platform.tryHandle({{"name", name}}));
    EXPECT_EQ(state.updateUrl(), "https://example.com/new") << "only a text is an address";
}

TEST(UpdateCheck, ACustomClientNeitherListensNorAsks)
{
    Program p({}, R"({"flags": {"outgoing_only": false, "incoming_only": false, "custom_client": true}})",
              [](testsupport::EngineOverrides& o) { o.watch("main_get_software_update_url"); });
    ASSERT_TRUE(p.started);
    bool registered = false;
    // This looks for a handler group with the update event's name that has at least one handler.
    for (const auto& group : p.ctx().platformFFI().handlerRegistry()) {
        registered |= group.eventName == "check_software_update_finish" && !group.handlers.isEmpty();
    }
    EXPECT_FALSE(registered);
    // No request arrives within 1500 ms, which is longer than the one-second delay the update
    // check waits.
    EXPECT_FALSE(spinUntil([&] { return !p.overrides.calls("main_get_software_update_url").empty(); }, 1500));
}

TEST(MainWindowCalls, ConnectReadsEveryValueFirstAndLogsNoArgument)
{
    Program p;
    ASSERT_TRUE(p.started);
    // A valid baseline map; a null `connToken` is accepted and `loginMethod` is absent.
    const QVariantMap full{{"id", kA},
                           {"isFileTransfer", false},
                           {"isViewCamera", false},
                           {"isTerminal", false},
                           {"isTcpTunneling", false},
                           {"isRDP", false},
                           {"password", "pw-secret-1"},
                           {"isSharedPassword", true},
                           {"forceRelay", false},
                           {"connToken", QVariant()}};
    struct Bad {
        const char* name;
        QString key;
        QVariant value;
    };
    // Each bad case either removes a key, when its value is invalid, or replaces a value with the
    // wrong type.
    const Bad bad[] = {
        {"missing flag", "isRDP", QVariant()},
        {"flag as text", "isTerminal", "true"},
        {"id as number", "id", 111111111},
        {"password as number", "password", 5},
        {"shared flag as text", "isSharedPassword", "yes"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        QVariantMap m = full;
        if (b.value.isValid()) {
            m[b.key] = b.value;
        } else {
            m.remove(b.key);
        }
        // Every bad map makes the call throw, and no session window opens.
        EXPECT_ANY_THROW(waitForTask(handleMainWindowCall(p.ctx(), "connect", m, 1)));
        EXPECT_EQ(p.host->running(1), nullptr) << "nothing opens";
    }

    LogCapture log;
    waitForTask(handleMainWindowCall(p.ctx(), "connect", full, 1));
    ASSERT_NE(p.window(1), nullptr);
    const QJsonObject start = p.screen(1)->startObject();
    EXPECT_TRUE(start["isSharedPassword"].toBool());
    // A missing login method reaches the start object as an empty string.
    EXPECT_EQ(start["loginMethod"].toString(), "") << "an absent login method arrives empty";
    const QStringList lines = log.startingWith("[Main] call connect");
    ASSERT_EQ(lines.size(), 1);
    // The connect log line has no argument part at all.
    EXPECT_EQ(lines[0], "[Main] call connect from window 1");

    // An `id` given as text makes `show` throw, and a fractional `dx` makes `bump_mouse` throw.
    EXPECT_ANY_THROW(waitForTask(handleMainWindowCall(p.ctx(), "show", QVariantMap{{"id", "1"}}, 1)));
    EXPECT_ANY_THROW(waitForTask(handleMainWindowCall(p.ctx(), "bump_mouse", QVariantMap{{"dx", 1.5}, {"dy", 0}}, 1)));
}
