// The account login dialog against the fake API server, driven as a user would: typing,
// clicking, closing, and the code step.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "common/text_editing_controller.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "desktop/widgets/login.h"
#include "desktop/widgets/oidc_auth.h"
#include "qt_printers.h"

using namespace accounttest;
using dialogtest::collect;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// Each test drives the dialogs through the window's dialog manager, which keeps one tag per open
// dialog, the newest last.
class LoginDialogTest : public AccountTest {
protected:
    // Null while no dialog with that tag is open.
    QWidget* view(const QString& tag = QStringLiteral("login-dialog")) { return w->dm().viewOf(tag); }
    // The newest dialog: the code step over the login dialog.
    QWidget* top()
    {
        // With no dialog open there is no tag, and the result is null.
        const auto tags = w->dm().tags();
        return tags.isEmpty() ? nullptr : w->dm().viewOf(tags.last());
    }
    QLineEdit* edit(QWidget* v, const char* field)
    {
        QWidget* f = v ? v->findChild<QWidget*>(field) : nullptr;
        return f ? f->findChild<QLineEdit*>("dialogFieldEdit") : nullptr;
    }
    QString error(QWidget* v, const char* field)
    {
        QWidget* f = v ? v->findChild<QWidget*>(field) : nullptr;
        auto* label = f ? f->findChild<QLabel*>("dialogFieldError") : nullptr;
        return label && !label->isHidden() ? label->text() : QString();
    }
    // Starts the dialog's coroutine, keeps its eventual result in a Pending and waits for the view
    // to appear; EXPECT is used because gtest's ASSERT works only in functions returning void.
    std::shared_ptr<dialogtest::Pending<bool>> open()
    {
        auto pending = collect<bool>(loginDialog(w->ctx()));
        EXPECT_TRUE(spinUntil([&] { return view() != nullptr; }));
        return pending;
    }
    void type(QWidget* v, const char* field, const QString& text)
    {
        // A failed ASSERT here returns only from this helper, so a missing field is reported while
        // the calling test runs on.
        QLineEdit* e = edit(v, field);
        ASSERT_NE(e, nullptr) << field;
        QTest::keyClicks(e, text);
    }
    // A user "bob" whose login asks for that second step, logged in up to the code dialog.
    std::shared_ptr<dialogtest::Pending<bool>> toSecondStep(const char* step, const char* code)
    {
        // The login answer then asks for that step, which opens the code dialog as a second tag
        // over the login dialog.
        fake_api::User bob = user("bob", "pw-bob");
        bob.secondStep = step;
        bob.code = code;
        bob.email = "bob@example.invalid";
        fake.addUser(bob);
        auto result = open();
        type(view(), "loginUserName", "bob");
        type(view(), "loginPassword", "pw-bob");
        loginButton()->click();
        EXPECT_TRUE(spinUntil([&] { return w->dm().tags().size() == 2; }));
        return result;
    }
    QPushButton* loginButton() { return view() ? view()->findChild<QPushButton*>("loginButton") : nullptr; }
};

// The body is checked piecewise because its id varies: username and password come first,
// autoLogin, type and deviceInfo last, and the login request has no Authorization header. A
// successful login then pulls groups once and, later, the address books.
TEST_F(LoginDialogTest, ATypedLoginSendsTheBodyInOrderStoresTheTokenAndPulls)
{
    fake.setDeviceGroups(R"([{"name":"G"}])");
    auto result = open();
    type(view(), "loginUserName", "ana");
    type(view(), "loginPassword", "pw-ana");
    loginButton()->click();
    ASSERT_TRUE(spinUntil([&] { return result->done; }, 10000));
    EXPECT_EQ(result->value, std::optional<bool>(true));
    EXPECT_FALSE(option("access_token").isEmpty());
    EXPECT_TRUE(option("user_info").contains("\"name\":\"ana\""));
    EXPECT_EQ(users().userName.value(), "ana");
    const auto sent = fake.received("POST", "/api/login");
    ASSERT_EQ(sent.size(), 1u);
    const QString body = QString::fromStdString(sent[0].body);
    EXPECT_TRUE(body.startsWith(R"({"username":"ana","password":"pw-ana","id":")")) << body.toStdString();
    EXPECT_TRUE(body.contains(R"(,"autoLogin":true,"type":"account","deviceInfo":{}})")) << body.toStdString();
    EXPECT_FALSE(sent[0].header("Authorization").has_value());
    EXPECT_EQ(fake.received("GET", "/api/device-group/accessible").size(), 1u) << "groups pulled after the login";
    EXPECT_EQ(groups().deviceGroups().size(), 1);
    EXPECT_TRUE(spinUntil([&] { return fake.received("POST", "/api/ab/personal").size() == 1u; }))
        << "books pulled after the login";
}

// Already logged in, so closing still leads to a pull. A second call while the dialog is open
// joins it rather than opening another, and both callers get false from the close icon.
TEST_F(LoginDialogTest, TwoCallsShareOneDialogAndTheCloseIconGivesFalseAfterPulling)
{
    logIn();
    auto first = open();
    auto second = collect<bool>(loginDialog(w->ctx()));
    QCoreApplication::processEvents();
    EXPECT_EQ(w->dm().tags().size(), 1);
    view()->findChild<QToolButton*>("loginClose")->click();
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(first->value, std::optional<bool>(false));
    EXPECT_EQ(second->value, std::optional<bool>(false));
    EXPECT_EQ(fake.received("GET", "/api/device-group/accessible").size(), 1u);
    EXPECT_TRUE(spinUntil([&] { return fake.received("POST", "/api/ab/personal").size() == 1u; }))
        << "books pulled after the login";
    // Forgotten once finished: the next call opens a new one.
    auto third = open();
    // Escape closes the dialog like the icon and also gives false.
    QTest::keyClick(view(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return third->done; }));
    EXPECT_EQ(third->value, std::optional<bool>(false));
}

// Missing fields are checked in order at submit: first the user name, then, after Return in the
// name field, the password; typing clears each error, and nothing reaches the server until both
// are filled.
TEST_F(LoginDialogTest, MissingNamesAndPasswordsAreSaidAndNothingIsSent)
{
    auto result = open();
    loginButton()->click();
    EXPECT_EQ(error(view(), "loginUserName"), "Username missed");
    type(view(), "loginUserName", "a");
    EXPECT_TRUE(error(view(), "loginUserName").isEmpty());
    QTest::keyClick(edit(view(), "loginUserName"), Qt::Key_Return);
    EXPECT_EQ(error(view(), "loginPassword"), "Password missed");
    type(view(), "loginPassword", "wrong");
    EXPECT_TRUE(error(view(), "loginPassword").isEmpty());
    EXPECT_TRUE(fake.received("POST", "/api/login").empty());
    // With both filled the request goes out, the server's rejection is shown under the password,
    // and the button is enabled again for another try.
    loginButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !error(view(), "loginPassword").isEmpty(); }));
    EXPECT_EQ(error(view(), "loginPassword"), "Wrong credentials") << "the server's error, translated";
    EXPECT_TRUE(loginButton()->isEnabled());
}

// Each unusable answer leaves only the login dialog open with the result pending: an unknown step
// or type gives a fixed message, an unreadable body one that starts with Unknown Error, and a
// token answer without a token shows no error at all.
TEST_F(LoginDialogTest, UnusableAnswersAreSaidUnderThePassword)
{
    struct Case {
        const char* name;
        std::string body;
        const char* error;
    };
    const Case cases[] = {
        {"unknown second step", R"({"type":"email_check","tfa_type":"sms"})", "Failed, bad tfa type from server"},
        {"unknown type", R"({"type":"cookie"})", "Failed, bad response from server"},
        {"token answer without a token", R"({"type":"access_token"})", ""},
        {"not json", "<html>x</html>", "Unknown Error: "},
    };
    auto result = open();
    type(view(), "loginUserName", "ana");
    type(view(), "loginPassword", "pw-ana");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Retyping the password's last character clears the last case's error.
        QTest::keyClick(edit(view(), "loginPassword"), Qt::Key_Backspace);
        type(view(), "loginPassword", "a");
        EXPECT_TRUE(error(view(), "loginPassword").isEmpty());
        // Counting earlier requests lets the wait below tell this attempt's request from the
        // previous ones.
        const std::size_t before = fake.received("POST", "/api/login").size();
        fake.script(fake_api::scripted("POST", "/api/login", 200, c.body));
        loginButton()->click();
        // The button is enabled again once the attempt has ended, so both conditions together mark
        // that end.
        ASSERT_TRUE(spinUntil([&] { return fake.received("POST", "/api/login").size() > before && loginButton()->isEnabled(); }));
        const QString shown = error(view(), "loginPassword");
        if (*c.error) {
            EXPECT_TRUE(shown.startsWith(c.error)) << shown.toStdString();
        } else {
            EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
        }
        EXPECT_EQ(w->dm().tags().size(), 1) << "nothing else opens";
    }
    EXPECT_FALSE(result->done);
}

// The code dialog shows the account's email, the login button stays disabled while the password
// login waits on the second step, and the verify button stays disabled below six characters; the
// sixth character submits by itself and closes both dialogs.
TEST_F(LoginDialogTest, AnEmailCodeStepVerifiesAnySixCharactersAndClosesBoth)
{
    auto result = toSecondStep("email_check", "ab12CD");
    ASSERT_EQ(w->dm().tags().size(), 2);
    QWidget* code = top();
    EXPECT_EQ(edit(code, "verifyEmail")->text(), "bob@example.invalid");
    EXPECT_FALSE(loginButton()->isEnabled()) << "the password login still runs";
    auto* verify = code->findChild<QPushButton*>("verifyButton");
    EXPECT_FALSE(verify->isEnabled());
    type(code, "verifyCode", "ab12C");
    EXPECT_FALSE(verify->isEnabled());
    type(code, "verifyCode", "D");
    ASSERT_TRUE(spinUntil([&] { return result->done; }, 10000)) << "a complete code verifies by itself";
    EXPECT_EQ(result->value, std::optional<bool>(true));
    EXPECT_TRUE(w->dm().tags().isEmpty());
    EXPECT_FALSE(option("access_token").isEmpty());
    // The second login request carries the code as verificationCode with type email_code and a
    // secret, and no tfaCode, unlike the two-factor step below.
    const auto sent = fake.received("POST", "/api/login");
    ASSERT_EQ(sent.size(), 2u);
    const QString body = QString::fromStdString(sent[1].body);
    EXPECT_TRUE(body.startsWith(R"({"username":"bob","id":")")) << body.toStdString();
    EXPECT_TRUE(body.contains(R"("type":"email_code","verificationCode":"ab12CD","secret":")")) << body.toStdString();
    EXPECT_FALSE(body.contains("tfaCode"));
}

TEST_F(LoginDialogTest, ATwoFactorStepCanBeCancelledAndTheFormWorksAgain)
{
    auto result = toSecondStep("tfa_check", "123456");
    ASSERT_EQ(w->dm().tags().size(), 2);
    QWidget* code = top();
    ASSERT_NE(code->findChild<Dialog2FaField*>(), nullptr);
    // The code field drops the letter, leaving five digits, too few to submit.
    type(code, "verifyCode", "12345x");
    EXPECT_EQ(edit(code, "verifyCode")->text(), "12345");
    // Escape closes the code dialog alone; the login form is usable again and the result stays
    // pending, so another click on login reopens the step.
    QTest::keyClick(code, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return w->dm().tags().size() == 1 && loginButton()->isEnabled(); }));
    EXPECT_FALSE(result->done);
    loginButton()->click();
    ASSERT_TRUE(spinUntil([&] { return w->dm().tags().size() == 2; }));
    type(top(), "verifyCode", "000000");
    // A wrong but complete code is sent at once and the server's rejection shows under the code.
    ASSERT_TRUE(spinUntil([&] { return !error(top(), "verifyCode").isEmpty(); }));
    EXPECT_EQ(error(top(), "verifyCode"), "Wrong code");
    QTest::keyClick(edit(top(), "verifyCode"), Qt::Key_Backspace);
    EXPECT_TRUE(error(top(), "verifyCode").isEmpty()) << "a change clears it";
    // Ctrl+A selects the five digits left, so the typed code replaces them.
    QTest::keyClick(edit(top(), "verifyCode"), Qt::Key_A, Qt::ControlModifier);
    type(top(), "verifyCode", "123456");
    ASSERT_TRUE(spinUntil([&] { return result->done; }, 10000));
    EXPECT_EQ(result->value, std::optional<bool>(true));
    const QString body = QString::fromStdString(fake.received("POST", "/api/login").back().body);
    // For the two-factor step the code goes out twice, as verificationCode and as tfaCode.
    EXPECT_TRUE(body.contains(R"("verificationCode":"123456","tfaCode":"123456")")) << body.toStdString();
}

// The options request gets a 404, so the dialog shows the status and a retry button but no network
// tip, the server having answered; the retry then fetches two OIDC providers and lists one button
// each in the server's order.
TEST_F(LoginDialogTest, OptionFailuresOfferRetryAndSayWhetherTheNetworkFailed)
{
    fake.script(fake_api::scripted("GET", "/api/login-options", 404, "Not Found", "text/plain"));
    auto result = open();
    ASSERT_TRUE(spinUntil([&] { return view()->findChild<QPushButton*>("loginOptionsRetry") != nullptr; }));
    EXPECT_EQ(view()->findChild<QLabel*>("loginOptionsNetworkTip"), nullptr);
    EXPECT_EQ(view()->findChild<QLabel*>("loginOptionsError")->text(), "RequestException, statusCode: 404, error: Request failed");
    fake.setLoginOptions({"oidc/github", "oidc/azure"});
    view()->findChild<QPushButton*>("loginOptionsRetry")->click();
    ASSERT_TRUE(spinUntil([&] { return view()->findChild<LoginWidgetOP*>() != nullptr; }));
    QStringList labels;
    for (WidgetOP* entry : view()->findChild<LoginWidgetOP*>()->entries()) {
        labels << entry->button()->text();
    }
    EXPECT_EQ(labels, (QStringList{"Continue with GitHub", "Continue with Microsoft"}));

    // A server that cannot be reached.
    view()->findChild<QToolButton*>("loginClose")->click();
    ASSERT_TRUE(spinUntil([&] { return result->done; }));
    // With the server stopped, a new dialog's options request cannot connect, which adds the
    // network tip beside the retry button; the long timeout covers the failed connection.
    fake.stop();
    auto again = open();
    ASSERT_TRUE(spinUntil([&] { return view()->findChild<QLabel*>("loginOptionsNetworkTip") != nullptr; }, 20000));
    EXPECT_NE(view()->findChild<QPushButton*>("loginOptionsRetry"), nullptr);
}

TEST_F(LoginDialogTest, WithThePasswordFormHiddenAndNoProvidersOnlyTheNoticeShows)
{
    // A scenario file sets api_server to the test server and turns on the built-in option that
    // hides the password form.
    testsupport::ScenarioFile hidden(QJsonDocument(QJsonObject{{"api_server", QString::fromStdString(fake.base())},
                                                               {"buildin_options", QJsonObject{{"hide-account-password-login", "Y"}}}})
                                         .toJson());
    auto result = open();
    // The password form is never built, and with no provider listed the notice is all that
    // remains; Enter then submits nothing and the dialog stays open.
    EXPECT_EQ(view()->findChild<QWidget*>("loginWidgetUserPass"), nullptr);
    ASSERT_TRUE(spinUntil([&] { return view()->findChild<QLabel*>("loginOidcUnavailable") != nullptr; }));
    EXPECT_EQ(view()->findChild<QLabel*>("loginOidcUnavailable")->text(),
              "Signing in with a user name is turned off, and no other way to sign in is available.");
    QTest::keyClick(view(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result->done) << "Enter does nothing";
    EXPECT_TRUE(fake.received("POST", "/api/login").empty());
}

TEST_F(LoginDialogTest, OkInTheLogOutConfirmationClosesItAndLogsOutBehindTheWaitingDialog)
{
    logIn();
    // The confirmation is shown without awaiting it; the test finds it as the newest dialog.
    logOutConfirmDialog(w->ctx());
    ASSERT_TRUE(spinUntil([&] { return !w->dm().tags().isEmpty(); }));
    QWidget* confirm = top();
    EXPECT_EQ(confirm->findChild<QLabel*>("logoutTip")->text(), "Are you sure you want to log out?");
    // OK closes the confirmation and logs out: one logout request reaches the server, the user
    // name is cleared, and in the end no dialog is left open.
    dialogtest::buttonText(confirm, "OK")->click();
    ASSERT_TRUE(spinUntil([&] { return users().userName.value().isEmpty(); }, 10000));
    EXPECT_EQ(fake.received("POST", "/api/logout").size(), 1u);
    ASSERT_TRUE(spinUntil([&] { return w->dm().tags().isEmpty(); }));
}

} // namespace
