// The canvas model: view styles and their scale and offset, scroll-auto panning, the canvas
// configuration, and the view style's own rules.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "canvas_fixture.h"
#include "log_capture.h"
#include "qt_printers.h"

using canvastest::CanvasTest;
using testsupport::waitForTask;

TEST(ViewStyle, EqualityRoundsSizesToHundredthsAndAdaptiveFits)
{
    // Sizes compare in hundredths. 100.004 becomes 10000 hundredths, the same as 100.0, so the two
    // styles are equal and must also hash equal.
    const ViewStyle a{"adaptive", 100.004, 50, 10, 10};
    EXPECT_EQ(a, (ViewStyle{"adaptive", 100.0, 50, 10, 10}));
    EXPECT_EQ(qHash(a), qHash(ViewStyle{"adaptive", 100.0, 50, 10, 10}));
    EXPECT_NE(a, (ViewStyle{"adaptive", 100.005, 50, 10, 10})) << "half a hundredth rounds away from zero";
    EXPECT_NE(a, (ViewStyle{"original", 100.0, 50, 10, 10}));
    EXPECT_NE(a, (ViewStyle{"adaptive", 100.0, 50, 11, 10}));
    // Rounding away from zero holds for negatives too: -0.005 is -0.5 hundredths, which rounds to
    // -1.
    EXPECT_EQ(hundredths(-0.005), -1);

    // Adaptive scale is the view over the display: 960/1920 and 540/1080 both give 0.5. A zero
    // view width gives 1.0 instead of 0, and original gives 1.0 here.
    EXPECT_EQ((ViewStyle{"adaptive", 960, 540, 1920, 1080}).scale(), 0.5);
    EXPECT_EQ((ViewStyle{"adaptive", 0, 540, 1920, 1080}).scale(), 1.0);
    EXPECT_EQ((ViewStyle{"original", 960, 540, 1920, 1080}).scale(), 1.0);
    EXPECT_EQ(ViewStyle::defaultViewStyle(), (ViewStyle{"", 1080, 720, 1080, 720}));
}

TEST(ScrollStyles, TextsAndTheUnknownOne)
{
    EXPECT_EQ(scrollStyleFromString("scrolledge"), ScrollStyle::scrolledge);
    EXPECT_EQ(scrollStyleText(ScrollStyle::scrollbar), "ScrollStyle.scrollbar");
    EXPECT_EQ(edgeScrollStateText(EdgeScrollState::armed), "EdgeScrollState.armed");
    try {
        scrollStyleFromString("scrollbars");
        FAIL() << "an unknown text is refused";
    } catch (const ScrollStyleError& e) {
        EXPECT_STREQ(e.what(), "Unknown ScrollStyle string value: 'scrollbars'");
    }
}

TEST_F(CanvasTest, ViewStylesGiveTheirScaleAndOffset)
{
    struct Case {
        const char* name;
        const char* style;
        const char* customPercent; // nullptr: not set
        double viewW, viewH, ratio;
        std::optional<QSizeF> displays; // nothing: no displays rectangle yet
        double scale, x, y;
        bool overflow;
    };
    // Worked case "adaptive keeps the aspect": scale = min(1000/1280, 1000/720) = 0.78125, which
    // draws the image 1000 wide and 562.5 high, so x = 0 and y = (1000 − 562.5)/2 = 218.75.
    // Original at ratio 1.5 gives scale 2/3 and a 1280 × 720 image, so both offsets are negative:
    // (1000 − 1280)/2 = −140 and (700 − 720)/2 = −10; hence overflow. Custom divides the percent
    // by the ratio: 150 % / 1.25 = 1.2. Unreadable text counts as 100 %, and 2000 clamps to 1000
    // %, which gives 10/1.25 = 8.
    const Case cases[] = {
        {"adaptive halves a full-HD display", "adaptive", nullptr, 960, 540, 1, QSizeF(1920, 1080), 0.5, 0, 0, false},
        {"adaptive keeps the aspect", "adaptive", nullptr, 1000, 1000, 1, QSizeF(1280, 720), 0.78125, 0, 218.75,
         false},
        {"adaptive with a view of zero width", "adaptive", nullptr, 0, 500, 1, QSizeF(1280, 720), 1.0, -640, -110,
         true},
        {"original is one remote pixel a physical pixel", "original", nullptr, 1000, 700, 1.5, QSizeF(1920, 1080),
         2.0 / 3, -140, -10, true},
        {"custom 150 % at ratio 1.25", "custom", "150", 1200, 1000, 1.25, QSizeF(1000, 500), 1.2, 0, 200, false},
        {"custom with no number is 100 %", "custom", "abc", 1200, 1000, 1.25, QSizeF(1000, 500), 0.8, 200, 300,
         false},
        {"custom above 1000 % clamps", "custom", "2000", 1200, 1000, 1.25, QSizeF(100, 100), 8.0, 200, 100, false},
        {"any other text is a logical pixel", "stretch", nullptr, 1000, 700, 2, QSizeF(800, 600), 1.0, 100, 50, false},
        {"no displays rectangle yet: 1080 x 720", "adaptive", nullptr, 540, 360, 1, std::nullopt, 0.5, 0, 0, false},
    };
    // The spy counts each pointerRefreshWanted emission. The input model, disconnected on the next
    // line, then cannot act on them.
    QSignalSpy refreshes(&canvas(), &CanvasModel::pointerRefreshWanted);
    // The style's own offsets: the pointer refresh would pan them under the pointer.
    QObject::disconnect(&canvas(), &CanvasModel::pointerRefreshWanted, &ffi->inputModel, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // clear resets the fields derived from the style, so each case starts from the default
        // style and not from the previous case's result.
        canvas().clear();
        setView(c.viewW, c.viewH, c.ratio);
        // An unset rect makes the model fall back to a 1080 × 720 display, as the last case shows:
        // 540/1080 = 0.5.
        ffi->ffiModel.rect = c.displays ? std::optional<QRectF>(QRectF(QPointF(0, 0), *c.displays)) : std::nullopt;
        setViewStyle(c.style);
        if (c.customPercent) {
            waitForTask(ctx().engine().sessionSetUiOption(ffi->sessionId(), "custom_scale_percent", c.customPercent));
        }
        waitForTask(canvas().updateViewStyle());
        EXPECT_DOUBLE_EQ(canvas().scale, c.scale);
        EXPECT_DOUBLE_EQ(canvas().x, c.x);
        EXPECT_DOUBLE_EQ(canvas().y, c.y);
        EXPECT_EQ(canvas().imageOverflow.value(), c.overflow);
        EXPECT_EQ(canvas().devicePixelRatio, c.ratio);
        EXPECT_EQ(canvas().size, QSizeF(c.viewW, c.viewH));
    }
    // The pointer is sent again after each computation.
    EXPECT_EQ(refreshes.count(), 9);
}

TEST_F(CanvasTest, AnUnchangedStyleNotifiesNobodyButCustomRecomputes)
{
    setView(960, 540);
    setDisplays(1920, 1080);
    setViewStyle("adaptive");
    waitForTask(canvas().updateViewStyle());
    QSignalSpy changed(&canvas(), &CanvasModel::changed);
    QSignalSpy overflow(&canvas().imageOverflow, &ObservableBool::valueChanged);
    // A second update with the same style, size and ratio must emit changed zero times.
    waitForTask(canvas().updateViewStyle());
    EXPECT_EQ(changed.count(), 0);

    // The ratio alone counts too.
    geometry->ratio = 2;
    // Only the device pixel ratio differs, and that alone makes the update emit changed once.
    waitForTask(canvas().updateViewStyle());
    EXPECT_EQ(changed.count(), 1);

    setViewStyle("custom");
    waitForTask(ctx().engine().sessionSetUiOption(ffi->sessionId(), "custom_scale_percent", "100"));
    waitForTask(canvas().updateViewStyle());
    waitForTask(canvas().updateViewStyle());
    // Two custom updates raise the count from 1 to 3. Unlike the other styles, custom emits
    // changed on every update, even when no value moved.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_DOUBLE_EQ(canvas().scale, 0.5) << "100 % over ratio 2";
    // 960 × 540 at scale 0.5 shows the 1920 × 1080 display exactly. Overflow therefore stays
    // false, as it was under adaptive, and its signal never fires.
    EXPECT_EQ(overflow.count(), 0) << "written only when it changes";

    // No style from the engine (the session is gone there): nothing changes.
    waitForTask(ctx().engine().sessionClose(ffi->sessionId()));
    setView(10, 10);
    // With the session closed the engine returns no style. The update then writes nothing, so even
    // the new 10 × 10 view is not stored.
    waitForTask(canvas().updateViewStyle());
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(canvas().size, QSizeF(960, 540));
}

TEST_F(CanvasTest, TheStyleTextChangingResetsTheScrollFractions)
{
    setView(500, 500);
    setDisplays(1000, 1000);
    setViewStyle("original");
    waitForTask(canvas().updateViewStyle());
    // The two values are fractions of the scroll range, not pixels.
    canvas().setScrollPercent(0.25, 0.5);
    geometry->size = QSizeF(600, 600);
    waitForTask(canvas().updateViewStyle());
    EXPECT_EQ(canvas().scrollX, 0.25) << "same text, other size";
    // Switching from original to adaptive changes the style text, and that must set both fractions
    // to zero.
    setViewStyle("adaptive");
    waitForTask(canvas().updateViewStyle());
    EXPECT_EQ(canvas().scrollX, 0.0);
    EXPECT_EQ(canvas().scrollY, 0.0);
}

TEST_F(CanvasTest, FullScreenGivesTheViewTheTabBarsHeight)
{
    // setView adds the tab bar's height to the window. Outside full screen, getSize subtracts
    // topToEdge (28) and returns the 800 × 600 view; in full screen topToEdge is 0, so the view
    // gets all 628.
    setView(800, 600);
    EXPECT_EQ(canvas().getSize(), QSizeF(800, 600));
    EXPECT_EQ(CanvasModel::topToEdge(ctx().stateGlobal()), 28);
    ctx().stateGlobal().setFullscreen(true, false);
    EXPECT_EQ(CanvasModel::topToEdge(ctx().stateGlobal()), 0);
    EXPECT_EQ(canvas().getSize(), QSizeF(800, 628));
    EXPECT_EQ(CanvasModel::leftToEdge(ctx().stateGlobal()), 0);
    // A window smaller than the frame is an empty view.
    geometry->size = QSizeF(0, 0);
    ctx().stateGlobal().setFullscreen(false, false);
    EXPECT_EQ(canvas().getSize(), QSizeF(0, 0));
}

TEST_F(CanvasTest, ScrollAutoPanningFollowsThePointer)
{
    // The 2000-wide display is 1000 pixels wider than the 1000-wide view, while its height of 500
    // fits in 600. So only x can pan.
    canvas().size = QSizeF(1000, 600);
    canvas().scale = 1;
    setDisplays(2000, 500);
    QSignalSpy changed(&canvas(), &CanvasModel::changed);
    struct Step {
        double px;
        double x;
    };
    // x is the pointer's share of the view times the overflow. A pointer at 500 of 1000 gives −0.5
    // × 1000 = −500, a pointer at 1000 gives the full −1000, and a pointer at 0 goes back to 0.
    for (const Step s : {Step{500, -500}, Step{1000, -1000}, Step{0, 0}}) {
        canvas().moveDesktopMouse(s.px, 300);
        EXPECT_EQ(canvas().x, s.x) << "pointer at " << s.px;
        EXPECT_EQ(canvas().y, 0) << "the axis where the image fits never moves";
    }
    // One changed signal for each step that moved x.
    EXPECT_EQ(changed.count(), 3);

    // A step below one pixel is dropped; a larger one truncates toward zero.
    canvas().x = -0.6;
    // From −0.6 the target is 0, a step of 0.6. That is under one pixel, so x stays and no signal
    // fires.
    canvas().moveDesktopMouse(0, 300);
    EXPECT_EQ(canvas().x, -0.6);
    canvas().x = -1.7;
    // From −1.7 the step of 1.7 truncates to 1, which leaves −0.7 and raises the count to 4.
    canvas().moveDesktopMouse(0, 300);
    EXPECT_DOUBLE_EQ(canvas().x, -0.7);
    EXPECT_EQ(changed.count(), 4);

    // A non-finite step changes nothing.
    testsupport::LogCapture log;
    // An infinite scale makes the computed step non-finite; the model logs once and leaves x
    // unchanged.
    canvas().scale = std::numeric_limits<double>::infinity();
    canvas().moveDesktopMouse(10, 10);
    EXPECT_DOUBLE_EQ(canvas().x, -0.7);
    EXPECT_EQ(log.startingWith("moveDesktopMouse: non-finite step").size(), 1);

    // An empty view never pans.
    canvas().scale = 1;
    // A view of zero width leaves x at −0.7, even with the pointer at 500.
    canvas().size = QSizeF(0, 600);
    canvas().moveDesktopMouse(500, 300);
    EXPECT_DOUBLE_EQ(canvas().x, -0.7);
}

TEST_F(CanvasTest, TheCanvasConfigurationKeepsItsKeyOrder)
{
    // Records every session_set_ui_option call so its arguments can be read afterwards.
    overrides.watch("session_set_ui_option");
    // The arguments come in the order current display, cursor x and y, canvas x and y, scale. The
    // JSON reorders them and puts the current display last.
    waitForTask(setCanvasConfig(canvas(), ffi->sessionId(), -1, 12.5, 7, -140, -10.25, 0.5));
    ASSERT_EQ(overrides.calls("session_set_ui_option").size(), 1u);
    const auto& call = overrides.calls("session_set_ui_option")[0];
    // call[1] is the option name and call[2] its value, the JSON text.
    EXPECT_EQ(call[1], "canvas");
    EXPECT_EQ(call[2], R"({"xCursor":12.5,"yCursor":7,"xCanvas":-140,"yCanvas":-10.25,"scale":0.5,"currentDisplay":-1})");
    EXPECT_FALSE(getCanvasConfig().has_value());
}

TEST_F(CanvasTest, ClearKeepsSizeRatioAndScrollState)
{
    setView(960, 540, 1.5);
    setDisplays(1920, 1080);
    setViewStyle("original");
    waitForTask(canvas().updateViewStyle());
    canvas().setScrollPercent(0.5, 0.5);
    // clear resets position, scale and style. It must keep the view size, the ratio, the overflow
    // flag and the scroll fractions. The flag is true because original at ratio 1.5 draws a 1280 ×
    // 720 image into a 960 × 540 view.
    canvas().clear();
    EXPECT_EQ(canvas().x, 0);
    EXPECT_EQ(canvas().scale, 1.0);
    EXPECT_EQ(canvas().viewStyle, ViewStyle::defaultViewStyle());
    EXPECT_EQ(canvas().size, QSizeF(960, 540));
    EXPECT_EQ(canvas().devicePixelRatio, 1.5);
    EXPECT_TRUE(canvas().imageOverflow.value());
    EXPECT_EQ(canvas().scrollX, 0.5);
}

TEST_F(CanvasTest, UpdatesStillWaitingOnTheEngineWriteNothingAfterClear)
{
    setView(960, 540);
    setDisplays(1920, 1080);
    setViewStyle("original");
    setScrollStyle("scrollbar");
    waitForTask(ctx().engine().sessionSetEdgeScrollEdgeThickness(ffi->sessionId(), 40));
    // Holding these three engine functions keeps the three updates below suspended until release,
    // so clear runs while all three are still waiting.
    for (const char* f : {"session_get_view_style", "session_get_scroll_style", "session_get_edge_scroll_edge_thickness"}) {
        testsupport::StandIn::holdFunction(f);
    }
    auto view = canvas().updateViewStyle();
    auto scroll = canvas().updateScrollStyle();
    auto thickness = canvas().initializeEdgeScrollEdgeThickness();
    const int thicknessBefore = canvas().edgeScrollEdgeThickness;
    // clear must invalidate the pending updates: once released they receive their values but write
    // none of them.
    canvas().clear();
    for (const char* f : {"session_get_view_style", "session_get_scroll_style", "session_get_edge_scroll_edge_thickness"}) {
        testsupport::StandIn::releaseFunction(f);
    }
    waitForTask(std::move(view));
    waitForTask(std::move(scroll));
    waitForTask(std::move(thickness));
    EXPECT_EQ(canvas().x, 0);
    EXPECT_EQ(canvas().scale, 1.0);
    EXPECT_EQ(canvas().viewStyle, ViewStyle::defaultViewStyle());
    // scrollauto is the value clear leaves, not the scrollbar style the engine would return.
    EXPECT_EQ(canvas().scrollStyle, ScrollStyle::scrollauto);
    EXPECT_EQ(canvas().edgeScrollEdgeThickness, thicknessBefore);

    // A later update is not held back by the earlier clear (no pointer refresh: auto-panning would move it).
    waitForTask(canvas().updateViewStyle(false));
    // Original at ratio 1 draws the 1920-wide display into a 960-wide view: x = (960 − 1920)/2 =
    // −480. Passing false skips the pointer refresh, which would pan x again.
    EXPECT_DOUBLE_EQ(canvas().x, -480);
}

TEST_F(CanvasTest, TheLocalCursorIsActivatedOnlyWhenThePeerCanBeControlled)
{
    // Creates the per-peer shared values that RemoteCursorMovedState::find looks up below.
    initSharedStates(ctx(), "111");
    canvas().id = "111";
    ObservableBool& moved = RemoteCursorMovedState::find(ctx(), "111");
    struct Case {
        const char* name;
        bool viewOnly;
        std::optional<bool> keyboard;
        bool cleared;
    };
    // The moved flag is cleared only when the session is not view-only and the keyboard permission
    // is not false. An absent keyboard entry counts as granted.
    const Case cases[] = {
        {"unreported keyboard counts as granted", false, std::nullopt, true},
        {"keyboard granted", false, true, true},
        {"keyboard refused", false, false, false},
        {"view only", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        moved.setValue(true);
        ffi->ffiModel.viewOnly = c.viewOnly;
        // Removing the entry first keeps the previous case's keyboard value out of this case.
        ffi->ffiModel.permissions->remove("keyboard");
        if (c.keyboard) {
            ffi->ffiModel.permissions->insert("keyboard", *c.keyboard);
        }
        canvas().updateLocalCursor();
        EXPECT_EQ(moved.value(), !c.cleared);
    }
    canvas().activateLocalCursor();
    EXPECT_FALSE(moved.value()) << "activation ignores both conditions";
    // Without the shared value nothing happens.
    removeSharedStates(ctx(), "111");
    // After removeSharedStates there is no flag to find, and the call must return without touching
    // one.
    canvas().activateLocalCursor();
}

TEST(CanvasWithoutBundle, FallsBackToTheDefaults)
{
    // With a null bundle every getter falls back: a 1080 × 720 display, no embedded cursor and a
    // vertical adjustment of zero. updateViewStyle leaves the scale at 1.0.
    CanvasModel canvas(nullptr);
    EXPECT_EQ(canvas.getDisplayWidth(), 1080);
    EXPECT_EQ(canvas.getDisplayHeight(), 720);
    EXPECT_FALSE(canvas.cursorEmbedded());
    EXPECT_EQ(canvas.getAdjustY(), 0);
    canvas.updateLocalCursor();
    waitForTask(canvas.updateViewStyle());
    EXPECT_EQ(canvas.scale, 1.0);
}
