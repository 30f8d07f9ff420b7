// The stand-in's accounts family: the API server, and HTTP requests carried by the engine
// against the fake HTTP server.
#include <QDeadlineTimer>

#include <clocale>

#include "fake_http/server.h"
#include "family_fixture.h"

using talvoren::EngineCallError;
using testsupport::ScenarioFile;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

class Accounts : public standintest::Family {
protected:
    // Polls the way the HTTP service does, until the request is no longer pending.
    std::optional<QString> finalStatus(const QString& url)
    {
        QDeadlineTimer deadline(10000);
        std::optional<QString> status = QStringLiteral(" ");
        while (status == QStringLiteral(" ") && !deadline.hasExpired()) {
            status = waitForTask(api->mainGetHttpStatus(url));
        }
        return status;
    }

    QJsonObject request(const QString& url, const QString& method, const std::optional<QString>& body,
                        const QString& headers = QStringLiteral(R"({"Content-Type":"application/json"})"))
    {
        waitForTask(api->mainHttpRequest(url, method, body, headers));
        const auto status = finalStatus(url);
        EXPECT_TRUE(status.has_value()) << url.toStdString();
        return object(status.value_or(QString()));
    }

    static QString q(const std::string& s) { return QString::fromStdString(s); }
};

} // namespace

TEST_F(Accounts, ApiServerFromTheOptionElseTheScenario)
{
    EXPECT_EQ(waitForTask(api->mainGetApiServer()), QString());
    ScenarioFile scenario(R"({"api_server": "http://127.0.0.1:21114"})");
    EXPECT_EQ(waitForTask(api->mainGetApiServer()), QStringLiteral("http://127.0.0.1:21114"));
    waitForTask(api->mainSetOption("api-server", "https://api.example.com"));
    EXPECT_EQ(waitForTask(api->mainGetApiServer()), QStringLiteral("https://api.example.com"));

    EXPECT_FALSE(waitForTask(api->mainGetProxyStatus()));
    waitForTask(api->mainSetSocks("http://127.0.0.1:3128", "", ""));
    EXPECT_TRUE(waitForTask(api->mainGetProxyStatus()));
    EXPECT_EQ(api->mainGetLoginDeviceInfo(), QStringLiteral("{}"));
    // The sign-on state is the API server's to tell: one that cannot be reached fails the read.
    EXPECT_THROW(waitForTask(api->mainAccountAuthResult()), std::exception);
    EXPECT_EQ(api->mainResolveAvatarUrl("data:image/png;base64,AAAA"), QStringLiteral("data:image/png;base64,AAAA"));
    EXPECT_EQ(api->mainResolveAvatarUrl("ftp://x/a.png"), QString());
}

TEST_F(Accounts, RequestsGoOutAsGivenAndRepliesComeBackWhole)
{
    fakehttp::Server server;
    server.respond("/api/ab", {200, R"({"data":[1,2]})", {{"Content-Type", "application/json"}, {"X-Page", "3"}}});
    server.respond("/api/missing", {404, "not here", {{"Content-Type", "text/plain"}}});
    StandIn::takeLog();

    const QString get = q(server.url("/api/ab?current=1&pageSize=100"));
    // Held until checked: a quick server could otherwise answer before the first read.
    server.stall(true);
    waitForTask(api->mainHttpRequest(get, "get", std::nullopt, R"({"Authorization":"Bearer tok-5e1d"})"));
    EXPECT_EQ(waitForTask(api->mainGetHttpStatus(get)).value_or("absent"), QStringLiteral(" ")) << "pending at once";
    server.stall(false);
    const QJsonObject reply = object(finalStatus(get).value_or(QString()));
    EXPECT_EQ(reply.value("status_code").toInt(), 200);
    EXPECT_EQ(reply.value("body").toString(), QStringLiteral(R"({"data":[1,2]})"));
    EXPECT_EQ(reply.value("headers").toObject().value("x-page").toString(), QStringLiteral("3"));
    EXPECT_EQ(waitForTask(api->mainGetHttpStatus(get)), std::nullopt) << "a final answer is read once";

    const QJsonObject posted = request(q(server.url("/api/login")), "post", QStringLiteral(R"({"username":"ana","password":"pw-7Hq"})"));
    EXPECT_EQ(posted.value("status_code").toInt(), 200);
    const QJsonObject missing = request(q(server.url("/api/missing")), "delete", std::nullopt);
    EXPECT_EQ(missing.value("status_code").toInt(), 404) << "a status is an answer, not a failure";
    EXPECT_EQ(missing.value("body").toString(), QStringLiteral("not here"));
    request(q(server.url("/api/put")), "put", QStringLiteral("plain"), R"({"X-Only":"this"})");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/api/ab?current=1&pageSize=100");
    EXPECT_EQ(seen[0].headers.at("authorization"), "Bearer tok-5e1d");
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, R"({"username":"ana","password":"pw-7Hq"})");
    EXPECT_EQ(seen[1].headers.at("content-type"), "application/json");
    EXPECT_EQ(seen[2].method, "DELETE");
    EXPECT_EQ(seen[3].method, "PUT");
    EXPECT_EQ(seen[3].body, "plain");
    EXPECT_EQ(seen[3].headers.at("x-only"), "this");
    EXPECT_FALSE(seen[3].hasHeader("content-type")) << "only the headers given go out";

    const QString engineLog = q(StandIn::takeLog());
    for (const char* secret : {"tok-5e1d", "pw-7Hq", "pageSize"}) {
        EXPECT_FALSE(engineLog.contains(secret)) << secret;
    }
}

TEST_F(Accounts, FailedRequestsLeaveNoStatus)
{
    const fakehttp::RefusingPort refusing;
    const int closedPort = refusing.port();
    fakehttp::Server untrusted(fakehttp::Server::Tls::SelfSigned);
    struct Case {
        const char* name;
        QString url;
        const char* why;
    };
    const Case cases[] = {
        {"nobody listens", QStringLiteral("http://127.0.0.1:%1/api/x").arg(closedPort), "main_http_request failed"},
        {"plain http to another computer", QStringLiteral("http://api.example.com/api/x"), "plain http"},
        {"a certificate nobody trusts", q(untrusted.url("/api/x")), "main_http_request failed"},
        {"not a URL", QStringLiteral("api/x"), "not an http"},
        {"a blank in the URL", QStringLiteral("http://127.0.0.1:1/a b"), "not an http"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn::takeLog();
        waitForTask(api->mainHttpRequest(c.url, "get", std::nullopt, "{}"));
        EXPECT_EQ(finalStatus(c.url), std::nullopt);
        EXPECT_TRUE(q(StandIn::takeLog()).contains(c.why));
    }
    EXPECT_TRUE(untrusted.requests().empty()) << "nothing is sent before the certificate is trusted";
    EXPECT_THROW(waitForTask(api->mainHttpRequest("http://127.0.0.1:1/", "get", std::nullopt, "[1]")), EngineCallError);
}

TEST_F(Accounts, AHeaderThatWouldSplitTheRequestIsNeverSent)
{
    fakehttp::Server server;
    struct Case {
        const char* name;
        QString header;
        const char* why;
    };
    const Case cases[] = {
        {"CR LF in a value", QStringLiteral(R"({"Authorization":"Bearer tok-9\r\nX-Injected: yes"})"),
         "invalid value of the header Authorization: it holds CR, LF or NUL"},
        {"NUL in a value", QStringLiteral(R"({"X-Note":"tok-9\u0000"})"),
         "invalid value of the header X-Note: it holds CR, LF or NUL"},
        {"CR LF in a name", QStringLiteral(R"({"X-A\r\nX-Injected":"tok-9"})"),
         R"(invalid header name "X-A\x0d\x0aX-Injected")"},
        {"a blank in a name", QStringLiteral(R"({"X A":"tok-9"})"), R"(invalid header name "X A")"},
        {"an accented letter in a name", QStringLiteral(R"({"X-Mês":"tok-9"})"), R"(invalid header name "X-Mês")"},
    };
    // Under a single-byte locale, where this machine has one, the bytes of "ê" read as
    // letters to the C library: a name must still be ASCII.
    const std::string locale = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "pt_BR.ISO-8859-1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString url = q(server.url("/api/login"));
        StandIn::takeLog();
        waitForTask(api->mainHttpRequest(url, "post", QStringLiteral("{}"), c.header));
        EXPECT_EQ(finalStatus(url), std::nullopt);
        const QString log = q(StandIn::takeLog());
        EXPECT_TRUE(log.contains(c.why)) << log.toStdString();
        EXPECT_FALSE(log.contains("tok-9")) << log.toStdString();
    }
    std::setlocale(LC_CTYPE, locale.c_str());
    EXPECT_TRUE(server.requests().empty()) << server.requests().front().headers.size();
}

TEST_F(Accounts, TheStoredProxyCarriesTheRequest)
{
    fakehttp::Server proxy;
    proxy.respondByDefault({201, "via proxy", {}});
    waitForTask(api->mainSetSocks(q(proxy.url("")), "tech", "proxy-Pw9"));
    StandIn::takeLog();

    const QString url = QStringLiteral("http://127.0.0.1:9/api/currentUser");
    const QJsonObject reply = request(url, "post", QStringLiteral("{}"));
    EXPECT_EQ(reply.value("status_code").toInt(), 201);
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, url.toStdString()) << "the absolute form a proxy gets";
    EXPECT_EQ(proxy.requests()[0].headers.at("proxy-authorization"), "Basic dGVjaDpwcm94eS1Qdzk=");
    EXPECT_FALSE(q(StandIn::takeLog()).contains("proxy-Pw9"));

    // The stand-in speaks to HTTP proxies only.
    waitForTask(api->mainSetSocks("socks5://127.0.0.1:1080", "", ""));
    waitForTask(api->mainHttpRequest(url, "get", std::nullopt, "{}"));
    EXPECT_EQ(finalStatus(url), std::nullopt);
    EXPECT_TRUE(q(StandIn::takeLog()).contains("only http:// proxies"));
}

TEST_F(Accounts, ABodyThatIsNotUtf8StillGivesAReadableReply)
{
    fakehttp::Server server;
    server.respondByDefault({200, std::string("caf\xe9 \xff", 6), {{"Content-Type", "text/plain"}}});
    const QJsonObject reply = request(q(server.url("/x")), "get", std::nullopt);
    EXPECT_EQ(reply.value("status_code").toInt(), 200);
    EXPECT_TRUE(reply.value("body").toString().startsWith(QStringLiteral("caf")));
}

TEST_F(Accounts, AStalledRequestStaysPendingUntilResetStopsIt)
{
    fakehttp::Server server;
    server.stall(true);
    const QString url = q(server.url("/api/slow"));
    waitForTask(api->mainHttpRequest(url, "get", std::nullopt, "{}"));
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(waitForTask(api->mainGetHttpStatus(url)), QStringLiteral(" "));
    EXPECT_EQ(StandIn::state().value("accounts").toObject().value("pending_urls").toArray(), QJsonArray{url});

    // A reset stops and joins the worker although the server still holds the request.
    QElapsedTimer timer;
    timer.start();
    StandIn::reset();
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(waitForTask(api->mainGetHttpStatus(url)), std::nullopt);
}
