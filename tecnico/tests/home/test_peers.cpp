// Peer records and their JSON forms, the peer lists fed by engine events, and the peer tab model.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include "../windows/windows_fixture.h"
#include "common/peer.h"
#include "models/ffi_bundle.h"
#include "common/platform_model.h"
#include "common/translate.h"
#include "log_capture.h"
#include "models/peer_tab_model.h"
#include "models/peers.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "wait_for.h"

using testsupport::EngineOverrides;
using testsupport::LogCapture;
using testsupport::spinUntil;
using testsupport::StandInWindow;
using testsupport::waitForTask;

namespace {

// Parses JSON text to its top-level object; text that is invalid or not an object gives an empty
// object.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Builds a Peer with only id and alias set.
Peer peer(const QString& id, const QString& alias = {})
{
    Peer p;
    p.id = id;
    p.alias = alias;
    return p;
}

} // namespace

TEST(PeerRecord, ReadsEachFieldByItsTypeRules)
{
    // Tags keep non-string entries, so ["x",2] gives two; forceAlwaysRelay is true here from the
    // string "true"; same_server is read into an optional; getId gives the alias "a" over the id;
    // online is not read from JSON and stays false.
    const Peer full = Peer::fromJson(object(R"({"id":"1","hash":"h","password":"pw","username":"u","hostname":"host",
        "platform":"Windows","alias":"a","tags":["x",2],"forceAlwaysRelay":"true","rdpPort":"3389","rdpUsername":"r",
        "loginName":"l","device_group_name":"g","note":"n","same_server":true})"));
    EXPECT_EQ(full.id, "1");
    EXPECT_EQ(full.tags.size(), 2);
    EXPECT_TRUE(full.forceAlwaysRelay);
    EXPECT_EQ(full.sameServer, std::optional<bool>(true));
    EXPECT_EQ(full.getId(), "a");
    EXPECT_FALSE(full.online);

    struct Case {
        const char* name;
        const char* json;
        bool fails;
        std::function<void(const Peer&)> check;
    };
    // Absent or null keys give defaults with sameServer unset; a boolean relay or a number note
    // falls back to the default instead of failing; "login_name" is read when "loginName" is
    // absent and loses when both exist; a number rdpPort, non-list tags or non-boolean same_server
    // throw.
    const Case cases[] = {
        {"absent and null give defaults", R"({"id":null})", false,
         [](const Peer& p) {
             EXPECT_TRUE(p.id.isEmpty());
             EXPECT_TRUE(p.tags.isEmpty());
             EXPECT_FALSE(p.sameServer.has_value());
         }},
        {"relay as a boolean is false", R"({"forceAlwaysRelay":true})", false, [](const Peer& p) { EXPECT_FALSE(p.forceAlwaysRelay); }},
        {"a number note is empty", R"({"note":5})", false, [](const Peer& p) { EXPECT_TRUE(p.note.isEmpty()); }},
        {"the group cache's login name", R"({"login_name":"maria"})", false, [](const Peer& p) { EXPECT_EQ(p.loginName, "maria"); }},
        {"loginName wins", R"({"loginName":"a","login_name":"b"})", false, [](const Peer& p) { EXPECT_EQ(p.loginName, "a"); }},
        {"a number port fails", R"({"rdpPort":5})", true, {}},
        {"tags not a list fail", R"({"tags":"x"})", true, {}},
        {"same_server not a boolean fails", R"({"same_server":"yes"})", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fails) {
            // Failing cases must throw PeerJsonError itself; any other exception type fails the
            // test.
            EXPECT_THROW(Peer::fromJson(object(c.json)), PeerJsonError);
        } else {
            c.check(Peer::fromJson(object(c.json)));
        }
    }
}

TEST(PeerRecord, WritesItsFormsInAFixedOrder)
{
    Peer p = Peer::fromJson(object(R"({"id":"9","hash":"h","password":"pw","username":"u","hostname":"host",
        "platform":"Linux","alias":"a","tags":["t"],"forceAlwaysRelay":"true","rdpPort":"1","rdpUsername":"r",
        "loginName":"l","device_group_name":"g","note":"n"})"));
    p.online = true;
    // toJson writes every stored field in a fixed key order, writes an unset same_server as null,
    // and leaves online out.
    EXPECT_EQ(p.toJson(), R"({"id":"9","hash":"h","password":"pw","username":"u","hostname":"host","platform":"Linux",)"
                          R"("alias":"a","tags":["t"],"forceAlwaysRelay":"true","rdpPort":"1","rdpUsername":"r",)"
                          R"("loginName":"l","device_group_name":"g","note":"n","same_server":null})");
    // The custom form holds only id, username, hostname, platform, alias and tags; passing true
    // appends "hash" as the last key.
    EXPECT_EQ(p.toCustomJson(false), R"({"id":"9","username":"u","hostname":"host","platform":"Linux","alias":"a","tags":["t"]})");
    EXPECT_TRUE(p.toCustomJson(true).endsWith(R"(,"hash":"h"})"));
    // The group-cache form writes the login name under "login_name", which fromJson reads back.
    EXPECT_EQ(p.toGroupCacheJson(),
              R"({"id":"9","username":"u","hostname":"host","platform":"Linux","login_name":"l","device_group_name":"g"})");

    // Round trip: online is not written, so it returns false; once it is set again the rewritten
    // text equals the original, proving every other field survives.
    Peer back = Peer::fromJson(QJsonDocument::fromJson(p.toJson()).object());
    EXPECT_FALSE(back.online);
    back.online = true;
    EXPECT_EQ(back.toJson(), p.toJson()) << "every field but online comes back";
    EXPECT_EQ(Peer::fromJson(QJsonDocument::fromJson(p.toGroupCacheJson()).object()).loginName, "l")
        << "the group cache keeps its login name";

    // Copying a Peer copies online and gives the copy its own tag list, so appending to it leaves
    // the original with one tag.
    Peer copy = p;
    copy.tags.append("new");
    EXPECT_TRUE(copy.online);
    EXPECT_EQ(p.tags.size(), 1) << "the copy's tags are its own";
}

TEST(PeerLists, LoadsKeepOnlineFlagsAndOnlyTheFirstListOfANameHears)
{
    StandInWindow w;
    PlatformFFI& hub = w.ctx.platformFFI();
    // Two lists share the name "recent peer" and the event "load_recent_peers"; the test expects
    // events to reach only the first one made.
    Peers list(w.ctx, "recent peer", "load_recent_peers");
    Peers second(w.ctx, "recent peer", "load_recent_peers");
    QSignalSpy changed(&list, &Peers::changed);
    QSignalSpy secondChanged(&second, &Peers::changed);
    // Sends a load event with the peers as JSON text and, when given, a comma-separated "ids"
    // field.
    auto load = [&](const QString& peers, std::optional<QString> ids = std::nullopt) {
        QJsonObject e{{"name", "load_recent_peers"}, {"peers", peers}};
        if (ids) {
            e["ids"] = *ids;
        }
        waitForTask(hub.tryHandle(e));
    };
    // Sends an online-state callback with comma-separated online and offline ids.
    auto onlines = [&](const QString& on, const QString& off) {
        waitForTask(hub.tryHandle({{"name", "callback_query_onlines"}, {"onlines", on}, {"offlines", off}}));
    };
    // Three peers load while ids names only "1,2": the list holds all three, ids() gives the two,
    // and changed fires once.
    load(R"([{"id":"1"},{"id":"2"},{"id":"3"}])", "1,2");
    ASSERT_EQ(list.peers().size(), 3);
    EXPECT_EQ(list.ids(), QStringList({"1", "2"}));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(secondChanged.size(), 0) << "a second list of the same name hears nothing";

    // A repeated id in the online text is harmless; peers 1 and 2 go online and the event is
    // marked online.
    onlines("1,1,2", "");
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(list.event(), Peers::UpdateEvent::online);
    EXPECT_TRUE(list.peers()[0].online);
    // Peer 1 is already online and peer 3 already offline, so no state changes and changed is not
    // emitted.
    onlines("1", "3");
    EXPECT_EQ(changed.size(), 2) << "nothing changed, nobody told";
    // Named in both lists, peer 3 ends offline, and the test expects changed to fire although peer
    // 3 was offline before.
    onlines("3", "3");
    EXPECT_EQ(changed.size(), 3) << "named in both: ends offline, and listeners are told";
    EXPECT_FALSE(list.peers()[2].online);

    // Reloading 2 and 4: peer 2 keeps its earlier online flag, the new peer 4 is offline, no ids
    // field leaves ids() empty, and the event becomes load.
    load(R"([{"id":"2"},{"id":"4"}])");
    EXPECT_TRUE(list.peers()[0].online) << "online flags survive a reload";
    EXPECT_FALSE(list.peers()[1].online);
    EXPECT_TRUE(list.ids().isEmpty());
    EXPECT_EQ(list.event(), Peers::UpdateEvent::load);

    // Debug logging for the peers category is on only around the bad load, so the capture sees
    // exactly one "peers(): " line before the rules are reset.
    LogCapture log;
    QLoggingCategory::setFilterRules("ondaro.peers.debug=true");
    // A number rdpPort makes parsing throw, and the whole load ends with an empty list.
    load(R"([{"id":"1","rdpPort":5}])");
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(list.peers().isEmpty()) << "one bad value fails the whole load";
    EXPECT_EQ(log.startingWith("peers(): ").size(), 1);
    const int before = changed.size();
    // An empty peers text still emits changed.
    load("");
    EXPECT_EQ(changed.size(), before + 1) << "an empty load still tells";
}

TEST(PeerLists, AListWithItsOwnSourceTakesItOnEveryLoad)
{
    StandInWindow w;
    QList<Peer> source{peer("7")};
    // The fourth argument is a source the list reads when built and on each load event; the event
    // below carries no peers, yet the list ends with two because it read the source again.
    Peers list(w.ctx, "address book peer", "load_address_book_peers", [&] { return source; });
    ASSERT_EQ(list.peers().size(), 1);
    source << peer("8");
    waitForTask(w.ctx.platformFFI().tryHandle({{"name", "load_address_book_peers"}}));
    EXPECT_EQ(list.peers().size(), 2);
}

namespace {

// A tab model made after the three options are stored.
struct TabWindow {
    // The scenario is passed through and the engine watches set_local_ui_option, so tests can read
    // the option writes the model makes later.
    TabWindow(const QString& visible, const QString& order, const QString& index, const QByteArray& scenario = "{}")
        : w(scenario, [](EngineOverrides& o) { o.watch("set_local_ui_option"); })
    {
        waitForTask(w.engine().setLocalUiOption("peer-tab-visible", visible));
        waitForTask(w.engine().setLocalUiOption("peer-tab-order", order));
        waitForTask(w.engine().setLocalUiOption("peer-tab-index", index));
        model = std::make_unique<PeerTabModel>(w.ctx);
    }
    // Resets all three options to empty, the defaults case, when the window is destroyed.
    ~TabWindow()
    {
        for (const char* key : {"peer-tab-visible", "peer-tab-order", "peer-tab-index"}) {
            waitForTask(w.engine().setLocalUiOption(key, ""));
        }
    }
    // w is declared before model, so members are destroyed model first and the window outlives the
    // model.
    StandInWindow w;
    std::unique_ptr<PeerTabModel> model;
};

// Copies the full tab order, hidden tabs included, into a QList for comparison.
QList<int> order(const PeerTabModel& m)
{
    return QList<int>(m.tabOrder().begin(), m.tabOrder().end());
}

} // namespace

TEST(PeerTabs, StoredOptionsAreReadOnlyWhenWellFormed)
{
    struct Case {
        const char* name;
        const char* visible;
        const char* order;
        const char* index;
        QList<int> bar;
        int current;
    };
    // Visible must hold five entries with non-booleans counting as shown, order must be a
    // permutation of 0 to 4 in integers, and index must be an in-range number; otherwise each
    // falls back alone; with tab 0 hidden and a bad index, the first shown tab in bar order, 2, is
    // current.
    const Case cases[] = {
        {"defaults", "", "", "", {0, 1, 2, 3, 4}, 0},
        {"wrong length ignored", "[true,false]", "", "2", {0, 1, 2, 3, 4}, 2},
        {"non-booleans stay true", "[true,1,false,true,true]", "", "", {0, 1, 3, 4}, 0},
        {"a repeated tab ignored", "", "[0,1,2,3,3]", "", {0, 1, 2, 3, 4}, 0},
        {"reversed", "", "[4,3,2,1,0]", "1", {4, 3, 2, 1, 0}, 1},
        {"fractions ignored", "", "[0.5,1,2,3,4]", "", {0, 1, 2, 3, 4}, 0},
        {"index out of range", "", "", "7", {0, 1, 2, 3, 4}, 0},
        {"index not a number", "", "", "abc", {0, 1, 2, 3, 4}, 0},
        {"hidden tab 0: first shown", "[false,true,true,true,true]", "[2,1,0,3,4]", "abc", {2, 1, 3, 4}, 2},
        {"broken json", "[true,", "[0,", "0", {0, 1, 2, 3, 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh window and model from its own three options.
        TabWindow t(c.visible, c.order, c.index, R"({"flags": {"outgoing_only": false}})");
        EXPECT_EQ(t.model->visibleEnabledOrderedIndexs(), c.bar);
        EXPECT_EQ(t.model->currentTab(), c.current);
    }
}

TEST(PeerTabs, VisibilityAndReorderStoreTheirOptions)
{
    TabWindow t("[true,true,false,true,true]", "", "0", R"({"flags": {"outgoing_only": false}})");
    PeerTabModel& m = *t.model;
    QSignalSpy changed(&m, &PeerTabModel::changed);
    // Bar 0,1,3,4: dragging position 0 to the drop position 3 (between 3 and 4).
    m.reorder(0, 3);
    // Tab 0 moves behind 3 in the full order 0,1,2,3,4, giving 1,2,3,0,4; the hidden tab 2 keeps
    // its place, and the current tab stays 0.
    EXPECT_EQ(order(m), QList<int>({1, 2, 3, 0, 4}));
    EXPECT_EQ(m.visibleEnabledOrderedIndexs(), QList<int>({1, 3, 0, 4}));
    EXPECT_EQ(m.currentTab(), 0);
    // The option write arrives asynchronously, so the test spins until the watched call appears,
    // then expects the new order stored as JSON.
    ASSERT_TRUE(spinUntil([&] { return !t.w.overrides.calls("set_local_ui_option").empty(); }));
    EXPECT_EQ(t.w.overrides.calls("set_local_ui_option").back(), (std::vector<std::string>{"peer-tab-order", "[1,2,3,0,4]"}));
    // Position 5 lies beyond the four-tab bar, so both calls leave the order unchanged.
    m.reorder(5, 0);
    m.reorder(0, 5);
    EXPECT_EQ(order(m), QList<int>({1, 2, 3, 0, 4})) << "outside the bar";

    // Hiding the current tab 0 makes the first shown tab in bar order, 1, current.
    m.setTabVisible(0, false);
    EXPECT_EQ(m.currentTab(), 1) << "hiding the current tab moves to the first shown";
    for (int tab : {1, 3, 4}) {
        m.setTabVisible(tab, false);
    }
    // Traced: hiding 1 makes 3 current, hiding 3 makes 4 current, and hiding 4 leaves no shown
    // tab, so 4 stays current.
    EXPECT_EQ(m.currentTab(), 4) << "hiding every tab leaves the last current one";
    m.setTabVisible(1, true);
    EXPECT_EQ(m.currentTab(), 1) << "the only shown tab becomes current";
    ASSERT_TRUE(spinUntil([&] {
        // The visibility option is written as five booleans in tab index order, not bar order.
        return t.w.overrides.calls("set_local_ui_option").back() ==
               std::vector<std::string>{"peer-tab-visible", "[false,true,false,false,false]"};
    }));
    // A known index gives its translated tab name, index 3 being the address book; an unknown
    // index gives its number as text.
    EXPECT_EQ(m.tabTooltip(3), translate(t.w.ctx, "Address book"));
    EXPECT_EQ(m.tabTooltip(9), "9");
}

TEST(PeerTabs, SelectionWithShiftTakesRanges)
{
    TabWindow t("", "", "");
    PeerTabModel& m = *t.model;
    QList<Peer> shown;
    for (int i = 0; i < 8; ++i) {
        shown << peer(QString::number(i));
    }
    QSignalSpy changed(&m, &PeerTabModel::changed);
    // The cached peers are applied on a later event-loop turn, so the list is empty right after
    // the call and the test waits for all 8.
    m.setCurrentTabCachedPeers(shown);
    EXPECT_TRUE(m.currentTabCachedPeers().isEmpty()) << "applied on a later turn";
    ASSERT_TRUE(spinUntil([&] { return m.currentTabCachedPeers().size() == 8; }));
    EXPECT_EQ(changed.size(), 1);
    // Going from 8 peers to 7 and back emits nothing; only the first change from empty did; each
    // wait lets the deferred update run before counting.
    m.setCurrentTabCachedPeers(shown.mid(1));
    QTest::qWait(20);
    EXPECT_EQ(changed.size(), 1) << "non-empty to non-empty tells nobody";
    m.setCurrentTabCachedPeers(shown);
    QTest::qWait(20);

    m.select(shown[2]);
    // Outside multi-selection mode select does nothing, and Shift changes there are excluded from
    // the count taken next.
    EXPECT_TRUE(m.selectedPeers().isEmpty()) << "outside multi-selection mode";
    m.setShiftDown(true);
    m.setShiftDown(false);
    const int told = changed.size();
    // Entering multi-selection mode, selecting peer 2 and pressing Shift each emit changed, three
    // in all.
    m.setMultiSelectionMode(true);
    m.select(shown[2]);
    m.setShiftDown(true);
    EXPECT_EQ(changed.size(), told + 3) << "Shift tells in multi-selection mode";
    // With Shift down and anchor 2, selecting peer 5 takes the range 2 to 5 in shown order.
    m.select(shown[5]);
    QStringList ids;
    for (const Peer& p : m.selectedPeers()) {
        ids << p.id;
    }
    EXPECT_EQ(ids, QStringList({"2", "3", "4", "5"}));
    // A Shift selection on the already selected anchor clears the whole range.
    m.select(shown[2]);
    EXPECT_TRUE(m.selectedPeers().isEmpty()) << "a Shift click on a selected peer deselects the range";
    // Only peers 4 to 7 are shown now, so anchor 2 is gone and a Shift selection of 6 toggles 6
    // alone.
    m.setCurrentTabCachedPeers(shown.mid(4));
    ASSERT_TRUE(spinUntil([&] { return m.currentTabCachedPeers().size() == 4; }));
    m.select(shown[6]);
    EXPECT_EQ(m.selectedPeers().size(), 1) << "an anchor no longer shown toggles only the peer";
    // selectAll takes every shown peer, here 4, and leaving multi-selection mode clears the
    // selection.
    m.selectAll();
    EXPECT_EQ(m.selectedPeers().size(), 4);
    m.setMultiSelectionMode(false);
    EXPECT_TRUE(m.selectedPeers().isEmpty());
}

TEST(PeerLists, TheStandInsEventsFillTheMainWindowsLists)
{
    // The scenario gives the engine one recent and one LAN peer; loading them sends events that
    // fill the FFI bundle's lists.
    wintest::Program p({}, R"({"flags": {"outgoing_only": false},
                               "recent_peers": [{"id": "111111111", "username": "maria", "hostname": "caixa"}],
                               "lan_peers": [{"id": "222222222", "hostname": "sala"}]})");
    ASSERT_TRUE(p.started);
    FFI& ffi = *globalFFI(p.ctx());
    waitForTask(p.engine().mainLoadRecentPeers());
    waitForTask(p.engine().mainLoadLanPeers());
    // The lists fill asynchronously, so the test spins until both hold a peer.
    ASSERT_TRUE(spinUntil([&] { return !ffi.recentPeersModel.peers().isEmpty() && !ffi.lanPeersModel.peers().isEmpty(); }));
    EXPECT_EQ(ffi.recentPeersModel.peers()[0].username, "maria");
    EXPECT_EQ(ffi.recentPeersModel.ids(), QStringList{"111111111"});
    EXPECT_EQ(ffi.lanPeersModel.peers()[0].hostname, "sala");
    // The scenario holds no favourites, so that list stays empty.
    EXPECT_TRUE(ffi.favoritePeersModel.peers().isEmpty());
}
