// The strip's items, the hidden-tabs drop-down and the window buttons, on a hand-built host.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include "utils/shell_window.h"
#include "common/theme.h"
#include "common/widgets/app_icons.h"
#include "desktop/widgets/tab_strip.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/window_action_panel.h"
#include "common/state_model.h"
#include "qt_printers.h"
#include "shown_text.h"
#include "standin_window.h"
#include "wait_for.h"

using testsupport::spinUntil;

namespace {

// A session-kind window with a tab host over the stand-in.
struct Host {
    // The flags JSON is the same neither-side scenario used in the controller tests.
    explicit Host(DesktopTabType type, int width = 900)
        : standIn(R"({"flags": {"outgoing_only": false, "incoming_only": false}})")
        , window(std::make_unique<ShellWindow>(standIn.ctx))
        , controller(standIn.ctx, type)
    {
        // The window id is set on the launch state before DesktopTab is built below.
        standIn.ctx.launch().currentWindowId = 3;
        // The test keeps this raw pointer after adding the bar to the window's layout.
        tab = new DesktopTab(controller);
        window->layout()->addWidget(tab);
        // Most tests use the 900 px default width; the hidden-tab tests pass their own.
        window->resize(width, 400);
        window->show();
    }
    void add(const QString& key, bool closable = true, QString selectedIcon = {}, QString unselectedIcon = {})
    {
        controller.add(TabInfo{.key = key, .label = key, .selectedIcon = selectedIcon,
                               .unselectedIcon = unselectedIcon, .closable = closable, .page = new QWidget});
    }
    // The strip looks the item up by key; callers index it directly, so the key must exist.
    TabItem* item(const QString& key) const { return tab->strip()->item(key); }
    // A synthetic enter event at (1,1) makes the widget react as hovered without moving the real
    // cursor.
    static void hover(QWidget* w)
    {
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
        QCoreApplication::sendEvent(w, &e);
    }

    testsupport::StandInWindow standIn;
    std::unique_ptr<ShellWindow> window;
    DesktopTabController controller;
    DesktopTab* tab = nullptr;
};

} // namespace

TEST(TabStrip, DividersIconsTooltipsAndCloseButtons)
{
    Host host(DesktopTabType::remoteScreen);
    host.add("A");
    host.add("B", false, "home_sharp", "home_outlined");
    host.add("C", true, "home_sharp");
    host.add("D");
    // Selects C, at index 2.
    host.controller.jumpTo(2);
    // A divider is hidden on the selected item and on the item just before it, and shown on every
    // other item.
    EXPECT_TRUE(host.item("A")->dividerVisible());
    EXPECT_FALSE(host.item("B")->dividerVisible()) << "the tab after it is selected";
    EXPECT_FALSE(host.item("C")->dividerVisible()) << "selected";
    EXPECT_TRUE(host.item("D")->dividerVisible());
    // B has both icons and shows one; C has only a selected icon and shows none.
    EXPECT_TRUE(host.item("B")->showsIcon());
    EXPECT_FALSE(host.item("C")->showsIcon()) << "only one of the two icons";
    EXPECT_EQ(host.item("A")->toolTip(), QStringLiteral("A"));

    // The close box is always there; the button shows on hover of closable tabs only.
    const int widthBefore = host.item("B")->sizeHint().width();
    EXPECT_FALSE(host.item("A")->closeButtonVisible());
    Host::hover(host.item("A"));
    EXPECT_TRUE(host.item("A")->closeButtonVisible()) << "unselected closable tabs show it too";
    Host::hover(host.item("B"));
    // B is not closable, so hovering shows no button, and its width must stay the same.
    EXPECT_FALSE(host.item("B")->closeButtonVisible());
    EXPECT_EQ(host.item("B")->sizeHint().width(), widthBefore);

    // A click on it removes that tab; the selection stays on C.
    QTest::mouseClick(host.item("A"), Qt::LeftButton, {}, host.item("A")->closeButtonRect().center());
    // Four tabs minus A leaves three.
    EXPECT_EQ(host.controller.length(), 3);
    EXPECT_EQ(host.controller.selectedTab()->key, QStringLiteral("C"));

    // With a close callback the click runs it instead.
    int closes = 0;
    // With onCloseButton set, the click runs the callback and keeps the tab, so the length stays
    // at 4 (three plus E).
    host.controller.add(TabInfo{.key = "E", .label = "E", .onCloseButton = [&] { ++closes; }, .page = new QWidget});
    Host::hover(host.item("E"));
    QTest::mouseClick(host.item("E"), Qt::LeftButton, {}, host.item("E")->closeButtonRect().center());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(host.controller.length(), 4);
}

TEST(TabStrip, ABuiltLabelRowThatGrowsAfterItWasPlacedKeepsItsWholeLabel)
{
    testsupport::StandInWindow standIn(R"({"flags": {"outgoing_only": false, "incoming_only": false}})");
    ShellWindow window(standIn.ctx);
    DesktopTabController controller(standIn.ctx, DesktopTabType::remoteScreen);
    QPointer<QLabel> shown;
    // The builder gets the icon and label widgets and returns the row that the strip places.
    auto* tab = new DesktopTab(controller, DesktopTabOptions{.tabBuilder = [&](const QString&, QWidget* icon, QWidget* label,
                                                                               TabThemeConf) -> QWidget* {
        // The icon is left unused: the strip frees it.
        (void)icon;
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(label);
        // The label is kept through a QPointer so the test can change its font later.
        shown = qobject_cast<QLabel*>(label);
        return row;
    }});
    window.layout()->addWidget(tab);
    window.resize(900, 400);
    window.show();
    // Adding the tab runs the builder, which sets shown.
    controller.add(TabInfo{.key = "907112233", .label = "907112233", .page = new QWidget});
    ASSERT_TRUE(shown);
    // Its fonts arrive later, as a style applied once the window shows it.
    QFont larger = shown->font();
    larger.setPixelSize(24);
    shown->setFont(larger);
    // This passes once a relayout gives the label at least its new size hint; on failure both
    // widths are printed.
    EXPECT_TRUE(spinUntil([&] { return shown->width() >= shown->sizeHint().width(); }))
        << shown->width() << " of " << shown->sizeHint().width();
}

// Remote, camera and connection-manager tabs are built by their window: the selected one still
// takes the bar's selected icon and label colours, and gives them back when another is chosen.
TEST(TabStrip, ABuiltTabShowsWhetherItIsSelectedInBothThemes)
{
    testsupport::StandInWindow standIn(R"({"flags": {"outgoing_only": false, "incoming_only": false}})");
    ShellWindow window(standIn.ctx);
    DesktopTabController controller(standIn.ctx, DesktopTabType::remoteScreen);
    // This builder keeps both the icon and the label in the row, so the colours of both can be
    // read.
    auto* tab = new DesktopTab(controller, DesktopTabOptions{.tabBuilder = [](const QString&, QWidget* icon, QWidget* label,
                                                                               TabThemeConf) -> QWidget* {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(icon);
        layout->addWidget(label);
        return row;
    }});
    window.layout()->addWidget(tab);
    window.resize(900, 400);
    window.show();
    // Both tabs share the same icons, and adding the second selects it, so the first step starts
    // with index 1 selected.
    for (const char* key : {"111111111", "222222222"}) {
        controller.add(TabInfo{.key = key, .label = key, .selectedIcon = "desktop_windows_sharp",
                               .unselectedIcon = "desktop_windows_outlined", .page = new QWidget});
    }
    // The icon's colour: that of its opaque pixels.
    const auto iconColour = [](const QLabel* icon) {
        const QImage image = icon->pixmap().toImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) == 255) {
                    return QColor(image.pixel(x, y));
                }
            }
        }
        return QColor();
    };
    struct Step {
        const char* name;
        ThemeMode mode;
        int selected;
    };
    // The theme changes alone in some steps, the selection alone in the others.
    const Step steps[] = {{"light", ThemeMode::light, 1},
                          {"light, the first chosen", ThemeMode::light, 0},
                          {"dark", ThemeMode::dark, 0},
                          {"dark, the second chosen", ThemeMode::dark, 1},
                          {"light again", ThemeMode::light, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        standIn.ctx.theme().setMode(step.mode);
        // jumpTo runs only when the selection differs, so a theme step changes nothing else.
        if (controller.selected() != step.selected) {
            controller.jumpTo(step.selected);
        }
        // The colours are read after the mode is set, so the expected values follow the current
        // theme.
        const TabbarTheme& colours = MyTheme::tabbar(tab);
        for (int i = 0; i < controller.length(); ++i) {
            SCOPED_TRACE(i);
            TabItem* item = tab->strip()->item(controller.tabs()[i].key);
            ASSERT_NE(item, nullptr);
            // The strip's item is searched for the icon and label by their object names.
            const auto* icon = item->findChild<QLabel*>("tabIcon");
            const auto* label = item->findChild<QLabel*>("tabLabel");
            ASSERT_TRUE(icon && label);
            const bool selected = i == step.selected;
            EXPECT_EQ(iconColour(icon), selected ? colours.selectedTabIconColor : colours.unselectedTabIconColor);
            EXPECT_EQ(label->palette().color(QPalette::WindowText),
                      selected ? colours.selectedTextColor : colours.unselectedTextColor);
        }
    }
}

TEST(TabStrip, ATooltipReadsAsTheLabelIsEvenWhenItLooksLikeMarkup)
{
    // Session labels carry the peer's alias and host name, which the peer's owner chooses.
    Host host(DesktopTabType::remoteScreen);
    // Each label contains tags, an entity-like ampersand or a bare "<".
    for (const QString& label : {QStringLiteral("<b>Office</b> & <img src=x>"), QStringLiteral("<h1>PC-01</h1>"),
                                QStringLiteral("plain 1 < 2")}) {
        SCOPED_TRACE(label.toStdString());
        host.controller.add(TabInfo{.key = label, .label = label, .page = new QWidget});
        // Compared through shownText, the tooltip must read as the raw label, with nothing taken
        // as markup.
        EXPECT_EQ(testsupport::shownText(host.item(label)->toolTip()), label);
    }
}

TEST(TabStrip, HiddenTabsAreOfferedInTheDropDownOfSessionKinds)
{
    // At 1400 px both tabs fit when the test starts.
    Host host(DesktopTabType::remoteScreen, 1400);
    for (const char* key : {"111111111", "222222222"}) {
        host.add(key);
    }
    WindowActionPanel* panel = host.tab->actionPanel();
    // Pending layout is run before the first check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.tab->invisibleTabKeys().isEmpty());
    EXPECT_FALSE(panel->dropDown()->isVisible());

    // Narrow the window until the second tab is less than three quarters visible.
    TabItem* second = host.item("222222222");
    QWidget* viewport = host.tab->strip()->viewport();
    double shown = 1.0;
    // The loop narrows the window by 4 px per step and stops once a key is hidden or the width
    // reaches 200.
    for (int width = 1400; width > 200 && host.tab->invisibleTabKeys().isEmpty(); width -= 4) {
        host.window->resize(width, 400);
        QCoreApplication::processEvents();
        const QRect g(second->mapTo(viewport, QPoint()), second->size());
        // shown is the visible fraction of the second item inside the viewport: 120 of 160 px
        // gives 0.75.
        shown = static_cast<double>(g.intersected(viewport->rect()).width()) / g.width();
        if (host.tab->invisibleTabKeys().isEmpty()) {
            // While no key is hidden, at least three quarters of the item must still show.
            EXPECT_GE(shown, 0.75);
        }
    }
    EXPECT_LT(shown, 0.75);
    ASSERT_EQ(host.tab->invisibleTabKeys(), QStringList{"222222222"});
    EXPECT_TRUE(panel->dropDown()->isVisible());
    EXPECT_EQ(panel->existingInvisibleTab(), QStringList{"222222222"});

    // Clicking the drop-down opens a menu with one row per hidden tab.
    QTest::mouseClick(panel->dropDown(), Qt::LeftButton);
    ASSERT_NE(panel->dropDownMenu(), nullptr);
    QList<QWidget*> rows = panel->dropDownMenu()->findChildren<QWidget*>("dropDownRow");
    ASSERT_EQ(rows.size(), 1);
    // Clicking the row selects that hidden tab.
    QTest::mouseClick(rows.first(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(host.controller.selectedTab()->key, QStringLiteral("222222222"));

    // Widening the window again has to empty the hidden list once the layout settles.
    host.window->resize(1400, 400);
    ASSERT_TRUE(spinUntil([&] { return host.tab->invisibleTabKeys().isEmpty(); }));
}

TEST(TabStrip, TerminalWindowsNeverOfferTheDropDown)
{
    // Six tabs in a 300 px window overflow the strip.
    Host host(DesktopTabType::terminal, 300);
    for (int i = 0; i < 6; ++i) {
        host.add(QStringLiteral("12345678%1_1").arg(i));
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(host.tab->invisibleTabKeys().isEmpty());
    // Even with tabs hidden, a terminal window reports no drop-down.
    EXPECT_FALSE(host.tab->actionPanel()->showTabDowndown());
    EXPECT_FALSE(host.tab->actionPanel()->dropDown()->isVisible());
}

TEST(ActionIcon, CloseButtonTurnsRedWithAWhiteGlyphInBothThemesAndInactiveIsGrey)
{
    // Each theme mode gets a fresh host.
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        Host host(DesktopTabType::remoteScreen);
        host.standIn.ctx.theme().setMode(mode);
        ActionIcon* close = host.tab->actionPanel()->closeButton();
        Host::hover(close);
        // The close button's hover colours are fixed values in both modes, while the minimize
        // button below takes its colours from the tab-bar theme.
        EXPECT_EQ(close->backgroundColor(), QColor::fromRgba(0xFFC42B1C));
        EXPECT_EQ(close->glyphColor(), QColor(Qt::white));
        ActionIcon* minimize = host.tab->actionPanel()->minimizeButton();
        Host::hover(minimize);
        EXPECT_EQ(minimize->backgroundColor(), MyTheme::tabbar(minimize).hoverColor);
        EXPECT_EQ(minimize->glyphColor(), MyTheme::tabbar(minimize).unselectedIconColor);
    }
    // A standalone ActionIcon built with an empty third argument has a fixed grey glyph.
    ActionIcon inactive(QStringLiteral("Settings"), app_icons::tabbarGlyph(app_icons::kSettings), {});
    EXPECT_EQ(inactive.glyphColor(), QColor::fromRgba(0xFF9E9E9E));
    // Its glyph renders into a non-null 12 px pixmap in that colour.
    EXPECT_FALSE(app_icons::pixmap(inactive.icon(), inactive.glyphColor(), 12).isNull());
}

TEST(DesktopTab, FullScreenHidesTheBarAndCompatibleModeDropsTheButtons)
{
    {
        Host host(DesktopTabType::remoteScreen);
        EXPECT_TRUE(host.tab->barArea()->isVisible());
        // Fullscreen hides the bar area, and leaving it shows the bar again.
        host.standIn.ctx.stateGlobal().setFullscreen(true, false);
        EXPECT_FALSE(host.tab->barArea()->isVisible());
        host.standIn.ctx.stateGlobal().setFullscreen(false, false);
        EXPECT_TRUE(host.tab->barArea()->isVisible());
    }
    {
        testsupport::StandInWindow standIn("{}");
        // With this build number isWin10 is false. The panel then has no close or minimize button,
        // the window keeps its frame, and a single tab shows no bar.
        standIn.ctx.setWindowsBuildNumber(7601);
        ShellWindow window(standIn.ctx);
        DesktopTabController controller(standIn.ctx, DesktopTabType::main);
        // The Home tab is added before the DesktopTab is built.
        controller.add(TabInfo{.key = "Home", .label = "Home", .page = new QWidget});
        auto* tab = new DesktopTab(controller);
        window.layout()->addWidget(tab);
        window.show();
        EXPECT_EQ(tab->actionPanel()->closeButton(), nullptr);
        EXPECT_EQ(tab->actionPanel()->minimizeButton(), nullptr);
        EXPECT_FALSE(tab->barArea()->isVisible()) << "one tab in compatible mode: no bar";
        EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_FALSE(isWin10(standIn.ctx));
    }
}
