// The audit GUID of a connection, asked of a fake audit server on the window's virtual clock.
#include <gtest/gtest.h>

#include <QUrlQuery>

#include <map>

#include "fake_http/server.h"
#include "log_capture.h"
#include "models/audit_query.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "virtual_clock.h"
#include "wait_for.h"

namespace {

using namespace std::chrono_literals;

// Drives queryAuditGuid against a fake HTTP server, with the engine's answers taken from fixture
// fields, and checks when it asks, what it sends and what it stores. Each answer lambda reads its
// field at call time, so a test changes accountsDisabled, address, cachedGuid, connSessionId or
// localOptions before start() to steer the query. start() launches the coroutine and sets done
// when it returns. settle() waits until the query has finished or has parked a wait on the virtual
// clock, and clock->advance releases that wait. stored() reads back the session_set_audit_guid
// calls: the session id without braces, then the GUID.
const QString kPeer = QStringLiteral("123456789");
const char* kPath = "/api/audit/conn/active";

// Builds a fake response with only status and body set; the body is sent as it stands, so callers
// pass text that is already JSON, such as a quoted string or null.
fakehttp::Response json(int status, std::string body)
{
    fakehttp::Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

struct AuditFixture : ::testing::Test {
    fakehttp::Server server;
    bool accountsDisabled = false;
    // Members initialize in declaration order, so server already exists when its url() builds the
    // default audit address.
    std::string address = server.url(kPath);
    std::string cachedGuid;
    std::string connSessionId = "conn-1";
    // main_get_local_option reads this map with operator[], so a key that is not listed answers an
    // empty text and is inserted into the map.
    std::map<std::string, std::string> localOptions{{"allow-ask-for-note", "Y"}, {"enable-ui-http-on-core", "N"},
                                                    {"access_token", "tok"}};
    // Each answer captures this and reads the member when the engine is called, not when the
    // window is built, so later changes to these fields take effect.
    testsupport::StandInWindow window{"{}", [this](testsupport::EngineOverrides& o) {
        o.answer("is_disable_account", [this](const auto&) { return dz::Value(accountsDisabled); });
        o.answer("session_get_audit_server_sync", [this](const auto&) { return dz::Value(address); });
        o.answer("session_get_audit_guid", [this](const auto&) { return dz::Value(cachedGuid); });
        o.answer("session_get_conn_session_id", [this](const auto&) { return dz::Value(connSessionId); });
        // The answer itself is empty; only the recorded calls matter, and stored() reads them
        // back.
        o.answer("session_set_audit_guid", [](const auto&) { return dz::Value(); });
        o.answer("main_get_local_option", [this](const auto& args) { return dz::Value(localOptions[args.at(0)]); });
        o.answer("main_get_proxy_status", [](const auto&) { return dz::Value(false); });
    }};
    // Non-owning: after SetUp the window's context owns the clock.
    testsupport::VirtualClock* clock = nullptr;
    const QUuid session = QUuid::createUuid();
    bool done = false;

    void SetUp() override
    {
        // The clock is installed before any query starts, so the query's retry waits are scheduled
        // on it and end only when a test advances it.
        auto c = std::make_unique<testsupport::VirtualClock>();
        clock = c.get();
        window.ctx.setClock(std::move(c));
    }

    void start(AuditConnType type = AuditConnType::Remote)
    {
        // A lambda without captures that takes the fixture as a parameter: a coroutine lambda's
        // captures live in the lambda object, which is gone once start() returns while the task
        // may still be suspended.
        auto run = [](AuditFixture* f, AuditConnType t) -> QCoro::Task<void> {
            co_await queryAuditGuid(f->window.ctx, f->session, kPeer, t);
            f->done = true;
        };
        // The task object is discarded; completion is seen only through done.
        run(this, type);
    }

    // Waits until the query either ended or sleeps on the clock.
    void settle() { ASSERT_TRUE(testsupport::spinUntil([&] { return done || clock->pendingCount() > 0; })); }

    // Each recorded call is the list of its text arguments.
    std::vector<std::vector<std::string>> stored() const
    {
        return window.overrides.calls("session_set_audit_guid");
    }
};

} // namespace

TEST_F(AuditFixture, AnEmptyAnswerIsAskedAgainAfterASecondAndTheGuidIsStored)
{
    // An empty quoted string counts as no GUID yet, so the query waits and asks again instead of
    // storing it.
    server.respond(kPath, json(200, R"("")"));
    start();
    settle();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(done);
    server.respond(kPath, json(200, R"("abc")"));
    // At 999 ms the wait is still running; the second request goes out only when the full 1000 ms
    // have passed.
    clock->advance(999);
    EXPECT_EQ(server.requests().size(), 1u);
    clock->advance(1);
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    ASSERT_EQ(server.requests().size(), 2u);
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0], (std::vector<std::string>{session.toString(QUuid::WithoutBraces).toStdString(), "abc"}));

    // The first request carries the bearer token from the access_token option, the peer id, the
    // connection session id conn-1, and conn_type 0 for a remote connection.
    const fakehttp::Request r = server.requests()[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.headers.at("authorization"), "Bearer tok");
    EXPECT_EQ(r.headers.at("content-type"), "application/json");
    const QUrlQuery query(QUrl(QString::fromStdString(r.target)).query());
    EXPECT_EQ(query.queryItemValue("id"), kPeer);
    EXPECT_EQ(query.queryItemValue("session_id"), "conn-1");
    EXPECT_EQ(query.queryItemValue("conn_type"), "0");
}

TEST_F(AuditFixture, NothingIsAskedWithoutTheOptionAnAuditServerOrAccounts)
{
    struct Case {
        const char* name;
        std::function<void(AuditFixture&)> setUp;
    };
    const Case cases[] = {
        {"option off", [](AuditFixture& f) { f.localOptions["allow-ask-for-note"] = "N"; }},
        {"option unset", [](AuditFixture& f) { f.localOptions["allow-ask-for-note"] = ""; }},
        {"no audit server", [](AuditFixture& f) { f.address.clear(); }},
        {"accounts disabled", [](AuditFixture& f) { f.accountsDisabled = true; }},
        {"a cached GUID", [](AuditFixture& f) { f.cachedGuid = "known"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from settings that would let the query run, so only the case's own
        // change can be what stops it.
        localOptions["allow-ask-for-note"] = "Y";
        address = server.url(kPath);
        accountsDisabled = false;
        cachedGuid.clear();
        done = false;
        // done was reset above because one fixture serves all cases.
        c.setUp(*this);
        start();
        // Without any clock advance the query must end on its own, so it returned before sending a
        // request or starting a wait.
        ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
        // Requests and stored calls build up across the loop, so these stay empty only if no case
        // asked.
        EXPECT_TRUE(server.requests().empty());
        EXPECT_TRUE(stored().empty());
    }
}

TEST_F(AuditFixture, AnErrorStatusStopsAfterTheFirstRequest)
{
    server.respond(kPath, json(404, "nope"));
    testsupport::LogCapture log("ondaro.session");
    start();
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    EXPECT_EQ(server.requests().size(), 1u);
    // No wait is pending afterwards: a non-200 status is not retried.
    EXPECT_EQ(clock->pendingCount(), 0);
    EXPECT_TRUE(stored().empty());
    // The log line holds both the status and the raw body.
    EXPECT_EQ(log.startingWith("Failed to query audit GUID"), QStringList{"Failed to query audit GUID. Status: 404, Body: nope"});
}

TEST_F(AuditFixture, NullAndBadAnswersAreRetriedSixTimesOverNineSeconds)
{
    server.respond(kPath, json(200, "null"));
    testsupport::LogCapture log("ondaro.session");
    start();
    // The pauses between the six attempts, 1 s, 1 s, 2 s, 2 s and 3 s, add up to the nine seconds
    // in the test's name.
    const int waits[] = {1000, 1000, 2000, 2000, 3000};
    for (size_t i = 0; i < 5; ++i) {
        // By the time the query sleeps, attempt i+1 has been sent.
        settle();
        ASSERT_EQ(server.requests().size(), i + 1);
        if (i == 2) {
            // Not JSON, and JSON that is no text: attempts that failed too.
            server.respond(kPath, json(200, "<html>"));
        } else if (i == 3) {
            server.respond(kPath, json(200, "42"));
        }
        // One millisecond before the wait ends no new request appears; the last millisecond
        // releases it.
        clock->advance(waits[i] - 1);
        EXPECT_EQ(server.requests().size(), i + 1);
        clock->advance(1);
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    EXPECT_EQ(server.requests().size(), 6u);
    EXPECT_TRUE(stored().empty());
    // The answers run null, null, null, <html>, 42, 42; three error lines match the three bad
    // answers that are not null, and one closing line follows the sixth attempt.
    EXPECT_EQ(log.startingWith("Error querying audit GUID").size(), 3);
    EXPECT_EQ(log.startingWith("Failed to retrieve audit GUID after 6 attempts").size(), 1);
}

TEST_F(AuditFixture, AReconnectBetweenAttemptsStopsBeforeTheNextRequest)
{
    server.respond(kPath, json(200, R"("")"));
    // Stalling holds the response, so the connection session id can change while the first request
    // is still open.
    server.stall(true);
    start(AuditConnType::FileTransfer);
    // The request goes out from this thread's event loop.
    ASSERT_TRUE(testsupport::spinUntil([&] { return server.requests().size() == 1; }));
    // The session reconnects while the request is open.
    connSessionId = "conn-2";
    server.stall(false);
    settle();
    // After the one-second wait the query finds conn-2 in place of conn-1 and ends without a
    // second request.
    clock->advance(1000);
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    ASSERT_EQ(server.requests().size(), 1u);
    const QUrlQuery query(QUrl(QString::fromStdString(server.requests()[0].target)).query());
    // A file transfer connection is sent as conn_type 1.
    EXPECT_EQ(query.queryItemValue("conn_type"), "1");
    EXPECT_TRUE(stored().empty());
}
