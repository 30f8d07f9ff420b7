// The fake API server as a client sees it: logins and tokens, paging, scripted replies, stalls,
// gzip and the record of requests.
#include <fake_api/server.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <string>

namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A failed call leaves status 0 and an empty body. value() parses without throwing, so a non-JSON
// body yields a discarded value instead of aborting the test.
struct Answer {
    int status = 0;
    std::string body;
    httplib::Headers headers;
    json value() const { return json::parse(body, nullptr, false); }
};

// Each test gets a fresh server, with the user ana added before start().
class FakeApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_api::User ana;
        ana.name = "ana";
        ana.password = "secret-a";
        ana.displayName = "Ana";
        fake.addUser(ana);
        fake.start();
    }

    // Opens a new client for each call. Any method other than GET, POST and PUT goes through
    // Delete, and a non-empty token adds a Bearer Authorization header.
    Answer call(const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& token = "", httplib::Headers extra = {})
    {
        httplib::Client client(fake.base());
        client.set_read_timeout(10s);
        httplib::Headers headers = std::move(extra);
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        httplib::Result r = method == "GET"    ? client.Get(path, headers)
                            : method == "POST" ? client.Post(path, headers, body, "application/json")
                            : method == "PUT"  ? client.Put(path, headers, body, "application/json")
                                               : client.Delete(path, headers, body, "application/json");
        if (!r) return {};
        return {r->status, r->body, r->headers};
    }

    // Sends a full account login for ana and returns an empty token when access_token is missing,
    // after the status check has already failed.
    std::string login()
    {
        const Answer a = call("POST", "/api/login",
                              R"({"username":"ana","password":"secret-a","id":"1","uuid":"u","autoLogin":true,"type":"account"})");
        EXPECT_EQ(a.status, 200) << a.body;
        return a.value().value("access_token", "");
    }

    fake_api::Server fake;
};

// With 230 peers at page size 100, pages 1 and 2 hold 100 each, page 3 holds the last 30 starting
// at id 200, and page 4 holds none. total stays 230 on every page.
TEST_F(FakeApiTest, PagesAListOfTwoHundredThirtyInThreePages)
{
    json peers = json::array();
    for (int i = 0; i < 230; ++i) peers.push_back(json{{"id", std::to_string(i)}});
    fake.setPeers(peers.dump());
    const std::string token = login();
    struct Case {
        int page;
        std::size_t size;
        std::string first;
    };
    for (const Case& c : {Case{1, 100, "0"}, Case{2, 100, "100"}, Case{3, 30, "200"}, Case{4, 0, ""}}) {
        SCOPED_TRACE(c.page);
        const json page =
            call("GET", "/api/peers?current=" + std::to_string(c.page) + "&pageSize=100&accessible=&status=1", "", token)
                .value();
        EXPECT_EQ(page["total"], 230);
        ASSERT_EQ(page["data"].size(), c.size);
        if (c.size) {
            EXPECT_EQ(page["data"][0]["id"], c.first);
        }
    }
    // The record keeps query parameters as sent, including the empty accessible.
    const auto asked = fake.received("GET", "/api/peers");
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].param("accessible"), "");
    EXPECT_EQ(asked[0].param("status"), "1");
}

// After logout the same token gets a 401 with an error body. issueToken gives a working token
// without going through the login route, and an unknown route answers 404 even with a valid token.
TEST_F(FakeApiTest, RefusesMissingWrongAndRevokedTokensAndAnswersOldServersWith404)
{
    const std::string token = login();
    EXPECT_EQ(call("POST", "/api/currentUser", "{}", token).value()["name"], "ana");
    EXPECT_EQ(call("POST", "/api/currentUser", "{}").status, 401);
    EXPECT_EQ(call("POST", "/api/currentUser", "{}", "nope").status, 401);
    EXPECT_EQ(call("POST", "/api/logout", "{}", token).status, 200);
    const Answer after = call("GET", "/api/users?current=1&pageSize=100", "", token);
    EXPECT_EQ(after.status, 401);
    EXPECT_TRUE(after.value().contains("error"));
    EXPECT_EQ(call("GET", "/api/device-group/accessible", "", fake.issueToken("ana")).status, 200);
    EXPECT_EQ(call("GET", "/api/no-such-route", "", token).status, 404);
}

// A user with secondStep set gets a challenge with a secret instead of a token. The code is then
// sent back with that secret in an email_code login.
TEST_F(FakeApiTest, AsksTheSecondStepAndTakesItsCode)
{
    fake_api::User bob;
    bob.name = "bob";
    bob.password = "pw";
    bob.secondStep = "tfa_check";
    bob.code = "123456";
    fake.addUser(bob);
    const json first =
        call("POST", "/api/login", R"({"username":"bob","password":"pw","type":"account"})").value();
    EXPECT_EQ(first["type"], "email_check");
    EXPECT_EQ(first["tfa_type"], "tfa_check");
    const std::string secret = first["secret"];
    const json wrong = call("POST", "/api/login",
                            json{{"type", "email_code"}, {"secret", secret}, {"tfaCode", "000000"}}.dump())
                           .value();
    EXPECT_EQ(wrong["error"], "Wrong code");
    const json right = call("POST", "/api/login",
                            json{{"type", "email_code"}, {"secret", secret}, {"tfaCode", "123456"}}.dump())
                           .value();
    EXPECT_EQ(right["type"], "access_token");
    EXPECT_FALSE(right["access_token"].get<std::string>().empty());
}

// Scripted replies for one route are used in the order given, each once, and an empty method
// matches any method. Once the two scripts for currentUser are used up, the real handler answers
// again; the script for /api/users is consumed separately.
TEST_F(FakeApiTest, ScriptedRepliesAreTakenInOrderPerRouteThenTheRouteAnswersAgain)
{
    const std::string token = login();
    fake_api::Scripted withHeader = fake_api::scripted("POST", "/api/currentUser", 502, "<html>bad gateway</html>", "text/html");
    withHeader.headers = {{"X-Extra", "1"}};
    fake.script(withHeader);
    fake.script(fake_api::scripted("", "/api/currentUser", 200, "NULL", "application/json"));
    fake.script(fake_api::scripted("GET", "/api/users", 200, "{}", "application/json"));
    const Answer first = call("POST", "/api/currentUser", "{}", token);
    EXPECT_EQ(first.status, 502);
    EXPECT_EQ(first.body, "<html>bad gateway</html>");
    ASSERT_EQ(first.headers.count("X-Extra"), 1u);
    EXPECT_EQ(first.headers.find("X-Extra")->second, "1");
    EXPECT_EQ(call("POST", "/api/currentUser", "{}", token).body, "NULL");
    EXPECT_EQ(call("POST", "/api/currentUser", "{}", token).value()["name"], "ana");
    EXPECT_EQ(call("GET", "/api/users", "", token).body, "{}");
}

// The stall holds the reply until releaseStalled. The loop waits up to 10 s for the request to
// arrive, so the count is not read too early.
TEST_F(FakeApiTest, AStalledRequestWaitsUntilReleased)
{
    fake.script(fake_api::stalled("POST", "/api/logout", ""));
    auto pending = std::async(std::launch::async, [&] { return call("POST", "/api/logout", "{}", "t"); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (fake.stalledCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(fake.stalledCount(), 1u);
    EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
    fake.releaseStalled();
    EXPECT_EQ(pending.get().status, 200);
    EXPECT_EQ(fake.stalledCount(), 0u);
}

// The client's decompression is off, so Content-Encoding shows what the server actually sent.
TEST_F(FakeApiTest, CompressesWithGzipOnlyWhenAsked)
{
    json users = json::array();
    for (int i = 0; i < 50; ++i) users.push_back(json{{"name", "user" + std::to_string(i)}});
    fake.setUsers(users.dump());
    const std::string token = login();
    httplib::Client client(fake.base());
    client.set_decompress(false);
    const auto zipped = client.Get("/api/users?current=1&pageSize=100",
                                   {{"Authorization", "Bearer " + token}, {"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(zipped);
    EXPECT_EQ(zipped->get_header_value("Content-Encoding"), "gzip");
    const auto plain = client.Get("/api/users?current=1&pageSize=100", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
    EXPECT_EQ(json::parse(plain->body)["total"], 50);
}

// Header lookup on the record ignores case: the stored Authorization header is found as
// "authorization".
TEST_F(FakeApiTest, RecordsEachRequestWhole)
{
    call("PUT", "/api/audit", R"({"guid":"g","note":"n"})", "tok", {{"X-Test", "v"}});
    const auto all = fake.received();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].method, "PUT");
    EXPECT_EQ(all[0].path, "/api/audit");
    EXPECT_EQ(all[0].body, R"({"guid":"g","note":"n"})");
    EXPECT_EQ(all[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(all[0].header("x-test"), "v");
}

// A book with rule 1 refuses writes and rule 2 allows them. max_peer_one_ab of 1 refuses the
// second peer, and a successful add answers with an empty body.
TEST_F(FakeApiTest, BooksKeepTheirRulesAndLimit)
{
    const std::string token = login();
    fake.setSharedProfiles(R"([{"guid":"ro","name":"Read only","rule":1},{"guid":"rw","name":"Team","rule":2}])");
    fake.setAbSettings(R"({"max_peer_one_ab": 1})");
    EXPECT_EQ(call("POST", "/api/ab/peer/add/ro", R"({"id":"1"})", token).value()["error"], "No permission");
    EXPECT_EQ(call("POST", "/api/ab/peer/add/rw", R"({"id":"1"})", token).body, "");
    EXPECT_EQ(call("POST", "/api/ab/peer/add/rw", R"({"id":"2"})", token).value()["error"], "exceed_max_devices");
    EXPECT_EQ(call("POST", "/api/ab/peers?current=1&pageSize=100&ab=rw", "", token).value()["data"][0]["id"], "1");
    EXPECT_EQ(call("POST", "/api/ab/shared/profiles?current=1&pageSize=100", "", token).value()["total"], 2);
}

// An unknown op is refused, and before a start the state is empty. Each queued state is served
// once, after which the state is empty again.
TEST_F(FakeApiTest, SignOnStatesComeOneByOneForAKnownProvider)
{
    fake.addSsoProvider({"github", {R"({"state_msg":"Waiting account auth","failed_msg":""})"}});
    EXPECT_EQ(call("POST", "/_fake/sso/start", R"({"op":"keycloak"})").status, 400);
    EXPECT_EQ(call("GET", "/_fake/sso/state").body, "");
    EXPECT_EQ(call("POST", "/_fake/sso/start", R"({"op":"github"})").status, 200);
    EXPECT_EQ(call("GET", "/_fake/sso/state").value()["state_msg"], "Waiting account auth");
    EXPECT_EQ(call("GET", "/_fake/sso/state").body, "");
    call("POST", "/_fake/sso/cancel");
    EXPECT_EQ(json::parse(fake.state())["sso"]["cancels"], 1);
}

// 300000 nested brackets must get a 400 with an error object on every route that reads JSON. The
// book must stay empty and the server must still answer afterwards.
TEST_F(FakeApiTest, ABodyNestedTooDeepIsRefusedAndTheServerGoesOn)
{
    const std::string token = login();
    fake.setPersonalGuid("p");
    const std::string deep = R"({"id":"1","note":)" + std::string(300000, '[') + std::string(300000, ']') + "}";
    for (const char* route : {"POST /api/ab/peer/add/p", "PUT /api/ab/peer/update/p", "POST /api/ab/tag/add/p",
                              "PUT /api/audit", "POST /api/login"}) {
        SCOPED_TRACE(route);
        const std::string text = route;
        const std::size_t space = text.find(' ');
        const Answer a = call(text.substr(0, space), text.substr(space + 1), deep, token);
        EXPECT_EQ(a.status, 400);
        EXPECT_TRUE(a.value().contains("error")) << a.body;
    }
    EXPECT_EQ(json::parse(fake.state())["books"]["p"]["peers"], json::array());
    EXPECT_EQ(call("POST", "/api/currentUser", "{}", token).value()["name"], "ana");
}

// Each body has one field of the wrong JSON type. The reply must be a 400 object with a text
// error, and the book must keep its peers and tags; a valid add still works afterwards.
TEST_F(FakeApiTest, AFieldOfTheWrongTypeGetsAnErrorAndLeavesTheBookWhole)
{
    const std::string token = login();
    fake.setPersonalGuid("p");
    fake.setBookPeers("p", R"([{"id":"1","tags":[]}])");
    fake.setBookTags("p", R"([{"name":"loja","color":1}])");
    const struct {
        const char* method;
        const char* path;
        const char* body;
    } cases[] = {
        {"POST", "/api/ab/peer/add/p", R"({"id":5})"},
        {"PUT", "/api/ab/peer/update/p", R"({"id":["1"]})"},
        {"POST", "/api/ab/tag/add/p", R"({"name":"casa","color":"red"})"},
        {"POST", "/api/ab/tag/add/p", R"({"name":7})"},
        {"PUT", "/api/ab/tag/update/p", R"({"name":"loja","color":{}})"},
        {"PUT", "/api/ab/tag/rename/p", R"({"old":"loja","new":3})"},
        {"POST", "/api/login", R"({"type":"account","username":1,"password":"x"})"},
        {"POST", "/api/login", R"({"type":["account"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Answer a = call(c.method, c.path, c.body, token);
        EXPECT_EQ(a.status, 400);
        ASSERT_TRUE(a.value().is_object()) << a.body;
        EXPECT_TRUE(a.value()["error"].is_string()) << a.body;
    }
    const json book = json::parse(fake.state())["books"]["p"];
    EXPECT_EQ(book["peers"], json::parse(R"([{"id":"1","tags":[]}])"));
    EXPECT_EQ(book["tags"], json::parse(R"([{"name":"loja","color":1}])"));
    EXPECT_EQ(call("POST", "/api/ab/peer/add/p", R"({"id":"2"})", token).status, 200);
}

// The record masks passwords and codes, so verificationCode becomes "***". After 1000 more
// requests the record holds between 100 and 500 entries and keeps the newest, with n=999 last.
TEST_F(FakeApiTest, TheRecordKeepsTheLatestRequestsWithoutLoginSecrets)
{
    fake_api::User bob;
    bob.name = "bob";
    bob.password = "pw-bob";
    bob.secondStep = "email_check";
    bob.code = "ab12CD";
    fake.addUser(bob);
    const std::string secret =
        call("POST", "/api/login", R"({"username":"bob","password":"pw-bob","type":"account"})").value()["secret"];
    call("POST", "/api/login", json{{"type", "email_code"}, {"secret", secret}, {"verificationCode", "ab12CD"}}.dump());
    const auto logins = fake.received("POST", "/api/login");
    ASSERT_EQ(logins.size(), 2u);
    for (const auto& r : logins) {
        SCOPED_TRACE(r.body);
        EXPECT_EQ(r.body.find("pw-bob"), std::string::npos);
        EXPECT_EQ(r.body.find("ab12CD"), std::string::npos);
    }
    EXPECT_EQ(json::parse(logins[0].body)["username"], "bob");
    EXPECT_EQ(json::parse(logins[1].body)["verificationCode"], "***");

    httplib::Client client(fake.base());
    for (int i = 0; i < 1000; ++i) client.Get("/api/login-options?n=" + std::to_string(i));
    const auto all = fake.received();
    EXPECT_LE(all.size(), 500u);
    EXPECT_GE(all.size(), 100u);
    EXPECT_EQ(all.back().param("n"), "999");
}

// Repeated wrong codes must end the secret within one to five tries. The loop stops at 10, so a
// server that never ends the secret fails the test instead of looping, and the right code sent
// afterwards gets 401.
TEST_F(FakeApiTest, AFewWrongCodesEndTheLoginSecret)
{
    fake_api::User bob;
    bob.name = "bob";
    bob.password = "pw";
    bob.secondStep = "tfa_check";
    bob.code = "123456";
    fake.addUser(bob);
    const std::string secret =
        call("POST", "/api/login", R"({"username":"bob","password":"pw","type":"account"})").value()["secret"];
    const auto tryCode = [&](const char* code) {
        return call("POST", "/api/login", json{{"type", "email_code"}, {"secret", secret}, {"tfaCode", code}}.dump());
    };
    int wrong = 0;
    while (wrong < 10 && tryCode("000000").value()["error"] == "Wrong code") ++wrong;
    EXPECT_GE(wrong, 1);
    EXPECT_LE(wrong, 5);
    const Answer right = tryCode("123456");
    EXPECT_EQ(right.status, 401);
    EXPECT_FALSE(right.value().contains("access_token"));
}

// For each listed login option, the provider's SSO flow is started and polled until the state
// comes back empty, at most 20 times. The last state must carry a token that belongs to the demo
// user.
TEST(FakeApiDemo, SignsOnWithEveryProviderItListsAsTheDemoAccount)
{
    fake_api::Server demo(fake_api::Options{.demo = true, .demoPassword = "pw"});
    demo.start();
    httplib::Client client(demo.base());
    client.set_read_timeout(10s);
    const auto options = client.Get("/api/login-options");
    ASSERT_TRUE(options);
    for (const auto& option : json::parse(options->body)) {
        const std::string text = option.get<std::string>();
        SCOPED_TRACE(text);
        // For a text without '/', find returns npos and npos + 1 wraps to 0, so the whole text is
        // used as the op.
        const std::string op = text.substr(text.find('/') + 1);
        const auto started = client.Post("/_fake/sso/start", json{{"op", op}}.dump(), "application/json");
        ASSERT_TRUE(started);
        ASSERT_EQ(started->status, 200);
        json last;
        for (int i = 0; i < 20; ++i) {
            const auto state = client.Get("/_fake/sso/state");
            ASSERT_TRUE(state);
            if (state->body.empty()) break;
            last = json::parse(state->body);
            EXPECT_EQ(last["failed_msg"], "");
        }
        ASSERT_TRUE(last.contains("auth_body")) << last.dump();
        const std::string token = last["auth_body"]["access_token"];
        const auto user = client.Post("/api/currentUser", {{"Authorization", "Bearer " + token}}, "{}", "application/json");
        ASSERT_TRUE(user);
        EXPECT_EQ(json::parse(user->body)["name"], fake_api::kDemoUser);
    }
}

}  // namespace
