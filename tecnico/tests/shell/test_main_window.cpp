// The real windows started as their launches start them, offscreen: the main window's tabs in
// each build, its bar, its close flow, the other launches, and theme changes between windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include "common/object_registry.h"
#include "common/platform_info.h"
#include "common/theme.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/ondaro/od_login.h"
#include "desktop/pages/ondaro/od_painel_page.h"
#include "desktop/widgets/tab_strip.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/window_action_panel.h"
#include "generated_bridge/talvoren_impl.h"
#include "launched.h"
#include "log_capture.h"
#include "models/ffi_bundle.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "utils/cm_window.h"

using shelltest::Launched;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// Scenario fragments that set the build flags. The tests show that outgoing-only gives the console
// tab plus Home, neither flag gives only Home, and incoming-only hides the settings button.
const QByteArray kTechnicians = R"({"flags": {"outgoing_only": true, "incoming_only": false}})";
const QByteArray kNeither = R"({"flags": {"outgoing_only": false, "incoming_only": false}})";
const QByteArray kIncoming = R"({"flags": {"outgoing_only": false, "incoming_only": true}})";

// Null when the launch produced no window, which is why callers assert the page before using it.
DesktopTabPage* tabPage(const Launched& l)
{
    return l.window() ? l.window()->findChild<DesktopTabPage*>() : nullptr;
}

QStringList stripLabels(DesktopTab* tab)
{
    QStringList out;
    for (TabItem* item : tab->strip()->items()) {
        out << item->displayedLabel();
    }
    return out;
}

// Keeps only event names with at least one handler, so a registered but empty group does not count
// as the window following that event.
QStringList handlerNames(WindowContext& ctx)
{
    QStringList out;
    for (const auto& group : ctx.platformFFI().handlerRegistry()) {
        if (!group.handlers.isEmpty()) {
            out << group.eventName;
        }
    }
    return out;
}

} // namespace

TEST(MainWindow, TechniciansBuildShowsTheConsoleAndHomeWithHomeSelected)
{
    Launched main({}, kTechnicians);
    ASSERT_TRUE(main.finished);
    ASSERT_TRUE(main.running->error().isEmpty()) << main.running->error().toStdString();
    ASSERT_TRUE(spinUntil([&] { return main.window()->isVisible(); }));
    DesktopTabPage* page = tabPage(main);
    ASSERT_NE(page, nullptr);
    DesktopTabController& c = page->controller();
    ASSERT_EQ(c.length(), 2);
    EXPECT_EQ(c.tabs()[0].key, QStringLiteral("Atendimentos"));
    EXPECT_EQ(c.tabs()[1].key, QStringLiteral("Home"));
    EXPECT_FALSE(c.tabs()[0].closable);
    EXPECT_NE(qobject_cast<OndaroPainelPage*>(c.tabs()[0].page.data()), nullptr);
    EXPECT_EQ(c.selectedTab()->key, QStringLiteral("Home"));
    EXPECT_EQ(stripLabels(page->tabHost()), (QStringList{"Atendimentos", "Home"}));
    for (TabItem* item : page->tabHost()->strip()->items()) {
        EXPECT_TRUE(item->toolTip().isEmpty()) << "main tabs have no tooltip";
    }
    // Polled because the page area may show the selected page only after pending events run.
    ASSERT_TRUE(spinUntil([&] { return page->tabHost()->pageArea()->currentWidget() == c.tabs()[1].page; }));
    EXPECT_TRUE(page->settingsButton()->isVisible());
    EXPECT_EQ(page->settingsButton()->tooltipText(), QStringLiteral("Settings"));
    EXPECT_EQ(page->tabHost()->barArea()->height(), 28);
    EXPECT_TRUE(main.window()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(main.window()->preventClose());
    // The title is whatever name the engine reports for the app, not a fixed string.
    EXPECT_EQ(main.window()->windowTitle(), main.ctx().engine().mainGetAppNameSync());
    EXPECT_EQ(main.ctx().launch().currentDesktopType, DesktopType::main);
    // The main window follows no engine "theme" or "language" event.
    EXPECT_FALSE(handlerNames(main.ctx()).contains("theme"));
    EXPECT_FALSE(handlerNames(main.ctx()).contains("language"));
    ASSERT_NE(globalFFI(main.ctx()), nullptr);
    // The session id must be a random, version 4, UUID.
    EXPECT_EQ(globalFFI(main.ctx())->sessionId().version(), QUuid::Random);
    EXPECT_EQ(RemoteCountState::value(main.ctx()), 1);
    EXPECT_TRUE(globalFFI(main.ctx())->serverModel.serviceStarted());
}

TEST(MainWindow, NeitherBuildHasOnlyHomeAndAnEmptyStrip)
{
    Launched main({}, kNeither);
    ASSERT_TRUE(main.finished);
    DesktopTabPage* page = tabPage(main);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->controller().length(), 1);
    EXPECT_EQ(page->controller().tabs()[0].key, QStringLiteral("Home"));
    // With Home as the only tab the strip shows no items, yet the bar, settings button and close
    // button remain.
    EXPECT_TRUE(page->tabHost()->strip()->items().isEmpty());
    EXPECT_TRUE(page->tabHost()->barArea()->isVisible());
    EXPECT_TRUE(page->settingsButton()->isVisible());
    EXPECT_NE(page->tabHost()->actionPanel()->closeButton(), nullptr);
}

TEST(MainWindow, AddingSettingsTwiceLeavesOneSettingsTab)
{
    Launched main({}, kTechnicians);
    ASSERT_TRUE(main.finished);
    DesktopTabPage* page = tabPage(main);
    ASSERT_NE(page, nullptr);
    // The button click adds and selects Settings on its general page. The later onAddSetting with
    // a key adds no second tab and does not move the open page; only switch2page does.
    QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
    DesktopTabPage::onAddSetting(main.ctx(), SettingsTabKey::network);
    DesktopTabController& c = page->controller();
    EXPECT_EQ(c.length(), 3);
    EXPECT_EQ(c.tabs()[2].key, QStringLiteral("Settings"));
    EXPECT_TRUE(c.tabs()[2].closable);
    EXPECT_EQ(c.selectedTab()->key, QStringLiteral("Settings"));
    auto* settings = qobject_cast<DesktopSettingPage*>(c.tabs()[2].page.data());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->currentPage(), SettingsTabKey::general);
    DesktopSettingPage::switch2page(main.ctx(), SettingsTabKey::about);
    EXPECT_EQ(settings->currentPage(), SettingsTabKey::about);
    EXPECT_EQ(c.length(), 3);
}

TEST(MainWindow, Switch2pageOpensMovesOrIgnoresAndClosingTheTabClearsTheRegistry)
{
    Launched main({}, kTechnicians);
    ASSERT_TRUE(main.finished);
    DesktopTabPage* page = tabPage(main);
    ASSERT_NE(page, nullptr);
    DesktopTabController& c = page->controller();
    WindowContext& ctx = main.ctx();

    // Closed: it opens on the tab.
    DesktopSettingPage::switch2page(ctx, SettingsTabKey::network);
    ASSERT_EQ(c.length(), 3);
    auto* settings = qobject_cast<DesktopSettingPage*>(c.tabs()[2].page.data());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->currentPage(), SettingsTabKey::network);

    // Open on another tab: it moves at once and the list follows.
    c.jumpTo(1);
    DesktopSettingPage::switch2page(ctx, SettingsTabKey::about);
    EXPECT_EQ(c.selectedTab()->key, QStringLiteral("Settings"));
    EXPECT_EQ(settings->currentPage(), SettingsTabKey::about);
    // The list row and the registered controller's index both equal the key's position in tabKeys,
    // so the two stay in step.
    EXPECT_EQ(settings->findChild<QListWidget*>("settingsTabList")->currentRow(),
              DesktopSettingPage::tabKeys(ctx).indexOf(SettingsTabKey::about));
    EXPECT_EQ(ctx.registry().find<SettingPageController>("settingPageController")->index(),
              DesktopSettingPage::tabKeys(ctx).indexOf(SettingsTabKey::about));

    // The technicians' build has no Security tab: nothing happens.
    DesktopSettingPage::switch2page(ctx, SettingsTabKey::safety);
    EXPECT_EQ(settings->currentPage(), SettingsTabKey::about);
    EXPECT_EQ(c.length(), 3);

    QPointer<DesktopSettingPage> gone(settings);
    c.closeBy(QStringLiteral("Settings"));
    // The tab controller deletes the page later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(gone.isNull());
    EXPECT_EQ(ctx.registry().find<SettingsSelectedTab>("settingPageTabKey"), nullptr);
    EXPECT_EQ(ctx.registry().find<SettingPageController>("settingPageController"), nullptr);
}

TEST(MainWindow, IncomingOnlyHidesSettingsAndSizesTheWindowPerTab)
{
    Launched main({}, kIncoming);
    ASSERT_TRUE(main.finished);
    DesktopTabPage* page = tabPage(main);
    ASSERT_NE(page, nullptr);
    ShellWindow* w = main.window();
    ASSERT_TRUE(spinUntil([&] { return w->isVisible(); }));
    EXPECT_FALSE(page->settingsButton()->isVisible());
    // The Home tab keeps a fixed size here, while the Settings tab below resizes the window and
    // allows resizing.
    EXPECT_FALSE(w->isResizable());

    DesktopTabPage::onAddSetting(main.ctx());
    EXPECT_EQ(w->size(), getIncomingOnlySettingsSize());
    EXPECT_TRUE(w->isResizable());
    page->controller().jumpToByKey(QStringLiteral("Home"));
    EXPECT_EQ(w->size(), getIncomingOnlyHomeSize(main.ctx())) << "the measured home pane with the frame";
    EXPECT_FALSE(w->isResizable());
    // On the incoming-only home tab the bar's clicks and the maximise button do nothing.
    EXPECT_FALSE(page->tabHost()->actionPanel()->maximizeButton()->isActive());
}

TEST(MainWindow, TwoQuickClicksOnTheBarMaximiseAndTwoMoreRestore)
{
    Launched main(
        {}, kTechnicians,
        [](testsupport::EngineOverrides& o) {
            // An interval of 60000 makes any two consecutive test clicks count as quick, whatever
            // the test's speed.
            o.answer("get_double_click_time", [](const auto&) { return dz::Value(int32_t{60000}); });
        },
        true);
    ASSERT_TRUE(main.finished);
    DesktopTab* tab = tabPage(main)->tabHost();
    QWidget* drag = tab->dragArea();
    // Five pixels from the right edge at mid-height, asserted to hit no child, so the clicks land
    // on the bar itself.
    const QPoint empty(drag->width() - 5, drag->height() / 2);
    ASSERT_EQ(drag->childAt(empty), nullptr) << "the point is on the bar's empty part";
    // Drops whatever start-up recorded, so only the clicks below are counted.
    main.operations->calls.clear();

    QTest::mouseClick(drag, Qt::LeftButton, {}, empty);
    // A single click alone asks for nothing; only the second quick click toggles.
    EXPECT_TRUE(main.operations->calls.isEmpty());
    QTest::mouseClick(drag, Qt::LeftButton, {}, empty);
    EXPECT_EQ(main.operations->calls, QStringList{"maximize"});
    // The shared maximised state is polled because it may update after the click returns.
    ASSERT_TRUE(spinUntil([&] { return main.ctx().stateGlobal().isMaximized(); }));
    EXPECT_EQ(tab->actionPanel()->maximizeButton()->message(), QStringLiteral("Restore"));

    // Each click is compared with the one before it, so a third quick click toggles again.
    QTest::mouseClick(drag, Qt::LeftButton, {}, empty);
    EXPECT_EQ(main.operations->calls, (QStringList{"maximize", "unmaximize"}));
    ASSERT_TRUE(spinUntil([&] { return !main.ctx().stateGlobal().isMaximized(); }));
    EXPECT_EQ(tab->actionPanel()->maximizeButton()->message(), QStringLiteral("Maximize"));
    QTest::mouseClick(drag, Qt::LeftButton, {}, empty);
    EXPECT_EQ(main.operations->calls, (QStringList{"maximize", "unmaximize", "maximize"}));

    // A click on a tab selects it and does not count as a bar click.
    main.operations->calls.clear();
    // Clicks on a tab item are taken by the item, so even two quick ones select the tab and reach
    // no window operation.
    TabItem* first = tab->strip()->items().first();
    QTest::mouseClick(first, Qt::LeftButton);
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_TRUE(main.operations->calls.isEmpty());
    EXPECT_EQ(tab->controller().selected(), 0);
}

TEST(MainWindow, ClosingTheMainWindowHidesIt)
{
    Launched main({}, kTechnicians);
    ASSERT_TRUE(main.finished);
    ShellWindow* w = main.window();
    ASSERT_TRUE(spinUntil([&] { return w->isVisible(); }));
    bool hiddenByUser = false;
    QObject::connect(w, &ShellWindow::hiddenByUser, [&] { hiddenByUser = true; });
    // The window's close prevention turns the close into a hide that emits hiddenByUser, leaving
    // both tabs in place.
    QTest::mouseClick(tabPage(main)->tabHost()->actionPanel()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return hiddenByUser; }));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(tabPage(main)->controller().length(), 2) << "the pages stay alive";
}

TEST(MainWindow, LeftShiftSetsTheShiftFlagAndRightShiftDoesNot)
{
    Launched main({}, kNeither);
    ASSERT_TRUE(main.finished);
    PeerTabModel& peers = globalFFI(main.ctx())->peerTabModel;
    QWidget* target = tabPage(main);
    // Builds a Shift key event with the given scan code, with the Shift modifier only on press,
    // and delivers it synchronously to the tab page.
    const auto send = [&](QEvent::Type type, quint32 scanCode) {
        QKeyEvent e(type, Qt::Key_Shift, type == QEvent::KeyPress ? Qt::ShiftModifier : Qt::NoModifier, scanCode, 0, 0);
        QCoreApplication::sendEvent(target, &e);
    };
    // Only the scan code 50 press and release change the flag; the 62 press and release leave it
    // as it was.
    send(QEvent::KeyPress, 62);
    EXPECT_FALSE(peers.shiftDown());
    send(QEvent::KeyPress, 50);
    EXPECT_TRUE(peers.shiftDown());
    send(QEvent::KeyRelease, 62);
    EXPECT_TRUE(peers.shiftDown());
    send(QEvent::KeyRelease, 50);
    EXPECT_FALSE(peers.shiftDown());
}

TEST(MainWindow, TheSystemTextSizeLeavesTheTextAsItIs)
{
    const QFont before = QApplication::font();
    QFont big = before;
    big.setPointSize(30);
    // The application font is raised before the launch, so the window's start-up sees it.
    QApplication::setFont(big);
    Launched main({}, kNeither);
    ASSERT_TRUE(main.finished);
    auto* label = new QLabel(QStringLiteral("text"), tabPage(main));
    label->ensurePolished();
    // A pixel size of 14 despite the 30 point application font shows the window sets its own text
    // size. The old font is restored afterwards for later tests.
    EXPECT_EQ(label->font().pixelSize(), 14);
    QApplication::setFont(before);
}

TEST(OtherLaunches, SessionWindowWhoseCloseCallbackDeclinesStaysOpenWithItsTabs)
{
    testsupport::StandInWindow standIn(kTechnicians);
    WindowContext& ctx = standIn.ctx;
    ctx.launch().currentWindowId = 4;
    ctx.launch().currentWindowType = WindowType::RemoteDesktop;
    auto window = std::make_unique<ShellWindow>(ctx);
    window->setPreventClose(true);
    DesktopTabController controller(ctx, DesktopTabType::remoteScreen);
    controller.add(TabInfo{.key = QStringLiteral("123"), .label = QStringLiteral("123"), .page = new QWidget});
    // Captured by reference, so changing it before the second close changes what the callback
    // returns.
    std::optional<bool> answer = false;
    int asked = 0;
    auto* tab = new DesktopTab(controller, DesktopTabOptions{.onWindowCloseButton = [&]() -> QCoro::Task<std::optional<bool>> {
                                   ++asked;
                                   co_return answer;
                               }});
    window->layout()->addWidget(tab);
    window->show();

    window->close();
    ASSERT_TRUE(spinUntil([&] { return asked == 1; }));
    // Lets any follow-up of the declined close run before visibility is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(controller.length(), 1);

    answer = std::nullopt;
    window->close();
    ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(controller.length(), 0);
}

TEST(OtherLaunches, BadStartArgumentsStopOnlyThatWindow)
{
    // A non-numeric window id and a non-JSON start argument each set an error and leave their own
    // window hidden.
    for (const QStringList& args : {QStringList{"multi_window", "x", "{}"}, QStringList{"multi_window", "3", "{oops"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        Launched w(args, kNeither);
        ASSERT_TRUE(w.finished);
        EXPECT_FALSE(w.running->error().isEmpty());
        EXPECT_FALSE(w.window()->isVisible());
    }
    Launched nothing({"multi_window", "7", ""}, kNeither);
    ASSERT_TRUE(nothing.finished);
    EXPECT_TRUE(nothing.running->error().isEmpty());
    EXPECT_FALSE(nothing.window()->isVisible());
    // An empty start argument is no error but opens no window and binds no engine.
    EXPECT_FALSE(nothing.ctx().platformFFI().hasFfiBind()) << "an unknown kind starts no engine";
}

TEST(OtherLaunches, InstallConnectionManagerAndSessionWindowsOpenTheirPages)
{
    {
        Launched install({"--silent", "--install"}, kNeither);
        ASSERT_TRUE(install.finished);
        EXPECT_TRUE(install.window()->isVisible());
        EXPECT_EQ(install.window()->size(), QSize(800, 600));
        // The install launch sets no desktop type, follows the engine's theme and language events
        // and closes normally.
        EXPECT_FALSE(install.ctx().launch().currentDesktopType.has_value());
        EXPECT_TRUE(handlerNames(install.ctx()).contains("theme"));
        EXPECT_TRUE(handlerNames(install.ctx()).contains("language"));
        EXPECT_FALSE(install.window()->preventClose());
    }
    {
        // One client, so the poll keeps the window shown.
        Launched cm({"--cm"}, R"({"flags": {"outgoing_only": false, "incoming_only": false},
                                  "cm_clients": [{"id": 1, "name": "Ana", "peer_id": "123456789"}]})");
        ASSERT_TRUE(cm.finished);
        EXPECT_TRUE(cm.window()->isVisible());
        EXPECT_EQ(cm.window()->size(), QSize(300, 490));
        EXPECT_FALSE(cm.window()->isResizable());
        EXPECT_EQ(cm.window()->windowOpacity(), 1.0);
        EXPECT_TRUE(cm.ctx().stateGlobal().cmReadyToShow());
        EXPECT_FALSE(cm.window()->preventClose());
        EXPECT_TRUE(handlerNames(cm.ctx()).contains("theme"));
    }
    {
        Launched hidden({"--cm"}, R"({"hide_cm": true})");
        ASSERT_TRUE(hidden.finished);
        EXPECT_FALSE(hidden.window()->isVisible());
        // hide_cm starts the window hidden at zero opacity; showCmWindow brings both back.
        EXPECT_EQ(hidden.window()->windowOpacity(), 0.0);
        EXPECT_TRUE(globalFFI(hidden.ctx())->serverModel.hideCm());
        waitForTask(showCmWindow(hidden.ctx()));
        EXPECT_TRUE(hidden.window()->isVisible());
        EXPECT_EQ(hidden.window()->windowOpacity(), 1.0);
        // A window manager that applies the minimise only now, after the window came back: the
        // window system minimises the window, not the program.
        hidden.window()->windowHandle()->setWindowState(Qt::WindowMinimized);
        // A minimise arriving after the show is undone, so the window ends neither minimised nor
        // hidden.
        EXPECT_TRUE(testsupport::spinUntil([&] { return !hidden.window()->isMinimized(); }));
        EXPECT_TRUE(hidden.window()->isVisible());
    }
    {
        {
            // No frame saved by an earlier test: the window opens at its default size.
            testsupport::StandInWindow clean(kTechnicians);
            waitForTask(clean.engine().setLocalUiOption("wm_outgoing_RemoteDesktop", ""));
        }
        Launched remote({"multi_window", "2", R"({"type":1,"id":"123456789"})"}, kTechnicians);
        ASSERT_TRUE(remote.finished);
        EXPECT_TRUE(remote.window()->isVisible());
        EXPECT_EQ(remote.window()->size(), QSize(1320, 760));
        // The window id comes from the second launch argument.
        EXPECT_EQ(remote.ctx().stateGlobal().windowId(), 2);
        EXPECT_TRUE(remote.window()->preventClose());
        // Once its tab is shown, the window is named after the peer.
        EXPECT_TRUE(testsupport::spinUntil(
            [&] { return remote.window()->windowTitle().startsWith("123456789 - Remote Desktop - "); }))
            << remote.window()->windowTitle().toStdString();
        auto* tab = remote.window()->findChild<DesktopTab*>();
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->controller().tabType(), DesktopTabType::remoteScreen);
        EXPECT_EQ(tab->controller().tabs().value(0).key, QStringLiteral("123456789"));
        // Unlike the main window's tabs, a session tab carries a tooltip.
        EXPECT_FALSE(tab->strip()->items().first()->toolTip().isEmpty());
    }
}

// Right after the connection manager was brought back, the program minimises it ("Accept") or
// hides it (its last client went): neither is taken for a window manager's late minimise.
TEST(OtherLaunches, TheConnectionManagerKeepsItsOwnMinimiseOrHideRightAfterShowing)
{
    // Hidden at start and kept as the program leaves it: the poll neither shows nor hides it.
    const QByteArray scenario = R"({"hide_cm": true,
        "cm_clients": [{"id": 1, "name": "Ana", "peer_id": "123456789", "authorized": true}]})";
    // Each case acts on a freshly shown window, then checks its predicate at once and again after
    // pending events.
    struct Case {
        const char* name;
        std::function<void(WindowContext&)> act;
        std::function<bool(QWidget*)> kept;
    };
    const Case cases[] = {
        {"minimised by Accept", [](WindowContext& ctx) { ctx.stateGlobal().windowOperations().minimize(-1); },
         [](QWidget* w) { return w->isMinimized(); }},
        {"hidden", [](WindowContext& ctx) { waitForTask(hideCmWindow(ctx)); },
         [](QWidget* w) { return !w->isVisible() && w->windowOpacity() == 0.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launched cm({"--cm"}, scenario);
        ASSERT_TRUE(cm.finished);
        waitForTask(showCmWindow(cm.ctx()));
        ASSERT_TRUE(cm.window()->isVisible());
        ASSERT_FALSE(cm.window()->isMinimized());
        c.act(cm.ctx());
        ASSERT_TRUE(c.kept(cm.window()));
        // Whatever the program's own change set going has run.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(c.kept(cm.window()));
    }
}

TEST(Themes, TheMainWindowsChangeReachesTheOtherWindowsThroughTheEngine)
{
    testsupport::ScenarioFile scenario(kTechnicians);
    auto main = runWindow({});
    auto remote = runWindow({"multi_window", "5", R"({"type":1,"id":"42"})"});
    ASSERT_TRUE(spinUntil([&] { return main->finished() && remote->finished(); }, 10000));
    ASSERT_TRUE(main->error().isEmpty() && remote->error().isEmpty());
    WindowContext& m = main->context();
    WindowContext& r = remote->context();
    // Both windows start light: the main one through the stored option, the session one by its own
    // mode.
    waitForTask(m.engine().mainSetLocalOption("theme", "light"));
    r.theme().setMode(ThemeMode::light);

    waitForTask(MyTheme::changeDarkMode(m, ThemeMode::dark));
    EXPECT_EQ(m.engine().mainGetLocalOption("theme"), QStringLiteral("dark"));
    EXPECT_TRUE(m.theme().isDark());
    // The session window is polled because the change reaches it only through the engine, not
    // directly.
    ASSERT_TRUE(spinUntil([&] { return r.theme().isDark(); })) << "the session window did not follow";
    EXPECT_EQ(main->window()->palette().color(QPalette::Window), MyTheme::colors(true).background);

    // A session window's own change stores nothing.
    waitForTask(MyTheme::changeDarkMode(r, ThemeMode::light));
    EXPECT_EQ(m.engine().mainGetLocalOption("theme"), QStringLiteral("dark"));
    EXPECT_TRUE(m.theme().isDark());
    // Resets the stored theme so later tests start without it.
    waitForTask(m.engine().mainSetLocalOption("theme", ""));
}

TEST(Themes, WithTheSystemPreferenceTheMainWindowFollowsTheSystemAndTellsTheEngine)
{
    // Watching main_change_theme records the arguments of each call without changing its answer.
    Launched main({}, kTechnicians, [](testsupport::EngineOverrides& o) { o.watch("main_change_theme"); });
    ASSERT_TRUE(main.finished);
    WindowContext& ctx = main.ctx();
    // An empty theme option makes the main window follow the system source.
    waitForTask(ctx.engine().mainSetLocalOption("theme", ""));
    main.system.dark = true;
    Q_EMIT main.system.changed();
    EXPECT_TRUE(ctx.theme().isDark());
    EXPECT_EQ(ctx.theme().mode(), ThemeMode::dark);
    ASSERT_TRUE(spinUntil([&] { return !main.overrides->calls("main_change_theme").empty(); }));
    // The engine is told of the change with "dark" as the only argument.
    EXPECT_EQ(main.overrides->calls("main_change_theme").back(), std::vector<std::string>{"dark"});

    // With a fixed preference the system's change changes nothing.
    waitForTask(ctx.engine().mainSetLocalOption("theme", "dark"));
    main.system.dark = false;
    Q_EMIT main.system.changed();
    EXPECT_TRUE(ctx.theme().isDark());
    waitForTask(ctx.engine().mainSetLocalOption("theme", ""));
}

TEST(MainWindow, SelectingTheConsoleTabPutsTheTypingInTheLoginUserField)
{
    Launched main({}, kTechnicians);
    ASSERT_TRUE(main.finished);
    ShellWindow* w = main.window();
    ASSERT_TRUE(spinUntil([&] { return w->isVisible(); }));
    DesktopTabPage* page = tabPage(main);
    ASSERT_NE(page, nullptr);
    auto* console = qobject_cast<OndaroPainelPage*>(page->controller().tabs()[0].page.data());
    ASSERT_NE(console, nullptr);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<OdLogin*>(console->conteudoAtual()) != nullptr; }));
    w->activateWindow();
    // The focus checks below need the window active, so the test waits for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));

    auto* usuario = console->findChild<QLineEdit*>(QStringLiteral("odUsuario"));
    ASSERT_NE(usuario, nullptr);
    // Two rounds check that focus returns to the user field each time the console tab is selected
    // again, not only the first time.
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        QTest::mouseClick(page->tabHost()->strip()->items()[0], Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return usuario->isVisible(); }));
        // On failure, the message names the class of whatever holds focus, or "none".
        EXPECT_TRUE(spinUntil([&] { return QApplication::focusWidget() == usuario; }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        QTest::mouseClick(page->tabHost()->strip()->items()[1], Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !usuario->isVisible(); }));
    }
}

TEST(OtherLaunches, TheInstallWindowSavesAFrameOnlyWhenTheUserMovesIt)
{
    Launched install({"--silent", "--install"}, kNeither,
                     [](testsupport::EngineOverrides& o) { o.watch("set_local_ui_option"); });
    ASSERT_TRUE(install.finished);
    ASSERT_TRUE(install.window()->isVisible());
    // Counts only calls whose first argument, the option key, starts with "wm_", the saved-frame
    // keys.
    const auto frameWrites = [&] {
        int n = 0;
        for (const auto& args : install.overrides->calls("set_local_ui_option")) {
            n += !args.empty() && QString::fromStdString(args[0]).startsWith("wm_");
        }
        return n;
    };
    // Saved frames are written a second after the last change: the start-up's size and centring
    // would show by then.
    EXPECT_FALSE(spinUntil([&] { return frameWrites() > 0; }, 2000))
        << "the start-up wrote a frame the next normal start would open with";
    install.window()->move(install.window()->pos() + QPoint(40, 30));
    // The move by 40 by 30 must trigger a save within 3000.
    EXPECT_TRUE(spinUntil([&] { return frameWrites() > 0; }, 3000)) << "a move of the user's is saved";
    // The later tests of this binary start without it.
    const std::vector<std::vector<std::string>> written = install.overrides->calls("set_local_ui_option");
    // Writes an empty value for each recorded key, clearing the frames this test caused.
    for (const auto& args : written) {
        waitForTask(install.ctx().engine().setLocalUiOption(QString::fromStdString(args[0]), QString()));
    }
}
