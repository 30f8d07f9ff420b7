// The address-book tab as a user sees it against the fake API server: its states, the book
// selector, the menu per book kind and right, the switches, the banners, the tag chips with
// their menu, and the two add dialogs with the requests each sends.
#include <QListWidget>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>

#include "ab_page_fixture.h"
#include "common/peer_directory_state.h"
#include "common/state_model.h"
#include "qt_printers.h"
#include "shown_text.h"
#include "virtual_clock.h"

using namespace abtest;
using testsupport::shownText;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// Drives the address-book page through the AbPageTest fixture against a fake API server, checking
// what a user sees and which requests reach the server. Each test builds the page with makePage(),
// usually waits for the first pull with pulled(), then works the page through widgets found by
// object name, the panel and chip menus, and the add, rename and colour dialogs. Server data is
// seeded on `fake` before the page is built, or scripted (stalled, failing) just before the action
// under test. Results are polled with spinUntil because pulls and pushes finish asynchronously.
// The helper here collects the "name" field of each JSON body sent in Add Tag requests.
QStringList names(const QList<QJsonValue>& bodies)
{
    // One entry per body, in the order the server received them; a body without "name" gives an
    // empty string.
    QStringList out;
    for (const QJsonValue& b : bodies) {
        out << b.toObject().value("name").toString();
    }
    return out;
}

} // namespace

TEST_F(AbPageTest, ShowsLoginThenTheNetworkNoticeThenTheBookBeforeAnyPull)
{
    // Before logIn() there is no session, so the page offers its login button.
    makePage();
    auto* login = page->findChild<QPushButton*>("abLogin");
    ASSERT_TRUE(login && login->isVisibleTo(page));
    EXPECT_EQ(login->text(), t("Login"));
    login->click();
    ASSERT_TRUE(spinUntil([&] { return w->dm().existing("login-dialog"); }));
    // Only the dialog's opening is checked here; the real login flow is exercised in the new-user
    // test.
    w->dm().dismissAll();

    logIn();
    // A network error takes the login button's place: the notice shows and the button hides.
    users().networkError.setValue("connection refused");
    auto* network = page->findChild<QWidget*>("networkError");
    EXPECT_TRUE(network->isVisibleTo(page));
    EXPECT_FALSE(login->isVisibleTo(page));
    // Clearing the error with an empty value hides the notice again.
    users().networkError.setValue({});
    EXPECT_FALSE(network->isVisibleTo(page));

    // Before the first list pull the current name is no book: no selector, only "Untagged".
    EXPECT_FALSE(page->bookSelector()->isVisibleTo(page));
    EXPECT_EQ(chipNames(), QStringList{"Untagged"});
    EXPECT_EQ(chip("Untagged")->text(), t("Untagged"));
}

TEST_F(AbPageTest, TheSelectorPutsThePersonalBookFirstAndSearchesStoredNames)
{
    // Three shared books with mixed case, so the list's case-insensitive ordering is visible.
    fake.setSharedProfiles(R"([{"guid":"s1","name":"suporte","rule":1},{"guid":"s2","name":"Financeiro","rule":2},
                               {"guid":"s3","name":"alfa","rule":2}])");
    makePage();
    pulled();
    SearchableDropdown* selector = page->bookSelector();
    ASSERT_TRUE(selector->isVisibleTo(page));
    EXPECT_EQ(selector->fieldText(), t("My address book"));
    selector->openList();
    ASSERT_TRUE(spinUntil([&] { return selector->isListOpen(); }));
    // The empty entry is the divider row, which follows the personal book only when shared books
    // exist.
    EXPECT_EQ(selector->shownValues(), (QStringList{"My address book", "", "alfa", "Financeiro", "suporte"}))
        << "a divider after the personal book, the rest by lower-cased name";
    struct Case {
        const char* typed;
        QStringList shown;
    };
    // Search is a case-insensitive substring match on the stored names. For example "o" keeps "My
    // address book", "Financeiro" and "suporte" but drops "alfa". The divider is hidden while any
    // text is typed, and an empty search restores the full list.
    for (const Case& c : {Case{"my", {"My address book"}}, Case{"FIN", {"Financeiro"}}, Case{"o", {"My address book", "Financeiro", "suporte"}},
                          Case{"", {"My address book", "", "alfa", "Financeiro", "suporte"}}}) {
        SCOPED_TRACE(c.typed);
        selector->searchBox()->setText(c.typed);
        EXPECT_EQ(selector->shownValues(), c.shown);
    }
    // Picking switches the book and remembers it.
    selector->searchBox()->setText("fin");
    // Item 3 is a row index in the unfiltered list (0 personal, 1 divider, 2 alfa, 3 Financeiro),
    // which is also the row left visible by "fin".
    QTest::mouseClick(selector->list()->viewport(), Qt::LeftButton, {},
                      selector->list()->visualItemRect(selector->list()->item(3)).center());
    ASSERT_TRUE(spinUntil([&] { return ab().currentName.value() == "Financeiro"; }));
    EXPECT_EQ(selector->fieldText(), "Financeiro");
    // The chosen name is also written to the local UI option, so the choice outlasts the page.
    ASSERT_TRUE(spinUntil([&] { return engine().getLocalUiOption("current-ab-name") == "Financeiro"; }));
    // Financeiro's tags from the fixture replace the personal book's chips, and "Untagged" stays
    // first.
    EXPECT_TRUE(spinUntil([&] { return chipNames() == QStringList{"Untagged", "x"}; }));

    // With the personal book alone there is no divider.
    fake.setSharedProfiles("[]");
    // A forced pull of the list and the current book picks up the now-empty shared list.
    waitForTask(ab().pullAb(ForcePullAb::listAndCurrent));
    ASSERT_TRUE(spinUntil([&] { return ab().addressBookNames() == QStringList{"My address book"}; }));
    selector->openList();
    EXPECT_EQ(selector->shownValues(), QStringList{"My address book"});
}

TEST_F(AbPageTest, MenuRowsChipMenusAndRightsFollowTheBookKindAndRule)
{
    makePage();
    pulled();
    struct Case {
        const char* book;
        QStringList rows;
        bool chipMenus;
        QStringList icons;  // the permission row's tooltips
    };
    // Rows of a writable book: the two add actions, the tag reset, the two switches shown as "[ ]
    // " while off, a divider and the web console entry.
    const QStringList writable{"Add ID", "Add Tag", "Unselect all tags", "[ ] Sync with recent sessions",
                               "[ ] Filter by intersection", "---", "ab_web_console_tip"};
    // Read-only "Suporte" keeps only rows that change no data, and its chips get no menus; both
    // writable books show the same rows.
    const Case cases[] = {
        {"My address book", writable, true, {"Personal", "Owner: ana"}},
        {"Suporte", {"Unselect all tags", "[ ] Filter by intersection"}, false, {"Read-only", "Owner: joao"}},
        {"Financeiro", writable, true, {"Read/Write", "Owner: ana"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        waitForTask(ab().setCurrentName(c.book));
        QStringList expected;
        for (const QString& r : c.rows) {
            // Switch rows keep their "[ ] " prefix and only the label after it is translated;
            // "---" stands for the divider and is not translated. For example "[ ] Filter by
            // intersection" becomes "[ ] " + t("Filter by intersection").
            expected << (r.startsWith("[ ] ") ? "[ ] " + t(r.mid(4).toUtf8()) : r == "---" ? r : t(r.toUtf8()));
        }
        const QList<QWidget*> rows = openPanelMenu();
        // The rows are filled in after the menu opens, so the texts are polled.
        EXPECT_TRUE(spinUntil([&] { return rowTexts(rows) == expected; })) << rowTexts(rows).join(" | ").toStdString();
        closeMenus();
        for (AddressBookTag* chip : page->tagGrid()->chips()) {
            // "Untagged" never has a menu, even on a writable book.
            EXPECT_EQ(chip->hasActionMenu(), c.chipMenus && chip->name() != "Untagged") << chip->name().toStdString();
        }
        QStringList tips;
        // The permission row holds one icon label per fact, and its tooltips are read in widget
        // order.
        for (QLabel* icon : page->findChild<QWidget*>("abPermission")->findChildren<QLabel*>()) {
            tips << icon->toolTip();
        }
        QStringList expectedTips;
        for (const QString& tip : c.icons) {
            // Only the word "Owner" is translated. For "Owner: ana", mid(5) keeps ": ana", giving
            // t("Owner") + ": ana".
            expectedTips << (tip.startsWith("Owner") ? t("Owner") + tip.mid(5) : t(tip.toUtf8()));
        }
        EXPECT_EQ(tips, expectedTips);
        EXPECT_TRUE(page->findChild<QWidget*>("abPermission")->isVisibleTo(page));
    }
}

TEST_F(AbPageTest, TagBookAndOwnerNamesFromTheServerShowAsTypedInTooltips)
{
    // Tag, book and owner names carry markup, so the tooltips must show that markup literally
    // rather than render it.
    fake.setBookTags("p1", R"([{"name":"<b>loja</b>","color":4283215696}])");
    fake.setSharedProfiles(R"([{"guid":"s2","name":"<i>Fin</i>","owner":"<u>ana</u>","rule":2}])");
    makePage();
    pulled();
    ASSERT_TRUE(spinUntil([&] { return chipNames().contains("<b>loja</b>"); }));
    // shownText gives the text a user would see in the tooltip; it must equal the raw name, tags
    // included.
    EXPECT_EQ(shownText(chip("<b>loja</b>")->toolTip()), "<b>loja</b>");

    SearchableDropdown* selector = page->bookSelector();
    selector->openList();
    ASSERT_TRUE(spinUntil([&] { return selector->isListOpen(); }));
    QStringList tips;
    for (int i = 0; i < selector->list()->count(); ++i) {
        // The divider row has no tooltip and is skipped, so only the two book rows are counted.
        if (!selector->list()->item(i)->toolTip().isEmpty()) {
            tips << shownText(selector->list()->item(i)->toolTip());
        }
    }
    EXPECT_EQ(tips, (QStringList{t("My address book"), "<i>Fin</i>"}));

    waitForTask(ab().setCurrentName("<i>Fin</i>"));
    // The owner icon appears only once a shared book with an owner is current, so the test waits
    // for it.
    ASSERT_TRUE(spinUntil([&] { return page->findChild<QLabel*>("abOwnerIcon") != nullptr; }));
    auto* owner = page->findChild<QLabel*>("abOwnerIcon");
    EXPECT_EQ(shownText(owner->toolTip()), t("Owner") + ": <u>ana</u>");
}

TEST_F(AbPageTest, LegacyModeHasNoSelectorRightsDividerOrConsoleAndOffersSortTags)
{
    // An empty personal guid together with a legacy address book puts the model into legacy mode.
    fake.setPersonalGuid("");
    fake.setLegacyAb(R"({"tags":["b","B","a"],"peers":[{"id":"9","tags":["a"]}]})");
    makePage();
    pulled();
    ASSERT_TRUE(ab().legacyMode.value());
    EXPECT_FALSE(page->bookSelector()->isVisibleTo(page));
    EXPECT_FALSE(page->findChild<QWidget*>("abPermission")->isVisibleTo(page));
    // Without sorting, chips follow the server's tag order after "Untagged".
    EXPECT_EQ(chipNames(), (QStringList{"Untagged", "b", "B", "a"}));
    QList<QWidget*> rows = openPanelMenu();
    // Legacy mode adds "Sort tags" and drops the divider and the web console row.
    const QStringList expected{t("Add ID"), t("Add Tag"), t("Unselect all tags"), "[ ] " + t("Sort tags"),
                               "[ ] " + t("Sync with recent sessions"), "[ ] " + t("Filter by intersection")};
    ASSERT_TRUE(spinUntil([&] { return rowTexts(rows) == expected; })) << rowTexts(rows).join(" | ").toStdString();

    // Sort tags: stored, and the chips reorder at once in code-unit order after "Untagged".
    clickRow(rows, t("Sort tags"));
    // Code-unit order puts upper case first: 'B' (0x42) < 'a' (0x61) < 'b' (0x62).
    ASSERT_TRUE(spinUntil([&] { return chipNames() == QStringList{"Untagged", "B", "a", "b"}; }))
        << chipNames().join(",").toStdString();
    EXPECT_TRUE(spinUntil([&] { return option("sync-ab-tags") == "Y"; }));
    // openRoute() is null once the switch has closed the menu.
    EXPECT_EQ(openRoute(), nullptr) << "a switch closes the menu";
    rows = openPanelMenu();
    ASSERT_TRUE(spinUntil([&] { return rowTexts(rows).contains("[x] " + t("Sort tags")); }));
    clickRow(rows, t("Sort tags"));
    // Turning the switch off stores an empty value rather than a "no", and the chips go back to
    // server order.
    EXPECT_TRUE(spinUntil([&] { return option("sync-ab-tags").isEmpty(); })) << "off is empty outside a custom client";
    EXPECT_EQ(chipNames(), (QStringList{"Untagged", "b", "B", "a"}));
}

TEST_F(AbPageTest, TheSwitchesStoreTheirOptionsAndTheTagFilterNarrowsTheCards)
{
    fake.setBookTags("p1", R"([{"name":"a","color":1},{"name":"b","color":2}])");
    // Peer 1 has a, peer 2 has a and b, peer 3 has no tags, peer 4 has b, so each filter case
    // picks a distinct set.
    fake.setBookPeers("p1", R"([{"id":"1","tags":["a"]},{"id":"2","tags":["a","b"]},{"id":"3","tags":[]},
                                {"id":"4","tags":["b"]}])");
    makePage();
    pulled();
    ASSERT_TRUE(spinUntil([&] { return cardIds().size() == 4; }));

    struct Case {
        const char* name;
        QStringList tapped;
        bool intersection;
        QStringList cards;
    };
    const Case cases[] = {
        {"nothing selected shows all", {}, false, {"1", "2", "3", "4"}},
        {"any of a and b", {"a", "b"}, false, {"1", "2", "4"}},
        {"all of a and b", {"a", "b"}, true, {"2"}},
        {"untagged and a, intersection", {"Untagged", "a"}, true, {"1", "2", "3"}},
        {"untagged alone", {"Untagged"}, true, {"3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QWidget*> rows = openPanelMenu();
        // Each case starts with no tags selected, because the page and its selection carry over
        // between cases.
        clickRow(rows, t("Unselect all tags"));
        // The menu row flips the switch, so it is clicked only when the current state differs from
        // the one the case needs.
        if (ab().filterByIntersection.value() != c.intersection) {
            rows = openPanelMenu();
            clickRow(rows, t("Filter by intersection"));
            ASSERT_TRUE(spinUntil([&] { return ab().filterByIntersection.value() == c.intersection; }));
            // The stored option follows the switch: "Y" when on, empty when off.
            EXPECT_TRUE(spinUntil([&] { return option("filter-ab-by-intersection") == (c.intersection ? "Y" : ""); }));
        }
        for (const QString& name : c.tapped) {
            chip(name)->click();
        }
        // selectedTags keeps the order in which tags were tapped.
        EXPECT_EQ(ab().selectedTags(), c.tapped);
        for (AddressBookTag* chip : page->tagGrid()->chips()) {
            EXPECT_EQ(chip->isSelectedTag(), c.tapped.contains(chip->name())) << chip->name().toStdString();
        }
        // The card list updates asynchronously after a selection change.
        EXPECT_TRUE(spinUntil([&] { return cardIds() == c.cards; })) << cardIds().join(",").toStdString();
    }
    // A second tap takes the tag out again.
    chip("Untagged")->click();
    EXPECT_TRUE(ab().selectedTags().isEmpty());

    // Sync with recent sessions is written before it reads back.
    QList<QWidget*> rows = openPanelMenu();
    clickRow(rows, t("Sync with recent sessions"));
    EXPECT_TRUE(spinUntil([&] { return option("sync-ab-with-recent-sessions") == "Y"; }));
    rows = openPanelMenu();
    // The checked state in the menu is read back from the stored option, hence the wait before
    // reading it.
    ASSERT_TRUE(spinUntil([&] { return rowTexts(rows).contains("[x] " + t("Sync with recent sessions")); }));
    clickRow(rows, t("Sync with recent sessions"));
    EXPECT_TRUE(spinUntil([&] { return option("sync-ab-with-recent-sessions").isEmpty(); }));
}

TEST_F(AbPageTest, WhileLoadingEmptyOnlyTheBarShowsThenThePullErrorBannerUntilClosed)
{
    makePage();
    pulled();
    auto* bar = page->findChild<QProgressBar*>("abProgress");
    QWidget* pullBanner = nullptr;
    QWidget* pushBanner = nullptr;
    // Both banners share one object name and are told apart by their "banner" property.
    for (QWidget* b : page->findChildren<QWidget*>("errorBanner")) {
        (b->property("banner").toString() == "pull" ? pullBanner : pushBanner) = b;
    }
    ASSERT_TRUE(pullBanner && pushBanner);
    EXPECT_FALSE(bar->isVisibleTo(page));

    // Financeiro not yet pulled: empty while its first pull hangs; then its pull fails.
    fake.setBookPeers("s2", "[]");
    fake.setBookTags("s2", "[]");
    fake.script(fake_api::stalled("POST", "/api/ab/peers"));
    fake.script(fake_api::scripted("POST", "/api/ab/tags/s2", 500, "down"));
    // A push error on the current (personal) book; the one set after the switch starts belongs to
    // Financeiro and is the one shown.
    ab().current().pushError.setValue("push failed");
    auto switched = ab().setCurrentName("Financeiro");
    ab().book("Financeiro")->pushError.setValue("push failed");
    // The page is now switching to a book with no cached data, and its first pull is held by the
    // fake server.
    ASSERT_TRUE(spinUntil([&] { return fake.stalledCount() == 1; }));
    // While an empty book loads, only the progress bar shows; both banners are held back.
    EXPECT_TRUE(bar->isVisibleTo(page));
    EXPECT_FALSE(pullBanner->isVisibleTo(page));
    EXPECT_FALSE(pushBanner->isVisibleTo(page)) << "hidden while loading";
    fake.releaseStalled();
    // Once the held request is released, the switch finishes with the 500 from the tags pull.
    waitForTask(std::move(switched));
    EXPECT_FALSE(bar->isVisibleTo(page));
    ASSERT_TRUE(pullBanner->isVisibleTo(page));
    // The pull banner shows the HTTP status from the failed request.
    EXPECT_TRUE(pullBanner->findChild<QLabel*>("errorBannerText")->text().contains("HTTP 500"));
    ASSERT_TRUE(pushBanner->isVisibleTo(page));
    EXPECT_EQ(pushBanner->findChild<QLabel*>("errorBannerText")->text(), "push failed");

    // Closing a banner also clears the stored error, so it does not come back on the next redraw.
    pullBanner->findChild<QToolButton*>("errorBannerClose")->click();
    EXPECT_FALSE(pullBanner->isVisibleTo(page));
    EXPECT_TRUE(ab().abPullError().isEmpty());
    pushBanner->findChild<QToolButton*>("errorBannerClose")->click();
    EXPECT_FALSE(pushBanner->isVisibleTo(page));
    EXPECT_TRUE(ab().current().pushError.value().isEmpty());
}

TEST_F(AbPageTest, TheWebConsoleOpensOnlyAWebAddressOfTheApiServer)
{
    makePage();
    pulled();
    // The console opens the API server's base address through the launcher, which only records
    // what was opened.
    clickRow(openPanelMenu(), t("ab_web_console_tip"));
    ASSERT_TRUE(spinUntil([&] { return !w->launcher.opened.isEmpty(); }));
    EXPECT_EQ(w->launcher.opened, QStringList{QString::fromStdString(fake.base())});

    // Another scheme opens nothing; the stores outlive the test, so it goes back.
    waitForTask(engine().mainSetOption("api-server", "file:///etc/passwd"));
    w->launcher.opened.clear();
    clickRow(openPanelMenu(), t("ab_web_console_tip"));
    // settle() lets any queued work run before the test checks that nothing was opened.
    settle();
    EXPECT_TRUE(w->launcher.opened.isEmpty());
    // Restores the option's default (empty) value.
    waitForTask(engine().mainSetOption("api-server", ""));
}

TEST_F(AbPageTest, TheCompactArrangementStacksThePanelWithoutRightsAndTheHiddenPanelGoes)
{
    makePage();
    pulled();
    auto* panel = page->findChild<QWidget*>("abTagsPanel");
    // In the wide arrangement the tag panel has a fixed width of 200.
    EXPECT_EQ(panel->width(), 200);
    w->ctx().stateGlobal().setLayoutFlag(true);
    // Lets the queued layout change reach the page before the layout is applied.
    QTest::qWait(0);
    page->layout()->activate();
    EXPECT_TRUE(page->isCompact());
    EXPECT_FALSE(page->findChild<QWidget*>("abPermission")->isVisibleTo(page));
    // In compact mode the tag scroll area's height is capped at a sixth of the window, but at
    // least 100.
    EXPECT_LE(page->findChild<QScrollArea*>("abTagScroll")->maximumHeight(), std::max(100, top()->height() / 6));
    ASSERT_TRUE(spinUntil([&] {
        // The panel sits above the peers view, so its bottom is at or above the view's top.
        return panel->geometry().bottom() <= page->peersView()->mapTo(panel->parentWidget(), QPoint(0, 0)).y();
    }));

    // The Add ID fields carry their labels inside.
    clickRow(openPanelMenu(), t("Add ID"));
    CustomAlertDialog* d = waitDialog();
    ASSERT_NE(d, nullptr);
    // In compact mode the ID field has no separate label; the label text becomes the field's
    // placeholder.
    EXPECT_EQ(d->findChild<QLabel*>("addIdIdLabel"), nullptr);
    EXPECT_EQ(d->findChild<QLineEdit*>("addIdId")->placeholderText(), t("ID"));
    w->dm().dismissAll();
    // The layout flag is global state, so it is reset before the panel toggle is checked.
    w->ctx().stateGlobal().setLayoutFlag(false);

    // The hide option removes the whole tag panel from the page, and clearing it shows the panel
    // again.
    peerDirectoryState(w->ctx()).hideAbTagsPanel.setValue(true);
    EXPECT_FALSE(panel->isVisibleTo(page));
    peerDirectoryState(w->ctx()).hideAbTagsPanel.setValue(false);
    EXPECT_TRUE(panel->isVisibleTo(page));
}

// --- the tag chip ------------------------------------------------------------------------------

TEST_F(AbPageTest, ChipsShowTheirColourAndUntaggedHasNoDotAndNoMenu)
{
    makePage();
    pulled();
    // The fixture's personal book holds the tags "loja" and "casa".
    ASSERT_EQ(chipNames(), (QStringList{"Untagged", "loja", "casa"}));
    AddressBookTag* untagged = chip("Untagged");
    AddressBookTag* loja = chip("loja");
    // "Untagged" has no colour, so it gets no dot.
    EXPECT_EQ(untagged->dotColor(), std::nullopt);
    EXPECT_FALSE(untagged->hasActionMenu()) << "not even on a writable book";
    // The dot uses the tag's stored ARGB value as is.
    EXPECT_EQ(loja->dotColor(), QColor::fromRgba(4283215696u));
    loja->click();
    EXPECT_TRUE(loja->isSelectedTag());
    // A selected chip is filled with its tag colour and the dot turns white so it stays visible.
    EXPECT_EQ(loja->backgroundColor(), QColor::fromRgba(4283215696u));
    EXPECT_EQ(loja->dotColor(), QColor(Qt::white));
    untagged->click();
    // "Untagged" uses its own fixed colour when selected.
    EXPECT_EQ(untagged->backgroundColor(), QColor::fromRgba(kUntaggedColor));

    // A chip's menu opens during the click itself.
    QTest::mouseClick(untagged, Qt::RightButton);
    EXPECT_EQ(openRoute(), nullptr);
}

TEST_F(AbPageTest, ARightClickOrALongPressOpensTheChipMenu)
{
    // A virtual clock replaces real time, so the long press can be timed to the millisecond.
    auto clock = std::make_unique<testsupport::VirtualClock>();
    testsupport::VirtualClock* time = clock.get();
    w->ctx().setClock(std::move(clock));
    makePage();
    pulled();
    const QStringList expected{t("Rename"), t("Change Color"), t("Delete")};

    QTest::mouseClick(chip("casa"), Qt::RightButton);
    ASSERT_TRUE(spinUntil([&] { return openRoute() != nullptr; }));
    EXPECT_EQ(rowTexts(openRoute()->menu()->items()), expected);
    closeMenus();
    // A right click opens the menu without selecting the tag.
    EXPECT_FALSE(chip("casa")->isSelectedTag()) << "a right click is no tap";

    AddressBookTag* casa = chip("casa");
    QTest::mousePress(casa, Qt::LeftButton);
    // One millisecond short of the platform's press-and-hold interval, no menu has opened yet.
    time->advance(QGuiApplication::styleHints()->mousePressAndHoldInterval() - 1);
    EXPECT_EQ(openRoute(), nullptr);
    // Reaching the full interval opens the menu while the button is still held.
    time->advance(1);
    ASSERT_TRUE(spinUntil([&] { return openRoute() != nullptr; }));
    QTest::mouseRelease(casa, Qt::LeftButton);
    EXPECT_FALSE(casa->isSelectedTag()) << "the release after a long press is no tap";
    EXPECT_EQ(rowTexts(openRoute()->menu()->items()), expected);
}

TEST_F(AbPageTest, RenameRecolourAndDeleteSendTheirRequestsAndTheSameColourSendsNothing)
{
    makePage();
    pulled();
    // Right-clicks the chip and returns the rows of the menu that opens, or an empty list if none
    // opens.
    auto openChipMenu = [&](const char* name) {
        QTest::mouseClick(chip(name), Qt::RightButton);
        spinUntil([&] { return openRoute() != nullptr; });
        return openRoute() ? openRoute()->menu()->items() : QList<QWidget*>{};
    };
    clickRow(openChipMenu("loja"), t("Rename"));
    CustomAlertDialog* d = waitDialog();
    ASSERT_NE(d, nullptr);
    auto* field = d->findChild<QLineEdit*>("renameField");
    auto* error = d->findChild<QLabel*>("renameError");
    EXPECT_EQ(field->text(), "loja");
    struct Case {
        const char* typed;
        const char* error;
    };
    // Names are trimmed before checking: blank or whitespace-only input is refused as empty, and "
    // casa " is refused as a name that already exists.
    for (const Case& c : {Case{"", "Can not be empty"}, Case{"   ", "Can not be empty"}, Case{"casa", "Already exists"},
                          Case{" casa ", "Already exists"}}) {
        SCOPED_TRACE(c.typed);
        field->setText(c.typed);
        ok(d)->click();
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text(), t(c.error));
        // A refused name keeps the dialog open with the error shown.
        EXPECT_EQ(dialog(), d) << "stays open";
    }
    // Only surrounding blanks: accepted, and nothing to rename.
    fake.clearReceived();
    // "  loja " trims to the current name: the dialog closes and sends no request.
    field->setText("  loja ");
    ok(d)->click();
    ASSERT_TRUE(closed());
    settle();
    EXPECT_TRUE(fake.received("PUT", "/api/ab/tag/rename/p1").empty());

    clickRow(openChipMenu("loja"), t("Rename"));
    d = waitDialog();
    d->findChild<QLineEdit*>("renameField")->setText(" deposito ");
    ok(d)->click();
    ASSERT_TRUE(spinUntil([&] { return !fake.received("PUT", "/api/ab/tag/rename/p1").empty(); }));
    // The new name is sent trimmed, together with the old name.
    EXPECT_EQ(bodies("PUT", "/api/ab/tag/rename/p1"), (QList<QJsonValue>{QJsonObject{{"old", "loja"}, {"new", "deposito"}}}));
    ASSERT_TRUE(spinUntil([&] { return chipNames().contains("deposito"); }));

    // The colour picker: OK on the start colour, Cancel on another, then OK on a new one.
    fake.clearReceived();
    const quint32 blue = 0xFF2196F3;  // casa is 0xFFF44336
    // The first pass presses OK on the starting colour; the second cancels a blue pick, then
    // reopens and confirms it.
    for (bool pickBlue : {false, true}) {
        clickRow(openChipMenu("casa"), t("Change Color"));
        d = waitDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->findChild<QPushButton*>("primaryColorMode")->text(), t("Primary Color"));
        EXPECT_EQ(d->findChild<QPushButton*>("hsvColorMode")->text(), t("HSV Color"));
        if (pickBlue) {
            for (auto* swatch : d->findChildren<QToolButton*>("colorSwatch")) {
                if (swatch->property("rgba").toUInt() == blue) {
                    swatch->click();
                }
            }
            // The outline button cancels, and the single update body expected below shows that the
            // cancel sent nothing.
            d->findChild<QPushButton*>("dialogButtonOutline")->click();
            ASSERT_TRUE(closed());
            clickRow(openChipMenu("casa"), t("Change Color"));
            d = waitDialog();
            for (auto* swatch : d->findChildren<QToolButton*>("colorSwatch")) {
                if (swatch->property("rgba").toUInt() == blue) {
                    swatch->click();
                }
            }
        }
        ok(d)->click();
        ASSERT_TRUE(closed());
        if (pickBlue) {
            ASSERT_TRUE(spinUntil([&] { return !fake.received("PUT", "/api/ab/tag/update/p1").empty(); }));
        } else {
            settle();
            // OK on the unchanged colour sends no update.
            EXPECT_TRUE(fake.received("PUT", "/api/ab/tag/update/p1").empty());
        }
    }
    // The colour is sent as an integer: 0xFF2196F3 is 4280391411.
    EXPECT_EQ(bodies("PUT", "/api/ab/tag/update/p1"), (QList<QJsonValue>{QJsonObject{{"name", "casa"}, {"color", qint64(blue)}}}));

    clickRow(openChipMenu("casa"), t("Delete"));
    ASSERT_TRUE(spinUntil([&] { return !fake.received("DELETE", "/api/ab/tag/p1").empty(); }));
    // The body is a JSON array of tag names to delete.
    EXPECT_EQ(bodies("DELETE", "/api/ab/tag/p1"), (QList<QJsonValue>{QJsonArray{"casa"}}));
    EXPECT_EQ(dialog(), nullptr) << "no confirmation";
    EXPECT_TRUE(spinUntil([&] { return !chipNames().contains("casa"); }));
}

// --- the add dialogs ---------------------------------------------------------------------------

TEST_F(AbPageTest, AddTagSplitsAtSeparatorsAndRefusesUntagged)
{
    makePage();
    pulled();
    struct Case {
        const char* typed;
        QStringList sent;  // empty with `refused`: the dialog stays
        bool refused;
    };
    const Case cases[] = {
        {"a, b;c  d", {"a", "b", "c", "d"}, false},
        {"novo Untagged", {}, true},
        {",e;", {"e"}, false},
        {"   ", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        fake.clearReceived();
        clickRow(openPanelMenu(), t("Add Tag"));
        CustomAlertDialog* d = waitDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(dialogTitle(d), t("Add Tag"));
        EXPECT_EQ(d->findChild<QLabel*>("addTagTip")->text(), t("whitelist_sep"));
        QTest::keyClicks(d->findChild<QLineEdit*>("addTagField"), c.typed);
        ok(d)->click();
        if (c.refused) {
            ASSERT_TRUE(spinUntil([&] { return toasts().contains("Tag name cannot be \"Untagged\""); }));
            CustomAlertDialog* still = dialog();
            ASSERT_NE(still, nullptr);
            // The typed text is kept so the user can correct it.
            EXPECT_EQ(still->findChild<QLineEdit*>("addTagField")->text(), c.typed);
            EXPECT_FALSE(still->findChild<QProgressBar*>("dialogProgress")->isVisible());
            w->dm().dismissAll();
            settle();
            EXPECT_TRUE(fake.received("POST", "/api/ab/tag/add/p1").empty());
            continue;
        }
        ASSERT_TRUE(closed());
        // One POST per tag, in typed order, read back through the names() helper.
        EXPECT_TRUE(spinUntil([&] { return names(bodies("POST", "/api/ab/tag/add/p1")) == c.sent; }))
            << names(bodies("POST", "/api/ab/tag/add/p1")).join(",").toStdString();
    }
}

TEST_F(AbPageTest, AddIdOnASharedBookSendsThePasswordAsTypedAndThePersonalBookHasNoPasswordRow)
{
    makePage();
    pulled();
    struct Case {
        const char* book;
        const char* guid;
        const char* password;
        bool passwordRow;
        QJsonObject sent;
    };
    const Case cases[] = {
        {"Financeiro", "s2", " s3nha", true,
         QJsonObject{{"id", "123456789"}, {"alias", "Caixa"}, {"tags", QJsonArray{"x"}}, {"password", " s3nha"}, {"note", "fundos"}}},
        {"Financeiro", "s2", "", true, QJsonObject{{"id", "123456780"}, {"alias", "Caixa"}, {"tags", QJsonArray{"x"}}, {"note", "fundos"}}},
        {"My address book", "p1", "", false,
         QJsonObject{{"id", "123456789"}, {"alias", "Caixa"}, {"tags", QJsonArray{"casa"}}, {"note", "fundos"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.book) + " password '" + c.password + "'");
        waitForTask(ab().setCurrentName(c.book));
        fake.clearReceived();
        clickRow(openPanelMenu(), t("Add ID"));
        CustomAlertDialog* d = waitDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(dialogTitle(d), t("Add ID"));
        auto* password = d->findChild<QLineEdit*>("addIdPassword");
        EXPECT_EQ(password != nullptr, c.passwordRow);
        EXPECT_EQ(d->findChild<QWidget*>("shareWarning") != nullptr, c.passwordRow);
        auto* id = d->findChild<QLineEdit*>("addIdId");
        const QString typedId = c.sent.value("id").toString();
        QTest::keyClicks(id, typedId);
        // The field groups the digits as they are typed: "123456789" shows as "123 456 789", while
        // the body gets the ID without spaces.
        EXPECT_EQ(id->text(), typedId.left(3) + " " + typedId.mid(3, 3) + " " + typedId.mid(6)) << "grouped as typed";
        QTest::keyClicks(d->findChild<QLineEdit*>("addIdAlias"), " Caixa ");
        if (password) {
            EXPECT_EQ(password->echoMode(), QLineEdit::Password);
            QTest::keyClicks(password, c.password);
        }
        QTest::keyClicks(d->findChild<NoteEdit*>("addIdNote")->edit(), "fundos");
        auto* grid = d->findChild<TagChipGrid*>();
        ASSERT_NE(grid, nullptr);
        // Taps the last chip in the dialog's grid: "x" on Financeiro, "casa" on the personal book.
        grid->chips().last()->click();
        ok(d)->click();
        ASSERT_TRUE(closed());
        const QString path = QString("/api/ab/peer/add/") + c.guid;
        EXPECT_EQ(bodies("POST", path.toUtf8()), QList<QJsonValue>{c.sent});
    }
}

TEST_F(AbPageTest, AddIdRefusesAKnownIdShowsTheModelsErrorAndDoesNotOpenOnAFullBook)
{
    makePage();
    pulled();
    fake.clearReceived();
    clickRow(openPanelMenu(), t("Add ID"));
    CustomAlertDialog* d = waitDialog();
    ASSERT_NE(d, nullptr);
    // "111" is an ID already present in the personal book.
    QTest::keyClicks(d->findChild<QLineEdit*>("addIdId"), "111");
    ok(d)->click();
    QLabel* error = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // The dialog is found again on each poll, and the error label must be visible.
        d = dialog();
        error = d ? d->findChild<QLabel*>("addIdError") : nullptr;
        return error && error->isVisible();
    }));
    EXPECT_EQ(error->text(), t("Already exists"));
    EXPECT_TRUE(fake.received("POST", "/api/ab/peer/add/p1").empty());

    // The server answers 200 but with an error field; the dialog must show that message.
    fake.script(fake_api::scripted("POST", "/api/ab/peer/add/p1", 200, R"({"error":"Peer limit"})"));

    auto* id = d->findChild<QLineEdit*>("addIdId");
    dialogtest::retype(id, "555");
    ok(d)->click();
    ASSERT_TRUE(spinUntil([&] {
        d = dialog();
        error = d ? d->findChild<QLabel*>("addIdError") : nullptr;
        return error && error->isVisible() && error->text() == "Peer limit";
    }));
    // The progress bar is hidden again once the request has failed.
    EXPECT_FALSE(d->findChild<QProgressBar*>("dialogProgress")->isVisible());

    // An empty ID closes without a request.
    fake.clearReceived();
    // A blank ID after trimming counts as empty, so the dialog closes without a request.
    dialogtest::retype(d->findChild<QLineEdit*>("addIdId"), "  ");
    ok(d)->click();
    ASSERT_TRUE(closed());
    EXPECT_TRUE(fake.received("POST", "/api/ab/peer/add/p1").empty());

    // A full book: the model's red toast, no dialog.
    ab().maxPeerOneAb = 2;
    clickRow(openPanelMenu(), t("Add ID"));
    ASSERT_TRUE(spinUntil([&] { return toasts().contains(t("exceed_max_devices")); }));
    EXPECT_EQ(dialog(), nullptr);
}

// --- as a new user goes through it ---------------------------------------------------------------

TEST_F(AbPageTest, ANewUserLogsInPicksABookAddsAnIdTagsItAndFiltersByTheTag)
{
    makePage();
    page->findChild<QPushButton*>("abLogin")->click();
    QWidget* login = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (login = w->dm().viewOf("login-dialog")) != nullptr; }));
    QTest::keyClicks(login->findChild<QWidget*>("loginUserName")->findChild<QLineEdit*>("dialogFieldEdit"), "ana");
    QTest::keyClicks(login->findChild<QWidget*>("loginPassword")->findChild<QLineEdit*>("dialogFieldEdit"), "pw-ana");
    login->findChild<QPushButton*>("loginButton")->click();
    // Login plus the first pulls go through the dialog and the network, hence the longer timeout.
    ASSERT_TRUE(spinUntil([&] { return page->bookSelector()->isVisibleTo(page); }, 10000));
    ASSERT_TRUE(spinUntil([&] { return cardIds().size() == 2; })) << cardIds().join(",").toStdString();

    // The shared book Financeiro, from the selector's list.
    SearchableDropdown* selector = page->bookSelector();
    QTest::mouseClick(selector->findChild<QAbstractButton*>("dropdownButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return selector->isListOpen(); }));
    QTest::keyClicks(selector->searchBox(), "fin");
    QListWidget* list = selector->list();
    int row = -1;
    // After typing "fin" only one book row stays visible; the last visible row is the one to
    // click.
    for (int i = 0; i < list->count(); ++i) {
        if (!list->item(i)->isHidden()) {
            row = i;
        }
    }
    ASSERT_GE(row, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    ASSERT_TRUE(spinUntil([&] { return cardIds() == QStringList{"444"}; }));
    // The login's own pulls end first: a change made while its book is still pulling is not
    // re-read by that pull.
    ASSERT_TRUE(spinUntil([&] { return !ab().pulling && !ab().current().pulling; }));

    // A new ID, then a new tag, then the tag on the new peer through its card's menu.
    clickRow(openPanelMenu(), t("Add ID"));
    CustomAlertDialog* d = waitDialog();
    ASSERT_NE(d, nullptr);
    QTest::keyClicks(d->findChild<QLineEdit*>("addIdId"), "777888999");
    ok(d)->click();
    ASSERT_TRUE(closed());
    // In the directory's sort order, whichever it is.
    ASSERT_TRUE(spinUntil([&] {
        QStringList ids = cardIds();
        ids.sort();
        return ids == QStringList{"444", "777888999"};
    })) << cardIds().join(",").toStdString();

    clickRow(openPanelMenu(), t("Add Tag"));
    d = waitDialog();
    // Adds the tag through the same dialog a user would use.
    QTest::keyClicks(d->findChild<QLineEdit*>("addTagField"), "vip");
    ok(d)->click();
    ASSERT_TRUE(closed());
    // The new tag is appended after the book's existing tag.
    ASSERT_TRUE(spinUntil([&] { return chipNames() == QStringList{"Untagged", "x", "vip"}; }));

    BasePeerCard* card = nullptr;
    for (BasePeerCard* c : page->peersView()->cards()) {
        if (c->peer().id == "777888999") {
            card = c;
        }
    }
    ASSERT_NE(card, nullptr);
    // Clicks inside the card's more button to open that card's menu.
    QTest::mouseClick(card->findChild<MoreButton*>(), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(spinUntil([&] { return openRoute() != nullptr; }));
    clickRow(openRoute()->menu()->items(), t("Edit Tag"));
    d = waitDialog();
    ASSERT_NE(d, nullptr);
    for (AddressBookTag* chip : d->findChild<TagChipGrid*>()->chips()) {
        if (chip->name() == "vip") {
            chip->click();
        }
    }
    ok(d)->click();
    ASSERT_TRUE(closed());
    // The tag is applied through a peer update request; the message reports how many of those
    // reached the server.
    ASSERT_TRUE(spinUntil([&] { return ab().getPeerTags("777888999") == QStringList{"vip"}; }))
        << ab().getPeerTags("777888999").join(",").toStdString() << " after "
        << fake.received("PUT", "/api/ab/peer/update/s2").size() << " updates";

    // Filtering by the new tag leaves only the peer that carries it.
    chip("vip")->click();
    EXPECT_TRUE(spinUntil([&] { return cardIds() == QStringList{"777888999"}; })) << cardIds().join(",").toStdString();
}

TEST_F(AbPageTest, ThePeersPaneFillsTheRowAndALongTagChipStaysInsideThePanel)
{
    // Long enough to exceed the panel's width, so the chip must be cut.
    const QString longTag = QStringLiteral("etiqueta-de-um-cliente-com-um-nome-comprido-demais-para-o-painel");
    fake.setBookTags("p1", QStringLiteral(R"([{"name":"loja","color":4283215696},{"name":"%1","color":4294198070}])")
                               .arg(longTag)
                               .toStdString());
    makePage();
    pulled();
    ASSERT_TRUE(spinUntil([&] { return chip(longTag) != nullptr && !cardIds().isEmpty(); }));
    page->layout()->activate();
    QWidget* pane = page->peersView();
    auto* panel = page->findChild<QWidget*>("abTagsPanel");
    const QRect paneRect(pane->mapTo(page, QPoint(0, 0)), pane->size());
    // The peers pane takes the rest of the row beside the panel, within a 40-pixel allowance.
    EXPECT_GT(paneRect.width(), page->width() - panel->width() - 40) << "the pane shrank to its cards";
    EXPECT_GT(paneRect.bottom(), page->height() - 40) << "the pane stops short of the bottom";
    BasePeerCard* first = page->peersView()->cards().first();
    const QPoint at = first->mapTo(pane, QPoint(0, 0));
    EXPECT_LT(at.x(), 24) << "cards start at the pane's left";
    EXPECT_LT(at.y(), 24) << "cards start at the pane's top";

    // Chips wrap inside the panel; a tag longer than the panel is cut there, not past its edge.
    TagChipGrid* grid = page->tagGrid();
    // Each chip's rectangle, in the panel's coordinates, must lie inside the panel.
    for (AddressBookTag* c : grid->chips()) {
        SCOPED_TRACE(c->name().toStdString());
        const QRect r(c->mapTo(panel, QPoint(0, 0)), c->size());
        EXPECT_TRUE(panel->rect().contains(r)) << "chip at " << r.x() << "," << r.y() << " " << r.width() << "x"
                                               << r.height() << " in a panel " << panel->width() << " wide";
    }
    // A cut chip is narrower than the width it asks for.
    EXPECT_LT(chip(longTag)->width(), chip(longTag)->sizeHint().width()) << "the long tag is cut to the panel";
}
