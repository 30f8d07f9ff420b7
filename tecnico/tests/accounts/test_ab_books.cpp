// The personal, shared and legacy books against the fake API server: paged pulls, each write as
// the server receives it, limits, the sync from recent sessions and the whole-document upload.
#include <QJsonArray>
#include <QSignalSpy>

#include "ab_fixture.h"
#include "common/str_color.h"
#include "common/translate.h"
#include "qt_printers.h"
#include "standin.h"

using namespace abtest;
using testsupport::spinUntil;
using testsupport::waitForTask;

class AbBookTest : public AbTest {
protected:
    // Dereferences the book found under kPersonalAbName without a check, so it is only valid once
    // a pull has created that book; every test below starts with pulled() for that reason.
    BaseAb& personal() { return *ab().book(kPersonalAbName); }
};

// The number of page requests follows from the total in the first reply: 250 peers need a third
// page while 200 fit in two. Zero peers still cost one request, because the total is only known
// once the first reply arrives.
TEST_F(AbBookTest, PeersArePagedByTheFirstNonZeroTotal)
{
    pulled();
    struct Case {
        int peers;
        size_t pages;
    };
    for (const Case& c : {Case{250, 3}, Case{200, 2}, Case{0, 1}}) {
        SCOPED_TRACE(c.peers);
        // Each case refills the fake book and clears the record, so only this case's pull is
        // counted.
        fake.setBookPeers("p1", peersJson(c.peers));
        fake.clearReceived();
        waitForTask(personal().pullAb());
        const auto asked = fake.received("POST", "/api/ab/peers");
        ASSERT_EQ(asked.size(), c.pages);
        // Pages are numbered from 1: for 250 peers the third and last request carries current=3,
        // and for 0 peers the single request carries current=1.
        EXPECT_EQ(asked.back().param("current"), std::to_string(c.pages));
        EXPECT_EQ(personal().peers.size(), c.peers);
        // An empty book is still a successful pull.
        EXPECT_TRUE(personal().initialized);
    }
}

TEST_F(AbBookTest, OddPagesMergeByIdAndEndTheFetchAsTheirTotalSays)
{
    pulled();
    struct Case {
        const char* name;
        std::vector<std::string> pages;
        QStringList ids;
        size_t asked;
    };
    const Case cases[] = {
        {"no total: no peers, still a success", {R"({"data":[{"id":"a"}]})"}, {}, 1},
        {"total 0 with data: that page only", {R"({"total":0,"data":[{"id":"z"}]})"}, {"z"}, 1},
        {"an id on two pages is listed once, first place, later content",
         {R"({"total":150,"data":[{"id":"a","alias":"old"},{"id":"b"}]})",
          R"({"total":150,"data":[{"id":"c"},{"id":"a","alias":"new"}]})"},
         {"a", "b", "c"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearReceived();
        // Each page is scripted as its own reply to the peers endpoint, in the order the pull will
        // ask for them.
        for (const std::string& page : c.pages) {
            fake.script(fake_api::scripted("POST", "/api/ab/peers", 200, page));
        }
        waitForTask(personal().pullAb());
        // With total 150 the pull asks again and reads the second page. With no total or a total
        // of 0, the first reply ends the fetch.
        EXPECT_EQ(fake.received("POST", "/api/ab/peers").size(), c.asked);
        // In the third case "a" comes back on both pages. It keeps its first place, giving a, b, c
        // rather than a duplicate at the end.
        EXPECT_EQ(ids(personal().peers), c.ids);
        EXPECT_TRUE(personal().initialized);
    }
    // After the loop the book holds the last case, so peers[0] is "a" carrying the second page's
    // alias: the later content replaced the earlier one in place.
    EXPECT_EQ(personal().peers[0].alias, "new");
}

TEST_F(AbBookTest, AFailedTagFetchKeepsTheNewPeersAndEmptiesTheTags)
{
    pulled();
    fake.setBookPeers("p1", peersJson(3));
    // Only the tags endpoint fails; the peers still come from the fake book.
    fake.script(fake_api::scripted("POST", "/api/ab/tags/p1", 500, ""));
    waitForTask(personal().pullAb());
    EXPECT_EQ(personal().peers.size(), 3);
    EXPECT_TRUE(personal().tags.isEmpty());
    EXPECT_TRUE(personal().tagColors.isEmpty());
    // Peers were kept, yet the book is not marked initialized, because one half of the pull
    // failed.
    EXPECT_FALSE(personal().initialized);
    // The error text is the translated tip followed by ": HTTP 500" and possibly more.
    EXPECT_TRUE(personal().pullError.value().startsWith(translate(w->ctx(), "pull_ab_failed_tip") + ": HTTP 500"));

    // A quiet pull keeps the error of the last loud one and never shows loading.
    const QString before = personal().pullError.value();
    fake.script(fake_api::scripted("POST", "/api/ab/tags/p1", 200, R"([{"name":"ok","color":"red"},{"name":"n"}])"));
    // Counts every change of abLoading, so even a set-and-reset during the quiet pull would show
    // up.
    QSignalSpy loading(&personal().abLoading, &ObservableBool::valueChanged);
    // The true argument asks for the quiet pull.
    waitForTask(personal().pullAb(true));
    EXPECT_EQ(loading.count(), 0);
    EXPECT_EQ(personal().pullError.value(), before);
    // "ok" has a non-integer colour and "n" has none. Both names are listed, and neither gets an
    // entry in tagColors.
    EXPECT_EQ(personal().tags, (QStringList{"ok", "n"})) << "a tag without an integer colour keeps its name";
    EXPECT_TRUE(personal().tagColors.isEmpty());
    // With no stored colour the lookup derives one from the name, against an empty list of present
    // colours.
    EXPECT_EQ(ab().getCurrentAbTagColor("ok").rgba(), str2color2("ok", {})) << "its colour is derived";
}

TEST_F(AbBookTest, ASecondPullWhileOneRunsReturnsAtOnce)
{
    pulled();
    // The stalled reply holds the first pull's request at the fake until releaseStalled().
    fake.script(fake_api::stalled("POST", "/api/ab/peers", R"({"total":1,"data":[{"id":"x"}]})"));
    auto first = personal().pullAb();
    // Waiting until the fake holds the request guarantees the first pull is mid-flight before the
    // second starts.
    ASSERT_TRUE(spinUntil([&] { return fake.stalledCount() == 1u; }));
    EXPECT_TRUE(personal().abLoading.value());
    // The second pull is awaited to completion while the first is still held, so it must return
    // without a request of its own.
    waitForTask(personal().pullAb(true));
    EXPECT_TRUE(personal().abLoading.value()) << "the second left the first one's state alone";
    EXPECT_EQ(fake.received("POST", "/api/ab/peers").size(), 2u) << "one from the login's pull, one held";
    fake.releaseStalled();
    // Once released, the first pull finishes with the held reply: loading drops and the book holds
    // "x".
    waitForTask(std::move(first));
    EXPECT_FALSE(personal().abLoading.value());
    EXPECT_EQ(ids(personal().peers), QStringList{"x"});
}

TEST_F(AbBookTest, AWindowClosedWhileAPageIsAwaitedAsksForNoFurtherPage)
{
    pulled();
    // The direct client's reply outlives the window that asked.
    setOption("enable-ui-http-on-core", "N");
    fake.clearReceived();
    // A total of 250 means further pages would follow; only the first page's request is held.
    fake.script(fake_api::stalled("POST", "/api/ab/peers", R"({"total":250,"data":[{"id":"x"}]})"));
    // Wrapping the pull in a coroutine that fills `pull` lets the test poll pull->done after the
    // window is destroyed, instead of awaiting the task directly.
    auto pull = dialogtest::collect<bool>([](BaseAb& book) -> QCoro::Task<std::optional<bool>> {
        co_await book.pullAb(true);
        co_return true;
    }(personal()));
    ASSERT_TRUE(spinUntil([&] { return fake.stalledCount() == 1u; }));
    // The window is destroyed while the first page is held. Releasing the stall then delivers that
    // reply to a pull whose window is gone.
    w.reset();
    fake.releaseStalled();
    ASSERT_TRUE(spinUntil([&] { return pull->done; }));
    EXPECT_EQ(fake.received("POST", "/api/ab/peers").size(), 1u) << "the second page needs the closed window";
}

TEST_F(AbBookTest, A401OnAQuietPullLogsOutToo)
{
    pulled();
    // Starts from an empty error, so a quiet pull's habit of keeping the last error does not mask
    // what follows.
    personal().pullError.setValue({});
    fake.script(fake_api::scripted("POST", "/api/ab/peers", 401, R"({"error":"Invalid token"})"));
    waitForTask(personal().pullAb(true));
    // Polled rather than checked at once, since the logout may finish after the pull's task
    // returns.
    ASSERT_TRUE(spinUntil([&] { return users().userName.value().isEmpty(); }));
    // The logout leaves no books and an empty stored token.
    EXPECT_TRUE(ab().addressBookNames().isEmpty());
    EXPECT_TRUE(option("access_token").isEmpty());
}

TEST_F(AbBookTest, AddingPeersSkipsKnownIdsKeepsTheLimitAndDropsTheOtherKindsSecret)
{
    pulled();
    // Carries both kinds of secret, so each book kind shows which one it drops.
    const QJsonObject withBoth{{"id", "900"}, {"password", "pw"}, {"hash", "hh"}, {"tags", QJsonArray{}}};
    fake.clearReceived();
    // "111" is already in the personal book and is skipped. A nullopt result means every remaining
    // peer was added.
    EXPECT_EQ(waitForTask(personal().addPeers({QJsonObject{{"id", "111"}}, withBoth})), std::nullopt);
    auto sent = fake.received("POST", "/api/ab/peer/add/p1");
    ASSERT_EQ(sent.size(), 1u) << "the known id sends nothing";
    // The personal book keeps the hash and drops the password.
    EXPECT_EQ(parsed(sent[0].body).toObject(), (QJsonObject{{"id", "900"}, {"hash", "hh"}, {"tags", QJsonArray{}}}));

    waitForTask(ab().setCurrentName("Financeiro"));
    // The current book is now the shared book "Financeiro", whose guid is s2. It keeps the
    // password and drops the hash.
    EXPECT_EQ(waitForTask(ab().current().addPeers({withBoth})), std::nullopt);
    sent = fake.received("POST", "/api/ab/peer/add/s2");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(parsed(sent[0].body).toObject(), (QJsonObject{{"id", "900"}, {"password", "pw"}, {"tags", QJsonArray{}}}));

    // The limit counts the peers as the call began: two in the book, limit two.
    ab().maxPeerOneAb = 2;
    fake.clearReceived();
    // Two peers are present and the limit is two, so the call fails with the translated
    // exceed_max_devices text before any request.
    EXPECT_EQ(waitForTask(personal().addPeers({QJsonObject{{"id", "901"}}})),
              std::optional<QString>(translate(w->ctx(), "exceed_max_devices")));
    EXPECT_TRUE(fake.received("POST", "/api/ab/peer/add/p1").empty());

    // A refusal ends the series with its text.
    ab().maxPeerOneAb = 0;
    // A 200 reply with an error member is a refusal. Its text is returned and "903" is never sent,
    // so exactly one request is recorded.
    fake.script(fake_api::scripted("POST", "/api/ab/peer/add/p1", 200, R"({"error":"Peer limit"})"));
    EXPECT_EQ(waitForTask(personal().addPeers({QJsonObject{{"id", "902"}}, QJsonObject{{"id", "903"}}})),
              std::optional<QString>("Peer limit"));
    EXPECT_EQ(fake.received("POST", "/api/ab/peer/add/p1").size(), 1u);
}

TEST_F(AbBookTest, EachWriteSendsItsRequestAndARefusalShowsRedAndStops)
{
    pulled();
    waitForTask(ab().setCurrentName("Financeiro"));
    // Every ab() write below acts on the current book, s2.
    BaseAb& shared = ab().current();
    fake.clearReceived();
    struct Case {
        const char* name;
        std::function<QCoro::Task<bool>()> run;
        const char* method;
        const char* path;
        const char* body;
    };
    // Sent in the body as the same value in decimal, 4278190335.
    const quint32 blue = 0xFF0000FF;
    const Case cases[] = {
        {"rename", [&] { return ab().renameTag("x", "y"); }, "PUT", "/api/ab/tag/rename/s2", R"({"old":"x","new":"y"})"},
        {"colour", [&] { return ab().setTagColor("y", blue); }, "PUT", "/api/ab/tag/update/s2",
         R"({"name":"y","color":4278190335})"},
        {"tags of peers", [&] { return ab().changeTagForPeers({"444"}, {"y"}); }, "PUT", "/api/ab/peer/update/s2",
         R"({"id":"444","tags":["y"]})"},
        {"alias", [&] { return ab().changeAlias("Caixa 2", "444"); }, "PUT", "/api/ab/peer/update/s2",
         R"({"id":"444","alias":"Caixa 2"})"},
        {"note", [&] { return ab().changeNote("444", "fundos"); }, "PUT", "/api/ab/peer/update/s2",
         R"({"id":"444","note":"fundos"})"},
        {"shared password", [&] { return ab().changeSharedPassword("Financeiro", "444", "s3nha"); }, "PUT",
         "/api/ab/peer/update/s2", R"({"id":"444","password":"s3nha"})"},
        {"delete tag", [&] { return ab().deleteTag("y"); }, "DELETE", "/api/ab/tag/s2", R"(["y"])"},
        {"delete peers", [&] { return ab().deletePeers({"444"}); }, "DELETE", "/api/ab/peer/s2", R"(["444"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearReceived();
        // Each write reports true when the server accepted it.
        EXPECT_TRUE(waitForTask(c.run()));
        const auto sent = fake.received(c.method, c.path);
        ASSERT_EQ(sent.size(), 1u);
        // The body is compared byte for byte, so key order and the compact form are part of what
        // is checked.
        EXPECT_EQ(sent[0].body, c.body);
        EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    }
    EXPECT_TRUE(shared.peers.isEmpty()) << "re-pulled after the deletion";

    // A refused series stops at its first refusal, with a red toast of the error.
    fake.setBookPeers("s2", R"([{"id":"1"},{"id":"2"}])");
    waitForTask(shared.pullAb());
    fake.clearReceived();
    fake.script(fake_api::scripted("PUT", "/api/ab/peer/update/s2", 403, R"({"error":"No permission"})"));
    // The 403 on the first peer's update stops the series: false is returned and the second peer
    // is never sent.
    EXPECT_FALSE(waitForTask(ab().changeTagForPeers({"1", "2"}, {"a"})));
    EXPECT_EQ(fake.received("PUT", "/api/ab/peer/update/s2").size(), 1u);
    EXPECT_TRUE(toasts().contains("No permission"));

    // A rename onto a present name is refused before any request.
    fake.setBookTags("s2", R"([{"name":"a","color":1},{"name":"b","color":2}])");
    waitForTask(shared.pullAb());
    fake.clearReceived();
    EXPECT_FALSE(waitForTask(ab().renameTag("a", "b")));
    EXPECT_TRUE(toasts().contains("Tag b already exists"));
    EXPECT_TRUE(fake.received("PUT", "/api/ab/tag/rename/s2").empty());

    // New tags take the caller's colour, else one that avoids the present ones.
    fake.clearReceived();
    // Each new tag is its own POST. "d" takes the given 7, and "c" gets a colour derived from its
    // name that avoids the present 1 and 2.
    EXPECT_TRUE(waitForTask(shared.addTags({"c", "d"}, {{"d", 7u}})));
    const auto added = fake.received("POST", "/api/ab/tag/add/s2");
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].body, QString(R"({"name":"c","color":%1})").arg(str2color2("c", {1u, 2u})).toStdString());
    EXPECT_EQ(added[1].body, R"({"name":"d","color":7})");
}

TEST_F(AbBookTest, HashesGoOnlyToThePersonalBookAndOnlyForItsPeers)
{
    pulled();
    fake.clearReceived();
    // An id the personal book lacks counts as done and sends nothing.
    EXPECT_TRUE(waitForTask(ab().changePersonalHashPassword("nao-esta", "h")));
    EXPECT_TRUE(fake.received("PUT", "/api/ab/peer/update/p1").empty()) << "an id the book lacks: true, no request";
    EXPECT_TRUE(waitForTask(ab().changePersonalHashPassword("222", "novo")));
    const auto sent = fake.received("PUT", "/api/ab/peer/update/p1");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"id":"222","hash":"novo"})");
    // A shared book refuses a personal hash and the personal book refuses a shared password. Both
    // return false, and s2 receives nothing.
    EXPECT_FALSE(waitForTask(ab().book("Financeiro")->changePersonalHashPassword("444", "h")));
    EXPECT_FALSE(waitForTask(personal().changeSharedPassword("111", "x")));
    EXPECT_TRUE(fake.received("PUT", "/api/ab/peer/update/s2").empty());
}

TEST_F(AbBookTest, TheSyncFromRecentSessionsSendsOnlyWhatChangedAndNeverClears)
{
    pulled();
    // Only id, hostname and hash are set. Its user name stays empty while the book's "111" has
    // "u1".
    Peer empty;
    empty.id = "111";
    empty.hostname = "novo-host";
    empty.hash = "h-novo";  // the personal book takes hashes
    Peer stranger;
    stranger.id = "999";
    stranger.username = "x";
    fake.clearReceived();
    // Only fields that differ and are non-empty go out: hostname and hash, not the empty user
    // name. "999" is ignored.
    waitForTask(personal().syncFromRecent({stranger, empty}));
    auto sent = fake.received("PUT", "/api/ab/peer/update/p1");
    ASSERT_EQ(sent.size(), 1u) << "peers not in the book are never added";
    EXPECT_EQ(parsed(sent[0].body).toObject(),
              (QJsonObject{{"id", "111"}, {"hostname", "novo-host"}, {"hash", "h-novo"}}));
    EXPECT_EQ(personal().peers[0].username, "u1") << "an empty recent user name never clears the book's";

    // The same values again change nothing; a shared book never takes a hash.
    fake.clearReceived();
    // The book now holds these values, so a second sync sends nothing.
    waitForTask(personal().syncFromRecent({empty}));
    EXPECT_TRUE(fake.received("PUT", "/api/ab/peer/update/p1").empty());
    waitForTask(ab().setCurrentName("Financeiro"));
    Peer shared;
    shared.id = "444";
    shared.hash = "zz";
    shared.platform = "Linux";
    // In the shared book the hash "zz" is dropped and only the changed platform is sent.
    waitForTask(ab().current().syncFromRecent({shared}));
    sent = fake.received("PUT", "/api/ab/peer/update/s2");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"id":"444","platform":"Linux"})");
}

// --- the legacy book ----------------------------------------------------------------------------

class LegacyBookTest : public AbTest {
protected:
    void SetUp() override
    {
        AbTest::SetUp();
        // An empty personal guid together with a legacy document is what makes the pull create the
        // book that legacy() looks up.
        fake.setPersonalGuid("");
        // tag_colors is a JSON text inside the document, and only "a" has a colour, 11.
        fake.setLegacyAb(R"({"tags":["a","c"],"peers":[{"id":"9","alias":"A","tags":["a","c"],"hash":"",
            "username":"","note":"n"}],"tag_colors":"{\"a\":11}"})");
    }
    // Requires the book under kLegacyAbName to be a LegacyAb, since the cast result is
    // dereferenced directly.
    LegacyAb& legacy() { return *qobject_cast<LegacyAb*>(ab().book(kLegacyAbName)); }
    // The document the last upload carried.
    QJsonObject pushed()
    {
        const auto sent = fake.received("POST", "/api/ab");
        if (sent.empty()) {
            return {};
        }
        // The upload is an object whose "data" member is the whole book as a JSON text, so it is
        // parsed twice. With no upload recorded the result is an empty object.
        return QJsonDocument::fromJson(parsed(sent.back().body).toObject().value("data").toString().toUtf8()).object();
    }
};

TEST_F(LegacyBookTest, PullRepliesAndWhatEachLeaves)
{
    pulled();
    ASSERT_EQ(ids(legacy().peers), QStringList{"9"});
    EXPECT_EQ(legacy().tagColors.value("a"), 11u);
    // "c" has no stored colour, so it gets one derived from its name that avoids the present 11.
    EXPECT_EQ(legacy().tagColors.value("c"), str2color2("c", {11u})) << "a tag without colour gets one";
    const auto got = fake.received("GET", "/api/ab");
    ASSERT_FALSE(got.empty());
    // The legacy pull asks for a compressed reply.
    EXPECT_EQ(got[0].header("Accept-Encoding"), "gzip");

    struct Case {
        const char* name;
        int status;
        const char* body;
        bool result;
        QStringList ids;
        bool error;
    };
    // The cases run in sequence on one book, so each starts from what the previous one left. From
    // the 500 case on, the book holds "7" until "NULL" empties it.
    const Case cases[] = {
        {"data holding null: unchanged, true", 200, R"({"data":"null"})", true, {"9"}, false},
        {"status 500 with data is read", 500, R"({"data":"{\"peers\":[{\"id\":\"7\"}]}"})", true, {"7"}, false},
        {"no data, no error: false, unchanged", 200, R"({"updated_at":"x"})", false, {"7"}, false},
        {"an error member fails", 200, R"({"error":"nope"})", false, {"7"}, true},
        {"empty body: false, unchanged", 200, "", false, {"7"}, false},
        {"NULL empties the book without error", 200, "NULL", false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so only the current case's error is judged.
        legacy().pullError.setValue({});
        fake.script(fake_api::scripted("GET", "/api/ab", c.status, c.body));
        waitForTask(legacy().pullAb());
        EXPECT_EQ(legacy().initialized, c.result);
        EXPECT_EQ(ids(legacy().peers), c.ids);
        EXPECT_EQ(!legacy().pullError.value().isEmpty(), c.error) << legacy().pullError.value().toStdString();
    }
}

TEST_F(LegacyBookTest, AGzipReplyIsReadOnBothHttpPaths)
{
    // The fake compresses when asked: what the direct client hands back is still gzip.
    logIn();
    setOption("enable-ui-http-on-core", "N");
    http::Headers headers{{"Accept-Encoding", "gzip"}, {"Authorization", "Bearer " + option("access_token")}};
    // A raw request through the direct client shows what the fake really sends before the book is
    // tested on it.
    const http::Response raw = waitForTask(http::HttpService(w->ctx()).sendRequest(
        QString::fromStdString(fake.base()) + "/api/ab", http::HttpMethod::get, headers));
    // Gzip data always begins with the bytes 0x1f 0x8b.
    ASSERT_TRUE(raw.bodyBytes.startsWith("\x1f\x8b")) << "the fixture must send gzip";
    for (const char* onCore : {"N", "Y"}) {
        SCOPED_TRACE(onCore);
        setOption("enable-ui-http-on-core", onCore);
        // Resetting before each full pull makes the legacy book be rebuilt from the compressed
        // reply on each path.
        waitForTask(ab().reset());
        waitForTask(ab().pullAb(ForcePullAb::listAndCurrent));
        // Polled, since the legacy book may only appear after the pull's task returns.
        ASSERT_TRUE(spinUntil([&] { return ab().book(kLegacyAbName) && legacy().initialized; }));
        EXPECT_EQ(ids(legacy().peers), QStringList{"9"});
    }
}

TEST_F(LegacyBookTest, ChangesEditTheListsThenUploadTheWholeBook)
{
    pulled();
    fake.clearReceived();
    EXPECT_TRUE(waitForTask(ab().renameTag("a", "b")));
    QJsonObject doc = pushed();
    // QJsonObject lists keys in sorted order, so this checks exactly these three members.
    EXPECT_EQ(doc.keys(), (QStringList{"peers", "tag_colors", "tags"}));
    EXPECT_EQ(doc.value("tags").toArray(), (QJsonArray{"b", "c"}));
    EXPECT_EQ(doc.value("peers").toArray()[0].toObject().value("tags").toArray(), (QJsonArray{"b", "c"}));
    // Colours travel as a nested JSON text, parsed a second time here.
    const QJsonObject colors = QJsonDocument::fromJson(doc.value("tag_colors").toString().toUtf8()).object();
    EXPECT_EQ(colors.value("b").toInteger(), 11) << "the colour moves with the name";
    EXPECT_FALSE(colors.contains("a"));
    EXPECT_TRUE(fake.received("GET", "/api/ab").empty()) << "the legacy book is not re-pulled";
    // The upload's own order and forms: no note, the hash kept.
    const std::string body = fake.received("POST", "/api/ab").back().body;
    const QString data = parsed(body).toObject().value("data").toString();
    // The raw text pins the upload's member order. The peer's note "n" is left out and its empty
    // hash is written as "".
    EXPECT_TRUE(data.startsWith(R"({"tags":["b","c"],"peers":[{"id":"9","username":"","hostname":"","platform":"",)"
                                R"("alias":"A","tags":["b","c"],"hash":""}],"tag_colors":")"))
        << data.toStdString();

    // Adding a known peer merges: the book's alias and tags stay, given hash and system fields win.
    fake.clearReceived();
    const QJsonObject known{{"id", "9"}, {"alias", "B"}, {"tags", QJsonArray{}}, {"hash", "hx"}, {"username", "u"},
                            {"password", "never"}};
    // "9" is already in the book, so it is merged; "8" is new and is added.
    EXPECT_EQ(waitForTask(ab().addPeersTo({known, QJsonObject{{"id", "8"}}}, kLegacyAbName)), std::nullopt);
    doc = pushed();
    const QJsonObject nine = doc.value("peers").toArray()[0].toObject();
    EXPECT_EQ(nine.value("alias").toString(), "A");
    EXPECT_EQ(nine.value("tags").toArray(), (QJsonArray{"b", "c"}));
    EXPECT_EQ(nine.value("hash").toString(), "hx");
    EXPECT_EQ(nine.value("username").toString(), "u");
    EXPECT_EQ(doc.value("peers").toArray().size(), 2);
    // The password given with "9" appears nowhere in the upload.
    EXPECT_FALSE(fake.received("POST", "/api/ab").back().body.find("never") != std::string::npos);

    // The sync adds what the book lacks and uploads once.
    fake.clearReceived();
    Peer r1, r2;
    r1.id = "50";
    r2.id = "51";
    // Unlike the personal book's sync, the legacy sync adds peers the book lacks, appending them
    // in order after the existing ones.
    waitForTask(legacy().syncFromRecent({r1, r2}));
    EXPECT_EQ(fake.received("POST", "/api/ab").size(), 1u);
    EXPECT_EQ(ids(legacy().peers), (QStringList{"9", "8", "50", "51"}));

    // Notes and shared passwords are not the legacy book's: false, nothing sent.
    fake.clearReceived();
    EXPECT_FALSE(waitForTask(legacy().changeNote("9", "x")));
    EXPECT_FALSE(waitForTask(legacy().changeSharedPassword("9", "x")));
    // Changing the alias of an id the book lacks also fails, with no upload.
    EXPECT_FALSE(waitForTask(legacy().changeAlias("nao-esta", "x")));
    EXPECT_TRUE(fake.received("POST", "/api/ab").empty());
}

TEST_F(LegacyBookTest, UploadRepliesAndALoggedOutUpload)
{
    pulled();
    struct Case {
        const char* name;
        int status;
        const char* body;
        bool ok;
        const char* errorEnd;
    };
    const Case cases[] = {
        {"200 with {} succeeds", 200, "{}", true, ""},
        {"200 with null succeeds", 200, "null", true, ""},
        {"200 with a short non-JSON body fails with it", 200, "oops", false, "oops"},
        {"an error member", 200, R"({"error":"full"})", false, "full"},
        {"another status", 503, R"({"x":1})", false, "HTTP 503"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.script(fake_api::scripted("POST", "/api/ab", c.status, c.body));
        // The result tells whether the upload was accepted.
        EXPECT_EQ(waitForTask(legacy().pushAb(false, false)), c.ok);
        if (!c.ok) {
            // A failure's error ends with the body when it is short non-JSON text, with the error
            // member, or with "HTTP" and the status.
            EXPECT_TRUE(legacy().pushError.value().endsWith(c.errorEnd)) << legacy().pushError.value().toStdString();
        }
        // The push error is empty exactly when the upload succeeded.
        EXPECT_EQ(legacy().pushError.value().isEmpty(), c.ok);
    }
    // Logged out: the local edit stays, nothing is sent, the caller hears of the failure.
    users().userName.setValue({});
    fake.clearReceived();
    EXPECT_EQ(waitForTask(legacy().addPeers({QJsonObject{{"id", "77"}}})),
              std::optional<QString>("Failed to push to server"));
    // The peer is added locally even though the upload never happened.
    EXPECT_TRUE(ids(legacy().peers).contains("77"));
    EXPECT_TRUE(fake.received("POST", "/api/ab").empty());
}
