// The camera window through the host, as the program runs it: opened by connect, "Connecting...",
// then the camera's own picture; nothing typed, clicked, wheeled or touched reaches the peer;
// the window's calls, its tab menu, a tab moved to a new window, a tab closed under the pointer,
// and the saved frame that a window on a given screen does not take.
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointingDevice>
#include <QShortcut>
#include <QTest>
#include <QWheelEvent>

#include "../windows/windows_fixture.h"
#include "common/state_model.h"
#include "desktop/pages/remote_page.h"
#include "desktop/pages/view_camera_page.h"
#include "desktop/screen/remote_desktop_screen.h"
#include "desktop/widgets/session_menu_model.h"
#include "desktop/widgets/toolbar_monitor_menu.h"
#include "desktop/screen/view_camera_screen.h"
#include "desktop/widgets/input_capture.h"
#include "desktop/widgets/remote_screen_view.h"
#include "log_capture.h"
#include "session_window_helpers.h"
#include "models/ffi_bundle.h"
#include "native/system_overlays.h"
#include "qt_printers.h"
#include "utils/connect.h"
#include "utils/window_frame.h"
#include "virtual_clock.h"

using sessionwindowtest::callFrom;
using sessionwindowtest::dialogTexts;
using testsupport::spinUntil;
using testsupport::LogCapture;
using testsupport::StandIn;
using testsupport::waitForTask;
using wintest::kA;
using wintest::kB;
using wintest::Program;

namespace {

// Two cameras: 640 × 480 and 320 × 240; frames only when the test or the start asks.
const QByteArray kScenario = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "peers": {"111111111": {"displays": [{"width": 640, "height": 480}, {"width": 320, "height": 240}],
                            "frame_interval_ms": 0},
              "222222222": {"displays": [{"width": 640, "height": 480}], "frame_interval_ms": 0}}})";


// Returns null when the window's screen is some other page type, because the dynamic_cast fails,
// so a test can check the window kind and get the page in one step.
ViewCameraTabPage* tabPage(Program& p, int id)
{
    return dynamic_cast<ViewCameraTabPage*>(p.screen(id));
}

// Null when the window holds no camera tab page; otherwise whatever the tab page holds for that
// peer, which may also be null.
ViewCameraPage* pageOf(Program& p, int id, const QString& peer)
{
    ViewCameraTabPage* t = tabPage(p, id);
    return t ? t->page(peer) : nullptr;
}


// The input the stand-in recorded for the session.
QStringList inputRecorded(const QUuid& session)
{
    // Only these action names count as input; anything else StandIn records for the session, such
    // as switch_display, is left out of the result.
    static const QStringList kInput = {"send_mouse", "send_pointer", "input_key", "input_string",
                                       "handle_ui_key_event"};
    QStringList out;
    for (const QJsonValue& a : StandIn::session(session).value("actions").toArray()) {
        const QString fn = a.toObject().value("fn").toString();
        if (kInput.contains(fn)) {
            // Each matching action is kept whole as compact JSON, so an expectation against an
            // empty list prints exactly what was sent.
            out << QString::fromUtf8(QJsonDocument(a.toObject()).toJson(QJsonDocument::Compact));
        }
    }
    return out;
}

// Records the system overlay calls for the test's length.
class OverlayCalls {
public:
    // Each recorded call appends its visibility flag in order, so a single hide reads as {false}
    // and a single show as {true}.
    OverlayCalls()
    {
        system_overlays::setRecorderForTests([this](bool visible) { calls << visible; });
    }
    // Clearing the recorder with an empty function stops later calls from writing into this object
    // once it is gone.
    ~OverlayCalls() { system_overlays::setRecorderForTests({}); }
    // Copies are deleted because the recorder captures this object's address; a copy would hold a
    // list that never fills.
    OverlayCalls(const OverlayCalls&) = delete;
    OverlayCalls& operator=(const OverlayCalls&) = delete;
    QList<bool> calls;
};

// A camera window of peer kA opened through connect, its first picture shown.
class CameraWindow {
public:
    // The setUp callback gets the engine overrides when the program is built, so watches and
    // answers are in place before any connect.
    explicit CameraWindow(const std::function<void(testsupport::EngineOverrides&)>& setUp = {})
        : p({}, kScenario, setUp)
    {
    }

    // Returns false instead of asserting, so the caller's ASSERT_TRUE stops the test; page is set
    // only once the camera tab page exists, and true also needs its session and a first frame
    // shown.
    bool open(const QString& peer = kA)
    {
        if (!p.started) {
            return false;
        }
        // The view-camera flag makes connect open window 1 as a camera window rather than a remote
        // desktop.
        waitForTask(connect(p.ctx(), peer, {.isViewCamera = true}));
        if (!p.window(1) || !tabPage(p, 1)) {
            return false;
        }
        page = pageOf(p, 1, peer);
        return page && page->ffi() && wintest::firstFrameShown(*page->ffi());
    }

    // Reads window 1 unchecked, so call it only after open has returned true.
    WindowContext& ctx() const { return p.window(1)->context(); }

    Program p;
    ViewCameraPage* page = nullptr;
};

TEST(CameraWindow, OpensThroughConnectWithConnectingThenTheCamerasOwnPicture)
{
    // Created before the window so the overlay hide made while the session opens is recorded.
    OverlayCalls overlays;
    CameraWindow w;
    ASSERT_TRUE(w.p.started);
    waitForTask(connect(w.p.ctx(), kA, {.isViewCamera = true}));
    ASSERT_NE(w.p.window(1), nullptr);
    EXPECT_EQ(w.p.window(1)->context().launch().currentWindowType, WindowType::ViewCamera);
    ASSERT_NE(tabPage(w.p, 1), nullptr) << "camera windows are built as the camera tab page";
    ViewCameraPage* page = pageOf(w.p, 1, kA);
    ASSERT_TRUE(page && page->ffi());
    FFI& ffi = *page->ffi();
    EXPECT_EQ(ffi.connType, ConnType::viewCamera);
    // The window's registry must hand out the very FFI the page uses, keyed by the peer id.
    EXPECT_EQ(w.ctx().registry().find<FFI>(kA), &ffi);
    // The loading dialog shows after the page's first frame; the picture may already have come.
    ASSERT_TRUE(spinUntil([&] {
        // Either sign ends the wait: the dialog text if it is still up, or the overlay call, for a
        // picture fast enough to have closed the dialog already.
        return dialogTexts(ffi).contains("Connecting...") || !overlays.calls.isEmpty();
    }));
    // Exactly one call, a hide: a second hide or any show would make the list longer.
    EXPECT_EQ(overlays.calls, QList<bool>{false}) << "the system overlays are hidden once";
    ASSERT_TRUE(wintest::firstFrameShown(ffi));
    EXPECT_TRUE(spinUntil([&] { return page->waitingCover()->isHidden(); }));
    EXPECT_FALSE(dialogTexts(ffi).contains("Connecting...")) << "the picture dismisses it";
    EXPECT_NE(page->toolbar(), nullptr);

    // What a person sees: the first camera's colours (red 200, green across, blue down) at the
    // canvas's offset and scale.
    ImagePaint* view = page->imagePaint();
    // The stand-in renders on request here; a frame that overtook the peer's description is
    // refused, so the next one is asked for until one shows.
    ASSERT_TRUE(spinUntil([&] {
        // A frame is requested only while none is held, so each pass of the spin asks for at most
        // one more and stops asking once a picture is accepted.
        if (ffi.imageModel.image.isNull()) {
            StandIn::tick(ffi.sessionId());
        }
        return view->isVisible() && !view->size().isEmpty() && !ffi.imageModel.image.isNull();
    }));
    // Grabbing the widget renders what is on screen, so the colours below include the canvas's
    // offset and scale.
    const QImage shot = view->grab().toImage();
    const double s = ffi.canvasModel.scale;
    // A zero scale would put every probe on the canvas origin, and the colour checks would prove
    // nothing.
    ASSERT_GT(s, 0);
    struct Probe {
        const char* name;
        double rx;
        double ry;
    };
    // Away from the moving bar, which sits in the first columns for the first frames.
    const Probe probes[] = {{"middle", 320, 240}, {"right", 600, 60}, {"bottom", 200, 460}};
    for (const Probe& pr : probes) {
        SCOPED_TRACE(pr.name);
        // Camera pixels map to widget pixels by scale, then offset: with scale 0.5 and canvas x
        // 10, the middle probe's x of 320 lands at 10 + 160 = 170.
        const QPoint at(int(ffi.canvasModel.x + pr.rx * s), int(ffi.canvasModel.y + pr.ry * s));
        ASSERT_TRUE(shot.rect().contains(at)) << at.x() << "," << at.y();
        const QColor c = shot.pixelColor(at);
        EXPECT_EQ(c.red(), 200);
        // Green rises from 0 at column 0 to 255 at column 639, and blue likewise down the rows to
        // 479: the middle probe expects 320 × 255 / 639 ≈ 127.7 green and 240 × 255 / 479 ≈ 127.8
        // blue, with 4 levels of slack for scaling and rounding.
        EXPECT_NEAR(c.green(), pr.rx * 255 / 639, 4);
        EXPECT_NEAR(c.blue(), pr.ry * 255 / 479, 4);
    }
}

TEST(CameraWindow, NothingTypedClickedWheeledOrTouchedOverThePictureReachesThePeer)
{
    // Set by prepareWindow when the camera window is built; still null afterwards means no window
    // besides the main one was prepared.
    testsupport::VirtualClock* clock = nullptr;
    CameraWindow w([](testsupport::EngineOverrides& o) {
        // Keys the application sends itself, were the page to pass them.
        o.answer("main_get_input_source", [](const auto&) { return dz::Value(std::string("Input source 2")); });
    });
    // prepareWindow runs for each window as it is built; window id 0 is passed over, so only the
    // camera window gets the virtual clock, which its context owns while clock keeps a plain
    // pointer to it.
    w.p.prepareWindow = [&clock](WindowContext& ctx) {
        if (ctx.stateGlobal().windowId() != 0) {
            auto owned = std::make_unique<testsupport::VirtualClock>();
            clock = owned.get();
            ctx.setClock(std::move(owned));
        }
    };
    ASSERT_TRUE(w.open());
    ASSERT_NE(clock, nullptr);
    ViewCameraPage* page = w.page;
    QWidget* region = page->pointerRegion();
    ASSERT_TRUE(spinUntil([&] { return region->isVisible() && !region->size().isEmpty(); }));
    QWidget* window = w.p.window(1)->window();
    const QUuid session = page->sessionId();
    // An empty start means everything recorded later comes from the events this test sends.
    ASSERT_TRUE(inputRecorded(session).isEmpty());

    // Clicks and a drag; the press takes the focus for the page, not for the session.
    QTest::mouseClick(region, Qt::LeftButton, {}, QPoint(40, 30));
    QTest::mouseClick(region, Qt::RightButton, {}, QPoint(50, 30));
    QTest::mouseDClick(region, Qt::LeftButton, {}, QPoint(50, 30));
    QTest::mousePress(region, Qt::LeftButton, {}, QPoint(60, 40));
    QTest::mouseMove(region, QPoint(90, 70));
    QTest::mouseRelease(region, Qt::LeftButton, {}, QPoint(90, 70));
    // The clicks give keyboard focus to the page's key widget, which the key presses below rely
    // on.
    EXPECT_TRUE(page->keyFocus()->hasFocus());
    // Up, down and sideways by 120, the angle Qt uses for one wheel notch; sendEvent delivers each
    // synchronously before the next is built.
    for (const QPoint angle : {QPoint(0, -120), QPoint(0, 120), QPoint(120, 0)}) {
        QWheelEvent wheel(QPointF(50, 50), region->mapToGlobal(QPointF(50, 50)), {}, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(region, &wheel);
    }

    // Keys go past the picture to the window's own shortcuts.
    int shortcutFired = 0;
    // Parented to the window, so it goes when the window does; a QShortcut in its default window
    // context fires only while that window is active, hence the activation below.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F5), window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutFired; });
    window->activateWindow();
    QApplication::setActiveWindow(window);
    page->keyFocus()->setFocus();
    ASSERT_TRUE(spinUntil([&] { return page->keyFocus()->hasFocus(); }));
    QTest::keyClick(page->keyFocus(), Qt::Key_A);
    QTest::keyClick(page->keyFocus(), Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(page->keyFocus(), Qt::Key_F5);
    // F5 is pressed once over the picture, so zero means the page swallowed it and two would mean
    // it was delivered twice.
    EXPECT_EQ(shortcutFired, 1) << "a key over the picture still reaches the window's shortcut";

    // Touch: a tap, a long press, a drag and a pinch, each run out on the window's clock.
    static QPointingDevice* screen = QTest::createTouchDevice();
    // Each call starts a fresh sequence that is sent when the statement ends, so every line below
    // delivers one touch event.
    const auto touches = [&] { return QTest::touchEvent(region, screen); };
    touches().press(0, QPoint(100, 100));
    // A 30 ms touch is a tap; the 400 ms before the next press is longer than the 300 ms
    // double-tap window the gesture tests show, so the two are not paired.
    clock->advance(30);
    touches().release(0, QPoint(100, 100));
    clock->advance(400);
    touches().press(0, QPoint(120, 100));
    clock->advance(700);
    touches().release(0, QPoint(120, 100));
    touches().press(0, QPoint(100, 100));
    // Five moves 16 ms apart take the finger from (100, 100) to (150, 125): a drag.
    for (int i = 1; i <= 5; ++i) {
        clock->advance(16);
        touches().move(0, QPoint(100 + 10 * i, 100 + 5 * i));
    }
    touches().release(0, QPoint(150, 125));
    clock->advance(300);
    // Two fingers 100 px apart spread in five steps to 180 px apart: a pinch.
    touches().press(0, QPoint(150, 150)).press(1, QPoint(250, 150));
    for (int i = 1; i <= 5; ++i) {
        clock->advance(16);
        touches().move(0, QPoint(150 - 8 * i, 150)).move(1, QPoint(250 + 8 * i, 150));
    }
    touches().release(0, QPoint(110, 150)).release(1, QPoint(290, 150));
    // A full second on the window's clock lets any timers the gestures started run out before the
    // check.
    clock->advance(1000);

    // What was sent is on the stand-in once its queue is through; a later close would be too.
    StandIn::flushPosts();
    QCoreApplication::processEvents();
    EXPECT_EQ(inputRecorded(session), QStringList());
}

TEST(CameraWindow, AHoverAboveTheScreenMovesTheViewAtTheTopEdge)
{
    CameraWindow w;
    ASSERT_TRUE(w.open());
    auto* region = w.page->pointerRegion();
    ASSERT_TRUE(spinUntil([&] { return region->isVisible() && !region->size().isEmpty(); }));
    FFI& ffi = *w.page->ffi();
    // A picture larger than the view: the canvas follows the pointer.
    ffi.canvasModel.scale = 4;
    // y is reset before each hover, so the result depends only on that hover's global y; the local
    // position stays (30, 20) throughout.
    const auto canvasYAfterHover = [&](double globalY) {
        ffi.canvasModel.y = 0;
        QMouseEvent hover(QEvent::MouseMove, QPointF(30, 20), QPointF(30, 20), QPointF(130, globalY), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(region, &hover);
        return ffi.canvasModel.y;
    };
    // A window dragged half above the screen: the pointer counts as at its top edge.
    EXPECT_EQ(canvasYAfterHover(-15), canvasYAfterHover(0));
    EXPECT_NE(canvasYAfterHover(300), canvasYAfterHover(0)) << "the view follows the pointer";
    EXPECT_TRUE(inputRecorded(w.page->sessionId()).isEmpty());
}

TEST(CameraWindow, AnswersTheMainWindowsCallsByTheRemoteWindowsRules)
{
    // Watching records each call to these two engine functions, so the test can count the sessions
    // added and closed.
    CameraWindow w([](testsupport::EngineOverrides& o) {
        o.watch("session_add_sync");
        o.watch("session_close");
    });
    ASSERT_TRUE(w.open());
    WindowContext& main = w.p.ctx();
    LogCapture log;
    // Debug output of the program's categories is turned on so the call and bring-to-front lines
    // reach the log capture; the rules are reset further down so other tests keep the default.
    QLoggingCategory::setFilterRules(QStringLiteral("ondaro.*.debug=true"));
    callFrom(main, 1, "new_view_camera", QString(R"({"id":"%1","password":"pw-secret-1"})").arg(kB));
    ASSERT_TRUE(spinUntil([&] { return w.p.tabKeys(1) == QStringList({kA, kB}); }));
    // A duplicate adds no tab and starts nothing, and still brings the window forward.
    log.clear();
    callFrom(main, 1, "new_view_camera", QString(R"({"id":"%1","password":"pw-secret-1"})").arg(kA));
    EXPECT_TRUE(spinUntil([&] { return !log.startingWith("Bring window '1' on top").isEmpty(); }));
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(w.p.tabKeys(1), QStringList({kA, kB}));
    // Two adds: kA through connect and kB through the first call; the duplicate started none.
    EXPECT_EQ(w.p.overrides.calls("session_add_sync").size(), 2u);
    EXPECT_EQ(tabPage(w.p, 1)->controller().selectedTab()->key, kA);
    EXPECT_EQ(log.startingWith("[View Camera Page] call new_view_camera from window 0").size(), 1);
    // The password sent in both calls must appear in no logged line.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains("pw-secret-1")) << line.toStdString();
    }
    EXPECT_EQ(RemoteCountState::value(w.ctx()), 2);

    struct Case {
        const char* name;
        QString method;
        QString argument;
        QVariant reply;
    };
    const QString sidA = w.page->sessionId().toString(QUuid::WithoutBraces);
    const QString sidB = pageOf(w.p, 1, kB)->sessionId().toString(QUuid::WithoutBraces);
    // get_session_id_list pairs each peer with its session as "peer,session", joined by ";" in tab
    // order; kA's camera shows display 0, so asking for display 1 answers false; a peer without a
    // tab and an unknown method both give an empty QVariant.
    const Case cases[] = {
        {"remote list", "get_remote_list", "", QString(kA + "," + kB)},
        {"session ids", "get_session_id_list", "", QString(kA + "," + sidA + ";" + kB + "," + sidB)},
        {"active session", "active_session", kB, true},
        {"no such session", "active_session", "999999999", false},
        {"camera showing display 0", "active_display_session", QString(R"({"id":"%1","display":0})").arg(kA), true},
        {"no camera showing display 1", "active_display_session", QString(R"({"id":"%1","display":1})").arg(kA),
         false},
        {"cached data of a peer without tab", "get_cached_session_data",
         R"({"id":"999999999","close":true})", QVariant()},
        {"unknown method", "no_such_method", "", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(callFrom(main, 1, c.method, c.argument), c.reply);
    }
    // None of the calls above, the close flag on a peer without a tab included, removed a tab.
    EXPECT_EQ(w.p.tabKeys(1), QStringList({kA, kB})) << "nothing was closed";

    // With close on a real tab: the data, the tab gone, the session kept for the window that asked.
    const QVariant data = callFrom(main, 1, "get_cached_session_data", QString(R"({"id":"%1","close":true})").arg(kB));
    EXPECT_FALSE(data.toString().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return w.p.tabKeys(1) == QStringList{kA}; }));
    // The registry entry goes only once the tab's disposal has run, which takes a few turns after
    // the call returns.
    ASSERT_TRUE(spinUntil([&] { return !w.ctx().registry().find<FFI>(kB); }));
    EXPECT_TRUE(w.p.overrides.calls("session_close").empty());
    EXPECT_FALSE(StandIn::session(QUuid(sidB)).isEmpty()) << "the stand-in session stays";
    EXPECT_FALSE(viewCameraCloseSessionOnDispose(w.ctx()).contains(kB)) << "the disposal took the entry";
    EXPECT_TRUE(closeSessionOnDispose(w.ctx()).isEmpty()) << "the remote pages' map is another";

    callFrom(main, 1, "onDestroy");
    EXPECT_EQ(callFrom(main, 1, "get_remote_list"), QVariant(QString()));
    EXPECT_EQ(RemoteCountState::value(w.ctx()), 0);
}

TEST(CameraWindow, ViewCameraFromARemoteSessionsControlMenuOpensTheCameraWindow)
{
    Program p({}, kScenario);
    ASSERT_TRUE(p.started);
    // Opens window 1 as a remote desktop for kA, so the camera window this test opens is window 2.
    waitForTask(p.manager().newRemoteDesktop(kA));
    auto* remote = dynamic_cast<ConnectionTabPage*>(p.screen(1));
    ASSERT_NE(remote, nullptr);
    RemotePage* page = remote->page(kA);
    ASSERT_TRUE(page && page->ffi());
    // The peer's info must have arrived before the toolbar controls are listed.
    ASSERT_TRUE(spinUntil([&] { return page->ffi()->ffiModel.pi.isSet; }));
    bool pressed = false;
    // pressed records that the menu offered the entry at all; onPressed opens the camera window.
    for (const TTextMenu& entry : toolbarControls(page, kA, *page->ffi())) {
        if (entry.child == "View camera") {
            entry.onPressed();
            pressed = true;
        }
    }
    ASSERT_TRUE(pressed);
    ASSERT_NE(p.window(2), nullptr);
    EXPECT_EQ(p.window(2)->context().launch().currentWindowType, WindowType::ViewCamera);
    ASSERT_NE(tabPage(p, 2), nullptr);
    ASSERT_TRUE(spinUntil([&] { return p.tabKeys(2) == QStringList{kA}; }));
    ViewCameraPage* camera = pageOf(p, 2, kA);
    ASSERT_TRUE(camera && camera->ffi());
    EXPECT_NE(camera->sessionId(), page->sessionId()) << "a camera session of its own beside the desktop's";
    EXPECT_TRUE(spinUntil([&] { return camera->ffi()->ffiModel.pi.isSet; }));
    // The camera's toolbar: no keyboard menu, and of the control actions at most these two.
    QStringList controls;
    for (const TTextMenu& entry : toolbarControls(camera, kA, *camera->ffi())) {
        controls << entry.child;
    }
    // Each listed control must be one of the two; an empty list also passes.
    for (const QString& c : controls) {
        EXPECT_TRUE(QStringList({"Refresh", "Take screenshot"}).contains(c)) << c.toStdString();
    }
    EXPECT_EQ(camera->toolbar()->findChild<QWidget*>("keyboardMenu"), nullptr);
}

TEST(CameraTab, MenuEntriesAreTheToolbarTheMoveAndTheFingerprint)
{
    struct Case {
        const char* name;
        RemoteTabMenuFacts facts;
        QStringList keys;
    };
    const QStringList tail{"", "Copy Fingerprint", "Close"};
    // The device entries of a remote tab never show, whatever the peer allows.
    const Case cases[] = {
        {"one tab", {1, false, {}, {}, false, "Linux", true}, QStringList{"Hide Toolbar"} + tail},
        {"two tabs, toolbar hidden", {2, true, true, true, false, "Windows", true},
         QStringList{"Show Toolbar", "Move tab to new window"} + tail},
    };
    // The keys are compared whole and in order, so an extra, missing or moved entry fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(viewCameraTabMenuTextKeys(c.facts), c.keys);
    }
}

TEST(CameraWindow, MovingATabOpensANewCameraWindowThatTakesTheSessionOver)
{
    CameraWindow w([](testsupport::EngineOverrides& o) {
        o.watch("session_close");
        o.watch("session_add_sync");
    });
    ASSERT_TRUE(w.open());
    const QUuid sid = w.page->sessionId();
    // Adds kB as a second tab, so the move leaves window 1 with one tab rather than none.
    callFrom(w.p.ctx(), 1, "new_view_camera", QString(R"({"id":"%1"})").arg(kB));
    ASSERT_TRUE(spinUntil([&] { return w.p.tabKeys(1).size() == 2; }));
    ASSERT_TRUE(spinUntil([&] { return pageOf(w.p, 1, kB)->ffi()->ffiModel.pi.isSet; }));
    QStringList keys;
    // The close callback is empty since this test never closes; every key is collected so a
    // missing move entry shows the whole menu in the failure message.
    for (const RemoteTabMenuEntry& e : tabPage(w.p, 1)->tabMenuEntries(kA, [] {})) {
        keys << e.textKey;
        if (e.textKey == "Move tab to new window") {
            e.action();
        }
    }
    ASSERT_TRUE(keys.contains("Move tab to new window")) << keys.join('|').toStdString();
    ASSERT_NE(w.p.window(2), nullptr);
    EXPECT_EQ(w.p.window(2)->context().launch().currentWindowType, WindowType::ViewCamera);
    ASSERT_TRUE(spinUntil([&] { return w.p.tabKeys(2) == QStringList{kA} && w.p.tabKeys(1) == QStringList{kB}; }));
    ViewCameraPage* moved = pageOf(w.p, 2, kA);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->sessionId(), sid) << "the same session, taken over";
    EXPECT_TRUE(w.p.overrides.calls("session_close").empty());
    // Two adds, for kA and kB; the moved tab reused its session.
    EXPECT_EQ(w.p.overrides.calls("session_add_sync").size(), 2u) << "no new session for the moved tab";
}

TEST(CameraWindow, ATabClosedUnderThePointerGivesTheHostItsSystemKeysBack)
{
    OverlayCalls overlays;
    CameraWindow w([](testsupport::EngineOverrides& o) { o.watch("host_stop_system_key_propagate"); });
    ASSERT_TRUE(w.open());
    QWidget* region = w.page->pointerRegion();
    ASSERT_TRUE(spinUntil([&] { return region->isVisible() && !region->size().isEmpty(); }));
    // The enter event puts the pointer over the picture, which the page answers by letting the
    // host's system keys pass.
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), region->mapToGlobal(QPointF(20, 20)));
    QCoreApplication::sendEvent(region, &enter);
    EXPECT_TRUE(w.page->cursorOverImage());
    const auto propagate = [&] { return w.p.overrides.calls("host_stop_system_key_propagate"); };
    ASSERT_TRUE(spinUntil([&] { return !propagate().empty(); }));
    EXPECT_EQ(propagate().back(), std::vector<std::string>{"false"}) << "over the picture the keys pass";
    overlays.calls.clear();

    // kA is the only tab, so this closes the last one while the pointer is still over it.
    tabPage(w.p, 1)->controller().closeBy(kA);
    // Widgets queued with deleteLater are deleted now, so the page's teardown has run before the
    // waits below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(spinUntil([&] { return propagate().size() >= 2; }));
    EXPECT_EQ(propagate().back(), std::vector<std::string>{"true"});
    EXPECT_EQ(overlays.calls, QList<bool>{true}) << "closing shows the system overlays again";
}

TEST(CameraWindow, TheMonitorDropdownsSecondButtonSwitchesToTheSecondCamera)
{
    CameraWindow w;
    ASSERT_TRUE(w.open());
    FFI& ffi = *w.page->ffi();
    RemoteToolbar* bar = w.page->toolbar();
    ASSERT_TRUE(bar);
    // Found by object name; a null menu keeps the spin going until it gives up, so a missing menu
    // fails the test.
    auto* menu = bar->findChild<MonitorMenu*>("monitorMenu");
    ASSERT_TRUE(spinUntil([&] { return menu && !menu->isHidden(); })) << "two cameras give a monitor menu";
    IconSubmenuButton* button = menu->dropdownButton();
    ASSERT_TRUE(button);
    // The map on the toolbar is the dropdown's anchor: pressing it opens the choice of cameras.
    button->click();
    ToolbarDropdown* dropdown = button->dropdown();
    ASSERT_TRUE(spinUntil([&] { return dropdown->isVisible(); }));
    // monitorButton1 is the button for index 1, the second camera of 320 × 240.
    auto* second = dropdown->findChild<IconMenuButton*>("monitorButton1");
    ASSERT_TRUE(second);
    second->click();
    EXPECT_TRUE(spinUntil([&] { return !dropdown->isVisible(); }));
    // Collects the displays array of every switch_display action StandIn recorded, in order.
    const auto switches = [&] {
        QList<QJsonArray> out;
        for (const QJsonValue& a : StandIn::session(ffi.sessionId()).value("actions").toArray()) {
            if (a.toObject().value("fn").toString() == "switch_display") {
                out << a.toObject().value("displays").toArray();
            }
        }
        return out;
    };
    ASSERT_TRUE(spinUntil([&] { return !switches().isEmpty(); }));
    EXPECT_EQ(switches().last(), QJsonArray{1});
    EXPECT_TRUE(spinUntil([&] { return ffi.ffiModel.pi.currentDisplay == 1; }));
}

TEST(CameraWindow, AWindowOpenedOnAScreenRectangleKeepsItAndNotTheSavedFrame)
{
    Program p({}, kScenario);
    ASSERT_TRUE(p.started);
    const LastWindowPosition saved{640, 480, 50, 60, false, false};
    // Saved both as a local option and as kA's peer option, so the frame is the same whichever of
    // the two the window reads.
    waitForTask(p.engine().setLocalUiOption("wm_ViewCamera", saved.toString()));
    p.engine().mainSetPeerUiOptionSync(kA, "wm_ViewCamera", saved.toString());
    // The first window takes the saved frame; a display of it opened on a screen rectangle does not.
    waitForTask(connect(p.ctx(), kA, {.isViewCamera = true}));
    ASSERT_NE(p.window(1), nullptr);
    // Opens window 2 for kA on a 1920 × 1080 screen rectangle.
    waitForTask(p.manager().openMonitorSession(1, kA, 0, 1, ScreenRect{0, 0, 1920, 1080}, 3));
    ASSERT_NE(p.window(2), nullptr);
    struct Case {
        const char* name;
        int window;
        bool savedFrame;
    };
    const Case cases[] = {{"plain", 1, true}, {"on a screen rectangle", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(dynamic_cast<ViewCameraTabPage*>(p.screen(c.window)), nullptr);
        ShellWindow* window = p.window(c.window)->window();
        ASSERT_TRUE(spinUntil([&] { return window->isVisible(); }));
        // The placements are queued on the window's next turns: let them run.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        const QRect g = window->geometry();
        // Comparing the match with savedFrame covers both cases in one line: window 1 must have
        // the saved frame and window 2 must not.
        EXPECT_EQ(g == QRect(50, 60, 640, 480), c.savedFrame) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
        if (!c.savedFrame) {
            // The window on a screen rectangle goes fullscreen, which can take a few turns, hence
            // the spin.
            EXPECT_TRUE(spinUntil([&] { return p.window(c.window)->context().stateGlobal().fullscreen(); }));
        } else {
            EXPECT_FALSE(p.window(c.window)->context().stateGlobal().fullscreen());
        }
    }
}

} // namespace
