// The home tab's right pane on the stand-in's peers: the connect box with its completion and
// more menu, and the peer directory's tabs, search, views, selection and online dots.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "../windows/windows_fixture.h"
#include "book_server.h"
#include "peer_test_support.h"
#include "common/peer_card_ui.h"
#include "common/peer_directory_state.h"
#include "common/platform_model.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "desktop/pages/connection_page.h"
#include "desktop/widgets/address_book_tag.h"
#include "desktop/widgets/menu_entries.h"
#include "desktop/widgets/peer_card.h"
#include "desktop/widgets/peer_dialogs.h"
#include "desktop/widgets/peer_tab_page.h"
#include "desktop/widgets/peers_view.h"
#include "desktop/widgets/popup_menu.h"
#include "models/all_peers_loader.h"
#include "models/ffi_bundle.h"
#include "qt_printers.h"
#include "virtual_clock.h"

using testsupport::spinUntil;
using testsupport::waitForTask;
using peertest::BookServer;
using peertest::openRoute;
using peertest::shown;
using wintest::Program;

namespace {

// The engine scenario the tests read back. Both build flags are false, so the page has the connect
// box. There are two recent peers in this order, two LAN peers, and 111111111 and 333333333
// online. Later checks rely on these values: "financ" matches only 222222222 through its alias,
// "CAIXA" matches 444222222's hostname only after trimming and case folding, and a Username sort
// puts bia (333333333) before caio (444444444).
const QByteArray kScenario = R"({
    "flags": {"outgoing_only": false, "incoming_only": false},
    "recent_peers": [
        {"id": "111111111", "username": "ana", "hostname": "recepcao-01", "platform": "Windows"},
        {"id": "222222222", "username": "joao", "hostname": "financeiro-02", "platform": "Linux", "alias": "Financeiro"}
    ],
    "lan_peers": [
        {"id": "333333333", "username": "bia", "hostname": "estoque", "platform": "Linux"},
        {"id": "444444444", "username": "caio", "hostname": "caixa", "platform": "Android"}
    ],
    "online_peers": ["111111111", "333333333"]
})";

// A menu row's caption is the text of its first non-empty label in findChildren order. A row with
// no such label gives an empty string, which no lookup below asks for.
QString rowText(QWidget* row)
{
    for (QLabel* l : row->findChildren<QLabel*>()) {
        if (!l->text().isEmpty()) {
            return l->text();
        }
    }
    return {};
}

// Rows are matched on their exact caption. Callers pass translated text through Home::t, so the
// lookup holds whatever the UI language. A missing row gives null, and the callers turn that into
// an ASSERT failure.
QWidget* rowNamed(const QList<QWidget*>& rows, const QString& text)
{
    for (QWidget* r : rows) {
        if (rowText(r) == text) {
            return r;
        }
    }
    return nullptr;
}

// The ids come out in the view's card order, so one EXPECT_EQ on this list checks both the filter
// and the sort.
QStringList cardIds(PeersView* view)
{
    QStringList out;
    for (BasePeerCard* c : view->cards()) {
        out << c->peer().id;
    }
    return out;
}

// Each test builds its own program on kScenario. Watching the three engine calls lets a test count
// how often discovery, removal and the LAN reload are invoked, through overrides.calls.
struct Home {
    Program p{{}, kScenario, [](testsupport::EngineOverrides& o) {
                  o.watch("main_discover");
                  o.watch("main_remove_discovered");
                  o.watch("main_load_lan_peers");
              }};
    QWidget* top() { return p.ctx().topLevel(); }
    FFI& ffi() { return *globalFFI(p.ctx()); }
    QString t(const char* key) { return translate(p.ctx(), QString::fromLatin1(key)); }
    // The page is built after the program starts, so this spins the event loop until the page
    // appears. If spinUntil gives up, it returns null.
    ConnectionPage* page()
    {
        ConnectionPage* page = nullptr;
        spinUntil([&] { return (page = top()->findChild<ConnectionPage*>()) != nullptr; });
        return page;
    }
    PeerTabPage* tabs() { return top()->findChild<PeerTabPage*>(); }
    // Most tabs make a PeersView their current view; for any other current widget the view is
    // searched for among its children, and null comes back when there is no tab page or view.
    PeersView* view()
    {
        PeerTabPage* t = tabs();
        QWidget* current = t ? t->currentView() : nullptr;
        if (auto* v = qobject_cast<PeersView*>(current)) {
            return v;
        }
        // The groups tab shows the device-group page, which holds its view.
        return current ? current->findChild<PeersView*>() : nullptr;
    }
    // The tab is chosen through the tab page's handler rather than a click on the bar. The wait
    // lasts until the shown view reports that tab, so callers can read its cards at once.
    void selectTab(int tab)
    {
        tabs()->handleTabSelection(tab);
        spinUntil([&] { return view() && view()->tab() == PeerTabIndex(tab); });
    }
};

} // namespace

TEST(ConnectBox, TypingAnIdShowsItGroupedAndConnectOpensARemoteDesktop)
{
    Home h;
    ASSERT_TRUE(h.p.started);
    ConnectionPage* page = h.page();
    ASSERT_NE(page, nullptr);
    // An empty field starts with the last remote ID.
    EXPECT_TRUE(spinUntil([&] { return page->field()->text() == "111 111 111"; })) << page->field()->text().toStdString();

    // Selecting all first makes the typed digits replace the prefilled last id instead of being
    // appended to it.
    page->field()->setFocus();
    page->field()->selectAll();
    QTest::keyClicks(page->field(), "123456789");
    // The field groups digits in threes as they are typed, and the id controller holds the same
    // grouped text.
    EXPECT_EQ(page->field()->text(), "123 456 789");
    EXPECT_EQ(page->idController().text(), "123 456 789");
    shown<QPushButton>(h.top(), "connectButton")->click();
    // Window 1 is the first session window. Its start object carries the id without the grouping
    // spaces.
    ASSERT_NE(h.p.screen(1), nullptr);
    EXPECT_EQ(h.p.screen(1)->startObject()["id"].toString(), "123456789");
    // Closing every sub-window stops the session from outliving this test.
    waitForTask(h.p.manager().closeAllSubWindows());
}

TEST(ConnectBox, TextTypedWhileTheLastRemoteIdIsAskedForIsKept)
{
    // Holding the call keeps the engine from answering until release, so the typing can come
    // before the last remote id arrives.
    Program p{{}, kScenario, [](testsupport::EngineOverrides& o) { o.hold("main_get_last_remote_id"); }};
    ASSERT_TRUE(p.started);
    ConnectionPage* page = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (page = p.ctx().topLevel()->findChild<ConnectionPage*>()) != nullptr; }));
    // Waiting until the call is actually held makes sure the keys are typed while the request is
    // still unanswered.
    ASSERT_TRUE(spinUntil([&] { return p.overrides.heldCount("main_get_last_remote_id") >= 1; }));
    page->field()->setFocus();
    QTest::keyClicks(page->field(), "987654321");
    p.overrides.release("main_get_last_remote_id");
    // Answers come back in order: once a later call is answered, the page has had the held one.
    EXPECT_EQ(waitForTask(p.engine().mainGetLastRemoteId()), "111111111");
    // The late answer must not replace the typed id, else Connect would open the last peer.
    EXPECT_EQ(page->field()->text(), "987 654 321");
    EXPECT_EQ(page->idController().text(), "987 654 321");
}

TEST(ConnectBox, TheFirstFocusLoadsCandidatesAndANameListsTilesToChooseFrom)
{
    Home h;
    ASSERT_TRUE(h.p.started);
    ConnectionPage* page = h.page();
    ASSERT_NE(page, nullptr);
    AllPeersLoader& loader = page->loader();
    // The window is activated before setFocus so that the focus really reaches the field. That
    // first focus is what starts the loader.
    h.top()->activateWindow();
    page->field()->setFocus();
    // Every source change merges: the recent peers, then their online answers.
    ASSERT_TRUE(spinUntil([&] { return loader.isPeersLoaded && loader.peers.size() >= 2; }));
    // The prefilled id is cleared so the query is just the typed name.
    page->field()->clear();
    QTest::keyClicks(page->field(), "financ");
    // "financ" matches only 222222222, through its alias "Financeiro". Neither hostname nor any
    // other alias contains it.
    ASSERT_EQ(page->options().size(), 1);
    EXPECT_EQ(page->options()[0].id, "222222222");
    ASSERT_TRUE(spinUntil([&] { return shown<AutocompletePeerTile>(page) != nullptr; }));
    EXPECT_EQ(page->optionsList()->height(), 52);
    AutocompletePeerTile* tile = shown<AutocompletePeerTile>(page);
    EXPECT_EQ(tile->findChild<QLabel*>("autocompleteName")->text(), "Financeiro");
    EXPECT_EQ(tile->findChild<QLabel*>("autocompleteId")->text(), "(222222222)");
    EXPECT_NE(tile->findChild<QWidget*>("onlineDot"), nullptr);
    // Clicking inside the tile picks its peer. The field then shows that id grouped, loses focus,
    // and the list hides.
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_EQ(page->field()->text(), "222 222 222");
    EXPECT_FALSE(page->field()->hasFocus());
    EXPECT_FALSE(page->optionsList()->isVisible());
}

TEST(ConnectBox, RequestApprovalEntriesPassTheirLoginMethodAndTheMainEntriesNone)
{
    Home h;
    ASSERT_TRUE(h.p.started);
    ConnectionPage* page = h.page();
    ASSERT_NE(page, nullptr);
    // The menu entries act on the id in the field, so the test waits until the last remote id has
    // filled it.
    ASSERT_TRUE(spinUntil([&] { return !page->field()->text().isEmpty(); }));
    struct Case {
        const char* name;
        bool approval;
        const char* entry;
        const char* loginMethod;
    };
    // Entries in the main menu pass an empty login method. Both entries under "Request approval"
    // pass "request-approval".
    const Case cases[] = {{"main menu camera", false, "View camera", ""},
                          {"request approval: Connect", true, "Connect", "request-approval"},
                          {"request approval: camera", true, "View camera", "request-approval"}};
    // The window numbers keep rising across cases even after closes, so each case expects the next
    // number.
    int window = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown<QToolButton>(h.top(), "connectMore")->click();
        ASSERT_TRUE(spinUntil([&] { return openRoute(h.top()) != nullptr; }));
        QList<QWidget*> rows = openRoute(h.top())->menu()->items();
        if (c.approval) {
            // An approval case opens the submenu first and then looks in its panel's rows instead
            // of the main menu's rows.
            auto* sub = qobject_cast<PopupSubMenuItem*>(rowNamed(rows, h.t("Request approval")));
            ASSERT_NE(sub, nullptr);
            sub->openSubmenu();
            rows = sub->panel()->items();
        }
        QWidget* row = rowNamed(rows, h.t(c.entry));
        ASSERT_NE(row, nullptr);
        row->findChild<QPushButton*>()->click();
        ASSERT_NE(h.p.screen(++window), nullptr);
        EXPECT_EQ(h.p.screen(window)->startObject()["loginMethod"].toString(), c.loginMethod);
        waitForTask(h.p.manager().closeAllSubWindows());
        // The test waits until the host no longer runs that window, so the next case starts with
        // no session open.
        ASSERT_TRUE(spinUntil([&] { return h.p.host->running(window) == nullptr; }));
    }
}

TEST(PeerTabs, TheStandInsPeersFillTheTabsAndSearchAndSortChangeTheCards)
{
    Home h;
    ASSERT_TRUE(h.p.started);
    ASSERT_NE(h.page(), nullptr);
    h.selectTab(0);
    // Tab 0 is the recent list. It shows both recent peers in the order the engine gave them.
    ASSERT_TRUE(spinUntil([&] { return h.view()->cards().size() == 2; }));
    EXPECT_EQ(cardIds(h.view()), (QStringList{"111111111", "222222222"})) << "the recent list keeps the engine's order";

    // Tab 2 is the discovered tab, and it shows the two LAN peers.
    h.selectTab(2);
    ASSERT_TRUE(spinUntil([&] { return h.view()->cards().size() == 2; }));
    PeerDirectoryState& state = peerDirectoryState(h.p.ctx());
    // Sorting by username gives bia, then caio, so 333333333 comes before 444444444.
    state.peerSort.setValue("Username");
    EXPECT_EQ(cardIds(h.view()), (QStringList{"333333333", "444444444"}));
    // The search text is trimmed and compared without case, so "  CAIXA " finds the hostname
    // "caixa".
    state.peerSearchText.setValue("  CAIXA ");
    EXPECT_EQ(cardIds(h.view()), QStringList{"444444444"});
    state.peerSearchText.setValue("nada");
    EXPECT_TRUE(h.view()->cards().isEmpty());
    EXPECT_TRUE(h.view()->emptyText().isEmpty()) << "no match shows an empty area, not the empty-list text";
    // The Select button follows the cached list of shown peers, so the test waits for that list to
    // empty before it checks that the button is gone.
    ASSERT_TRUE(spinUntil([&] { return h.ffi().peerTabModel.currentTabCachedPeers().isEmpty(); }));
    EXPECT_EQ(shown<QToolButton>(h.top(), "peerSelect"), nullptr) << "nothing shown: no Select";
    // The search text lives in the shared directory state, so it is cleared here; otherwise the
    // tabs checked next would still be filtered.
    state.peerSearchText.setValue("");

    // Empty lists show their tips.
    h.selectTab(1);
    EXPECT_EQ(h.view()->emptyText(), h.t("empty_favorite_tip"));
    // Tab 4 shows the plain "Empty" text and a refresh button. The refresh button disappears again
    // on the recent tab.
    h.selectTab(4);
    EXPECT_EQ(h.view()->emptyText(), h.t("Empty"));
    EXPECT_TRUE(spinUntil([&] { return shown<QToolButton>(h.top(), "peerRefresh") != nullptr; }));
    h.selectTab(0);
    ASSERT_TRUE(spinUntil([&] { return shown<QToolButton>(h.top(), "peerRefresh") == nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return shown<QToolButton>(h.top(), "peerViewDropdown") != nullptr; }));
    EXPECT_EQ(shown<QToolButton>(h.top(), "peerSortDropdown"), nullptr) << "the recent list is never sorted";
}

TEST(PeerTabs, TheDiscoveredTabDiscoversOnceAndDeletesSelectedPeersWithOneReload)
{
    Home h;
    ASSERT_TRUE(h.p.started);
    ASSERT_NE(h.page(), nullptr);
    h.selectTab(2);
    ASSERT_TRUE(spinUntil([&] { return h.view()->cards().size() == 2; }));
    // Entering the discovered tab starts discovery exactly once.
    EXPECT_EQ(h.p.overrides.calls("main_discover").size(), 1u);
    // Notifications rebuild the view but never discover again.
    waitForTask(h.p.engine().mainLoadLanPeers());
    peerDirectoryState(h.p.ctx()).peerSort.setValue("Remote Host");
    ASSERT_TRUE(spinUntil([&] { return h.view()->cards().size() == 2; }));
    EXPECT_EQ(h.p.overrides.calls("main_discover").size(), 1u);

    PeerTabModel& model = h.ffi().peerTabModel;
    ASSERT_TRUE(spinUntil([&] { return shown<QToolButton>(h.top(), "peerSelect") != nullptr; }));
    shown<QToolButton>(h.top(), "peerSelect")->click();
    ASSERT_TRUE(model.multiSelectionMode());
    model.selectAll();
    EXPECT_EQ(model.selectedPeers().size(), 2);
    EXPECT_EQ(shown<QToolButton>(h.top(), "selectionAll"), nullptr) << "everything shown is selected";
    // The recorded calls are cleared so that the counts below cover only the delete.
    h.p.overrides.clearCalls();
    shown<QToolButton>(h.top(), "selectionDelete")->click();
    QPushButton* ok = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (ok = shown<QPushButton>(h.top(), "okButton")) != nullptr; }));
    ok->click();
    ASSERT_TRUE(spinUntil([&] { return !model.multiSelectionMode(); }));
    // Each selected peer gets its own removal call, two in all, yet the LAN list is reloaded only
    // once after the removals.
    EXPECT_EQ(h.p.overrides.calls("main_remove_discovered").size(), 2u);
    EXPECT_EQ(h.p.overrides.calls("main_load_lan_peers").size(), 1u);
    ASSERT_TRUE(spinUntil([&] { return h.view()->cards().isEmpty(); }));
    EXPECT_EQ(h.view()->emptyText(), h.t("empty_lan_tip"));
}

TEST(PeerTabs, AThousandOfFifteenHundredFavouritesShowAndSelectAllTakesThem)
{
    Home h;
    ASSERT_TRUE(h.p.started);
    ASSERT_NE(h.page(), nullptr);
    h.selectTab(1);
    QJsonArray peers;
    for (int i = 0; i < 1500; ++i) {
        // The ids run from 100000000 to 100001499. They are handed to the platform handler as one
        // compact JSON string under "peers".
        peers.append(QJsonObject{{"id", QString::number(100000000 + i)}});
    }
    waitForTask(h.p.ctx().platformFFI().tryHandle(
        QJsonObject{{"name", "load_fav_peers"},
                    {"peers", QString::fromUtf8(QJsonDocument(peers).toJson(QJsonDocument::Compact))}}));
    // The view caps the favourites at 1000 cards and keeps the first ones in order, so the last
    // card is 100000999.
    ASSERT_TRUE(spinUntil([&] { return h.view()->cards().size() == 1000; }));
    EXPECT_EQ(h.view()->cards().last()->peer().id, "100000999");
    PeerTabModel& model = h.ffi().peerTabModel;
    // Select-all takes the cached shown peers. Those are capped at 1000 as well, so 1000 are
    // selected, not 1500.
    ASSERT_TRUE(spinUntil([&] { return model.currentTabCachedPeers().size() == 1000; }));
    model.setMultiSelectionMode(true);
    model.selectAll();
    EXPECT_EQ(model.selectedPeers().size(), 1000);
    model.setMultiSelectionMode(false);
}

TEST(PeerTabs, OnlineDotsFollowTheEnginesAnswers)
{
    Home h;
    ASSERT_TRUE(h.p.started);
    ASSERT_NE(h.page(), nullptr);
    h.selectTab(0);
    // The load query goes out at once; the stand-in answers from its online peers.
    auto dotOf = [&](const QString& id) {
        for (BasePeerCard* c : h.view()->cards()) {
            if (c->peer().id == id) {
                QWidget* dot = c->findChild<QWidget*>("onlineDot");
                return dot ? dot->property("online").toBool() : false;
            }
        }
        return false;
    };
    // In the scenario 111111111 is online and 222222222 is not.
    ASSERT_TRUE(spinUntil([&] { return dotOf("111111111"); }));
    EXPECT_FALSE(dotOf("222222222"));
    // An online answer naming 222222222 as online and 111111111 as offline swaps the two dots.
    waitForTask(h.p.ctx().platformFFI().tryHandle(
        QJsonObject{{"name", "callback_query_onlines"}, {"onlines", "222222222"}, {"offlines", "111111111"}}));
    EXPECT_TRUE(spinUntil([&] { return dotOf("222222222") && !dotOf("111111111"); }));
}

TEST(PeerTabs, TheBarFollowsTheStoredTabOptionsAndADragStoresTheOrder)
{
    Home h;
    ASSERT_TRUE(h.p.started);
    ASSERT_NE(h.page(), nullptr);
    QTabBar* bar = h.tabs()->tabBar();
    // Each bar tab stores its model tab index as tab data. This reads those indexes in bar order.
    auto barTabs = [&] {
        QList<int> out;
        for (int i = 0; i < bar->count(); ++i) {
            out << bar->tabData(i).toInt();
        }
        return out;
    };
    PeerTabModel& model = h.ffi().peerTabModel;
    const QList<int> before = model.visibleEnabledOrderedIndexs();
    EXPECT_EQ(barTabs(), before);
    // Hiding the last visible tab removes it from the bar. Making it visible again puts it back
    // before the drag.
    model.setTabVisible(before.last(), false);
    EXPECT_EQ(barTabs(), before.mid(0, before.size() - 1));
    model.setTabVisible(before.last(), true);
    // Dragging on the bar reorders the model the same way QList::move does. For example, [a, b, c,
    // d] with a move from 0 to 2 becomes [b, c, a, d].
    bar->moveTab(0, 2);
    QList<int> expected = before;
    expected.move(0, 2);
    EXPECT_EQ(model.visibleEnabledOrderedIndexs(), expected);
    QStringList stored;
    for (int t : model.tabOrder()) {
        stored << QString::number(t);
    }
    // The new order is written to the engine's "peer-tab-order" option in the background, so the
    // test polls until the option holds the first tab of the new order.
    EXPECT_TRUE(spinUntil([&] {
        return h.p.engine().getLocalUiOption("peer-tab-order").contains(QString::number(expected[0]));
    }));
    // Both stored tab options are emptied so that the order and visibility changed here do not
    // carry over.
    waitForTask(h.p.engine().setLocalUiOption("peer-tab-order", ""));
    waitForTask(h.p.engine().setLocalUiOption("peer-tab-visible", ""));
}


TEST(AllPeersLoader, OnlineQueriesAreDebouncedCappedNotRepeatedWithinFiveSecondsAndStopAfterClear)
{
    Home h;
    ASSERT_TRUE(h.p.started);
    // With a virtual clock on the context, the 300 ms debounce and the 5 s window move only when
    // advance is called.
    auto owned = std::make_unique<testsupport::VirtualClock>();
    testsupport::VirtualClock* clock = owned.get();
    h.p.ctx().setClock(std::move(owned));
    // The connect box's own loader holds the handler id; a second one would hear nothing.
    ASSERT_NE(h.page(), nullptr);
    h.page()->loader().clear();
    AllPeersLoader loader(h.p.ctx());
    QList<QStringList> sent;
    // Each batch of ids is recorded in place of the engine query.
    loader.queryFunction = [&sent](QStringList ids) -> QCoro::Task<void> {
        sent << ids;
        co_return;
    };
    int rebuilds = 0;
    // Each rebuild runs the given change, if there is one, and then counts itself.
    loader.init([&rebuilds](const std::function<void()>& change) {
        if (change) {
            change();
        }
        ++rebuilds;
    });
    // There are 25 ids, 500 to 524, which is more than the 20 that one query may carry.
    QList<Peer> shown;
    for (int i = 0; i < 25; ++i) {
        Peer p;
        p.id = QString::number(500 + i);
        shown << p;
    }
    // Typing restarts the 300 ms debounce.
    loader.queryOnlines(shown);
    // The second call at 200 ms restarts the debounce, so the query fires at 500 ms. At 499
    // nothing has gone out; at 500 one batch holding the first 20 ids has.
    clock->advance(200);
    loader.queryOnlines(shown);
    clock->advance(299);
    EXPECT_TRUE(sent.isEmpty());
    clock->advance(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].size(), 20) << "at most 20 ids";
    EXPECT_EQ(sent[0].first(), "500");
    // The same ids within 5 s are not asked again; after 5 s they are.
    clock->advance(4000);
    loader.queryOnlines(shown);
    clock->advance(300);
    EXPECT_EQ(sent.size(), 1);
    clock->advance(1000);
    loader.queryOnlines(shown);
    clock->advance(300);
    EXPECT_EQ(sent.size(), 2);

    // Answers change the shown candidates' dots and rebuild; after clear nothing runs.
    const int before = rebuilds;
    // The empty entry between the commas is skipped, and 500 and 501 are both marked online.
    waitForTask(h.p.ctx().platformFFI().tryHandle(
        QJsonObject{{"name", "callback_query_onlines"}, {"onlines", "500,,501"}}));
    EXPECT_TRUE(loader.shownPeers[0].online && loader.shownPeers[1].online);
    EXPECT_GT(rebuilds, before);
    // A query is left pending and then cleared before its debounce ends. With the clock moved past
    // it, no third batch appears.
    loader.queryOnlines(shown.mid(0, 3));
    loader.clear();
    clock->advance(1000);
    EXPECT_EQ(sent.size(), 2) << "a pending query is cancelled by clear";
    const int afterClear = rebuilds;
    // An answer that arrives after clear triggers no rebuild.
    waitForTask(h.p.ctx().platformFFI().tryHandle(
        QJsonObject{{"name", "callback_query_onlines"}, {"offlines", "500"}}));
    EXPECT_EQ(rebuilds, afterClear) << "a late answer changes nothing";
}

TEST(PeerTabs, EditingTagsOfSelectedPeersSaysSuccessfulOnlyWhenTheBookTookThem)
{
    Home h;
    ASSERT_TRUE(h.p.started);
    ASSERT_NE(h.page(), nullptr);
    Peer a;
    a.id = "111111111";
    AbModel& ab = h.ffi().abModel;
    // The read-only book's server refuses the change.
    BookServer server;
    // Both books hold peer 111111111 and the tag "caixa", and "Loja" starts as the current book.
    // By this test, "Leitura" is the book whose change the server refuses.
    server.serve(h.p.engine(), h.ffi(),
                 {AddressBookEntry{.name = "Loja", .rule = 2, .tags = {"caixa"}, .peers = {a}},
                  AddressBookEntry{.name = "Leitura", .rule = 1, .tags = {"caixa"}, .peers = {a}}},
                 QString("Loja"));
    // Tab 3 shows the current book's peers, here the single peer.
    h.selectTab(3);
    ASSERT_TRUE(spinUntil([&] { return h.view() && h.view()->cards().size() == 1; }));
    PeerTabModel& model = h.ffi().peerTabModel;
    ASSERT_TRUE(spinUntil([&] { return model.currentTabCachedPeers().size() == 1; }));
    struct Case {
        const char* book;
        bool failed;
    };
    for (const Case& c : {Case{"Loja", false}, Case{"Leitura", true}}) {
        SCOPED_TRACE(c.book);
        // Changing the current book chooses which server book takes the tag edit.
        ab.currentName.setValue(c.book);
        model.setMultiSelectionMode(true);
        model.selectAll();
        ASSERT_TRUE(spinUntil([&] { return shown<QToolButton>(h.top(), "selectionEditTag") != nullptr; }));
        shown<QToolButton>(h.top(), "selectionEditTag")->click();
        // The dialog starts with nothing chosen; "caixa" is chosen and confirmed.
        TagChipGrid* chips = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            auto* dialog = shown<CustomAlertDialog>(h.top());
            return dialog && (chips = dialog->findChild<TagChipGrid*>()) != nullptr;
        }));
        ASSERT_EQ(chips->chips().size(), 1);
        EXPECT_FALSE(chips->chips()[0]->isSelectedTag());
        chips->chips()[0]->click();
        // The OK button is found by walking up from the chip grid to its dialog.
        peertest::okOf(chips)->click();
        ASSERT_TRUE(spinUntil([&] { return !model.multiSelectionMode(); }));
        EXPECT_FALSE(model.multiSelectionMode());
        // The page's own notice (a refusal also has the book's red toast of the server's text).
        const QString notice = translate(h.p.ctx(), c.failed ? "Failed" : "Successful");
        QLabel* toast = nullptr;
        // A refusal shows more than one toast, so every visible toast is searched for the page's
        // own notice.
        ASSERT_TRUE(spinUntil([&] {
            for (QLabel* l : h.top()->findChildren<QLabel*>("toastText")) {
                if (l->isVisible() && l->text() == notice) {
                    toast = l;
                }
            }
            return toast != nullptr;
        }));
        EXPECT_EQ(toast->property("failed").toBool(), c.failed);
        // Every toast is hidden so that the next case cannot find this case's notice.
        for (QLabel* l : h.top()->findChildren<QLabel*>("toastText")) {
            l->parentWidget()->hide();
        }
    }
}

TEST(PeerTabs, WithEveryTabHiddenASecondaryPressOnTheEmptyAreaOpensTheVisibilityMenu)
{
    Home h;
    ASSERT_TRUE(h.p.started);
    ASSERT_NE(h.page(), nullptr);
    PeerTabModel& model = h.ffi().peerTabModel;
    // With every tab hidden, the tab page shows the "peerTabsNone" area instead of a view.
    for (int tab = 0; tab < PeerTabModel::kTabCount; ++tab) {
        model.setTabVisible(tab, false);
    }
    ASSERT_TRUE(spinUntil([&] { return shown<QWidget>(h.top(), "peerTabsNone") != nullptr; }));
    QWidget* empty = shown<QWidget>(h.top(), "peerTabsNone");
    QTest::mousePress(empty, Qt::RightButton, {}, QPoint(20, 20));
    ASSERT_TRUE(spinUntil([&] { return openRoute(h.top()) != nullptr; }));
    const QList<QWidget*> rows = openRoute(h.top())->menu()->items();
    ASSERT_FALSE(rows.isEmpty());
    // The switch in row 1 is off. Turning it on shows the tab at tabOrder()[1], which the test
    // then expects to be current.
    auto* box = rows[1]->findChild<QCheckBox*>("menuSwitchBox");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    box->click();
    EXPECT_TRUE(spinUntil([&] { return h.view() != nullptr; }));
    EXPECT_EQ(model.currentTab(), model.tabOrder()[1]) << "the tab shown becomes current";
    EXPECT_NE(openRoute(h.top()), nullptr) << "the menu stays open";
    peertest::closeMenus(h.top());
    // The stored visibility is emptied so that the hidden tabs do not carry over.
    waitForTask(h.p.engine().setLocalUiOption("peer-tab-visible", ""));
}

TEST(PeerTabs, TheSearchBarSetsTheSharedTextAtOnceAndItsCloseButtonClearsIt)
{
    Home h;
    ASSERT_TRUE(h.p.started);
    ASSERT_NE(h.page(), nullptr);
    h.selectTab(2);
    ASSERT_TRUE(spinUntil([&] { return h.view()->cards().size() == 2; }));
    ASSERT_TRUE(spinUntil([&] { return shown<QToolButton>(h.top(), "peerSearchOpen") != nullptr; }));
    shown<QToolButton>(h.top(), "peerSearchOpen")->click();
    QLineEdit* field = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (field = shown<QLineEdit>(h.top(), "peerSearchField")) != nullptr; }));
    // Each key updates the shared search text at once, with no delay. "Estoque" matches the
    // hostname "estoque" of 333333333 only.
    QTest::keyClicks(field, "Estoque");
    EXPECT_EQ(peerDirectoryState(h.p.ctx()).peerSearchText.value(), "Estoque");
    EXPECT_EQ(cardIds(h.view()), QStringList{"333333333"});
    // The close button empties the shared text, brings back the open button, and shows both cards
    // again.
    shown<QToolButton>(h.top(), "peerSearchClose")->click();
    EXPECT_TRUE(peerDirectoryState(h.p.ctx()).peerSearchText.value().isEmpty());
    EXPECT_TRUE(spinUntil([&] { return shown<QToolButton>(h.top(), "peerSearchOpen") != nullptr; }));
    EXPECT_EQ(h.view()->cards().size(), 2);
}
