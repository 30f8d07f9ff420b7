// Touch gestures on a real remote page against the stand-in: what the peer receives for taps,
// double taps, long presses, drags, pinches and three-finger drags, on the window's virtual
// clock; and that a mouse click over the screen stays the pointer region's.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointingDevice>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QTest>
#include <QTouchEvent>

#include "../windows/windows_fixture.h"
#include "common/state_model.h"
#include "desktop/pages/remote_page.h"
#include "desktop/screen/remote_desktop_screen.h"
#include "desktop/widgets/input_capture.h"
#include "desktop/widgets/remote_screen_view.h"
#include "desktop/widgets/touch_gesture_region.h"
#include "models/ffi_bundle.h"
#include "qt_printers.h"
#include "virtual_clock.h"

using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::waitForTask;
using wintest::kA;
using wintest::Program;

namespace {

// Both flags are false and there is one peer with a single 400 × 300 display; open() later writes
// the same display and rect into the FFI model, so the page and the peer agree on the size.
const QByteArray kScenario = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "peers": {"111111111": {"displays": [{"width": 400, "height": 300}], "frame_interval_ms": 0}}})";

// A function-local static, so it is created on the first call and shared by every TouchPage. The
// TouchCancel events in the tests then come from the same device that pressed the points.
QPointingDevice* touchScreen()
{
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

// A remote page of peer kA at scale 1 over a 400 × 300 display, its window on a virtual clock.
class TouchPage {
public:
    // The hook gives a VirtualClock only to windows whose id is not 0. The context owns the clock
    // and `clock` keeps a raw pointer to it. If no such window is prepared, `clock` stays null and
    // open() returns false.
    TouchPage() : p({}, kScenario)
    {
        p.prepareWindow = [this](WindowContext& ctx) {
            if (ctx.stateGlobal().windowId() != 0) {
                auto owned = std::make_unique<testsupport::VirtualClock>();
                clock = owned.get();
                ctx.setClock(std::move(owned));
            }
        };
    }

    // Returns false at the first step that fails, so the tests can ASSERT_TRUE on it. It opens a
    // tab for kA, waits for the first frame and for the layout, overwrites the peer information,
    // then records the message counts, so mouse() and scaleSteps() report only what later gestures
    // send.
    bool open(const QString& platform = "Windows")
    {
        if (!p.started) {
            return false;
        }
        waitForTask(p.manager().newRemoteDesktop(kA));
        // If screen 1 is not a ConnectionTabPage, the cast yields null, `page` stays null and the
        // check below fails.
        ConnectionTabPage* tabs = dynamic_cast<ConnectionTabPage*>(p.screen(1));
        page = tabs ? tabs->page(kA) : nullptr;
        if (!page || !page->ffi() || !clock) {
            return false;
        }
        FFI& f = *page->ffi();
        if (!wintest::firstFrameShown(f)) {
            return false;
        }
        region = page->imagePaint()->region();
        // Touches find their window by screen position: the whole window on the screen.
        QWidget* window = page->window();
        window->move(0, 0);
        if (!spinUntil([&] { return window->geometry().topLeft() == QPoint(0, 0); })) {
            return false;
        }
        // A region larger than 600 × 400 leaves room outside the 400 × 300 remote screen; the "tap
        // outside" case at (550, 380) depends on this. Waiting for the canvas size to match
        // getSize() lets coordinates be mapped only after the size has settled.
        if (!spinUntil([&] {
                return page->isVisible() && region->width() > 600 && region->height() > 400 &&
                       f.canvasModel.size == f.canvasModel.getSize();
            })) {
            return false;
        }
        // Set after the first frame: one display at the origin, the same rect, and the platform
        // passed in ("Android" changes what a long press and a three-finger drag send). Emitting
        // changed() makes listeners read the new values.
        f.ffiModel.pi.displays = {PeerDisplay{0, 0, 400, 300}};
        f.ffiModel.rect = QRectF(0, 0, 400, 300);
        f.ffiModel.pi.platform = platform;
        f.ffiModel.pi.version = "1.4.5";
        Q_EMIT f.ffiModel.changed();
        // Keeps the page at the class comment's scale 1, so a touch at widget point (100, 80) is
        // expected to reach the peer as "move 100,80".
        f.canvasModel.update(0, 0, 1.0);
        touch = page->touchRegion();
        settle();
        // Taken after settle(), so messages sent while the page was being set up are never
        // counted.
        mark = sent("send_mouse").size();
        pointerMark = sent("send_pointer").size();
        return touch != nullptr;
    }

    FFI& ffi() const { return *page->ffi(); }

    QStringList sent(const char* kind) const { return StandIn::sessionTexts(page->ffi()->sessionId(), kind); }

    // Every handler done and every send answered.
    void settle() const
    {
        // The first pass runs pending handlers. The gesture region must then report idle; EXPECT
        // rather than ASSERT lets a timeout be recorded without stopping the test. The flushed
        // posts can queue replies, and the second pass handles them.
        QCoreApplication::processEvents();
        EXPECT_TRUE(spinUntil([&] { return !touch || touch->idle(); }));
        StandIn::flushPosts();
        QCoreApplication::processEvents();
    }

    void advance(int ms) const
    {
        // Gesture timing depends only on these calls: timers due by the new time fire in
        // processEvents, not by wall time.
        clock->advance(ms);
        QCoreApplication::processEvents();
    }

    // The mouse messages since the page was ready: "move x,y", "down:left", "wheel:1", ...
    QStringList mouse() const
    {
        settle();
        QStringList out;
        for (const QString& m : sent("send_mouse").mid(mark)) {
            const QJsonObject o = QJsonDocument::fromJson(m.toUtf8()).object();
            const QString type = o.value("type").toString();
            // A message without "type" is a move. The fields are read with toString(), which gives
            // an empty string for a JSON number, so the fields must be strings. For example, type
            // "down" with buttons "left" becomes "down:left".
            if (type.isEmpty()) {
                out << QString("move %1,%2").arg(o.value("x").toString(), o.value("y").toString());
            } else if (type == "wheel" || type == "move_relative") {
                out << type + ":" + o.value("y").toString();
            } else {
                out << type + ":" + o.value("buttons").toString();
            }
        }
        return out;
    }

    // The same with runs of moves written once, as "move".
    QStringList mouseKinds() const
    {
        QStringList out;
        for (const QString& m : mouse()) {
            const QString kind = m.startsWith("move ") ? QString("move") : m;
            // Adds an item unless it is a "move" that repeats the last one. ["move 1,1", "move
            // 2,2", "down:left", "move 3,3", "up:left"] gives ["move", "down:left", "move",
            // "up:left"]. A repeated "down:left" is kept.
            if (out.isEmpty() || out.last() != kind || kind != "move") {
                out << kind;
            }
        }
        return out;
    }

    // The scale steps sent as pointer messages.
    QList<int> scaleSteps() const
    {
        settle();
        QList<int> out;
        for (const QString& m : sent("send_pointer").mid(pointerMark)) {
            // Reads the number at v.v. A message without that nesting reads as 0, the same value
            // as the closing zero that the pinch test expects.
            out << QJsonDocument::fromJson(m.toUtf8()).object().value("v").toObject().value("v").toInt();
        }
        return out;
    }

    // Each call builds a new sequence, and QTest commits it when the temporary is destroyed.
    // Presses chained in one statement go out as one touch event; separate statements send
    // separate events.
    QTest::QTouchEventWidgetSequence touches() const { return QTest::touchEvent(region, touchScreen()); }

    void tap(QPoint at) const
    {
        touches().press(0, at);
        // Only 30 ms on the virtual clock between press and release. Callers advance the clock
        // afterwards so that any wait the region keeps after a tap runs out.
        advance(30);
        touches().release(0, at);
    }

    // One finger from `from` by (dx, dy) in `steps` moves 16 ms apart, then lifted.
    void drag(QPoint from, QPoint by, int steps, bool lift = true) const
    {
        touches().press(0, from);
        for (int i = 1; i <= steps; ++i) {
            advance(16);
            // QPoint division rounds. With by (100, 0) and 5 steps, the moves reach x + 20, 40, …,
            // 100, 16 ms apart, so the last move equals the release point. With lift false the
            // finger stays down, as the cut-short test needs.
            touches().move(0, from + by * i / steps);
        }
        if (lift) {
            touches().release(0, from + by);
        }
    }

    void pinch(QPoint a, QPoint b, int spread, int steps) const
    {
        touches().press(0, a).press(1, b);
        for (int i = 1; i <= steps; ++i) {
            advance(16);
            // The fingers move apart along a line by `spread` each, so the distance between them
            // goes from (b − a) to (b − a) + 2·spread. For (150, 100), (250, 100) and spread 50
            // that is 100 to 200, a factor of 2.
            touches().move(0, a - QPoint(spread * i / steps, 0)).move(1, b + QPoint(spread * i / steps, 0));
        }
        touches().release(0, a - QPoint(spread, 0)).release(1, b + QPoint(spread, 0));
    }

    Program p;
    testsupport::VirtualClock* clock = nullptr;
    RemotePage* page = nullptr;
    QWidget* region = nullptr;
    RawTouchGestureDetectorRegion* touch = nullptr;
    // Message counts taken before the gestures under test. A test moves them forward to leave out
    // messages it has already checked.
    qsizetype mark = 0;
    qsizetype pointerMark = 0;
};

} // namespace

TEST(TouchGestures, TapsAndLongPressesClickWhereTheFingerTouched)
{
    struct Case {
        const char* name;
        QString platform;
        std::function<void(TouchPage&)> gesture;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"a tap", "Windows", [](TouchPage& t) { t.tap({100, 80}); t.advance(400); },
         {"move 100,80", "down:left", "up:left"}},
        {"a tap outside the remote screen", "Windows", [](TouchPage& t) { t.tap({550, 380}); t.advance(400); }, {}},
        {"a double tap", "Windows",
         [](TouchPage& t) {
             t.tap({100, 80});
             t.advance(100);
             // Both clicks land at the second tap's point: the expected list holds a single move,
             // to 104,84, and no move to 100,80.
             t.tap({104, 84});
             t.advance(400);
         },
         {"move 104,84", "down:left", "up:left", "down:left", "up:left"}},
        // The right click, and no left-button up for a button never pressed.
        {"a long press", "Windows",
         [](TouchPage& t) {
             t.touches().press(0, {120, 90});
             // 600 ms is held past the point where the press is sent as a right button.
             t.advance(600);
             t.touches().release(0, {120, 90});
             t.advance(400);
         },
         {"move 120,90", "down:right", "up:right"}},
        {"a long press on an Android peer drags", "Android",
         [](TouchPage& t) {
             t.touches().press(0, {120, 90});
             t.advance(600);
             t.touches().move(0, {150, 90});
             t.touches().move(0, {180, 90});
             t.touches().release(0, {180, 90});
             t.advance(400);
         },
         {"move 120,90", "down:left", "move 150,90", "move 180,90", "up:left"}},
        {"a second tap held after a tap", "Windows",
         [](TouchPage& t) {
             t.tap({100, 80});
             t.advance(100);
             t.touches().press(0, {104, 84});
             // The second touch is held for 400 ms and then moves, and the only thing sent is the
             // move to its point: no down and no up.
             t.advance(400);
             t.touches().move(0, {150, 84});
             t.touches().release(0, {150, 84});
             t.advance(400);
         },
         // The second touch takes the cursor; no click follows.
         {"move 104,84"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh page for each case, so the marks, the clock and any held button never carry over
        // from one case to the next.
        TouchPage t;
        ASSERT_TRUE(t.open(c.platform));
        c.gesture(t);
        EXPECT_EQ(t.mouse(), c.expected) << c.name;
        // Whatever the gesture, no button may stay pressed once it has ended.
        EXPECT_EQ(t.touch->heldButtons(), 0) << c.name;
    }
}

TEST(TouchGestures, ADragHoldsTheLeftButtonFromWhereTheFingerTouched)
{
    TouchPage t;
    ASSERT_TRUE(t.open());
    t.drag({100, 80}, {100, 0}, 5);
    const QStringList sent = t.mouse();
    SCOPED_TRACE(sent.join(" | ").toStdString());
    EXPECT_EQ(t.mouseKinds(), QStringList({"move", "down:left", "move", "up:left"}));
    // Started within 500 ms of the touch: first to the touch point, then pressed, then on.
    ASSERT_GE(sent.size(), 3);
    EXPECT_EQ(sent[0], "move 100,80");
    EXPECT_EQ(sent[1], "down:left");
    EXPECT_EQ(sent.last(), "up:left");
    // Takes the second-to-last message, the final move. "move 200,80" gives section(' ', 1) =
    // "200,80", and section(',', 0, 0) = "200"; 200 is where the 100 px drag from x 100 ends.
    EXPECT_GE(sent[sent.size() - 2].section(' ', 1).section(',', 0, 0).toInt(), 200)
        << "the cursor follows the finger to its end";

    // A second drag less than 200 ms later neither presses nor moves, and sends no stray up.
    const qsizetype before = t.mouse().size();
    t.advance(100);
    // Starts 100 ms after the first drag lifted.
    t.drag({100, 200}, {100, 0}, 5);
    EXPECT_EQ(t.mouse().mid(before), QStringList());
}

TEST(TouchGestures, InRelativeMouseModeADragSendsRelativeMovesOnly)
{
    TouchPage t;
    ASSERT_TRUE(t.open());
    t.ffi().inputModel.relativeMouseMode.setValue(true);
    t.settle();
    // Moved past the messages that the mode change itself caused.
    t.mark = t.sent("send_mouse").size();
    t.drag({100, 80}, {0, 100}, 5);
    QStringList kinds = t.mouse();
    // Moving the cursor to the touch point stays absolute; the pan itself is relative.
    kinds.removeIf([](const QString& m) { return m.startsWith("move "); });
    ASSERT_FALSE(kinds.isEmpty());
    for (const QString& k : kinds) {
        EXPECT_TRUE(k.startsWith("move_relative:")) << k.toStdString();
    }
}

TEST(TouchGestures, ADragCutShortReleasesTheButtonOnce)
{
    struct Case {
        const char* name;
        std::function<void(TouchPage&)> cut;
    };
    const Case cases[] = {
        {"touch cancelled",
         [](TouchPage& t) {
             // A TouchCancel sent while the drag's finger is still down.
             QTouchEvent cancel(QEvent::TouchCancel, touchScreen());
             QCoreApplication::sendEvent(t.region, &cancel);
         }},
        {"window blurred", [](TouchPage& t) { Q_EMIT t.p.window(1)->window()->blurred(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TouchPage t;
        ASSERT_TRUE(t.open());
        t.drag({100, 80}, {100, 0}, 5, false);
        // One held button shows the drag pressed the left button before it was cut.
        ASSERT_EQ(t.touch->heldButtons(), 1);
        c.cut(t);
        EXPECT_EQ(t.mouseKinds(), QStringList({"move", "down:left", "move", "up:left"}));
        EXPECT_EQ(t.touch->heldButtons(), 0);
        // The finger lifted afterwards sends no second up.
        QTouchEvent cancel(QEvent::TouchCancel, touchScreen());
        QCoreApplication::sendEvent(t.region, &cancel);
        EXPECT_EQ(t.mouseKinds(), QStringList({"move", "down:left", "move", "up:left"}));
    }
}

TEST(TouchGestures, PinchesSendScaleStepsThenZeroAndEachStartsAfresh)
{
    TouchPage t;
    ASSERT_TRUE(t.open());
    t.pinch({150, 100}, {250, 100}, 50, 5);
    const QList<int> first = t.scaleSteps();
    ASSERT_GE(first.size(), 2);
    // Every pinch ends with a step of 0.
    EXPECT_EQ(first.last(), 0);
    int total = 0;
    for (int s : first.mid(0, first.size() - 1)) {
        EXPECT_GT(s, 0) << "spreading zooms in";
        total += s;
    }
    // Span 50 to 100: a factor of 2, less what truncation drops.
    EXPECT_GT(total, 900);
    EXPECT_LE(total, 1000);
    EXPECT_EQ(t.mouse(), QStringList()) << "no button was pressed, so none is released";

    // The next pinch measures from its own start (span 50 to 80), not from the last one's 2.
    t.advance(400);
    // Skips the first pinch's steps, so only the second pinch is summed.
    t.pointerMark = t.sent("send_pointer").size();
    t.pinch({150, 100}, {250, 100}, 30, 5);
    const QList<int> second = t.scaleSteps();
    ASSERT_FALSE(second.isEmpty());
    total = 0;
    for (int s : second) {
        // Even the closing 0 passes the ≥ 0 check; a negative first step would mean the pinch
        // carried over the last one's factor.
        EXPECT_GE(s, 0) << "no jump back at the start of a pinch";
        total += s;
    }
    EXPECT_GT(total, 500);
    EXPECT_LE(total, 600);
}

TEST(TouchGestures, ThreeFingersScrollExceptOnAndroidPeers)
{
    for (const QString platform : {"Windows", "Android"}) {
        SCOPED_TRACE(platform.toStdString());
        TouchPage t;
        ASSERT_TRUE(t.open(platform));
        // Three fingers pressed in one event, then 10 moves of 12 px each, 16 ms apart: 120 px
        // straight down.
        t.touches().press(0, {100, 100}).press(1, {150, 100}).press(2, {200, 100});
        for (int i = 1; i <= 10; ++i) {
            t.advance(16);
            t.touches().move(0, {100, 100 + 12 * i}).move(1, {150, 100 + 12 * i}).move(2, {200, 100 + 12 * i});
        }
        t.touches().release(0, {100, 220}).release(1, {150, 220}).release(2, {200, 220});
        QStringList wheel = t.mouse();
        wheel.removeIf([](const QString& m) { return !m.startsWith("wheel:"); });
        if (platform == "Android") {
            // On an Android peer no wheel message is sent at all.
            EXPECT_EQ(wheel, QStringList());
        } else {
            // 120 px down in moves of 4 px: a step each time the sum since the last passes 4 px.
            EXPECT_GE(wheel.size(), 8);
            EXPECT_EQ(wheel.filter("wheel:1").size(), wheel.size());
        }
    }
}

TEST(TouchGestures, AMouseClickStaysThePointerRegions)
{
    TouchPage t;
    ASSERT_TRUE(t.open());
    // A real mouse click over the remote screen.
    QTest::mouseClick(t.region, Qt::LeftButton, {}, QPoint(100, 80));
    // Advances past the 600 ms that turns a held touch into a long press, so a click started by
    // the touch region would have had time to appear.
    t.advance(600);
    QStringList kinds = t.mouseKinds();
    kinds.removeAll("move");
    EXPECT_EQ(kinds, QStringList({"down:left", "up:left"})) << "no touch click follows the mouse's";
    EXPECT_EQ(t.touch->heldButtons(), 0);
}

TEST(TouchGestures, APenTapClicksAndTheMouseEventsMadeFromItAreDropped)
{
    TouchPage t;
    ASSERT_TRUE(t.open());
    // Static, so the device outlives every event that points to it.
    static QPointingDevice pen("test pen", 4242, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                               QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 2);
    const QPointF at(100, 80);
    const QPointF global = t.region->mapToGlobal(at);
    const auto tablet = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QTabletEvent e(type, &pen, at, global, 0.5, 0, 0, 0, 0, 0, Qt::NoModifier, button, buttons);
        QCoreApplication::sendEvent(t.region, &e);
        // The region must accept each tablet event.
        EXPECT_TRUE(e.isAccepted());
    };
    // What the toolkit makes of a pen that nobody took: mouse events of the pen's device.
    const auto penMouse = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, at, global, Qt::LeftButton, buttons, Qt::NoModifier, &pen);
        QCoreApplication::sendEvent(t.region, &e);
    };
    tablet(QEvent::TabletPress, Qt::LeftButton, Qt::LeftButton);
    // Each tablet event is followed by the mouse event the toolkit would make from it. Only one
    // click is expected, so these mouse events must send nothing.
    penMouse(QEvent::MouseButtonPress, Qt::LeftButton);
    t.advance(30);
    tablet(QEvent::TabletRelease, Qt::LeftButton, Qt::NoButton);
    penMouse(QEvent::MouseButtonRelease, Qt::NoButton);
    t.advance(400);
    EXPECT_EQ(t.mouse(), QStringList({"move 100,80", "down:left", "up:left"}));
}
