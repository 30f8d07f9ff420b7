// The engine-held copy of the books and the sync from recent sessions on a virtual clock.
#include <QJsonArray>

#include "ab_fixture.h"
#include "common/translate.h"
#include "common/window_kinds.h"
#include "qt_printers.h"
#include "standin.h"
#include "virtual_clock.h"

using namespace abtest;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

QJsonObject cacheOf(talvoren::TalvorenImpl& engine)
{
    // Reads the engine's stored text. An empty or invalid text yields an empty object.
    return QJsonDocument::fromJson(waitForTask(engine.mainLoadAb()).toUtf8()).object();
}

// Lists entry names in cache order, which the tests compare as a whole.
QStringList entryNames(const QJsonObject& cache)
{
    QStringList out;
    for (const QJsonValue& e : cache.value("ab_entries").toArray()) {
        out << e.toObject().value("name").toString();
    }
    return out;
}

} // namespace

class AbCacheTest : public AbTest {
protected:
    // A window whose recent sessions know these peers (with a hash as test data).
    void withRecentPeers(const QJsonArray& recent)
    {
        // The old window is destroyed first, then replaced by one whose scenario also lists recent
        // peers.
        w.reset();
        const QByteArray scenario = QJsonDocument(QJsonObject{{"api_server", QString::fromStdString(fake.base())},
                                                              {"recent_peers", recent}})
                                        .toJson();
        w = std::make_unique<dialogtest::DialogWindow>(scenario);
        auto owned = std::make_unique<testsupport::VirtualClock>();
        // The context takes ownership of the clock. The raw pointer is kept so tests can advance
        // time, and it is only valid while this window lives.
        clock = owned.get();
        w->ctx().setClock(std::move(owned));
    }

    testsupport::VirtualClock* clock = nullptr;
};

TEST_F(AbCacheTest, TheCacheHoldsThePersonalAndTheCurrentBookWithTheToken)
{
    pulled();
    QJsonObject cache = cacheOf(engine());
    // The cache carries the token it was saved under.
    EXPECT_EQ(cache.value("access_token").toString(), option("access_token"));
    // Right after the pull the current book is the personal one, so it is the only entry.
    EXPECT_EQ(entryNames(cache), QStringList{kPersonalAbName});
    const QJsonObject entry = cache.value("ab_entries").toArray()[0].toObject();
    EXPECT_EQ(entry.value("guid").toString(), "p1");
    EXPECT_EQ(entry.value("tags").toArray(), (QJsonArray{"loja", "casa"}));
    EXPECT_TRUE(entry.value("tag_colors").isString()) << "colours are a JSON text inside the document";
    const QJsonObject first = entry.value("peers").toArray()[0].toObject();
    // Keys come sorted: there is no note and no password, but there is a hash.
    EXPECT_EQ(first.keys(), (QStringList{"alias", "hash", "hostname", "id", "platform", "tags", "username"}));
    EXPECT_EQ(first.value("hash").toString(), "h1") << "the personal book keeps its hashes";

    waitForTask(ab().setCurrentName("Suporte"));
    cache = cacheOf(engine());
    // Entries are the personal book plus the current one; switching to Financeiro replaces Suporte
    // rather than adding to it.
    EXPECT_EQ(entryNames(cache), (QStringList{kPersonalAbName, "Suporte"}));
    const QJsonObject shared = cache.value("ab_entries").toArray()[1].toObject().value("peers").toArray()[0].toObject();
    EXPECT_FALSE(shared.contains("hash"));
    EXPECT_FALSE(shared.contains("password")) << "shared passwords are never cached";
    waitForTask(ab().setCurrentName("Financeiro"));
    EXPECT_EQ(entryNames(cacheOf(engine())), (QStringList{kPersonalAbName, "Financeiro"}));
}

TEST_F(AbCacheTest, ARestartShowsTheCachedBooksUnderTheSameTokenOnly)
{
    pulled();
    waitForTask(ab().setCurrentName("Financeiro"));
    waitForTask(engine().setLocalUiOption("current-ab-name", "Financeiro"));
    const std::string token = option("access_token").toStdString();

    // false keeps the engine's stores, so the cache and token survive into the new window.
    startWindow(false);
    waitForTask(ab().loadCache());
    EXPECT_EQ(ab().addressBookNames(), (QStringList{kPersonalAbName, "Financeiro"}));
    EXPECT_EQ(ab().currentName.value(), "Financeiro");
    // Restored books are shown but not marked initialized.
    EXPECT_FALSE(ab().current().initialized) << "restored books are pulled again";
    EXPECT_EQ(ids(ab().book(kPersonalAbName)->peers), (QStringList{"111", "222"}));
    EXPECT_EQ(ab().book(kPersonalAbName)->peers[0].hash, "h1");
    EXPECT_TRUE(ab().book(kPersonalAbName)->peers[0].note.isEmpty());
    EXPECT_EQ(ab().book(kPersonalAbName)->tagColors.value("loja"), 4283215696u);
    EXPECT_FALSE(ab().legacyMode.value());
    // Polled until the engine's stored copy is empty, which shows the restore removed it.
    EXPECT_TRUE(spinUntil([&] { return waitForTask(engine().mainLoadAb()).isEmpty(); }))
        << "the restore dropped the engine's copy";

    // The same cache under another login is ignored.
    ab()._saveCache();
    ASSERT_TRUE(spinUntil([&] { return !waitForTask(engine().mainLoadAb()).isEmpty(); }));
    startWindow(false);
    setOption("access_token", fake.issueToken("ana"));
    waitForTask(ab().loadCache());
    EXPECT_TRUE(ab().addressBookNames().isEmpty());
    (void)token;
}

TEST_F(AbCacheTest, OddCacheEntriesAreSkippedOrReadAsFarAsTheyGo)
{
    logIn();
    const QString token = option("access_token");
    // The entries test each rule in turn. One without a guid is skipped, except the legacy book.
    // Colours given as an object yield none. A non-object peer ends the load, so "2" and "Depois"
    // are never read.
    const QString text = QString(R"({"access_token":"%1","ab_entries":[
        {"name":"Sem guid","tags":["a"]},
        {"name":"Legacy address book","tags":["l"],"peers":[{"id":"5","hash":"hh"}],"tag_colors":"{\"l\":3}"},
        {"guid":"g","name":"Cores","tag_colors":{"a":1}},
        {"guid":"p","name":"My address book","peers":[{"id":"1"},7,{"id":"2"}]},
        {"guid":"z","name":"Depois"}]})")
                             .arg(token);
    waitForTask(engine().mainSaveAb(text));
    waitForTask(ab().loadCache());
    EXPECT_EQ(ab().addressBookNames(), (QStringList{kLegacyAbName, "Cores", kPersonalAbName}))
        << "no guid: skipped, except the legacy book; a bad peer ends the load";
    EXPECT_EQ(ab().book(kLegacyAbName)->peers[0].hash, "hh");
    EXPECT_EQ(ab().book(kLegacyAbName)->tagColors.value("l"), 3u);
    EXPECT_TRUE(ab().book("Cores")->tagColors.isEmpty()) << "an object instead of a text gives no colours";
    EXPECT_EQ(ids(ab().book(kPersonalAbName)->peers), QStringList{"1"});
    // Restoring a legacy entry switches legacy mode on.
    EXPECT_TRUE(ab().legacyMode.value());

    // A second load in the same run does nothing.
    waitForTask(ab().reset());
    waitForTask(engine().mainSaveAb(text));
    waitForTask(ab().loadCache());
    // The second load leaves the books empty although the cache was saved again.
    EXPECT_TRUE(ab().addressBookNames().isEmpty());
}

TEST_F(AbCacheTest, ALoadGivesWayToAPullStartedMeanwhile)
{
    pulled();
    startWindow(false);
    logIn();
    // Holds the engine's load so a pull can start before it answers.
    testsupport::StandIn::holdFunction("main_load_ab", 1);
    auto load = ab().loadCache();
    fake.script(fake_api::stalled("POST", "/api/ab/personal", R"({"guid":"p1"})"));
    // The pull's personal request is stalled, so the pull is still running when the load resumes.
    auto pull = ab().pullAb(ForcePullAb::listAndCurrent);
    ASSERT_TRUE(spinUntil([&] { return fake.stalledCount() == 1u; }));
    testsupport::StandIn::releaseFunction("main_load_ab");
    waitForTask(std::move(load));
    EXPECT_TRUE(ab().addressBookNames().isEmpty()) << "the cache is not restored under a running pull";
    fake.releaseStalled();
    waitForTask(std::move(pull));
    ASSERT_TRUE(spinUntil([&] { return ab().current().initialized; }));
    EXPECT_EQ(ab().addressBookNames(), (QStringList{kPersonalAbName, "Suporte", "Financeiro"}));
    // The personal book is initialized, so it came from the pull and not from the restore.
    EXPECT_TRUE(ab().book(kPersonalAbName)->initialized) << "the pull's books, not the cache's";
}

TEST_F(AbCacheTest, SyncWithRecentSessionsRunsOnTheTicksWhenSwitchedOn)
{
    withRecentPeers(QJsonArray{QJsonObject{{"id", "111"}, {"username", ""}, {"hostname", "novo-host"},
                                           {"platform", "Linux"}, {"hash", "h9"}}});
    pulled();
    ab().startSyncTimer();
    fake.clearReceived();
    // Advancing the clock with the option off sends no update.
    clock->advance(3100);
    EXPECT_TRUE(fake.received("PUT", "/api/ab/peer/update/p1").empty()) << "the option is off";

    waitForTask(ab().setShouldAsync(true));
    // Switching the option on stores "Y" locally.
    EXPECT_EQ(option("sync-ab-with-recent-sessions"), "Y");
    clock->advance(500);
    ASSERT_TRUE(spinUntil([&] { return fake.received("PUT", "/api/ab/peer/update/p1").size() == 1u; }));
    EXPECT_EQ(parsed(fake.received("PUT", "/api/ab/peer/update/p1")[0].body).toObject(),
              (QJsonObject{{"id", "111"}, {"hostname", "novo-host"}, {"platform", "Linux"}, {"hash", "h9"}}));
    ASSERT_TRUE(spinUntil([&] { return !ab().syncFromRecentRunning; }));
    EXPECT_FALSE(ab().syncAllFromRecent) << "later syncs ask only for newly stored peers";

    // A peer the engine stores now is synced on a later tick; the others are not asked again.
    fake.clearReceived();
    // Stores peer "222" with its details in the engine, as a newly stored peer for the next tick.
    ASSERT_TRUE(testsupport::StandIn::hook<bool (*)(const char*, const char*)>("test_record_connected")(
        "222", R"({"username":"maria","hostname":"pc-maria","platform":"Windows"})"));
    clock->advance(3000);
    ASSERT_TRUE(spinUntil([&] { return fake.received("PUT", "/api/ab/peer/update/p1").size() == 1u; }));
    EXPECT_EQ(parsed(fake.received("PUT", "/api/ab/peer/update/p1")[0].body).toObject(),
              (QJsonObject{{"id", "222"}, {"username", "maria"}, {"hostname", "pc-maria"}, {"platform", "Windows"}}));

    // A read-only current book is never synced.
    waitForTask(ab().setCurrentName("Suporte"));
    ASSERT_TRUE(testsupport::StandIn::hook<bool (*)(const char*, const char*)>("test_record_connected")(
        "333", R"({"username":"x","hostname":"y","platform":"Linux"})"));
    fake.clearReceived();
    // With Suporte current, even after a long advance no update reaches s1.
    clock->advance(6000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fake.received("PUT", "/api/ab/peer/update/s1").empty());

    // Off: "" in this build.
    waitForTask(ab().setShouldAsync(false));
    EXPECT_EQ(option("sync-ab-with-recent-sessions"), "");
}

TEST_F(AbCacheTest, ADeletedPeerThatRecentSessionsStillKnowShowsTheReAddedNotice)
{
    withRecentPeers(QJsonArray{QJsonObject{{"id", "9"}, {"username", "u"}}});
    fake.setPersonalGuid("");
    fake.setLegacyAb(R"({"tags":[],"peers":[{"id":"9"},{"id":"8"}]})");
    pulled();
    waitForTask(ab().setShouldAsync(true));
    // Both peers are deleted, but recent sessions still know "9".
    EXPECT_TRUE(waitForTask(ab().deletePeers({"8", "9"})));
    // Set so the next tick syncs only newly stored peers. Showing the notice sets it back to true.
    ab().syncAllFromRecent = false;
    const QString tip = translate(w->ctx(), "synced_peer_readded_tip");
    // 1900 units in, no notice has appeared yet; the next 100 bring it.
    clock->advance(1900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(toasts().contains(tip));
    clock->advance(100);
    ASSERT_TRUE(spinUntil([&] { return toasts().contains(tip); }));
    EXPECT_TRUE(ab().syncAllFromRecent);
}

TEST_F(AbCacheTest, ASessionsHashEventReachesThePersonalBookAsOnePut)
{
    pulled();
    fake.clearReceived();
    // The session is created under the main desktop type, and its event listener is called
    // directly with the event.
    w->ctx().launch().currentDesktopType = DesktopType::main;
    auto session = std::make_unique<FFI>(w->ctx());
    QJsonObject event{{"name", "sync_peer_hash_password_to_personal_ab"}, {"id", "222"}, {"hash", "hz"}};
    waitForTask(session->ffiModel.startEventListener(session->sessionId(), "222")(event));
    ASSERT_TRUE(spinUntil([&] { return fake.received("PUT", "/api/ab/peer/update/p1").size() == 1u; }));
    // One PUT to the personal book carrying only the id and the new hash.
    EXPECT_EQ(fake.received("PUT", "/api/ab/peer/update/p1")[0].body, R"({"id":"222","hash":"hz"})");
}
