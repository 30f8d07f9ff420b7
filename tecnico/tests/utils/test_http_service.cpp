// The HTTP service on both paths against the fake HTTP server: the real stand-in carries the
// engine path; a wrapped lookup shows which path a request took and steers engine answers.
#include <gtest/gtest.h>

#include <QNetworkReply>

#include <algorithm>
#include <cstring>


#include "chunked_floods.h"
#include "common/reply_limit.h"
#include "common/window_context.h"
#include "engine_overrides.h"
#include "fake_http/server.h"
#include "generated_bridge/engine_call_error.h"
#include "generated_bridge/talvoren_impl.h"
#include "log_capture.h"
#include "common/platform_model.h"
#include "standin.h"
#include "utils/http_service.h"
#include "wait_for.h"

using http::HttpError;
using http::HttpMethod;
using http::HttpService;
using testsupport::EngineOverrides;
using testsupport::LogCapture;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

// Which route a request takes: through the engine's HTTP call or sent by the toolkit itself.
enum class Path { Engine, Direct };

const char* pathName(Path p)
{
    return p == Path::Engine ? "engine" : "direct";
}

// Fixture: the engine API is built over the overrides' lookup, so every engine call passes through
// them and main_http_request can be counted. It holds one fake server for all requests.
class HttpServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stores are emptied before the API is built, so options set by earlier tests do not leak
        // in.
        StandIn::resetWithEmptyStores();
        overrides.watch("main_http_request");
        api = &ctx.platformFFI().createEngineApi(overrides.lookup());
    }

    // An empty value leaves the option unset, which the path table resolves to the engine. "N"
    // gives the direct path as long as no proxy is set.
    void use(Path p)
    {
        waitForTask(api->mainSetLocalOption("enable-ui-http-on-core", p == Path::Engine ? "" : "N"));
    }

    // True if any main_http_request was recorded since the last clearCalls.
    bool tookEnginePath() const { return !overrides.calls("main_http_request").empty(); }

    // Waits up to 15 s. An HttpError is not caught here.
    http::Response send(HttpService& service, const std::string& url, HttpMethod method,
                        std::optional<http::Headers> headers = std::nullopt, std::optional<QString> body = std::nullopt)
    {
        return waitForTask(service.sendRequest(QString::fromStdString(url), method, headers, body), 15000);
    }

    // Returns the HttpError's message, or "no failure" when the request resolved. Exceptions of
    // other types pass through.
    static std::string failureOf(QCoro::Task<http::Response>&& task, int timeoutMs = 15000)
    {
        try {
            waitForTask(std::move(task), timeoutMs);
        } catch (const HttpError& e) {
            return e.what();
        }
        return "no failure";
    }

    // Declared before `api`, so the lookup exists when SetUp builds the API over it.
    EngineOverrides overrides{talvoren::TalvorenWire::libraryLookup(StandIn::library())};
    WindowContext ctx{0, QStringLiteral("main")};
    talvoren::TalvorenImpl* api = nullptr;
    fakehttp::Server server;
};

} // namespace

TEST_F(HttpServiceTest, PathFollowsTheOptionAndTheProxyStatus)
{
    struct Case {
        const char* name;
        const char* option;
        bool proxy;
        Path expected;
    };
    // Only "N" without a proxy goes direct. With a proxy, even "N" takes the engine path.
    const Case cases[] = {
        {"unset, no proxy", "", false, Path::Engine},
        {"unset, proxy", "", true, Path::Engine},
        {"Y, no proxy", "Y", false, Path::Engine},
        {"N, no proxy", "N", false, Path::Direct},
        {"N, proxy", "N", true, Path::Engine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        overrides.clearCalls();
        waitForTask(api->mainSetLocalOption("enable-ui-http-on-core", c.option));
        // The fake itself serves as the engine's proxy, so the request arrives either way.
        waitForTask(api->mainSetSocks(c.proxy ? QString::fromStdString(server.url("")) : QString(), "", ""));
        HttpService service(ctx);
        const auto response = send(service, server.url("/api/path"), HttpMethod::get);
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(tookEnginePath(), c.expected == Path::Engine);
    }
}

TEST_F(HttpServiceTest, MethodsHeadersAndBodiesOnBothPaths)
{
    // /api/ab answers 201 with a JSON body and two headers; /api/gone answers 404.
    server.respond("/api/ab", {201, R"({"ok":true})", {{"Content-Type", "application/json"}, {"X-Page", "2"}}});
    server.respond("/api/gone", {404, R"({"error":"no such book"})", {{"Content-Type", "application/json"}}});
    const http::Headers bearer{{"Authorization", "Bearer tok-1"}};
    const http::Headers json{{"Authorization", "Bearer tok-1"}, {"Content-Type", "application/json"}};

    struct Case {
        const char* name;
        HttpMethod method;
        std::optional<http::Headers> headers;
        std::optional<QString> body;
        const char* path;
        const char* wireMethod;
        const char* wireBody;
        const char* contentType; // nullptr: none sent
        int status;
    };
    // Without headers, a GET gets a default JSON Content-Type. Headers that are given replace that
    // default, so a bearer-only request carries no Content-Type. A GET never sends its body.
    const Case cases[] = {
        {"get without headers gets the JSON default", HttpMethod::get, std::nullopt, std::nullopt, "/api/ab", "GET", "",
         "application/json", 201},
        {"given headers go out unchanged", HttpMethod::get, bearer, std::nullopt, "/api/ab?current=1", "GET", "", nullptr,
         201},
        {"a get sends no body", HttpMethod::get, bearer, QStringLiteral("ignored"), "/api/ab", "GET", "", nullptr, 201},
        {"post", HttpMethod::post, json, QStringLiteral(R"({"name":"Só"})"), "/api/ab", "POST", R"({"name":"Só"})",
         "application/json", 201},
        {"put", HttpMethod::put, json, QStringLiteral("[1]"), "/api/ab", "PUT", "[1]", "application/json", 201},
        {"delete without a body", HttpMethod::delete_, bearer, std::nullopt, "/api/ab", "DELETE", "", nullptr, 201},
        {"delete with a body", HttpMethod::delete_, json, QStringLiteral(R"(["a"])"), "/api/ab", "DELETE", R"(["a"])",
         "application/json", 201},
        {"a non-2xx status is a response", HttpMethod::post, json, QStringLiteral("{}"), "/api/gone", "POST", "{}",
         "application/json", 404},
    };
    // The engine pass's calls are kept here before they are cleared, and checked after both
    // passes.
    std::vector<std::vector<std::string>> engineCalls;
    for (Path p : {Path::Engine, Path::Direct}) {
        use(p);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(pathName(p)) + ": " + c.name);
            // Counted before the request, so each case must add exactly one request at the server.
            const size_t before = server.requests().size();
            HttpService service(ctx);
            const auto response = send(service, server.url(c.path), c.method, c.headers, c.body);
            EXPECT_EQ(response.statusCode, c.status);
            if (c.status == 201) {
                EXPECT_EQ(http::decode_http_response(response), QStringLiteral(R"({"ok":true})"));
                // The response header is read under its lower-case name, although the server sent
                // "X-Page".
                EXPECT_EQ(response.headers.value("x-page"), QStringLiteral("2"));
            }
            const auto all = server.requests();
            ASSERT_EQ(all.size(), before + 1);
            const auto& seen = all.back();
            EXPECT_EQ(seen.method, c.wireMethod);
            EXPECT_EQ(seen.target, c.path);
            EXPECT_EQ(seen.body, c.wireBody);
            if (c.contentType) {
                // The fake's request headers are read under lower-case names.
                EXPECT_EQ(seen.headers.count("content-type") ? seen.headers.at("content-type") : "", c.contentType);
            } else {
                EXPECT_FALSE(seen.hasHeader("content-type"));
            }
            if (c.headers) {
                EXPECT_EQ(seen.headers.count("authorization") ? seen.headers.at("authorization") : "", "Bearer tok-1");
            }
        }
        if (p == Path::Engine) {
            engineCalls = overrides.calls("main_http_request");
            overrides.clearCalls();
        } else {
            EXPECT_FALSE(tookEnginePath());
        }
    }
    // The engine receives the lower-case method and an absent body as a null pointer.
    const auto& calls = engineCalls;
    // One engine call per case, in case order. The second argument is the method, the third the
    // body, the fourth the headers as JSON.
    ASSERT_EQ(calls.size(), std::size(cases));
    EXPECT_EQ(calls[0][1], "get");
    EXPECT_EQ(calls[0][2], EngineOverrides::kAbsent);
    EXPECT_EQ(calls[0][3], R"({"Content-Type":"application/json"})");
    EXPECT_EQ(calls[2][2], EngineOverrides::kAbsent) << "a get drops its body";
    EXPECT_EQ(calls[3][1], "post");
    EXPECT_EQ(calls[5][1], "delete");
    EXPECT_EQ(calls[5][2], EngineOverrides::kAbsent);
}

TEST_F(HttpServiceTest, EngineAnswersThatAreNotAResponse)
{
    use(Path::Engine);
    std::vector<std::optional<std::string>> answers;
    // The request call answers null, so the result comes only from polling main_get_http_status.
    // The status answers are taken in turn, and the last one repeats.
    overrides.answer("main_http_request", [](const auto&) { return dz::Value(); });
    overrides.answer("main_get_http_status", [&](const auto&) {
        auto next = answers.front();
        if (answers.size() > 1) {
            answers.erase(answers.begin());
        }
        return next ? dz::Value(*next) : dz::Value();
    });
    const std::string url = server.url("/api/x");
    HttpService service(ctx);

    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> answers;
        std::string failure;
    };
    // A null status fails the request. A single space means pending and polls again. Two spaces
    // are a final answer that fails to parse, as does a status code given as a string.
    const Case failing[] = {
        {"no status", {std::nullopt}, "The HTTP request failed"},
        {"pending, then no status", {" ", " ", std::nullopt}, "The HTTP request failed"},
        {"two blanks are a final answer", {"  "}, "Failed to parse response.\n  "},
        {"not JSON", {"<html>"}, "Failed to parse response.\n<html>"},
        {"status code not a number", {R"({"status_code":"200","body":"","headers":{}})"},
         "Failed to parse response.\n{\"status_code\":\"200\",\"body\":\"\",\"headers\":{}}"},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.name);
        answers = c.answers;
        LogCapture log("ondaro.http");
        EXPECT_EQ(failureOf(service.sendRequest(QString::fromStdString(url), HttpMethod::get)), c.failure);
        // A parse failure logs exactly one line on "ondaro.http": "Failed to parse response", the
        // raw answer, and then an error section.
        if (c.failure.starts_with("Failed to parse")) {
            ASSERT_EQ(log.lines().size(), 1);
            EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("Failed to parse response\n") +
                                                  QString::fromStdString(c.answers.back().value()) +
                                                  QStringLiteral("\nError:\n")))
                << log.lines()[0].toStdString();
        }
    }

    // Two pending polls, then a 204 whose body and headers arrive as given.
    answers = {" ", " ", R"({"status_code":204,"body":"olá","headers":{"x-a":"1"}})"};
    const auto response = send(service, url, HttpMethod::get);
    EXPECT_EQ(response.statusCode, 204);
    EXPECT_EQ(http::decode_http_response(response), QStringLiteral("olá"));
    EXPECT_EQ(response.headers, (http::Headers{{"x-a", "1"}}));
    // The status poll's only argument is the request's URL.
    EXPECT_EQ(overrides.calls("main_get_http_status").back(), std::vector<std::string>{url}) << "polled by URL";
}

TEST_F(HttpServiceTest, AStalledOrDrippingRequestFailsAtTheDeadline)
{
    // 200 bytes at one every 20 ms take 4 s: never quiet for long, yet far past the deadline.
    server.respond("/api/drip", {200, std::string(200, 'x'), {{"Content-Type", "text/plain"}}, std::chrono::milliseconds(20)});
    struct Case {
        const char* name;
        bool stall;
        const char* path;
    };
    const Case cases[] = {
        {"no answer at all", true, "/api/slow"},
        {"headers at once, then a body that drips", false, "/api/drip"},
    };
    // Counts every request that reached the server across all runs; each run must add one.
    size_t sent = 0;
    for (const auto& c : cases) {
        server.stall(c.stall);
        for (Path p : {Path::Engine, Path::Direct}) {
            SCOPED_TRACE(std::string(pathName(p)) + ": " + c.name);
            use(p);
            // A 300 ms deadline, far below the 4 s the drip takes.
            HttpService service(ctx, std::chrono::milliseconds(300));
            const std::string failure = failureOf(service.sendRequest(QString::fromStdString(server.url(c.path)),
                                                                      HttpMethod::post, std::nullopt, QStringLiteral("{}")));
            // The engine path reports only a generic failure; the direct path names the timeout.
            EXPECT_EQ(failure, p == Path::Engine ? "The HTTP request failed" : "The HTTP request timed out");
            EXPECT_TRUE(server.waitForRequests(++sent)) << "the request reached the server";
        }
        // Cleared so the drip case is answered.
        server.stall(false);
    }
}

// A window closed while the engine's answer is pending ends the poll: the request fails on a later
// turn instead of waiting for a timer of the gone window.
TEST(HttpServiceGoneWindow, APollEndsWhenItsWindowGoes)
{
    StandIn::resetWithEmptyStores();
    EngineOverrides overrides{talvoren::TalvorenWire::libraryLookup(StandIn::library())};
    overrides.answer("main_http_request", [](const auto&) { return dz::Value(); });
    // Every status poll answers "pending", so only the window going away can end the request.
    overrides.answer("main_get_http_status", [](const auto&) { return dz::Value(std::string(" ")); });
    fakehttp::Server server;
    // On the heap, so the window context can be destroyed while the request is still polling.
    auto ctx = std::make_unique<WindowContext>(0, QStringLiteral("main"));
    talvoren::TalvorenImpl* api = &ctx->platformFFI().createEngineApi(overrides.lookup());
    waitForTask(api->mainSetLocalOption("enable-ui-http-on-core", ""));
    // The coroutine writes its outcome through this shared pointer, which it holds by value. The
    // test reads the result from here.
    auto failure = std::make_shared<std::optional<std::string>>();
    // The lambda is called at once and its task is dropped; the test watches only the shared
    // result.
    [](WindowContext& c, QString url, std::shared_ptr<std::optional<std::string>> out) -> QCoro::Task<void> {
        // A five-minute timeout, so within the three seconds waited below only the window's end
        // can fail the request.
        HttpService service(c, std::chrono::minutes(5));
        try {
            co_await service.sendRequest(url, HttpMethod::get);
            *out = "no failure";
        } catch (const HttpError& e) {
            *out = e.what();
        }
    }(*ctx, QString::fromStdString(server.url("/api/x")), failure);
    // Two or more status polls show the poll is running before the window goes.
    ASSERT_TRUE(testsupport::spinUntil([&] { return overrides.calls("main_get_http_status").size() >= 2; }))
        << "polling";
    ctx.reset();
    ASSERT_TRUE(testsupport::spinUntil([&] { return failure->has_value(); }, 3000));
    EXPECT_EQ(**failure, "The HTTP request failed");
}

TEST_F(HttpServiceTest, AHeaderThatWouldSplitTheRequestIsRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* name;
        http::Headers headers;
        std::string failure;
    };
    // A value holding CR, LF or NUL is refused, and the header is named. A name is refused for CR
    // LF (shown as lower-case \x escapes), a blank, an accented letter, a colon, or being empty.
    const Case cases[] = {
        {"CR LF in a value", {{"Authorization", "Bearer tok-9\r\nX-Injected: yes"}},
         "Invalid value of the HTTP header Authorization: it holds CR, LF or NUL"},
        {"a bare LF in a value", {{"X-Note", "a\nb"}}, "Invalid value of the HTTP header X-Note: it holds CR, LF or NUL"},
        {"NUL in a value", {{"X-Note", QStringLiteral("a") + QChar(0) + "b"}},
         "Invalid value of the HTTP header X-Note: it holds CR, LF or NUL"},
        {"CR LF in a name", {{"X-A\r\nX-Injected", "yes"}}, R"(Invalid HTTP header name "X-A\x0d\x0aX-Injected")"},
        {"a blank in a name", {{"X A", "1"}}, R"(Invalid HTTP header name "X A")"},
        {"an accented letter in a name", {{"X-Mês", "1"}}, R"(Invalid HTTP header name "X-Mês")"},
        {"a colon in a name", {{"X-A:", "1"}}, R"(Invalid HTTP header name "X-A:")"},
        {"an empty name", {{"", "1"}}, R"(Invalid HTTP header name "")"},
    };
    for (Path p : {Path::Engine, Path::Direct}) {
        use(p);
        overrides.clearCalls();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(pathName(p)) + ": " + c.name);
            HttpService service(ctx);
            EXPECT_EQ(failureOf(service.sendRequest(QString::fromStdString(server.url("/api/login")), HttpMethod::post,
                                                    c.headers, QStringLiteral("{}"))),
                      c.failure);
        }
        // The refusal comes before the engine path is taken.
        EXPECT_FALSE(tookEnginePath()) << pathName(p);
    }
    // The message after << is evaluated only when the expectation fails, so front() is read only
    // when some request did arrive.
    EXPECT_TRUE(server.requests().empty()) << server.requests().front().target;
}

TEST_F(HttpServiceTest, RefusedAndUnreachableTargets)
{
    // A port on which connections are refused; `closedPort` is used for the unreachable case.
    const fakehttp::RefusingPort refusing;
    const int closedPort = refusing.port();
    for (Path p : {Path::Engine, Path::Direct}) {
        SCOPED_TRACE(pathName(p));
        use(p);
        overrides.clearCalls();
        HttpService service(ctx);
        // Plain http to a host other than loopback, and a scheme other than http, are refused
        // before either path.
        EXPECT_EQ(failureOf(service.sendRequest("http://api.example.com/api/login", HttpMethod::post)),
                  "Plain http is allowed only to loopback addresses");
        EXPECT_EQ(failureOf(service.sendRequest("ftp://127.0.0.1/x", HttpMethod::get)), "Invalid URL");
        EXPECT_FALSE(tookEnginePath()) << "refused before either path";
        const std::string unreachable =
            failureOf(service.sendRequest(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort), HttpMethod::get));
        // Any failure message is accepted for the refused connection.
        EXPECT_NE(unreachable, "no failure");
    }
}

TEST_F(HttpServiceTest, BearerHeadersAndDecoding)
{
    waitForTask(api->mainSetLocalOption("access_token", "tok-42"));
    // The headers hold only Authorization, built from the stored access_token.
    EXPECT_EQ(http::getHttpHeaders(ctx), (http::Headers{{"Authorization", "Bearer tok-42"}}));

    http::Response r;
    // Valid UTF-8 is decoded; the stray 0xFF byte becomes U+FFFD.
    r.bodyBytes = QByteArray("caf\xc3\xa9 \xff!");
    EXPECT_EQ(http::decode_http_response(r), QStringLiteral("café \uFFFD!"));

    // The free functions make their own service.
    use(Path::Direct);
    // http::delete_ builds its own service, and the direct path carries the request.
    const auto response = waitForTask(http::delete_(ctx, QString::fromStdString(server.url("/api/x")), http::getHttpHeaders(ctx)));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(server.requests().back().method, "DELETE");
    EXPECT_EQ(server.requests().back().headers.at("authorization"), "Bearer tok-42");
}

TEST_F(HttpServiceTest, ADirectReplyPastItsLimitFailsUnreadWhileOneAtTheLimitArrives)
{
    use(Path::Direct);
    // 1 MiB limit; a 256 MiB flood is 256 times that.
    constexpr qint64 limit = 1024 * 1024;
    constexpr uint64_t flood = 256ull * 1024 * 1024;
    HttpService service(ctx, std::chrono::milliseconds(15000), limit);

    // Of a type the fake never compresses: every byte crosses the connection, so the limit is
    // what stops it, not the toolkit's guard against compressed bombs.
    const auto plain = [](fakehttp::Response r) {
        r.headers = {{"Content-Type", "application/octet-stream"}};
        return r;
    };
    server.respond("/api/exact", plain(fakehttp::flood(limit, false)));
    // A body of exactly the limit arrives whole.
    EXPECT_EQ(send(service, server.url("/api/exact"), HttpMethod::get).bodyBytes.size(), limit);
    // Compressed, the body may come whole in the last read, after the reply finished.
    server.respond("/api/exact-gzip", fakehttp::gzipOfZeros(limit));
    // limit bytes of zeros, compressed, decompress to exactly the limit.
    EXPECT_EQ(send(service, server.url("/api/exact-gzip"), HttpMethod::get).bodyBytes, QByteArray(limit, '\0'));

    struct Case {
        const char* name;
        const char* path;
        fakehttp::Response response;
        uint64_t wire; // a flood's bytes in all; 0: not a flood
    };
    // A flood with its length announced, a chunked flood, compressed zeros one byte past the
    // limit, and compressed zeros of 1 GiB.
    const Case cases[] = {
        {"size announced", "/api/announced", plain(fakehttp::flood(flood, false)), flood},
        {"size learnt by reading", "/api/chunked", plain(fakehttp::flood(flood, true)), flood},
        {"compressed, one byte past the limit", "/api/gzip", fakehttp::gzipOfZeros(limit + 1), 0},
        {"compressed, a gigabyte of zeros", "/api/bomb", fakehttp::gzipOfZeros(1ull << 30), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.respond(c.path, c.response);
        const uint64_t before = server.floodBytesSent();
        EXPECT_EQ(failureOf(service.sendRequest(QString::fromStdString(server.url(c.path)), HttpMethod::get)),
                  "The HTTP request failed");
        // The limit, what the sockets and the transport buffered before the abort took effect,
        // never the whole body.
        if (c.wire > 0) {
            // Less than an eighth of the flood, 32 MiB of 256 MiB, may cross the connection before
            // the abort.
            EXPECT_LT(server.floodBytesSent() - before, c.wire / 8);
        }
    }
}

// A fast server that sends far more than the limit in chunks: reading stops once the limit is
// passed, and the request ends at once, not at its deadline, with the failure of any reply past
// its limit. A request with a body starts later than one without, and is bounded the same.
TEST_F(HttpServiceTest, AChunkedFloodIsCutOffWithinItsLimitHoweverLongItIs)
{
    use(Path::Direct);
    // Longer than the test waits: a reply that stalls is not ended by it.
    HttpService service(ctx, std::chrono::milliseconds(60000));
    // Redirects within the server are followed, each a request of its own.
    server.respond("/api/found", {302, "", {{"Location", server.url("/api/currentUser")}}});
    server.respond("/api/temporary", {307, "", {{"Location", server.url("/api/currentUser")}}});
    struct Case {
        const char* name;
        HttpMethod method;
        std::optional<QString> body;
        const char* path;
    };
    const Case cases[] = {
        {"get", HttpMethod::get, std::nullopt, "/api/currentUser"},
        {"post", HttpMethod::post, QStringLiteral(R"({"id":"1"})"), "/api/currentUser"},
        {"put", HttpMethod::put, QStringLiteral("[1]"), "/api/currentUser"},
        {"delete with a body", HttpMethod::delete_, QStringLiteral(R"(["a"])"), "/api/currentUser"},
        {"delete", HttpMethod::delete_, std::nullopt, "/api/currentUser"},
        {"get redirected (302)", HttpMethod::get, std::nullopt, "/api/found"},
        {"post redirected (307)", HttpMethod::post, QStringLiteral(R"({"id":"1"})"), "/api/temporary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flood helper serves floods at /api/currentUser, bounded by the service's kMaxBody,
        // and runs the request inside it. The request must fail within kFloodWaitMs, long before
        // the 60 s deadline.
        testsupport::checkChunkedFloods(server, "/api/currentUser", HttpService::kMaxBody, [&] {
            EXPECT_EQ(failureOf(service.sendRequest(QString::fromStdString(server.url(c.path)), c.method, std::nullopt,
                                                    c.body),
                                testsupport::kFloodWaitMs),
                      "The HTTP request failed");
        });
    }
}

// A status came, but the reply ended short of its body: what arrived is no answer, on either
// path. An error status keeps reaching the caller with its body.
TEST_F(HttpServiceTest, AReplyThatEndsShortFailsWhileAnErrorStatusIsAResponse)
{
    use(Path::Direct);
    const std::string user = R"({"name":"ana","status":1,"info":{"email_verification":false}})";
    struct Failing {
        const char* name;
        fakehttp::Response response;
    };
    // Replies cut short of their announced body, including an error status, and a compressed bomb,
    // all fail as GET and as POST on both paths.
    const Failing failing[] = {
        {"Content-Length 1000, 15 bytes, then close", fakehttp::cutShort(200, std::string(15, 'x'), 1000 - 15, false)},
        {"a whole JSON user 1000 bytes short of its length", fakehttp::cutShort(200, user, 1000, false)},
        {"an error status whose body is cut short", fakehttp::cutShort(500, R"({"error":"x"})", 100, false)},
        {"a compressed bomb the toolkit refuses", fakehttp::gzipOfZeros(1ull << 30)},
    };
    for (Path p : {Path::Direct, Path::Engine}) {
        use(p);
        for (const auto& c : failing) {
            for (const HttpMethod method : {HttpMethod::get, HttpMethod::post}) {
                SCOPED_TRACE(std::string(pathName(p)) + ": " + c.name + ", " + http::methodName(method).toStdString());
                server.respond("/api/currentUser", c.response);
                HttpService service(ctx);
                EXPECT_EQ(failureOf(service.sendRequest(QString::fromStdString(server.url("/api/currentUser")), method,
                                                        std::nullopt, QStringLiteral("{}"))),
                          "The HTTP request failed");
            }
        }
        // Every listed error status comes back as a response with its body, not as a failure.
        for (const int status : {400, 401, 403, 404, 405, 409, 410, 418, 422, 429, 500, 501, 502, 503, 504}) {
            SCOPED_TRACE(std::string(pathName(p)) + ": " + std::to_string(status));
            server.respond("/api/currentUser", {status, R"({"error":"no"})", {{"Content-Type", "application/json"}}});
            HttpService service(ctx);
            const auto response = send(service, server.url("/api/currentUser"), HttpMethod::post, std::nullopt,
                                       QStringLiteral("{}"));
            EXPECT_EQ(response.statusCode, status);
            EXPECT_EQ(http::decode_http_response(response), QStringLiteral(R"({"error":"no"})"));
        }
    }

    // A redirect to another origin is not followed (the token would go there): it is the answer.
    use(Path::Direct);
    const std::string elsewhere = "http://localhost:" + std::to_string(server.port()) + "/api/currentUser";
    server.respond("/api/moved", {302, "", {{"Location", elsewhere}}});
    HttpService service(ctx);
    EXPECT_EQ(send(service, server.url("/api/moved"), HttpMethod::post, std::nullopt, QStringLiteral("{}")).statusCode,
              302);
}

namespace {

// A reply that holds its whole body once finished and never told of it: what a decompressing
// reply can leave for the last read.
class FinishedReply final : public QNetworkReply {
public:
    // Opened read-only, with status 200, and marked finished from the start. No readyRead or
    // finished signal is ever emitted.
    explicit FinishedReply(QByteArray body)
        : m_body(std::move(body))
    {
        open(QIODevice::ReadOnly);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        setFinished(true);
    }
    void abort() override { close(); }
    // The unread rest of `m_body` plus whatever the base class still buffers.
    qint64 bytesAvailable() const override { return m_body.size() - m_read + QNetworkReply::bytesAvailable(); }

protected:
    // Copies up to `max` bytes from `m_read` on and advances it; returns 0 once all of the body is
    // read.
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = std::min(max, m_body.size() - m_read);
        std::memcpy(data, m_body.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_read = 0;
};

} // namespace

TEST(ReplyLimitTest, ABodyPastTheLimitInTheLastReadGivesNothing)
{
    // A 3 MiB limit: 0 bytes and exactly the limit come back whole, while limit + 1 and 4 × limit
    // give nothing and set exceeded.
    constexpr qint64 limit = 3 * 1024 * 1024;
    struct Case {
        const char* name;
        qint64 size;
        bool whole;
    };
    const Case cases[] = {
        {"empty", 0, true},
        {"at the limit", limit, true},
        {"one byte past it", limit + 1, false},
        {"far past it", 4 * limit, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FinishedReply reply(QByteArray(c.size, 'x'));
        auto* bound = new ReplyLimit(&reply, limit);
        const std::optional<QByteArray> body = bound->takeBody();
        EXPECT_EQ(body.has_value(), c.whole);
        EXPECT_EQ(bound->exceeded(), !c.whole);
        // The body comes back only when it is within the limit, and then with its full size.
        if (body) {
            EXPECT_EQ(body->size(), c.size);
        }
    }
}
