// The toolbar's menus: the display map and stepping, the custom-scale slider's mapping, the
// window fitting arithmetic, and the menus on a real remote page against the stand-in.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWidgetAction>

#include "remote_session_fixture.h"
#include "common/shared_state.h"
#include "desktop/pages/remote_page.h"
#include "desktop/screen/remote_desktop_screen.h"
#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/session_menu_model.h"
#include "desktop/widgets/custom_scale_controls.h"
#include "desktop/widgets/toolbar_action_menus.h"
#include "desktop/widgets/toolbar_monitor_menu.h"
#include "virtual_clock.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/monitor_menu_rules.h"
#include "models/resolution_rules.h"
#include "models/session_dialogs.h"
#include "models/session_shortcut_actions.h"
#include "common/state_model.h"
#include "models/screen_adjustor.h"
#include "common/theme.h"
#include "pixel_contrast.h"
#include "qt_printers.h"
#include "utils/scale.h"

using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::waitForTask;
using wintest::kA;
using wintest::Program;

namespace {

// Two 1920 x 1080 displays side by side span 3840 x 1080. The map fits that height into 24 units
// inside a 4-unit margin, so each box is 1920 * 24 / 1080 = 42.67 wide and 24 high. The map is 2 *
// 42.67 + 8 = 93.33 by 24 + 8 = 32, and the second box starts at 4 + 42.67.
TEST(MonitorMap, BoxesFollowTheLayoutAtTheMapScale)
{
    const QList<PeerDisplay> two = {PeerDisplay{0, 0, 1920, 1080}, PeerDisplay{1920, 0, 1920, 1080}};
    const MonitorMap map = monitorMap(two, displaysBoundingRect(two, true));
    EXPECT_NEAR(map.size.width(), 93.33, 0.01);
    EXPECT_NEAR(map.size.height(), 32.0, 1e-9);
    ASSERT_EQ(map.boxes.size(), 2);
    EXPECT_NEAR(map.boxes[0].rect.left(), 4.0, 1e-9);
    EXPECT_NEAR(map.boxes[0].rect.top(), 4.0, 1e-9);
    EXPECT_NEAR(map.boxes[0].rect.width(), 42.67, 0.01);
    EXPECT_NEAR(map.boxes[0].rect.height(), 24.0, 1e-9);
    EXPECT_NEAR(map.boxes[1].rect.left(), 4.0 + 42.67, 0.01);
    // The label's font size is 0.65 of the box height: 0.65 * 24 = 15.6.
    EXPECT_NEAR(map.boxes[0].fontSize, 0.65 * 24, 1e-9);

    // A 4K display at scale 2 takes the room of a full-HD one at scale 1.
    PeerDisplay hiDpi{1920, 0, 3840, 2160};
    // Scale 2 makes the 3840 x 2160 display count as 1920 x 1080 in the layout. Its box and the
    // map's size therefore equal those of the plain pair above, compared exactly rather than
    // within a tolerance.
    hiDpi.scale = 2;
    const QList<PeerDisplay> mixed = {PeerDisplay{0, 0, 1920, 1080}, hiDpi};
    const MonitorMap same = monitorMap(mixed, displaysBoundingRect(mixed, true));
    ASSERT_EQ(same.boxes.size(), 2);
    EXPECT_EQ(same.boxes[1].rect, map.boxes[1].rect);
    EXPECT_EQ(same.size, map.size);

    // An empty display list with no bounding rectangle gives a map without any boxes.
    EXPECT_TRUE(monitorMap({}, std::nullopt).boxes.isEmpty());
}

TEST(MonitorCycle, StepsAroundAndFromAllDisplaysToTheFirst)
{
    struct Case {
        const char* name;
        int total;
        int current;
        const char* label;
        std::optional<int> next;
    };
    // Labels are one-based display numbers, or "*" for all displays. A current index outside
    // 0..total-1, as 5 of 2, is read like -1. The step wraps from the last display to index 0, and
    // from "*" it goes to 0. The two cases with total 1 and 0 have no next display at all.
    const Case cases[] = {
        {"first of three", 3, 0, "1", 1},
        {"last wraps", 3, 2, "3", 0},
        {"all displays step to the first", 3, -1, "*", 0},
        {"out of range counts as all", 2, 5, "*", 0},
        {"one display has no step", 1, 0, "1", std::nullopt},
        {"none", 0, -1, "*", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MonitorCycle cycle{c.total, c.current};
        EXPECT_EQ(cycle.label(), c.label);
        EXPECT_EQ(cycle.next(), c.next);
    }
}

// The slider is split at one third. Positions 0..1/3 cover 5..100 % and 1/3..1 cover 100..1000 %,
// each linearly, and positions outside 0..1 are clamped first.
TEST(CustomScale, PercentAndSliderPositionMapBothWaysWithTheSnapAtOneHundred)
{
    struct Case {
        double pos;
        int percent;
    };
    // Worked: 0.1 gives 5 + 0.1 * 3 * 95 = 33.5, rounded to 34. 0.5 is a quarter of the way along
    // the upper segment, so it gives 100 + 0.25 * 900 = 325. -0.5 and 1.5 clamp to 5 and 1000.
    const Case toPercent[] = {{-0.5, 5}, {0, 5}, {0.1, 34}, {1.0 / 3, 100}, {0.5, 325}, {1, 1000}, {1.5, 1000}};
    for (const Case& c : toPercent) {
        SCOPED_TRACE(c.pos);
        EXPECT_EQ(mapPosToPercent(c.pos), c.percent);
    }
    EXPECT_NEAR(mapPercentToPos(5), 0.0, 1e-12);
    EXPECT_NEAR(mapPercentToPos(100), 1.0 / 3, 1e-12);
    EXPECT_NEAR(mapPercentToPos(1000), 1.0, 1e-12);
    EXPECT_NEAR(mapPercentToPos(2000), 1.0, 1e-12) << "clamped first";
    // 550 % lies halfway along the 100..1000 span, since (550 - 100) / 900 = 0.5. The position is
    // therefore 1/3 + 0.5 * 2/3 = 2/3.
    EXPECT_NEAR(mapPercentToPos(550), 1.0 / 3 + 0.5 * 2 / 3, 1e-12);
    // Every integer percent in the list survives the round trip through a position and back. This
    // includes both ends and the neighbours of the break at 100, where the two slopes meet.
    for (int p : {5, 34, 99, 100, 101, 325, 999, 1000}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(mapPosToPercent(mapPercentToPos(p)), p);
    }
    // Positions 0.0059 away on either side of 1/3 snap exactly onto 1/3, while 0.0065 above it is
    // left as is. The snap window therefore ends between these two distances. Outside 0..1 the
    // snap also clamps to the ends.
    EXPECT_EQ(snapNormalizedPos(1.0 / 3 + 0.0059), 1.0 / 3);
    EXPECT_EQ(snapNormalizedPos(1.0 / 3 - 0.0059), 1.0 / 3);
    EXPECT_NEAR(snapNormalizedPos(1.0 / 3 + 0.0065), 1.0 / 3 + 0.0065, 1e-12);
    EXPECT_EQ(snapNormalizedPos(-0.2), 0.0);
    EXPECT_EQ(snapNormalizedPos(1.2), 1.0);
}

// Logical sizes are multiplied by 1.5 to become physical. The work area is 2880 x 1560 physical
// pixels. The current frame, 1516 x 1089 around a 1500 x 1050 view, shows 16 x 39 of decoration,
// which is added again around the wanted canvas.
TEST(ScreenFitting, FitsCentresAndPullsIntoTheWorkAreaAtScaleOnePointFive)
{
    // A 1.5 screen of 2880 x 1620 physical pixels with a 60-pixel task bar at the bottom.
    WindowFitInput base;
    base.screenScale = 1.5;
    base.workArea = QRectF(0, 0, 2880, 1560);
    base.viewSize = QSizeF(1000, 700);
    // The frame adds 16 x 39 physical pixels around the view.
    base.windowFrame = QRectF(900, 400, 1000 * 1.5 + 16, 700 * 1.5 + 39);
    base.canvasExtras = QSizeF(0, 28);
    base.displaySize = QSizeF(1280, 720);
    base.canvasScale = 1.0;

    struct Case {
        const char* name;
        std::function<void(WindowFitInput&)> change;
        std::optional<QRectF> expected;
    };
    // The wanted frame is 1280 * 1.5 + 16 = 1936 wide and (720 + 28) * 1.5 + 39 = 1161 high.
    const double w = 1280 * 1.5 + 16;
    const double h = (720 + 28) * 1.5 + 39;
    // Centred on the old frame it sits at 900 + (1516 - 1936) / 2 = 690 and 400 + (1089 - 1161) /
    // 2 = 364. From -400, -300 the centred frame would sit at -610, -336 and is moved to 0, 0.
    // From 2500, 1300 it would end at x 4226, so it is put at 2880 - 1936 = 944 and 1560 - 1161 =
    // 399.
    const Case cases[] = {
        {"centred on the old frame", [](WindowFitInput&) {},
         QRectF(900 + (1516 - w) / 2, 400 + (1089 - h) / 2, w, h)},
        {"left and top pulled in first", [](WindowFitInput& in) { in.windowFrame.moveTopLeft({-400, -300}); },
         QRectF(0, 0, w, h)},
        {"right and bottom pulled in last", [](WindowFitInput& in) { in.windowFrame.moveTopLeft({2500, 1300}); },
         QRectF(2880 - w, 1560 - h, w, h)},
        {"too small", [](WindowFitInput& in) { in.displaySize = QSizeF(150, 150); }, std::nullopt},
        {"larger than the work area", [](WindowFitInput& in) { in.displaySize = QSizeF(1920, 1080); }, std::nullopt},
        {"negative decoration", [](WindowFitInput& in) { in.windowFrame.setWidth(1000 * 1.5 - 1); }, std::nullopt},
        {"full screen menu test assumes 16 x 9 and the tab bar",
         [](WindowFitInput& in) {
             // Here the frame is the whole 2880 x 1620 screen, so its size gives no decoration and
             // the assumed values are used instead. The result is 1936 x 1131, centred on the
             // screen at (2880 - 1936) / 2 = 472 and (1620 - 1131) / 2 = 244.5.
             in.windowFrame = QRectF(0, 0, 2880, 1620);
             in.viewSize = QSizeF(1920, 1080);
             in.assumedDecoration = kFullscreenDecoration;
             in.canvasExtras = kFullscreenCanvasExtras;
         },
         QRectF((2880 - w) / 2, (1620 - ((720 + 28) * 1.5 + 9)) / 2, w, (720 + 28) * 1.5 + 9)},
    };
    // Each case changes its own copy of base. No frame comes back in three situations: when the
    // display is too small; when 1920 * 1.5 + 16 = 2896 exceeds the 2880-wide work area; or when a
    // 1499-wide frame is narrower than the 1500-pixel view, giving -1 of decoration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFitInput in = base;
        c.change(in);
        const std::optional<QRectF> got = adjustedWindowFrame(in);
        // Presence must match before the coordinates are compared, so an absent result is never
        // dereferenced below.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(got->left(), c.expected->left(), 1e-9);
            EXPECT_NEAR(got->top(), c.expected->top(), 1e-9);
            EXPECT_NEAR(got->width(), c.expected->width(), 1e-9);
            EXPECT_NEAR(got->height(), c.expected->height(), 1e-9);
        }
    }
}

TEST(ResolutionRules, VisibilitySizesGroupValueFitLocalAndChoices)
{
    struct Shown {
        const char* name;
        bool keyboard;
        bool virtualDisplay;
        int supported;
        int current;
        bool expected;
    };
    // The menu needs keyboard control. A single resolution is enough only on a virtual display. A
    // current index of -1, for all displays, hides the menu even when five resolutions exist.
    const Shown shownCases[] = {
        {"two resolutions", true, false, 2, 0, true},
        {"without keyboard control", false, false, 5, 0, false},
        {"one resolution and no virtual display", true, false, 1, 0, false},
        {"one resolution on a virtual display", true, true, 1, 0, true},
        {"all displays shown", true, true, 5, -1, false},
    };
    for (const Shown& c : shownCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(showResolutionsMenu(c.keyboard, c.virtualDisplay, c.supported, c.current), c.expected);
    }

    // The current size is the rectangle over the display's scale, truncated.
    EXPECT_EQ(currentResolutionSize(QRectF(0, 0, 3840, 2160), 2.0), QSize(1920, 1080));
    // Worked: 2049 / 1.5 = 1366 and 1281 / 1.5 = 854, both truncated to whole pixels. No rectangle
    // at all gives 0 x 0.
    EXPECT_EQ(currentResolutionSize(QRectF(0, 0, 2049, 1281), 1.5), QSize(1366, 854));
    EXPECT_EQ(currentResolutionSize(std::nullopt, 1.0), QSize(0, 0));

    // A remembered "custom" stays selected even when the size is a listed one.
    EXPECT_EQ(resolutionGroupValue(QString("custom"), QSize(1920, 1080)), "custom");
    // Any remembered value other than "custom" is replaced by the current size, written as width
    // "x" height. With nothing remembered, a 0 x 0 size yields "0x0".
    EXPECT_EQ(resolutionGroupValue(QString("1280x720"), QSize(1920, 1080)), "1920x1080");
    EXPECT_EQ(resolutionGroupValue(std::nullopt, QSize(0, 0)), "0x0");

    const QList<Resolution> supported = {{1920, 1080}, {1600, 900}, {1280, 720}};
    const Resolution local{1600, 900};
    // No local size gives no fit. With a virtual display the local size is taken whatever the list
    // holds. Otherwise the local size must be one of the listed resolutions, so 2560 x 1440 finds
    // no fit.
    EXPECT_EQ(bestFitResolution(std::nullopt, true, supported), std::nullopt);
    EXPECT_EQ(bestFitResolution(Resolution{2560, 1440}, true, supported), (Resolution{2560, 1440}))
        << "a virtual display takes the local size itself";
    EXPECT_EQ(bestFitResolution(local, false, supported), local);
    EXPECT_EQ(bestFitResolution(Resolution{2560, 1440}, false, supported), std::nullopt);
    // Fit local is offered only when a best fit exists and differs from the current size.
    EXPECT_TRUE(isRemoteResolutionFitLocal(std::nullopt, std::nullopt, QSize(1920, 1080)));
    EXPECT_TRUE(isRemoteResolutionFitLocal(local, std::nullopt, QSize(1920, 1080)));
    EXPECT_TRUE(isRemoteResolutionFitLocal(local, local, QSize(1600, 900)));
    EXPECT_FALSE(isRemoteResolutionFitLocal(local, local, QSize(1920, 1080)));

    struct Choice {
        const char* value;
        const char* width;
        const char* height;
        std::optional<QSize> expected;
    };
    // A listed value parses as width "x" height, and "custom" takes the two text fields instead.
    // An empty or zero side, a missing side, a third part or non-numeric text all give no size.
    const Choice choices[] = {
        {"1280x720", "", "", QSize(1280, 720)},
        {"custom", "1024", "768", QSize(1024, 768)},
        {"custom", "", "768", std::nullopt},
        {"custom", "0", "768", std::nullopt},
        {"0x720", "", "", std::nullopt},
        {"1280x", "", "", std::nullopt},
        {"1280x720x2", "", "", std::nullopt},
        {"wide x tall", "", "", std::nullopt},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(std::string(c.value) + " " + c.width + " " + c.height);
        EXPECT_EQ(resolutionChoice(c.value, c.width, c.height), c.expected);
    }

    QString error;
    // Both "w" and "h" are needed. A missing field or an empty text yields no size and leaves the
    // error empty. Only text that fails to parse as JSON fills the error.
    EXPECT_EQ(parseMainDisplay(R"({"w": 1920, "h": 1080})", &error), (Resolution{1920, 1080}));
    EXPECT_EQ(parseMainDisplay(R"({"w": 1920})", &error), std::nullopt);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(parseMainDisplay("", &error), std::nullopt);
    EXPECT_TRUE(error.isEmpty()) << "an empty text is no error";
    EXPECT_EQ(parseMainDisplay("{w:", &error), std::nullopt);
    EXPECT_FALSE(error.isEmpty());
}

using Session = remotetest::RemoteSession;
using remotetest::forgetToolbar;

// Three displays sit side by side from x 0, 1920 and 3200, on a peer at version 1.2.0; the last
// two are smaller than the first.
const QByteArray kThreeDisplays = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "peers": {"111111111": {"platform": "Windows", "version": "1.2.0",
        "displays": [{"width": 1920, "height": 1080}, {"x": 1920, "width": 1280, "height": 720},
                     {"x": 3200, "width": 1024, "height": 768}]}}})";

TEST(MonitorSwitch, TheMainSwitchStepsThroughTheDisplaysAndHidesWithoutItsOption)
{
    Session s(kThreeDisplays);
    ASSERT_TRUE(s.ffi);
    // The option is "N" before the toolbar is first read, so the main switch starts hidden. It is
    // reset to "" at the end, so later tests in this process start from the default.
    waitForTask(s.p.engine().mainSetLocalOption("allow-monitor-switch-main-toolbar", "N"));
    RemoteToolbar* bar = s.toolbar();
    ASSERT_TRUE(bar);
    auto* main = bar->findChild<MainMonitorSwitchButton*>("mainMonitorSwitch");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->isHidden()) << "off unless the local option says Y";
    // The monitor menu is there with its map for three displays.
    auto* menu = bar->findChild<MonitorMenu*>("monitorMenu");
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->isHidden());

    waitForTask(s.p.engine().mainSetLocalOption("allow-monitor-switch-main-toolbar", "Y"));
    // Options are read at each rebuild of the toolbar.
    Q_EMIT s.ffi->ffiModel.changed();
    ASSERT_FALSE(main->isHidden());
    EXPECT_EQ(main->toolTip(), "Switch display (1/3)");
    // Starting on display 0, each click asks for the next display: 1, then 2, then back to 0. Each
    // round waits for a new switch_display action naming that index. It also waits for the peer
    // info to report that index as current before the next click, since the next step is computed
    // from it.
    for (int expected : {1, 2, 0}) {
        SCOPED_TRACE(expected);
        const qsizetype before = s.actions("switch_display").size();
        QTest::mouseClick(main, Qt::LeftButton, {}, main->rect().center());
        ASSERT_TRUE(spinUntil([&] { return s.actions("switch_display").size() > before; }));
        EXPECT_EQ(s.actions("switch_display").last().value("displays").toArray(), QJsonArray{expected});
        ASSERT_TRUE(spinUntil([&] { return s.ffi->ffiModel.pi.currentDisplay == expected; }));
    }
    // After wrapping to display 0 the tooltip again reads position 1 of 3.
    EXPECT_TRUE(spinUntil([&] { return main->toolTip() == "Switch display (1/3)"; }));

    // Privacy mode that does not allow switching hides every chooser.
    PrivacyModeState::find(*WindowContext::of(s.page), kA).setValue("privacy_mode_impl_virtual_display");
    EXPECT_TRUE(main->isHidden());
    EXPECT_TRUE(menu->isHidden());
    PrivacyModeState::find(*WindowContext::of(s.page), kA).setValue(QString());
    EXPECT_FALSE(menu->isHidden());
    waitForTask(s.p.engine().mainSetLocalOption("allow-monitor-switch-main-toolbar", ""));
}

TEST(MonitorSwitch, TheDropdownOffersEachDisplayAndAMultiWindowPeerOpensItsOwnWindow)
{
    // From 1.2.4 a peer holds several UI sessions.
    QByteArray scenario = kThreeDisplays;
    // Raising the version to 1.3.2 makes the peer info report support for several UI sessions, as
    // asserted below. Both session-adding calls are watched so that windows opened later can be
    // counted.
    scenario.replace("\"1.2.0\"", "\"1.3.2\"");
    Session s(scenario, [](testsupport::EngineOverrides& o) {
        o.watch("session_add_sync");
        o.watch("session_add_existed_sync");
    });
    ASSERT_TRUE(s.ffi);
    ASSERT_TRUE(s.ffi->ffiModel.pi.isSupportMultiUiSession);
    RemoteToolbar* bar = s.toolbar();
    ASSERT_TRUE(bar);
    auto* menu = bar->findChild<MonitorMenu*>("monitorMenu");
    ASSERT_TRUE(menu && menu->dropdownButton());
    IconSubmenuButton* button = menu->dropdownButton();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ToolbarDropdown* dropdown = button->dropdown();
    ASSERT_TRUE(spinUntil([&] { return dropdown->isVisible(); }));
    // One button per display and one for all of them, then the individual windows switch.
    QStringList tips;
    // One tooltip is collected per IconMenuButton in the dropdown, in findChildren order. The
    // expected list gives the three displays first, then all of them.
    for (IconMenuButton* b : dropdown->findChildren<IconMenuButton*>()) {
        tips << b->toolTip();
    }
    EXPECT_EQ(tips, (QStringList{"Monitor #1", "Monitor #2", "Monitor #3", "All monitors"}));
    QAction* individual = nullptr;
    for (QAction* a : dropdown->actions()) {
        if (a->text() == "Show displays as individual windows") {
            individual = a;
        }
    }
    ASSERT_TRUE(individual);
    EXPECT_FALSE(individual->isChecked());
    // Triggering the check stores "Y" for this session. The test polls the engine until that value
    // reads back.
    individual->trigger();
    ASSERT_TRUE(spinUntil([&] {
        return s.p.engine().sessionGetDisplaysAsIndividualWindows(s.ffi->sessionId()) == std::optional<QString>("Y");
    }));

    // With individual windows on, display 2 goes to the main window, which opens it apart.
    const size_t addsBefore = s.p.overrides.calls("session_add_sync").size() +
                              s.p.overrides.calls("session_add_existed_sync").size();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(spinUntil([&] { return dropdown->isVisible(); }));
    // Button names count from 0, so monitorButton1 is the second display.
    auto* second = dropdown->findChild<IconMenuButton*>("monitorButton1");
    ASSERT_TRUE(second);
    QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
    EXPECT_TRUE(spinUntil([&] { return !dropdown->isVisible(); }));
    EXPECT_TRUE(spinUntil([&] {
        return s.p.overrides.calls("session_add_sync").size() + s.p.overrides.calls("session_add_existed_sync").size() >
               addsBefore;
    })) << "the main window opened the display as a session of its own";
    EXPECT_EQ(s.ffi->ffiModel.pi.currentDisplay, 0) << "this tab keeps its display";
    // The choice is stored for the peer: the next test in this process starts without it.
    waitForTask(s.p.engine().sessionSetDisplaysAsIndividualWindows(s.ffi->sessionId(), "N"));
}

TEST(MonitorSwitch, WithTheButtonsOnTheToolbarAPressSwitchesAndTheRowFollows)
{
    Session s(kThreeDisplays);
    ASSERT_TRUE(s.ffi);
    // This default option moves the display buttons onto the toolbar row. Once the toolbar is
    // rebuilt, the dropdown's button is hidden.
    waitForTask(s.p.engine().mainSetUserDefaultOption("show_monitors_toolbar", "Y"));
    RemoteToolbar* bar = s.toolbar();
    ASSERT_TRUE(bar);
    auto* menu = bar->findChild<MonitorMenu*>("monitorMenu");
    ASSERT_TRUE(menu);
    // Options are read at each rebuild of the toolbar.
    Q_EMIT s.ffi->ffiModel.changed();
    EXPECT_TRUE(menu->dropdownButton()->isHidden());
    // The row's button of display i (-1: all) as shown now.
    const auto displayButton = [&](int i) -> IconMenuButton* {
        for (auto* b : menu->findChildren<IconMenuButton*>(QStringLiteral("monitorButton%1").arg(i))) {
            if (!b->isHidden()) {
                return b;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return displayButton(0) && displayButton(1) && displayButton(2); }));
    // Each button has its standard width, side by side, inside the toolbar that grew for them.
    EXPECT_TRUE(spinUntil([&] {
        for (int i = 0; i < 3; ++i) {
            if (displayButton(i)->width() < toolbar_theme::kButtonSize) {
                return false;
            }
        }
        return true;
    })) << "the display buttons are squeezed to " << displayButton(0)->width() << " px";
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(displayButton(i)->geometry().intersects(displayButton(i + 1)->geometry())) << i;
    }
    EXPECT_TRUE(bar->rect().contains(QRect(displayButton(2)->mapTo(bar, QPoint(0, 0)), displayButton(2)->size())));
    // The 1.2.0 peer has a single UI session, so no button numbered -1 appears.
    EXPECT_EQ(displayButton(-1), nullptr) << "no all-displays button for a peer with one UI session";
    EXPECT_EQ(displayButton(1)->toolTip(), "") << "no tooltips on the toolbar";
    // The current display, 0, is drawn in the accent colour and the others in the inactive colour.
    EXPECT_EQ(displayButton(0)->look().color, toolbar_theme::kAccent);
    EXPECT_EQ(displayButton(1)->look().color, toolbar_theme::kInactive);

    // The press switches the display, which rebuilds the row under the pressed button.
    QPointer<IconMenuButton> pressed(displayButton(1));
    QTest::mouseClick(pressed, Qt::LeftButton, {}, pressed->rect().center());
    EXPECT_TRUE(pressed) << "the pressed button was deleted inside its own click";
    ASSERT_TRUE(spinUntil([&] { return !s.actions("switch_display").isEmpty(); }));
    EXPECT_EQ(s.actions("switch_display").last().value("displays").toArray(), QJsonArray{1});
    // The row is looked up anew after the switch, because the rebuild may replace the buttons.
    // Display 1 now takes the accent colour and display 0 loses it.
    ASSERT_TRUE(spinUntil([&] { return displayButton(1) && displayButton(1)->look().color == toolbar_theme::kAccent; }));
    EXPECT_EQ(displayButton(0)->look().color, toolbar_theme::kInactive);
    waitForTask(s.p.engine().mainSetUserDefaultOption("show_monitors_toolbar", ""));
}

// A display's number stands on the white screen of its picture, in the toolbar's accent for
// the current display and in the inactive grey for the others: on the toolbar row and in the
// dropdown, on the buttons' own pixels.
TEST(MonitorSwitch, EachNumberIsReadableOnItsScreen)
{
    Session s(kThreeDisplays);
    ASSERT_TRUE(s.ffi);
    RemoteToolbar* bar = s.toolbar();
    ASSERT_TRUE(bar);
    auto* menu = bar->findChild<MonitorMenu*>("monitorMenu");
    ASSERT_TRUE(menu && menu->dropdownButton());
    // A number's pixels must pass three checks: a white background, a text colour within 24 of the
    // expected one summed over the red, green and blue channels, and a contrast of at least 3.
    const auto expectReadable = [](IconMenuButton* b, int index, int current) {
        SCOPED_TRACE(b->objectName().toStdString());
        const QImage pixels = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The middle of the screen, where the number is.
        const QPoint middle(b->look().hMargin + 16, b->look().vMargin + 14);
        const auto seen = testsupport::textOnBackground(pixels, QRect(middle - QPoint(7, 7), QSize(14, 14)));
        EXPECT_EQ(seen.background, QColor(Qt::white));
        // Display 0 is current throughout, so only the first number is expected in the accent
        // colour.
        const QColor number = index == current ? toolbar_theme::kAccent : toolbar_theme::kInactive;
        EXPECT_LE(std::abs(seen.text.red() - number.red()) + std::abs(seen.text.green() - number.green()) +
                      std::abs(seen.text.blue() - number.blue()),
                  24)
            << seen.text.name().toStdString();
        EXPECT_GE(seen.ratio, 3.0);
    };

    // The dropdown.
    IconSubmenuButton* button = menu->dropdownButton();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(spinUntil([&] { return button->dropdown()->isVisible(); }));
    // The dropdown's buttons are found by name, from monitorButton0 to monitorButton2.
    for (int i = 0; i < 3; ++i) {
        auto* b = button->dropdown()->findChild<IconMenuButton*>(QStringLiteral("monitorButton%1").arg(i));
        ASSERT_TRUE(b);
        expectReadable(b, i, 0);
    }
    button->dropdown()->close();

    // The toolbar row.
    waitForTask(s.p.engine().mainSetUserDefaultOption("show_monitors_toolbar", "Y"));
    Q_EMIT s.ffi->ffiModel.changed();
    QList<IconMenuButton*> row;
    // The row list is rebuilt on each poll from visible buttons only. The wait ends when exactly
    // three are shown, one per display, in display order.
    ASSERT_TRUE(spinUntil([&] {
        row.clear();
        for (int i = 0; i < 3; ++i) {
            for (auto* b : menu->findChildren<IconMenuButton*>(QStringLiteral("monitorButton%1").arg(i))) {
                if (!b->isHidden()) {
                    row << b;
                }
            }
        }
        return row.size() == 3;
    }));
    for (int i = 0; i < 3; ++i) {
        expectReadable(row[i], i, 0);
    }
    waitForTask(s.p.engine().mainSetUserDefaultOption("show_monitors_toolbar", ""));
}

// One 1920 x 1080 display on an installed 1.3.2 peer, whose driver reports an empty list of
// plugged virtual displays.
const QByteArray kVirtualDisplays = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "peers": {"111111111": {"platform": "Windows", "version": "1.3.2",
        "displays": [{"width": 1920, "height": 1080}],
        "platform_additions": {"is_installed": true, "idd_impl": "talvoren_idd", "talvoren_virtual_displays": []}}}})";

// Renders each menu entry as one line for comparison. Check entries carry " [x]" or " [ ]";
// buttons give their label; either gets " (off)" when it has no callback. A divider gives "---"
// and an embedded widget gives "row". Entries of any other kind add no line.
QStringList entryTexts(const std::vector<ToolbarMenuEntry>& entries)
{
    QStringList out;
    for (const ToolbarMenuEntry& e : entries) {
        if (const auto* c = std::get_if<CkbMenuButton>(&e.kind)) {
            out << c->label + (c->value ? " [x]" : " [ ]") + (c->onChanged ? "" : " (off)");
        } else if (const auto* b = std::get_if<ToolbarMenuButton>(&e.kind)) {
            out << b->label + (b->onPressed ? "" : " (off)");
        } else if (std::holds_alternative<MenuDivider>(e.kind)) {
            out << "---";
        } else if (std::holds_alternative<MenuWidgetEntry>(e.kind)) {
            out << "row";
        }
    }
    return out;
}

TEST(VirtualDisplays, ChecksPlugDisplaysInThePeerAndPrivacyModeDisablesThem)
{
    Session s(kVirtualDisplays);
    ASSERT_TRUE(s.ffi);
    FFI& ffi = *s.ffi;
    ASSERT_TRUE(showVirtualDisplayMenu(ffi));
    // This call passes no callback. The second call's callback counts presses.
    std::vector<ToolbarMenuEntry> entries = getVirtualDisplayMenuChildren(ffi, kA);
    EXPECT_EQ(entryTexts(entries), (QStringList{"Virtual display 1 [ ]", "Virtual display 2 [ ]", "Virtual display 3 [ ]",
                                               "Virtual display 4 [ ]", "---", "Plug out all"}));
    int clicks = 0;
    entries = getVirtualDisplayMenuChildren(ffi, kA, [&] { ++clicks; });
    // Entry 1 is "Virtual display 2". The action sent to the peer carries index 2, so the action's
    // indexes are one-based while the entries count from 0.
    std::get<CkbMenuButton>(entries[1].kind).onChanged(true);
    EXPECT_EQ(clicks, 1);
    // The peer plugs it in and says so: its list and a display more.
    ASSERT_TRUE(spinUntil([&] { return ffi.ffiModel.pi.TalvorenVirtualDisplays() == QList<int>{2}; }));
    EXPECT_TRUE(spinUntil([&] { return ffi.ffiModel.pi.displays.size() == 2; }));
    EXPECT_EQ(s.actions("toggle_virtual_display").last().value("index").toInt(), 2);
    EXPECT_EQ(entryTexts(getVirtualDisplayMenuChildren(ffi, kA))[1], "Virtual display 2 [x]");

    // The last entry is "Plug out all". Pressing it empties the list and brings the display count
    // back to one.
    std::get<ToolbarMenuButton>(getVirtualDisplayMenuChildren(ffi, kA).back().kind).onPressed();
    ASSERT_TRUE(spinUntil([&] { return ffi.ffiModel.pi.TalvorenVirtualDisplays().isEmpty(); }));
    EXPECT_TRUE(spinUntil([&] { return ffi.ffiModel.pi.displays.size() == 1; }));

    // With this privacy mode every entry loses its callback. The checks show as unplugged, since
    // the list was emptied above.
    PrivacyModeState::find(*WindowContext::of(s.page), kA).setValue("privacy_mode_impl_mag");
    EXPECT_EQ(entryTexts(getVirtualDisplayMenuChildren(ffi, kA)),
              (QStringList{"Virtual display 1 [ ] (off)", "Virtual display 2 [ ] (off)", "Virtual display 3 [ ] (off)",
                           "Virtual display 4 [ ] (off)", "---", "Plug out all (off)"}));
    PrivacyModeState::find(*WindowContext::of(s.page), kA).setValue(QString());

    // A peer that is not installed gets no menu.
    ffi.ffiModel.pi.platformAdditions.insert("is_installed", false);
    EXPECT_TRUE(getVirtualDisplayMenuChildren(ffi, kA).empty());
}

TEST(VirtualDisplays, TheSecondDriverCountsBetweenNoneAndFour)
{
    Session s(kVirtualDisplays);
    ASSERT_TRUE(s.ffi);
    FFI& ffi = *s.ffi;
    // Four plugged: plus is off; the row, a divider and "Plug out all".
    ffi.ffiModel.pi.platformAdditions = QJsonObject{{"is_installed", true}, {"idd_impl", "amyuni_idd"},
                                                    {"amyuni_virtual_displays", 4}};
    std::vector<ToolbarMenuEntry> entries = getVirtualDisplayMenuChildren(ffi, kA);
    ASSERT_EQ(entryTexts(entries), (QStringList{"row", "---", "Plug out all"}));
    QWidget host;
    // The row widget is built by the entry's factory on a host widget and held by row.
    std::unique_ptr<QWidget> row(std::get<MenuWidgetEntry>(entries[0].kind).factory(&host));
    auto* plus = row->findChild<QToolButton*>("virtualDisplayPlus");
    auto* minus = row->findChild<QToolButton*>("virtualDisplayMinus");
    ASSERT_TRUE(plus && minus);
    EXPECT_FALSE(plus->isEnabled());
    EXPECT_TRUE(minus->isEnabled());
    EXPECT_EQ(row->findChild<QLabel*>("virtualDisplayCount")->text(), "4");
    // None plugged: minus and "Plug out all" are off.
    ffi.ffiModel.pi.platformAdditions.insert("amyuni_virtual_displays", 0);
    entries = getVirtualDisplayMenuChildren(ffi, kA);
    EXPECT_EQ(entryTexts(entries), (QStringList{"row", "---", "Plug out all (off)"}));
    row.reset(std::get<MenuWidgetEntry>(entries[0].kind).factory(&host));
    EXPECT_FALSE(row->findChild<QToolButton*>("virtualDisplayMinus")->isEnabled());
    QTest::mouseClick(row->findChild<QToolButton*>("virtualDisplayPlus"), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return !s.actions("toggle_virtual_display").isEmpty(); }));
    // The plus press sends a toggle with on true and index 0.
    EXPECT_EQ(s.actions("toggle_virtual_display").last().value("on").toBool(), true);
    EXPECT_EQ(s.actions("toggle_virtual_display").last().value("index").toInt(), 0);
}

// What an opened dropdown shows, top to bottom: texts, "---" for dividers, "[name]" for rows,
// "Label >" for submenus.
QStringList shown(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << "---";
        } else if (a->menu()) {
            out << a->text() + " >";
        } else if (auto* w = qobject_cast<QWidgetAction*>(a)) {
            // A widget row is named by its default widget's objectName, or gives empty brackets
            // when it has no such widget.
            out << "[" + (w->defaultWidget() ? w->defaultWidget()->objectName() : QString()) + "]";
        } else {
            out << a->text();
        }
    }
    return out;
}

// Returns the first top-level action with exactly this text, or nullptr. Submenus are not
// searched.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text) {
            return a;
        }
    }
    return nullptr;
}

// Opens the toolbar's dropdown of that name and waits until it shows.
ToolbarDropdown* openMenu(RemoteToolbar* bar, const char* name)
{
    auto* button = bar->findChild<IconSubmenuButton*>(QString::fromLatin1(name));
    if (!button) {
        return nullptr;
    }
    // An already open dropdown is closed first, so the click below opens it afresh and the wait
    // sees it become visible.
    if (button->dropdown()->isVisible()) {
        button->dropdown()->close();
    }
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // Returns nullptr when no button has the name or when the dropdown never shows.
    return spinUntil([&] { return button->dropdown()->isVisible(); }) ? button->dropdown() : nullptr;
}

// One display on a 1.3.2 peer with privacy mode. Among the listed codec flags, only AV1 is true.
const QByteArray kOneDisplay = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "peers": {"111111111": {"platform": "Windows", "version": "1.3.2", "privacy_mode": true,
        "alternative_codecs": {"vp8": false, "av1": true, "h264": false, "h265": false},
        "displays": [{"width": 1920, "height": 1080}]}}})";

// The view style is stored in the session first. Only then is the canvas model told to update, so
// it reads the new value.
void setViewStyle(Session& s, const char* style)
{
    waitForTask(s.p.engine().sessionSetViewStyle(s.ffi->sessionId(), style));
    waitForTask(s.ffi->canvasModel.updateViewStyle());
}

TEST(DisplayMenu, SectionsInOrderForRemoteAndCameraSessions)
{
    Session s(kOneDisplay);
    ASSERT_TRUE(s.ffi);
    setViewStyle(s, "adaptive");
    waitForTask(s.p.engine().sessionSetScrollStyle(s.ffi->sessionId(), "scrollauto"));
    RemoteToolbar* bar = s.toolbar();
    ASSERT_TRUE(bar);
    ToolbarDropdown* menu = openMenu(bar, "displayMenu");
    ASSERT_TRUE(menu);
    // Adaptive: no window fitting and no scroll section; the peer's one privacy mode as a check.
    EXPECT_EQ(shown(menu), (QStringList{"Scale original", "Scale adaptive", "Scale custom", "---", "Image Quality >",
                                        "Codec >", "Resolution >", "---", "Show remote cursor", "Zoom cursor", "---",
                                        "Show quality monitor", "Mute", "Disable clipboard", "Lock after session end",
                                        "Privacy mode"}));
    QAction* codec = actionNamed(menu, "Codec");
    ASSERT_TRUE(codec && codec->menu());
    // Besides Auto and VP9, only the codec whose flag is true, AV1, is offered. VP8, H264 and H265
    // are left out.
    EXPECT_EQ(shown(codec->menu()), (QStringList{"Auto", "VP9", "AV1"}));
    menu->close();

    // Original: the scroll section after the view styles.
    setViewStyle(s, "original");
    menu = openMenu(bar, "displayMenu");
    ASSERT_TRUE(menu);
    const QStringList original = shown(menu);
    // The scroll section is found by its first entry. ASSERT_GT 0 also rules out -1 for a missing
    // entry.
    const qsizetype at = original.indexOf("Scroll automatically");
    ASSERT_GT(at, 0);
    EXPECT_EQ(original.mid(at, 4), (QStringList{"Scroll automatically", "Scrollbar", "Scroll at the edges", "---"}));
    menu->close();

    // A camera session: no resolution, virtual displays, cursor toggles or privacy mode.
    s.ffi->connType = ConnType::viewCamera;
    setViewStyle(s, "adaptive");
    menu = openMenu(bar, "displayMenu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(shown(menu), (QStringList{"Scale original", "Scale adaptive", "Scale custom", "---", "Image Quality >",
                                        "Codec >", "---", "Show quality monitor"}));
    menu->close();
    s.ffi->connType = ConnType::defaultConn;
}

TEST(DisplayMenu, ScaleCustomStaysOpenWithTheScaleRowUnderTheRadiosAndScaleOriginalCloses)
{
    Session s(kOneDisplay);
    ASSERT_TRUE(s.ffi);
    setViewStyle(s, "adaptive");
    RemoteToolbar* bar = s.toolbar();
    ASSERT_TRUE(bar);
    ToolbarDropdown* menu = openMenu(bar, "displayMenu");
    ASSERT_TRUE(menu && actionNamed(menu, "Scale custom"));
    // The click lands on the entry's rectangle on the dropdown itself. The assertions after it
    // show that the dropdown stays open and builds the custom-scale row.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actionNamed(menu, "Scale custom")).center());
    ASSERT_TRUE(spinUntil([&] { return menu->findChild<CustomScaleMenuControls*>() != nullptr; }));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(shown(menu).mid(0, 5),
              (QStringList{"Scale original", "Scale adaptive", "Scale custom", "[customScaleControls]", "---"}))
        << "a divider follows the custom-scale row";
    EXPECT_TRUE(actionNamed(menu, "Scale custom")->isChecked());
    // The choice is stored in the session as the "custom" view style.
    EXPECT_EQ(waitForTask(s.p.engine().sessionGetViewStyle(s.ffi->sessionId())), std::optional<QString>("custom"));

    // Scale original, unlike Scale custom, closes the dropdown. It stores "original".
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actionNamed(menu, "Scale original")).center());
    EXPECT_TRUE(spinUntil([&] { return !menu->isVisible(); }));
    EXPECT_TRUE(spinUntil([&] {
        return waitForTask(s.p.engine().sessionGetViewStyle(s.ffi->sessionId())) == std::optional<QString>("original");
    }));
}

TEST(DisplayMenu, ScrollEdgeStaysOpenWithItsThicknessAndTheSliderStoresWholePixels)
{
    Session s(kOneDisplay);
    ASSERT_TRUE(s.ffi);
    setViewStyle(s, "original");
    waitForTask(s.p.engine().sessionSetScrollStyle(s.ffi->sessionId(), "scrollauto"));
    RemoteToolbar* bar = s.toolbar();
    ASSERT_TRUE(bar);
    // The radios can be chosen only while the image overflows the view.
    s.ffi->canvasModel.imageOverflow.setValue(false);
    ToolbarDropdown* menu = openMenu(bar, "displayMenu");
    ASSERT_TRUE(menu && actionNamed(menu, "Scroll at the edges"));
    EXPECT_FALSE(actionNamed(menu, "Scroll at the edges")->isEnabled());
    EXPECT_TRUE(actionNamed(menu, "Scroll automatically")->isChecked());
    // The open dropdown follows the image as it comes to overflow (a larger custom scale) and back.
    s.ffi->canvasModel.imageOverflow.setValue(true);
    EXPECT_TRUE(actionNamed(menu, "Scroll at the edges")->isEnabled());
    EXPECT_TRUE(actionNamed(menu, "Scrollbar")->isEnabled());
    s.ffi->canvasModel.imageOverflow.setValue(false);
    EXPECT_FALSE(actionNamed(menu, "Scroll automatically")->isEnabled());
    menu->close();

    // With the image overflowing, the radio can be clicked.
    s.ffi->canvasModel.imageOverflow.setValue(true);
    menu = openMenu(bar, "displayMenu");
    ASSERT_TRUE(menu && actionNamed(menu, "Scroll at the edges"));
    QAction* edge = actionNamed(menu, "Scroll at the edges");
    ASSERT_TRUE(edge->isEnabled());
    const QPoint at = menu->actionGeometry(edge).center();
    QTest::mouseClick(menu, Qt::LeftButton, {}, at);
    // The section is built again in the open dropdown, with the thickness under the radios.
    ASSERT_TRUE(spinUntil([&] { return menu->findChild<EdgeThicknessControl*>() != nullptr; }));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(waitForTask(s.p.engine().sessionGetScrollStyle(s.ffi->sessionId())), std::optional<QString>("scrolledge"));
    EXPECT_EQ(s.ffi->canvasModel.scrollStyle, ScrollStyle::scrolledge);
    EXPECT_TRUE(actionNamed(menu, "Scroll at the edges")->isChecked());
    RectValueSlider* slider = menu->findChild<EdgeThicknessControl*>()->slider();
    // Setting 57 stores 57 pixels in the session and on the canvas model. The thumb reads "57px",
    // whole pixels with the unit.
    slider->setValue(57);
    EXPECT_EQ(slider->thumbText(), "57px");
    EXPECT_TRUE(spinUntil([&] {
        return waitForTask(s.p.engine().sessionGetEdgeScrollEdgeThickness(s.ffi->sessionId())) == std::optional<int>(57);
    }));
    EXPECT_EQ(s.ffi->canvasModel.edgeScrollEdgeThickness, 57);

    // Scrolling automatically while scrolling at the edges is current keeps the dropdown open and hides the slider.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actionNamed(menu, "Scroll automatically")).center());
    // Choosing scroll automatically removes the thickness control while the dropdown stays
    // visible.
    EXPECT_TRUE(spinUntil([&] { return menu->findChild<EdgeThicknessControl*>() == nullptr; }));
    EXPECT_TRUE(menu->isVisible());
    menu->close();
}

TEST(CustomScaleControls, ThumbTextsAndTheSettledPercentSetTheCustomViewStyle)
{
    // The thumb text maps a position linearly onto the range: 20 + 0.5 * (150 - 20) = 85, and the
    // ends give 20 and 150. With a mapper the position goes through it instead, so 0.1 reads 34 %,
    // as with mapPosToPercent.
    EXPECT_EQ(rectValueThumbText(0.5, 20, 150, "px"), "85px");
    EXPECT_EQ(rectValueThumbText(0, 20, 150, "px"), "20px");
    EXPECT_EQ(rectValueThumbText(1, 20, 150, "px"), "150px");
    EXPECT_EQ(rectValueThumbText(0.1, 5, 1000, "%", [](double p) { return mapPosToPercent(p); }), "34%");

    // Watching session_set_ui_option records each call with its arguments. Argument 2 is the value
    // sent.
    Session s(kOneDisplay, [](testsupport::EngineOverrides& o) { o.watch("session_set_ui_option"); });
    ASSERT_TRUE(s.ffi);
    // 2000 is beyond the slider's 1000 % top, which checks that reading the stored value clamps
    // it.
    waitForTask(s.p.engine().sessionSetUiOption(s.ffi->sessionId(), "custom_scale_percent", "2000"));
    setViewStyle(s, "adaptive");
    // Calls made while preparing are cleared, so only those from the controls are counted.
    s.p.overrides.clearCalls();
    {
        CustomScaleMenuControls controls(*s.ffi);
        // A stored 2000 reads as 1000.
        ASSERT_TRUE(spinUntil([&] { return controls.scaleValue() == 1000; }));
        EXPECT_EQ(controls.slider()->thumbText(), "1000%");
        // A drag: three positions within the 300 ms; only the last reaches the session.
        controls.onSliderChanged(0.5);
        controls.onSliderChanged(0.1);
        controls.onSliderChanged(1.0 / 3 + 0.004);
        EXPECT_EQ(controls.scaleValue(), 100) << "snapped to 100 %";
        ASSERT_TRUE(spinUntil([&] { return !s.p.overrides.calls("session_set_ui_option").empty(); }));
        EXPECT_EQ(s.p.overrides.calls("session_set_ui_option").size(), 1u);
        EXPECT_EQ(s.p.overrides.calls("session_set_ui_option").back().at(2), "100");
        EXPECT_TRUE(spinUntil([&] {
            return waitForTask(s.p.engine().sessionGetViewStyle(s.ffi->sessionId())) == std::optional<QString>("custom");
        }));
        // Minus at the bound stays there; a change still waiting when the row goes is applied.
        for (int i = 0; i < 200; ++i) {
            controls.nudgeScale(-1);
        }
        EXPECT_EQ(controls.scaleValue(), 5);
    }
    // Leaving the block destroys the controls. The two hundred nudges end in one further call, the
    // second in all, carrying "5".
    EXPECT_TRUE(spinUntil([&] { return s.p.overrides.calls("session_set_ui_option").size() == 2u; }));
    EXPECT_EQ(s.p.overrides.calls("session_set_ui_option").back().at(2), "5");
    waitForTask(s.p.engine().sessionSetUiOption(s.ffi->sessionId(), "custom_scale_percent", ""));
}

TEST(CustomScaleControls, AChoiceOfTheStartPercentAfterAnotherWasStoredStillReachesTheSession)
{
    // The row starts at 100 % and then reads what the session holds: choosing 100 % from there
    // is a change the session must hear.
    struct Case {
        const char* name;
        const char* stored;
        std::function<void(CustomScaleMenuControls&)> choose;
    };
    const Case cases[] = {
        {"slider snapped back to 100 from 250", "250", [](CustomScaleMenuControls& c) { c.onSliderChanged(1.0 / 3); }},
        {"minus from 101", "101", [](CustomScaleMenuControls& c) { c.nudgeScale(-1); }},
    };
    Session s(kOneDisplay, [](testsupport::EngineOverrides& o) { o.watch("session_set_ui_option"); });
    ASSERT_TRUE(s.ffi);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        waitForTask(s.p.engine().sessionSetUiOption(s.ffi->sessionId(), "custom_scale_percent", c.stored));
        s.p.overrides.clearCalls();
        // A fresh row is built in each round. It reads the stored percent asynchronously, hence
        // the wait for the stored value.
        CustomScaleMenuControls controls(*s.ffi);
        ASSERT_TRUE(spinUntil([&] { return controls.scaleValue() == QString::fromLatin1(c.stored).toInt(); }));
        // Either choice ends on 100, the row's own starting value. A call with "100" must still
        // follow, because the session holds the other value.
        c.choose(controls);
        EXPECT_EQ(controls.scaleValue(), 100);
        ASSERT_TRUE(spinUntil([&] { return !s.p.overrides.calls("session_set_ui_option").empty(); }))
            << "the thumb shows 100 % while the session keeps " << c.stored << " %";
        EXPECT_EQ(s.p.overrides.calls("session_set_ui_option").back().at(2), "100");
    }
    waitForTask(s.p.engine().sessionSetUiOption(s.ffi->sessionId(), "custom_scale_percent", ""));
}

TEST(CustomScaleControls, TheThumbReadsEachPercentTheButtonsStepTo)
{
    Session s(kOneDisplay);
    ASSERT_TRUE(s.ffi);
    // Clearing the stored percent lets the row start, and stay, at 100 %.
    waitForTask(s.p.engine().sessionSetUiOption(s.ffi->sessionId(), "custom_scale_percent", ""));
    CustomScaleMenuControls controls(*s.ffi);
    // Above 100 % one step of the slider is more than one percent: the thumb must not round to it.
    for (int i = 0; i < 12; ++i) {
        controls.nudgeScale(1);
        SCOPED_TRACE(controls.scaleValue());
        EXPECT_EQ(controls.slider()->thumbText(), QString::number(controls.scaleValue()) + "%");
    }
    for (int i = 0; i < 12; ++i) {
        controls.nudgeScale(-1);
        SCOPED_TRACE(controls.scaleValue());
        EXPECT_EQ(controls.slider()->thumbText(), QString::number(controls.scaleValue()) + "%");
    }
    EXPECT_EQ(controls.scaleValue(), 100);
}

// Window operations of the test: a frame around the real window, recorded when set.
class FittingOperations final : public WindowOperations {
public:
    // m_window points at the test's QPointer, so the window can be assigned after these operations
    // are installed. frame() sees null before that, or once the window is gone.
    explicit FittingOperations(QPointer<QWidget>* window) : m_window(window) {}
    void setFullscreen(int, bool) override {}
    std::optional<QRect> frame(int) override
    {
        if (!*m_window) {
            return std::nullopt;
        }
        // Once a frame was set, that frame is reported back. Before that, the frame is the
        // window's geometry grown by 8 px on the left, 30 on top, 8 on the right and 8 below,
        // which is 16 x 38 of decoration.
        return set ? *set : (*m_window)->geometry().adjusted(-8, -30, 8, 8);
    }
    // Only the last frame set is recorded, and nothing moves the real window.
    void setFrame(int, const QRect& frame) override { set = frame; }
    bool isMaximized(int) override { return false; }
    // set stays empty until a fit is applied. The test reads it to tell when that happened.
    std::optional<QRect> set;

private:
    QPointer<QWidget>* m_window;
};

TEST(ResolutionsMenu, AChoiceChangesTheDisplayAndTheWindowIsFittedThreeSecondsLater)
{
    testsupport::VirtualClock* clock = nullptr;
    FittingOperations* ops = nullptr;
    QPointer<QWidget> window;
    Program p({}, kOneDisplay);
    ASSERT_TRUE(p.started);
    forgetToolbar(p);
    // The hook runs for each window. Only a window whose id is not 0 gets the virtual clock and
    // the recording operations, so that window's timers wait on the test's advances.
    p.prepareWindow = [&](WindowContext& ctx) {
        if (ctx.stateGlobal().windowId() != 0) {
            auto owned = std::make_unique<testsupport::VirtualClock>();
            clock = owned.get();
            ctx.setClock(std::move(owned));
            auto o = std::make_unique<FittingOperations>(&window);
            ops = o.get();
            ctx.stateGlobal().setWindowOperations(std::move(o));
        }
    };
    waitForTask(p.manager().newRemoteDesktop(kA));
    // The remote desktop is found in screen 1, as a tab page keyed by kA.
    auto* tabs = dynamic_cast<ConnectionTabPage*>(p.screen(1));
    RemotePage* page = tabs ? tabs->page(kA) : nullptr;
    ASSERT_TRUE(page && page->ffi() && clock && ops);
    FFI& ffi = *page->ffi();
    ASSERT_TRUE(spinUntil([&] { return ffi.ffiModel.pi.isSet && ffi.ffiModel.rect; }));
    window = page->window();
    // The window is resized to 1000 x 700 before any fitting, so the reported frame starts from
    // that size plus the 16 x 38.
    window->resize(1000, 700);
    waitForTask(p.engine().sessionSetViewStyle(ffi.sessionId(), "original"));
    waitForTask(ffi.canvasModel.updateViewStyle());
    // Time moves only when the test says so: the toolbar's first sync and the auto-hide run now.
    clock->advance(10);
    RemoteToolbar* bar = page->toolbar();
    ASSERT_TRUE(bar && spinUntil([&] { return !bar->isHidden(); }));
    ToolbarDropdown* menu = openMenu(bar, "displayMenu");
    ASSERT_TRUE(menu);
    QAction* resolution = actionNamed(menu, "Resolution");
    ASSERT_TRUE(resolution && resolution->menu());
    QMenu* sub = resolution->menu();
    // The display's own size is selected; the peer's list follows its entries.
    ASSERT_TRUE(actionNamed(sub, "1920x1080"));
    EXPECT_TRUE(actionNamed(sub, "1920x1080")->isChecked());
    ASSERT_TRUE(actionNamed(sub, "1280x720"));
    actionNamed(sub, "1280x720")->trigger();
    // Each call reads the session's recorded actions afresh and keeps those whose fn is
    // change_resolution.
    const auto changes = [&] {
        QList<QJsonObject> out;
        for (const QJsonValue& a : StandIn::session(ffi.sessionId()).value("actions").toArray()) {
            if (a.toObject().value("fn").toString() == "change_resolution") {
                out << a.toObject();
            }
        }
        return out;
    };
    ASSERT_TRUE(spinUntil([&] { return !changes().isEmpty(); }));
    EXPECT_EQ(changes().last().value("width").toInt(), 1280);
    EXPECT_EQ(changes().last().value("height").toInt(), 720);
    ASSERT_TRUE(spinUntil([&] { return ffi.ffiModel.rect && ffi.ffiModel.rect->width() == 1280; }));
    EXPECT_FALSE(ops->set) << "nothing before the three seconds";
    // The wait confirms a timer is due within 3000 ms before the clock moves, so the advance fires
    // it.
    ASSERT_TRUE(spinUntil([&] { return clock->dueWithin(3000); }));
    clock->advance(3000);
    ASSERT_TRUE(spinUntil([&] { return ops->set.has_value(); }));
    // 1280 x (720 + the tab bar) plus the frame's 16 x 38 around the view.
    EXPECT_EQ(ops->set->size(), QSize(1280 + 16, 720 + 28 + 38));
    EXPECT_EQ(StandIn::session(ffi.sessionId()).value("actions").toArray().size() > 0, true);
    // Choosing the size shown now sends nothing.
    menu = openMenu(bar, "displayMenu");
    ASSERT_TRUE(menu && actionNamed(menu, "Resolution"));
    const qsizetype before = changes().size();
    actionNamed(actionNamed(menu, "Resolution")->menu(), "1280x720")->trigger();
    // Pending events are processed so that any action the trigger queued would be recorded before
    // the count is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes().size(), before);
    menu->close();
}

TEST(KeyboardMenu, ModesInputAndViewModeFollowThePeer)
{
    Session s(kOneDisplay);
    ASSERT_TRUE(s.ffi);
    RemoteToolbar* bar = s.toolbar();
    ASSERT_TRUE(bar);
    // The mode is set to legacy first, so the later choice of map is a real change.
    waitForTask(s.p.engine().sessionSetKeyboardMode(s.ffi->sessionId(), "legacy"));
    ToolbarDropdown* menu = openMenu(bar, "keyboardMenu");
    ASSERT_TRUE(menu);
    const QStringList entries = shown(menu);
    EXPECT_EQ(entries.mid(0, 3), (QStringList{"Legacy mode", "Map mode", "Translate mode beta"}));
    EXPECT_TRUE(entries.contains("View Mode"));
    EXPECT_TRUE(entries.contains("Show my cursor"));
    EXPECT_TRUE(entries.contains("Trackpad speed"));
    EXPECT_FALSE(entries.contains("Back")) << "phone buttons only for Android peers";
    actionNamed(menu, "Map mode")->trigger();
    EXPECT_TRUE(spinUntil([&] {
        return waitForTask(s.p.engine().sessionGetKeyboardMode(s.ffi->sessionId())) == std::optional<QString>("map");
    }));

    // Showing my cursor puts the session into view-only mode; view-only disables the modes.
    menu = openMenu(bar, "keyboardMenu");
    ASSERT_TRUE(menu && actionNamed(menu, "Show my cursor"));
    actionNamed(menu, "Show my cursor")->trigger();
    // Both flags are polled together, because showing my cursor sets view-only as well.
    ASSERT_TRUE(spinUntil([&] { return s.ffi->ffiModel.showMyCursor && s.ffi->ffiModel.viewOnly; }));
    menu = openMenu(bar, "keyboardMenu");
    ASSERT_TRUE(menu && actionNamed(menu, "Map mode"));
    // In view-only mode the keyboard modes and the trackpad speed are disabled, while View Mode
    // stays enabled to leave it.
    EXPECT_FALSE(actionNamed(menu, "Map mode")->isEnabled());
    EXPECT_FALSE(actionNamed(menu, "Trackpad speed")->isEnabled());
    EXPECT_TRUE(actionNamed(menu, "View Mode")->isEnabled());
    actionNamed(menu, "View Mode")->trigger();
    ASSERT_TRUE(spinUntil([&] { return !s.ffi->ffiModel.viewOnly; }));
    // Toggling the option again turns showing my cursor off, so later tests start without it.
    waitForTask(s.p.engine().sessionToggleOption(s.ffi->sessionId(), "show-my-cursor"));

    // A peer that takes keyboard control away removes the menu.
    s.ffi->ffiModel.setPermissions({{"keyboard", false}});
    Q_EMIT s.ffi->ffiModel.changed();
    EXPECT_TRUE(bar->findChild<IconSubmenuButton*>("keyboardMenu")->isHidden());
    s.ffi->ffiModel.setPermissions({});
    Q_EMIT s.ffi->ffiModel.changed();
}

// In view-only mode the entries that do nothing are drawn apart from those that act, and stay
// readable, in both themes; measured on the dropdown's own pixels.
TEST(KeyboardMenu, ViewOnlyEntriesLookDisabledInBothThemes)
{
    Session s(kOneDisplay);
    ASSERT_TRUE(s.ffi);
    RemoteToolbar* bar = s.toolbar();
    ASSERT_TRUE(bar);
    waitForTask(s.p.engine().sessionSetKeyboardMode(s.ffi->sessionId(), "map"));
    ToolbarDropdown* menu = openMenu(bar, "keyboardMenu");
    ASSERT_TRUE(menu && actionNamed(menu, "Show my cursor"));
    actionNamed(menu, "Show my cursor")->trigger();
    ASSERT_TRUE(spinUntil([&] { return s.ffi->ffiModel.viewOnly; }));
    WindowContext& ctx = s.ffi->context();
    // Light, dark, then light again, so the return to the light theme is checked too.
    for (const bool dark : {false, true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ctx.theme().setMode(dark ? ThemeMode::dark : ThemeMode::light);
        menu = openMenu(bar, "keyboardMenu");
        ASSERT_TRUE(menu);
        const QImage pixels = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The label, right of the check column.
        const auto label = [&](const char* entry) {
            QAction* a = actionNamed(menu, entry);
            EXPECT_NE(a, nullptr) << entry;
            const QRect row = a ? menu->actionGeometry(a) : QRect();
            // The label area leaves out 36 px of check column on the left and 12 px on the right
            // of the entry's row.
            return testsupport::textOnBackground(pixels, row.adjusted(36, 0, -12, 0));
        };
        const testsupport::TextPixels enabled = label("View Mode");
        EXPECT_TRUE(actionNamed(menu, "View Mode")->isEnabled());
        // Enabled text needs a contrast of 4.5 on its background. Disabled text needs 3.0 and must
        // differ from the enabled colour by a ratio of at least 1.5.
        EXPECT_GE(enabled.ratio, 4.5) << enabled.text.name().toStdString();
        for (const char* entry : {"Legacy mode", "Translate mode beta", "Trackpad speed"}) {
            SCOPED_TRACE(entry);
            const testsupport::TextPixels seen = label(entry);
            EXPECT_FALSE(actionNamed(menu, entry)->isEnabled());
            EXPECT_GE(seen.ratio, 3.0) << seen.text.name().toStdString() << " on " << seen.background.name().toStdString();
            EXPECT_GE(testsupport::contrastRatio(seen.text, enabled.text), 1.5)
                << seen.text.name().toStdString() << " next to " << enabled.text.name().toStdString();
        }
        menu->close();
    }
    waitForTask(s.p.engine().sessionToggleOption(s.ffi->sessionId(), "show-my-cursor"));
}

TEST(KeyboardMenu, TheOfferedModesFollowTheEngineTheInputSourceAndAWaylandPeer)
{
    struct Case {
        const char* name;
        const char* modes;
        bool wayland;
        const char* source;
        QStringList offered;
    };
    // The offered modes are the engine's list, filtered. A Wayland peer gets map only. Input
    // source 2 narrows the list to map, or to legacy when map is missing, and with neither of
    // those it leaves the list as it is.
    const Case cases[] = {
        {"every supported mode", R"(["legacy", "map", "translate"])", false, "Input source 1",
         {"Legacy mode", "Map mode", "Translate mode beta"}},
        {"only what the engine supports", R"(["legacy", "translate"])", false, "Input source 1",
         {"Legacy mode", "Translate mode beta"}},
        {"a Wayland peer gets map only", R"(["legacy", "map", "translate"])", true, "Input source 1", {"Map mode"}},
        {"input source 2 takes map", R"(["legacy", "map", "translate"])", false, "Input source 2", {"Map mode"}},
        {"input source 2 without map takes legacy", R"(["legacy", "translate"])", false, "Input source 2",
         {"Legacy mode"}},
        {"input source 2 with neither restricts nothing", R"(["translate"])", false, "Input source 2",
         {"Translate mode beta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a Linux peer scenario from the case's mode list and Wayland flag.
        const QByteArray scenario = QByteArray(R"({"flags": {"outgoing_only": false, "incoming_only": false},
            "peers": {"111111111": {"platform": "Linux", "version": "1.3.2", "keyboard_modes": )") +
                                    c.modes + R"(, "platform_additions": {"is_wayland": )" +
                                    (c.wayland ? "true" : "false") +
                                    R"(}, "displays": [{"width": 1920, "height": 1080}]}}})";
        Session s(scenario);
        ASSERT_TRUE(s.ffi);
        StateGlobal& state = WindowContext::of(s.page)->stateGlobal();
        // The input source is set per session on the global state, and set back to "Input source
        // 1" at the end of each case.
        waitForTask(state.setInputSource(s.ffi->sessionId(), QString::fromLatin1(c.source)));
        RemoteToolbar* bar = s.toolbar();
        ASSERT_TRUE(bar);
        ToolbarDropdown* menu = openMenu(bar, "keyboardMenu");
        ASSERT_TRUE(menu);
        const QStringList entries = shown(menu);
        // The modes are the entries before the first divider.
        EXPECT_EQ(entries.mid(0, entries.indexOf("---")), c.offered);
        menu->close();
        waitForTask(state.setInputSource(s.ffi->sessionId(), QStringLiteral("Input source 1")));
    }
}

// The chat window of the test: where it was asked to open.
class RecordingChatWindow final : public ChatWindowBuilder {
public:
    // Records each requested position and returns an empty widget parented to parent.
    QWidget* build(ChatModel&, QPointF initPos, QWidget* parent) override
    {
        at << initPos;
        return new QWidget(parent);
    }
    QList<QPointF> at;
};

// The first column from the left in `row` where a pixel stands out from the row's left edge.
int inkLeft(const QImage& image, const QRect& row)
{
    // The reference colour is the pixel at the row's left edge, halfway down.
    const QColor back = image.pixelColor(row.left(), row.center().y());
    // Columns are scanned left to right, each from top to bottom, so the first hit is the leftmost
    // column holding ink. The function returns -1 when no pixel differs from the reference by a
    // contrast of 1.5.
    for (int x = row.left(); x <= row.right(); ++x) {
        for (int y = row.top(); y <= row.bottom(); ++y) {
            if (testsupport::contrastRatio(image.pixelColor(x, y), back) >= 1.5) {
                return x;
            }
        }
    }
    return -1;
}

TEST(ActionMenus, OsPasswordStartsAtTheOtherEntriesColumnAndReadsInBothThemes)
{
    Session s(kOneDisplay);
    ASSERT_TRUE(s.ffi);
    RemoteToolbar* bar = s.toolbar();
    ASSERT_TRUE(bar);
    WindowContext& ctx = s.ffi->context();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ctx.theme().setMode(dark ? ThemeMode::dark : ThemeMode::light);
        ToolbarDropdown* menu = openMenu(bar, "controlMenu");
        ASSERT_TRUE(menu);
        // The OS password entry is a button widget inside the dropdown, so its row comes from its
        // mapped geometry. Insert Lock's row comes from actionGeometry.
        auto* os = menu->findChild<QAbstractButton*>("osPasswordAction");
        QAction* other = actionNamed(menu, "Insert Lock");
        ASSERT_TRUE(os && other);
        const QImage pixels = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect osRow(os->mapTo(menu, QPoint(0, 0)), os->size());
        const int osLeft = inkLeft(pixels, osRow);
        const int otherLeft = inkLeft(pixels, menu->actionGeometry(other));
        ASSERT_GE(osLeft, 0);
        ASSERT_GE(otherLeft, 0);
        // Ink starting within 4 px of each other means both labels share a column.
        EXPECT_LE(std::abs(osLeft - otherLeft), 4) << "OS Password starts at x " << osLeft << ", Insert Lock at " << otherLeft;
        const testsupport::TextPixels text = testsupport::textOnBackground(pixels, osRow);
        // The label text needs a contrast of 4.5. The edit glyph next to it needs 3.0.
        EXPECT_GE(text.ratio, 4.5) << text.text.name().toStdString() << " on " << text.background.name().toStdString();
        auto* edit = menu->findChild<QAbstractButton*>("osPasswordEdit");
        ASSERT_TRUE(edit);
        const testsupport::TextPixels glyph =
            testsupport::textOnBackground(pixels, QRect(edit->mapTo(menu, QPoint(0, 0)), edit->size()));
        EXPECT_GE(glyph.ratio, 3.0) << "the edit glyph " << glyph.text.name().toStdString() << " on "
                                    << glyph.background.name().toStdString();
        menu->close();
    }
}

TEST(ActionMenus, ChatVoiceCallRecordingAndClose)
{
    // The connection has an audit record and no note yet.
    Session s(kOneDisplay, [](testsupport::EngineOverrides& o) {
        o.answer("session_get_audit_server_sync",
                 [](const auto&) { return dz::Value(std::string("http://127.0.0.1:9/api/audit/conn")); });
        o.answer("session_get_audit_guid", [](const auto&) { return dz::Value(std::string("guid-1")); });
    });
    ASSERT_TRUE(s.ffi);
    EXPECT_NE(WindowContext::of(s.page)->registry().find<ChatWindowBuilder>(), nullptr)
        << "the session page brings the floating chat window";
    // The recording builder is adopted by the registry in place of the page's own builder. The
    // registry owns it, while chatWindow keeps a plain pointer to read the positions.
    auto* chatWindow = new RecordingChatWindow;
    WindowContext::of(s.page)->registry().adopt(std::unique_ptr<ChatWindowBuilder>(chatWindow));
    RemoteToolbar* bar = s.toolbar();
    ASSERT_TRUE(bar);
    // "Text chat" opens the floating chat window at the button, and closes it again.
    ToolbarDropdown* menu = openMenu(bar, "chatMenu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(shown(menu), (QStringList{"Text chat", "Voice call"}));
    actionNamed(menu, "Text chat")->trigger();
    ASSERT_TRUE(spinUntil([&] { return s.ffi->chatModel.isChatWindowShown(); }));
    auto* chat = bar->findChild<IconSubmenuButton*>("chatMenu");
    // The chat window is asked to open 12 px below the chat button's top-left corner, in window
    // coordinates.
    const QPointF expected = QPointF(chat->mapTo(chat->window(), QPoint(0, 0))) + QPointF(0, 12);
    ASSERT_EQ(chatWindow->at.size(), 1);
    EXPECT_EQ(chatWindow->at.first(), expected);
    // A second "Text chat" closes the window it opened.
    menu = openMenu(bar, "chatMenu");
    ASSERT_TRUE(menu);
    actionNamed(menu, "Text chat")->trigger();
    EXPECT_TRUE(spinUntil([&] { return !s.ffi->chatModel.isChatWindowShown(); }));

    // A call waiting for the peer: "Waiting", whose press withdraws it.
    auto* voice = bar->findChild<VoiceCallMenu*>("voiceCallMenu");
    ASSERT_TRUE(voice);
    EXPECT_TRUE(voice->isHidden());
    // The toolbar's width before the waiting button appears is kept, to check that the toolbar
    // grows by one button.
    const int narrower = bar->width();
    s.ffi->chatModel.onVoiceCallWaiting();
    auto* waiting = bar->findChild<IconMenuButton*>("voiceCallWaiting");
    ASSERT_TRUE(waiting && !waiting->isHidden());
    // The toolbar grows by the new button at once, so nothing is clipped.
    EXPECT_TRUE(spinUntil([&] { return bar->width() >= narrower + toolbar_theme::kButtonSize; }))
        << bar->width() << " px, was " << narrower;
    EXPECT_TRUE(bar->rect().contains(QRect(waiting->mapTo(bar, QPoint(0, 0)), waiting->size())));
    EXPECT_EQ(waiting->toolTip(), "Waiting");
    // Pressing Waiting sends close_voice_call, which withdraws the call.
    QTest::mouseClick(waiting, Qt::LeftButton, {}, waiting->rect().center());
    EXPECT_TRUE(spinUntil([&] { return !s.actions("close_voice_call").isEmpty(); }));

    // Recording: a denied permission hides the idle button; the option hides it always.
    auto* record = bar->findChild<RecordMenu*>("recordMenu");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->isHidden());
    EXPECT_EQ(record->toolTip(), "Start session recording");
    // A denied recording permission hides the idle button after the rebuild.
    s.ffi->ffiModel.setPermissions({{"recording", false}});
    Q_EMIT s.ffi->ffiModel.changed();
    EXPECT_TRUE(record->isHidden());
    // An active recording shows the button again and turns its tooltip to stopping.
    s.ffi->recordingModel.updateStatus(true);
    EXPECT_FALSE(record->isHidden()) << "shown while recording whatever the permission";
    EXPECT_EQ(record->toolTip(), "Stop session recording");
    waitForTask(s.p.engine().mainSetLocalOption("hide-recording-button", "Y"));
    // The hide option is read on refresh, so refresh is called explicitly after setting it.
    record->refresh();
    EXPECT_TRUE(record->isHidden());
    waitForTask(s.p.engine().mainSetLocalOption("hide-recording-button", ""));
    s.ffi->recordingModel.updateStatus(false);
    s.ffi->ffiModel.setPermissions({});

    // Close: a cancelled end-of-session note keeps the tab; without a note to ask the tab goes.
    WindowContext& ctx = *WindowContext::of(s.page);
    // With allow-ask-for-note set, the close button first opens a note dialog holding a noteField.
    waitForTask(ctx.engine().mainSetLocalOption("allow-ask-for-note", "Y"));
    auto* close = bar->findChild<IconMenuButton*>("closeMenu");
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    ASSERT_TRUE(spinUntil([&] { return s.ffi->dialogManager.tags().size() == 1; }));
    QWidget* note = s.ffi->dialogManager.viewOf(s.ffi->dialogManager.tags().first());
    ASSERT_NE(note->findChild<QWidget*>("noteField"), nullptr);
    QAbstractButton* cancel = nullptr;
    // The cancel button is found by its textKey property, and the last match wins.
    for (auto* b : note->findChildren<QAbstractButton*>()) {
        cancel = b->property("textKey").toString() == "Cancel" ? b : cancel;
    }
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(spinUntil([&] { return s.ffi->dialogManager.tags().isEmpty(); }));
    // Pending events are processed before checking that the tab for kA is still the only one in
    // screen 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(s.p.tabKeys(1), QStringList{kA});
    waitForTask(ctx.engine().mainSetLocalOption("allow-ask-for-note", ""));
    // With the option cleared, the click closes the tab at once. As the only tab, its window may
    // close with it, so either outcome passes.
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    // The last tab closes its window.
    EXPECT_TRUE(spinUntil([&] { return !s.p.host->running(1) || !s.p.tabKeys(1).contains(kA); }));
}
} // namespace
