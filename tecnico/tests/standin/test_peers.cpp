// The stand-in's peers family: recent, favourite and discovered peers, records, aliases,
// remembered passwords, relay IDs and the caches, through the bridge.
#include "family_fixture.h"

using talvoren::EngineCallError;
using testsupport::ScenarioFile;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

// Two recent peers, the second with an alias, plus one discovered LAN peer and one relay mapping;
// the tests below read these back through the bridge.
const QByteArray kScenario = R"({
    "recent_peers": [{"id": "111", "username": "ana", "hostname": "desk", "platform": "Windows"},
                     {"id": "222", "hostname": "laptop", "platform": "Linux", "alias": "Laptop"}],
    "lan_peers": [{"id": "333", "hostname": "lan-box", "platform": "Windows"}],
    "relay_ids": {"444": "444/r"}
})";

class Peers : public standintest::Family {
protected:
    static bool recordConnected(const char* id, const char* info)
    {
        return StandIn::hook<bool (*)(const char*, const char*)>("test_record_connected")(id, info);
    }

    // The "peers" of the next load event of that name, as a list of objects.
    static QJsonArray loaded(standintest::EventWindow& w, const char* event)
    {
        // Takes the next event with that name from the window, so events must be read in the same
        // order the loads were made.
        const QJsonObject e = w.next(QString::fromLatin1(event));
        EXPECT_EQ(e.value("name").toString(), QString::fromLatin1(event));
        // peers arrives as a JSON text inside the event, not as an array, so it is parsed a second
        // time here.
        return array(e.value("peers").toString());
    }

    // Keeps each peer's id in list order, so comparing the result also checks the order.
    static QStringList ids(const QJsonArray& peers)
    {
        QStringList out;
        for (const auto& p : peers) {
            out << p.toObject().value("id").toString();
        }
        return out;
    }
};

} // namespace

TEST_F(Peers, LoadFunctionsAnswerOnTheMainStream)
{
    ScenarioFile scenario(kScenario);
    standintest::EventWindow main("main");
    auto& api = main.api();

    waitForTask(api.mainLoadRecentPeers());
    const QJsonArray recent = loaded(main, "load_recent_peers");
    EXPECT_EQ(ids(recent), (QStringList{"111", "222"}));
    const QJsonObject first = recent[0].toObject();
    EXPECT_EQ(first.keys().size(), 15) << "the full form";
    EXPECT_EQ(first.value("hostname").toString(), QStringLiteral("desk"));
    // Booleans in this form are sent as the strings "true" and "false", not as JSON booleans.
    EXPECT_EQ(first.value("forceAlwaysRelay").toString(), QStringLiteral("false"));
    EXPECT_TRUE(first.value("same_server").isNull());

    waitForTask(api.mainLoadLanPeers());
    EXPECT_EQ(ids(loaded(main, "load_lan_peers")), QStringList{"333"});
    waitForTask(api.mainRemoveDiscovered("333"));
    waitForTask(api.mainLoadLanPeers());
    // Read directly instead of through loaded(): with no peers left, the field is an empty text,
    // not "[]".
    const QJsonObject noneLeft = main.next(QStringLiteral("load_lan_peers"));
    EXPECT_EQ(noneLeft.value("peers").toString(), QString()) << "no peers is the empty text";

    // 999 is no known peer, yet it is stored as a favourite and still listed, with an empty
    // record.
    waitForTask(api.mainStoreFav({"222", "999"}));
    EXPECT_EQ(waitForTask(api.mainGetFav()), (QStringList{"222", "999"}));
    waitForTask(api.mainLoadFavPeers());
    const QJsonArray favs = loaded(main, "load_fav_peers");
    ASSERT_EQ(ids(favs), (QStringList{"222", "999"}));
    EXPECT_EQ(favs[0].toObject().value("hostname").toString(), QStringLiteral("laptop"));
    EXPECT_EQ(favs[1].toObject().value("hostname").toString(), QString()) << "a favourite never connected to";
    // Storing an empty list clears the favourites.
    waitForTask(api.mainStoreFav({}));
    EXPECT_TRUE(waitForTask(api.mainGetFav()).isEmpty());
}

TEST_F(Peers, RecordsAliasesRemovalAndRelay)
{
    ScenarioFile scenario(kScenario);
    EXPECT_EQ(object(api->mainGetPeerSync("111")).value("info").toObject().value("hostname").toString(),
              QStringLiteral("desk"));
    // An unknown id still gets a record, with an empty info object and no port forwards, instead
    // of failing.
    const QJsonObject unknown = object(api->mainGetPeerSync("999"));
    EXPECT_TRUE(unknown.contains("info"));
    EXPECT_EQ(unknown.value("info").toObject().value("hostname").toString(), QString());
    EXPECT_TRUE(unknown.value("port_forwards").toArray().isEmpty());

    waitForTask(api->mainSetPeerAlias("111", "Reception"));
    EXPECT_EQ(api->mainGetPeerOptionSync("111", "alias"), QStringLiteral("Reception"));
    // The argument is a JSON list of the ids to include; the alias set just before must show in
    // the result.
    const QJsonArray forAb = array(waitForTask(api->mainLoadRecentPeersForAb(R"(["111"])")));
    ASSERT_EQ(forAb.size(), 1);
    EXPECT_EQ(forAb[0].toObject().value("alias").toString(), QStringLiteral("Reception"));
    // An id that matches nothing gives the empty text, and input that is not a JSON list fails
    // with EngineCallError.
    EXPECT_EQ(waitForTask(api->mainLoadRecentPeersForAb(R"(["nobody"])")), QString());
    EXPECT_THROW(waitForTask(api->mainLoadRecentPeersForAb("not a list")), EngineCallError);

    EXPECT_TRUE(waitForTask(api->mainPeerExists("111")));
    waitForTask(api->mainRemovePeer("111"));
    EXPECT_FALSE(waitForTask(api->mainPeerExists("111")));
    EXPECT_EQ(api->mainGetPeerOptionSync("111", "alias"), QString()) << "its options go with it";
    // An empty list asks for every recent peer, so only 222 is left after 111 was removed.
    EXPECT_EQ(ids(array(waitForTask(api->mainLoadRecentPeersForAb("[]")))), QStringList{"222"});

    // Mapped IDs come from the scenario's relay_ids, so 444 maps to its marked form.
    EXPECT_EQ(waitForTask(api->mainHandleRelayId("444")), QStringLiteral("444/r"));
    EXPECT_EQ(waitForTask(api->mainHandleRelayId("555")), QStringLiteral("555")) << "unmarked IDs pass through";
    // These three calls only have to complete without error.
    waitForTask(api->mainWol("222"));
    waitForTask(api->mainDiscover());
    waitForTask(api->mainCreateShortcut("222"));
}

TEST_F(Peers, ConnectionsAreRecordedNewestFirstWithTheirPasswordsKeptPrivate)
{
    ScenarioFile scenario(kScenario);
    // Nothing is reported before any connection is recorded.
    EXPECT_EQ(waitForTask(api->mainGetNewStoredPeers()), QString());
    ASSERT_TRUE(recordConnected("555", R"({"username": "bob", "hostname": "shop", "platform": "Windows"})"));
    ASSERT_TRUE(recordConnected("222", R"({"hostname": "laptop-2", "password": "peer-Secr3t"})"));
    EXPECT_FALSE(recordConnected("666", "not json"));

    // New peers are reported in the order they were recorded; 666 was refused and never appears.
    EXPECT_EQ(array(waitForTask(api->mainGetNewStoredPeers())), (QJsonArray{"555", "222"}));
    EXPECT_EQ(waitForTask(api->mainGetNewStoredPeers()), QString()) << "each is reported once";
    EXPECT_EQ(waitForTask(api->mainGetLastRemoteId()), QStringLiteral("222"));
    // The recent list puts the newest connection first, then the older one, then the scenario's
    // remaining peer.
    EXPECT_EQ(ids(array(waitForTask(api->mainLoadRecentPeersForAb("[]")))), (QStringList{"222", "555", "111"}));
    EXPECT_EQ(object(api->mainGetPeerSync("222")).value("info").toObject().value("hostname").toString(),
              QStringLiteral("laptop-2"))
        << "what was learnt replaces the scenario's";
    // Looks for 222 among all recent peers, since its position in the list depends on the
    // recording order.
    for (const auto& p : array(waitForTask(api->mainLoadRecentPeersForAb("[]")))) {
        if (p.toObject().value("id") == QStringLiteral("222")) {
            EXPECT_EQ(p.toObject().value("alias").toString(), QStringLiteral("Laptop")) << "a connection learns no alias";
        }
    }

    // Only a peer whose connection info carried a password is marked as having one.
    EXPECT_TRUE(waitForTask(api->mainPeerHasPassword("222")));
    EXPECT_FALSE(waitForTask(api->mainPeerHasPassword("555")));
    // The password must not appear in any listing, peer record or log text, and the file holding
    // recent peers must not be readable by group or others.
    EXPECT_FALSE(waitForTask(api->mainLoadRecentPeersForAb("[]")).contains("peer-Secr3t"));
    EXPECT_FALSE(api->mainGetPeerSync("222").contains("peer-Secr3t"));
    EXPECT_FALSE(QString::fromStdString(StandIn::takeLog()).contains("peer-Secr3t"));
    EXPECT_EQ(QFileInfo(configFile("recent_peers.json")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    waitForTask(api->mainForgetPassword("222"));
    EXPECT_FALSE(waitForTask(api->mainPeerHasPassword("222")));
    // reset() acts as a restart, so the last remote id has to be read back from what was saved.
    StandIn::reset();
    EXPECT_EQ(waitForTask(api->mainGetLastRemoteId()), QStringLiteral("222")) << "kept across a restart";
}

TEST_F(Peers, CachesAreKeptAsGiven)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(const QString&)> save;
        std::function<QCoro::Task<QString>()> load;
        std::function<QCoro::Task<void>()> clear;
    };
    // Each cache goes through the same round trip: empty at first, saved, read back unchanged,
    // then cleared.
    const Case cases[] = {
        {"address book", [&](const QString& t) { return api->mainSaveAb(t); }, [&] { return api->mainLoadAb(); },
         [&] { return api->mainClearAb(); }},
        {"device groups", [&](const QString& t) { return api->mainSaveGroup(t); }, [&] { return api->mainLoadGroup(); },
         [&] { return api->mainClearGroup(); }},
    };
    // A token and a non-ASCII name check that the text is kept exactly as given.
    const QString cache = QStringLiteral(R"({"access_token":"tok-8f2c1a","ab_entries":[{"name":"Só eu"}]})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(waitForTask(c.load()), QString());
        waitForTask(c.save(cache));
        EXPECT_EQ(waitForTask(c.load()), cache);
        waitForTask(c.clear());
        EXPECT_EQ(waitForTask(c.load()), QString());
    }
    // The token inside the saved text must never reach the log.
    EXPECT_FALSE(QString::fromStdString(StandIn::takeLog()).contains("tok-8f2c1a"));
}
