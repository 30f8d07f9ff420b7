// Single sign-on in the login dialog, with the fake API server playing the provider through
// the stand-in engine and the window clock driving the poll.
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "desktop/widgets/login.h"
#include "desktop/widgets/oidc_auth.h"
#include "qt_printers.h"
#include "virtual_clock.h"

using namespace accounttest;
using dialogtest::collect;
using testsupport::spinUntil;

namespace {

// Builds one JSON answer for the fake's SSO "state" step: the state and failure texts, an address
// or null, and "url_launched" only when it is true, so the key is absent otherwise. Compact output
// keeps each answer on one line.
std::string state(const char* stateMsg, const char* failed = "", const char* url = nullptr, bool launched = false)
{
    QJsonObject o{{"state_msg", stateMsg}, {"failed_msg", failed}, {"url", url ? QJsonValue(url) : QJsonValue()}};
    if (launched) {
        o.insert("url_launched", true);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

class SignOnTest : public AccountTest {
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        clock = new testsupport::VirtualClock();
        // The window context takes ownership through unique_ptr. The fixture keeps the raw pointer
        // to advance time, and the clock lives as long as the window. With this clock, poll timers
        // fire only when advance() is called.
        w->ctx().setClock(std::unique_ptr<WindowClock>(clock));
        // Offers two OIDC providers, github and okta, so the login dialog builds an entry for
        // each.
        fake.setLoginOptions({"oidc/github", "oidc/okta"});
    }
    std::shared_ptr<dialogtest::Pending<bool>> open()
    {
        // collect starts the dialog's task and returns a shared Pending that later records done
        // and the result value.
        auto pending = collect<bool>(loginDialog(w->ctx()));
        EXPECT_TRUE(spinUntil([&] { return w->dm().existing("login-dialog"); }));
        // advance(0) fires any timers already due on the virtual clock without moving time on.
        clock->advance(0);
        EXPECT_TRUE(spinUntil([&] { return view() && view()->findChild<LoginWidgetOP*>(); }));
        return pending;
    }
    QWidget* view() { return w->dm().viewOf("login-dialog"); }
    // Finds a provider entry by its object name, "oidcProvider_<name>". Returns null when the
    // dialog or its provider list is gone, or when no entry matches.
    WidgetOP* entry(const char* name)
    {
        auto* list = view() ? view()->findChild<LoginWidgetOP*>() : nullptr;
        if (!list) {
            return nullptr;
        }
        for (WidgetOP* e : list->entries()) {
            if (e->objectName() == QString("oidcProvider_") + name) {
                return e;
            }
        }
        return nullptr;
    }
    // Counts requests to the fake's "/_fake/sso/<step>" path, passing an empty method.
    std::size_t ssoCalls(const char* step) { return fake.received("", std::string("/_fake/sso/") + step).size(); }
    QStringList ssoOrder()
    {
        QStringList out;
        for (const auto& r : fake.received()) {
            // rfind with position 0 only checks for a prefix. substr(11) cuts the 11-character
            // "/_fake/sso/" so that only the step names remain, in the order the fake received
            // them.
            if (r.path.rfind("/_fake/sso/", 0) == 0) {
                out << QString::fromStdString(r.path.substr(11));
            }
        }
        return out;
    }
    // Poll ticks until one asks the engine again (a tick that finds the last query still out is
    // skipped, as it should be).
    void tick()
    {
        const std::size_t before = ssoCalls("state");
        // Each round moves virtual time on by one second and lets the loop run, until the count of
        // state queries goes past the count taken before.
        ASSERT_TRUE(spinUntil([&] {
            clock->advance(1000);
            return ssoCalls("state") > before;
        }));
    }
    testsupport::VirtualClock* clock = nullptr;
};

TEST_F(SignOnTest, APressCancelsThenStartsThenAsksAtOnceAndOpensTheFirstAddressOnce)
{
    fake.addSsoProvider({"github",
                         {state("Requesting account auth"), state("Requesting account auth", "", "https://idp.example/a"),
                          state("Waiting account auth", "", "https://idp.example/b")}});
    auto result = open();
    entry("github")->button()->click();
    // One press sends cancel, start and state in that order. The first state query comes at once,
    // without waiting for a tick.
    ASSERT_TRUE(spinUntil([&] { return ssoCalls("state") == 1 && entry("github")->stateText() == "Waiting account auth"; }));
    EXPECT_EQ(ssoOrder(), (QStringList{"cancel", "start", "state"}));
    EXPECT_TRUE(w->launcher.opened.isEmpty());
    tick();
    // The tick's answer carries /a, which the window's launcher opens.
    ASSERT_TRUE(spinUntil([&] { return !w->launcher.opened.isEmpty(); }));
    EXPECT_EQ(entry("github")->stateText(), "Requesting account auth");
    EXPECT_EQ(entry("github")->authUrl(), "https://idp.example/a");
    tick();
    ASSERT_TRUE(spinUntil([&] { return entry("github")->stateText() == "Waiting account auth"; }));
    // Example: the third answer carries /b, yet the launcher's list still holds only /a and
    // authUrl stays /a.
    EXPECT_EQ(w->launcher.opened, QStringList{"https://idp.example/a"}) << "later addresses change nothing";
    EXPECT_EQ(entry("github")->authUrl(), "https://idp.example/a");
    // No answer has brought an auth body, so the dialog is still open.
    EXPECT_FALSE(result->done);
}

TEST_F(SignOnTest, AnAddressTheEngineOpenedIsNotOpenedAgainAndTheLinkCopiesIt)
{
    // url_launched marks the address as already opened by the engine, so the launcher must not be
    // asked.
    fake.addSsoProvider({"github", {state("Requesting account auth", "", "https://idp.example/a", true)}});
    auto result = open();
    entry("github")->button()->click();
    ASSERT_TRUE(spinUntil([&] { return entry("github")->authUrl() == "https://idp.example/a"; }));
    EXPECT_TRUE(w->launcher.opened.isEmpty());
    auto* fallback = entry("github")->findChild<OidcAuthFallback*>();
    ASSERT_TRUE(fallback->isVisibleTo(view()));
    EXPECT_FALSE(fallback->isExpanded());
    // The fallback link expands the box, copies the address to the window clipboard and shows a
    // "Copied" toast.
    fallback->findChild<QPushButton*>("oidcFallbackLink")->click();
    EXPECT_TRUE(fallback->isExpanded());
    EXPECT_EQ(w->clipboard.copied, QStringList{"https://idp.example/a"});
    const auto toasts = w->window->findChildren<QLabel*>("toastText");
    EXPECT_TRUE(std::any_of(toasts.begin(), toasts.end(), [](QLabel* l) { return l->text() == "Copied"; }));
    // Passing true with a different address collapses the box again.
    fallback->setUrl("https://idp.example/other", true);
    EXPECT_FALSE(fallback->isExpanded()) << "a new address collapses the box";
}

TEST_F(SignOnTest, AFailureTextEndsTheAttemptAndAPressStartsAFreshOne)
{
    fake.addSsoProvider({"github", {state("Waiting account auth", "Provider refused")}});
    auto result = open();
    entry("github")->button()->click();
    ASSERT_TRUE(spinUntil([&] { return entry("github")->failureText() == "Provider refused"; }));
    auto* error = entry("github")->findChild<QLabel*>("oidcErrorText");
    EXPECT_EQ(error->text(), "Provider refused");
    EXPECT_TRUE(error->isVisibleTo(view()));
    const std::size_t polled = ssoCalls("state");
    // Three virtual seconds would give several ticks if the poll were still running, so an
    // unchanged count shows it stopped after the failure.
    clock->advance(3000);
    QCoreApplication::processEvents();
    EXPECT_EQ(ssoCalls("state"), polled) << "the poll stopped";
    EXPECT_TRUE(view()->findChild<QPushButton*>("loginButton")->isEnabled()) << "the form works again";
    entry("github")->button()->click();
    // A second press starts a new attempt: start is sent again and state is queried anew, and the
    // same one-answer script brings the same failure back.
    ASSERT_TRUE(spinUntil([&] { return entry("github")->failureText() == "Provider refused" && ssoCalls("state") > polled; }));
    EXPECT_EQ(ssoCalls("start"), 2u);
}

TEST_F(SignOnTest, TheResultBodyClosesTheDialogWithTheTokenTheEngineStored)
{
    // Only an "auth_body" ends the poll with a login. Here its token is "tok-from-sso" and its
    // user is ana.
    QJsonObject done{{"state_msg", "Login account auth"},
                     {"failed_msg", ""},
                     {"auth_body", QJsonObject{{"type", "access_token"},
                                               {"access_token", "tok-from-sso"},
                                               {"user", QJsonObject{{"name", "ana"}, {"display_name", "Ana"}}}}}};
    fake.addSsoProvider({"github", {QJsonDocument(done).toJson(QJsonDocument::Compact).toStdString()}});
    auto result = open();
    entry("github")->button()->click();
    // The second argument raises the wait limit, since the login runs through several steps before
    // the dialog closes.
    ASSERT_TRUE(spinUntil([&] { return result->done; }, 10000));
    EXPECT_EQ(result->value, std::optional<bool>(true));
    // option() reads the stored setting. The engine stored a token the fake issued, not the one in
    // the body.
    const QString token = option("access_token");
    EXPECT_FALSE(token.isEmpty());
    EXPECT_NE(token, "tok-from-sso") << "the fake gave a live token in its place";
    EXPECT_EQ(users().userName.value(), "ana");
    // The pull after the dialog used it and kept the user logged in.
    ASSERT_TRUE(spinUntil([&] { return groups().initialized; }));
    // The group pull after the dialog sent that stored token, and the user stayed logged in.
    EXPECT_EQ(fake.received("GET", "/api/device-group/accessible").back().header("Authorization"),
              "Bearer " + token.toStdString());
    EXPECT_EQ(users().userName.value(), "ana");
}

TEST_F(SignOnTest, AResultBodyThatLogsNobodyInClosesTheDialogWithFalse)
{
    const struct {
        const char* what;
        QJsonObject body;
    } cases[] = {
        {"an unreadable user record",
         {{"type", "access_token"}, {"user", QJsonObject{{"name", "ana"}, {"display_name", 5}}}}},
        {"an unknown answer type", {{"type", "nonsense"}, {"user", QJsonObject{{"name", "ana"}}}}},
        {"a token answer without a token", {{"type", "access_token"}, {"user", QJsonObject{{"name", "nobody"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QJsonObject done{{"state_msg", "Login account auth"}, {"failed_msg", ""}, {"auth_body", c.body}};
        // Each round registers the script again and opens a fresh dialog.
        fake.addSsoProvider({"github", {QJsonDocument(done).toJson(QJsonDocument::Compact).toStdString()}});
        auto result = open();
        entry("github")->button()->click();
        ASSERT_TRUE(spinUntil([&] { return result->done; }, 10000));
        EXPECT_EQ(result->value, std::optional<bool>(false));
        EXPECT_TRUE(users().userName.value().isEmpty());
    }
}

TEST_F(SignOnTest, AnotherProviderSupersedesTheRunningOneAndClosingCancelsTwice)
{
    fake.addSsoProvider({"github", {}});
    fake.addSsoProvider({"okta", {}});
    auto result = open();
    entry("github")->button()->click();
    ASSERT_TRUE(spinUntil([&] { return ssoCalls("state") == 1; }));
    EXPECT_TRUE(entry("github")->findChild<QWidget*>("oidcStatus")->isVisibleTo(view()));
    // Pressing okta while github polls cancels github's attempt first. That is why the order below
    // shows a second cancel before okta's start.
    entry("okta")->button()->click();
    ASSERT_TRUE(spinUntil([&] { return ssoCalls("start") == 2 && ssoCalls("state") == 2; }));
    EXPECT_FALSE(entry("github")->findChild<QWidget*>("oidcStatus")->isVisibleTo(view()));
    EXPECT_TRUE(entry("okta")->findChild<QWidget*>("oidcStatus")->isVisibleTo(view()));
    EXPECT_EQ(ssoOrder(), (QStringList{"cancel", "start", "state", "cancel", "start", "state"}));
    // The last start request's body names okta, so the right provider was started.
    EXPECT_EQ(QString::fromStdString(fake.received("", "/_fake/sso/start").back().body).contains("okta"), true);

    const std::size_t cancels = ssoCalls("cancel");
    view()->findChild<QToolButton*>("loginClose")->click();
    // Closing the dialog during okta's attempt adds exactly two cancel requests, and the dialog
    // returns false.
    ASSERT_TRUE(spinUntil([&] { return result->done && ssoCalls("cancel") == cancels + 2; }));
    EXPECT_EQ(result->value, std::optional<bool>(false));
}

TEST_F(SignOnTest, APasswordLoginDisablesEveryProvider)
{
    fake.addSsoProvider({"github", {}});
    // The stalled login keeps the password attempt in flight until releaseStalled.
    fake.script(fake_api::stalled("POST", "/api/login", R"({"error":"no"})"));
    auto result = open();
    QTest::keyClicks(view()->findChild<QWidget*>("loginUserName")->findChild<QLineEdit*>(), "ana");
    QTest::keyClicks(view()->findChild<QWidget*>("loginPassword")->findChild<QLineEdit*>(), "pw");
    view()->findChild<QPushButton*>("loginButton")->click();
    ASSERT_TRUE(spinUntil([&] { return fake.stalledCount() == 1; }));
    // While the password login is pending, every provider button is disabled, including okta's,
    // which was never pressed.
    EXPECT_FALSE(entry("github")->button()->isEnabled());
    EXPECT_FALSE(entry("okta")->button()->isEnabled());
    fake.releaseStalled();
    // Once the stalled request is released its answer comes back, and the buttons are enabled
    // again.
    ASSERT_TRUE(spinUntil([&] { return entry("github")->button()->isEnabled(); }));
}

TEST(SignOnLook, ProvidersAreNamedAndDrawnByTheirBranding)
{
    struct Case {
        const char* name;
        const char* display;
        const char* asset;
    };
    // Names match without regard to case: "AZURE" becomes Microsoft, and "GitLab" and "Okta" keep
    // their brand spelling. The unknown "keycloak" gets a capitalised name and the default icon.
    const Case cases[] = {
        {"AZURE", "Microsoft", "auth-microsoft"}, {"github", "GitHub", "auth-github"}, {"GitLab", "GitLab", "auth-gitlab"},
        {"keycloak", "Keycloak", "auth-default"}, {"Okta", "Okta", "auth-okta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OidcProviderBranding b = oidcProviderBranding(c.name);
        EXPECT_EQ(b.displayName, QString(c.display));
        EXPECT_EQ(oidcIconAsset(b.iconKey), QString(c.asset));
    }
    // A 4x4 red square scaled to 20 px, so pixel (10,10), in the middle, is red when the
    // provider's own SVG is drawn.
    const QString red = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><rect width="4" height="4" fill="#FF0000"/></svg>)";
    EXPECT_EQ(oidcIcon("x", red, 20, 1.0).toImage().pixelColor(10, 10), QColor(Qt::red)) << "the provider's own icon";
    // 70 KiB of spaces makes the SVG text too large, so the built-in icon is drawn instead and its
    // centre is not pure red.
    const QString huge = red + QString(70 * 1024, QLatin1Char(' '));
    EXPECT_NE(oidcIcon("x", huge, 20, 1.0).toImage().pixelColor(10, 10), QColor(Qt::red)) << "too large: the built-in one";
}

} // namespace
