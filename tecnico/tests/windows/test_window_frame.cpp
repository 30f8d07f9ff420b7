// Saved window frames: their text, saving with its delay, restoring with its rules, and the
// placement of new session windows.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "utils/window_frame.h"
#include "log_capture.h"
#include "common/state_model.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "windows_fixture.h"

using testsupport::LogCapture;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// One window on the stand-in, as the main window or as session window `id` of a kind.
class FrameWindow {
public:
    explicit FrameWindow(const QByteArray& scenario = wintest::kNeither,
                         const std::function<void(testsupport::EngineOverrides&)>& setUp = {})
        : standIn(scenario, setUp)
    {
        // Installed before the window exists, so the window and every frame check in these tests
        // see the single 1920 × 1080 screen with its 1040-pixel visible height.
        setLocalScreensSource(wintest::oneScreen);
        window = std::make_unique<ShellWindow>(ctx());
        for (const char* kind : {"Main", "RemoteDesktop", "ViewCamera", "FileTransfer", "Terminal"}) {
            // Clears the saved frame of each of these kinds so that no test starts from a frame
            // another test left behind.
            waitForTask(ctx().engine().setLocalUiOption(windowFrameKey(ctx(), windowTypeFromName(kind)), QString()));
        }
        // Clears the frame the peer 111111111 keeps for remote-desktop windows, which restoring
        // prefers over the kind's frame when it is set.
        ctx().engine().mainSetPeerUiOptionSync("111111111", windowFrameKey(ctx(), WindowType::RemoteDesktop), "");
        // Forgets the calls made while clearing, so writes() counts only the writes the test
        // itself causes.
        standIn.overrides.clearCalls();
    }
    // Drops the screen source installed by the constructor so later tests do not inherit it.
    ~FrameWindow() { setLocalScreensSource({}); }

    // Maps a kind's printed name back to its WindowType by trying the first six enum values; a
    // name none of them prints gives WindowType::Unknown.
    static WindowType windowTypeFromName(const char* name)
    {
        for (int i = 0; i < 6; ++i) {
            if (windowTypeName(WindowType(i)) == QLatin1String(name)) {
                return WindowType(i);
            }
        }
        return WindowType::Unknown;
    }
    WindowContext& ctx() { return standIn.ctx; }
    // Makes this context act as session window `id` of `type`; the launch values and the global
    // state both carry the id, so saves and restores that read either one agree.
    void asSession(WindowType type, int id)
    {
        ctx().launch().currentWindowId = id;
        ctx().launch().currentWindowType = type;
        ctx().stateGlobal().setWindowId(id);
    }
    // Reads the frame text stored under the key of `type` for this build's prefix.
    QString saved(WindowType type) { return ctx().engine().getLocalUiOption(windowFrameKey(ctx(), type)); }
    void store(WindowType type, const QString& text)
    {
        waitForTask(ctx().engine().setLocalUiOption(windowFrameKey(ctx(), type), text));
    }
    // Counts only calls the overrides watch, so it stays zero unless the window was built with
    // watchWrites.
    size_t writes() { return standIn.overrides.calls("set_local_ui_option").size(); }

    testsupport::StandInWindow standIn;
    std::unique_ptr<ShellWindow> window;
};

auto watchWrites = [](testsupport::EngineOverrides& o) { o.watch("set_local_ui_option"); };

// The arguments come in position-then-size order, while LastWindowPosition takes width, height, x
// and y; both flags are false.
LastWindowPosition frameAt(double x, double y, double w, double h)
{
    return LastWindowPosition{w, h, x, y, false, false};
}

} // namespace

TEST(FrameText, NumbersAlwaysCarryAFractionAndAnythingElseIsUnreadable)
{
    // Whole numbers are written with a ".0" fraction, so 1400 becomes 1400.0.
    const LastWindowPosition p{1400, 900, 100, 50, false, false};
    EXPECT_EQ(p.toString(), R"({"width":1400.0,"height":900.0,"offsetWidth":100.0,"offsetHeight":50.0,)"
                            R"("isMaximized":false,"isFullscreen":false})");
    EXPECT_EQ(LastWindowPosition::loadFromString(p.toString()), p);
    // Missing values are written as null and read back as missing, so a partial frame survives the
    // round trip unchanged.
    const LastWindowPosition partial{std::nullopt, 0.5, -20.25, std::nullopt, true, std::nullopt};
    EXPECT_EQ(partial.toString(), R"({"width":null,"height":0.5,"offsetWidth":-20.25,"offsetHeight":null,)"
                                  R"("isMaximized":true,"isFullscreen":null})");
    EXPECT_EQ(LastWindowPosition::loadFromString(partial.toString()), partial);
    // Exponent notation is a fraction too: 1.28e3 reads as 1280.0.
    EXPECT_EQ(LastWindowPosition::loadFromString(R"({"width":1.28e3})")->width, 1280.0);
    EXPECT_FALSE(LastWindowPosition::loadFromString("").has_value());

    struct Case {
        const char* name;
        const char* text;
    };
    const Case unreadable[] = {
        {"integer literal", R"({"width":1280,"height":720.0})"},
        {"negative integer", R"({"offsetWidth":-5})"},
        {"text number", R"({"width":"1280.0"})"},
        {"flag as number", R"({"isMaximized":1})"},
        {"invalid JSON", R"({"width":)"},
        {"a list", R"([1280.0])"},
    };
    // Each unreadable text must be refused and logged exactly once, with the log line quoting the
    // text it failed on.
    for (const Case& c : unreadable) {
        SCOPED_TRACE(c.name);
        LogCapture log("ondaro.windows");
        EXPECT_FALSE(LastWindowPosition::loadFromString(c.text).has_value());
        ASSERT_EQ(log.lines().size(), 1);
        // Only the start of the line is fixed, up to the quoted text and the following space; the
        // rest is free.
        EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("Failed to load LastWindowPosition \"") + c.text + "\" "))
            << log.lines()[0].toStdString();
    }
}

TEST(FrameText, KeysCarryTheBuildsPrefix)
{
    struct Case {
        const char* flags;
        const char* key;
    };
    const Case cases[] = {
        {R"({"flags": {"outgoing_only": false, "incoming_only": false}})", "wm_Main"},
        {R"({"flags": {"outgoing_only": true, "incoming_only": false}})", "wm_outgoing_Main"},
        {R"({"flags": {"outgoing_only": false, "incoming_only": true}})", "wm_incoming_Main"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        testsupport::StandInWindow w(c.flags);
        EXPECT_EQ(windowFrameKey(w.ctx, WindowType::Main), c.key);
    }
}

TEST(FrameSave, TheMainWindowIsWrittenOneSecondAfterItsLastChange)
{
    FrameWindow w({}, watchWrites);
    w.window->setGeometry(100, 50, 1400, 900);
    w.window->show();
    // This first save only schedules a write, so nothing is stored yet.
    waitForTask(saveWindowPosition(w.ctx(), WindowType::Main));
    EXPECT_EQ(w.writes(), 0u) << "not before the delay";
    // A change followed by another save restarts the wait; one write follows within three seconds,
    // carrying the frame read at that later save (120, 60).
    w.window->move(120, 60);
    waitForTask(saveWindowPosition(w.ctx(), WindowType::Main));
    ASSERT_TRUE(spinUntil([&] { return w.writes() == 1; }, 3000));
    EXPECT_EQ(w.saved(WindowType::Main), LastWindowPosition({1400, 900, 120, 60, false, false}).toString());

    // Unchanged and nothing waiting: nothing is written again, not even with flush.
    waitForTask(saveWindowPosition(w.ctx(), WindowType::Main, std::nullopt, true));
    // The last argument set to true asks for an immediate write, but the frame matches what is
    // stored and nothing is pending, so the count stays at one.
    EXPECT_EQ(w.writes(), 1u);
    // A change written at once by the close.
    w.window->move(100, 50);
    // Schedules a delayed write, which the flush on the next line performs at once.
    waitForTask(saveWindowPosition(w.ctx(), WindowType::Main));
    waitForTask(saveWindowPosition(w.ctx(), WindowType::Main, std::nullopt, true));
    EXPECT_EQ(w.writes(), 2u);
    EXPECT_EQ(w.saved(WindowType::Main), LastWindowPosition({1400, 900, 100, 50, false, false}).toString());
    // Waiting longer than the one-second delay shows that no pending write remains after the
    // flush.
    EXPECT_FALSE(spinUntil([&] { return w.writes() > 2; }, 1300)) << "the flush cancelled the delayed write";
}

TEST(FrameSave, MaximisedKeepsTheNormalFrameAndFarPositionsAreRefused)
{
    FrameWindow w;
    w.window->setGeometry(100, 50, 1400, 900);
    w.window->show();
    // Stores the normal frame before maximising, so the later check can see that it was kept.
    waitForTask(saveWindowPosition(w.ctx(), WindowType::Main, std::nullopt, true));
    w.window->showMaximized();
    ASSERT_TRUE(spinUntil([&] { return w.window->isMaximized(); }));
    // Saving while maximised keeps the normal size and position (1400 × 900 at 100, 50) and only
    // sets the maximised flag.
    waitForTask(saveWindowPosition(w.ctx(), WindowType::Main, std::nullopt, true));
    EXPECT_EQ(w.saved(WindowType::Main), LastWindowPosition({1400, 900, 100, 50, true, false}).toString());

    w.window->showNormal();
    // x 20000 lies far beyond the one 1920-pixel screen, so the save is refused with one log line
    // and the stored frame stays as it was.
    w.window->move(20000, 10);
    LogCapture log("ondaro.windows");
    waitForTask(saveWindowPosition(w.ctx(), WindowType::Main, std::nullopt, true));
    EXPECT_EQ(log.startingWith("Invalid position: ").size(), 1);
    EXPECT_EQ(w.saved(WindowType::Main), LastWindowPosition({1400, 900, 100, 50, true, false}).toString());

    // A session window needs its id, and a hidden one has no frame to save.
    w.asSession(WindowType::FileTransfer, 3);
    // Without an explicit id the save logs an error and stores nothing.
    waitForTask(saveWindowPosition(w.ctx(), WindowType::FileTransfer, std::nullopt, true));
    EXPECT_EQ(log.startingWith("Error: windowId cannot be null").size(), 1);
    w.window->hide();
    // With the id given, a hidden window has no frame to read, so another line is logged and the
    // kind's frame stays empty.
    waitForTask(saveWindowPosition(w.ctx(), WindowType::FileTransfer, 3, true));
    EXPECT_EQ(log.startingWith("Failed to get frame of window 3, it may be hidden").size(), 1);
    EXPECT_TRUE(w.saved(WindowType::FileTransfer).isEmpty());
}

TEST(FrameSave, FramesOfTwoKindsWaitAndAreWrittenSeparately)
{
    FrameWindow w({}, watchWrites);
    w.asSession(WindowType::RemoteDesktop, 1);
    w.window->setGeometry(210, 120, 900, 600);
    w.window->show();
    // Each pending save keeps the frame read when it was made: remote desktop holds 210, 120, 900
    // × 600 even though the window moves before the flush.
    waitForTask(saveWindowPosition(w.ctx(), WindowType::RemoteDesktop, 1));
    w.window->setGeometry(330, 140, 800, 500);
    // The second kind waits separately instead of replacing the first, so both are written when
    // flushed.
    waitForTask(saveWindowPosition(w.ctx(), WindowType::FileTransfer, 2));
    EXPECT_EQ(w.writes(), 0u);
    waitForTask(flushWindowFrames(w.ctx()));
    EXPECT_EQ(w.saved(WindowType::RemoteDesktop), LastWindowPosition({900, 600, 210, 120, false, false}).toString());
    EXPECT_EQ(w.saved(WindowType::FileTransfer), LastWindowPosition({800, 500, 330, 140, false, false}).toString());
    // The flush writes both kinds, and no delayed write of either follows later.
    EXPECT_FALSE(spinUntil([&] { return w.writes() > 2; }, 1300));
}

TEST(FrameRestore, SessionWindowsShiftByIdAndDisplayUnlessThePeerHasAFrame)
{
    FrameWindow w;
    w.asSession(WindowType::RemoteDesktop, 2);
    w.window->show();
    const QString key = windowFrameKey(w.ctx(), WindowType::RemoteDesktop);
    struct Case {
        const char* name;
        bool peerFrame;
        std::optional<int> display;
        QPoint expected;
    };
    // Window 2 lands 112 pixels past the stored 100 when only the kind's frame is saved, and
    // display 1 adds 56 more; a peer frame is used without the id shift and only gets the 56 for
    // display 1.
    const Case cases[] = {
        {"kind frame", false, std::nullopt, {212, 212}},
        {"kind frame, display 1", false, 1, {268, 268}},
        {"peer frame", true, std::nullopt, {100, 100}},
        {"peer frame, display 1", true, 1, {156, 156}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly one of the two sources holds the frame in each case, so the result shows which
        // one was read.
        w.store(WindowType::RemoteDesktop, c.peerFrame ? QString() : frameAt(100, 100, 800, 600).toString());
        w.ctx().engine().mainSetPeerUiOptionSync("111111111", key, c.peerFrame ? frameAt(100, 100, 800, 600).toString() : "");
        // Moves the window away first, so a position that matches expectations can only come from
        // the restore.
        w.window->move(0, 0);
        EXPECT_TRUE(waitForTask(restoreWindowPosition(w.ctx(), WindowType::RemoteDesktop, 2, "111111111", c.display)));
        EXPECT_EQ(w.window->geometry(), QRect(c.expected, QSize(800, 600)));
    }
}

TEST(FrameRestore, SizesOutOfRangeAndPositionsOffScreenFallBack)
{
    FrameWindow w;
    w.asSession(WindowType::FileTransfer, 1);
    w.window->show();
    struct Case {
        const char* name;
        QList<LocalScreen> screens;
        LastWindowPosition frame;
        QSize size;
        std::optional<QPoint> position;  // none: centred
    };
    const QList<LocalScreen> none;
    // Sizes outside range fall back per dimension to 1280 × 720, keeping the other dimension. A
    // frame with under ten pixels inside a screen's visible part (5 pixels at x 1915, or y 1035
    // above a 1040 visible height) is centred. With no screens at all, a 3840-wide area is checked
    // and a negative y is refused.
    const Case cases[] = {
        {"width too large", wintest::oneScreen(), frameAt(10, 20, 7000, 500), {1280, 500}, QPoint(10, 20)},
        {"height too small", wintest::oneScreen(), frameAt(10, 20, 600, 0.5), {600, 720}, QPoint(10, 20)},
        {"no size at all", wintest::oneScreen(), LastWindowPosition{std::nullopt, std::nullopt, 10.0, 20.0, {}, {}},
         {1280, 720}, QPoint(10, 20)},
        {"5 pixels on screen", wintest::oneScreen(), frameAt(1915, 100, 800, 600), {800, 600}, std::nullopt},
        {"10 pixels on screen", wintest::oneScreen(), frameAt(1910, 100, 800, 600), {800, 600}, QPoint(1910, 100)},
        {"under the task bar", wintest::oneScreen(), frameAt(100, 1035, 800, 600), {800, 600}, std::nullopt},
        {"no screens, inside 3840", none, frameAt(3820, 100, 800, 600), {800, 600}, QPoint(3820, 100)},
        {"no screens, beyond 3840", none, frameAt(3835, 100, 800, 600), {800, 600}, std::nullopt},
        {"no screens, above", none, frameAt(100, -1, 800, 600), {800, 600}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies each case's screens into the lambda, because the source is called later, during
        // the restore.
        setLocalScreensSource([screens = c.screens] { return screens; });
        w.store(WindowType::FileTransfer, c.frame.toString());
        // Starts far off-screen at a size of its own, so a centred result can be told apart by its
        // size and position.
        w.window->setGeometry(QRect(QPoint(-3000, -3000), QSize(300, 200)));
        EXPECT_TRUE(waitForTask(restoreWindowPosition(w.ctx(), WindowType::FileTransfer, 1)));
        if (c.position) {
            EXPECT_EQ(w.window->geometry(), QRect(*c.position, c.size));
        } else {
            // Centred keeps the window's own size.
            EXPECT_EQ(w.window->size(), QSize(300, 200));
            // Only a change from the starting point is checked, since the exact centre depends on
            // the screen the window is placed on.
            EXPECT_NE(w.window->pos(), QPoint(-3000, -3000));
        }
    }
}

TEST(FrameRestore, NothingRestoredWhenDisabledUnreadableOrMissing)
{
    FrameWindow w;
    w.asSession(WindowType::FileTransfer, 1);
    w.window->setGeometry(40, 40, 300, 200);
    // The width 1280 has no fraction, so the whole frame is unreadable: the restore returns false
    // and the geometry stays as set.
    w.store(WindowType::FileTransfer, R"({"width":1280,"height":720.0,"offsetWidth":5.0,"offsetHeight":5.0})");
    EXPECT_FALSE(waitForTask(restoreWindowPosition(w.ctx(), WindowType::FileTransfer, 1)));
    EXPECT_EQ(w.window->geometry(), QRect(40, 40, 300, 200));

    w.store(WindowType::FileTransfer, frameAt(5, 5, 800, 600).toString());
    // While this variable is set the restore is skipped even though the stored frame is readable;
    // it is unset right away so later tests restore again.
    qputenv("DISABLE_TALVOREN_RESTORE_WINDOW_POSITION", "1");
    EXPECT_FALSE(waitForTask(restoreWindowPosition(w.ctx(), WindowType::FileTransfer, 1)));
    qunsetenv("DISABLE_TALVOREN_RESTORE_WINDOW_POSITION");
    EXPECT_EQ(w.window->geometry(), QRect(40, 40, 300, 200));

    LogCapture log("ondaro.windows");
    // Terminal had its frame cleared by the fixture, so nothing is found, and a line saying the
    // window will be centred is logged.
    EXPECT_FALSE(waitForTask(restoreWindowPosition(w.ctx(), WindowType::Terminal, 1)));
    EXPECT_EQ(log.startingWith("No window position saved, trying to center the window.").size(), 1);
    // Without an id a session restore fails before looking for a frame.
    EXPECT_FALSE(waitForTask(restoreWindowPosition(w.ctx(), WindowType::Terminal)));
    EXPECT_EQ(log.startingWith("Error: windowId cannot be null").size(), 1);
}

TEST(FrameRestore, MaximisedAndFullScreenFollow300MillisecondsLater)
{
    FrameWindow w;
    w.asSession(WindowType::RemoteDesktop, 1);
    w.window->show();
    w.store(WindowType::RemoteDesktop, LastWindowPosition{800, 600, 50, 60, true, false}.toString());
    // The restore returns with the window still normal, and the flag is applied later; the
    // two-second wait leaves room for that delay.
    waitForTask(restoreWindowPosition(w.ctx(), WindowType::RemoteDesktop, 1));
    EXPECT_FALSE(w.window->isMaximized());
    ASSERT_TRUE(spinUntil([&] { return w.window->isMaximized(); }, 2000));
    w.window->showNormal();

    w.store(WindowType::RemoteDesktop, LastWindowPosition{800, 600, 50, 60, false, true}.toString());
    waitForTask(restoreWindowPosition(w.ctx(), WindowType::RemoteDesktop, 1));
    // Full screen is checked through the global state, which is where the delayed step records it
    // for session windows.
    EXPECT_FALSE(w.ctx().stateGlobal().fullscreen());
    ASSERT_TRUE(spinUntil([&] { return w.ctx().stateGlobal().fullscreen(); }, 2000));
}

TEST(FrameRestore, TheMainWindowIsNeverFullScreenAndMaximisesOnlyInTheFullBuild)
{
    struct Case {
        const char* scenario;
        bool maximised;
    };
    // The frame asks for both flags; only the build with neither prefix flag maximises, and
    // neither build goes full screen.
    const Case cases[] = {
        {R"({"flags": {"outgoing_only": false, "incoming_only": false}})", true},
        {R"({"flags": {"outgoing_only": true, "incoming_only": false}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        FrameWindow w(c.scenario);
        w.window->show();
        w.store(WindowType::Main, LastWindowPosition{900, 700, 30, 40, true, true}.toString());
        EXPECT_TRUE(waitForTask(restoreWindowPosition(w.ctx(), WindowType::Main)));
        EXPECT_EQ(w.window->isMaximized(), c.maximised);
        EXPECT_FALSE(w.window->isFullScreen());
        // Waits half a second to show that full screen does not appear later through the delayed
        // step either.
        EXPECT_FALSE(spinUntil([&] { return w.ctx().stateGlobal().fullscreen() || w.window->isFullScreen(); }, 500));
        w.window->showNormal();
        // A frame without flags is then restored exactly as stored, so only the flags were treated
        // differently.
        w.store(WindowType::Main, frameAt(30, 40, 900, 700).toString());
        waitForTask(restoreWindowPosition(w.ctx(), WindowType::Main));
        EXPECT_EQ(w.window->geometry(), QRect(30, 40, 900, 700));
    }
}

TEST(FramePlacement, AScreenRectangleMovesTheWindowThereAndGoesFullScreen)
{
    FrameWindow w;
    w.asSession(WindowType::RemoteDesktop, 1);
    w.window->setGeometry(10, 10, 300, 200);
    w.window->show();
    // The rectangle is left, top, right, bottom. The test expects the 300 × 200 window to become
    // 600 × 400 at 1950, 30, which is 30 pixels inside the rectangle's top-left corner, before
    // full screen follows.
    tryMoveToScreenAndSetFullscreen(w.ctx(), ScreenRect{1920, 0, 3840, 1080});
    EXPECT_EQ(w.window->geometry(), QRect(1950, 30, 600, 400));
    ASSERT_TRUE(spinUntil([&] { return w.ctx().stateGlobal().fullscreen(); }, 2000));

    // Already full screen there: nothing changes.
    w.window->setGeometry(1920, 0, 1920, 1080);
    tryMoveToScreenAndSetFullscreen(w.ctx(), ScreenRect{1920, 0, 3840, 1080});
    EXPECT_EQ(w.window->geometry(), QRect(1920, 0, 1920, 1080));
    // An absent rectangle is accepted, and nothing is expected of it.
    tryMoveToScreenAndSetFullscreen(w.ctx(), std::nullopt);

    // A whole number such as 2 is read as a double, as a fraction is.
    EXPECT_EQ(parseParamScreenRect(QJsonObject{{"screen_rect", QJsonObject{{"l", 1.5}, {"t", 2}, {"r", 3}, {"b", 4}}}}),
              (ScreenRect{1.5, 2, 3, 4}));
    // Parameters without "screen_rect" give no rectangle.
    EXPECT_FALSE(parseParamScreenRect(QJsonObject{{"id", "1"}}).has_value());
}

TEST(FramePlacement, AWindowThatAlreadyShowsSessionsKeepsItsFrame)
{
    FrameWindow w;
    w.asSession(WindowType::RemoteDesktop, 1);
    w.window->setGeometry(10, 10, 300, 200);
    w.window->show();
    w.store(WindowType::RemoteDesktop, frameAt(100, 100, 800, 600).toString());
    // With the fourth argument 1 the window keeps its current frame. With 0 the stored kind frame
    // is applied, shifted for window 1 from 100 to 156.
    waitForTask(setNewConnectWindowFrame(w.ctx(), 1, "111111111", 1, WindowType::RemoteDesktop, std::nullopt, std::nullopt));
    EXPECT_EQ(w.window->geometry(), QRect(10, 10, 300, 200));
    waitForTask(setNewConnectWindowFrame(w.ctx(), 1, "111111111", 0, WindowType::RemoteDesktop, std::nullopt, std::nullopt));
    EXPECT_EQ(w.window->geometry(), QRect(156, 156, 800, 600));
}

TEST(FrameSave, RemoteWindowsAlsoSaveTheFrameOfEachOfTheirPeers)
{
    wintest::Program p;
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop("111111111"));
    waitForTask(p.manager().newRemoteDesktop("222222222"));
    // Both connections must be open as tabs of window 1 before saving, so that the save covers two
    // peers.
    ASSERT_TRUE(spinUntil([&] { return p.tabKeys(1).size() == 2; }));
    WindowContext& session = p.window(1)->context();
    ShellWindow* window = p.window(1)->window();
    window->setGeometry(200, 100, 1000, 700);
    // One save of the tab window writes the same frame under each open peer's key, which has no
    // build prefix here.
    waitForTask(saveWindowPosition(session, WindowType::RemoteDesktop, 1, true));
    const QString key = QStringLiteral("wm_RemoteDesktop");
    const QString normal = LastWindowPosition({1000, 700, 200, 100, false, false}).toString();
    EXPECT_EQ(p.engine().mainGetPeerUiOptionSync("111111111", key), normal);
    EXPECT_EQ(p.engine().mainGetPeerUiOptionSync("222222222", key), normal);

    // Maximised: each peer keeps its own normal frame, with the flag.
    p.engine().mainSetPeerUiOptionSync("222222222", key, LastWindowPosition({640, 480, 5, 6, false, false}).toString());
    window->showMaximized();
    ASSERT_TRUE(spinUntil([&] { return window->isMaximized(); }));
    waitForTask(saveWindowPosition(session, WindowType::RemoteDesktop, 1, true));
    EXPECT_EQ(p.engine().mainGetPeerUiOptionSync("111111111", key),
              LastWindowPosition({1000, 700, 200, 100, true, false}).toString());
    EXPECT_EQ(p.engine().mainGetPeerUiOptionSync("222222222", key),
              LastWindowPosition({640, 480, 5, 6, true, false}).toString());
}

TEST(FramePlacement, TheConnectionManagerWindowSitsAtTheTopRightOfItsScreen)
{
    FrameWindow w;
    w.window->show();
    // Made non-resizable first, so the check below shows that placing the window leaves this
    // setting as it was.
    w.window->setResizable(false);
    setWindowsCmWindowBounds(w.ctx(), QSize(700, 490));
    const QRect visible = w.window->screen()->availableGeometry();
    // QRect::right() is the last pixel column, so right() + 1 − 700 puts the window's right edge
    // flush with the visible area's edge.
    EXPECT_EQ(w.window->geometry(), QRect(visible.right() + 1 - 700, visible.top(), 700, 490));
    EXPECT_FALSE(w.window->isResizable()) << "it stays as resizable as it was";
    setResizable(w.ctx(), true);
    EXPECT_TRUE(w.window->isResizable());
}

TEST(FrameEdges, TheTopEdgeAndItsCornersResizeEveryWindow)
{
    wintest::Program p;
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(wintest::kA));
    waitForTask(p.manager().newFileTransfer(wintest::kB));
    struct Case {
        const char* name;
        int id;
    };
    const Case cases[] = {{"main window", 0}, {"remote-desktop window", 1}, {"file-transfer window", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Id 0 stands for the main window; the others are the session windows opened above.
        HostedWindow* hosted = c.id == 0 ? p.main : p.window(c.id);
        ASSERT_TRUE(hosted && hosted->window());
        QWidget* window = hosted->window();
        window->setGeometry(100, 100, 900, 600);
        // Waits for the resize to land, because the spot coordinates assume a 900-pixel width.
        ASSERT_TRUE(spinUntil([&] { return window->isVisible() && window->width() == 900; }));
        struct Spot {
            const char* where;
            QPoint at;
            Qt::CursorShape cursor;
        };
        const Spot spots[] = {{"top-left corner", {1, 1}, Qt::SizeFDiagCursor},
                              {"top edge", {450, 1}, Qt::SizeVerCursor},
                              {"top-right corner", {898, 1}, Qt::SizeBDiagCursor}};
        for (const Spot& s : spots) {
            SCOPED_TRACE(s.where);
            // What a press there reaches: a resize handle of that edge, not the bar that moves the window.
            QWidget* under = window->childAt(s.at);
            ASSERT_TRUE(under);
            EXPECT_EQ(under->objectName(), "resizeEdge") << under->metaObject()->className();
            // The cursor tells corners from the edge: each corner has a diagonal shape and the top
            // edge a vertical one.
            EXPECT_EQ(under->cursor().shape(), s.cursor);
        }
    }
}
