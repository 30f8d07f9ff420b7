// The prompts of a connecting session: what reaches the engine, what the user reads, focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "common/widgets/tab_controller.h"
#include "models/session_dialogs.h"
#include "qt_printers.h"
#include "session_dialog_fixture.h"

using dialogtest::buttonKey;
using dialogtest::buttonKeys;
using dialogtest::editIn;
using dialogtest::labelsText;
using dialogtest::SessionDialogWindow;
using testsupport::spinUntil;

namespace {

using Args = std::vector<std::string>;

// The plain password prompt trims what was typed and logs in only with a non-blank result. Empty
// or blank input leaves the prompt open and sends no call. The remember box starts from the
// window's stored option, and its state becomes the last login argument.
TEST(ConnectionDialogs, PeerPasswordIsTrimmedAndAnEmptyOneSendsNothing)
{
    // Each case gives the typed text, the stored remember flag, and the login arguments expected
    // after the session id, or nullopt when Enter must send nothing.
    struct Case {
        const char* name;
        const char* typed;
        bool remembered;
        std::optional<Args> login;
    };
    const Case cases[] = {
        {"empty", "", false, std::nullopt},
        {"blanks only", "   ", true, std::nullopt},
        {"blanks around", "  secret ", false, Args{"", "", "secret", "false"}},
        {"remembered", "pw", true, Args{"", "", "pw", "true"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window per case keeps recorded calls and open dialogs from one case out of the
        // next.
        SessionDialogWindow w({.remember = c.remembered});
        enterPasswordDialog(w.sid(), w.dm());
        // The prompt is filed without blocking, so the test spins the event loop until the manager
        // knows its tag.
        ASSERT_TRUE(spinUntil([&] { return w.dm().existing("enterPasswordDialog"); }));
        QWidget* prompt = w.view("enterPasswordDialog");
        auto* remember = prompt->findChild<QCheckBox*>("rememberPassword");
        ASSERT_NE(remember, nullptr);
        EXPECT_EQ(remember->isChecked(), c.remembered);
        QLineEdit* password = editIn(prompt, "password");
        ASSERT_TRUE(spinUntil([&] { return password->hasFocus(); })) << "the plain prompt focuses the password";
        QTest::keyClicks(password, c.typed);
        QTest::keyClick(password, Qt::Key_Return);
        // The "empty" and "blanks only" cases land here: both trim to nothing, so Enter neither
        // calls the engine nor closes the prompt.
        if (!c.login) {
            EXPECT_TRUE(w.calls("session_login").empty());
            EXPECT_TRUE(w.dm().existing("enterPasswordDialog")) << "the prompt stays";
            continue;
        }
        ASSERT_EQ(w.calls("session_login").size(), 1u);
        // The recorded call starts with the session id as text, then the case's arguments. For
        // "blanks around" that is {sid, "", "", "secret", "false"}: the two empty slots are the OS
        // user and OS password.
        Args want{w.sidText().toStdString()};
        want.insert(want.end(), c.login->begin(), c.login->end());
        EXPECT_EQ(w.calls("session_login")[0], want);
        EXPECT_FALSE(w.dm().existing("enterPasswordDialog"));
        // The prompt is replaced by exactly one dialog. Its tag is not assumed, so it is read back
        // from the manager.
        ASSERT_EQ(w.dm().tags().size(), 1);
        EXPECT_TRUE(labelsText(w.view(w.dm().tags().first())).contains("Logging in..."));
    }
}

TEST(ConnectionDialogs, OsLoginAsksForAUserNameAndWaitsWhenApprovalIsRequested)
{
    // Runs once without and once with the approval request. The prompt and its validation are the
    // same in both; only what follows the login differs.
    for (const bool approval : {false, true}) {
        SCOPED_TRACE(approval ? "request approval" : "plain");
        SessionDialogWindow w;
        enterUserLoginDialog(w.sid(), w.dm(), approval);
        ASSERT_TRUE(spinUntil([&] { return w.dm().existing("enterUserLoginDialog"); }));
        QWidget* prompt = w.view("enterUserLoginDialog");
        EXPECT_EQ(prompt->findChild<QWidget*>("password"), nullptr) << "no peer password here";
        QLineEdit* user = editIn(prompt, "osUsername");
        ASSERT_TRUE(spinUntil([&] { return user->hasFocus(); })) << "the user name has the focus";

        // Two blanks trim to an empty user name, so OK must show the error and send nothing.
        QTest::keyClicks(user, "  ");
        buttonKey(prompt, "OK")->click();
        QCoreApplication::processEvents();
        // The prompt and the edit are fetched again after the events run, in case showing the
        // error rebuilt the view.
        prompt = w.view("enterUserLoginDialog");
        user = editIn(prompt, "osUsername");
        auto* error = prompt->findChild<QLabel*>("userNameError");
        EXPECT_TRUE(error->isVisibleTo(prompt));
        EXPECT_EQ(error->text(), "Empty Username");
        EXPECT_EQ(user->text(), "  ") << "what was typed stays";
        // The prompt grows with the message: nothing of it hides behind a scroll bar.
        auto* scroll = prompt->findChild<QScrollArea*>("dialogContentScroll");
        ASSERT_NE(scroll, nullptr);
        // A maximum of zero means the scroll area has no vertical range left to scroll.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
        EXPECT_TRUE(w.calls("session_login").empty());
        ASSERT_TRUE(spinUntil([&] { return user->hasFocus(); })) << "the user name keeps the focus";
        QTest::keyClicks(user, "a");
        EXPECT_FALSE(error->isVisibleTo(prompt)) << "typing removes the message";

        // The user field now holds "  admin " and the OS password " os pw "; both are trimmed in
        // the call. The empty peer password and false remember flag fill the last two slots.
        QTest::keyClicks(user, "dmin ");
        QTest::keyClicks(editIn(prompt, "osPassword"), " os pw ");
        buttonKey(prompt, "OK")->click();
        ASSERT_EQ(w.calls("session_login").size(), 1u);
        EXPECT_EQ(w.calls("session_login")[0], (Args{w.sidText().toStdString(), "admin", "os pw", "", "false"}));
        // With approval, the login leads to the waiting dialog, whose only button is Cancel.
        // Without it, one logging-in dialog follows.
        if (approval) {
            ASSERT_TRUE(w.dm().existing("showWaitAcceptDialog"));
            const QString shown = labelsText(w.view("showWaitAcceptDialog"));
            EXPECT_TRUE(shown.contains("Please wait for the remote side to accept your session request...")) << shown.toStdString();
            EXPECT_EQ(buttonKeys(w.view("showWaitAcceptDialog")), QStringList{"Cancel"});
        } else {
            ASSERT_EQ(w.dm().tags().size(), 1);
            EXPECT_TRUE(labelsText(w.view(w.dm().tags().first())).contains("Logging in..."));
        }
    }
}

// This prompt needs a user name and a peer password, and sends both together with the OS password.
TEST(ConnectionDialogs, OsLoginWithPeerPasswordSendsAllThree)
{
    SessionDialogWindow w({.remember = true});
    enterUserLoginAndPasswordDialog(w.sid(), w.dm());
    ASSERT_TRUE(spinUntil([&] { return w.dm().existing("enterUserLoginAndPasswordDialog"); }));
    QWidget* prompt = w.view("enterUserLoginAndPasswordDialog");
    ASSERT_TRUE(spinUntil([&] { return editIn(prompt, "osUsername")->hasFocus(); }));
    QTest::keyClicks(editIn(prompt, "osUsername"), "root");
    QTest::keyClicks(editIn(prompt, "osPassword"), "x");
    buttonKey(prompt, "OK")->click();
    // The user name and OS password are filled, but OK still sends nothing while the peer password
    // is empty.
    EXPECT_TRUE(w.calls("session_login").empty()) << "the peer password is still empty";
    QTest::keyClicks(editIn(prompt, "password"), " peer ");
    buttonKey(prompt, "OK")->click();
    ASSERT_EQ(w.calls("session_login").size(), 1u);
    // " peer " is trimmed to "peer", and "true" comes from the remember option set on the window.
    EXPECT_EQ(w.calls("session_login")[0], (Args{w.sidText().toStdString(), "root", "x", "peer", "true"}));
}

// The code prompt accepts submission only at six digits. The trust box exists only when trusted
// devices are enabled, and its state is the last send argument.
TEST(ConnectionDialogs, TwoFactorCodeNeedsSixDigitsAndSendsTheTrustChoice)
{
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "trusted devices on" : "off");
        SessionDialogWindow w({.trustedDevices = trusted});
        enter2FaDialog(w.sid(), w.dm());
        QWidget* prompt = w.view("enter2FaDialog");
        ASSERT_NE(prompt, nullptr);
        auto* trust = prompt->findChild<QCheckBox*>("trustDevice");
        // Compares presence, not value: the box must be missing when the option is off.
        ASSERT_EQ(trust != nullptr, trusted);
        QLineEdit* code = editIn(prompt, "code");
        QTest::keyClicks(code, "12345");
        // At five digits OK stays disabled, and Enter is ignored too.
        EXPECT_FALSE(buttonKey(prompt, "OK")->isEnabled());
        QTest::keyClick(code, Qt::Key_Return);
        EXPECT_TRUE(w.calls("session_send2fa").empty()) << "Enter at five digits sends nothing";
        QTest::keyClicks(code, "6");
        EXPECT_TRUE(buttonKey(prompt, "OK")->isEnabled());
        // When the box is shown it starts unchecked, so clicking it turns the third argument into
        // "true".
        if (trust) {
            EXPECT_FALSE(trust->isChecked());
            trust->click();
        }
        QTest::keyClick(code, Qt::Key_Return);
        ASSERT_EQ(w.calls("session_send2fa").size(), 1u);
        EXPECT_EQ(w.calls("session_send2fa")[0], (Args{w.sidText().toStdString(), "123456", trusted ? "true" : "false"}));
        EXPECT_FALSE(w.dm().existing("enter2FaDialog"));
    }
}

TEST(ConnectionDialogs, RetryAfterAWrongPasswordOpensAnEmptyPrompt)
{
    SessionDialogWindow w;
    wrongPasswordDialog(w.sid(), w.dm(), "re-input-password", "Wrong Password", "Do you want to enter again?");
    QWidget* notice = w.view("wrongPasswordDialog");
    EXPECT_EQ(buttonKeys(notice), (QStringList{"Cancel", "Retry"}));
    EXPECT_TRUE(labelsText(notice).contains("Do you want to enter again?"));
    // Retry replaces the notice with a new password prompt.
    buttonKey(notice, "Retry")->click();
    ASSERT_TRUE(spinUntil([&] { return w.dm().existing("enterPasswordDialog"); }));
    // Only the new prompt's tag remains, so the notice and any other dialog were dismissed first.
    EXPECT_EQ(w.dm().tags(), QList<QString>{"enterPasswordDialog"}) << "the notice went with the others";
    EXPECT_TRUE(editIn(w.view("enterPasswordDialog"), "password")->text().isEmpty());
}

TEST(ConnectionDialogs, WindowsSessionChoiceSendsTheSelectedIdAndIgnoresBadLists)
{
    SessionDialogWindow w;
    // Three sessions in JSON. Index 1 is the entry with sid "7", which is what Connect must send.
    const QString three = R"([{"sid":"1","name":"Console"},{"sid":"7","name":"Ana - RDP"},{"sid":"9","name":"Bo"}])";
    showWindowsSessionsDialog("Multiple Windows sessions found", "Please select", w.dm(), w.sid(), three);
    QWidget* dialog = w.view("showWindowsSessionsDialog");
    ASSERT_NE(dialog, nullptr);
    auto* combo = dialog->findChild<QComboBox*>("windowsSessions");
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), "Console") << "the first is preselected";
    // Neither key closes the dialog, so the user can only leave it through Connect.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_TRUE(w.dm().existing("showWindowsSessionsDialog")) << "Enter and Escape do nothing";
    combo->setCurrentIndex(1);
    EXPECT_EQ(buttonKeys(dialog), QStringList{"Connect"});
    buttonKey(dialog, "Connect")->click();
    ASSERT_TRUE(spinUntil([&] { return w.calls("session_send_selected_session_id").size() == 1u; }));
    EXPECT_EQ(w.calls("session_send_selected_session_id")[0], (Args{w.sidText().toStdString(), "7"}));
    // Connecting closes the dialog and leaves no tag behind.
    EXPECT_TRUE(w.dm().tags().isEmpty());

    // An empty string, broken JSON, an object instead of an array, an empty array and an entry
    // without "sid" each open no dialog.
    for (const char* bad : {"", "{", R"({"sid":"1"})", "[]", R"([{"name":"no id"}])"}) {
        SCOPED_TRACE(bad);
        showWindowsSessionsDialog("t", "x", w.dm(), w.sid(), bad);
        EXPECT_TRUE(w.dm().tags().isEmpty());
    }
}

// Escape on the password, two-factor and waiting dialogs closes the session's tab. The tab is
// found through the controller registered in the window context, under the key set as the engine
// id.
TEST(ConnectionDialogs, CancelClosesTheSessionsTab)
{
    struct Case {
        const char* name;
        std::function<void(SessionDialogWindow&)> open;
        QString tag;
    };
    const Case cases[] = {
        {"password", [](SessionDialogWindow& w) { enterPasswordDialog(w.sid(), w.dm()); }, "enterPasswordDialog"},
        {"two factor", [](SessionDialogWindow& w) { enter2FaDialog(w.sid(), w.dm()); }, "enter2FaDialog"},
        {"waiting", [](SessionDialogWindow& w) { showWaitAcceptDialog("wait-remote-accept-nook", "Prompt", "t", w.dm()); },
         "showWaitAcceptDialog"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionDialogWindow w;
        DesktopTabController controller(w.ctx(), DesktopTabType::remoteScreen);
        w.ctx().registry().put(&controller);
        controller.add(TabInfo{.key = "peer1", .label = "peer1", .page = new QWidget});
        // The tab key and the engine id must match, so Cancel finds the tab to close.
        w.ffi->id = "peer1";
        c.open(w);
        ASSERT_TRUE(spinUntil([&] { return w.dm().existing(c.tag); }));
        QTest::keyClick(w.view(c.tag), Qt::Key_Escape);
        EXPECT_EQ(controller.length(), 0);
        // The controller lives on the loop's stack, so it is taken out of the registry before it
        // goes out of scope.
        w.ctx().registry().remove<DesktopTabController>();
    }
}

} // namespace
