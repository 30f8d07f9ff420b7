// The cursor model's position and pointer mapping on a bundle: the display origin, view and
// remote points through the canvas, blocked areas, and touch pans in both modes; and the pointer
// path through the bundle's input model.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>

#include "canvas_fixture.h"
#include "common/state_model.h"
#include "models/cursor_model.h"
#include "qt_printers.h"

using testsupport::waitForTask;

namespace {

// Sets up a bundle whose view starts at 1000 × 600, at scale 1, with the canvas at (0, 0), on a
// Windows peer whose first image is not awaited, so moves and pans are not held back.
class CursorPosition : public canvastest::CanvasTest {
protected:
    void SetUp() override
    {
        // Both session functions are watched so that sent() and pointers() can read their recorded
        // arguments.
        overrides.watch("session_send_mouse");
        overrides.watch("session_send_pointer");
        CanvasTest::SetUp();
        ffi->ffiModel.pi.platform = QStringLiteral("Windows");
        ffi->ffiModel.waitForFirstImage.setValue(false);
        place(0, 0, 1, 1000, 600);
    }

    CursorModel& cursor() { return ffi->cursorModel; }

    // The mouse messages sent since the last call.
    QStringList sent()
    {
        // drain() runs first so that messages queued by the calls under test are recorded before
        // they are read; argument 1 of each call is the message text, and clearing afterwards
        // means each call returns only new messages.
        drain();
        QStringList out;
        for (const auto& call : overrides.calls("session_send_mouse")) {
            out << QString::fromStdString(call.at(1));
        }
        overrides.clearCalls();
        return out;
    }

    std::vector<std::string> pointers()
    {
        // Reads the pointer messages in the same way as sent(); these carry the touch pan steps.
        drain();
        std::vector<std::string> out;
        for (const auto& call : overrides.calls("session_send_pointer")) {
            out.push_back(call.at(1));
        }
        overrides.clearCalls();
        return out;
    }

    // A view of w × h showing the displays from canvas offset (cx, cy) at scale s.
    void place(double cx, double cy, double s, double w, double h)
    {
        // With these values a view point p maps to the remote point (p − offset) / s; for example
        // place(-500, 0, 0.5, …) sends view x 100 to (100 + 500) / 0.5 = 1200.
        setView(w, h);
        canvas().updateSize();
        canvas().x = cx;
        canvas().y = cy;
        canvas().scale = s;
    }

    // Writes the cursor's position fields directly and sends nothing, so a pan starts from a known
    // point.
    void at(double x, double y)
    {
        cursor().x = x;
        cursor().y = y;
    }

    // Builds the text of the mouse move message, with both coordinates as JSON strings.
    static QString moveTo(int x, int y) { return QStringLiteral(R"({"x":"%1","y":"%2"})").arg(x).arg(y); }
};

} // namespace

TEST_F(CursorPosition, TheDisplayOriginMovesTheCursorToItsCornerAndRecentresTheCanvas)
{
    // At scale 0.5 the 1920 × 1080 display shows as 960 × 540, so centring it in the 1000 × 600
    // view puts the canvas at ((1000 − 960) / 2, (600 − 540) / 2) = (20, 30); the cursor lands one
    // pixel inside the origin, at (1921, 1), while the move sent is the origin itself.
    place(0, 0, 0.5, 1000, 600);
    ffi->ffiModel.rect = QRectF(1920, 0, 1920, 1080);
    // The spy checks that one origin update emits exactly one changed signal.
    QSignalSpy changed(&cursor(), &CursorModel::changed);
    cursor().updateDisplayOrigin(1920, 0);
    EXPECT_EQ(cursor().offset(), QPointF(1921, 1));
    EXPECT_EQ(QPointF(cursor().displayOriginX, cursor().displayOriginY), QPointF(1920, 0));
    EXPECT_EQ(sent(), QStringList{moveTo(1920, 0)});
    EXPECT_EQ(QPointF(canvas().x, canvas().y), QPointF(20, 30));
    EXPECT_EQ(changed.count(), 1);

    // Without the cursor flag only the origin moves.
    cursor().updateDisplayOrigin(0, 0, false);
    EXPECT_EQ(cursor().offset(), QPointF(1921, 1));
    EXPECT_EQ(sent(), QStringList());

    // Without a bundle nothing reaches a peer.
    CursorModel alone(ctx());
    // A model built from the context alone still applies the one-pixel inset, so (5, 6) becomes
    // (6, 7).
    alone.updateDisplayOrigin(5, 6);
    EXPECT_EQ(alone.offset(), QPointF(6, 7));
    EXPECT_EQ(sent(), QStringList());
}

TEST_F(CursorPosition, ANewDisplayOriginReachesTheCursorThroughTheDisplaysUpdate)
{
    // Two 1920 × 1080 displays side by side; selecting the second through the displays update
    // gives the cursor its origin (1920, 0), with the same one-pixel inset as a direct origin
    // update.
    PeerDisplay left;
    left.width = 1920;
    left.height = 1080;
    PeerDisplay right = left;
    right.x = 1920;
    ffi->ffiModel.pi.displays = {left, right};
    ffi->ffiModel.pi.currentDisplay = 1;
    waitForTask(ffi->ffiModel.updateCurDisplay(ffi->sessionId(), true));
    EXPECT_EQ(QPointF(cursor().displayOriginX, cursor().displayOriginY), QPointF(1920, 0));
    EXPECT_EQ(cursor().offset(), QPointF(1921, 1));
    EXPECT_EQ(sent().value(0), moveTo(1920, 0));
}

TEST_F(CursorPosition, ViewPointsBecomeRemotePointsThroughTheCanvas)
{
    // View x 100 maps to (100 + 500) / 0.5 = 1200 and y to 100 / 0.5 = 200; the visible rect is
    // the view's corners mapped the same way, (0, 0) to (1000, 0) and (1000, 600) to (3000, 1200),
    // and moveLocal puts the cursor on that top-left corner.
    place(-500, 0, 0.5, 1000, 600);
    EXPECT_EQ(cursor()._getNewPos(100, 100, 0), QPointF(1200, 200));
    EXPECT_EQ(cursor().getVisibleRect(), QRectF(QPointF(1000, 0), QPointF(3000, 1200)));
    cursor().moveLocal();
    EXPECT_EQ(cursor().offset(), QPointF(1000, 0));

    // Each case sets the known display rect and checks that the mapping and the boolean test
    // agree: a point counts only when it is inside the view and, if displays are known, inside
    // them too, with edges included.
    struct Case {
        const char* name;
        std::optional<QRectF> displays;
        QPointF view;
        std::optional<QPointF> remote;
    };
    const QRectF displays(0, 0, 2500, 1200);
    // (999, 100) maps to x 2998, which is past the displays' 2500 but inside the 3000-wide visible
    // area, so only the case without displays accepts it; (750, 100) maps to exactly 2500 and is
    // kept; (-2, 100) and (100, 601) fall outside the 1000 × 600 view.
    const Case cases[] = {
        {"inside", displays, {100, 100}, QPointF(1200, 200)},
        {"the view's top-left corner is an edge", displays, {0, 0}, QPointF(1000, 0)},
        {"visible but past the displays", displays, {999, 100}, std::nullopt},
        {"the displays' right edge", displays, {750, 100}, QPointF(2500, 200)},
        {"left of the view", displays, {-2, 100}, std::nullopt},
        {"no displays known: only the view counts", std::nullopt, {999, 100}, QPointF(2998, 200)},
        {"below the view", std::nullopt, {100, 601}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ffi->ffiModel.rect = c.displays;
        EXPECT_EQ(cursor().getRemotePosInRect(c.view), c.remote);
        EXPECT_EQ(cursor().isInRemoteRect(c.view), c.remote.has_value());
    }

    // A scale of 0 places no point anywhere.
    canvas().scale = 0;
    EXPECT_EQ(cursor().getRemotePosInRect({100, 100}), std::nullopt);
}

TEST_F(CursorPosition, MovesReachOnlyVisibleDisplayPointsOutsideBlockedAreas)
{
    // The mapping is the same as above, so view (100, 100) goes to (1200, 200); move reports
    // whether the cursor moved and a message was sent.
    place(-500, 0, 0.5, 1000, 600);
    ffi->ffiModel.rect = QRectF(0, 0, 2500, 1200);
    EXPECT_TRUE(waitForTask(cursor().move(100, 100)));
    EXPECT_EQ(cursor().offset(), QPointF(1200, 200));
    EXPECT_EQ(sent(), QStringList{moveTo(1200, 200)});

    // A tap outside the displays but inside the view.
    EXPECT_FALSE(waitForTask(cursor().move(999, 100)));
    // A refused move leaves the previous offset in place and sends nothing.
    EXPECT_EQ(cursor().offset(), QPointF(1200, 200));
    EXPECT_EQ(sent(), QStringList());

    // Blocking is tested on the view point (50, 50), not the remote one: a 50 × 50 area from the
    // origin has (50, 50) on its edge and blocks it, while a 49 × 49 area does not reach it.
    struct Case {
        const char* name;
        std::function<void(CursorModel&)> set;
        bool touchMode;
        bool blocked;
    };
    const Case cases[] = {
        {"nothing blocks", [](CursorModel&) {}, false, false},
        {"every move", [](CursorModel& c) { c.blockAll = true; }, false, true},
        {"on an area's edge", [](CursorModel& c) { c.blockAreas = {QRectF(0, 0, 50, 50)}; }, false, true},
        {"past an area", [](CursorModel& c) { c.blockAreas = {QRectF(0, 0, 49, 49)}; }, false, false},
        {"the key help area in touch mode", [](CursorModel& c) { c.keyHelpRect = QRectF(40, 40, 20, 20); }, true, true},
        {"the key help area with a mouse", [](CursorModel& c) { c.keyHelpRect = QRectF(40, 40, 20, 20); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every block source is reset before each case so that a case sees only its own setting;
        // unblocked moves send (50 + 500) / 0.5 = 1100 and 50 / 0.5 = 100.
        cursor().blockAll = false;
        cursor().blockAreas.clear();
        cursor().keyHelpRect.reset();
        c.set(cursor());
        // The key help rect blocks only in touch mode, so the same rect blocks in one case and not
        // in the other.
        ffi->ffiModel.touchMode = c.touchMode;
        EXPECT_EQ(waitForTask(cursor().move(50, 50)), !c.blocked);
        // blocked records the outcome of the last move, and in these cases it is true exactly when
        // move returns false.
        EXPECT_EQ(cursor().blocked, c.blocked);
        EXPECT_EQ(sent(), c.blocked ? QStringList() : QStringList{moveTo(1100, 100)});
    }
}

TEST_F(CursorPosition, TouchpadPansMoveTheCursorUntilItPassesTheCentreThenScrollTheCanvas)
{
    // Each case gives a pan step in view pixels and the cursor and canvas before and after it;
    // while the cursor is short of the view centre it moves alone, and past the centre the canvas
    // scrolls the other way as long as the displays extend beyond the view.
    struct Case {
        const char* name;
        QString platform;
        double scale;
        QPointF canvasAt;
        QRectF displays;
        QPointF cursorAt;
        QPointF delta;
        QPointF cursorAfter;
        QPointF canvasAfter;
    };
    // The view's centre is x 500, so the cursor at 900 moves 200 to 1100 and the canvas shifts by
    // −200 because the displays are 3000 wide; when the displays are only 1000 wide the cursor
    // stops at 1000 on Windows and at 999 on Linux; at scale 0.5 a 100-pixel step is 200 remote
    // pixels, while the canvas moves 100 view pixels.
    const Case cases[] = {
        {"room on the right: the canvas follows", "Windows", 1, {0, 0}, {0, 0, 3000, 1000}, {900, 300}, {200, 0},
         {1100, 300}, {-200, 0}},
        {"no room: up to the visible edge", "Windows", 1, {0, 0}, {0, 0, 1000, 1000}, {900, 300}, {200, 0},
         {1000, 300}, {0, 0}},
        {"no room, another platform stops a pixel short", "Linux", 1, {0, 0}, {0, 0, 1000, 1000}, {900, 300},
         {200, 0}, {999, 300}, {0, 0}},
        {"before the centre the canvas stays", "Windows", 1, {0, 0}, {0, 0, 3000, 1000}, {100, 300}, {200, 0},
         {300, 300}, {0, 0}},
        {"room on the left", "Windows", 1, {-1000, 0}, {0, 0, 3000, 1000}, {1600, 300}, {-200, 0}, {1400, 300},
         {-800, 0}},
        {"room below", "Windows", 1, {0, 0}, {0, 0, 3000, 2000}, {500, 400}, {0, 100}, {500, 500}, {0, -100}},
        {"the delta is in view pixels", "Windows", 0.5, {0, 0}, {0, 0, 3000, 1000}, {900, 300}, {100, 0},
         {1100, 300}, {-100, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the view, so one case's canvas shift does not carry into the next;
        // with the canvas at −1000 the view shows remote 1000 to 2000, so the cursor at 1600 is
        // past the centre 1500 and a −200 step brings the canvas back to −800.
        place(c.canvasAt.x(), c.canvasAt.y(), c.scale, 1000, 600);
        ffi->ffiModel.pi.platform = c.platform;
        ffi->ffiModel.rect = c.displays;
        at(c.cursorAt.x(), c.cursorAt.y());
        waitForTask(cursor().updatePan(c.delta, {}, false));
        EXPECT_EQ(cursor().offset(), c.cursorAfter);
        EXPECT_EQ(QPointF(canvas().x, canvas().y), c.canvasAfter);
        // The expected move is the cursor's new offset cast to int.
        EXPECT_EQ(sent(), QStringList{moveTo(int(c.cursorAfter.x()), int(c.cursorAfter.y()))});
    }

    // Nothing before the first frame, without displays, or without movement.
    place(0, 0, 1, 1000, 600);
    ffi->ffiModel.rect = QRectF(0, 0, 3000, 1000);
    at(900, 300);
    waitForTask(cursor().updatePan({0, 0}, {}, false));
    ffi->ffiModel.waitForFirstImage.setValue(true);
    waitForTask(cursor().updatePan({200, 0}, {}, false));
    ffi->ffiModel.waitForFirstImage.setValue(false);
    // The first-image wait is switched off again first, so that only the missing display rect
    // stops this last pan.
    ffi->ffiModel.rect.reset();
    waitForTask(cursor().updatePan({200, 0}, {}, false));
    EXPECT_EQ(cursor().offset(), QPointF(900, 300));
    EXPECT_EQ(sent(), QStringList());
}

TEST_F(CursorPosition, TouchModePutsTheCursorUnderTheFingerOrOverAnotherWindow)
{
    // In touch mode the second argument carries the finger's view position; at scale 1 with the
    // canvas at (0, 0), view and remote points coincide, so (600, 350) is both the finger and the
    // new cursor.
    ffi->ffiModel.rect = QRectF(0, 0, 3000, 1000);
    at(500, 300);
    waitForTask(cursor().updatePan({100, 50}, {600, 350}, true));
    EXPECT_EQ(cursor().offset(), QPointF(600, 350));
    EXPECT_EQ(sent(), QStringList{moveTo(600, 350)});

    // The finger beyond the view's left edge with no other window there.
    at(50, 300);
    // The cursor at 50 stepping −200 would reach −150, so it is held at 0 on that axis while y
    // keeps 300.
    waitForTask(cursor().updatePan({-200, 0}, {-150, 300}, true));
    EXPECT_EQ(cursor().offset(), QPointF(0, 300));
    EXPECT_EQ(sent(), QStringList{moveTo(0, 300)});

    // Off the displays on both axes.
    at(0, 0);
    // With both axes out of range the cursor stays at (0, 0) and no move is sent, unlike the
    // single-axis case above.
    waitForTask(cursor().updatePan({-10, -10}, {-10, -10}, true));
    EXPECT_EQ(cursor().offset(), QPointF(0, 0));
    EXPECT_EQ(sent(), QStringList());

    // Another window 1920 physical pixels to the right, ratio 1.25, its canvas at scale 0.5 and
    // its cursor offset (100, 50).
    canvas().devicePixelRatio = 1.25;
    RemoteWindowCoords other(QRectF(1920, 0, 1920, 1080), {0, 0, 0.5, 0, 0, ScrollStyle::scrollauto, QSizeF(1536, 864)},
                             CursorCoords{QPointF(100, 50)}, QRectF(0, 0, 1920, 1080));
    other.relativeOffset = QPointF(1920, 0);
    cursor().remoteWindowCoords = {other};
    cursor().remoteWindowRect = QRectF(0, 0, 1920, 1080);
    at(700, 300);
    // With a remote window recorded, the finger at view (1600, 100) sends (228, 250), which
    // matches neither the finger nor this cursor plus the step, and this window's cursor offset
    // stays (700, 300).
    waitForTask(cursor().updatePan({10, 0}, {1600, 100}, true));
    EXPECT_EQ(sent(), QStringList{moveTo(228, 250)});
    EXPECT_EQ(cursor().offset(), QPointF(700, 300));

    // Forgotten at the end of the pan: the same finger maps in this window again.
    cursor().clearRemoteWindowCoords();
    // clearRemoteWindowCoords drops both the rect and the window list; the same pan then sends
    // (710, 300), which is this window's cursor at 700 plus the 10-pixel step.
    EXPECT_FALSE(cursor().remoteWindowRect);
    EXPECT_TRUE(cursor().remoteWindowCoords.isEmpty());
    waitForTask(cursor().updatePan({10, 0}, {1600, 100}, true));
    EXPECT_EQ(sent(), QStringList{moveTo(710, 300)});
}

TEST_F(CursorPosition, ThePointerPathRunsThroughTheSessionsInputModel)
{
    InputModel& input = ffi->inputModel;
    // The canvas sits at (100, 50) at scale 0.5, so view (300, 250) maps to ((300 − 100) / 0.5,
    // (250 − 50) / 0.5) = (400, 400) and (500, 150) maps to (800, 200).
    place(100, 50, 0.5, 1000, 700);
    ffi->ffiModel.rect = QRectF(0, 0, 1920, 1080);
    const StateGlobal& state = ctx().stateGlobal();
    // Window positions: the view starts at the window's edges.
    const QPointF view(CanvasModel::leftToEdge(state), CanvasModel::topToEdge(state));
    // Events are built in window coordinates by adding the view's edge offsets, so p is a point
    // inside the view.
    auto mouse = [&](QPointF p, int buttons = 0) { return PointerEvent{QStringLiteral("mouse"), view + p, buttons}; };

    // stopFling is cleared first so that the hover can be seen to set it.
    input.stopFling = false;
    input.onPointHoverImage(mouse({300, 250}));
    EXPECT_TRUE(input.stopFling);
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"","type":"","x":"400","y":"400"})"});
    input.modifiers.ctrl = true;
    // The press message itself carries x and y 0 together with the held ctrl; its point reaches
    // the peer through a move.
    input.onPointDownImage(mouse({300, 250}, 1));
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"left","type":"down","x":"0","y":"0","ctrl":"true"})"});
    input.onPointUpImage(mouse({300, 250}));
    input.modifiers.ctrl = false;
    // Discards the release message so that the next check starts empty.
    sent();

    // Entering again: the first press sends a move to its point first.
    input.enterOrLeave(true);
    // After enterOrLeave(true) the first press is preceded by a move to its point, (800, 200),
    // even though no hover came before it.
    input.onPointDownImage(mouse({500, 150}, 1));
    EXPECT_EQ(sent(), (QStringList{R"({"buttons":"","type":"","x":"800","y":"200"})",
                                   R"({"buttons":"left","type":"down","x":"0","y":"0"})"}));
    input.onPointUpImage(mouse({500, 150}));
    sent();

    // A new view geometry resends the last position.
    Q_EMIT canvas().pointerRefreshWanted();
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"","type":"","x":"800","y":"200"})"});

    // Touch pans map through the same canvas; a step goes as it is.
    input.handlePointerEvent(QStringLiteral("pan_start"), view + QPointF(300, 250));
    // pan_start maps through the canvas like a mouse point, from (300, 250) to (400, 400), while a
    // pan_update step is sent unscaled with each part cut toward zero: 3.7 becomes 3 and −2.2
    // becomes −2.
    input.handlePointerEvent(QStringLiteral("pan_update"), QPointF(3.7, -2.2));
    EXPECT_EQ(pointers(), (std::vector<std::string>{R"({"k":"touch","v":{"t":"pan_start","v":{"x":400,"y":400}}})",
                                                    R"({"k":"touch","v":{"t":"pan_update","v":{"x":3,"y":-2}}})"}));
    // Held modifiers go with a touch step.
    input.modifiers.ctrl = true;
    input.modifiers.shift = true;
    // The held modifiers appear as top-level keys beside k and v in the pointer message.
    input.handlePointerEvent(QStringLiteral("pan_update"), QPointF(1, 1));
    input.modifiers.ctrl = false;
    input.modifiers.shift = false;
    EXPECT_EQ(pointers(), std::vector<std::string>{
                              R"({"ctrl":"true","k":"touch","shift":"true","v":{"t":"pan_update","v":{"x":1,"y":1}}})"});

    // The peer takes its mouse after the first two seconds: pointer and touch input wait.
    waitForTask(cursor().updateCursorPosition(QJsonObject{{"x", "5"}, {"y", "5"}}, QStringLiteral("111")));
    // The two remote cursor reports are 2100 ms apart and x changes from 5 to 6; after this, the
    // hover and touch step below send nothing.
    vclock->advance(2100);
    waitForTask(cursor().updateCursorPosition(QJsonObject{{"x", "6"}, {"y", "5"}}, QStringLiteral("111")));
    input.onPointHoverImage(mouse({300, 300}));
    input.handlePointerEvent(QStringLiteral("pan_update"), QPointF(3, 3));
    EXPECT_EQ(sent(), QStringList());
    EXPECT_TRUE(pointers().empty());
    // A second later a jump takes it back; within 3 view pixels of the right edge the scale
    // below 1 reaches the next remote pixel.
    vclock->advance(1000);
    // View x 998 would map to (998 − 100) / 0.5 = 1796; because it lies within 3 view pixels of
    // the 1000-wide view's right edge it is sent as 1797, while y 250 maps to 400.
    input.onPointHoverImage(mouse({998, 250}));
    EXPECT_EQ(sent(), QStringList{R"({"buttons":"","type":"","x":"1797","y":"400"})"});
}
