// The tab controller's rules on the stand-in engine: adding, selecting, removing, the delayed
// page switch, and the peer label rule.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QWidget>

#include "common/object_registry.h"
#include "common/observable.h"
#include "common/widgets/tab_controller.h"
#include "engine_overrides.h"
#include "log_capture.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "wait_for.h"

using testsupport::EngineOverrides;
using testsupport::LogCapture;
using testsupport::spinUntil;

namespace {

// Deleted pages go with the next deferred deletion; a test's own loop must ask for it.
bool deletedSoon(const QPointer<QWidget>& page)
{
    // spinUntil keeps calling this lambda. Each pass flushes posted DeferredDelete events, so a
    // page queued with deleteLater is destroyed. The QPointer then reads null and the wait ends
    // with true.
    return spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page.isNull();
    });
}

// The three scenarios differ only in the two build flags. A Host uses kNeither unless given
// another, and the one-sided pair drives the re-add reporting cases below.
const QByteArray kNeither = R"({"flags": {"outgoing_only": false, "incoming_only": false}})";
const QByteArray kOutgoing = R"({"flags": {"outgoing_only": true, "incoming_only": false}})";
const QByteArray kIncoming = R"({"flags": {"outgoing_only": false, "incoming_only": true}})";

// A controller on one window, recording what its callbacks report.
struct Host {
    // Members initialise in declaration order, so the window, built from the scenario and any
    // engine overrides, exists before the controller that takes window.ctx.
    explicit Host(const QByteArray& scenario = kNeither, const std::function<void(EngineOverrides&)>& setUp = {})
        : window(scenario, setUp)
        , controller(window.ctx, DesktopTabType::remoteScreen)
    {
        // Both callbacks append to the same list in the order the controller fires them, which
        // lets tests check that a selection is reported before a removal.
        controller.onSelected = [this](const QString& key) { events << QStringLiteral("selected:") + key; };
        // A removal entry holds the index the tab had before it went: removing C from ABC logs
        // "removed:2:C".
        controller.onRemoved = [this](int i, const QString& key) {
            events << QStringLiteral("removed:%1:%2").arg(i).arg(key);
        };
    }

    // One tab per letter; the last added is selected.
    void addTabs(const QString& keys)
    {
        // Each letter serves as both key and label, and the test keeps no pointer to the page.
        for (QChar k : keys) {
            controller.add(TabInfo{.key = k, .label = k, .page = new QWidget});
        }
        // Events raised by these setup adds are dropped, so a test sees only what its own actions
        // report.
        events.clear();
    }

    // Keys are joined in tab order, so "AB" means A then B.
    QString keys() const
    {
        QString out;
        for (const TabInfo& t : controller.tabs()) {
            out += t.key;
        }
        return out;
    }

    QString selectedKey() const
    {
        const TabInfo* t = controller.selectedTab();
        // "-" means no selected tab; the expected strings in the cases use it.
        return t ? t->key : QStringLiteral("-");
    }

    testsupport::StandInWindow window;
    DesktopTabController controller;
    QStringList events;
};

} // namespace

TEST(TabController, RemovalMovesTheSelectionAndReportsSelectionThenRemoval)
{
    // selected is the index chosen before the removal, removed the index passed to remove, and
    // keysAfter and selectedAfter the expected strip afterwards.
    struct Case {
        const char* name;
        const char* tabs;
        int selected;
        int removed;
        const char* keysAfter;
        const char* selectedAfter;
        QStringList events;
    };
    // Worked case: with "ABC" and B selected, removing index 1 leaves "AC" and selects A, the
    // first tab, reported as selected:A before removed:1:B. Removing index 2 of "ABC" while C is
    // selected moves the selection to B, the tab before it. Indexes out of range leave the tabs,
    // the selection and the events untouched.
    const Case cases[] = {
        {"a background tab after the selected one keeps the selection", "ABC", 1, 2, "AB", "B",
         {"selected:B", "removed:2:C"}},
        {"a tab before the selected one keeps the selection", "ABC", 1, 0, "BC", "B", {"selected:B", "removed:0:A"}},
        {"the selected tab in the middle selects the first", "ABC", 1, 1, "AC", "A", {"selected:A", "removed:1:B"}},
        {"a background tab in the middle keeps the selection", "ABCD", 1, 2, "ABD", "B",
         {"selected:B", "removed:2:C"}},
        {"the selected last tab selects the one before", "ABC", 2, 2, "AB", "B", {"selected:B", "removed:2:C"}},
        {"the last tab after a selected first tab", "ABC", 0, 2, "AB", "A", {"selected:A", "removed:2:C"}},
        {"the only tab leaves nothing to select", "A", 0, 0, "", "-", {"removed:0:A"}},
        {"an index past the end does nothing", "ABC", 1, 3, "ABC", "B", {}},
        {"a negative index does nothing", "ABC", 1, -1, "ABC", "B", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host per case keeps the selection and events of one case out of the next.
        Host host;
        host.addTabs(QString::fromLatin1(c.tabs));
        // jumpTo returns true only for an index that names a tab; the removal needs this selection
        // in place first.
        ASSERT_TRUE(host.controller.jumpTo(c.selected));
        // The jump's own selected event is cleared, so only events caused by the removal are
        // compared.
        host.events.clear();
        host.controller.remove(c.removed);
        EXPECT_EQ(host.keys(), QString::fromLatin1(c.keysAfter));
        EXPECT_EQ(host.selectedKey(), QString::fromLatin1(c.selectedAfter));
        EXPECT_EQ(host.events, c.events);
        // After every removal, itemCount must still equal length.
        EXPECT_EQ(host.controller.itemCount(), host.controller.length());
    }
}

TEST(TabController, AddingAnExistingKeySelectsItAndReportsOnlyInOneSidedBuilds)
{
    struct Case {
        const char* name;
        QByteArray scenario;
        QStringList events;
    };
    // In every case A ends up selected, but only the one-sided builds report it through
    // onSelected.
    const Case cases[] = {
        {"neither build", kNeither, {}},
        {"outgoing-only build", kOutgoing, {"selected:A"}},
        {"incoming-only build", kIncoming, {"selected:A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host(c.scenario);
        // After A then B are added, B is selected, so re-adding A has to move the selection back
        // to A.
        host.addTabs(QStringLiteral("AB"));
        // The QPointer lets the test see when the rejected duplicate page is destroyed.
        QPointer<QWidget> dropped = new QWidget;
        host.controller.add(TabInfo{.key = QStringLiteral("A"), .label = QStringLiteral("other"), .page = dropped});
        EXPECT_EQ(host.keys(), QStringLiteral("AB"));
        // The first tab keeps its label "A"; the duplicate's "other" label is not applied.
        EXPECT_EQ(host.controller.tabs()[0].label, QStringLiteral("A"));
        EXPECT_EQ(host.selectedKey(), QStringLiteral("A"));
        EXPECT_EQ(host.events, c.events);
        // The rejected page goes through deferred deletion, so deletedSoon is needed to observe
        // it.
        EXPECT_TRUE(deletedSoon(dropped)) << "the dropped page is not deleted";
    }
}

TEST(TabController, JumpToRefusesIndexesThatNameNoTab)
{
    Host host;
    host.addTabs(QStringLiteral("ABC"));
    ASSERT_TRUE(host.controller.jumpTo(1));
    host.events.clear();

    // With three tabs, 5 is past the end and -1 is negative; both return false.
    EXPECT_FALSE(host.controller.jumpTo(5));
    EXPECT_FALSE(host.controller.jumpTo(-1));
    // An unknown key also fails. None of the three refusals changes selected() or fires a
    // callback.
    EXPECT_FALSE(host.controller.jumpToByKey(QStringLiteral("Z")));
    EXPECT_EQ(host.controller.selected(), 1);
    EXPECT_TRUE(host.events.isEmpty());

    // A key that does exist selects its tab and reports it.
    EXPECT_TRUE(host.controller.jumpToByKey(QStringLiteral("C")));
    EXPECT_EQ(host.events, QStringList{"selected:C"});
}

TEST(TabController, ClearAndCloseByLeaveNoStaleSelection)
{
    Host host;
    // closeBy on an empty controller, with or without a key, removes nothing.
    host.controller.closeBy();
    host.controller.closeBy(QStringLiteral("nobody"));
    EXPECT_EQ(host.controller.length(), 0);

    host.addTabs(QStringLiteral("ABC"));
    // A key that matches no tab leaves all three tabs in place.
    host.controller.closeBy(QStringLiteral("nobody"));
    EXPECT_EQ(host.keys(), QStringLiteral("ABC"));
    // Without a key, closeBy closes the selected tab, here C (the last added, index 2). B, the tab
    // before it, becomes selected and is reported before the removal.
    host.controller.closeBy();
    EXPECT_EQ(host.keys(), QStringLiteral("AB"));
    EXPECT_EQ(host.events, (QStringList{"selected:B", "removed:2:C"}));

    host.events.clear();
    // The page is captured before clear so its deletion can be checked afterwards.
    QPointer<QWidget> page = host.controller.widget(QStringLiteral("A"));
    // clear empties the list without firing either callback.
    host.controller.clear();
    EXPECT_EQ(host.controller.length(), 0);
    EXPECT_TRUE(host.events.isEmpty());
    // The stored index stays, but names no tab.
    EXPECT_EQ(host.controller.selected(), 1);
    // Index 1 is past the end of the empty list, so selectedIndex is empty and selectedTab is
    // null.
    EXPECT_FALSE(host.controller.selectedIndex().has_value());
    EXPECT_EQ(host.controller.selectedTab(), nullptr);
    // closeBy with a stale stored index and no tabs fires nothing.
    host.controller.closeBy();
    EXPECT_TRUE(host.events.isEmpty());
    EXPECT_EQ(host.controller.widget(QStringLiteral("A")), nullptr);
    EXPECT_TRUE(deletedSoon(page)) << "a cleared page is not deleted";
}

TEST(TabController, ThePageSwitchesOneHundredMillisecondsAfterTheSelection)
{
    Host host;
    host.addTabs(QStringLiteral("ABC"));
    QList<int> pages;
    QList<int> scrolls;
    QObject::connect(&host.controller, &DesktopTabController::pageJumpRequested, [&](int i) { pages << i; });
    QObject::connect(&host.controller, &DesktopTabController::scrollToItemRequested, [&](int i) { scrolls << i; });
    // Waiting for three jumps here drains the page switches queued while the three tabs were
    // added, before the timing starts.
    spinUntil([&] { return pages.size() >= 3; });
    pages.clear();
    scrolls.clear();

    QElapsedTimer clock;
    clock.start();
    // Two selections are made back to back, before any switch can run.
    host.controller.jumpTo(0);
    host.controller.jumpTo(1);
    // One pass of the event loop is not enough: no page jump has been sent yet because the switch
    // is delayed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(pages.isEmpty());
    ASSERT_TRUE(spinUntil([&] { return pages.size() == 2; }));
    // The bound sits a few milliseconds below the 100 ms delay.
    EXPECT_GE(clock.elapsed(), 95);
    // Both jumps arrive, in order; the second selection did not replace the first.
    EXPECT_EQ(pages, (QList<int>{0, 1}));
    EXPECT_EQ(scrolls, (QList<int>{0, 1}));
}

TEST(TabController, IsInHomePageWhenTheMainControllerShowsItsFirstTab)
{
    testsupport::StandInWindow window(kNeither);
    // With no main controller registered, isInHomePage is false.
    EXPECT_FALSE(isInHomePage(window.ctx));
    DesktopTabController controller(window.ctx, DesktopTabType::main);
    // isInHomePage finds the controller through the registry, so it has to be put there first.
    window.ctx.registry().put(&controller);
    EXPECT_FALSE(isInHomePage(window.ctx)) << "no tab yet";
    // The Home tab becomes index 0 and is selected, so the window is on its home page.
    controller.add(TabInfo{.key = QStringLiteral("Home"), .label = QStringLiteral("Home"), .closable = false});
    EXPECT_TRUE(isInHomePage(window.ctx));
    // The newly added Settings tab takes the selection away from index 0.
    controller.add(TabInfo{.key = QStringLiteral("Settings"), .label = QStringLiteral("Settings")});
    EXPECT_FALSE(isInHomePage(window.ctx));
}

TEST(TabController, LabelRuleAddsTheStoredHostNameUnlessTheLabelHoldsIt)
{
    struct Case {
        const char* name;
        const char* id;
        const char* alias;
        const char* record;
        const char* label;
        bool logged;
    };
    // Worked cases: id 123456789 with host name PC-01 gives "123456789@PC-01". The alias "Office
    // pc-01" already holds PC-01 ignoring case, so it stands alone, while "Office" gets "@PC-01".
    // An empty host name gives the bare id with no log line. A record with no info, no record,
    // invalid JSON or a non-string host name also give the id but log the failure.
    const Case cases[] = {
        {"id and host name", "123456789", "", R"({"info":{"hostname":"PC-01"}})", "123456789@PC-01", false},
        {"alias holding the host name in another case", "123456789", "Office pc-01",
         R"({"info":{"hostname":"PC-01"}})", "Office pc-01", false},
        {"alias without the host name", "123456789", "Office", R"({"info":{"hostname":"PC-01"}})", "Office@PC-01",
         false},
        {"empty host name", "123456789", "", R"({"info":{"hostname":""}})", "123456789", false},
        {"record without info", "123456789", "", R"({"id":"123456789"})", "123456789", true},
        {"no record", "123456789", "", "", "123456789", true},
        {"invalid JSON", "123456789", "", "{not json", "123456789", true},
        {"host name of another type", "123456789", "", R"({"info":{"hostname":7}})", "123456789", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The strings are copied so each override lambda can capture its own value.
        const std::string record = c.record;
        const std::string alias = c.alias;
        testsupport::StandInWindow window(kNeither, [&](EngineOverrides& o) {
            // Every main_get_peer_sync call answers with this case's record, whatever its
            // arguments.
            o.answer("main_get_peer_sync", [record](const std::vector<std::string>&) { return dz::Value(record); });
            o.answer("main_get_peer_option_sync", [alias](const std::vector<std::string>& args) {
                // Only a request for the "alias" option gets the alias; args.at(1) throws if fewer
                // than two arguments arrive.
                return dz::Value(args.at(1) == "alias" ? alias : std::string());
            });
        });
        // Log lines in the ondaro.tabs category are captured for the logged check below.
        LogCapture log("ondaro.tabs");
        EXPECT_EQ(getDesktopTabLabel(window.ctx, QString::fromLatin1(c.id), QString::fromLatin1(c.alias)),
                  QString::fromLatin1(c.label));
        // tablabelGetter has to yield the same label as the direct call.
        EXPECT_EQ(tablabelGetter(window.ctx, QString::fromLatin1(c.id))->value(), QString::fromLatin1(c.label));
        // logged is true exactly when some captured line starts with this prefix.
        EXPECT_EQ(!log.startingWith(QStringLiteral("Failed to get hostname:")).isEmpty(), c.logged);
    }
}
