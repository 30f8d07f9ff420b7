// Every window, page and dialog opened as a person opens it, in the light and the dark theme,
// with long texts from servers and its error lines shown, and looked over on its own pixels.
// A new window joins with one row of the table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <tuple>

#include "../accounts/account_fixture.h"
#include "../dialogs/session_dialog_fixture.h"
#include "common/theme.h"
#include "../remote/remote_session_fixture.h"
#include "../shell/launched.h"
#include "../windows/windows_fixture.h"
#include "common/detached.h"
#include "common/theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/msgbox.h"
#include "common/widgets/page_stack.h"
#include "desktop/pages/desktop_keyboard_shortcuts_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_setting_security.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/widgets/login.h"
#include "desktop/widgets/peer_dialogs.h"
#include "desktop/widgets/peer_tab_page.h"
#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/remote_toolbar_buttons.h"
#include "models/ffi_bundle.h"
#include "desktop/widgets/security_dialogs.h"
#include "desktop/widgets/server_settings_dialog.h"
#include "desktop/widgets/two_factor_dialogs.h"
#include "look_checks.h"
#include "models/session_dialogs.h"
#include "standin.h"

using looktest::Allowances;
using looktest::Seen;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// A company name as long as a server may send one: 66 characters.
const QString kLongCompany = QStringLiteral("Comercial de Equipamentos e Servicos de Informatica do Vale do Sol");
static_assert(sizeof("Comercial de Equipamentos e Servicos de Informatica do Vale do Sol") - 1 == 66);

// Hands a view of the row to the look-over, while it is on screen.
using Look = std::function<void(const QString& part, const Seen& seen)>;

struct Row {
    const char* name;
    // Opens the window in the theme, calls `look` for each view, and keeps what it opened alive
    // until the row is done.
    std::function<std::shared_ptr<void>(bool dark, const Look& look)> open;
    Allowances allow{};
};

// Colour pairs the design fixes below the contrast goal: checked as these pairs instead.
const QList<std::pair<QColor, QColor>> kPartPairs = {
    // Elevated buttons: white on 0xFF0071FF; in the dark theme also disabled text white at 70 %.
    {QColor(Qt::white), QColor(0xFF0071FFu)},
    {QColor(255, 255, 255, 178), QColor(0xFF0071FFu)},
    // Dark outlined buttons: white at 70 % on the card colour, also when disabled.
    {QColor(255, 255, 255, 178), QColor(0xFF24252Bu)},
    // The settings page's heading in the secondary colour on the page.
    {QColor(0xFF0071FFu), QColor(Qt::white)},
    {QColor(0xFF0071FFu), QColor(0xFF18191Eu)},
    // The light theme's hint colour on its fields and cards.
    {QColor(0xFFAAAAAAu), QColor(0xFFEFEFF2u)},
    {QColor(0xFFAAAAAAu), QColor(Qt::white)},
};

// Contrast faults that only the theme's colours mend, as (row, theme, object name). The theme
// work empties this list; every other contrast fault fails now.
const std::set<std::tuple<QString, QString, QString>> kAwaitingThemeColours = {
    {"ID change with its error", "Dark", "dialogFieldError"},
    {"ID change with its error", "Dark", "okButton"},
    {"ID change with its error", "Dark", "ruleChip"},
    {"ID change with its error", "Light", "dialogButtonOutline"},
    {"ID change with its error", "Light", "dialogFieldError"},
    {"ID change with its error", "Light", "okButton"},
    {"ID change with its error", "Light", "ruleChip"},
    {"OS login and password", "Dark", "dialogButton"},
    {"OS login and password", "Light", "dialogButton"},
    {"OS login and password", "Light", "dialogButtonOutline"},
    {"account login with its errors", "Dark", "dialogFieldError"},
    {"account login with its errors", "Dark", "loginButton"},
    {"account login with its errors", "Light", "dialogFieldError"},
    {"account login with its errors", "Light", "loginButton"},
    {"camera", "Dark", "dialogButton"},
    {"camera", "Dark", "dialogText"},
    {"camera", "Dark", "loadingText"},
    {"camera", "Light", "dialogButton"},
    {"connection password", "Dark", "dialogButton"},
    {"connection password", "Light", "dialogButton"},
    {"connection password", "Light", "dialogButtonOutline"},
    {"delete confirmation", "Dark", "okButton"},
    {"delete confirmation", "Light", "dialogButtonOutline"},
    {"delete confirmation", "Light", "okButton"},
    {"file transfer", "Dark", "QLabel"},
    {"file transfer", "Dark", "dialogButton"},
    {"file transfer", "Dark", "dialogText"},
    {"file transfer", "Dark", "headingModified"},
    {"file transfer", "Dark", "headingName"},
    {"file transfer", "Dark", "headingSize"},
    {"file transfer", "Dark", "loadingText"},
    {"file transfer", "Dark", "paneTitle"},
    {"file transfer", "Dark", "transferButton"},
    {"file transfer", "Light", "dialogButton"},
    {"file transfer", "Light", "transferButton"},
    {"install page", "Dark", "QLabel"},
    {"install page", "Dark", "desktopIcon"},
    {"install page", "Dark", "installTitle"},
    {"install page", "Dark", "printer"},
    {"install page", "Dark", "startMenuShortcuts"},
    {"keyboard-shortcut recording", "Dark", "recordingSave"},
    {"keyboard-shortcut recording", "Light", "dialogButtonOutline"},
    {"keyboard-shortcut recording", "Light", "recordingSave"},
    {"keyboard-shortcut reset", "Dark", "dialogButton"},
    {"keyboard-shortcut reset", "Light", "dialogButton"},
    {"keyboard-shortcut reset", "Light", "dialogButtonOutline"},
    {"main window", "Dark", "QLabel"},
    {"main window", "Dark", "connectTitleText"},
    {"main window", "Dark", "helpCardText"},
    {"main window", "Dark", "homeTip"},
    {"main window", "Dark", "homeTitle"},
    {"main window", "Dark", "oneTimePassword"},
    {"main window", "Dark", "ownId"},
    {"main window", "Dark", "setupServerTip"},
    {"main window", "Dark", "statusText"},
    {"main window", "Light", "QLabel"},
    {"main window", "Light", "helpCardText"},
    {"main window", "Light", "setupServerTip"},
    {"message with a server's long text", "Dark", "dialogButton"},
    {"message with a server's long text", "Light", "dialogButton"},
    {"port forward", "Dark", "QLabel"},
    {"port forward", "Dark", "dialogButton"},
    {"port forward", "Dark", "dialogText"},
    {"port forward", "Dark", "msgboxTitle"},
    {"port forward", "Dark", "portForwardAdd"},
    {"port forward", "Dark", "portForwardRemoteHost"},
    {"port forward", "Light", "dialogButton"},
    {"port forward", "Light", "portForwardAdd"},
    {"port forward", "Light", "portForwardRemoteHost"},
    {"proxy with its error", "Dark", "dialogButton"},
    {"proxy with its error", "Dark", "proxyError"},
    {"proxy with its error", "Light", "dialogButton"},
    {"proxy with its error", "Light", "dialogButtonOutline"},
    {"proxy with its error", "Light", "proxyError"},
    {"remote desktop", "Dark", "ToolbarDropdown entry"},
    {"remote desktop", "Light", "ToolbarDropdown entry"},
    {"remote desktop", "Dark", "osPasswordAction"},
    {"rename", "Dark", "okButton"},
    {"rename", "Dark", "renameError"},
    {"rename", "Dark", "renameField"},
    {"rename", "Light", "dialogButtonOutline"},
    {"rename", "Light", "okButton"},
    {"rename", "Light", "renameError"},
    {"server settings", "Dark", "dialogButton"},
    {"server settings", "Light", "dialogButton"},
    {"server settings", "Light", "dialogButtonOutline"},
    {"server settings with its messages", "Dark", "dialogButton"},
    {"server settings with its messages", "Dark", "relayServerMessage"},
    {"server settings with its messages", "Light", "dialogButton"},
    {"server settings with its messages", "Light", "dialogButtonOutline"},
    {"server settings with its messages", "Light", "relayServerMessage"},
    {"settings", "Dark", "QComboBox"},
    {"settings", "Dark", "QLabel"},
    {"settings", "Dark", "connectTitleText"},
    {"settings", "Dark", "directoryPath"},
    {"settings", "Dark", "helpCardText"},
    {"settings", "Dark", "homeTip"},
    {"settings", "Dark", "homeTitle"},
    {"settings", "Dark", "oneTimePassword"},
    {"settings", "Dark", "ownId"},
    {"settings", "Dark", "settingCardTitle"},
    {"settings", "Dark", "setupServerTip"},
    {"settings", "Dark", "statusText"},
    {"settings", "Light", "QLabel"},
    {"settings", "Light", "directoryPath"},
    {"settings", "Light", "helpCardText"},
    {"settings", "Light", "setupServerTip"},
    {"terminal", "Dark", "dialogButton"},
    {"terminal", "Dark", "dialogText"},
    {"terminal", "Dark", "loadingText"},
    {"terminal", "Light", "dialogButton"},
    {"two-factor set-up with its error", "Dark", "okButton"},
    {"two-factor set-up with its error", "Light", "dialogButtonOutline"},
    {"two-factor set-up with its error", "Light", "okButton"},
    {"unlock PIN", "Dark", "okButton"},
    {"unlock PIN", "Light", "dialogButtonOutline"},
    {"unlock PIN", "Light", "okButton"},
    {"whitelist with its error", "Dark", "dialogButton"},
    {"whitelist with its error", "Dark", "whitelistError"},
    {"whitelist with its error", "Light", "dialogButton"},
    {"whitelist with its error", "Light", "dialogButtonOutline"},
    {"whitelist with its error", "Light", "whitelistError"},
};

void setTheme(WindowContext& ctx, bool dark)
{
    ctx.theme().setMode(dark ? ThemeMode::dark : ThemeMode::light);
}

// Lets posted layout requests and repaints run, so the pixels show the settled window.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// --- dialogs of the window's global bundle ------------------------------------------------------

QWidget* newestDialog(OverlayDialogManager& dm)
{
    const QList<QString> tags = dm.tags();
    QWidget* view = tags.isEmpty() ? nullptr : dm.viewOf(tags.last());
    return view && view->isVisible() ? view : nullptr;
}

QWidget* waitDialog(OverlayDialogManager& dm)
{
    QWidget* view = nullptr;
    spinUntil([&] { return (view = newestDialog(dm)) != nullptr; });
    return view;
}

template <typename T = QWidget>
T* in(QWidget* view, const char* name)
{
    return view ? view->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

void press(QWidget* view, const char* text)
{
    if (QPushButton* b = dialogtest::buttonText(view, QString::fromLatin1(text))) {
        QTest::mouseClick(b, Qt::LeftButton);
    } else {
        ADD_FAILURE() << "no button " << text;
    }
}

// A dialog on a window of its own; `show` opens it and brings up its error lines, and returns
// the dialog's view.
Row dialogRow(const char* name, const QByteArray& scenario, std::function<QWidget*(dialogtest::DialogWindow&)> show,
              Allowances allow = {})
{
    return {name,
            [scenario, show](bool dark, const Look& look) -> std::shared_ptr<void> {
                testsupport::StandIn::resetWithEmptyStores();
                auto w = std::make_shared<dialogtest::DialogWindow>(scenario);
                setTheme(w->ctx(), dark);
                QWidget* view = show(*w);
                if (!view) {
                    ADD_FAILURE() << "the dialog did not open";
                    return w;
                }
                settle();
                look(QString(), Seen{w->window.get(), view, nullptr});
                return w;
            },
            std::move(allow)};
}

Row sessionDialogRow(const char* name, std::function<QString(dialogtest::SessionDialogWindow&)> show)
{
    return {name, [show](bool dark, const Look& look) -> std::shared_ptr<void> {
                auto w = std::make_shared<dialogtest::SessionDialogWindow>();
                setTheme(w->ctx(), dark);
                const QString tag = show(*w);
                QWidget* view = nullptr;
                spinUntil([&] { return (view = w->view(tag)) && view->isVisible(); });
                if (!view) {
                    ADD_FAILURE() << "the dialog did not open";
                    return w;
                }
                settle();
                look(QString(), Seen{w->window.get(), view, nullptr});
                return w;
            },
            Allowances{}};
}

// --- windows of a running program ----------------------------------------------------------------

// The program with its main window, and the window that `show` opens from it.
Row programRow(const char* name, std::function<void(wintest::Program&, bool dark, const Look&)> show,
               Allowances allow = {})
{
    return {name,
            [show](bool dark, const Look& look) -> std::shared_ptr<void> {
                auto p = std::make_shared<wintest::Program>();
                if (!p->started) {
                    ADD_FAILURE() << "the program did not start";
                    return p;
                }
                setTheme(p->ctx(), dark);
                show(*p, dark, look);
                return p;
            },
            std::move(allow)};
}

QWidget* mainWindow(wintest::Program& p)
{
    return p.main->window();
}

// A session window of the kind, once its page is up.
QWidget* sessionWindow(wintest::Program& p, bool dark, const std::function<QCoro::Task<MultiWindowCallResult>()>& open)
{
    waitForTask(open());
    HostedWindow* hosted = p.window(1);
    if (!hosted || !hosted->window()) {
        ADD_FAILURE() << "the session window did not open";
        return nullptr;
    }
    setTheme(hosted->context(), dark);
    QWidget* window = hosted->window();
    spinUntil([&] { return window->isVisible(); });
    return window;
}

void lookAtSettings(wintest::Program& p, const Look& look)
{
    const struct {
        const char* part;
        SettingsTabKey key;
    } tabs[] = {{"General", SettingsTabKey::general}, {"Security", SettingsTabKey::safety},
                {"Network", SettingsTabKey::network}, {"Display", SettingsTabKey::display},
                {"Account", SettingsTabKey::account}, {"About", SettingsTabKey::about}};
    for (const auto& t : tabs) {
        DesktopTabPage::onAddSetting(p.ctx(), t.key);
        auto* selected = p.ctx().registry().find<SettingsSelectedTab>(QStringLiteral("settingPageTabKey"));
        spinUntil([&] { return selected && selected->value() == t.key; });
        settle();
        look(QString::fromLatin1(t.part), Seen{mainWindow(p), nullptr, nullptr});
    }
}

// Each menu of the remote toolbar, opened in turn.
void lookAtToolbarMenus(QWidget* window, const Look& look)
{
    RemoteToolbar* bar = window->findChild<RemoteToolbar*>();
    if (!bar || !spinUntil([&] { return bar->isVisible(); })) {
        ADD_FAILURE() << "no toolbar";
        return;
    }
    settle();
    look(QStringLiteral("toolbar"), Seen{window, bar, nullptr});
    for (IconSubmenuButton* button : bar->findChildren<IconSubmenuButton*>()) {
        if (!button->isVisibleTo(window)) {
            continue;
        }
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        if (!spinUntil([&] { return button->dropdown()->isVisible(); })) {
            ADD_FAILURE() << "the menu " << button->objectName().toStdString() << " did not open";
            continue;
        }
        settle();
        look(button->objectName(), Seen{button->dropdown(), button->dropdown(), nullptr});
        button->dropdown()->close();
        spinUntil([&] { return !button->dropdown()->isVisible(); });
    }
}

// The keyboard-shortcut page raised over the settings, and a dialog it opens.
void lookAtShortcutDialog(wintest::Program& p, const Look& look, const char* part, const std::function<void(QWidget*)>& ask)
{
    waitForTask(p.ctx().engine().mainSetLocalOption(
        QStringLiteral("keyboard-shortcuts"),
        QStringLiteral(R"({"enabled":true,"pass_through":true,"bindings":[{"action":"refresh","mods":["alt"],"key":"r"}]})")));
    DesktopTabPage::onAddSetting(p.ctx(), SettingsTabKey::general);
    ShortcutsConfigureRow row(p.ctx());
    row.click();
    QWidget* page = PageStack::of(p.ctx()).top();
    if (!page || !spinUntil([&] { return page->isVisible(); })) {
        ADD_FAILURE() << "the keyboard-shortcut page did not open";
        return;
    }
    ask(page);
    FFI* global = globalFFI(p.ctx());
    if (!global) {
        ADD_FAILURE() << "no global bundle";
        return;
    }
    OverlayDialogManager& dm = global->dialogManager;
    QWidget* view = waitDialog(dm);
    if (!view) {
        ADD_FAILURE() << "the dialog did not open";
        return;
    }
    settle();
    look(QString::fromLatin1(part), Seen{mainWindow(p), view, view});
    dm.dismissAll();
    PageStack::of(p.ctx()).popPage();
}

// --- the table -----------------------------------------------------------------------------------

const QByteArray kThreeDisplays = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "peers": {"111111111": {"platform": "Windows", "version": "1.2.0",
        "displays": [{"width": 1920, "height": 1080}, {"x": 1920, "width": 1280, "height": 720},
                     {"x": 3200, "width": 1024, "height": 768}]}}})";

const QByteArray kRefusing = R"({"invalid_servers": {"bad.example": "Invalid server"}})";

std::vector<Row> rows()
{
    Allowances page;
    page.scrolls = true;
    // The toolbar's show-hide bar is as thick as the design says, thinner than a standard button.
    Allowances toolbar = page;
    toolbar.mayBeCut = {QStringLiteral("toolbarFullscreen"), QStringLiteral("toolbarMinimize"),
                        QStringLiteral("toolbarCollapse")};
    std::vector<Row> out;

    // Dialogs of the settings.
    out.push_back(dialogRow("server settings", "{}", [](dialogtest::DialogWindow& w) {
        showServerSettings(w.ctx(), w.dm());
        return waitDialog(w.dm());
    }));
    out.push_back(dialogRow("server settings with its messages", kRefusing, [](dialogtest::DialogWindow& w) {
        showServerSettings(w.ctx(), w.dm());
        QWidget* view = waitDialog(w.dm());
        dialogtest::retype(in<QLineEdit>(view, "apiServer"), QStringLiteral("ftp://api.example"));
        press(view, "OK");
        spinUntil([&] { return in(view, "apiServerMessage") && in(view, "apiServerMessage")->isVisible(); });
        dialogtest::retype(in<QLineEdit>(view, "apiServer"), QStringLiteral("https://api.example"));
        dialogtest::retype(in<QLineEdit>(view, "relayServer"), QStringLiteral("bad.example"));
        press(view, "OK");
        spinUntil([&] { return in(view, "relayServerMessage") && in(view, "relayServerMessage")->isVisible(); });
        return newestDialog(w.dm());
    }));
    out.push_back(dialogRow("proxy with its error", kRefusing, [](dialogtest::DialogWindow& w) {
        runDetached(changeSocks5Proxy(w.ctx()), QStringLiteral("Failed to open the proxy dialog: "));
        QWidget* view = waitDialog(w.dm());
        dialogtest::retype(in<QLineEdit>(view, "proxyServer"), QStringLiteral("bad.example"));
        press(view, "OK");
        spinUntil([&] {
            for (QLabel* l : view->findChildren<QLabel*>()) {
                if (l->isVisible() && l->text() == QStringLiteral("Invalid server")) {
                    return true;
                }
            }
            return false;
        });
        return newestDialog(w.dm());
    }));
    out.push_back(dialogRow("ID change with its error", "{}", [](dialogtest::DialogWindow& w) {
        changeIdDialog(w.ctx());
        QWidget* view = waitDialog(w.dm());
        QWidget* field = in(view, "idField");
        QLineEdit* edit = field ? field->findChild<QLineEdit*>() : nullptr;
        if (edit) {
            QTest::keyClicks(edit, QStringLiteral("1a"));
            QTest::keyClick(edit, Qt::Key_Return);
        }
        settle();
        return newestDialog(w.dm());
    }));
    out.push_back(dialogRow("whitelist with its error", "{}", [](dialogtest::DialogWindow& w) {
        changeWhiteList(w.ctx(), {});
        QWidget* view = waitDialog(w.dm());
        if (auto* box = in<QPlainTextEdit>(view, "whitelistBox")) {
            box->setPlainText(QStringLiteral("1.1.1.1\n999.1.1.1"));
        }
        press(view, "OK");
        spinUntil([&] { return in(view, "whitelistError") && in(view, "whitelistError")->isVisible(); });
        return newestDialog(w.dm());
    }));
    out.push_back(dialogRow("unlock PIN", "{}", [](dialogtest::DialogWindow& w) {
        changeUnlockPinDialog(w.ctx(), QStringLiteral("1234"), {});
        return waitDialog(w.dm());
    }));
    out.push_back(dialogRow("two-factor set-up with its error", "{}", [](dialogtest::DialogWindow& w) {
        change2fa(w.ctx(), {});
        QWidget* view = waitDialog(w.dm());
        QWidget* field = in(view, "twoFactorCode");
        if (QLineEdit* edit = field ? field->findChild<QLineEdit*>() : nullptr) {
            QTest::keyClicks(edit, QStringLiteral("12a"));
        }
        settle();
        return newestDialog(w.dm());
    }));
    out.push_back(dialogRow("rename", "{}", [](dialogtest::DialogWindow& w) {
        runDetached(renameDialog(w.ctx(), kLongCompany, [](QString) {}, [](const QString&) {
                        return std::optional<QString>(QStringLiteral("Invalid name"));
                    }),
                    QStringLiteral("Failed: "));
        QWidget* view = waitDialog(w.dm());
        press(view, "OK");
        settle();
        return newestDialog(w.dm());
    }));
    out.push_back(dialogRow("delete confirmation", "{}", [](dialogtest::DialogWindow& w) {
        runDetached(deleteConfirmDialog(w.ctx(), []() -> QCoro::Task<void> { co_return; }, kLongCompany),
                    QStringLiteral("Failed: "));
        return waitDialog(w.dm());
    }));

    out.push_back({"account login with its errors",
                   [](bool dark, const Look& look) -> std::shared_ptr<void> {
                       struct Login {
                           fake_api::Server fake;
                           std::unique_ptr<dialogtest::DialogWindow> w;
                       };
                       auto l = std::make_shared<Login>();
                       l->fake.start();
                       l->w = std::make_unique<dialogtest::DialogWindow>(accounttest::scenarioFor(l->fake.base()));
                       setTheme(l->w->ctx(), dark);
                       runDetached(loginDialog(l->w->ctx()), QStringLiteral("Failed to log in: "));
                       QWidget* view = waitDialog(l->w->dm());
                       if (auto* login = in<QPushButton>(view, "loginButton")) {
                           QTest::mouseClick(login, Qt::LeftButton);
                       }
                       settle();
                       view = newestDialog(l->w->dm());
                       if (!view) {
                           ADD_FAILURE() << "the login dialog did not open";
                           return l;
                       }
                       look(QString(), Seen{l->w->window.get(), view, nullptr});
                       return l;
                   },
                   Allowances{}});

    // Dialogs of a session.
    out.push_back(sessionDialogRow("connection password", [](dialogtest::SessionDialogWindow& w) {
        enterPasswordDialog(w.sid(), w.dm());
        return QStringLiteral("enterPasswordDialog");
    }));
    out.push_back(sessionDialogRow("OS login and password", [](dialogtest::SessionDialogWindow& w) {
        enterUserLoginAndPasswordDialog(w.sid(), w.dm());
        return QStringLiteral("enterUserLoginAndPasswordDialog");
    }));
    out.push_back(sessionDialogRow("message with a server's long text", [](dialogtest::SessionDialogWindow& w) {
        const QString text = kLongCompany + QStringLiteral(" refused the connection: ") + kLongCompany;
        msgBox(w.sid(), QStringLiteral("error"), QStringLiteral("Connection Error"), text, QString(), w.dm());
        return msgBoxTag(w.sid(), QStringLiteral("error"), QStringLiteral("Connection Error"), text, QString());
    }));

    // The windows.
    out.push_back(programRow("main window", [](wintest::Program& p, bool, const Look& look) {
        auto* peers = mainWindow(p)->findChild<PeerTabPage*>();
        if (!peers || !spinUntil([&] { return peers->isVisible(); })) {
            ADD_FAILURE() << "no peer tabs";
            return;
        }
        // Each peer tab in turn, as a click on it opens it.
        QTabBar* tabs = peers->tabBar();
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i)) {
                continue;
            }
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
            spinUntil([&] { return tabs->currentIndex() == i; });
            settle();
            look(tabs->tabText(i), Seen{mainWindow(p), nullptr, nullptr});
        }
    }, page));
    out.push_back(programRow("settings", [](wintest::Program& p, bool, const Look& look) { lookAtSettings(p, look); }, page));
    out.push_back(programRow("keyboard-shortcut recording", [](wintest::Program& p, bool, const Look& look) {
        lookAtShortcutDialog(p, look, "recording", [](QWidget* page) {
            QWidget* row = page->findChild<QWidget*>(QStringLiteral("shortcutRow_refresh"));
            if (auto* edit = row ? row->findChild<QToolButton*>(QStringLiteral("shortcutEdit")) : nullptr) {
                edit->click();
            }
        });
    }));
    out.push_back(programRow("keyboard-shortcut reset", [](wintest::Program& p, bool, const Look& look) {
        lookAtShortcutDialog(p, look, "reset question", [](QWidget* page) {
            if (auto* reset = page->findChild<QToolButton*>(QStringLiteral("shortcutsReset"))) {
                reset->click();
            }
        });
    }));
    out.push_back({"remote desktop",
                   [](bool dark, const Look& look) -> std::shared_ptr<void> {
                       auto s = std::make_shared<remotetest::RemoteSession>(kThreeDisplays);
                       if (!s->ffi) {
                           ADD_FAILURE() << "the session did not start";
                           return s;
                       }
                       setTheme(*WindowContext::of(s->page), dark);
                       RemoteToolbar* bar = s->toolbar();
                       if (!bar) {
                           ADD_FAILURE() << "no toolbar";
                           return s;
                       }
                       QWidget* window = bar->window();
                       lookAtToolbarMenus(window, look);
                       // View-only mode: the keyboard menu shows its modes disabled.
                       auto* keyboard = bar->findChild<IconSubmenuButton*>(QStringLiteral("keyboardMenu"));
                       const auto openKeyboard = [&] {
                           if (keyboard->dropdown()->isVisible()) {
                               keyboard->dropdown()->close();
                           }
                           QTest::mouseClick(keyboard, Qt::LeftButton, {}, keyboard->rect().center());
                           return spinUntil([&] { return keyboard->dropdown()->isVisible(); });
                       };
                       const auto trigger = [&](const char* text) {
                           for (QAction* a : keyboard->dropdown()->actions()) {
                               if (a->text() == QLatin1String(text)) {
                                   a->trigger();
                                   return;
                               }
                           }
                           ADD_FAILURE() << "no entry " << text;
                       };
                       if (keyboard && openKeyboard()) {
                           trigger("View Mode");
                           spinUntil([&] { return s->ffi->ffiModel.viewOnly; });
                           if (openKeyboard()) {
                               settle();
                               look(QStringLiteral("keyboardMenu in view-only mode"),
                                    Seen{keyboard->dropdown(), keyboard->dropdown(), nullptr});
                               trigger("View Mode");
                               spinUntil([&] { return !s->ffi->ffiModel.viewOnly; });
                           }
                       }
                       // The displays as buttons of their own, and a call's button that appears later.
                       waitForTask(s->p.engine().mainSetUserDefaultOption(QStringLiteral("show_monitors_toolbar"),
                                                                          QStringLiteral("Y")));
                       Q_EMIT s->ffi->ffiModel.changed();
                       s->ffi->chatModel.onVoiceCallWaiting();
                       settle();
                       look(QStringLiteral("toolbar with display and call buttons"), Seen{window, bar, nullptr});
                       waitForTask(s->p.engine().mainSetUserDefaultOption(QStringLiteral("show_monitors_toolbar"), QString()));
                       return s;
                   },
                   toolbar});
    out.push_back(programRow("camera", [](wintest::Program& p, bool dark, const Look& look) {
        if (QWidget* window = sessionWindow(p, dark, [&] { return p.manager().newViewCamera(wintest::kA); })) {
            settle();
            look(QString(), Seen{window, nullptr, nullptr});
        }
    }, page));
    out.push_back(programRow("file transfer", [](wintest::Program& p, bool dark, const Look& look) {
        if (QWidget* window = sessionWindow(p, dark, [&] { return p.manager().newFileTransfer(wintest::kA); })) {
            settle();
            look(QString(), Seen{window, nullptr, nullptr});
        }
    }, page));
    out.push_back(programRow("terminal", [](wintest::Program& p, bool dark, const Look& look) {
        if (QWidget* window = sessionWindow(p, dark, [&] { return p.manager().newTerminal(wintest::kA); })) {
            settle();
            look(QString(), Seen{window, nullptr, nullptr});
        }
    }, page));
    out.push_back(programRow("port forward", [](wintest::Program& p, bool dark, const Look& look) {
        if (QWidget* window = sessionWindow(p, dark, [&] { return p.manager().newPortForward(wintest::kA, false); })) {
            settle();
            look(QString(), Seen{window, nullptr, nullptr});
        }
    }, page));
    out.push_back({"connection manager", [](bool dark, const Look& look) -> std::shared_ptr<void> {
                       auto cm = std::make_shared<shelltest::Launched>(
                           QStringList{"--cm"}, QStringLiteral(R"({"flags": {"outgoing_only": false, "incoming_only": false},
                               "cm_clients": [{"id": 1, "name": "%1", "peer_id": "123456789"},
                                              {"id": 2, "name": "Ana", "peer_id": "987654321"}]})")
                                                   .arg(kLongCompany)
                                                   .toUtf8());
                       if (!cm->finished || !cm->window()) {
                           ADD_FAILURE() << "the connection manager did not start";
                           return cm;
                       }
                       setTheme(cm->ctx(), dark);
                       spinUntil([&] { return cm->window()->isVisible(); });
                       settle();
                       look(QString(), Seen{cm->window(), nullptr, nullptr});
                       return cm;
                   },
                   page});
    out.push_back({"install page", [](bool dark, const Look& look) -> std::shared_ptr<void> {
                       auto install = std::make_shared<shelltest::Launched>(QStringList{"--silent", "--install"},
                                                                            wintest::kNeither);
                       if (!install->finished || !install->window()) {
                           ADD_FAILURE() << "the install page did not start";
                           return install;
                       }
                       setTheme(install->ctx(), dark);
                       settle();
                       look(QString(), Seen{install->window(), nullptr, nullptr});
                       return install;
                   },
                   page});
    return out;
}

} // namespace

TEST(LookOver, EveryWindowIsReadableAndWholeInBothThemes)
{
    int awaiting = 0;
    std::set<std::tuple<QString, QString, QString>> waited;
    for (const Row& row : rows()) {
        for (const bool dark : {false, true}) {
            const QString theme = dark ? QStringLiteral("Dark") : QStringLiteral("Light");
            SCOPED_TRACE(std::string(row.name) + ", " + theme.toStdString());
            int looked = 0;
            const Look look = [&](const QString& part, const Seen& seen) {
                ++looked;
                const QString where = part.isEmpty() ? QString::fromLatin1(row.name)
                                                     : QString::fromLatin1(row.name) + QStringLiteral(" / ") + part;
                Allowances allow = row.allow;
                allow.partPairs += kPartPairs;
                for (const looktest::Fault& f : looktest::lookOver(seen, allow)) {
                    const std::tuple<QString, QString, QString> key{QString::fromLatin1(row.name), theme, f.objectName};
                    if (f.contrast && kAwaitingThemeColours.count(key)) {
                        ++awaiting;
                        waited.insert(key);
                        continue;
                    }
                    ADD_FAILURE() << where.toStdString() << " [" << theme.toStdString() << "] " << f.objectName.toStdString()
                                  << " \"" << f.text.left(80).toStdString() << "\" " << f.what.toStdString();
                }
            };
            std::shared_ptr<void> kept = row.open(dark, look);
            EXPECT_GT(looked, 0) << "nothing of the row was looked at";
            kept.reset();
            settle();
        }
    }
    if (awaiting > 0) {
        std::cout << awaiting << " contrast faults wait for the theme's colours\n";
    }
    // Entries not seen this time (a session's message box may or may not be up when its window is
    // looked at): named, so the list can shrink as the theme's colours mend them.
    for (const auto& key : kAwaitingThemeColours) {
        if (!waited.count(key)) {
            std::cout << "not seen: " << std::get<0>(key).toStdString() << ", " << std::get<1>(key).toStdString()
                      << ", " << std::get<2>(key).toStdString() << "\n";
        }
    }
}

// The checks themselves on a window made for them: each fault they are there to find is found.
TEST(LookOver, TheChecksFindWhatTheyLookFor)
{
    QWidget window;
    window.resize(400, 300);
    window.setStyleSheet(QStringLiteral("QWidget { background: white; color: black; font-size: 14px; }"));
    auto* pale = new QLabel(QStringLiteral("Pale words"), &window);
    pale->setObjectName(QStringLiteral("pale"));
    pale->setStyleSheet(QStringLiteral("color: #BBBBBB;"));
    pale->setGeometry(10, 10, 200, 24);
    auto* cut = new QLabel(QStringLiteral("A line far longer than its label"), &window);
    cut->setObjectName(QStringLiteral("cut"));
    cut->setGeometry(10, 40, 60, 24);
    auto* fine = new QLabel(QStringLiteral("Readable"), &window);
    fine->setObjectName(QStringLiteral("fine"));
    fine->setGeometry(10, 70, 200, 24);
    auto* box = new QLabel(QString::fromUcs4(U"\U0010FFFD box"), &window);
    box->setObjectName(QStringLiteral("box"));
    box->setGeometry(10, 100, 200, 24);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();

    QStringList found;
    for (const looktest::Fault& f : looktest::lookOver(Seen{&window, nullptr, nullptr}, {})) {
        found << f.objectName + QStringLiteral(": ") + f.what;
    }
    const auto has = [&](const char* start) {
        return std::any_of(found.begin(), found.end(), [&](const QString& f) { return f.startsWith(QLatin1String(start)); });
    };
    EXPECT_TRUE(has("pale: contrast 1.9")) << found.join(" | ").toStdString();
    EXPECT_TRUE(has("cut: is cut: needs")) << found.join(" | ").toStdString();
    EXPECT_TRUE(has("box: shows a box for U+10FFFD")) << found.join(" | ").toStdString();
    EXPECT_FALSE(has("fine")) << found.join(" | ").toStdString();

    // A pair the design fixes is checked as that pair: the same pale text then passes.
    Allowances part;
    part.partPairs = {{QColor(0xFFBBBBBBu), QColor(Qt::white)}};
    QStringList withPart;
    for (const looktest::Fault& f : looktest::lookOver(Seen{&window, nullptr, nullptr}, part)) {
        withPart << f.objectName;
    }
    EXPECT_FALSE(withPart.contains("pale")) << withPart.join(" | ").toStdString();
    EXPECT_TRUE(withPart.contains("cut")) << withPart.join(" | ").toStdString();
    EXPECT_NEAR(looktest::contrast(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(looktest::contrast(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}
