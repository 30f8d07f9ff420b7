// The main window creating, reusing, hiding and closing session windows of every kind, and the
// program ending with its last window.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>

#include "utils/window_frame.h"
#include "utils/window_reload.h"
#include "desktop/widgets/tabbar_widget.h"
#include "log_capture.h"
#include "common/state_model.h"
#include "qt_printers.h"
#include "shown_text.h"
#include "windows_fixture.h"
#include "common/shared_state.h"
#include "models/ffi_bundle.h"

using testsupport::LogCapture;
using testsupport::spinUntil;
using testsupport::waitForTask;
using wintest::kA;
using wintest::kB;
using wintest::kC;
using wintest::Program;

namespace {

// Counts the lines that contain part anywhere, so an empty list gives 0; the frame-save wait below
// also uses the count as a truth value, where any nonzero count passes.
int countContaining(const QStringList& lines, const QString& part)
{
    int n = 0;
    for (const QString& l : lines) {
        n += l.contains(part) ? 1 : 0;
    }
    return n;
}

// The user closes a session window with its close button: it hides and tells the main window.
void closeByUser(Program& p, int id)
{
    // This goes through the shell window's own close(), the same path as its close button, so
    // callers must wait for the main window to move the id into inactiveWindows rather than check
    // at once.
    p.window(id)->window()->close();
}

} // namespace

TEST(MultiWindow, TheFirstRemoteSessionMakesWindowOneCentredAndASecondBecomesItsTab)
{
    Program p;
    ASSERT_TRUE(p.started);
    // forceRelay is passed explicitly here; the second session below relies on the defaults.
    waitForTask(p.manager().newRemoteDesktop(kA, {.forceRelay = false}));
    HostedWindow* w1 = p.window(1);
    ASSERT_NE(w1, nullptr);
    ShellWindow* window = w1->window();
    EXPECT_EQ(window->size(), QSize(1300, 740));
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // A Manhattan distance of up to 2 allows one pixel of rounding on each axis, for example a
    // centre at (961, 541) against (960, 540).
    EXPECT_LE((window->geometry().center() - centre).manhattanLength(), 2);
    EXPECT_TRUE(window->windowTitle().startsWith(kA)) << window->windowTitle().toStdString();
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral(" - Remote Desktop - ")));
    EXPECT_EQ(p.manager().windowsOf(WindowType::RemoteDesktop), QList<int>{1});
    EXPECT_TRUE(p.manager().activeWindows().contains(1));
    EXPECT_EQ(p.tabKeys(1), QStringList{kA});
    // The password key is present but null, which differs from a moved tab, whose start object has
    // no password key at all.
    EXPECT_EQ(p.screen(1)->startObject().value("password").type(), QJsonValue::Null);

    waitForTask(p.manager().newRemoteDesktop(kB));
    // Tabs are added after the task returns, so the test spins until the tab keys settle instead
    // of checking once.
    ASSERT_TRUE(spinUntil([&] { return p.tabKeys(1) == QStringList({kA, kB}); })) << p.tabKeys(1).join(',').toStdString();
    // No window 2 is running, so the second peer's session became a tab of window 1 rather than a
    // new window.
    EXPECT_EQ(p.host->running(2), nullptr);
    EXPECT_EQ(window->size(), QSize(1300, 740)) << "a window that shows sessions keeps its frame";
}

TEST(MultiWindow, WithTabsOffSessionsAskEveryWindowThenTakeAHiddenOrNewWindow)
{
    Program p;
    ASSERT_TRUE(p.started);
    // Setting this option to "N" turns off tabs for new connections, which makes every new peer
    // ask the shown windows before opening a window of its own.
    waitForTask(p.engine().mainSetLocalOption("enable-open-new-connections-in-tabs", "N"));
    LogCapture log;
    waitForTask(p.manager().newRemoteDesktop(kA));
    ASSERT_NE(p.window(1), nullptr);
    EXPECT_EQ(countContaining(log.lines(), "call active_session"), 0) << "no window to ask yet";

    // The peer's window brings its tab forward; nothing else happens.
    waitForTask(p.manager().newRemoteDesktop(kA));
    // The peer's own window is the only one asked, and the log line names window 0 as the sender
    // of the call.
    EXPECT_EQ(countContaining(log.lines(), "[Remote Page] call active_session with args 111111111 from window 0"), 1);
    EXPECT_EQ(p.host->running(2), nullptr);

    // Another peer: a new window, never a second tab in a shown one.
    waitForTask(p.manager().newRemoteDesktop(kB));
    ASSERT_NE(p.window(2), nullptr);
    EXPECT_EQ(p.tabKeys(1), QStringList{kA});
    EXPECT_EQ(p.tabKeys(2), QStringList{kB});

    closeByUser(p, 2);
    // The hide reaches the main window asynchronously, so the test waits for id 2 to appear among
    // the inactive windows.
    ASSERT_TRUE(spinUntil([&] { return p.manager().inactiveWindows().contains(2); }));
    EXPECT_FALSE(p.window(2)->window()->isVisible());
    EXPECT_FALSE(p.manager().activeWindows().contains(2));

    // Both windows are asked, then the hidden one takes the session and shows itself.
    log.clear();
    waitForTask(p.manager().newRemoteDesktop(kC));
    // Two asks mean that both window 1 and the hidden window 2 are queried before any window takes
    // the new peer.
    EXPECT_EQ(countContaining(log.lines(), "call active_session with args 333333333"), 2);
    ASSERT_TRUE(spinUntil([&] { return p.tabKeys(2) == QStringList{kC}; }));
    EXPECT_EQ(p.host->running(3), nullptr);
    EXPECT_TRUE(p.manager().activeWindows().contains(2));
    EXPECT_FALSE(p.manager().inactiveWindows().contains(2));
    // Showing the reused window again is also asynchronous, so visibility is polled.
    ASSERT_TRUE(spinUntil([&] { return p.window(2)->window()->isVisible(); }));
}

TEST(MultiWindow, OtherKindsBecomeTabsOfTheirOneWindow)
{
    Program p;
    ASSERT_TRUE(p.started);
    // File transfers open in one window, and the second peer becomes a tab of it.
    waitForTask(p.manager().newFileTransfer(kA));
    ASSERT_NE(p.window(1), nullptr);
    waitForTask(p.manager().newFileTransfer(kB));
    ASSERT_TRUE(spinUntil([&] { return p.tabKeys(1) == QStringList({kA, kB}); }));

    LogCapture log;
    // The second argument shows up as isRDP in the new window's start object.
    waitForTask(p.manager().newPortForward(kA, true));
    ASSERT_NE(p.window(2), nullptr);
    EXPECT_TRUE(p.screen(2)->startObject().value("isRDP").toBool());
    waitForTask(p.manager().newPortForward(kA, true));
    // A second request for the same peer's port forward only logs that it exists and adds no tab.
    ASSERT_TRUE(spinUntil([&] { return countContaining(log.lines(), "port forward 111111111 exists") == 1; }));
    EXPECT_EQ(p.tabKeys(2), QStringList{kA});
    EXPECT_EQ(countContaining(log.lines(), "[FileTransfer]"), 0);
    // Port forward has a single window here, so no active_session query is sent and the file
    // transfer window is never involved.
    EXPECT_EQ(countContaining(log.lines(), "call active_session"), 0) << "one window of a kind is never asked";
}

TEST(MultiWindow, TerminalsAskNewestFirstAndOtherwiseOpenANewWindowEvenBesideAHiddenOne)
{
    Program p;
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newTerminal(kA));
    ASSERT_NE(p.window(1), nullptr);
    // A terminal tab key is the peer id followed by "_1", not the bare peer id used by remote
    // desktop tabs.
    EXPECT_EQ(p.tabKeys(1), QStringList{kA + "_1"});

    waitForTask(p.manager().newTerminal(kA));
    EXPECT_EQ(p.host->running(2), nullptr) << "the window whose tab is the peer's comes forward";

    waitForTask(p.manager().newTerminal(kB));
    ASSERT_NE(p.window(2), nullptr);
    const QJsonObject start = p.screen(2)->startObject();
    // Both keys must be present with null values; a missing key would fail the contains check.
    EXPECT_TRUE(start.contains("isSharedPassword") && start.value("isSharedPassword").isNull());
    EXPECT_TRUE(start.contains("connToken") && start.value("connToken").isNull());

    closeByUser(p, 2);
    ASSERT_TRUE(spinUntil([&] { return p.manager().inactiveWindows().contains(2); }));
    LogCapture log;
    waitForTask(p.manager().newTerminal(kC));
    ASSERT_NE(p.window(3), nullptr);
    // Two asks are counted, one per existing terminal window, including the hidden window 2.
    const QStringList asked = log.startingWith("[Remote Terminal] call active_session");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_FALSE(p.window(2)->window()->isVisible()) << "a hidden terminal window is never reused";
    // The hidden window 2 still counts as a terminal window, so all three ids are listed.
    EXPECT_EQ(p.manager().windowsOf(WindowType::Terminal), QList<int>({1, 2, 3}));
}

TEST(MultiWindow, ClosingThreeTerminalWindowsSavesOnlyTheLastOnesFrame)
{
    // Watching set_local_ui_option makes the overrides record each frame write, so the writes can
    // be counted after closing.
    Program p({}, wintest::kNeither, [](testsupport::EngineOverrides& o) { o.watch("set_local_ui_option"); });
    ASSERT_TRUE(p.started);
    for (const QString& peer : {kA, kB, kC}) {
        waitForTask(p.manager().newTerminal(peer));
    }
    for (int id : {1, 2, 3}) {
        ASSERT_NE(p.window(id), nullptr);
        // Each window gets x = 100 × id, so window 3 sits at x = 300, the offset expected in the
        // saved frame.
        p.window(id)->window()->move(100 * id, 50);
    }
    // The windows' own saves of their start-up moves are written before the test counts.
    LogCapture log("ondaro.windows");
    // Each window's save of its move is logged asynchronously; waiting for all three keeps those
    // writes out of the counts taken after closing.
    ASSERT_TRUE(spinUntil([&] {
        return countContaining(log.lines(), "Saving frame: 1:") && countContaining(log.lines(), "Saving frame: 2:") &&
               countContaining(log.lines(), "Saving frame: 3:");
    }));
    // Clearing the recorded calls and the log here leaves only what closing the windows produces.
    p.overrides.clearCalls();
    log.clear();

    waitForTask(p.manager().closeAllSubWindows());
    EXPECT_EQ(log.startingWith("closing multi window, type: WindowType.Terminal").size(), 1);
    // The single closing line names id 3, the last window, which matches the one frame written
    // below.
    EXPECT_EQ(log.startingWith("closing multi window").value(0), "closing multi window, type: WindowType.Terminal id: 3");
    // Frame writes may be pending after the close; flushing them first makes the recorded call
    // list complete.
    waitForTask(flushWindowFrames(p.ctx()));
    const auto& writes = p.overrides.calls("set_local_ui_option");
    // Three windows closed, yet only one frame write is recorded.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0][0], "wm_Terminal");
    const auto frame = LastWindowPosition::loadFromString(QString::fromStdString(writes[0][1]));
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->offsetWidth, 300.0);
    EXPECT_TRUE(p.manager().windowsOf(WindowType::Terminal).isEmpty());
    ASSERT_TRUE(spinUntil([&] { return p.host->subWindowIds().isEmpty() && !p.host->running(3); }));
}

TEST(MultiWindow, AMovedTabGoesToANewWindowAndLeavesItsSourceWhenTakenOver)
{
    Program p({}, wintest::kNeither, [](testsupport::EngineOverrides& o) {
        // These four engine calls are recorded so the test can show that a moved tab takes the
        // session over without adding or closing one.
        for (const char* f : {"session_add_sync", "session_add_existed_sync", "session_start", "session_close"}) {
            o.watch(f);
        }
    });
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    waitForTask(p.manager().newRemoteDesktop(kB));
    ASSERT_TRUE(spinUntil([&] { return p.tabKeys(1) == QStringList({kA, kB}); }));
    WindowContext& source = p.window(1)->context();
    // The widget is looked up by the peer id, the same key the FFI is registered under.
    auto* moving = qobject_cast<RemotePage*>(p.screen(1)->controller().widget(kB));
    ASSERT_TRUE(moving && moving->ffi());
    EXPECT_EQ(source.registry().find<FFI>(kB), moving->ffi()) << "registered by the peer id";
    // The keyboard permission and the connection type are set on the source's model so the test
    // can check that the new window copies them.
    moving->ffi()->ffiModel.permissions->insert("keyboard", false);
    moving->ffi()->ffiModel.setConnectionType(kB, true, false, "tcp");
    // The session id is formatted without braces, the same form the move argument carries.
    const QString sessionId = moving->ffi()->sessionId().toString(QUuid::WithoutBraces);
    p.overrides.clearCalls();

    // What the tab menu of window 1 sends.
    waitForTask(callWindow(source, 0, "move_tab_to_new_window", QStringLiteral("1,%1,%2,RemoteDesktop").arg(kB, sessionId)));
    ASSERT_NE(p.window(2), nullptr);
    const QJsonObject start = p.screen(2)->startObject();
    // tab_window_id names the source window 1, and session_id is the session being taken over.
    EXPECT_EQ(start.value("tab_window_id").toInt(), 1);
    EXPECT_EQ(start.value("session_id").toString(), sessionId);
    EXPECT_FALSE(start.contains("password"));
    EXPECT_EQ(p.tabKeys(2), QStringList{kB});
    // The source drops the moved tab asynchronously, leaving only kA.
    ASSERT_TRUE(spinUntil([&] { return p.tabKeys(1) == QStringList{kA}; })) << "the source closes the moved tab";

    // The new window took the engine session over: nothing registered, nothing closed, and what
    // the engine does not send again came from the source.
    auto* moved = qobject_cast<RemotePage*>(p.screen(2)->controller().widget(kB));
    ASSERT_TRUE(moved && moved->ffi());
    EXPECT_EQ(moved->ffi()->sessionId().toString(QUuid::WithoutBraces), sessionId);
    // Permissions reach the new window after it starts, so the test waits for the key before
    // reading its value.
    ASSERT_TRUE(spinUntil([&] { return moved->ffi()->ffiModel.permissions->contains("keyboard"); }));
    EXPECT_FALSE(moved->ffi()->ffiModel.permissions->value("keyboard"));
    const ConnectionType& type = ConnectionTypeState::find(p.window(2)->context(), kB);
    // The two strings are concatenated and checked against the flags set on the source with
    // setConnectionType(kB, true, false, "tcp").
    EXPECT_EQ(type.secure.value() + type.direct.value(), "secure_relay");
    EXPECT_TRUE(p.overrides.calls("session_add_sync").empty());
    EXPECT_TRUE(p.overrides.calls("session_add_existed_sync").empty());
    // Exactly one session_start is recorded, while no session is added or closed.
    EXPECT_EQ(p.overrides.calls("session_start").size(), 1u);
    EXPECT_TRUE(p.overrides.calls("session_close").empty());

    struct Case {
        const char* name;
        QString argument;
        const char* logged;
    };
    // Each bad argument must start no window 3 and leave window 1's tabs unchanged; a null logged
    // entry skips the log check.
    const Case cases[] = {
        {"window id not an integer", QStringLiteral("x,%1,sid,RemoteDesktop").arg(kA),
         "Failed to parse window id 'x,111111111,sid,RemoteDesktop'"},
        {"no kind of that name", QStringLiteral("1,%1,sid,Foo").arg(kA), "Failed to parse window type '1,111111111,sid,Foo'"},
        {"a kind that has no tabs to move", QStringLiteral("1,%1,sid,FileTransfer").arg(kA), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The same window-0 call as the real move is used, so each case exercises the same parsing
        // path.
        waitForTask(callWindow(source, 0, "move_tab_to_new_window", c.argument));
        if (c.logged) {
            EXPECT_EQ(countContaining(log.lines(), c.logged), 1) << log.lines().join('\n').toStdString();
        }
        EXPECT_EQ(p.host->running(3), nullptr);
        EXPECT_EQ(p.tabKeys(1), QStringList{kA});
    }
}

TEST(MultiWindow, AllDisplaysOfAPeerOpenInANewWindowThatJoinsTheRunningSession)
{
    Program p;
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    ASSERT_NE(p.window(1), nullptr);
    WindowContext& session = p.window(1)->context();

    // A display of -1 with a count of 3 asks for every display, and the rect gives the screen the
    // new window fills.
    openMonitorInNewTabOrWindow(session, -1, kA, 3, ScreenRect{1920, 0, 3840, 1080});
    ASSERT_NE(p.window(2), nullptr);
    const QJsonObject start = p.screen(2)->startObject();
    // The display count 3 becomes the display list 0, 1, 2, while the display itself stays -1.
    EXPECT_EQ(start.value("displays").toArray(), QJsonArray({0, 1, 2}));
    EXPECT_EQ(start.value("display").toInt(), -1);
    EXPECT_EQ(start.value("tab_window_id").toInt(), 1);
    // The rect's first value, 1920, arrives as the "l" field of screen_rect.
    EXPECT_EQ(start.value("screen_rect").toObject().value("l").toDouble(), 1920.0);
    // The new window goes full screen on the given screen; the source keeps its tab.
    ASSERT_TRUE(spinUntil([&] { return p.window(2)->context().stateGlobal().fullscreen(); }));
    EXPECT_EQ(p.tabKeys(1), QStringList{kA});

    // With two windows, the window that shows that display is asked first and answers.
    LogCapture log;
    openMonitorInNewTabOrWindow(session, -1, kA, 3);
    // Both windows receive the active_display_session query, and no third window is started.
    ASSERT_TRUE(spinUntil([&] { return countContaining(log.lines(), "call active_display_session") == 2; }));
    EXPECT_EQ(p.host->running(3), nullptr);
}

TEST(MultiWindow, HidingTheLastWindowClosesEverythingAndEndsTheProgram)
{
    Program p;
    ASSERT_TRUE(p.started);
    // mainWindowClosed is the host's signal that the program ends, and the spy records when it
    // fires.
    QSignalSpy ended(p.host.get(), &MultiWindowHost::mainWindowClosed);
    waitForTask(p.manager().newRemoteDesktop(kA));
    ASSERT_NE(p.window(1), nullptr);
    ASSERT_TRUE(spinUntil([&] { return p.main->window()->isVisible(); }));

    // The main window hides; the session window keeps the program running.
    p.main->window()->close();
    ASSERT_TRUE(spinUntil([&] { return !p.manager().activeWindows().contains(0); }));
    EXPECT_FALSE(p.main->window()->isVisible());
    EXPECT_TRUE(ended.isEmpty());

    closeByUser(p, 1);
    // Hiding window 1 leaves no shown window, so the program ends.
    ASSERT_TRUE(spinUntil([&] { return !ended.isEmpty(); }));
    EXPECT_TRUE(p.manager().windowsOf(WindowType::RemoteDesktop).isEmpty());
    // After the end, the main window no longer blocks its own close.
    EXPECT_FALSE(p.main->window()->preventClose());
    ASSERT_TRUE(spinUntil([&] { return p.host->running(1) == nullptr; }));
}

TEST(MultiWindow, QuittingWritesTheFramesOfEveryKindAndPeer)
{
    Program p;
    ASSERT_TRUE(p.started);
    QSignalSpy ended(p.host.get(), &MultiWindowHost::mainWindowClosed);
    waitForTask(p.manager().newRemoteDesktop(kA));
    waitForTask(p.manager().newFileTransfer(kB));
    ASSERT_NE(p.window(1), nullptr);
    ASSERT_NE(p.window(2), nullptr);
    // The x values 210 and 330 and the sizes set here are read back from the saved frames below.
    p.window(1)->window()->setGeometry(210, 120, 900, 600);
    p.window(2)->window()->setGeometry(330, 140, 800, 500);
    // The saved options are cleared so the frames read below can only come from the quit.
    p.clearSavedState();

    // Every window leaves the shown set at once: the exit check runs with both still on screen.
    waitForTask(p.manager().unregisterActiveWindow(0));
    waitForTask(p.manager().unregisterActiveWindow(1));
    waitForTask(p.manager().unregisterActiveWindow(2));
    ASSERT_TRUE(spinUntil([&] { return !ended.isEmpty(); }));
    const auto remote = LastWindowPosition::loadFromString(p.engine().getLocalUiOption("wm_RemoteDesktop"));
    const auto files = LastWindowPosition::loadFromString(p.engine().getLocalUiOption("wm_FileTransfer"));
    ASSERT_TRUE(remote && files);
    // offsetWidth holds the x of the geometry (210), and width holds the set width (900).
    EXPECT_EQ(remote->offsetWidth, 210.0);
    EXPECT_EQ(remote->width, 900.0);
    EXPECT_EQ(files->offsetWidth, 330.0);
    EXPECT_EQ(files->height, 500.0);
    // The peer-level option must match the kind-level frame string exactly.
    EXPECT_EQ(p.engine().mainGetPeerUiOptionSync(kA, "wm_RemoteDesktop"), remote->toString())
        << "the peer's frame too, asked of its window before it closed";
}

TEST(MultiWindow, WindowNamesFollowTheKind)
{
    Program p;
    ASSERT_TRUE(p.started);
    const QString name = appName(p.ctx());
    struct Case {
        WindowType type;
        QString title;
    };
    // Main, Terminal and Unknown get the bare name, while the other kinds are prefixed with their
    // title.
    const Case cases[] = {
        {WindowType::Main, name},
        {WindowType::RemoteDesktop, "Remote Desktop - " + name},
        {WindowType::FileTransfer, "File Transfer - " + name},
        {WindowType::ViewCamera, "View Camera - " + name},
        {WindowType::PortForward, "Port Forward - " + name},
        {WindowType::Terminal, name},
        {WindowType::Unknown, name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(windowTypeName(c.type).toStdString());
        EXPECT_EQ(getWindowName(p.ctx(), c.type), c.title);
    }
    // Called with no kind, getWindowName gives the same bare name as the Main kind.
    EXPECT_EQ(getWindowName(p.ctx()), name) << "the main window has no kind";
    waitForTask(p.manager().newTerminal(kA));
    ASSERT_NE(p.window(1), nullptr);
    // A terminal window's own context gives the bare name, matching the Terminal case above.
    EXPECT_EQ(getWindowName(p.window(1)->context()), name);
}

TEST(MultiWindow, APeerIdThatLooksLikeMarkupShowsAsTyped)
{
    // Peer ids arrive in links from outside the program.
    Program p;
    ASSERT_TRUE(p.started);
    // The id contains HTML tags that a rich-text label would render instead of showing as text.
    const QString id = QStringLiteral("<h1>123</h1><img src=x>");
    waitForTask(p.manager().newRemoteDesktop(id));
    ASSERT_NE(p.window(1), nullptr);
    QStringList shown;
    for (const QLabel* label : p.window(1)->window()->findChildren<QLabel*>()) {
        // shownText uses each label's text format, so a label that renders markup would not yield
        // the raw id here.
        shown << testsupport::shownText(label->text(), label->textFormat());
    }
    EXPECT_TRUE(shown.contains(id)) << shown.join(" | ").toStdString();
}
