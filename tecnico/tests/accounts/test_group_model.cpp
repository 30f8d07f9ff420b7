// The device groups, users and accessible peers against the fake API server: paging, ordering,
// selection, errors, the 401 log-out and the engine-held cache.
#include <QJsonArray>

#include <fake_api/server.h>

#include "account_fixture.h"
#include "common/zvks/group.h"
#include "qt_printers.h"
#include "standin.h"

using namespace accounttest;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// Builds a JSON array of count users named user0 upward, each with an empty display name, as a
// body for fake.setUsers.
std::string usersJson(int count)
{
    QJsonArray a;
    for (int i = 0; i < count; ++i) {
        a.append(QJsonObject{{"name", QString("user%1").arg(i)}, {"display_name", ""}});
    }
    return QJsonDocument(a).toJson().toStdString();
}

// Names in the model's own order, so the tests can compare sorting and selection directly.
QStringList groupNames(const GroupModel& m)
{
    QStringList out;
    for (const auto& g : m.deviceGroups()) {
        out << g.name;
    }
    return out;
}

QStringList userNames(const GroupModel& m)
{
    QStringList out;
    for (const auto& u : m.users()) {
        out << u.name;
    }
    return out;
}

// An unknown system, an empty text and a missing one all give the empty string; known ones match
// without regard to case and map to a display name.
TEST(GroupRecords, PlatformComesFromTheFirstPartOfTheOsText)
{
    struct Case {
        std::optional<QString> os;
        const char* platform;
    };
    const Case cases[] = {
        {"WinDows / Windows 11 Pro", "Windows"}, {"linux / Ubuntu", "Linux"},    {"macos / 14", "Mac OS"},
        {"Android / 14", "Android"},             {"ubuntu (Linux 6.1)", "Linux"}, {"freebsd / 14", ""},
        {"", ""},                                {std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.os.value_or("<none>").toStdString());
        EXPECT_EQ(platformFromOs(c.os), QString(c.platform));
    }
    // Parsing maps info.device_name to hostname and user_name to loginName, and derives platform
    // from info.os, here Linux.
    const Peer p = PeerPayload::fromJson(QJsonDocument::fromJson(R"({"id":"1","info":{"username":"u","os":"linux / x",
        "device_name":"h"},"status":1,"user_name":"ana","device_group_name":"G","note":"n"})").object())
                       .toPeer();
    EXPECT_EQ(p.platform, "Linux");
    EXPECT_EQ(p.loginName, "ana");
    EXPECT_EQ(p.hostname, "h");
    EXPECT_EQ(p.deviceGroupName, "G");
    EXPECT_EQ(p.note, "n");
    // A field of the wrong type throws RecordError, while an info that is not an object is
    // tolerated and left empty.
    EXPECT_THROW(PeerPayload::fromJson(QJsonDocument::fromJson(R"({"id":"1","user_name":3})").object()), RecordError);
    EXPECT_TRUE(PeerPayload::fromJson(QJsonDocument::fromJson(R"({"id":"1","info":"x"})").object()).info.isEmpty());
}

class GroupModelTest : public AccountTest {};

// With 101 users and a page size of 100 the users list takes two requests, current=1 then
// current=2; the request carries the bearer token and no Content-Type.
TEST_F(GroupModelTest, ListsArePagedWithOnlyTheTokenAndTheAccessibleQuery)
{
    const std::string token = logIn();
    fake.setUsers(usersJson(101));
    waitForTask(groups().pull());
    EXPECT_EQ(groups().users().size(), 101);
    const auto asked = fake.received("GET", "/api/users");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].query, "current=1&pageSize=100&accessible=&status=1");
    EXPECT_EQ(asked[1].param("current"), "2");
    EXPECT_EQ(asked[0].header("Authorization"), "Bearer " + token);
    EXPECT_FALSE(asked[0].header("Content-Type").has_value());
    // The groups request has only the paging parameters, without accessible or status.
    EXPECT_EQ(fake.received("GET", "/api/device-group/accessible")[0].query, "current=1&pageSize=100");
    // The order: groups, users, peers.
    const auto all = fake.received();
    // Four requests in all: one for groups, two user pages and one for peers, made one after
    // another in that order.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].path, "/api/device-group/accessible");
    EXPECT_EQ(all[3].path, "/api/peers");
}

TEST_F(GroupModelTest, PagesWithoutDataAddNothingAndRepeatedKeysReplaceInPlace)
{
    logIn();
    // Scripted replies are used in order. The first users page has a total of 150 but no data and
    // adds nothing, yet paging goes on; the second has data and a total of 0, which ends the list
    // after adding a and b.
    fake.script(fake_api::scripted("GET", "/api/users", 200, R"({"total":150})"));
    fake.script(fake_api::scripted("GET", "/api/users", 200, R"({"total":0,"data":[{"name":"a","display_name":"A2"},{"name":"b"}]})"));
    fake.script(fake_api::scripted("GET", "/api/peers", 200, R"({"data":[{"id":"1"}]})"));
    waitForTask(groups().pull());
    EXPECT_EQ(userNames(groups()), (QStringList{"a", "b"}));
    EXPECT_TRUE(groups().peers().isEmpty()) << "a page without a total ends the list before its data";

    // On this pull a appears on both pages: the second copy replaces the first at its place, so
    // the list is a, b, c and a shows the later display name, A2.
    fake.script(fake_api::scripted("GET", "/api/users", 200, R"({"total":101,"data":[{"name":"a","display_name":"A1"},{"name":"b"}]})"));
    fake.script(fake_api::scripted("GET", "/api/users", 200, R"({"total":0,"data":[{"name":"a","display_name":"A2"},{"name":"c"}]})"));
    waitForTask(groups().pull());
    EXPECT_EQ(userNames(groups()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(groups().users()[0].displayName, "A2");
}

TEST_F(GroupModelTest, OrderSelectionAndOnlineFlagsFollowTheRules)
{
    logIn();
    // The expected orders put A before a and both before b, and put ana, the logged-in account's
    // own name, first while the other users keep the server's order.
    fake.setDeviceGroups(R"([{"name":"b"},{"name":"A"},{"name":"a"}])");
    fake.setUsers(R"([{"name":"zoe"},{"name":"bob"},{"name":"ana"},{"name":"carl"}])");
    fake.setPeers(R"([{"id":"1"},{"id":"2"}])");
    waitForTask(groups().pull());
    EXPECT_EQ(groupNames(groups()), (QStringList{"A", "a", "b"}));
    EXPECT_EQ(userNames(groups()), (QStringList{"ana", "zoe", "bob", "carl"}));

    // The peers model is filled after the pull returns, so the test waits for both peers before
    // reporting online state.
    ASSERT_TRUE(spinUntil([&] { return groups().peersModel.peers().size() == 2; }));
    groups().peersModel.onOnlines({{"onlines", "1"}, {"offlines", ""}});

    struct Case {
        const char* selected;
        const char* usersNow;
        const char* kept;
    };
    // A selection survives a pull while it still names something listed: bob is a user and b is
    // one of this test's device groups, while zoe has left the user list and is cleared to an
    // empty text.
    const Case cases[] = {
        {"bob", R"([{"name":"bob"}])", "bob"},
        {"b", R"([{"name":"bob"}])", "b"},
        {"zoe", R"([{"name":"bob"}])", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        groups().selectedAccessibleItemName.setValue(c.selected);
        fake.setUsers(c.usersNow);
        waitForTask(groups().pull());
        EXPECT_EQ(groups().selectedAccessibleItemName.value(), QString(c.kept));
    }
    // The online flags set before the three pulls are still there after them.
    ASSERT_EQ(groups().peers().size(), 2);
    EXPECT_TRUE(groups().peers()[0].online) << "still listed: still online";
    EXPECT_FALSE(groups().peers()[1].online);
}

// Each case first runs a good pull so the lists hold G, then a pull that fails at one request;
// only the disabled-account answer empties the lists, and after each failure the model counts as
// initialized, no longer loading, with the account still logged in.
TEST_F(GroupModelTest, FailuresSetTheBannerTextAndKeepOrEmptyTheLists)
{
    struct Case {
        const char* name;
        const char* path;
        int status;
        std::string body;
        const char* error;  // after "Failed to refresh the device group: "
        bool emptied;
    };
    const Case cases[] = {
        {"admin required", "/api/users", 200, R"({"error":"Admin required!"})",
         "Please upgrade Talvoren Server Apex to 1.1.10 or later.", false},
        {"old server column", "/api/users", 200, R"({"error":"sql: ambiguous column name: status"})",
         "Please upgrade Talvoren Server Apex to 1.1.10 or later.", false},
        {"disabled", "/api/peers", 200, R"({"error":"Account DISABLED"})", "Account DISABLED", true},
        {"html", "/api/users", 502, "<html>bad</html>", "HTTP 502, <html>bad</html>", false},
        {"status only", "/api/peers", 500, "{}", "HTTP 500", false},
        {"wrongly typed peer", "/api/peers", 200, R"({"total":1,"data":[{"id":"9","user_name":5}]})",
         "'user_name' is not a text", false},
    };
    logIn();
    fake.setDeviceGroups(R"([{"name":"G"}])");
    fake.setUsers(R"([{"name":"ana"}])");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        waitForTask(groups().pull());
        ASSERT_EQ(groupNames(groups()), QStringList{"G"});
        fake.script(fake_api::scripted("GET", c.path, c.status, c.body));
        waitForTask(groups().pull());
        // The banner is a fixed prefix plus a text chosen by the failure: two server answers map
        // to one upgrade message, a non-JSON body gives the status and the body, a JSON body with
        // no error gives the status alone, and a wrongly typed peer gives the RecordError text.
        EXPECT_EQ(groups().groupLoadError.value(), QString("Failed to refresh the device group: ") + c.error);
        EXPECT_EQ(groups().deviceGroups().isEmpty(), c.emptied);
        EXPECT_TRUE(groups().initialized);
        EXPECT_FALSE(groups().groupLoading.value());
        EXPECT_EQ(users().userName.value(), "ana");
    }
    // A groups failure is only logged: no banner.
    fake.script(fake_api::scripted("GET", "/api/device-group/accessible", 500, "{}"));
    waitForTask(groups().pull());
    EXPECT_TRUE(groups().groupLoadError.value().isEmpty());
    EXPECT_TRUE(groups().deviceGroups().isEmpty());
}

// A 401 on the users page logs out once the pull has ended: the token, the stored user info, the
// lists and the engine cache are all cleared.
TEST_F(GroupModelTest, A401LogsOutAfterThePullButOnlyThePullsOwn)
{
    logIn();
    setOption("user_info", R"({"name":"ana"})");
    fake.setDeviceGroups(R"([{"name":"G"}])");
    waitForTask(groups().pull());
    ASSERT_FALSE(waitForTask(engine().mainLoadGroup()).isEmpty());

    fake.script(fake_api::scripted("GET", "/api/users", 401, R"({"error":"Invalid token"})"));
    waitForTask(groups().pull());
    ASSERT_TRUE(spinUntil([&] { return users().userName.value().isEmpty(); }));
    EXPECT_TRUE(option("access_token").isEmpty());
    EXPECT_TRUE(option("user_info").isEmpty());
    EXPECT_TRUE(groups().deviceGroups().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return waitForTask(engine().mainLoadGroup()).isEmpty(); }));

    // A new login, then a pull that gets no reply at all: the old 401 must not log out again.
    logIn();
    fake.stop();
    // With the server stopped the request gets no reply until it fails on its own, hence the long
    // timeout; that failure sets the banner but, not being a 401, keeps the new login.
    waitForTask(groups().pull(), 40000);
    QCoreApplication::processEvents();
    EXPECT_EQ(users().userName.value(), "ana");
    EXPECT_FALSE(option("access_token").isEmpty());
    EXPECT_FALSE(groups().groupLoadError.value().isEmpty());
}

// The server holds the peers request until releaseStalled, so the log-out, and in the second case
// a new login, happens while the pull is mid-flight; when its reply lands it must neither fill the
// lists nor write the cache, and its 401 must not end the new login.
TEST_F(GroupModelTest, APullThatOutlivesItsLoginChangesNothingForTheNextOne)
{
    struct Case {
        const char* what;
        int status;
        bool newLogin;
    };
    const Case cases[] = {
        {"logged out while the pull ran", 200, false},
        {"the old token's 401 after another login", 401, true},
    };
    fake.setDeviceGroups(R"([{"name":"G"}])");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logIn();
        fake_api::Scripted peers = fake_api::stalled("GET", "/api/peers", R"({"total":0})");
        peers.status = c.status;
        fake.script(peers);
        auto pull = dialogtest::collect<bool>([](GroupModel& m) -> QCoro::Task<std::optional<bool>> {
            co_await m.pull();
            co_return true;
        }(groups()));
        // Waiting until the held request reaches the server makes sure the pull is past its groups
        // and users requests when the log-out comes.
        ASSERT_TRUE(spinUntil([&] { return fake.stalledCount() == 1; }));
        waitForTask(users().reset(true));
        if (c.newLogin) {
            logIn();
        }
        fake.releaseStalled();
        ASSERT_TRUE(spinUntil([&] { return pull->done; }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(groups().deviceGroups().isEmpty()) << "the old login's groups came back";
        EXPECT_TRUE(waitForTask(engine().mainLoadGroup()).isEmpty()) << "the old login's groups were cached";
        EXPECT_EQ(users().userName.value(), c.newLogin ? "ana" : "");
        EXPECT_EQ(option("access_token").isEmpty(), !c.newLogin);
        // Each case ends logged out so the next one starts from the same state.
        waitForTask(users().reset(true));
    }
}

// The cache text is compared exactly, so its key order matters: token first, then groups, users
// and peers, with user email and peer note left out and the peer platform already derived from the
// OS text.
TEST_F(GroupModelTest, TheCacheKeepsItsMembersInOrderAndComesBackOnlyForTheSameToken)
{
    const std::string token = logIn();
    fake.setDeviceGroups(R"([{"name":"G"}])");
    fake.setUsers(R"([{"name":"bob","display_name":"Bob","email":"b@x"}])");
    fake.setPeers(R"([{"id":"7","info":{"os":"windows / 11","device_name":"pc"},"user_name":"bob",
                       "device_group_name":"G","note":"secret note"}])");
    waitForTask(groups().pull());
    QString cache;
    ASSERT_TRUE(spinUntil([&] { return !(cache = waitForTask(engine().mainLoadGroup())).isEmpty(); }));
    const QString expected = QString::fromStdString(
        R"({"access_token":")" + token + R"(","device_groups":[{"name":"G"}],"users":[{"name":"bob","display_name":"Bob"}],)"
        R"("peers":[{"id":"7","username":"","hostname":"pc","platform":"Windows","login_name":"bob","device_group_name":"G"}]})");
    EXPECT_EQ(cache, expected);

    // A restart under the same token restores the lists, login names included.
    startWindow(false);
    // The note was never cached, so it comes back empty; cacheLoadTried records that a load was
    // attempted.
    waitForTask(groups().loadCache());
    EXPECT_EQ(groupNames(groups()), QStringList{"G"});
    EXPECT_EQ(userNames(groups()), QStringList{"bob"});
    ASSERT_EQ(groups().peers().size(), 1);
    EXPECT_EQ(groups().peers()[0].loginName, "bob");
    EXPECT_TRUE(groups().peers()[0].note.isEmpty());
    EXPECT_TRUE(groups().cacheLoadTried);

    // Another token: ignored.
    startWindow(false);
    setOption("access_token", "another");
    // The token check is against the stored access_token, so changing only that option is enough
    // to reject the cache.
    waitForTask(groups().loadCache());
    EXPECT_TRUE(groups().deviceGroups().isEmpty());
}

// The cache read is held inside the engine and the pull is held on its peers request, so both run
// at once; the read finishes first and must leave the lists empty, and only the pull's result,
// New, is shown.
TEST_F(GroupModelTest, APullStartedWhileTheCacheIsReadWins)
{
    logIn();
    fake.setDeviceGroups(R"([{"name":"Old"}])");
    waitForTask(groups().pull());
    ASSERT_TRUE(spinUntil([&] { return !waitForTask(engine().mainLoadGroup()).isEmpty(); }));
    startWindow(false);
    logIn();
    fake.setDeviceGroups(R"([{"name":"New"}])");
    fake.script(fake_api::stalled("GET", "/api/peers", R"({"total":0})"));
    // Holds the engine's main_load_group call until releaseFunction, so loadCache waits mid-read.
    testsupport::StandIn::holdFunction("main_load_group", 1);
    auto load = dialogtest::collect<bool>([](GroupModel& m) -> QCoro::Task<std::optional<bool>> {
        co_await m.loadCache();
        co_return true;
    }(groups()));
    auto pull = dialogtest::collect<bool>([](GroupModel& m) -> QCoro::Task<std::optional<bool>> {
        co_await m.pull();
        co_return true;
    }(groups()));
    ASSERT_TRUE(spinUntil([&] { return fake.stalledCount() == 1; }));
    testsupport::StandIn::releaseFunction("main_load_group");
    ASSERT_TRUE(spinUntil([&] { return load->done; }));
    EXPECT_TRUE(groups().deviceGroups().isEmpty()) << "the cache must not fill the lists under a running pull";
    fake.releaseStalled();
    ASSERT_TRUE(spinUntil([&] { return pull->done; }));
    EXPECT_EQ(groupNames(groups()), QStringList{"New"});
}

} // namespace
