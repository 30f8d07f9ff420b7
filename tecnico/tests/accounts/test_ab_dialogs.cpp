// The address-book dialogs of the peer cards and the peer tab page against the fake API server:
// adding peers to a book, choosing tags, the note and the shared password, with the requests
// each sends; and the page's controls of options the build fixes.
#include <QAbstractItemView>
#include <QCompleter>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "ab_page_fixture.h"
#include "desktop/widgets/peer_dialogs.h"
#include "qt_printers.h"

using namespace abtest;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// Gives the peer a hash and a password as well as an alias, so the add tests can check that the
// alias is sent and the secrets are not.
Peer peerWithSecrets(const char* id)
{
    Peer p;
    p.id = id;
    p.hash = "h";
    p.password = "pw";
    p.alias = "Recepcao";
    return p;
}

} // namespace

TEST_F(AbPageTest, AddingToABookWithOnlyThePersonalBookAddsAtOnceWithoutSecrets)
{
    // With an empty shared-profile list, the personal book is the only book, so the add call opens
    // no dialog and posts straight to the personal book's path.
    fake.setSharedProfiles("[]");
    pulled();
    ASSERT_EQ(ab().addressBookNames(), QStringList{"My address book"});
    // Clearing the pull's requests here makes the count of add bodies below cover only this add.
    fake.clearReceived();
    addPeersToAbDialog(w->ctx(), {peerWithSecrets("555")});
    ASSERT_TRUE(spinUntil([&] { return toasts().contains(t("Successful")); }));
    EXPECT_EQ(dialog(), nullptr);
    // Exactly one body is expected: id and alias pass through, while hash and password are dropped
    // before sending.
    const auto sent = bodies("POST", "/api/ab/peer/add/p1");
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject peer = sent[0].toObject();
    EXPECT_EQ(peer.value("id").toString(), "555");
    EXPECT_EQ(peer.value("alias").toString(), "Recepcao");
    EXPECT_FALSE(peer.contains("hash"));
    EXPECT_FALSE(peer.contains("password"));
}

TEST_F(AbPageTest, TheAddDialogOffersTheWritableBooksLessTheCurrentOneOnTheBookTab)
{
    // The rules are 1, 2 and 3; the cases expect Suporte (rule 1) never to be offered, so only
    // Financeiro and Loja join the personal book as writable.
    fake.setSharedProfiles(R"([{"guid":"s1","name":"Suporte","rule":1},{"guid":"s2","name":"Financeiro","rule":2},
                               {"guid":"s3","name":"Loja","rule":3}])");
    pulled();
    struct Case {
        const char* name;
        int tab;
        QStringList offered;  // empty: no dialog
        const char* selected;
    };
    // On tab 0 the current personal book is offered and preselected; on tab 3 it is left out, and
    // the first remaining writable book, Financeiro, is preselected instead.
    const Case cases[] = {
        {"recent tab: every writable book, the current one chosen", 0, {"My address book", "Financeiro", "Loja"},
         "My address book"},
        {"book tab: the current one left out", 3, {"Financeiro", "Loja"}, "Financeiro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ffi().peerTabModel.setCurrentTab(c.tab);
        addPeersToAbDialog(w->ctx(), {peerWithSecrets("555")});
        CustomAlertDialog* d = waitDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(dialogTitle(d), t("Add to address book"));
        auto* dropdown = d->findChild<SearchableDropdown*>();
        QStringList offered;
        for (const DropdownItem& item : dropdown->items()) {
            offered << item.value;
        }
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(dropdown->currentValue(), c.selected);
        // The field shows the translated name of the chosen value, so the personal book's stored
        // name and its shown text can differ.
        EXPECT_EQ(dropdown->fieldText(), ab().translatedName(c.selected));
        // Dismissing the dialog and waiting for it to close keeps the next case's waitDialog from
        // finding this case's dialog.
        w->dm().dismissAll();
        ASSERT_TRUE(closed());
    }

    // Only the current book writable on the book tab: nothing opens.
    fake.setSharedProfiles(R"([{"guid":"s1","name":"Suporte","rule":1}])");
    // After re-pulling with only the read-only Suporte shared, the list holds two books, and the
    // personal one is the only writable book; with it current on tab 3, nothing is left to offer.
    waitForTask(ab().pullAb(ForcePullAb::listAndCurrent));
    ASSERT_TRUE(spinUntil([&] { return ab().addressBookNames().size() == 2; }));
    ffi().peerTabModel.setCurrentTab(3);
    addPeersToAbDialog(w->ctx(), {peerWithSecrets("555")});
    // One event pass gives any dialog the chance to appear before the test checks that none did.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(AbPageTest, TheAddDialogRefusesATypedNameAndStaysOpenOnTheBooksRefusal)
{
    pulled();
    ffi().peerTabModel.setCurrentTab(0);
    fake.clearReceived();
    addPeersToAbDialog(w->ctx(), {peerWithSecrets("555")});
    CustomAlertDialog* d = waitDialog();
    ASSERT_NE(d, nullptr);
    auto* dropdown = d->findChild<SearchableDropdown*>();
    // "Finan" matches no book's name, so OK brings the model's "illegal address book name" toast
    // and the dialog stays open; only a picked item is accepted.
    dialogtest::retype(dropdown->field(), "Finan");
    ok(d)->click();
    ASSERT_TRUE(spinUntil([&] { return toasts().contains("illegal address book name: Finan"); }));
    EXPECT_EQ(dialog(), d);

    // The typing narrowed the list; picking sets the field to the book's shown name.
    EXPECT_EQ(dropdown->shownValues(), QStringList{"Financeiro"}) << dropdown->shownValues().join(",").toStdString();
    dropdown->openList();
    QAbstractItemView* list = dropdown->field()->completer()->popup();
    // Once the list is open, the popup is expected to hold two rows, and the second row is the one
    // clicked as Financeiro.
    ASSERT_TRUE(spinUntil([&] { return list->isVisible() && list->model()->rowCount() == 2; }));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    ASSERT_EQ(dropdown->fieldText(), "Financeiro");
    // The reply is a 200 whose body carries an error, and it still counts as a refusal: the error
    // text becomes the toast and the progress bar is hidden again.
    fake.script(fake_api::scripted("POST", "/api/ab/peer/add/s2", 200, R"({"error":"Peer limit"})"));
    ok(d)->click();
    ASSERT_TRUE(spinUntil([&] { return toasts().contains("Peer limit"); }));
    EXPECT_EQ(dialog(), d) << "a refusal keeps the dialog";
    EXPECT_FALSE(d->findChild<QProgressBar*>("dialogProgress")->isVisible());

    // The second click succeeds, so the scripted refusal applied to one request only; two bodies
    // reached s2, one refused and one accepted.
    ok(d)->click();
    ASSERT_TRUE(closed());
    EXPECT_EQ(bodies("POST", "/api/ab/peer/add/s2").size(), 2);
    EXPECT_TRUE(toasts().contains(t("Successful")));
}

TEST_F(AbPageTest, TheTagDialogStartsWithTheGivenTagsAndHandsOverTheChosenOnes)
{
    pulled();
    struct Case {
        const char* name;
        QStringList start;
        QStringList taps;
        QStringList chosen;
    };
    const Case cases[] = {
        {"from the selection bar: none chosen, OK clears", {}, {}, {}},
        {"from a card: its tags, one taken out, one added", {"loja"}, {"loja", "casa"}, {"casa"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shared optional tells "callback never ran" apart from "ran with an empty list",
        // which the first case expects.
        auto got = std::make_shared<std::optional<QStringList>>();
        editAbTagDialog(w->ctx(), c.start, [got](QStringList tags) -> QCoro::Task<void> {
            *got = tags;
            co_return;
        });
        CustomAlertDialog* d = waitDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(dialogTitle(d), t("Edit Tag"));
        auto* grid = d->findChild<TagChipGrid*>();
        QStringList shown;
        // Each of the book's tags is shown as a chip without an action menu, and a chip starts
        // selected only if its tag was in the starting list.
        for (AddressBookTag* chip : grid->chips()) {
            shown << chip->name();
            EXPECT_FALSE(chip->hasActionMenu());
            EXPECT_EQ(chip->isSelectedTag(), c.start.contains(chip->name()));
        }
        EXPECT_EQ(shown, (QStringList{"loja", "casa"}));
        // A tap toggles a chip: in the second case, tapping loja deselects it and tapping casa
        // selects it, which leaves only casa chosen.
        for (const QString& tap : c.taps) {
            for (AddressBookTag* chip : grid->chips()) {
                if (chip->name() == tap) {
                    chip->click();
                }
            }
        }
        ok(d)->click();
        ASSERT_TRUE(closed());
        ASSERT_TRUE(got->has_value());
        EXPECT_EQ(**got, c.chosen);
    }
}

TEST_F(AbPageTest, TheNoteTakesThreeHundredCharactersAndIsSavedAsItStands)
{
    pulled();
    // Storing a note first lets the test check that the dialog opens with the current note filled
    // in.
    waitForTask(ab().changeNote("111", "antiga"));
    fake.clearReceived();
    editAbPeerNoteDialog(w->ctx(), "111");
    CustomAlertDialog* d = waitDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dialogTitle(d), t("Edit note"));
    QPlainTextEdit* edit = d->findChild<NoteEdit*>()->edit();
    EXPECT_EQ(edit->toPlainText(), "antiga");
    // Selecting all makes the typed characters replace "antiga" instead of being appended to it.
    edit->selectAll();
    QTest::keyClicks(edit, QString(299, 'n'));
    // After 299 characters only one more fits, so "x" is kept as the 300th and "y" is dropped.
    QTest::keyClicks(edit, "xy");
    EXPECT_EQ(edit->toPlainText(), QString(299, 'n') + "x") << "no 301st character";
    edit->moveCursor(QTextCursor::Start);
    QTest::keyClicks(edit, "z");
    EXPECT_EQ(edit->toPlainText(), QString(299, 'n') + "x") << "nor one typed in front";
    // A 302-character replacement is cut to its first 300, which leaves a single "a" after the 299
    // n's.
    edit->setPlainText(QString(299, 'n') + "abc");
    EXPECT_EQ(edit->toPlainText(), QString(299, 'n') + "a") << "a longer replacement keeps its first characters";
    ok(d)->click();
    ASSERT_TRUE(closed());
    const auto sent = bodies("PUT", "/api/ab/peer/update/p1");
    ASSERT_EQ(sent.size(), 1);
    // The update body holds only the id and the note, sent to the personal book's path.
    EXPECT_EQ(sent[0].toObject(), (QJsonObject{{"id", "111"}, {"note", QString(299, 'n') + "a"}}));
}

TEST_F(AbPageTest, TheSharedPasswordDialogSavesOnlyATextAndRemovesOnlyAPassword)
{
    pulled();
    // With Financeiro current, the password updates are expected at s2, the guid behind that name.
    waitForTask(ab().setCurrentName("Financeiro"));
    struct Case {
        const char* name;
        const char* existing;
        const char* typed;
        const char* button;  // "OK", "Enter" or "Remove"
        const char* sent;    // none: nothing sent
    };
    // Trailing spaces are not trimmed: " s3nha " is sent exactly as typed. Remove sends an empty
    // string to clear the password.
    const Case cases[] = {
        {"empty: OK does nothing", "", "", "OK", nullptr},
        {"empty: Enter does nothing", "", "", "Enter", nullptr},
        {"a new password as typed", "", " s3nha ", "OK", " s3nha "},
        {"Enter saves the same", "", "abc", "Enter", "abc"},
        {"Remove clears a password", "velha", "", "Remove", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        peer.id = "444";
        peer.password = c.existing;
        fake.clearReceived();
        setSharedAbPasswordDialog(w->ctx(), "Financeiro", peer);
        CustomAlertDialog* d = waitDialog();
        ASSERT_NE(d, nullptr);
        // The title depends on whether the peer already has a password; the field stays empty
        // either way.
        EXPECT_EQ(dialogTitle(d), t(*c.existing ? "Change Password" : "Set shared password"));
        auto* field = d->findChild<QLineEdit*>("sharedPasswordField");
        EXPECT_TRUE(field->text().isEmpty()) << "never prefilled";
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d->findChild<QPushButton*>("removeButton") != nullptr, *c.existing != 0);
        EXPECT_NE(d->findChild<QWidget*>("shareWarning"), nullptr);
        QTest::keyClicks(field, c.typed);
        // OK is enabled only once something is typed, so an empty field blocks both OK and Enter.
        EXPECT_EQ(ok(d)->isEnabled(), *c.typed != 0);
        if (QString(c.button) == "Remove") {
            d->findChild<QPushButton*>("removeButton")->click();
        } else if (QString(c.button) == "Enter") {
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            ok(d)->click();
        }
        // When nothing should be sent, the dialog must still be open with no PUT recorded; it is
        // dismissed by hand before the next case.
        if (!c.sent) {
            QCoreApplication::processEvents();
            EXPECT_EQ(dialog(), d) << "still open";
            EXPECT_TRUE(fake.received("PUT", "/api/ab/peer/update/s2").empty());
            w->dm().dismissAll();
            ASSERT_TRUE(closed());
            continue;
        }
        ASSERT_TRUE(closed());
        const auto sent = bodies("PUT", "/api/ab/peer/update/s2");
        ASSERT_EQ(sent.size(), 1);
        // The body carries only the id and the password, so Remove clears the password with an
        // empty string.
        EXPECT_EQ(sent[0].toObject(), (QJsonObject{{"id", "444"}, {"password", c.sent}}));
        EXPECT_TRUE(spinUntil([&] { return toasts().contains(t("Successful")); }));
    }
}

TEST_F(AbPageTest, TheSharedPasswordDialogClosesAlsoWhenTheBookRefuses)
{
    pulled();
    waitForTask(ab().setCurrentName("Financeiro"));
    // The refusal comes as a 403 with an error word; unlike the add dialog, this dialog closes
    // anyway and shows the book's error instead of success.
    fake.script(fake_api::scripted("PUT", "/api/ab/peer/update/s2", 403, R"({"error":"No permission"})"));
    Peer peer;
    peer.id = "444";
    setSharedAbPasswordDialog(w->ctx(), "Financeiro", peer);
    CustomAlertDialog* d = waitDialog();
    ASSERT_NE(d, nullptr);
    QTest::keyClicks(d->findChild<QLineEdit*>("sharedPasswordField"), "x");
    ok(d)->click();
    ASSERT_TRUE(closed());
    EXPECT_TRUE(spinUntil([&] { return toasts().contains("No permission"); })) << "the book's own red toast";
    EXPECT_FALSE(toasts().contains(t("Successful")));
}

TEST(AbPageFixed, OptionsTheBuildFixesLeaveTheirControlsDisabled)
{
    // This test builds its own server and window because the fixed options come from the scenario
    // JSON handed to the window when it is built.
    fake_api::Server fake;
    fake.addUser(accounttest::user("ana", "pw-ana"));
    fake.setPersonalGuid("p1");
    fake.setSharedProfiles(R"([{"guid":"s2","name":"Financeiro","rule":2}])");
    fake.start();
    QJsonObject scenario{{"api_server", QString::fromStdString(fake.base())},
                         {"fixed_options", QJsonArray{"current-ab-name", "sync-ab-with-recent-sessions",
                                                      "filter-ab-by-intersection"}}};
    dialogtest::DialogWindow w(QJsonDocument(scenario).toJson());
    auto& engine = w.standIn.engine();
    // The token issued by the fake server for ana is stored so the pull below is authorised as
    // her.
    waitForTask(engine.mainSetLocalOption("access_token", QString::fromStdString(fake.issueToken("ana"))));
    w.ffi->userModel.userName.setValue("ana");
    auto* page = new AddressBook(w.ctx(), w.page);
    page->show();
    waitForTask(w.ffi->abModel.pullAb(ForcePullAb::listAndCurrent));
    // Once the pull lists the books the selector becomes visible; it stays disabled because
    // current-ab-name is a fixed option.
    ASSERT_TRUE(spinUntil([&] { return page->bookSelector()->isVisibleTo(page); }));
    EXPECT_FALSE(page->bookSelector()->isEnabled());

    QTest::mouseClick(page->moreButton(), Qt::LeftButton, {}, QPoint(8, 8));
    PopupMenuRoute* route = nullptr;
    // The more button opens its menu asynchronously, so the test polls the window for a menu route
    // that reports itself open.
    ASSERT_TRUE(spinUntil([&] {
        for (auto* r : w.window->findChildren<PopupMenuRoute*>()) {
            if (r->isOpen()) {
                route = r;
            }
        }
        return route != nullptr;
    }));
    QStringList disabled;
    for (QWidget* row : route->menu()->items()) {
        if (auto* box = row->findChild<QCheckBox*>(); box && !box->isEnabled()) {
            // A row counts only if its checkbox is disabled; the row text is compared from its
            // fifth character on.
            disabled << menuRowText(row).mid(4);
        }
    }
    const auto t = [&](const char* key) { return translate(w.ctx(), key); };
    // Of the three fixed options, only the two menu checkboxes show up here; current-ab-name is
    // covered by the disabled selector above.
    EXPECT_EQ(disabled, (QStringList{t("Sync with recent sessions"), t("Filter by intersection")}));
    // Closing the menu and the page, then clearing the stored token, undoes what this test set up.
    route->pop();
    delete page;
    waitForTask(engine.mainSetLocalOption("access_token", ""));
}
