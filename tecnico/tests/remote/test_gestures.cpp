// The gesture recognisers on a virtual clock: pointer scripts and the callbacks they give, with
// the recognisers competing in one arena as over the remote screen.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <set>

#include "common/widgets/custom_gestures.h"
#include "common/widgets/window_gesture_clock.h"
#include "gesture_script.h"
#include "qt_printers.h"
#include "virtual_clock.h"

using namespace gestures;
using namespace gesturetest;

namespace {

// The recognisers of the remote screen, in its order, each callback written to one log; a
// script's ups are written too ("up1"), so the log shows what came before and after them.
class Arena {
public:
    // An empty set builds every recogniser; otherwise only the named ones are built, so a case can
    // test one alone or a chosen few competing, which changes who wins and when.
    explicit Arena(std::set<std::string> only = {}) : m_only(std::move(only))
    {
        if (want("tap")) {
            auto tap = std::make_unique<TapGestureRecognizer>(binding);
            tap->onTapDown = [this](const TapDownDetails&) { log << "tapDown"; };
            tap->onTapUp = [this](const TapUpDetails&) { log << "tapUp"; };
            tap->onTap = [this] { log << "tap"; };
            m_recognizers.push_back(std::move(tap));
        }
        if (want("doubleTap")) {
            auto doubleTap = std::make_unique<DoubleTapGestureRecognizer>(binding);
            doubleTap->onDoubleTapDown = [this](const TapDownDetails&) { log << "doubleTapDown"; };
            doubleTap->onDoubleTap = [this] { log << "doubleTap"; };
            m_recognizers.push_back(std::move(doubleTap));
        }
        if (want("longPress")) {
            auto longPress = std::make_unique<LongPressGestureRecognizer>(binding);
            longPress->onLongPressDown = [this](const LongPressDownDetails&) { log << "longPressDown"; };
            longPress->onLongPress = [this] { log << "longPress"; };
            longPress->onLongPressMoveUpdate = [this](const LongPressMoveUpdateDetails&) { log << "longPressMove"; };
            longPress->onLongPressUp = [this] { log << "longPressUp"; };
            m_recognizers.push_back(std::move(longPress));
        }
        if (want("holdTapMove")) {
            auto hold = std::make_unique<HoldTapMoveGestureRecognizer>(binding);
            hold->onHoldDragStart = [this](const DragStartDetails&) { log << "holdDragStart"; };
            hold->onHoldDragUpdate = [this](const DragUpdateDetails&) { log << "holdDragUpdate"; };
            hold->onHoldDragEnd = [this](const DragEndDetails&) { log << "holdDragEnd"; };
            m_recognizers.push_back(std::move(hold));
        }
        if (want("twoFingerTap")) {
            auto two = std::make_unique<DoubleFinerTapGestureRecognizer>(binding);
            two->onDoubleFinerTapDown = [this](const TapDownDetails&) { log << "twoFingerTapDown"; };
            two->onDoubleFinerTap = [this](const TapDownDetails&) { log << "twoFingerTap"; };
            m_recognizers.push_back(std::move(two));
        }
        if (want("classifier")) {
            auto custom = std::make_unique<CustomTouchGestureRecognizer>(binding);
            custom->onOneFingerPanStart = [this](const DragStartDetails&) { log << "panStart"; };
            custom->onOneFingerPanUpdate = [this](const DragUpdateDetails&) { log << "panUpdate"; };
            custom->onOneFingerPanEnd = [this](const DragEndDetails&) { log << "panEnd"; };
            custom->onOneFingerPanCancel = [this] { log << "panCancel"; };
            custom->onTwoFingerScaleStart = [this](const ScaleStartDetails&) { log << "scaleStart"; };
            custom->onTwoFingerScaleUpdate = [this](const ScaleUpdateDetails& d) {
                // The pointer count goes into the entry, so updates after a finger lifts read
                // scaleUpdate1 and stand apart from two-finger updates.
                log << QString("scaleUpdate%1").arg(d.pointerCount);
            };
            custom->onTwoFingerScaleEnd = [this](const ScaleEndDetails&) { log << "scaleEnd"; };
            custom->onThreeFingerVerticalDragUpdate = [this](const DragUpdateDetails&) { log << "threeUpdate"; };
            // A plain pointer kept for state queries; the vector owns the recogniser and keeps it
            // alive as long as the arena.
            classifier = custom.get();
            m_recognizers.push_back(std::move(custom));
        }
    }
    // Each recogniser is disposed before the vector frees it, while the binding it was built with
    // still exists: members are destroyed in reverse order and the vector is declared last.
    ~Arena()
    {
        for (auto& r : m_recognizers) {
            r->dispose();
        }
    }

    // Every event goes to the binding with all recognisers at once, so they compete as over the
    // remote screen; waits advance the virtual clock, and play reads the time back from it.
    void run(const std::vector<Step>& script)
    {
        std::vector<GestureRecognizer*> all;
        for (auto& r : m_recognizers) {
            all.push_back(r.get());
        }
        play(
            script,
            [&](const PointerEvent& e) {
                // The up is logged before the binding handles it, so any callback it triggers
                // appears after "upN".
                if (e.type == PointerEventType::up) {
                    log << QString("up%1").arg(e.pointer);
                }
                binding.handlePointerEvent(e, all);
            },
            [&](int ms) { clock.advance(ms); }, [&] { return clock.monotonicMs(); });
    }

    // The log with runs of one entry written once, as "entry xN".
    QStringList compact() const
    {
        QStringList out;
        // run counts the current stretch of equal entries and is reset after each one is written:
        // {a, b, b, b, c} gives {a, "b x3", c}.
        int run = 0;
        for (qsizetype i = 0; i < log.size(); ++i) {
            ++run;
            if (i + 1 == log.size() || log[i + 1] != log[i]) {
                out << (run > 1 ? QString("%1 x%2").arg(log[i]).arg(run) : log[i]);
                run = 0;
            }
        }
        return out;
    }

    // Declaration order matters here: gestureClock is built on clock and binding on gestureClock,
    // and members are initialised in declaration order.
    testsupport::VirtualClock clock;
    WindowGestureClock gestureClock{clock};
    // Collects the binding's debug lines, which the classifier test checks.
    QStringList debug;
    GestureBinding binding{gestureClock, [this](const std::string& line) { debug << QString::fromStdString(line); }};
    QStringList log;
    CustomTouchGestureRecognizer* classifier = nullptr;

private:
    bool want(const std::string& name) const { return m_only.empty() || m_only.count(name) != 0; }

    std::set<std::string> m_only;
    std::vector<std::unique_ptr<GestureRecognizer>> m_recognizers;
};

struct Case {
    const char* name;
    std::vector<Step> script;
    QStringList expected;
};

// Each case gets a fresh arena, so no pending timer or gesture state carries from one case into
// the next.
void runCases(const std::vector<Case>& cases, const std::set<std::string>& only = {})
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arena arena(only);
        arena.run(c.script);
        EXPECT_EQ(arena.compact(), c.expected) << c.name;
    }
}

} // namespace

TEST(GestureRecognizers, TapsDoubleTapsAndLongPressesOverTheWholeArena)
{
    // A 50 ms tap resolves only when the double-tap window after its up closes: 299 ms later the
    // log holds nothing of it, 301 ms later the full tap. The press deadline falls after 50 ms and
    // by 150 ms, since only the 150 ms hold reports tapDown before up1; a long press fires at 500
    // ms and not at 499.
    const std::vector<Case> cases = {
        // The tap waits for the double tap's 300 ms before it is sure.
        {"a quick tap", {down(1, 100, 100), wait(50), up(1), wait(299)}, {"longPressDown", "up1"}},
        {"a quick tap after the double-tap window", {down(1, 100, 100), wait(50), up(1), wait(301)},
         {"longPressDown", "up1", "tapDown", "tapUp", "tap"}},
        {"a tap held past the press deadline reports its down at once",
         {down(1, 100, 100), wait(150), up(1), wait(400)}, {"longPressDown", "tapDown", "up1", "tapUp", "tap"}},
        {"a tap that slides within the slop is still a tap",
         {down(1, 100, 100), wait(20), move(1, 110, 110), wait(20), up(1), wait(400)},
         {"longPressDown", "up1", "tapDown", "tapUp", "tap"}},
        {"a double tap", {down(1, 100, 100), wait(50), up(1), wait(100), down(2, 120, 110), wait(50), up(2), wait(400)},
         {"longPressDown", "up1", "doubleTapDown", "twoFingerTapDown", "longPressDown", "up2", "doubleTap"}},
        {"a second tap after the 300 ms is a tap of its own",
         {down(1, 100, 100), wait(50), up(1), wait(350), down(2, 100, 100), wait(50), up(2), wait(400)},
         {"longPressDown", "up1", "tapDown", "tapUp", "tap", "longPressDown", "up2", "tapDown", "tapUp", "tap"}},
        // The tap's press deadline reports its down before the long press wins.
        {"a long press", {down(1, 100, 100), wait(499)}, {"longPressDown", "tapDown"}},
        {"a drag", std::vector<Step>{down(1, 100, 100)} + drag(1, 100, 100, 100, 0, 5, 16) + std::vector<Step>{up(1)},
         {"longPressDown", "panStart", "panUpdate x4", "up1", "panEnd"}},
        {"a long press, moved and released",
         {down(1, 100, 100), wait(500), move(1, 150, 100), move(1, 200, 100), up(1), wait(400)},
         {"longPressDown", "tapDown", "longPress", "longPressMove x2", "up1", "longPressUp"}},
        {"a press that moves beyond the slop is no long press",
         {down(1, 100, 100), wait(100), move(1, 130, 100), wait(600)}, {"longPressDown", "tapDown"}},
    };
    // With every recogniser present, a drag of five moves gives four panUpdates, one fewer than
    // the five the classifier gives alone.
    runCases(cases);
}

TEST(GestureRecognizers, HoldTapMoveNeedsASecondTapNearTheFirstHeldOrMoved)
{
    const std::set<std::string> only = {"holdTapMove"};
    // A 50 ms tap followed by 100 ms of nothing, so each second down below comes 150 ms after the
    // first.
    const std::vector<Step> firstTap = {down(1, 100, 100), wait(50), up(1), wait(100)};
    // Distances run from the first tap's point (100, 100): 110 is 10 px away, while 250 is 150 px
    // away, past the 100 px a second down may be.
    const std::vector<Case> cases = {
        {"held still for 300 ms it starts without moving", firstTap + std::vector<Step>{down(2, 110, 100), wait(299)},
         {"up1"}},
        {"held 300 ms", firstTap + std::vector<Step>{down(2, 110, 100), wait(300), up(2)},
         {"up1", "holdDragStart", "up2", "holdDragEnd"}},
        {"moved beyond 18 px it starts at once and follows",
         firstTap + std::vector<Step>{down(2, 110, 100), wait(10), move(2, 120, 100), move(2, 140, 100),
                                      move(2, 160, 100), up(2)},
         {"up1", "holdDragStart", "holdDragUpdate x2", "up2", "holdDragEnd"}},
        {"a second down farther than 100 px is not tracked",
         firstTap + std::vector<Step>{down(2, 250, 100), wait(400), move(2, 300, 100), up(2)}, {"up1", "up2"}},
        {"no second down within 300 ms", firstTap + std::vector<Step>{wait(300), down(2, 110, 100), wait(400), up(2)},
         {"up1", "up2"}},
        // Pointer 2 came 20 ms after pointer 1: it becomes the first tap, pointer 3 the second.
        {"a second down within 40 ms restarts with it as the first tap",
         {down(1, 100, 100), wait(10), up(1), wait(10), down(2, 100, 100), wait(10), up(2), wait(100),
          down(3, 100, 100), wait(300), up(3)},
         {"up1", "up2", "holdDragStart", "up3", "holdDragEnd"}},
        // The second tap lifted early still starts when its 300 ms are over.
        {"a second tap released before 300 ms", firstTap + std::vector<Step>{down(2, 110, 100), wait(100), up(2), wait(200)},
         {"up1", "up2", "holdDragEnd", "holdDragStart"}},
    };
    runCases(cases, only);
}

TEST(GestureRecognizers, AFirstTapWithoutASecondReleasesItsHoldOnTheArena)
{
    // The tap can only win once the hold-tap-move recogniser lets the arena go.
    const std::vector<Case> cases = {
        {"released after 300 ms", {down(1, 100, 100), wait(50), up(1), wait(299)}, {"up1"}},
        {"then the tap wins", {down(1, 100, 100), wait(50), up(1), wait(300)}, {"up1", "tapDown", "tapUp", "tap"}},
    };
    // Without the double-tap recogniser the tap is decided 300 ms after the up, as soon as the
    // hold-tap-move recogniser lets go, and not 301 ms as in the full arena.
    runCases(cases, {"tap", "holdTapMove"});
}

TEST(GestureRecognizers, TwoFingerTapCountsExactlyTwoStillFingers)
{
    // The classifier is present so the two-finger tap competes with it; none of its callbacks fire
    // for these still fingers.
    const std::set<std::string> only = {"twoFingerTap", "classifier"};
    // The moved finger goes from 200 to 225, 25 px and past the 18 px allowed; a 310 ms hold
    // outlasts the window for the lift, and three fingers report a down twice but no tap.
    const std::vector<Case> cases = {
        {"two fingers", {down(1, 100, 100), wait(20), down(2, 200, 100), wait(50), up(1), up(2), wait(300)},
         {"twoFingerTapDown", "up1", "up2", "twoFingerTap"}},
        {"three fingers",
         {down(1, 100, 100), down(2, 200, 100), down(3, 300, 100), wait(50), up(1), up(2), up(3), wait(300)},
         {"twoFingerTapDown x2", "up1", "up2", "up3"}},
        {"a finger that moved beyond 18 px is not counted",
         {down(1, 100, 100), down(2, 200, 100), wait(20), move(2, 225, 100), wait(20), up(1), up(2), wait(300)},
         {"twoFingerTapDown", "up1", "up2"}},
        {"lifted after the window", {down(1, 100, 100), down(2, 200, 100), wait(310), up(1), up(2), wait(300)},
         {"twoFingerTapDown", "up1", "up2"}},
        {"one finger only", {down(1, 100, 100), wait(50), up(1), wait(300)}, {"up1"}},
    };
    runCases(cases, only);
}

TEST(GestureRecognizers, TheClassifierSortsGesturesByFingersWithItsDebounce)
{
    const std::set<std::string> only = {"classifier"};
    const std::vector<Step> pan = std::vector<Step>{down(1, 100, 100)} + drag(1, 100, 100, 100, 0, 5, 16) +
                                  std::vector<Step>{up(1)};
    const std::vector<Step> pinch = std::vector<Step>{down(1, 100, 100), down(2, 200, 100)} +
                                    drag(2, 200, 100, 100, 0, 4, 16);
    // The pan moves 100 px in five steps 16 ms apart. A second pan 100 ms after the first ends
    // gets updates only, while one 250 ms after starts again: the debounce lies between, and the
    // next test pins it at 200 ms. After the pinch, four moves 50 ms apart never pause for 200 ms,
    // so they stay scale updates until the 250 ms wait lets the next moves start a pan.
    const std::vector<Case> cases = {
        // Alone in the arena the classifier wins at the touch: every move is reported.
        {"a one-finger pan", pan, {"panStart", "panUpdate x5", "up1", "panEnd"}},
        {"a second pan 100 ms after the first gets no start",
         pan + std::vector<Step>{wait(100), down(2, 100, 200)} + drag(2, 100, 200, 100, 0, 5, 16),
         {"panStart", "panUpdate x5", "up1", "panEnd", "panUpdate x5"}},
        {"a second pan 250 ms after the first starts again",
         pan + std::vector<Step>{wait(250), down(2, 100, 200)} + drag(2, 100, 200, 100, 0, 5, 16),
         {"panStart", "panUpdate x5", "up1", "panEnd", "panStart", "panUpdate x5"}},
        {"a pinch", pinch + std::vector<Step>{up(2), up(1)},
         {"scaleStart", "scaleUpdate2 x4", "up2", "scaleEnd", "up1"}},
        // One finger left after the pinch keeps the scale until it pauses for 200 ms.
        {"one finger after a pinch",
         pinch + std::vector<Step>{up(2)} + drag(1, 100, 100, 0, 40, 4, 50) + std::vector<Step>{wait(250)} +
             drag(1, 100, 140, 0, 20, 2, 16),
         {"scaleStart", "scaleUpdate2 x4", "up2", "scaleEnd", "scaleUpdate1 x4", "panStart", "panUpdate x2"}},
        {"from one finger to two the scale starts at once",
         std::vector<Step>{down(1, 100, 100)} + drag(1, 100, 100, 60, 0, 2, 16) +
             std::vector<Step>{down(2, 300, 100)} + drag(2, 300, 100, 60, 0, 2, 16),
         {"panStart", "panUpdate x2", "panEnd", "scaleStart", "scaleUpdate2 x2"}},
        {"three fingers drag vertically",
         std::vector<Step>{down(1, 100, 100), down(2, 150, 100), down(3, 200, 100)} +
             drag(1, 100, 100, 0, 60, 3, 16),
         {"threeUpdate x4"}},
        {"from three fingers to two the scale waits 200 ms",
         std::vector<Step>{down(1, 100, 100), down(2, 150, 100), down(3, 200, 100)} +
             drag(1, 100, 100, 0, 60, 3, 16) + std::vector<Step>{up(3)} + drag(1, 100, 160, 0, 20, 2, 16) +
             std::vector<Step>{wait(250)} + drag(1, 100, 180, 0, 20, 2, 16),
         {"threeUpdate x4", "up3", "threeUpdate x2", "scaleStart", "scaleUpdate2 x2"}},
    };
    runCases(cases, only);
}

TEST(GestureRecognizers, TheClassifierGoesBackToNoneAfterAnEndAndWritesItsDebugLines)
{
    Arena arena({"classifier"});
    arena.run(std::vector<Step>{down(1, 100, 100)} + drag(1, 100, 100, 100, 0, 5, 16) + std::vector<Step>{up(1)});
    // The state outlives the up: it holds for 199 ms after the script ends and falls to none at
    // the 200th.
    EXPECT_EQ(arena.classifier->currentState(), GestureState::oneFingerPan);
    arena.clock.advance(199);
    EXPECT_EQ(arena.classifier->currentState(), GestureState::oneFingerPan);
    arena.clock.advance(1);
    EXPECT_EQ(arena.classifier->currentState(), GestureState::none);
    // These lines arrive through the debug callback the binding was built with.
    EXPECT_TRUE(arena.debug.contains("CustomTouchGestureRecognizer init"));
    EXPECT_TRUE(arena.debug.contains("start oneFingerPan"));
    EXPECT_TRUE(arena.debug.contains("OneFingerState.pan onEnd"));
}

TEST(GestureRecognizers, CancelledPointersGiveNoTapAndEndThePan)
{
    // A cancel is not an up, so the log has no "up1"; the cancelled tap gives no tap even after
    // 600 ms, and the cancelled pan still ends with panEnd.
    const std::vector<Case> cases = {
        {"a cancelled tap", {down(1, 100, 100), wait(50), cancel(1), wait(600)}, {"longPressDown"}},
        {"a cancelled pan",
         std::vector<Step>{down(1, 100, 100)} + drag(1, 100, 100, 100, 0, 5, 16) + std::vector<Step>{cancel(1)},
         {"longPressDown", "panStart", "panUpdate x4", "panEnd"}},
    };
    runCases(cases);
}
