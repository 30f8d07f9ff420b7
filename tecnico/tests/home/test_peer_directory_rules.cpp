// The directory's rules without widgets: matching and sorting a list, the tag filter, the online
// loop on a clock the test moves, and the connect box's completion.
#include <gtest/gtest.h>

#include "common/autocomplete_peers.h"
#include "common/peer_matching.h"
#include "common/peers_online_loop.h"
#include "qt_printers.h"

namespace {

// Builds a Peer from id, alias, hostname and username in that argument order; every other field
// keeps its default.
Peer peer(const QString& id, const QString& alias = {}, const QString& host = {}, const QString& user = {})
{
    Peer p;
    p.id = id;
    p.alias = alias;
    p.hostname = host;
    p.username = user;
    return p;
}

// Reduces a result list to its ids so a whole ordering is checked in one comparison.
QStringList ids(const QList<Peer>& peers)
{
    QStringList out;
    for (const Peer& p : peers) {
        out << p.id;
    }
    return out;
}

} // namespace

TEST(MatchPeers, SortsByTheKeyAndSearchesTrimmedInLowerCase)
{
    // The three peers sort differently by id, host and username, so each sort key yields its own
    // order.
    const QList<Peer> list{peer("3", "zeta", "Beta", "carla"), peer("1", "", "alpha", "Bruno"),
                           peer("2", "Alfa", "gama", "ana")};
    struct Case {
        const char* name;
        const char* search;
        const char* sort;
        bool recent;
        QStringList expected;
    };
    // Remote ID compares raw text; host and username compare lower-cased, so "alpha" < "Beta" <
    // "gama" gives 1,3,2 and "ana" < "Bruno" < "carla" gives 2,1,3; with recent set the input
    // order 3,1,2 stays, and "  GAMA " becomes "gama", held only by peer 2's host.
    const Case cases[] = {
        {"Remote ID as raw text: digits, capitals, small letters", "", "Remote ID", false, {"1", "2", "3"}},
        {"Remote Host in lower case", "", "Remote Host", false, {"1", "3", "2"}},
        {"Username in lower case", "", "Username", false, {"2", "1", "3"}},
        {"the recent list keeps the engine's order", "", "Username", true, {"3", "1", "2"}},
        {"search is trimmed and lowered", "  GAMA ", "Remote ID", false, {"2"}},
        {"no match gives an empty list", "nada", "Remote ID", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PeerMatch m = matchPeers(list, c.search, c.sort, PeerTabIndex::fav, c.recent);
        EXPECT_EQ(ids(m.peers), c.expected);
        // Each key in these cases is known, so none is reported as replaced.
        EXPECT_FALSE(m.sortKeyReplaced);
    }

    QList<Peer> status{peer("a"), peer("b"), peer("c"), peer("d")};
    status[1].online = true;
    status[3].online = true;
    // Status sorting puts online peers first and keeps input order among equals: b and d are
    // online, then a and c follow.
    EXPECT_EQ(ids(matchPeers(status, "", "Status", PeerTabIndex::fav, false).peers), (QStringList{"b", "d", "a", "c"}))
        << "online first, equal peers in their order";

    // An unknown key such as "Cor" is flagged as replaced, and the result comes back in Remote ID
    // order.
    const PeerMatch unknown = matchPeers(list, "", "Cor", PeerTabIndex::fav, false);
    EXPECT_TRUE(unknown.sortKeyReplaced);
    EXPECT_EQ(ids(unknown.peers), (QStringList{"1", "2", "3"}));
}

TEST(MatchPeers, NotesCountOnBookAndGroupTabsOnly)
{
    Peer noted = peer("1");
    noted.note = QStringLiteral("Balcao fiscal");
    // A note counts in the search only on the book and group tabs: "FISCAL" finds "Balcao fiscal"
    // there, while the recent and LAN tabs ignore notes.
    for (const auto& [tab, found] : {std::pair{PeerTabIndex::ab, true}, std::pair{PeerTabIndex::group, true},
                                     std::pair{PeerTabIndex::recent, false}, std::pair{PeerTabIndex::lan, false}}) {
        SCOPED_TRACE(int(tab));
        EXPECT_EQ(matchPeers({noted}, "FISCAL", "Remote ID", tab, false).peers.size(), found ? 1 : 0);
    }
    // The optional last argument filters peers before matching; here only peer "2" passes it.
    const auto filtered = matchPeers({peer("1"), peer("2")}, "", "Remote ID", PeerTabIndex::ab, false,
                                     [](const Peer& p) { return p.id == "2"; });
    EXPECT_EQ(ids(filtered.peers), QStringList{"2"});
}

TEST(HitTag, UnionIntersectionAndUntagged)
{
    struct Case {
        const char* name;
        QStringList selected;
        QStringList tags;
        bool intersection;
        bool hit;
    };
    // "Untagged" selects peers with no tags and, alongside other tags, is one more option of the
    // union; union needs one shared tag, intersection needs every selected tag on the peer (extra
    // tags allowed), and an empty selection hits every peer.
    const Case cases[] = {
        {"nothing selected", {}, {"a"}, false, true},
        {"untagged and a: untagged peer", {"Untagged", "a"}, {}, false, true},
        {"untagged and a: peer with a", {"Untagged", "a"}, {"a"}, false, true},
        {"untagged and a: peer with b", {"Untagged", "a"}, {"b"}, false, false},
        {"only untagged: tagged peer", {"Untagged"}, {"a"}, false, false},
        {"only untagged: untagged peer", {"Untagged"}, {}, false, true},
        {"union: one of two", {"a", "b"}, {"b"}, false, true},
        {"intersection: one of two", {"a", "b"}, {"b"}, true, false},
        {"intersection: both", {"a", "b"}, {"a", "b", "c"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hitTag(c.selected, c.tags, c.intersection), c.hit);
    }
}

TEST(PeersOnlineLoop, AChangeIsQueriedOnceStableThenThreePeriodicOnThePublicServer)
{
    qint64 now = 0;
    // The loop reads time only from the values the test passes in, so the test moves the clock by
    // hand.
    PeersOnlineLoop loop(now);
    // A load returns every shown id at once, to be queried right away.
    EXPECT_EQ(loop.load({"1", "2"}, now), (QStringList{"1", "2"})) << "a load queries every shown id at once";
    QList<qint64> sent;
    // At 300 nothing is due yet after the load's query.
    EXPECT_TRUE(loop.tick(300).isEmpty());
    // Scrolling: the set changes at 600, then stays.
    loop.setVisible("3", true, 600);
    loop.setVisible("1", false, 600);
    // Ticks run from 900 up to 100 s, and each tick that returns ids records its time as one sent
    // query.
    for (now = 900; now < 100000; now += PeersOnlineLoop::kTickMs) {
        if (!loop.tick(now).isEmpty()) {
            sent << now;
        }
    }
    // The change query goes out once the set was stable for more than 1 s, the first periodic
    // one on the next pass, then one every 20 s until three were sent.
    EXPECT_EQ(sent, (QList<qint64>{1800, 2100, 22200, 42300}));
}

TEST(PeersOnlineLoop, OtherServersKeepQueryingWhileFocusedAndFocusRulesHold)
{
    qint64 now = 0;
    PeersOnlineLoop loop(now);
    // Off the public server the periodic interval is 6000 ms and the number of periodic queries is
    // not capped.
    loop.setUsingPublicServer(false);
    EXPECT_EQ(loop.periodicIntervalMs(), 6000);
    loop.load({"1"}, now);
    int sent = 0;
    // Ticking every 300 ms from 300 to 60000 sends 10 queries, one per 6 s.
    for (now = 300; now <= 60000; now += 300) {
        sent += loop.tick(now).isEmpty() ? 0 : 1;
    }
    EXPECT_EQ(sent, 10) << "every 6 s without limit";

    // A focus loss right after a restore is ignored; a later one stops the periodic queries.
    loop.restore(now);
    // A blur 299 ms after the restore is ignored and one at 300 ms takes effect, so the window
    // stays active for under 300 ms after a restore.
    loop.blur(now + 299);
    EXPECT_TRUE(loop.windowActive());
    loop.blur(now + 300);
    EXPECT_FALSE(loop.windowActive());
    int whileBlurred = 0;
    // Thirty seconds of ticks while blurred send no periodic query.
    for (qint64 t = now + 300; t <= now + 30000; t += 300) {
        whileBlurred += loop.tick(t).isEmpty() ? 0 : 1;
    }
    EXPECT_EQ(whileBlurred, 0);
    // A change of the visible set is still queried without focus.
    now += 30000;
    loop.setVisible("2", true, now);
    // 900 ms after the change it is not yet sent; at 1200 ms the query goes out with the whole
    // visible set "1","2", not only the new id.
    EXPECT_TRUE(loop.tick(now + 900).isEmpty());
    EXPECT_EQ(loop.tick(now + 1200), (QStringList{"1", "2"}));
    loop.focus();
    // After focus the next tick, 300 ms later, sends the periodic query again.
    EXPECT_EQ(loop.tick(now + 1500), (QStringList{"1", "2"})) << "focus brings the periodic query back";
}

TEST(Autocomplete, MergeKeepsTheFirstCopyMarksOnlineDuplicatesAndAddsBareRecentIds)
{
    Peer inBook = peer("1", "Caixa");
    inBook.tags = QJsonArray{"loja"};
    Peer recentCopy = peer("1", "outro");
    recentCopy.online = true;
    // The first copy of id "1" keeps its alias and tags while a later copy's online flag is
    // carried over; empty ids in peers or in the bare id list are dropped, "4" is already present,
    // and "5" is added as a peer with only its id.
    const QList<Peer> merged = mergeAutocompletePeers({inBook, peer("")}, {peer("2")}, {peer("3")},
                                                      {recentCopy, peer("4")}, {"4", "5", "", "1"});
    EXPECT_EQ(ids(merged), (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(merged[0].alias, "Caixa");
    EXPECT_EQ(merged[0].tags, QJsonArray{"loja"});
    EXPECT_TRUE(merged[0].online) << "only the recent copy was online";
    EXPECT_TRUE(merged[4].alias.isEmpty());
    EXPECT_FALSE(merged[4].online);
}

TEST(Autocomplete, QueryIdsOnlineAnswersCandidatesAndHeights)
{
    QList<Peer> shown;
    for (int i = 0; i < 25; ++i) {
        shown << peer(QString::number(100 + i));
    }
    // A duplicate "100" and an empty id are inserted near the front; the query skips both and
    // still takes 20 distinct ids, "100" to "119", out of the 25.
    shown.insert(1, peer("100"));
    shown.insert(2, peer(""));
    const QStringList q = autocompleteOnlineQueryIds(shown);
    EXPECT_EQ(q.size(), 20);
    EXPECT_EQ(q.first(), "100");
    EXPECT_EQ(q.last(), "119");

    // Empty parts between commas are skipped, and a null or non-string value gives an empty set.
    EXPECT_EQ(splitPeerIds(QString("1,,2")), (QSet<QString>{"1", "2"}));
    EXPECT_TRUE(splitPeerIds(QVariant()).isEmpty());
    EXPECT_TRUE(splitPeerIds(QVariant(12)).isEmpty());
    QList<Peer> peers{peer("1"), peer("2"), peer("3")};
    peers[2].online = true;
    // The first set lists online ids and the second offline ones: peer 1 in both ends online, peer
    // 2 stays offline, peer 3 in neither keeps its flag; true reports that peer 1 changed, and
    // repeating with nothing new returns false.
    EXPECT_TRUE(updateAutocompletePeerOnlineStates(peers, {"1"}, {"1", "2"}));
    EXPECT_TRUE(peers[0].online) << "online wins over offline here";
    EXPECT_TRUE(peers[2].online) << "in neither set: unchanged";
    EXPECT_FALSE(updateAutocompletePeerOnlineStates(peers, {"1"}, {}));

    // Digits with spaces lose the spaces, "12 34" to "1234", while a name keeps its space and is
    // lowered.
    EXPECT_EQ(autocompleteQuery("12 34"), "1234");
    EXPECT_EQ(autocompleteQuery("Caixa Loja"), "caixa loja");
    const QList<Peer> known{peer("123456789", "", "caixa-loja"), peer("987", "Caixa Loja"), peer("555", "", "", "maria")};
    // "123 456" matches the id once its space is gone; "CAIXA" matches host "caixa-loja" and alias
    // "Caixa Loja"; "caixa loja" with its space matches only the alias; an empty query gives no
    // candidates.
    EXPECT_EQ(ids(autocompleteCandidates(known, "123 456")), QStringList{"123456789"});
    EXPECT_EQ(ids(autocompleteCandidates(known, "CAIXA")), (QStringList{"123456789", "987"}));
    EXPECT_EQ(ids(autocompleteCandidates(known, "caixa loja")), QStringList{"987"});
    EXPECT_TRUE(autocompleteCandidates(known, "").isEmpty());

    // The height grows with the number of rows up to four and is capped at 200 from five rows on.
    const std::pair<int, int> heights[] = {{1, 52}, {2, 100}, {3, 146}, {4, 193}, {5, 200}, {7, 200}};
    for (const auto& [n, h] : heights) {
        EXPECT_EQ(autocompleteListHeight(n), h) << n;
    }
}
