// Elevation notices and request, the OS password, restart and switch sides on a session.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>

#include "common/widgets/tab_controller.h"
#include "models/peer_info.h"
#include "models/session_dialogs.h"
#include "qt_printers.h"
#include "session_dialog_fixture.h"

using dialogtest::buttonKey;
using dialogtest::buttonKeys;
using dialogtest::editIn;
using dialogtest::labelsText;
using dialogtest::SessionDialogWindow;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

using Args = std::vector<std::string>;

QString fieldError(QWidget* view, const char* name)
{
    // This reads the text of the field's "dialogFieldError" label. An empty string means the field
    // or its label is missing, or the label is hidden within the view.
    auto* field = view->findChild<QWidget*>(name);
    auto* error = field ? field->findChild<QLabel*>("dialogFieldError") : nullptr;
    return error && error->isVisibleTo(view) ? error->text() : QString();
}

TEST(ElevationDialogs, BlockNoticeTextAndItsSilenceWhileTheRequestIsOpen)
{
    SessionDialogWindow w;
    const QString s = w.sidText();
    struct Case {
        const char* type;
        const char* gap;
    };
    // The "on-uac" notice joins the message and the hint with one newline; the
    // "on-foreground-elevated" notice joins them with two.
    for (const Case c : {Case{"on-uac", "\n"}, Case{"on-foreground-elevated", "\n\n"}}) {
        SCOPED_TRACE(c.type);
        // Dismissing first keeps each notice's labels separate from the previous case's.
        w.dm().dismissAll();
        showOnBlockDialog(w.sid(), c.type, "Prompt", "blocked", w.dm());
        // Notice tags are the session id text, a dash, and the block type.
        QWidget* notice = w.view(s + "-" + c.type);
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(labelsText(notice).contains(QString("blocked") + c.gap + "You can also ask the remote user to run the program as administrator."))
            << labelsText(notice).toStdString();
        EXPECT_EQ(buttonKeys(notice), (QStringList{"Wait", "Request Elevation"}));
    }

    // Return presses the notice's default button, which opens the elevation request.
    QTest::keyClick(w.view(s + "-on-foreground-elevated"), Qt::Key_Return);
    ASSERT_TRUE(w.dm().existing(s + "-request-elevation"));
    EXPECT_EQ(w.dm().tags(), QList<QString>{s + "-request-elevation"}) << "the request replaces everything";
    showOnBlockDialog(w.sid(), "on-uac", "Prompt", "blocked", w.dm());
    // A block notice is not added while the request dialog is open.
    EXPECT_EQ(w.dm().tags(), QList<QString>{s + "-request-elevation"}) << "no block notice over the request";

    // The waiting notice, tagged with the "-wait-uac" suffix, replaces the request. A block notice
    // still does not appear over it.
    showWaitUacDialog(w.sid(), w.dm(), "wait-uac");
    showOnBlockDialog(w.sid(), "on-uac", "Prompt", "blocked", w.dm());
    EXPECT_EQ(w.dm().tags(), QList<QString>{s + "-wait-uac"}) << "nor over the waiting notice";
    QTest::keyClick(w.view(s + "-wait-uac"), Qt::Key_Escape);
    QTest::keyClick(w.view(s + "-wait-uac"), Qt::Key_Return);
    // Both Escape and Return are sent, and the waiting notice must still be there afterwards.
    EXPECT_TRUE(w.dm().existing(s + "-wait-uac")) << "Enter and Escape do nothing";
    EXPECT_TRUE(labelsText(w.view(s + "-wait-uac")).contains("Please wait for the remote user to accept the UAC dialog."));
}

TEST(ElevationDialogs, LogonNeedsAUserNameThenAPasswordAndSendsThemAsTyped)
{
    SessionDialogWindow w;
    const QString tag = w.sidText() + "-request-elevation";
    showRequestElevationDialog(w.sid(), w.dm());
    QWidget* dialog = w.view(tag);
    ASSERT_NE(dialog, nullptr);
    // The credential fields stay hidden until the logon method is chosen.
    EXPECT_FALSE(dialog->findChild<QWidget*>("logonCredentials")->isVisibleTo(dialog));
    dialog->findChild<QRadioButton*>("methodLogon")->click();
    QCoreApplication::processEvents();
    // The click rebuilds the dialog, so the view is looked up again after events are processed.
    // The same is done after each OK below.
    dialog = w.view(tag);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->findChild<QRadioButton*>("methodLogon")->isChecked());
    EXPECT_TRUE(dialog->findChild<QWidget*>("logonCredentials")->isVisibleTo(dialog));
    // The dialog grows with the credentials and the error lines: the window has room, so
    // nothing hides behind a scroll bar.
    const auto expectShown = [&](QWidget* d, const char* name) {
        auto* scroll = d->findChild<QScrollArea*>("dialogContentScroll");
        QWidget* field = d->findChild<QWidget*>(name);
        ASSERT_TRUE(scroll && field);
        // The field's rectangle is mapped into the scroll viewport. It must fit inside the
        // viewport's rect, so it is visible without scrolling.
        const QRect shown(field->mapTo(scroll->viewport(), QPoint(0, 0)), field->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << name << " lies outside the visible part of the dialog";
    };
    expectShown(dialog, "elevationUsername");
    expectShown(dialog, "elevationPassword");

    // OK with both fields empty reports only the missing user name, and focus moves to that field.
    buttonKey(dialog, "OK")->click();
    QCoreApplication::processEvents();
    dialog = w.view(tag);
    EXPECT_EQ(fieldError(dialog, "elevationUsername"), "Empty Username");
    EXPECT_EQ(fieldError(dialog, "elevationPassword"), "") << "only the user name is reported first";
    EXPECT_TRUE(spinUntil([&] { return editIn(dialog, "elevationUsername")->hasFocus(); })) << "the empty field has the focus";
    // Two spaces count as a user name: they are accepted without trimming and are later sent
    // unchanged.
    QTest::keyClicks(editIn(dialog, "elevationUsername"), "  ");
    buttonKey(dialog, "OK")->click();
    QCoreApplication::processEvents();
    dialog = w.view(tag);
    EXPECT_EQ(fieldError(dialog, "elevationUsername"), "");
    EXPECT_EQ(fieldError(dialog, "elevationPassword"), "Empty Password");
    EXPECT_EQ(editIn(dialog, "elevationUsername")->text(), "  ") << "typed text survives the new build";
    expectShown(dialog, "elevationPassword");
    EXPECT_TRUE(spinUntil([&] { return editIn(dialog, "elevationPassword")->hasFocus(); }));
    // With the password still empty, OK sends nothing.
    buttonKey(dialog, "OK")->click();
    EXPECT_TRUE(w.calls("session_elevate_with_logon").empty());

    QTest::keyClicks(editIn(dialog, "elevationPassword"), " pw ");
    // Return in the password field submits the form. Session id, user name and password are sent
    // exactly as typed, spaces included.
    QTest::keyClick(editIn(dialog, "elevationPassword"), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return w.calls("session_elevate_with_logon").size() == 1u; }));
    EXPECT_EQ(w.calls("session_elevate_with_logon")[0], (Args{w.sidText().toStdString(), "  ", " pw "}));
    // After the logon request is sent, only the waiting notice remains.
    EXPECT_EQ(w.dm().tags(), QList<QString>{w.sidText() + "-wait-uac"});

    // Asking the remote user sends the direct request.
    showRequestElevationDialog(w.sid(), w.dm());
    // OK with the default method, asking the remote user, sends session_elevate_direct instead of
    // the logon call.
    buttonKey(w.view(tag), "OK")->click();
    ASSERT_TRUE(spinUntil([&] { return w.calls("session_elevate_direct").size() == 1u; }));
}

TEST(ElevationDialogs, NoPermissionOffersNoRetry)
{
    struct Case {
        const char* text;
        QStringList buttons;
        bool enterRetries;
    };
    // The text "No permission" offers only Cancel, and Return then leaves the error open without a
    // retry. "Failed" adds Retry, and Return opens a new request and closes the error.
    for (const Case& c : {Case{"No permission", {"Cancel"}, false}, Case{"Failed", {"Cancel", "Retry"}, true}}) {
        SCOPED_TRACE(c.text);
        SessionDialogWindow w;
        const QString tag = w.sidText() + "-elevation-error";
        showElevationError(w.sid(), "elevation-error", "Elevation Error", c.text, w.dm());
        EXPECT_EQ(buttonKeys(w.view(tag)), c.buttons);
        QTest::keyClick(w.view(tag), Qt::Key_Return);
        EXPECT_EQ(w.dm().existing(w.sidText() + "-request-elevation"), c.enterRetries);
        EXPECT_EQ(w.dm().existing(tag), !c.enterRetries);
    }
}

TEST(ElevationDialogs, OsPasswordIsNeverShownAndOnlyAnEditReplacesIt)
{
    struct Case {
        const char* name;
        bool login;
        std::optional<QString> typed;
        bool untickAutoLogin;
        std::optional<std::string> storedPassword;
        std::optional<std::string> typedOnPeer;
        std::string autoLogin;
    };
    // Case fields: whether this is the login dialog, the text typed (nullopt means untouched),
    // whether auto-login is unticked, and the os-password expected to be stored (nullopt means
    // none). The last two are the text expected to be typed on the peer and the auto-login value
    // sent.
    const Case cases[] = {
        {"untouched keeps the stored one", true, std::nullopt, false, std::nullopt, std::nullopt, "Y"},
        {"edited to empty clears it, types nothing", true, QString(""), false, "", std::nullopt, "Y"},
        {"typed and trimmed, typed on the peer", true, QString(" new pw "), false, "new pw", "new pw", "Y"},
        {"edit icon types nothing", false, QString("x"), true, "x", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionDialogWindow w({}, "{}", [](testsupport::EngineOverrides& o) {
            // The engine answers "os-password" with a stored value and every other option with
            // "Y", so auto-login starts ticked.
            o.answer("session_get_option", [](const std::vector<std::string>& args) {
                return dz::Value(args[1] == "os-password" ? std::string("stored secret") : std::string("Y"));
            });
        });
        bool closed = false;
        showSetOSPassword(w.sid(), c.login, w.dm(), std::nullopt, [&] { closed = true; });
        ASSERT_TRUE(spinUntil([&] { return w.dm().existing("showSetOSPassword"); }));
        QWidget* dialog = w.view("showSetOSPassword");
        QLineEdit* field = editIn(dialog, "osPassword");
        EXPECT_TRUE(field->text().isEmpty()) << "the stored password is not shown";
        // The field stays empty and shows a placeholder of eight copies of one character, whatever
        // is stored.
        EXPECT_EQ(field->placeholderText(), QString(8, QChar(0x2022)));
        auto* autoLogin = dialog->findChild<QCheckBox*>("autoLogin");
        EXPECT_TRUE(autoLogin->isChecked());
        if (c.untickAutoLogin) {
            autoLogin->click();
        }
        if (c.typed) {
            // An empty edit is made by typing "z" and deleting it. The field then counts as edited
            // even though it ends empty.
            QTest::keyClicks(field, c.typed->isEmpty() ? QString("z") : *c.typed);
            if (c.typed->isEmpty()) {
                QTest::keyClick(field, Qt::Key_Backspace);
            }
        }
        buttonKey(dialog, "OK")->click();
        EXPECT_TRUE(closed);
        // The test waits until a peer option has been sent and the dialog is gone. processEvents
        // then lets any further calls arrive before they are counted.
        ASSERT_TRUE(spinUntil([&] { return !w.calls("session_peer_option").empty() && !w.dm().existing("showSetOSPassword"); }));
        QCoreApplication::processEvents();
        std::vector<Args> want;
        // os-password is sent only when the field was edited, and it is trimmed first: " new pw "
        // is stored as "new pw".
        if (c.storedPassword) {
            want.push_back({w.sidText().toStdString(), "os-password", *c.storedPassword});
        }
        // auto-login is always sent after the password: "Y" when ticked, "" when unticked.
        want.push_back({w.sidText().toStdString(), "auto-login", c.autoLogin});
        ASSERT_TRUE(spinUntil([&] { return w.calls("session_peer_option").size() == want.size(); }));
        EXPECT_EQ(w.calls("session_peer_option"), want);
        // The password is typed on the peer only in the login dialog with non-empty text. The
        // edit-icon case stores it without typing it.
        if (c.typedOnPeer) {
            ASSERT_TRUE(spinUntil([&] { return w.calls("session_input_os_password").size() == 1u; }));
            EXPECT_EQ(w.calls("session_input_os_password")[0], (Args{w.sidText().toStdString(), *c.typedOnPeer}));
        } else {
            EXPECT_TRUE(w.calls("session_input_os_password").empty());
        }
    }
}

TEST(ElevationDialogs, RestartAsksWithThePeerAndSendsOnlyOnYes)
{
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "OK" : "Cancel");
        SessionDialogWindow w;
        PeerInfo pi;
        auto done = std::make_shared<bool>(false);
        // The coroutine lambda captures nothing; its arguments live in its frame. It runs up to
        // its first suspension, so the dialog already exists on the next line.
        [](PeerInfo p, SessionDialogWindow* win, std::shared_ptr<bool> d) -> QCoro::Task<void> {
            co_await showRestartRemoteDevice(p, "123456789", win->sid(), win->dm());
            *d = true;
        }(pi, &w, done);
        ASSERT_EQ(w.dm().tags().size(), 1);
        QWidget* dialog = w.view(w.dm().tags().first());
        // The question puts a newline and a space between "restart" and the peer id.
        EXPECT_TRUE(labelsText(dialog).contains("Are you sure you want to restart \n@(123456789) ?"))
            << labelsText(dialog).toStdString();
        buttonKey(dialog, yes ? "OK" : "Cancel")->click();
        ASSERT_TRUE(spinUntil([&] { return *done; }));
        // The restart call is sent only when OK is chosen; Cancel sends nothing.
        EXPECT_EQ(w.calls("session_restart_remote_device").size(), yes ? 1u : 0u);
    }
}

TEST(ElevationDialogs, SwitchSidesClosesTheTabAfterTheCall)
{
    SessionDialogWindow w;
    DesktopTabController controller(w.ctx(), DesktopTabType::remoteScreen);
    // The controller is registered so the dialog can reach the tab. It is removed at the end
    // because it is a local that goes out of scope.
    w.ctx().registry().put(&controller);
    controller.add(TabInfo{.key = "123456789", .label = "123456789", .page = new QWidget});
    auto done = std::make_shared<bool>(false);
    [](SessionDialogWindow* win, std::shared_ptr<bool> d) -> QCoro::Task<void> {
        co_await showConfirmSwitchSidesDialog(win->sid(), "123456789", win->dm());
        *d = true;
    }(&w, done);
    ASSERT_EQ(w.dm().tags().size(), 1);
    QWidget* dialog = w.view(w.dm().tags().first());
    EXPECT_TRUE(labelsText(dialog).contains("Please confirm if you want to share your desktop?"));
    // Return confirms the switch.
    QTest::keyClick(dialog, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return *done; }));
    EXPECT_EQ(w.calls("session_switch_sides").size(), 1u);
    // The tab added above is closed after the call, leaving no tabs.
    EXPECT_EQ(controller.length(), 0);
    w.ctx().registry().remove<DesktopTabController>();
}

} // namespace
