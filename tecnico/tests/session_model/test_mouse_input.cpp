// Mouse input to the peer: recorded mouse texts for scripted pointer sequences.
#include <gtest/gtest.h>

#include "common/window_context.h"
#include "models/cursor_model.h"
#include "models/input/mouse_input.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "virtual_clock.h"
#include "wait_for.h"

using testsupport::waitForTask;

namespace {

// A MouseBundle whose every answer is a plain field the tests change between steps; edge scrolling
// is off, updateLocalCursor does nothing, and moveDesktopMouse only records its point so a test
// can count desktop moves.
struct FakeBundle final : MouseBundle {
    bool isViewCamera() const override { return camera; }
    bool viewOnly() const override { return viewOnlyOn; }
    bool showMyCursor() const override { return showMyCursorOn; }
    bool keyboardPerm() const override { return keyboard; }
    QString peerId() const override { return "123456789"; }
    QString peerPlatform() const override { return platform; }
    QString peerVersion() const override { return version; }
    // Held modifiers reach a sent text only through this call, which is why setting held.ctrl and
    // held.shift adds "ctrl" and "shift" keys to the next move.
    MouseMessage modify(MouseMessage message) const override { return ::modify(std::move(message), held); }
    CanvasCoords canvas() const override { return canvasCoords; }
    double devicePixelRatio() const override { return ratio; }
    QPointF viewOffsetInWindow() const override { return viewOffset; }
    bool useEdgeScroll() const override { return false; }
    void edgeScrollMouse(double, double) override {}
    void moveDesktopMouse(double x, double y) override { desktopMoves << QPointF(x, y); }
    void updateLocalCursor() override {}
    std::optional<QRectF> displaysRect() const override { return displays; }
    CursorModel* cursorModel() const override { return cursor; }

    bool camera = false;
    bool viewOnlyOn = false;
    bool showMyCursorOn = false;
    bool keyboard = true;
    QString platform = "Windows";
    QString version = "1.4.0";
    KeyModifiers held;
    // The third field is the canvas scale, as the 0.5 of the second window in the drag test shows;
    // at 1 and with no offset a view point goes out as the same peer point.
    CanvasCoords canvasCoords{0, 0, 1, 0, 0, ScrollStyle::scrollauto, QSizeF(1000, 700)};
    double ratio = 1;
    QPointF viewOffset;
    // Points past this 1920 × 1080 rectangle are clamped or dropped, as the off-display test
    // traces.
    std::optional<QRectF> displays = QRectF(0, 0, 1920, 1080);
    CursorModel* cursor = nullptr;
    QList<QPointF> desktopMoves;
};

class MouseInputTest : public ::testing::Test {
protected:
    // The virtual clock goes into the context before the cursor model is built from that context,
    // so the peer-control timing follows clock->advance; the fixture owns the cursor model and the
    // bundle only points at it.
    MouseInputTest()
    {
        auto clock = std::make_unique<testsupport::VirtualClock>();
        this->clock = clock.get();
        w.ctx.setClock(std::move(clock));
        cursor = std::make_unique<CursorModel>(w.ctx);
        bundle->cursor = cursor.get();
    }

    // The texts sent since the last call.
    QStringList sent()
    {
        // Events are processed first so that sends still queued are recorded before the calls are
        // read.
        QStringList out;
        QCoreApplication::processEvents();
        for (const auto& call : w.overrides.calls("session_send_mouse")) {
            // Argument 1 of each recorded session_send_mouse call is the mouse text.
            out << QString::fromStdString(call.at(1));
        }
        // Clearing makes each call return only what was sent since the previous one; a bare sent()
        // call throws away the setup's texts.
        w.overrides.clearCalls();
        return out;
    }
    // Button masks: bit 1 is left and bit 2 right, so 3 is both; a press defaults to left and a
    // move or release to no button.
    void down(QPointF p, int mask = 1) { input.onPointDownImage({"mouse", p, mask}); }
    void move(QPointF p, int mask = 0) { input.onPointMoveImage({"mouse", p, mask}); }
    void hover(QPointF p) { input.onPointHoverImage({"mouse", p, 0}); }
    void up(QPointF p, int mask = 0) { input.onPointUpImage({"mouse", p, mask}); }

    // An empty scenario, with session_send_mouse answered by an empty value so each send is
    // recorded and returns at once.
    testsupport::StandInWindow w{"{}", [](testsupport::EngineOverrides& o) {
                                     o.answer("session_send_mouse", [](const auto&) { return dz::Value(); });
                                 }};
    testsupport::VirtualClock* clock = nullptr;
    std::unique_ptr<CursorModel> cursor;
    std::shared_ptr<FakeBundle> bundle = std::make_shared<FakeBundle>();
    // Declared last, so the window context and the bundle exist when the input is built with a
    // fresh session id.
    MouseInput input{w.ctx, QUuid::createUuid(), bundle};
};

} // namespace

// With no hover before it, the press first sends a plain move to 100,50 and then the down with
// 0,0; the release also carries 0,0 and leaves both button masks at 0.
TEST_F(MouseInputTest, TheFirstPressAfterEnteringSendsAMoveToItFirst)
{
    down({100, 50});
    EXPECT_EQ(sent(), (QStringList{R"({"buttons":"","type":"","x":"100","y":"50"})",
                                   R"({"buttons":"left","type":"down","x":"0","y":"0"})"}));
    up({100, 50}, 0);
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"left","type":"up","x":"0","y":"0"})"});
    EXPECT_EQ(input.lastButtons, 0);
    EXPECT_EQ(input.pressedButtons, 0);
}

// Only the change of mask is sent: 1 to 3 adds bit 2, a right down; 3 to 1 drops it, a right up;
// an unchanged mask is an ordinary move carrying "left" and the point.
TEST_F(MouseInputTest, AButtonChangeDuringAMoveIsAPressOrReleaseOfTheDifference)
{
    hover({10, 10});
    down({10, 10}, 1);
    sent();
    move({20, 10}, 3);
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"right","type":"down","x":"0","y":"0"})"});
    move({30, 10}, 1);
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"right","type":"up","x":"0","y":"0"})"});
    move({40, 10}, 1);
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"left","type":"","x":"40","y":"10"})"});
    bundle->held.ctrl = bundle->held.shift = true;
    move({41, 10}, 1);
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"left","type":"","x":"41","y":"10","ctrl":"true","shift":"true"})"});
}

// Once the peer's own cursor moves, local moves and presses are held back, and a release passes
// only for a button that was sent down before the hold began.
TEST_F(MouseInputTest, ThePeersOwnMovesHoldLocalInputBackButReleasesPass)
{
    hover({100, 100});
    down({100, 100}, 1);
    sent();
    // The peer moves its cursor after the first two seconds.
    waitForTask(cursor->updateCursorPosition(QJsonObject{{"x", "5"}, {"y", "5"}}, "123456789"));
    // The second peer position comes 2.5 seconds after the first, past the two seconds the comment
    // above names.
    clock->advance(2500);
    waitForTask(cursor->updateCursorPosition(QJsonObject{{"x", "6"}, {"y", "5"}}, "123456789"));
    ASSERT_TRUE(cursor->isPeerControlProtected());
    move({200, 100}, 1);
    move({300, 100}, 3); // a press of right
    EXPECT_EQ(sent(), QStringList());
    move({300, 100}, 1); // right was never sent down: its release is dropped too
    EXPECT_EQ(sent(), QStringList());
    up({200, 100}, 0); // left was sent down: its release passes
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"left","type":"up","x":"0","y":"0"})"});

    // After the peer's move has ended, steps within 12 pixels stay blocked; 13 sends again.
    clock->advance(1000);
    // A further second on the clock ends the protection.
    EXPECT_FALSE(cursor->isPeerControlProtected());
    // 212,112 lies 12 pixels from 200,100 on both axes, and 200,100 is that point itself: neither
    // goes out.
    hover({212, 112});
    hover({200, 100});
    EXPECT_EQ(sent(), QStringList());
    hover({213, 100});
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"","type":"","x":"213","y":"100"})"});
    // Once 213 has gone out, the next step to 214 is sent as well.
    hover({214, 100});
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"","type":"","x":"214","y":"100"})"});
}

TEST_F(MouseInputTest, PointsOffTheDisplaysGoOutOnlyAsAPrimaryRelease)
{
    bundle->platform = "Linux";
    // 1922 lies two pixels past the right edge of the 1920-wide displays and is sent clamped to
    // 1919, the last column; 1926 is not sent at all.
    hover({1922, 10});
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"","type":"","x":"1919","y":"10"})"});
    hover({1926, 10});
    EXPECT_EQ(sent(), QStringList());
    // Leaving the view near the top-left corner puts the peer's cursor on the nearer edge.
    input.tryMoveEdgeOnExit({3, 40});
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"","type":"","x":"0","y":"40"})"});
}

TEST_F(MouseInputTest, ADragOverAnotherWindowFollowsThatWindowsCanvas)
{
    // With a ratio of 1.25 the other window's 1920 × 1080 frame is 1536 × 864 in logical pixels,
    // the canvas size given below.
    bundle->ratio = 1.25;
    hover({100, 100});
    down({100, 100}, 1);
    sent();
    RemoteWindowCoords other(QRectF(1920, 0, 1920, 1080), {0, 0, 0.5, 0, 0, ScrollStyle::scrollauto, QSizeF(1536, 864)},
                             CursorCoords{QPointF(100, 50)}, QRectF(1920, 0, 1920, 1080));
    other.relativeOffset = QPointF(1920, 0);
    // The other window sits 1920 to the right of this window's frame, which covers 0 to 1920.
    input.remoteWindowCoords = {other};
    input.remoteWindowFrame = QRectF(0, 0, 1920, 1080);
    // Cleared so only the desktop moves of this drag are counted.
    bundle->desktopMoves.clear();
    move({1600, 100}, 1);
    // (1600 - 1536) / 0.5 + 1920 = 2048, 100 / 0.5 = 200; this window's canvas does not pan.
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"left","type":"","x":"2048","y":"200"})"});
    EXPECT_TRUE(bundle->desktopMoves.isEmpty());
    // Back inside this window at scale 1, 500,100 goes out unchanged and this time one desktop
    // move is recorded.
    move({500, 100}, 1);
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"left","type":"","x":"500","y":"100"})"});
    EXPECT_EQ(bundle->desktopMoves.size(), 1);
    // A new press forgets the other windows.
    up({500, 100}, 0);
    down({500, 100}, 1);
    EXPECT_TRUE(input.remoteWindowCoords.isEmpty());
    EXPECT_FALSE(input.remoteWindowFrame);
}

TEST_F(MouseInputTest, GatesTapsMovesWheelAndAndroidKeys)
{
    // View-only drops the press; after it, camera view drops presses, taps and wheel alike.
    bundle->viewOnlyOn = true;
    hover({10, 10});
    down({10, 10}, 1);
    EXPECT_EQ(sent(), QStringList());
    bundle->viewOnlyOn = false;
    bundle->camera = true;
    down({10, 10}, 1);
    waitForTask(input.tap(MouseButtons::left));
    waitForTask(input.scroll(3));
    EXPECT_EQ(sent(), QStringList());
    bundle->camera = false;

    // Coordinates are cut toward zero: 812.9 becomes 812 and -3.7 becomes -3; a NaN coordinate
    // sends nothing.
    waitForTask(input.moveMouse(812.9, -3.7));
    waitForTask(input.moveMouse(std::nan(""), 1));
    // The wheel text carries the peer id and the step as text.
    waitForTask(input.scroll(-1));
    EXPECT_EQ(sent(), (QStringList{R"({"x":"812","y":"-3"})", R"({"id":"123456789","type":"wheel","y":"-1"})"}));
    // Without keyboard permission taps and direct moves send nothing.
    bundle->keyboard = false;
    waitForTask(input.tap(MouseButtons::left));
    waitForTask(input.moveMouse(1, 1));
    EXPECT_EQ(sent(), QStringList());
    bundle->keyboard = true;

    struct Case {
        const char* version;
        const char* button;
    };
    // Peers below 1.3.8 get the back key as a right button; 1.3.8 and an empty version get "back".
    for (const Case& c : {Case{"1.3.7", "right"}, Case{"1.3.8", "back"}, Case{"", "back"}}) {
        SCOPED_TRACE(c.version);
        bundle->version = c.version;
        waitForTask(input.onMobileBack());
        EXPECT_EQ(sent(), (QStringList{QString(R"({"type":"down","buttons":"%1"})").arg(c.button),
                                       QString(R"({"type":"up","buttons":"%1"})").arg(c.button)}));
    }
    waitForTask(input.onMobileHome());
    EXPECT_EQ(sent().size(), 2);
    // The apps key sends its wheel down at once and its release only after 500 ms on the virtual
    // clock, so the task is awaited after the clock moves.
    auto apps = input.onMobileApps();
    EXPECT_EQ(sent(), QStringList{R"({"type":"down","buttons":"wheel"})"});
    clock->advance(500);
    waitForTask(std::move(apps));
    EXPECT_EQ(sent(), QStringList{R"({"type":"up","buttons":"wheel"})"});
}
