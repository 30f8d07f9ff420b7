// The account records and the current user against the fake API server: what is sent, what is
// kept, and how each refusal logs the device out or not.
#include <QJsonArray>
#include <QLabel>

#include <fake_api/server.h>

#include "account_fixture.h"
#include "common/window_context.h"
#include "common/zvks/user.h"
#include "log_capture.h"
#include "qt_printers.h"
#include "virtual_clock.h"

using namespace accounttest;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// QJsonDocument gives an empty object for text that is not valid JSON or not an object, so the
// bad-record cases below fail on their content and not on parsing.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(AccountRecords, UserRecordReadsAndWritesByTheServersRules)
{
    struct Case {
        const char* name;
        const char* json;
        UserStatus status;
        bool admin;
        const char* written;
    };
    // Example rules: status -1 reads as unverified and 0 as disabled, while 5 or no status reads
    // as normal and is written back as 1. Null texts read as empty. is_admin counts only when it
    // is a JSON true, not the text "true". toJson writes only name, display_name, avatar and
    // status, in that order, so email and note are dropped.
    const Case cases[] = {
        {"unverified", R"({"name":"a","status":-1})", UserStatus::kUnverified, false,
         R"({"name":"a","display_name":"","avatar":"","status":-1})"},
        {"disabled", R"({"name":"a","status":0})", UserStatus::kDisabled, false,
         R"({"name":"a","display_name":"","avatar":"","status":0})"},
        {"other status", R"({"name":"a","status":5})", UserStatus::kNormal, false,
         R"({"name":"a","display_name":"","avatar":"","status":1})"},
        {"no status, null texts", R"({"name":"a","display_name":null,"note":null})", UserStatus::kNormal, false,
         R"({"name":"a","display_name":"","avatar":"","status":1})"},
        {"admin as text", R"({"name":"a","is_admin":"true"})", UserStatus::kNormal, false,
         R"({"name":"a","display_name":"","avatar":"","status":1})"},
        {"admin", R"({"name":"a","display_name":"A","avatar":"x","is_admin":true,"email":"e"})", UserStatus::kNormal,
         true, R"({"name":"a","display_name":"A","avatar":"x","status":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UserPayload u = UserPayload::fromJson(object(c.json));
        EXPECT_EQ(u.status, c.status);
        EXPECT_EQ(u.isAdmin, c.admin);
        EXPECT_EQ(u.toJson(), QByteArray(c.written));
    }
    EXPECT_EQ(userStatusText(UserStatus::kUnverified), "UserStatus.kUnverified");
    // A known key with the wrong JSON type throws RecordError instead of being ignored.
    for (const char* bad : {R"({"name":1})", R"({"note":[]})", R"({"verifier":true})", R"({"email":{}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(UserPayload::fromJson(object(bad)), RecordError);
    }
}

TEST(AccountRecords, LoginRequestKeepsTheServersKeyOrderAndLeavesUnsetMembersOut)
{
    LoginRequest r;
    r.username = "ana";
    r.password = "pw";
    r.id = "123";
    r.uuid = "u-1";
    r.type = "account";
    r.deviceInfo = QJsonObject{{"os", "linux"}};
    // Keys follow a fixed order, and autoLogin is written as true without being set. Members left
    // unset, such as the codes here, are left out.
    EXPECT_EQ(r.toJson(), QByteArray(R"({"username":"ana","password":"pw","id":"123","uuid":"u-1","autoLogin":true,)"
                                     R"("type":"account","deviceInfo":{"os":"linux"}})"));
    LoginRequest code;
    code.id = "1";
    code.uuid = "u";
    code.type = "email_code";
    code.verificationCode = "123456";
    code.tfaCode = "123456";
    code.secret = "s";
    EXPECT_EQ(code.toJson(), QByteArray(R"({"id":"1","uuid":"u","autoLogin":true,"type":"email_code",)"
                                        R"("verificationCode":"123456","tfaCode":"123456","secret":"s","deviceInfo":{}})"));
    // Invalid JSON and a JSON array both decode to an empty object, and only an object passes
    // through.
    EXPECT_TRUE(decodeLoginDeviceInfo("not json").isEmpty());
    EXPECT_TRUE(decodeLoginDeviceInfo("[1]").isEmpty());
    EXPECT_EQ(decodeLoginDeviceInfo(R"({"a":1})").value("a").toInt(), 1);

    const LoginResponse answer = LoginResponse::fromJson(object(R"({"type":"email_check","secret":null})"));
    EXPECT_EQ(answer.type, QString("email_check"));
    // A null secret counts as absent, and so does a missing user.
    EXPECT_FALSE(answer.secret.has_value());
    EXPECT_FALSE(answer.user.has_value());
    // A user given as text, or an access_token given as a number, throws.
    EXPECT_THROW(LoginResponse::fromJson(object(R"({"user":"ana"})")), RecordError);
    EXPECT_THROW(LoginResponse::fromJson(object(R"({"access_token":5})")), RecordError);
    // what() puts the status code and error text into one fixed-format line.
    EXPECT_STREQ(RequestException(500, "x").what(), "RequestException, statusCode: 500, error: x");
}

class UserModelTest : public AccountTest {};

TEST_F(UserModelTest, NamesAndLabelsFollowTheTrimmedTexts)
{
    struct Case {
        const char* user;
        const char* display;
        const char* label;
        const char* shown;
    };
    // Example: the display name "bob " trims to "bob", which equals the user name, so the label is
    // just "bob" while displayNameOrUserName keeps "bob " untrimmed. A blank display name falls
    // back to the user name, and an empty user name gives an empty label even with a display name.
    const Case cases[] = {
        {"bob", "Bob", "Bob (@bob)", "Bob"},
        {"bob", "bob ", "bob", "bob "},
        {"bob", "", "bob", "bob"},
        {"bob", "  ", "bob", "bob"},
        {"", "Bob", "", "Bob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.display);
        users().userName.setValue(c.user);
        users().displayName.setValue(c.display);
        EXPECT_EQ(users().accountLabelWithHandle(), QString(c.label));
        EXPECT_EQ(users().displayNameOrUserName(), QString(c.shown));
    }
}

TEST_F(UserModelTest, WithoutATokenNothingIsSentAndNothingPulled)
{
    // Without a stored token the refresh sends no request and pulls no groups.
    waitForTask(users().refreshCurrentUser());
    EXPECT_TRUE(fake.received().empty());
    EXPECT_FALSE(groups().initialized);
}

TEST_F(UserModelTest, ARefreshShowsTheStoredUserThenTheServersAndPullsTheGroups)
{
    const std::string token = fake.issueToken("ana");
    setOption("access_token", token);
    setOption("user_info", R"({"name":"ana","display_name":"Stored"})");
    QStringList shown;
    // Records every displayName change, so the test sees both the stored user's name and then the
    // server's.
    QObject::connect(&users().displayName, &ObservableText::valueChanged, [&](const QString& v) { shown << v; });
    waitForTask(users().refreshCurrentUser());
    // The stored user_info shows first ("Stored"); then the fake's answer for ana, "Ana", replaces
    // it.
    EXPECT_EQ(shown, (QStringList{"Stored", "Ana"}));
    EXPECT_EQ(users().userName.value(), "ana");
    EXPECT_TRUE(users().networkError.value().isEmpty());
    const auto sent = fake.received("POST", "/api/currentUser");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(sent[0].body)).object();
    // The body holds only id and uuid, and the id is the engine's own.
    EXPECT_EQ(body.keys(), (QStringList{"id", "uuid"}));
    EXPECT_EQ(body.value("id").toString(), waitForTask(engine().mainGetMyId()));
    // user_info is stored again with the server's record after the refresh returns, hence the
    // spin.
    ASSERT_TRUE(spinUntil([&] { return option("user_info").contains("Ana"); }));
    EXPECT_EQ(fake.received("GET", "/api/device-group/accessible").size(), 1u) << "the groups are pulled after it";
    EXPECT_TRUE(groups().initialized);
}

TEST_F(UserModelTest, RefusedTokensLogOutLocallyWithOrWithoutTheGroups)
{
    struct Case {
        const char* name;
        int status;
        bool groupsKept;
    };
    // A 401 clears the token, user_info, the user and the groups. A 400 clears the login but keeps
    // the groups.
    for (const Case& c : {Case{"401 drops everything", 401, false}, Case{"400 keeps books and groups", 400, true}}) {
        SCOPED_TRACE(c.name);
        logIn();
        setOption("user_info", R"({"name":"ana"})");
        // One group is set so that the kept or dropped lists can be told apart.
        groups().setLists({{"g"}}, {}, {});
        fake.script(fake_api::scripted("POST", "/api/currentUser", c.status, R"({"error":"no"})"));
        waitForTask(users().refreshCurrentUser());
        EXPECT_TRUE(option("access_token").isEmpty());
        EXPECT_TRUE(option("user_info").isEmpty());
        EXPECT_TRUE(users().userName.value().isEmpty());
        // A refusal logs the device out instead of reporting a network error.
        EXPECT_TRUE(users().networkError.value().isEmpty());
        EXPECT_EQ(groups().deviceGroups().isEmpty(), !c.groupsKept);
    }
}

TEST_F(UserModelTest, FailuresKeepTheUserAndSayWhetherTheServerOrTheNetworkFailed)
{
    struct Case {
        const char* name;
        std::string body;
        bool server;
        const char* error;
    };
    // An answer with an "error" text counts as a server failure. An unreadable body, or a record
    // of the wrong type, counts as a network failure whose text is the raw body or the decoding
    // message. In every case the user stays logged in.
    const Case cases[] = {
        {"server error", R"({"error":"Maintenance"})", true, "Maintenance"},
        {"unreadable body", "<html>oops</html>", false, "<html>oops</html>"},
        {"wrongly typed record", R"({"name":7})", false, "'name' is not a text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logIn();
        fake.script(fake_api::scripted("POST", "/api/currentUser", 200, c.body));
        waitForTask(users().refreshCurrentUser());
        EXPECT_EQ(users().userName.value(), "ana");
        EXPECT_EQ(users().serverError.value(), c.server);
        EXPECT_EQ(users().networkError.value(), QString(c.error));
    }
    // A new login (the name changes) empties the error.
    users().userName.setValue("other");
    EXPECT_TRUE(users().networkError.value().isEmpty());
}

TEST_F(UserModelTest, TwoRefreshesTogetherSendOneRequest)
{
    logIn();
    fake.script(fake_api::stalled("POST", "/api/currentUser", R"({"name":"ana"})"));
    auto first = dialogtest::collect<bool>([](UserModel& m) -> QCoro::Task<std::optional<bool>> {
        co_await m.refreshCurrentUser();
        co_return true;
    }(users()));
    ASSERT_TRUE(spinUntil([&] { return fake.stalledCount() == 1; }));
    // This refresh returns while the first is still stalled, without sending a second request.
    waitForTask(users().refreshCurrentUser());
    EXPECT_EQ(fake.received("POST", "/api/currentUser").size(), 1u);
    // Only the first refresh pulls the groups, and it does so once it is released.
    EXPECT_TRUE(fake.received("GET", "/api/device-group/accessible").empty()) << "the second one does not pull";
    fake.releaseStalled();
    ASSERT_TRUE(spinUntil([&] { return first->done; }));
    EXPECT_EQ(fake.received("GET", "/api/device-group/accessible").size(), 1u);
}

// The window goes while its refresh waits for the server: the refresh ends without writing into
// what the window held (the sanitized build sees such a write).
TEST_F(UserModelTest, ARefreshWhoseWindowGoesEndsWithoutTouchingIt)
{
    logIn();
    fake.script(fake_api::stalled("POST", "/api/currentUser", R"({"name":"ana"})"));
    auto refresh = dialogtest::collect<bool>([](UserModel& m) -> QCoro::Task<std::optional<bool>> {
        co_await m.refreshCurrentUser();
        co_return true;
    }(users()));
    ASSERT_TRUE(spinUntil([&] { return fake.stalledCount() == 1; }));
    // The window and its models are destroyed while the request is still held by the fake.
    w.reset();
    // The answer arrives after the window is gone, and the refresh must still finish.
    fake.releaseStalled();
    EXPECT_TRUE(spinUntil([&] { return refresh->done; }));
}

TEST_F(UserModelTest, APlainHttpServerOffTheLoopbackIsNeverAsked)
{
    // Points the API server at a plain-http address on a LAN for as long as this object lives.
    testsupport::ScenarioFile lan(scenarioFor("http://192.168.0.10:21114"));
    logIn();
    waitForTask(users().refreshCurrentUser());
    // The refresh is refused before any request is sent. This counts as a network failure, not the
    // server's, and the user is kept.
    EXPECT_EQ(users().networkError.value(), "Plain http is allowed only to loopback addresses");
    EXPECT_FALSE(users().serverError.value());
    EXPECT_EQ(users().userName.value(), "ana");
    EXPECT_TRUE(fake.received().empty());
}

TEST_F(UserModelTest, LoginAnswersBecomeResponsesOrRequestExceptions)
{
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::optional<int> code;  // none: a decoding error
        const char* error;
        const char* toast;
    };
    // Example: 500 with an error gives a RequestException with code 500 and text "x". A 200 that
    // still has an error gives code 0. A 403 with {} gives an empty error. A 502 HTML body is a
    // decoding error, not a RequestException, and only that case shows an "HTTP 502" toast.
    const Case cases[] = {
        {"refused", 500, R"({"error":"x"})", 500, "x", nullptr},
        {"error with 200", 200, R"({"error":"x"})", 0, "x", nullptr},
        {"refused without text", 403, "{}", 403, "", nullptr},
        {"html", 502, "<html>bad gateway</html>", std::nullopt, "", "HTTP 502"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every scripted answer is labelled text/html; the JSON bodies are still read as answers.
        fake.script(fake_api::scripted("POST", "/api/login", c.status, c.body, "text/html"));
        LoginRequest r = waitForTask(users().newLoginRequest("account"));
        try {
            waitForTask(users().login(r));
            ADD_FAILURE() << "no failure";
        } catch (const RequestException& e) {
            ASSERT_TRUE(c.code.has_value()) << e.what();
            EXPECT_EQ(e.statusCode, *c.code);
            EXPECT_EQ(e.error, QString(c.error));
        } catch (const std::exception& e) {
            EXPECT_FALSE(c.code.has_value()) << e.what();
        }
        const auto toasts = w->window->findChildren<QLabel*>("toastText");
        // A null toast means none is expected, so shown must then be false.
        const bool shown = std::any_of(toasts.begin(), toasts.end(), [&](QLabel* l) { return c.toast && l->text() == c.toast; });
        EXPECT_EQ(shown, c.toast != nullptr);
    }

    // A real login against the fake: the answer carries a token, and the user record is applied at
    // once.
    LoginRequest ok = waitForTask(users().newLoginRequest("account"));
    ok.username = "ana";
    ok.password = "pw-ana";
    const LoginResponse answer = waitForTask(users().login(ok));
    EXPECT_EQ(answer.type, QString("access_token"));
    EXPECT_TRUE(answer.accessToken.has_value());
    EXPECT_EQ(users().userName.value(), "ana") << "the user record is applied";
    EXPECT_TRUE(option("access_token").isEmpty()) << "the token is the dialog's to store";
    const auto sent = fake.received("POST", "/api/login");
    // The login request sends no Authorization header.
    EXPECT_FALSE(sent.back().header("Authorization").has_value());
}

TEST_F(UserModelTest, LoginOptionsNameTheProviders)
{
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        QStringList providers;
    };
    // Each "oidc/<name>" entry names a provider and "sso" is ignored. A "common-oidc/" JSON list
    // replaces the oidc entries.
    const Case cases[] = {
        {"oidc entries", {"oidc/github", "oidc/okta", "sso"}, {"github", "okta"}},
        {"common list wins", {"oidc/github", R"(common-oidc/[{"name":"google","icon":"<svg/>"}])"}, {"google"}},
        {"none", {"sso"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.setLoginOptions(c.texts);
        QStringList names;
        for (const QJsonObject& p : waitForTask(users().queryOidcLoginOptions())) {
            names << p.value("name").toString();
        }
        EXPECT_EQ(names, c.providers);
    }
    // A 404 answered as plain text surfaces as a RequestException with code 404.
    fake.script(fake_api::scripted("GET", "/api/login-options", 404, "Not Found", "text/plain"));
    try {
        waitForTask(users().queryOidcLoginOptions());
        ADD_FAILURE() << "no failure";
    } catch (const RequestException& e) {
        EXPECT_EQ(e.statusCode, 404);
        EXPECT_EQ(e.error, "Request failed") << "the engine path has no reason phrase";
    }
    const std::size_t asked = fake.received().size();
    // With the API server set to blanks, no request is sent and the list comes back empty.
    testsupport::ScenarioFile none(scenarioFor("  "));
    EXPECT_TRUE(waitForTask(users().queryOidcLoginOptions()).isEmpty());
    EXPECT_EQ(fake.received().size(), asked);
}

TEST_F(UserModelTest, LogOutWaitsTwoSecondsForAStalledServerThenLogsOutAnyway)
{
    auto* clock = new testsupport::VirtualClock();
    w->ctx().setClock(std::unique_ptr<WindowClock>(clock));
    const std::string token = logIn();
    groups().setLists({{"g"}}, {}, {});
    fake.script(fake_api::stalled("POST", "/api/logout", ""));
    auto done = dialogtest::collect<bool>([](UserModel& m) -> QCoro::Task<std::optional<bool>> {
        co_await m.logOut();
        co_return true;
    }(users()));
    ASSERT_TRUE(spinUntil([&] { return fake.stalledCount() == 1; }));
    // While the logout request hangs, a loading dialog is shown.
    EXPECT_FALSE(w->dm().tags().isEmpty()) << "the loading dialog shows";
    // At 1999 virtual ms the logout still waits. One more ms reaches the two-second limit, and it
    // finishes without the server's answer.
    clock->advance(1999);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done->done);
    clock->advance(1);
    ASSERT_TRUE(spinUntil([&] { return done->done; }));
    // After the timeout the user, token and groups are cleared, and the loading dialog is gone.
    EXPECT_TRUE(users().userName.value().isEmpty());
    EXPECT_TRUE(option("access_token").isEmpty());
    EXPECT_TRUE(groups().deviceGroups().isEmpty());
    EXPECT_TRUE(w->dm().tags().isEmpty()) << "the loading dialog is gone";
    const auto sent = fake.received("POST", "/api/logout");
    ASSERT_EQ(sent.size(), 1u);
    // The request sent before the timeout carried the user's token.
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
    // Releasing the stalled request after the test lets the fake finish it.
    fake.releaseStalled();
}

} // namespace
