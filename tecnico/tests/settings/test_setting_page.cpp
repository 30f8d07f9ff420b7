// The settings page on the stand-in: which tabs a build offers, the selected tab and its
// registry entries, the blocking against a controlling peer, the option rows, and the Account,
// Printer and About tabs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QKeySequence>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QRadioButton>
#include <QTest>

#include "../dialogs/dialog_fixture.h"
#include "common/object_registry.h"
#include "common/state_model.h"
#include "common/theme.h"
#include "common/widgets/setting_widgets.h"
#include "desktop/pages/desktop_setting_display.h"
#include "desktop/pages/desktop_setting_general.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/widgets/custom_scale_controls.h"
#include "desktop/pages/desktop_setting_rows.h"
#include "desktop/pages/desktop_setting_tabs.h"
#include "desktop/widgets/setting_controls.h"
#include "qt_printers.h"
#include "virtual_clock.h"

using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// Outgoing only and not incoming only; this is SettingsWindow's default scenario, whose tabs, per
// the first tab case, are General, Network, Display, Account, Printer and About.
const QByteArray kTechnicians = R"({"flags": {"outgoing_only": true, "incoming_only": false}})";

// A window with the global bundle, its overlay and a virtual clock.
struct SettingsWindow {
    // Builds the dialog window on the scenario and records the six engine calls the tests count.
    // It then runs the caller's set-up so that set-up can add answers of its own.
    explicit SettingsWindow(const QByteArray& scenario = kTechnicians,
                            const std::function<void(testsupport::EngineOverrides&)>& setUp = {})
        : w(scenario, [setUp](testsupport::EngineOverrides& o) {
            for (const char* f : {"main_get_common", "main_check_mouse_time", "main_get_option", "main_set_option",
                                  "main_set_local_option", "main_set_common"}) {
                o.watch(f);
            }
            if (setUp) {
                setUp(o);
            }
        })
    {
        auto owned = std::make_unique<testsupport::VirtualClock>();
        clock = owned.get();
        w.ctx().setClock(std::move(owned));
        // The baseline is read once the clock is installed and before any page exists; later
        // checks that a deleted widget left no timer compare against it.
        idle = clock->pendingCount();
    }
    WindowContext& ctx() { return w.ctx(); }
    // Puts a widget into the window, shown.
    template <typename T>
    T* place(T* widget)
    {
        // On first use a vertical layout is created on the page (a QVBoxLayout built with a parent
        // installs itself there), and later widgets stack in it. Events are drained after show so
        // the work the widget queued at start has run before the test looks.
        w.page->layout() ? void() : void(new QVBoxLayout(w.page));
        w.page->layout()->addWidget(widget);
        widget->show();
        QCoreApplication::processEvents();
        return widget;
    }
    // Counts the recorded calls of one of the watched functions.
    size_t calls(const char* fn) { return w.standIn.overrides.calls(fn).size(); }
    // Reads an option through the engine and waits for the answer.
    QString option(const char* key) { return waitForTask(ctx().engine().mainGetOption(QString::fromLatin1(key))); }

    dialogtest::DialogWindow w;
    testsupport::VirtualClock* clock = nullptr;
    // The timers the window keeps without any page (the server model's poll).
    int idle = 0;
};

QString keyName(SettingsTabKey k)
{
    return settingsTabLabel(k);
}

// Turns tab keys into their labels so whole tab lists compare as text and read plainly in failure
// messages.
QStringList names(const QList<SettingsTabKey>& keys)
{
    QStringList out;
    for (auto k : keys) {
        out << keyName(k);
    }
    return out;
}

QLabel* labelNamed(QWidget* root, const char* name)
{
    return root->findChild<QLabel*>(QString::fromLatin1(name));
}

} // namespace

TEST(SettingsTabs, TheBuildDecidesWhichTabsExist)
{
    struct Case {
        const char* name;
        QByteArray scenario;
        QStringList tabs;
    };
    // Outgoing only drops Security, and incoming only drops Display. disable_settings leaves only
    // General, Display, Account and About, and disable_account drops Account. The
    // "hide-…-settings" built-in options set to "Y" drop their tabs.
    const Case cases[] = {
        {"technicians: outgoing only, no Security", kTechnicians,
         {"General", "Network", "Display", "Account", "Printer", "About"}},
        {"both directions", R"({"flags": {"outgoing_only": false}})",
         {"General", "Security", "Network", "Display", "Account", "Printer", "About"}},
        {"incoming only: no Display", R"({"flags": {"outgoing_only": false, "incoming_only": true}})",
         {"General", "Security", "Network", "Account", "Printer", "About"}},
        {"settings disabled", R"({"flags": {"outgoing_only": false, "disable_settings": true}})",
         {"General", "Display", "Account", "About"}},
        {"account disabled", R"({"flags": {"disable_account": true}})",
         {"General", "Network", "Display", "Printer", "About"}},
        {"hidden general: Security first",
         R"({"flags": {"outgoing_only": false}, "buildin_options": {"hide-general-settings": "Y"}})",
         {"Security", "Network", "Display", "Account", "Printer", "About"}},
        {"hidden security, network and printer",
         R"({"flags": {"outgoing_only": false}, "buildin_options": {"hide-security-settings": "Y",
            "hide-network-settings": "Y", "hide-remote-printer-settings": "Y"}})",
         {"General", "Display", "Account", "About"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::StandInWindow w(c.scenario);
        // tabKeys and tabInfos must agree, with one info per key.
        EXPECT_EQ(names(DesktopSettingPage::tabKeys(w.ctx)), c.tabs);
        EXPECT_EQ(DesktopSettingPage::tabInfos(w.ctx).size(), c.tabs.size());
    }
}

TEST(SettingsPage, OpensOnTheFirstTabForAHiddenOneAndTheSelectionFollowsThePages)
{
    SettingsWindow s;
    // The safety key is asked for, but kTechnicians has no Security tab, so the page opens on
    // General at index 0.
    auto* page = s.place(new DesktopSettingPage(s.ctx(), SettingsTabKey::safety));
    // While the page lives it publishes its selected tab and its controller in the context
    // registry under these names; both are looked up again after the page is deleted.
    auto* selected = s.ctx().registry().find<SettingsSelectedTab>("settingPageTabKey");
    auto* controller = s.ctx().registry().find<SettingPageController>("settingPageController");
    ASSERT_NE(selected, nullptr);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(page->currentPage(), SettingsTabKey::general);
    EXPECT_EQ(controller->index(), 0);

    // A programmatic switch of the page area moves the selection and the list.
    controller->jumpToPage(4);
    EXPECT_EQ(selected->value(), SettingsTabKey::printer);
    auto* list = page->findChild<QListWidget*>("settingsTabList");
    EXPECT_EQ(list->currentRow(), 4);
    // A click in the list jumps there at once.
    list->setCurrentRow(1);
    EXPECT_EQ(controller->index(), 1);
    EXPECT_EQ(selected->value(), SettingsTabKey::network);
    // The sizes are fixed: each list row is 42 high and the list's container 200 wide.
    EXPECT_EQ(list->item(1)->sizeHint().height(), 42);
    EXPECT_EQ(list->parentWidget()->width(), 200);

    // Closing the page takes both entries out and stops the poll.
    s.clock->advance(0);
    QCoreApplication::processEvents();
    delete page;
    EXPECT_EQ(s.ctx().registry().find<SettingsSelectedTab>("settingPageTabKey"), nullptr);
    EXPECT_EQ(s.ctx().registry().find<SettingPageController>("settingPageController"), nullptr);
    QCoreApplication::processEvents();
    const size_t polls = s.calls("main_get_common");
    s.clock->advance(5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.calls("main_get_common"), polls);
    EXPECT_EQ(s.clock->pendingCount(), s.idle);
}

TEST(SettingsPage, APeerWithVideoThatMayNotChangeSettingsCoversThePage)
{
    SettingsWindow s;
    // "view" access together with a video connection count of 1 makes the page blockable; the zero
    // advance lets that check run.
    waitForTask(s.ctx().engine().mainSetOption("access-mode", "view"));
    auto* page = s.place(new DesktopSettingPage(s.ctx(), SettingsTabKey::printer));
    s.ctx().stateGlobal().setVideoConnCount(1);
    s.clock->advance(0);
    ASSERT_TRUE(spinUntil([&] { return page->canBeBlockedFlag().value(); }));
    EXPECT_TRUE(page->outerBlocked().value());
    EXPECT_TRUE(page->findChild<QWidget*>("dimmedBlockCover")->isVisible());

    auto* autoPrint = page->findChild<OptionCheckBox*>("optionCheckBox_allow-printer-auto-print");
    ASSERT_NE(autoPrint, nullptr);
    ASSERT_TRUE(autoPrint->isVisible());
    const auto local = [&s] { return s.ctx().engine().mainGetLocalOption("allow-printer-auto-print"); };
    // Through the window, as a person clicks: whatever lies on top takes the press.
    const auto click = [&] {
        // The point 8,8 inside the check box is mapped into top-level coordinates because the
        // press is delivered to the window's handle.
        QWidget* top = s.w.window.get();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, autoPrint->checkBox()->mapTo(top, QPoint(8, 8)));
    };
    click();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.calls("main_set_local_option"), 0u);

    // The connection ends: the page works again.
    s.ctx().stateGlobal().setVideoConnCount(0);
    EXPECT_FALSE(page->outerBlocked().value());
    EXPECT_FALSE(page->findChild<QWidget*>("dimmedBlockCover")->isVisible());
    click();
    ASSERT_TRUE(spinUntil([&] { return autoPrint->checkBox()->isChecked(); }));
    EXPECT_EQ(local(), "Y");
}

TEST(SettingsPage, RecentRemoteMouseBlocksOnlyWhileSettingsCanBeBlocked)
{
    SettingsWindow s;
    auto* page = s.place(new DesktopSettingPage(s.ctx(), SettingsTabKey::general));
    // Entering this widget starts the mouse time check; the Enter event is sent directly instead
    // of moving the pointer.
    auto* remote = page->findChild<QWidget*>("remoteBlock");
    ASSERT_NE(remote, nullptr);
    const auto enter = [&] {
        QEvent e(QEvent::Enter);
        QApplication::sendEvent(remote, &e);
    };
    // The remote mouse moves while the check waits; well ahead of now, as a loaded machine can take
    // longer than the check's window to get there.
    const auto mouseNow = [] {
        testsupport::StandIn::hook<void (*)(double)>("test_set_mouse_time")(
            double(QDateTime::currentMSecsSinceEpoch() + 5000));
    };

    // "view" access: the remote mouse moved just now blocks; leaving unblocks.
    waitForTask(s.ctx().engine().mainSetOption("access-mode", "view"));
    // With "view" access and a fresh mouse time, entering blocks. The Leave event below clears the
    // block with no spinning.
    mouseNow();
    enter();
    ASSERT_TRUE(spinUntil([&] { return page->block().value(); }));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(remote, &leave);
    EXPECT_FALSE(page->block().value());

    // Back in the foreground, the check runs again.
    mouseNow();
    // Emitting applicationStateChanged with Active reruns the check without entering the widget
    // again.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(spinUntil([&] { return page->block().value(); }));

    // Full access with remote changes allowed: never blocked, the mouse time is not even asked.
    // Still blocked from above, so only this check can lift it.
    waitForTask(s.ctx().engine().mainSetOption("access-mode", "full"));
    waitForTask(s.ctx().engine().mainSetOption("allow-remote-config-modification", "Y"));
    // The counts are taken before entering. The test waits for two more option reads and then for
    // the block to lift, and the mouse time count must not have moved.
    const size_t checks = s.calls("main_check_mouse_time");
    const size_t reads = s.calls("main_get_option");
    mouseNow();
    enter();
    ASSERT_TRUE(spinUntil([&] { return s.calls("main_get_option") >= reads + 2; }));
    ASSERT_TRUE(spinUntil([&] { return !page->block().value(); }));
    EXPECT_EQ(s.calls("main_check_mouse_time"), checks);
}

TEST(OptionRows, TheBoxShowsAndStoresByKeyFamilyReverseFakeAndFixedRules)
{
    struct Case {
        const char* name;
        QByteArray scenario;
        const char* key;
        const char* stored;
        OptionCheckBoxOptions options;
        bool shown;
        bool reacts;
        const char* storedAfterClick;
        bool shownAfterClick;
        std::optional<bool> updated;
    };
    // custom sets the custom client flag; fixed lists "enable-abc" as fixed by the build.
    const QByteArray custom = R"({"flags": {"custom_client": true}})";
    const QByteArray fixed = R"({"fixed_options": ["enable-abc"]})";
    // In a plain client an empty "allow-" key reads off and a click stores "Y", while an empty
    // "enable-" key reads on and a click stores "N". reverse shows "enable-lan-discovery" off, a
    // click stores "N", and update gets false. A custom client turns "enable-" on with "Y" and
    // "allow-" off with "N".
    const Case cases[] = {
        {"allow- reads empty as off", kTechnicians, "allow-remote-config-modification", "", {}, false, true, "Y", true, true},
        {"enable- reads empty as on", kTechnicians, "enable-keyboard", "", {}, true, true, "N", false, false},
        {"reverse shows the negation and stores it", kTechnicians, "enable-lan-discovery", "", {.reverse = true}, false,
         true, "N", true, false},
        {"a custom client stores Y to turn enable- on", custom, "enable-keyboard", "N", {}, false, true, "Y", true, true},
        {"a custom client stores N to turn allow- off", custom, "allow-remote-config-modification", "Y", {}, true, true,
         "N", false, false},
        {"another key", kTechnicians, "direct-server", "", {}, false, true, "Y", true, true},
        {"a fake value is shown and disables", kTechnicians, "allow-x", "", {.fakeValue = true}, true, false, "", true,
         std::nullopt},
        {"disabled", kTechnicians, "allow-x", "Y", {.enabled = false}, true, false, "Y", true, std::nullopt},
        {"fixed by the build", fixed, "enable-abc", "N", {}, false, false, "N", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsWindow s(c.scenario);
        // The stores are emptied after the window is built, so only the case's value is there when
        // the row reads it.
        testsupport::StandIn::resetWithEmptyStores();
        waitForTask(s.ctx().engine().mainSetOption(QString::fromLatin1(c.key), QString::fromLatin1(c.stored)));
        std::optional<bool> updated;
        OptionCheckBoxOptions options = c.options;
        // The case's options are copied so that an update callback can be added to record the
        // delivered value; it stays empty when the row never calls it.
        options.update = [&updated](bool v) { updated = v; };
        auto* row = s.place(new OptionCheckBox(s.ctx(), QStringLiteral("Label"), QString::fromLatin1(c.key), options));
        EXPECT_EQ(row->checkBox()->isChecked(), c.shown);
        EXPECT_EQ(row->reacts(), c.reacts);
        EXPECT_EQ(row->checkBox()->isEnabled(), c.reacts);
        const size_t writes = s.calls("main_set_option");
        // The click lands on the label; for a reacting row that alone toggles the box and makes
        // exactly one write.
        QTest::mouseClick(row->label(), Qt::LeftButton);
        if (c.reacts) {
            ASSERT_TRUE(spinUntil([&] { return updated.has_value(); }));
            EXPECT_EQ(s.calls("main_set_option"), writes + 1);
        } else {
            // Rows that do not react (a fake value, disabled, fixed by the build) also get a click
            // on the box itself, and still nothing is written and update is never called.
            QTest::mouseClick(row->checkBox(), Qt::LeftButton);
            QCoreApplication::processEvents();
            EXPECT_EQ(s.calls("main_set_option"), writes);
        }
        EXPECT_EQ(s.option(c.key), QString::fromLatin1(c.storedAfterClick));
        EXPECT_EQ(row->checkBox()->isChecked(), c.shownAfterClick);
        EXPECT_EQ(updated, c.updated);
    }

    // A fixed option's label is not greyed; a disabled one's is (in the colour the window's
    // theme gives greyed labels).
    SettingsWindow s(fixed);
    // Light mode is set before the rows are built, so the colours compared come from one known
    // theme.
    s.ctx().theme().setMode(ThemeMode::light);
    auto* fixedRow = s.place(new OptionCheckBox(s.ctx(), "Label", "enable-abc"));
    auto* plainRow = s.place(new OptionCheckBox(s.ctx(), "Label", "enable-other"));
    auto* disabledRow = s.place(new OptionCheckBox(s.ctx(), "Label", "enable-other", {.enabled = false}));
    // A fixed option's label keeps the plain colour even though its box does not react; only
    // enabled false greys the label.
    EXPECT_EQ(fixedRow->label()->palette().color(QPalette::WindowText), plainRow->label()->palette().color(QPalette::WindowText));
    EXPECT_NE(disabledRow->label()->palette().color(QPalette::WindowText),
              plainRow->label()->palette().color(QPalette::WindowText));
}

TEST(OptionRows, TheValueReadBackIsShownNotTheOneClicked)
{
    SettingsWindow s;
    // The getter always returns false and the setter does nothing, so the box's state after the
    // click can only come from the read-back.
    bool stored = false;
    auto* row = s.place(new OptionCheckBox(s.ctx(), "Label", "allow-x",
                                           {.optGetter = [&stored] { return stored; },
                                            .optSetter = [](QString, bool) -> QCoro::Task<void> { co_return; }}));
    QTest::mouseClick(row->checkBox(), Qt::LeftButton);
    // The click first checks the box, then the row reads back false and unchecks it. Extra event
    // processing confirms that no later update checks it again.
    ASSERT_TRUE(spinUntil([&] { return !row->checkBox()->isChecked(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->checkBox()->isChecked());
}

TEST(AccountTabPage, LoggingInAndOutRebuildsTheCardInPlace)
{
    SettingsWindow s;
    auto* tab = s.place(new AccountTab(s.ctx()));
    // Several buttons of this name may exist at once, so the last visible one is taken; the result
    // is null if none is visible.
    const auto button = [&] {
        QPushButton* b = nullptr;
        for (auto* c : tab->findChildren<QPushButton*>("accountButton")) {
            if (c->isVisible()) {
                b = c;
            }
        }
        return b;
    };
    ASSERT_NE(button(), nullptr);
    EXPECT_EQ(button()->text(), "Login");
    EXPECT_EQ(tab->findChild<QFrame*>("accountUserBox"), nullptr);

    // Login opens the dialog tagged "login-dialog", which is dismissed. The user name is then set
    // directly on the user model.
    button()->click();
    ASSERT_TRUE(spinUntil([&] { return s.w.dm().existing("login-dialog"); })) << "Login opens the login dialog";
    s.w.dm().dismissByTag("login-dialog");
    // Logged in as a login would leave it (the login itself is the account tests' to drive).
    s.w.ffi->userModel.userName.setValue("tecnico1");
    // With no display name, the button and the display name label use the user name, and the
    // handle label puts "@" before it.
    ASSERT_TRUE(spinUntil([&] { return button() && button()->text() == "Logout (tecnico1)"; }));
    ASSERT_TRUE(spinUntil([&] { return tab->findChild<QLabel*>("accountHandle") != nullptr; }));
    EXPECT_EQ(tab->findChild<QLabel*>("accountHandle")->text(), "@tecnico1");
    EXPECT_EQ(tab->findChild<QLabel*>("accountDisplayName")->text(), "tecnico1");

    // With both names set, the button shows the display name followed by the handle in
    // parentheses.
    s.w.ffi->userModel.displayName.setValue("Ana Lima");
    s.w.ffi->userModel.userName.setValue("ana");
    ASSERT_TRUE(spinUntil([&] { return button() && button()->text() == "Logout (Ana Lima (@ana))"; }));

    // Logout first asks for confirmation. The test waits for any dialog and presses its visible
    // OK, after which the button reads "Login" again.
    button()->click();
    ASSERT_TRUE(spinUntil([&] { return !s.w.dm().tags().isEmpty(); }));
    for (auto* b : s.w.window->findChildren<QPushButton*>()) {
        if (b->isVisible() && b->text() == "OK") {
            b->click();
            break;
        }
    }
    ASSERT_TRUE(spinUntil([&] { return button() && button()->text() == "Login"; }));
}

TEST(PrinterTabPage, TheOutgoingCardFollowsSupportInstallationAndTheDriver)
{
    struct Case {
        const char* name;
        QByteArray scenario;
        const char* text; // nullptr: the driver block
    };
    // Without driver support, or without installation, a message takes the block's place.
    // Installed without the driver shows the block with its tip. With the driver installed, the
    // ready message shows.
    const Case cases[] = {
        {"no driver support", R"({})", "This system does not support the printer driver."},
        {"not installed", R"({"printer_driver_supported": true})", 
         "Install Ondaro-Tecnico on this computer to print remote documents here."},
        {"driver missing", R"({"printer_driver_supported": true, "installed": true})", nullptr},
        {"ready", R"({"printer_driver_supported": true, "installed": true, "printer_driver_installed": true})",
         "The Ondaro-Tecnico printer is installed and ready."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsWindow s(c.scenario);
        auto* tab = s.place(new PrinterTab(s.ctx()));
        auto* block = tab->findChild<PrinterDriverBlock*>();
        if (!c.text) {
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(labelNamed(block, "printerNotInstalledTip")->isVisible());
            EXPECT_EQ(labelNamed(block, "printerNotInstalledTip")->text(), "The Ondaro-Tecnico printer is not installed.");
        } else {
            EXPECT_EQ(block, nullptr);
            bool found = false;
            for (auto* l : tab->findChildren<QLabel*>()) {
                // The case passes if any label in the tab has exactly the case's text.
                found = found || l->text() == QString::fromLatin1(c.text);
            }
            EXPECT_TRUE(found);
        }
    }
}

TEST(PrinterTabPage, AFailedInstallShowsTheMessageUntilTheNextPressAndOneHandlerIsLeft)
{
    SettingsWindow s(R"({"printer_driver_supported": true, "installed": true, "printer_install_error": "Driver refused"})");
    auto* tab = s.place(new PrinterTab(s.ctx()));
    auto* block = tab->findChild<PrinterDriverBlock*>();
    ASSERT_NE(block, nullptr);
    // The engine's answer, as its global event stream hands it on.
    const auto answer = [&s](const char* json) {
        waitForTask(s.ctx().platformFFI().tryHandle(QJsonDocument::fromJson(json).object()));
    };
    // The install press sends one main_set_common call with "install-printer" and an empty value.
    // The failed answer then shows its message and hides the not-installed tip.
    tab->findChild<QPushButton*>("installPrinterButton")->click();
    ASSERT_TRUE(spinUntil([&] { return s.calls("main_set_common") == 1; }));
    answer(R"({"name":"install-printer-res","success":false,"msg":"Driver refused"})");
    ASSERT_TRUE(spinUntil([&] { return block->installError().value() == "Driver refused"; }));
    EXPECT_TRUE(labelNamed(block, "printerInstallError")->isVisible());
    EXPECT_EQ(labelNamed(block, "printerInstallError")->text(), "Driver refused");
    EXPECT_FALSE(labelNamed(block, "printerNotInstalledTip")->isVisible());
    EXPECT_EQ(s.w.standIn.overrides.calls("main_set_common").back(), (std::vector<std::string>{"install-printer", ""}));

    // The next press clears the message at once.
    s.w.standIn.overrides.hold("main_set_common");
    tab->findChild<QPushButton*>("installPrinterButton")->click();
    EXPECT_TRUE(block->installError().value().isEmpty());
    EXPECT_TRUE(labelNamed(block, "printerNotInstalledTip")->isVisible());
    s.w.standIn.overrides.release("main_set_common");

    // A second build replaces the handler; a handler whose block is gone writes nowhere.
    auto* second = s.place(new PrinterTab(s.ctx()));
    int handlers = 0;
    for (const auto& group : s.ctx().platformFFI().handlerRegistry()) {
        if (group.eventName == "install-printer-res") {
            handlers += int(group.handlers.size());
        }
    }
    EXPECT_EQ(handlers, 1);
    // After the second tab is deleted, a late answer reaches no block. The first block's error
    // stays empty, because its handler was replaced and the second tab's block is gone.
    delete second;
    answer(R"({"name":"install-printer-res","success":false,"msg":"late"})");
    EXPECT_TRUE(block->installError().value().isEmpty());
}

TEST(PrinterTabPage, ASuccessfulInstallRedrawsAndAsksAgain)
{
    {
        // A successful answer makes the tab show the ready message in a visible label.
        SettingsWindow s(R"({"printer_driver_supported": true, "installed": true})");
        auto* tab = s.place(new PrinterTab(s.ctx()));
        tab->findChild<QPushButton*>("installPrinterButton")->click();
        ASSERT_TRUE(spinUntil([&] { return s.calls("main_set_common") == 1; }));
        waitForTask(s.ctx().platformFFI().tryHandle(QJsonObject{{"name", "install-printer-res"}, {"success", true}}));
        ASSERT_TRUE(spinUntil([&] {
            for (auto* l : tab->findChildren<QLabel*>()) {
                if (l->isVisible() && l->text() == "The Ondaro-Tecnico printer is installed and ready.") {
                    return true;
                }
            }
            return false;
        }));
    }
    // The engine still reports the driver missing: the block again, with its tip.
    SettingsWindow s(R"({"printer_driver_supported": true, "installed": true})", [](testsupport::EngineOverrides& o) {
        // Only "is-support-printer-driver" answers "true"; every other synchronous common query
        // answers "false".
        o.answer("main_get_common_sync", [](const std::vector<std::string>& args) {
            return dz::Value(std::string(args.at(0) == "is-support-printer-driver" ? "true" : "false"));
        });
    });
    auto* tab = s.place(new PrinterTab(s.ctx()));
    auto* first = tab->findChild<PrinterDriverBlock*>();
    tab->findChild<QPushButton*>("installPrinterButton")->click();
    ASSERT_TRUE(spinUntil([&] { return s.calls("main_set_common") == 1; }));
    waitForTask(s.ctx().platformFFI().tryHandle(QJsonObject{{"name", "install-printer-res"}, {"success", true}}));
    // After success the tab builds a new driver block instead of reusing the first. The test waits
    // for a visible block other than the first and checks that the new ones start with no install
    // error.
    ASSERT_TRUE(spinUntil([&] {
        auto blocks = tab->findChildren<PrinterDriverBlock*>();
        return std::any_of(blocks.begin(), blocks.end(), [first](auto* b) { return b != first && b->isVisible(); });
    }));
    for (auto* b : tab->findChildren<PrinterDriverBlock*>()) {
        if (b != first) {
            EXPECT_TRUE(b->installError().value().isEmpty());
        }
    }
}

TEST(PrinterTabPage, IncomingJobsFollowTheStoredAction)
{
    struct Case {
        const char* name;
        const char* action;
        const char* selectedName;
        bool comboEnabled;
        bool autoPrintEnabled;
        const char* comboShown;
    };
    // "dismiss" disables both the combo and the auto-print row. An empty action (the default
    // printer) disables only the combo, and "selected" enables both. Each time the combo shows the
    // stored name P2.
    const Case cases[] = {
        {"dismiss", "dismiss", "P2", false, false, "P2"},
        {"the default printer", "", "P2", false, true, "P2"},
        {"the selected printer", "selected", "P2", true, true, "P2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsWindow s(R"({"printers": ["P1", "P2"]})");
        // The stores are emptied after the window is built, and both local options are written
        // before the tab reads them.
        testsupport::StandIn::resetWithEmptyStores();
        waitForTask(s.ctx().engine().mainSetLocalOption("printer-incomming-job-action", QString::fromLatin1(c.action)));
        waitForTask(s.ctx().engine().mainSetLocalOption("printer-selected-name", QString::fromLatin1(c.selectedName)));
        auto* tab = s.place(new PrinterTab(s.ctx()));
        auto* combo = tab->findChild<ComboBox*>("printerCombo");
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->comboBox()->isEnabled(), c.comboEnabled);
        EXPECT_EQ(combo->shownValue(), QString::fromLatin1(c.comboShown));
        auto* autoPrint = tab->findChild<OptionCheckBox*>("optionCheckBox_allow-printer-auto-print");
        EXPECT_EQ(autoPrint->reacts(), c.autoPrintEnabled);
    }

    // Choosing "selected" stores it and enables the combo.
    {
    SettingsWindow s(R"({"printers": ["P1"]})");
    testsupport::StandIn::resetWithEmptyStores();
    waitForTask(s.ctx().engine().mainSetLocalOption("printer-selected-name", "P1"));
    auto* tab = s.place(new PrinterTab(s.ctx()));
    // Clicking the radio stores "selected"; the combo is looked up again inside the loop because
    // the tab may rebuild it.
    tab->findChild<SettingRadio*>("settingRadio_selected")->button()->click();
    ASSERT_TRUE(spinUntil([&] {
        auto* combo = tab->findChild<ComboBox*>("printerCombo");
        return s.ctx().engine().mainGetLocalOption("printer-incomming-job-action") == "selected" && combo
            && combo->isVisible() && combo->comboBox()->isEnabled();
    }));
    }

    // Without printers there is no combo.
    SettingsWindow none(R"({"printers": []})");
    auto* empty = none.place(new PrinterTab(none.ctx()));
    EXPECT_EQ(empty->findChild<ComboBox*>("printerCombo"), nullptr);
}

TEST(AboutTabPage, ShowsTheFiveAnswersOrNothing)
{
    {
        SettingsWindow s;
        auto* tab = s.place(new AboutTab(s.ctx()));
        // The labels appear only once the answers arrive, so the test spins for the version label
        // and then compares against the same engine answers. Build date and fingerprint are
        // checked only by their prefixes.
        ASSERT_TRUE(spinUntil([&] { return labelNamed(tab, "about_Version") != nullptr; }));
        const QString version = waitForTask(s.ctx().engine().mainGetVersion());
        const QString id = waitForTask(s.ctx().engine().mainGetMyId());
        const QString license = waitForTask(s.ctx().engine().mainGetLicense());
        EXPECT_EQ(labelNamed(tab, "about_Version")->text(), "Version: " + version);
        EXPECT_EQ(labelNamed(tab, "about_ID")->text(), "ID: " + id);
        EXPECT_TRUE(labelNamed(tab, "about_BuildDate")->text().startsWith("Build Date: "));
        EXPECT_TRUE(labelNamed(tab, "about_Fingerprint")->text().startsWith("Fingerprint: "));
        EXPECT_EQ(labelNamed(tab, "aboutCopyright")->text(), "Copyright © 2026 Ondaro\n" + license);
        EXPECT_EQ(tab->findChildren<QLabel*>("aboutLink").size(), 2);
    }
    // When the fingerprint query fails, no label is built at all. The version and build date
    // answers are awaited and events drained first, so a missing label is not just a slow one.
    SettingsWindow s(R"({"failures": {"main_get_fingerprint": {"code": "ERR", "message": "no fingerprint"}}})");
    auto* tab = s.place(new AboutTab(s.ctx()));
    waitForTask(s.ctx().engine().mainGetVersion());
    waitForTask(s.ctx().engine().mainGetBuildDate());
    QCoreApplication::processEvents();
    EXPECT_EQ(labelNamed(tab, "about_Version"), nullptr);
}

TEST(GeneralTabPieces, WaylandCardShowsOnlyWithAStoredSelectionAndReportsAFailedClear)
{
    QString token;
    QString clearAnswer = "cannot clear";
    SettingsWindow s(kTechnicians, [&](testsupport::EngineOverrides& o) {
        // The override returns the current token, or, for "clear", returns clearAnswer as the
        // error text and clears the token only when that text is empty.
        o.answer("main_handle_wayland_screencast_restore_token", [&](const std::vector<std::string>& args) {
            if (args.at(1) == "clear") {
                if (clearAnswer.isEmpty()) {
                    token.clear();
                }
                return dz::Value(clearAnswer.toStdString());
            }
            return dz::Value(token.toStdString());
        });
    });
    // With no token the card stays hidden; after a token is set, rebuild shows it.
    auto* card = s.place(new WaylandCard(s.ctx()));
    QCoreApplication::processEvents();
    EXPECT_FALSE(card->isVisible());

    token = "restore";
    card->rebuild();
    ASSERT_TRUE(spinUntil([&] { return card->isVisible(); }));
    // Presses the first visible OK button in the window and reports whether it found one, so
    // spinUntil retries until the confirmation dialog is up.
    const auto clickOk = [&] {
        for (auto* b : s.w.window->findChildren<QPushButton*>()) {
            if (b->isVisible() && b->text() == "OK") {
                b->click();
                return true;
            }
        }
        return false;
    };
    // A failed clear puts its error text into a dialog tag and leaves the card shown. After every
    // dialog is dismissed and the clear is made to succeed, the card hides.
    card->findChild<QPushButton*>("clearWaylandSelection")->click();
    ASSERT_TRUE(spinUntil(clickOk));
    ASSERT_TRUE(spinUntil([&] {
        const QList<QString> tags = s.w.dm().tags();
        return std::any_of(tags.begin(), tags.end(), [](const QString& t) { return t.contains("cannot clear"); });
    }));
    EXPECT_TRUE(card->isVisible());

    s.w.dm().dismissAll();
    clearAnswer.clear();
    card->findChild<QPushButton*>("clearWaylandSelection")->click();
    ASSERT_TRUE(spinUntil(clickOk));
    ASSERT_TRUE(spinUntil([&] { return !card->isVisible(); }));
}

TEST(GeneralTabPieces, CountDownButtonRunsOnceAndCountsDown)
{
    SettingsWindow s;
    int runs = 0;
    // The countdown is 5 seconds; a second click while it runs does not run the action again.
    auto* button = s.place(new SettingsCountDownButton(s.ctx(), "Test", [&runs] { ++runs; }, 5));
    EXPECT_EQ(button->text(), "Test");
    button->click();
    button->click();
    EXPECT_EQ(runs, 1);
    QStringList shown{button->text()};
    // Right after the click the text reads "5 s", and each second takes one off. One second after
    // "0 s" the label and the enabled state come back, so seven texts are seen over six seconds.
    for (int i = 0; i < 6; ++i) {
        s.clock->advance(1000);
        shown << button->text();
    }
    EXPECT_EQ(shown, (QStringList{"5 s", "4 s", "3 s", "2 s", "1 s", "0 s", "Test"}));
    EXPECT_TRUE(button->isEnabled());
    // A new click runs the action again and disables the button until its countdown ends. Deleting
    // it mid-countdown leaves no timer beyond the window's idle ones.
    button->click();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(button->isEnabled());
    delete button;
    EXPECT_EQ(s.clock->pendingCount(), s.idle);
}

TEST(GeneralTabPieces, TheShortcutCardOffersTheShortcutPageOnlyWhileShortcutsAreOn)
{
    SettingsWindow s;
    // The stores are emptied after the window is built so the shortcuts option starts unset.
    testsupport::StandIn::resetWithEmptyStores();
    auto* page = s.place(new DesktopSettingPage(s.ctx(), SettingsTabKey::general));
    auto* card = page->findChild<QWidget*>("keyboardShortcutsCard");
    ASSERT_NE(card, nullptr);
    // A widget is returned only if it is visible, since hidden copies with the same name may
    // exist.
    const auto visible = [card](const char* name) {
        for (auto* w : card->findChildren<QWidget*>(QString::fromLatin1(name))) {
            if (w->isVisible()) {
                return w;
            }
        }
        return static_cast<QWidget*>(nullptr);
    };
    EXPECT_EQ(visible("shortcutsConfigureRow"), nullptr);
    auto* enable = qobject_cast<OptionCheckBox*>(visible("optionCheckBox_keyboard-shortcuts"));
    ASSERT_NE(enable, nullptr);
    // Turning shortcuts on stores a JSON text containing "enabled":true in the local options and
    // shows the configure row. The card also carries an info tooltip icon.
    enable->checkBox()->click();
    ASSERT_TRUE(spinUntil([&] { return visible("shortcutsConfigureRow") != nullptr; }));
    EXPECT_TRUE(s.ctx().engine().mainGetLocalOption("keyboard-shortcuts").contains(R"("enabled":true)"));
    EXPECT_NE(card->findChild<InfoTooltipIcon*>(), nullptr);
}

namespace {

// The radios of a card, by label, with whether each is checked.
QStringList radios(QWidget* card)
{
    QStringList out;
    for (auto* r : card->findChildren<SettingRadio*>()) {
        const auto* label = r->findChild<QLabel*>();
        // A radio without a label gives an empty text, and a checked one gets " (x)" appended.
        out << (label ? label->text() : QString()) + (r->button()->isChecked() ? " (x)" : "");
    }
    return out;
}

// The card of that title in the tab, rebuilt or not.
QWidget* card(DisplayTab* tab, const QString& title)
{
    for (auto* c : tab->findChildren<SettingCard*>()) {
        // The title must be a direct child. A card that is hidden, or whose parent is hidden, is
        // skipped, so a replaced copy is never returned.
        const auto* heading = c->findChild<QLabel*>("settingCardTitle", Qt::FindDirectChildrenOnly);
        if (heading && heading->text() == title && !c->isHidden() && !c->parentWidget()->isHidden()) {
            return c;
        }
    }
    return nullptr;
}

void clickRadio(QWidget* card, const char* value)
{
    auto* radio = card->findChild<SettingRadio*>(QStringLiteral("settingRadio_") + QString::fromLatin1(value));
    // ASSERT_TRUE in a void helper returns only from the helper; the calling test goes on after
    // the failure is recorded.
    ASSERT_TRUE(radio);
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(2, 2));
}

void clearDisplayDefaults(WindowContext& ctx)
{
    // Empties every display default these tests read, across the user defaults, the local options
    // and the options, so each case starts from empty texts.
    for (const char* key : {"view_style", "scroll_style", "edge-scroll-edge-thickness", "image_quality",
                            "codec-preference", "disable_audio", "enable-file-copy-paste"}) {
        waitForTask(ctx.engine().mainSetUserDefaultOption(QString::fromLatin1(key), QString()));
    }
    waitForTask(ctx.engine().mainSetLocalOption("allow-terminal-clipboard-write", QString()));
    waitForTask(ctx.engine().mainSetOption("privacy-mode-impl-key", QString()));
}

} // namespace

TEST(DisplayTabPage, CodecRadiosFollowTheHardwareDecodersAndPrivacyModeNeedsTwoImplementations)
{
    struct Case {
        const char* name;
        const char* hwdecodings;
        QByteArray scenario;
        QStringList codecs;
        QStringList privacy; // empty: no card
    };
    const QStringList base = {"Auto", "VP8", "VP9", "AV1"};
    // The hardware answer is a JSON text. Each member that is true adds its codec after the base
    // four, and a non-object adds none. Reading stops at the first member that is not a bool, so
    // "h265": 1 leaves only H264.
    const Case cases[] = {
        {"h265 only", R"({"h265": true})", R"({"privacy_mode_impls": ["privacy_mode_impl_mag"]})", base + QStringList{"H265"}, {}},
        {"both", R"({"h264": true, "h265": true})",
         R"({"privacy_mode_impls": ["privacy_mode_impl_mag", "privacy_mode_impl_virtual_display"]})",
         base + QStringList{"H264", "H265"}, {"Privacy mode 1 (magnifier) (x)", "Privacy mode 2 (virtual display)"}},
        {"not an object", R"([1])", R"({})", base, {}},
        {"a member that is no bool stops there", R"({"h264": true, "h265": 1})", R"({})", base + QStringList{"H264"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string hw = c.hwdecodings;
        // The decoder text is copied into a std::string so both lambdas hold their own copy of it.
        SettingsWindow s(c.scenario, [hw](testsupport::EngineOverrides& o) {
            o.answer("main_supported_hwdecodings", [hw](const auto&) { return dz::Value(hw); });
            o.answer("main_supported_privacy_mode_impls", [](const auto&) {
                return dz::Value(std::string(R"([["privacy_mode_impl_mag", "privacy_mode_impl_mag_tip"],)"
                                             R"(["privacy_mode_impl_virtual_display", "privacy_mode_impl_virtual_display_tip"]])"));
            });
            // The default implementation is the magnifier one, which shows checked when the stored
            // key is empty.
            o.answer("main_default_privacy_mode_impl", [](const auto&) { return dz::Value(std::string("privacy_mode_impl_mag")); });
        });
        clearDisplayDefaults(s.ctx());
        auto* tab = s.place(new DisplayTab(s.ctx()));
        QWidget* codec = card(tab, "Default Codec");
        ASSERT_TRUE(codec);
        EXPECT_EQ(radios(codec), c.codecs);
        QWidget* privacy = card(tab, "Privacy mode");
        // The overridden list always holds two: the card is there in every case but is built
        // only from the engine's answer.
        ASSERT_TRUE(privacy);
        EXPECT_EQ(radios(privacy).size(), 2);
        if (!c.privacy.isEmpty()) {
            EXPECT_EQ(radios(privacy), c.privacy) << "an empty stored key selects the engine's default";
            // Clicking the virtual display radio stores its key. The card is found again because
            // it may be rebuilt, and its last radio then shows checked.
            clickRadio(privacy, "privacy_mode_impl_virtual_display");
            EXPECT_TRUE(spinUntil([&] { return s.option("privacy-mode-impl-key") == "privacy_mode_impl_virtual_display"; }));
            EXPECT_TRUE(spinUntil([&] {
                QWidget* now = card(tab, "Privacy mode");
                return now && radios(now).last().endsWith("(x)");
            }));
        }
    }
    // One implementation: no card.
    SettingsWindow one({}, [](testsupport::EngineOverrides& o) {
        o.answer("main_supported_privacy_mode_impls",
                 [](const auto&) { return dz::Value(std::string(R"([["privacy_mode_impl_mag", "x"]])")); });
    });
    auto* tab = one.place(new DisplayTab(one.ctx()));
    EXPECT_EQ(card(tab, "Privacy mode"), nullptr);
}

TEST(DisplayTabPage, RadiosStoreTheDefaultsAndTheThicknessShowsOnlyForEdgeScrolling)
{
    SettingsWindow s;
    clearDisplayDefaults(s.ctx());
    auto& engine = s.ctx().engine();
    // The stored view style is unknown, so neither radio is checked. Clicking adaptive stores
    // "adaptive", and the card, found again, shows it checked.
    waitForTask(engine.mainSetUserDefaultOption("view_style", "unknown"));
    waitForTask(engine.mainSetUserDefaultOption("scroll_style", "scrollbar"));
    waitForTask(engine.mainSetUserDefaultOption("edge-scroll-edge-thickness", "64"));
    auto* tab = s.place(new DisplayTab(s.ctx()));
    QWidget* view = card(tab, "Default View Style");
    ASSERT_TRUE(view);
    EXPECT_EQ(radios(view), (QStringList{"Scale original", "Scale adaptive"})) << "an unknown value selects none";
    clickRadio(view, "adaptive");
    ASSERT_TRUE(spinUntil([&] { return engine.mainGetUserDefaultOption("view_style") == "adaptive"; }));
    EXPECT_TRUE(spinUntil([&] {
        QWidget* now = card(tab, "Default View Style");
        return now && radios(now) == QStringList{"Scale original", "Scale adaptive (x)"};
    }));

    // While the scroll style is "scrollbar" no thickness control exists. Choosing "scrolledge"
    // builds one, which is picked from the visible copies.
    EXPECT_EQ(tab->findChild<EdgeThicknessControl*>(), nullptr) << "scrollbar: no thickness";
    clickRadio(card(tab, "Default Scroll Style"), "scrolledge");
    EdgeThicknessControl* thickness = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        thickness = nullptr;
        for (auto* t : tab->findChildren<EdgeThicknessControl*>()) {
            if (!t->parentWidget()->isHidden() && t->isVisibleTo(tab)) {
                thickness = t;
            }
        }
        return thickness != nullptr;
    }));
    // The control starts from the stored 64 with a "64px" thumb, and moving it to 120 stores the
    // text "120".
    EXPECT_EQ(thickness->slider()->value(), 64);
    EXPECT_EQ(thickness->slider()->thumbText(), "64px");
    thickness->slider()->setValue(120);
    EXPECT_TRUE(spinUntil([&] { return engine.mainGetUserDefaultOption("edge-scroll-edge-thickness") == "120"; }));
}

TEST(DisplayTabPage, OtherDefaultsStoreByKeyAndClientKind)
{
    struct Case {
        const char* name;
        QByteArray scenario;
        const char* muteOff;
        bool terminalEditable;
    };
    // Turning mute off stores an empty text in a plain client and "N" in a custom client. With
    // settings disabled the terminal clipboard row does not react.
    const Case cases[] = {
        {"plain client", R"({})", "", true},
        {"custom client", R"({"flags": {"custom_client": true}})", "N", true},
        {"settings disabled", R"({"flags": {"disable_settings": true}})", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsWindow s(c.scenario);
        clearDisplayDefaults(s.ctx());
        auto& engine = s.ctx().engine();
        waitForTask(engine.mainSetUserDefaultOption("disable_audio", "Y"));
        waitForTask(engine.mainSetLocalOption("allow-terminal-clipboard-write", "Y"));
        waitForTask(engine.mainSetUserDefaultOption("enable-file-copy-paste", "Y"));
        auto* tab = s.place(new DisplayTab(s.ctx()));
        QWidget* others = card(tab, "Other Default Options");
        ASSERT_TRUE(others);
        // The card holds twenty option rows in every case.
        EXPECT_EQ(others->findChildren<OptionCheckBox*>().size(), 20);
        auto* mute = others->findChild<OptionCheckBox*>("optionCheckBox_disable_audio");
        ASSERT_TRUE(mute && mute->checkBox()->isChecked());
        QTest::mouseClick(mute, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_TRUE(spinUntil([&] { return engine.mainGetUserDefaultOption("disable_audio") == c.muteOff; }));
        auto* terminal = others->findChild<OptionCheckBox*>("optionCheckBox_allow-terminal-clipboard-write");
        ASSERT_TRUE(terminal && terminal->checkBox()->isChecked());
        EXPECT_EQ(terminal->reacts(), c.terminalEditable);
        QTest::mouseClick(terminal, Qt::LeftButton, {}, QPoint(2, 2));
        if (c.terminalEditable) {
            // Stored "N" in the local options, never an empty text.
            EXPECT_TRUE(spinUntil([&] { return engine.mainGetLocalOption("allow-terminal-clipboard-write") == "N"; }));
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(engine.mainGetLocalOption("allow-terminal-clipboard-write"), "Y");
        }
        // Unchecking file copy and paste stores "N" whatever the client.
        QWidget* now = card(tab, "Other Default Options");
        ASSERT_TRUE(now);
        auto* files = now->findChild<OptionCheckBox*>("optionCheckBox_enable-file-copy-paste");
        ASSERT_TRUE(files && files->checkBox()->isChecked());
        QTest::mouseClick(files, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_TRUE(spinUntil([&] { return engine.mainGetUserDefaultOption("enable-file-copy-paste") == "N"; }));
    }
}

TEST(GeneralTabPage, RelayDelayFieldAndApplyRules)
{
    struct Case {
        const char* current;
        const char* saved;
        bool visible;
        bool enabled;
    };
    // Each row pairs the field text with the saved value. " 2.5 " against "2.5" hides Apply but
    // leaves it enabled, an empty field against "3" shows and enables it, and "5.", "0" and "0.0"
    // show it disabled.
    const Case cases[] = {
        {"2.5", "", true, true},   {"5.", "", true, false},  {"0", "", true, false},
        {"0.0", "", true, false},  {" 2.5 ", "2.5", false, true}, {"", "3", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " / " + c.saved);
        const RelayDelayApply a = relayDelayApply(c.current, c.saved, true, false);
        EXPECT_EQ(a.visible, c.visible);
        EXPECT_EQ(a.enabled, c.enabled);
    }
    // A third argument of false (WebRTC off) or a fourth of true (fixed) disables Apply even for a
    // valid 2.5.
    EXPECT_FALSE(relayDelayApply("2.5", "", false, false).enabled) << "WebRTC off";
    EXPECT_FALSE(relayDelayApply("2.5", "", true, true).enabled) << "fixed";
    // The admitted texts have at most two integer digits with no leading zero, then an optional
    // point and at most one decimal. The empty text is admitted, while a leading point, a sign or
    // letters are not.
    for (const char* ok : {"", "0", "9", "99", "2.", "2.5", "10.0"}) {
        EXPECT_TRUE(relayDelayAdmits(ok)) << ok;
    }
    for (const char* no : {"05", "100", "2.55", ".5", "a", "-1"}) {
        EXPECT_FALSE(relayDelayAdmits(no)) << no;
    }
}

namespace {

// Labels of every option row in the card, in the order findChildren returns them.
QStringList optionLabels(QWidget* card)
{
    QStringList out;
    for (auto* box : card->findChildren<OptionCheckBox*>()) {
        out << box->label()->text();
    }
    return out;
}

} // namespace

TEST(GeneralTabPage, ARecordingDirectoryShowsItsAmpersandsAndTakesNoShortcut)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.filePath("R&D & co");
    ASSERT_TRUE(QDir().mkpath(dir));
    SettingsWindow s(kTechnicians, [dir](testsupport::EngineOverrides& o) {
        o.answer("main_video_save_directory", [dir](const auto&) { return dz::Value(dir.toStdString()); });
    });
    auto* tab = s.place(new GeneralTab(s.ctx()));
    auto* path = tab->findChild<QPushButton*>("directoryPath");
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->isEnabled());
    // In a button's text a single & marks a mnemonic and && shows a literal &. The path is shown
    // with each & doubled, so no mnemonic results and undoubling gives the path back.
    EXPECT_TRUE(QKeySequence::mnemonic(path->text()).isEmpty()) << path->text().toStdString();
    EXPECT_EQ(QString(path->text()).replace("&&", "&"), dir);
}

TEST(GeneralTabPage, TheOtherCardFollowsTheBuildKind)
{
    // Rows shared by the cases: the outgoing rows, the hole punching and session rows, and the two
    // rows each case ends with.
    const QStringList outgoing = {"Confirm before closing multiple tabs", "Allow docking the remote toolbar at any edge",
                                  "Open connection in new tab", "Reuse one connection for port forwarding",
                                  "Use texture rendering", "Use D3D rendering"};
    const QStringList punch = {"Enable TCP hole punching", "Enable UDP hole punching", "Enable IPv6 P2P connection",
                               "Enable WebRTC P2P connection", "Sync clipboard between sessions",
                               "Keep the computer awake during outgoing sessions"};
    const QStringList tail = {"Ask for a note at the end of a connection", "Show monitor switch button on the main toolbar"};
    struct Case {
        const char* name;
        QByteArray scenario;
        QStringList other;
        QStringList cards;
    };
    // Outgoing only adds the update check after the outgoing rows and shows a keyboard shortcuts
    // card. Incoming only, installed, shows the bitrate, update, auto update and DirectX capture
    // rows and no shortcuts card. Both ways with a custom client puts Adaptive bitrate after the
    // first two outgoing rows and DirectX after the rest, with no update check.
    const Case cases[] = {
        {"outgoing only", R"({"flags": {"outgoing_only": true}})",
         outgoing + QStringList{"Check for software update on startup"} + punch + tail,
         {"Theme", "Language", "Recording", "Other", "Keyboard shortcuts"}},
        {"incoming only, installed", R"({"flags": {"outgoing_only": false, "incoming_only": true}, "installed": true})",
         QStringList{"Adaptive bitrate", "Check for software update on startup", "Auto update",
                     "Capture screen using DirectX"} + tail,
         {"Theme", "Language", "Recording", "Other"}},
        {"both ways, custom client", R"({"flags": {"outgoing_only": false, "custom_client": true}})",
         outgoing.mid(0, 2) + QStringList{"Adaptive bitrate"} + outgoing.mid(2) +
             QStringList{"Capture screen using DirectX"} + punch + tail,
         {"Theme", "Language", "Recording", "Other", "Keyboard shortcuts"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsWindow s(c.scenario);
        // The main toolbar switch is emptied first so each case builds from the same stored value.
        waitForTask(s.ctx().engine().mainSetLocalOption("allow-monitor-switch-main-toolbar", ""));
        auto* tab = s.place(new GeneralTab(s.ctx()));
        QWidget* other = tab->findChild<QWidget*>("otherCard");
        ASSERT_TRUE(other);
        EXPECT_EQ(optionLabels(other), c.other);
        QStringList cards;
        // Only cards visible within the tab count, in the order findChildren returns them.
        for (auto* card : tab->findChildren<SettingCard*>()) {
            if (card->isVisibleTo(tab)) {
                cards << card->findChild<QLabel*>("settingCardTitle")->text();
            }
        }
        EXPECT_EQ(cards, c.cards);
    }
}

TEST(GeneralTabPage, LanguageFallbackAndTheMonitorSwitchPair)
{
    SettingsWindow s(R"({"flags": {"outgoing_only": true}})");
    auto& engine = s.ctx().engine();
    // "xx" is not one of the offered languages.
    waitForTask(engine.mainSetLocalOption("lang", "xx"));
    waitForTask(engine.mainSetLocalOption("allow-monitor-switch-main-toolbar", "Y"));
    waitForTask(engine.mainSetLocalOption("allow-monitor-switch-min-toolbar", "Y"));
    auto* tab = s.place(new GeneralTab(s.ctx()));

    // An unlisted language shows "Default"; a repeated code keeps its place and its last name.
    ComboBox* lang = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (lang = tab->findChild<ComboBox*>("languageCombo")) != nullptr; }));
    EXPECT_EQ(lang->shownValue(), "Default");
    QStringList names;
    // The listed names are "Default" followed by the offered languages.
    for (int i = 0; i < lang->comboBox()->count(); ++i) {
        names << lang->comboBox()->itemText(i);
    }
    EXPECT_EQ(names, (QStringList{"Default", "English", "Português (Brasil)", "Español"}));

    // Turning the main switch off turns the minimized one off too and hides its row.
    const auto minShown = [&] {
        for (auto* row : tab->findChildren<QWidget*>("minimizedSwitchRow")) {
            if (row->isVisibleTo(tab)) {
                return true;
            }
        }
        return false;
    };
    // Both switches start at "Y", so the minimized row shows. Clicking the main switch leaves
    // neither stored as "Y" and hides the row.
    ASSERT_TRUE(spinUntil(minShown));
    auto* main = tab->findChild<OptionCheckBox*>("optionCheckBox_allow-monitor-switch-main-toolbar");
    ASSERT_TRUE(main && main->checkBox()->isChecked());
    QTest::mouseClick(main, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(spinUntil([&] {
        return engine.mainGetLocalOption("allow-monitor-switch-min-toolbar") != "Y" &&
               engine.mainGetLocalOption("allow-monitor-switch-main-toolbar") != "Y";
    }));
    EXPECT_TRUE(spinUntil([&] { return !minShown(); }));
    // The language is reset so later tests do not start with "xx".
    waitForTask(engine.mainSetLocalOption("lang", ""));
}

TEST(GeneralTabPage, HardwareCodecRecheckAndTheWallpaperTestCountsDown)
{
    SettingsWindow s(R"({"flags": {"outgoing_only": false, "incoming_only": false}})",
                     [](testsupport::EngineOverrides& o) {
                         // VRAM and wallpaper removal both answer true, and hardware codec checks
                         // are recorded.
                         o.answer("main_has_vram", [](const auto&) { return dz::Value(true); });
                         o.answer("main_support_remove_wallpaper", [](const auto&) { return dz::Value(true); });
                         o.watch("main_check_hwcodec");
                     });
    auto& engine = s.ctx().engine();
    waitForTask(engine.mainSetOption("enable-hwcodec", "N"));
    waitForTask(engine.mainSetOption("allow-remove-wallpaper", "Y"));
    auto* tab = s.place(new GeneralTab(s.ctx()));
    // Turning the codec back on asks the engine to check the hardware codecs again.
    auto* codec = tab->findChild<OptionCheckBox*>("optionCheckBox_enable-hwcodec");
    ASSERT_TRUE(codec);
    EXPECT_FALSE(codec->checkBox()->isChecked());
    // The codec starts off from the stored "N"; clicking it on asks for exactly one hardware codec
    // check.
    QTest::mouseClick(codec, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(spinUntil([&] { return s.calls("main_check_hwcodec") == 1; }));

    // The wallpaper row comes with the engine's answer; "Test" counts 5 s down to 0 s.
    QPushButton* test = nullptr;
    // The wallpaper row appears only after the engine's answer, hence the spin. The press disables
    // Test at once, and the countdown follows the same six-second pattern as the button test.
    ASSERT_TRUE(spinUntil([&] { return (test = tab->findChild<QPushButton*>("wallpaperTest")) != nullptr; }));
    EXPECT_EQ(test->text(), "Test");
    QTest::mouseClick(test, Qt::LeftButton);
    QStringList seen{test->text()};
    EXPECT_FALSE(test->isEnabled());
    for (int i = 0; i < 6; ++i) {
        s.clock->advance(1000);
        seen << test->text();
    }
    EXPECT_EQ(seen, (QStringList{"5 s", "4 s", "3 s", "2 s", "1 s", "0 s", "Test"}));
    EXPECT_TRUE(test->isEnabled());
    // Both options are emptied at the end so the stored "N" and "Y" do not carry into later tests.
    waitForTask(engine.mainSetOption("allow-remove-wallpaper", ""));
    waitForTask(engine.mainSetOption("enable-hwcodec", ""));
}
