// Scroll styles, scroll fractions and edge scrolling: the bump of the system pointer answered
// by the main window, and the ticker fallback on the window's clock.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "canvas_fixture.h"
#include "qt_printers.h"

using canvastest::CanvasTest;
using testsupport::waitForTask;

namespace {

// Sets up a 1000 × 600 canvas whose horizontal and vertical scroll views can each scroll 1000
// pixels, with edge scrolling armed, the fallback ticker driven by the clock's frame tickers, and
// every bump call answered with bumpAnswer.
class EdgeScroll : public CanvasTest {
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        canvas().size = QSizeF(1000, 600);
        attachScrollViews();
        horizontal->maxOffset = 1000;
        vertical->maxOffset = 1000;
        canvas().initializeEdgeScrollFallback(clockFrameTickers(ctx().clock()));
        canvas().rearmEdgeScroll();
        services.reply = [this](const bundletest::FakeWindowServices::Call&) { return bumpAnswer; };
    }

    // edgeScrollMouse returns a task, so each pointer position is awaited before the test checks
    // state.
    void move(double px, double py) { waitForTask(canvas().edgeScrollMouse(px, py)); }
    QStringList bumps() const
    {
        QStringList out;
        for (const auto& c : services.calls) {
            // Every recorded call must be bump_mouse on window 0; the arguments are returned in
            // call order, and the calls are not cleared.
            EXPECT_EQ(c.windowId, 0) << "the main window answers it";
            EXPECT_EQ(c.method, "bump_mouse");
            out << c.argument;
        }
        return out;
    }

    // The text returned for each bump call; an empty optional means no answer, and "true" means
    // the bump works.
    std::optional<QString> bumpAnswer = QStringLiteral("true");
};

} // namespace

TEST_F(EdgeScroll, ArmsOnlyWellInsideTheViewThenBumpsByTheDepth)
{
    // The edge zone is 100 pixels deep, so x 5 and x 99 lie inside it and only keep the state
    // armed; x 500 is well inside the view and activates edge scrolling.
    horizontal->offset = 200;
    move(5, 300);
    EXPECT_EQ(canvas().edgeScrollState, EdgeScrollState::armed) << "entering across an edge does not scroll";
    move(99, 300);
    EXPECT_EQ(canvas().edgeScrollState, EdgeScrollState::armed) << "the zone's inner border is outside";
    move(500, 300);
    EXPECT_EQ(canvas().edgeScrollState, EdgeScrollState::active);
    EXPECT_TRUE(bumps().isEmpty());

    QSignalSpy changed(&canvas(), &CanvasModel::changed);
    // At x 40 the pointer is 100 − 40 = 60 pixels into the left zone, so the offset drops from 200
    // to 140 and the bump moves the system pointer 61 pixels right, one more than the scroll;
    // scrollX is the offset over 1100 in this setup.
    move(40, 300);
    EXPECT_EQ(bumps(), QStringList{R"({"dx":61,"dy":0})"});
    EXPECT_EQ(horizontal->offset, 140);
    EXPECT_DOUBLE_EQ(canvas().scrollX, 140.0 / 1100);
    EXPECT_EQ(changed.count(), 1);

    // Leaving disables it until the pointer enters again.
    canvas().disableEdgeScroll();
    // bumps() does not clear the calls, so a size of 1 means this move added none.
    move(40, 300);
    EXPECT_EQ(bumps().size(), 1);
}

TEST_F(EdgeScroll, TheDeltaClampsToWhatIsLeftToScroll)
{
    // A single move to the middle activates edge scrolling for all the cases below.
    move(500, 300);
    struct Case {
        const char* name;
        double offsetX, offsetY;
        double px, py;
        const char* bump; // nullptr: no call
        double afterX, afterY;
    };
    // The depth is clamped to the offset that remains: at x 40 the depth is 60 but only 25 is
    // left, giving a bump of 26; at (980, 590) the zones start at 900 and 500, giving depths 80
    // and 90 and bumps −81 and −91; at x 950 the depth of 50 is cut to the 10 left before 1000.
    const Case cases[] = {
        {"left zone with 25 left", 25, 0, 40, 300, R"({"dx":26,"dy":0})", 0, 0},
        {"bottom-right corner with room", 0, 0, 980, 590, R"({"dx":-81,"dy":-91})", 80, 90},
        {"right zone near the end", 990, 0, 950, 300, R"({"dx":-11,"dy":0})", 1000, 0},
        {"left end already", 0, 0, 10, 300, nullptr, 0, 0},
        {"middle of the view", 300, 300, 500, 300, nullptr, 300, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.calls.clear();
        horizontal->offset = c.offsetX;
        vertical->offset = c.offsetY;
        move(c.px, c.py);
        EXPECT_EQ(bumps(), c.bump ? QStringList{c.bump} : QStringList{});
        EXPECT_EQ(horizontal->offset, c.afterX);
        EXPECT_EQ(vertical->offset, c.afterY);
    }
}

TEST_F(EdgeScroll, WithoutScrollViewsOrSizeNothingHappens)
{
    // With fresh controllers in place of the attached views, and then with a zero width, a pointer
    // in the middle does not activate edge scrolling.
    canvas().horizontal = std::make_shared<ScrollController>();
    canvas().vertical = std::make_shared<ScrollController>();
    move(500, 300);
    EXPECT_EQ(canvas().edgeScrollState, EdgeScrollState::armed);
    attachScrollViews();
    canvas().size = QSizeF(0, 600);
    move(500, 300);
    EXPECT_EQ(canvas().edgeScrollState, EdgeScrollState::armed);
}

TEST_F(EdgeScroll, AFailedBumpHandsOverToTheTickerForGood)
{
    // The bump is answered "false" and only 10 is left to scroll, so the 40-pixel intrusion at x
    // 60 is clamped to a velocity of −10 and the ticker starts.
    bumpAnswer = QStringLiteral("false");
    horizontal->offset = 10;
    move(500, 300);
    move(60, 300);
    ASSERT_EQ(bumps().size(), 1);
    EXPECT_FALSE(canvas().bumpMouseWorks);
    EdgeScrollFallbackState& fallback = *canvas().edgeScrollFallback();
    EXPECT_EQ(fallback.velocity, (ScrollVector{-10, 0})) << "the clamped delta";
    EXPECT_TRUE(fallback.isRunning());

    // A deeper intrusion replaces the velocity; the bump is not tried again.
    horizontal->offset = 100;
    // With 100 left to scroll, the full depth of 40 becomes the velocity.
    move(60, 300);
    EXPECT_EQ(bumps().size(), 1);
    EXPECT_EQ(fallback.velocity, (ScrollVector{-40, 0}));

    // The first tick only records the time; each later one moves 10 % of the depth per 1/60 s.
    vclock->advance(16);
    // Each tick moves velocity × 0.1 × elapsed ms / (1000 / 60): 40 × 0.1 × 16 × 0.06 = 3.84, so
    // 100 becomes 96.16 and then 92.32.
    EXPECT_EQ(horizontal->offset, 100);
    vclock->advance(16);
    EXPECT_NEAR(horizontal->offset, 96.16, 1e-4);
    vclock->advance(16);
    EXPECT_NEAR(horizontal->offset, 92.32, 1e-4);

    // Nothing left to scroll: the pointer move stops the ticker.
    horizontal->offset = 0;
    // At offset 0 the clamped delta is zero, so this move stops the ticker and further clock time
    // changes nothing.
    move(60, 300);
    EXPECT_FALSE(fallback.isRunning());
    const double before = horizontal->offset;
    vclock->advance(100);
    EXPECT_EQ(horizontal->offset, before);

    // Unanswered and failing calls count as not working as well.
    for (std::optional<QString> answer : {std::optional<QString>(), std::optional<QString>("1")}) {
        // The setup is torn down and rebuilt by hand so that each answer starts with a fresh
        // canvas whose bump has not yet failed.
        EdgeScroll::TearDown();
        EdgeScroll::SetUp();
        bumpAnswer = answer;
        horizontal->offset = 10;
        move(500, 300);
        move(60, 300);
        EXPECT_FALSE(canvas().bumpMouseWorks);
        EXPECT_TRUE(canvas().edgeScrollFallback()->isRunning());
    }
}

TEST_F(EdgeScroll, TicksMoveByTheirWholeMillisecondsAndStopAtTheEnd)
{
    // Ticks are fed directly with timestamps, and the time between them counts in whole
    // milliseconds.
    EdgeScrollFallbackState& fallback = *canvas().edgeScrollFallback();
    fallback.velocity = ScrollVector{-40, 0};
    horizontal->offset = 10;
    using std::chrono::microseconds;
    fallback.emitTick(microseconds(5000));
    EXPECT_EQ(horizontal->offset, 10) << "the first tick only records";
    fallback.emitTick(microseconds(21000));
    EXPECT_NEAR(horizontal->offset, 10 - 3.84, 1e-4);
    // From 21000 to 38900 µs is 17.9 ms, counted as 17, so the step is 40 × 0.1 × 17 × 0.06 =
    // 4.08.
    fallback.emitTick(microseconds(38900));
    EXPECT_NEAR(horizontal->offset, 10 - 3.84 - 4.08, 1e-4) << "17.9 ms count as 17";
    // The offset before this tick is 10 − 3.84 − 4.08 = 2.08, which is less than the 7.92 step.
    fallback.emitTick(microseconds(71900));
    EXPECT_EQ(horizontal->offset, 0) << "33 ms would move 7.92; clamped at the start";

    fallback.velocity = ScrollVector{0, 100};
    fallback.emitTick(microseconds(104900));
    // 33 ms at a velocity of 100 moves the vertical view by 100 × 0.1 × 33 × 0.06 = 19.8.
    EXPECT_NEAR(vertical->offset, 100 * 0.1 * 33 / (1000.0 / 60), 1e-3);
}

TEST_F(EdgeScroll, ScrollStylesComeFromTheEngine)
{
    // The style text is set in the engine and read back by updateScrollStyle; "scrollbars" is not
    // a known text and throws ScrollStyleError.
    setScrollStyle("scrolledge");
    waitForTask(canvas().updateScrollStyle());
    EXPECT_EQ(canvas().scrollStyle, ScrollStyle::scrolledge);

    setScrollStyle("scrollbars");
    EXPECT_THROW(waitForTask(canvas().updateScrollStyle()), ScrollStyleError);
    EXPECT_EQ(canvas().scrollStyle, ScrollStyle::scrolledge) << "an unknown text keeps the style";

    // The thickness: a value replaces it, nothing keeps it.
    waitForTask(canvas().initializeEdgeScrollEdgeThickness());
    // Before the engine holds a value the thickness is 100; once the engine stores 40, the next
    // read replaces it.
    EXPECT_EQ(canvas().edgeScrollEdgeThickness, 100);
    waitForTask(ctx().engine().sessionSetEdgeScrollEdgeThickness(ffi->sessionId(), 40));
    waitForTask(canvas().initializeEdgeScrollEdgeThickness());
    EXPECT_EQ(canvas().edgeScrollEdgeThickness, 40);
}

TEST_F(EdgeScroll, TryUpdateScrollStyleRecomputesTheFractionsAfterTheNextFrame)
{
    setScrollStyle("scrollbar");
    waitForTask(canvas().updateScrollStyle());
    horizontal->offset = 250;
    // scrollX becomes 0.5 here, while the offset of 250 will give 250 / 1100 once the fractions
    // are recomputed.
    canvas().setScrollPercent(0.5, 0.5);

    // "adaptive" never scrolls.
    waitForTask(canvas().tryUpdateScrollStyle(300, QStringLiteral("adaptive")));
    EXPECT_EQ(canvas().scrollX, 0.5);

    setViewStyle("original");
    // With the "original" view style the fractions are zeroed at once and recomputed only after
    // the 300 ms delay and the frame that follows; the task is kept and awaited last.
    auto task = canvas().tryUpdateScrollStyle(300, std::nullopt);
    ASSERT_TRUE(testsupport::spinUntil([&] { return canvas().scrollX == 0; })) << "reset at once";
    vclock->advance(299);
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas().scrollX, 0);
    vclock->advance(1);
    // Then the next frame's turn.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        // Advancing by 0 gives due callbacks a chance to run without moving the time.
        vclock->advance(0);
        return canvas().scrollX != 0;
    }));
    waitForTask(std::move(task));
    EXPECT_DOUBLE_EQ(canvas().scrollX, 250.0 / 1100);

    // A view with no extents at all gives 0, not NaN.
    horizontal->viewExtent = 0;
    horizontal->maxOffset = 0;
    horizontal->offset = 0;
    canvas().updateScrollPercent();
    EXPECT_EQ(canvas().scrollX, 0);
    // Infinite and NaN fractions are stored as 0.
    canvas().setScrollPercent(std::numeric_limits<double>::infinity(), std::nan(""));
    EXPECT_EQ(canvas().scrollX, 0);
    EXPECT_EQ(canvas().scrollY, 0);
}
