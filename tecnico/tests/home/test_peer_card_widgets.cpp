// Peer cards placed directly in the main window: what each layout shows, the tag dots, the
// gestures, the menus of every kind and what their entries change in the stand-in.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <set>

#include "../windows/windows_fixture.h"
#include "book_server.h"
#include "peer_test_support.h"
#include "common/detached.h"
#include "common/peer_card_rules.h"
#include "common/peer_card_ui.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/overlay.h"
#include "desktop/pages/connection_page.h"
#include "desktop/widgets/address_book_tag.h"
#include "desktop/widgets/menu_entries.h"
#include "desktop/widgets/peer_card.h"
#include "desktop/widgets/peer_dialogs.h"
#include "desktop/widgets/popup_menu.h"
#include "models/ffi_bundle.h"
#include "drawn_text.h"
#include "hostile_texts.h"
#include "qt_printers.h"
#include "shown_text.h"

using testsupport::spinUntil;
using testsupport::waitForTask;
using peertest::BookServer;
using peertest::closeMenus;
using peertest::okOf;
using peertest::openRoute;
using peertest::shown;
using wintest::Program;

namespace {

Peer makePeer(const QString& id, const QString& platform = QStringLiteral("Windows"), const QString& alias = {})
{
    Peer p;
    p.id = id;
    p.platform = platform;
    p.alias = alias;
    p.username = QStringLiteral("maria");
    p.hostname = QStringLiteral("caixa");
    return p;
}

template <typename Card>
Card* place(Program& p, const Peer& peer, PeerTabIndex tab)
{
    // Parents the card to the main window so it appears there; callers hold it in a unique_ptr, so
    // each case deletes its card before the next is placed. The tab argument decides which tab
    // rules the card follows, whatever its class.
    auto* card = new Card(p.ctx(), peer, tab, kPeerCardMenuPadding, p.ctx().topLevel());
    // The fixed position keeps the card on screen, so clicks at small offsets such as (30, 30)
    // land inside it.
    card->move(10, 10);
    card->show();
    return card;
}

QString labelText(const QWidget* card, const char* name)
{
    const auto* label = card->findChild<QLabel*>(name);
    return label && label->isVisibleTo(card) ? label->text() : QStringLiteral("<none>");
}

// What a row shows: its text ("---" for a divider, "> text" for a submenu).
QString rowText(QWidget* row)
{
    if (qobject_cast<PopupMenuDivider*>(row) || row->objectName() == QLatin1String("popupMenuDivider")) {
        return QStringLiteral("---");
    }
    // The RDP row is recognised by its own connect button and marked " [edit]", so it stays apart
    // from a plain entry with the same text.
    if (auto* rdp = row->findChild<QPushButton*>("rdpMenuConnect")) {
        return rdp->text() + QStringLiteral(" [edit]");
    }
    // Takes the first label with text, so an icon label or an empty label before it does not hide
    // the entry's name. Only a PopupSubMenuItem gets the "> " prefix.
    for (QLabel* l : row->findChildren<QLabel*>()) {
        if (!l->text().isEmpty()) {
            return (qobject_cast<PopupSubMenuItem*>(row) ? QStringLiteral("> ") : QString()) + l->text();
        }
    }
    // "?" marks a row with no text at all, so an unexpected row still shows up in the compared
    // list.
    return QStringLiteral("?");
}

// Opens the card's menu with its more button and waits for it.
QList<QWidget*> openMenu(BasePeerCard* card)
{
    // A card in multi-selection mode has no more button, so this yields an empty list rather than
    // failing here.
    auto* more = card->findChild<MoreButton*>();
    if (!more) {
        return {};
    }
    // The click lands at (10, 10) inside the more button, not on the card, so it opens the menu
    // instead of selecting or connecting.
    QTest::mouseClick(more, Qt::LeftButton, {}, QPoint(10, 10));
    QWidget* top = card->window();
    // The menu opens asynchronously on the card's window; if no route appears in time the empty
    // list makes the caller's comparison fail.
    if (!spinUntil([&] { return openRoute(top) != nullptr; })) {
        return {};
    }
    return openRoute(top)->menu()->items();
}

// Keeps the menu's order, so comparisons check the sequence of entries and dividers, not just
// which ones appear.
QStringList texts(const QList<QWidget*>& rows)
{
    QStringList out;
    for (QWidget* r : rows) {
        out << rowText(r);
    }
    return out;
}

// Returns the first row whose shown text matches exactly, prefixes included; nullptr when none
// matches, which clickRow then reports.
QWidget* rowNamed(const QList<QWidget*>& rows, const QString& text)
{
    for (QWidget* r : rows) {
        if (rowText(r) == text) {
            return r;
        }
    }
    return nullptr;
}

void clickRow(QWidget* row)
{
    // A fatal assertion here ends only this helper, not the test, so the caller carries on and its
    // later checks fail.
    ASSERT_NE(row, nullptr);
    auto* button = row->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    button->click();
}

// The toasts shown since the last call; they are taken away.
QStringList takeToasts(QWidget* top)
{
    QStringList out;
    for (QLabel* l : top->findChildren<QLabel*>("toastText")) {
        if (l->parentWidget() && l->parentWidget()->isVisible()) {
            out << l->text();
            // Hiding and deleting each counted toast means the next call reports only newer ones.
            // Tests call this at the end to drain what is left.
            l->parentWidget()->hide();
            l->parentWidget()->deleteLater();
        }
    }
    return out;
}

// Each test builds its own Program. The five watched engine calls are recorded, so tests can count
// them with overrides.calls() and reset the record with clearCalls().
struct Fixture {
    Program p{{}, wintest::kNeither, [](testsupport::EngineOverrides& o) {
                  o.watch("main_wol");
                  o.watch("main_create_shortcut");
                  o.watch("main_load_fav_peers");
                  o.watch("main_load_recent_peers");
                  o.watch("main_load_lan_peers");
              }};
    // The models the tests drive (books, tabs, user) are reached through the context's global FFI.
    FFI& ffi() { return *globalFFI(p.ctx()); }
    QString t(const char* key) { return translate(p.ctx(), QString::fromLatin1(key)); }
    QWidget* top() { return p.ctx().topLevel(); }
};

} // namespace

// Each case switches the layout through uiType before placing a card, so the new card is built for
// that layout.
TEST(PeerCardWidgets, EachLayoutShowsNameHostLineAndNoteWhereTheyBelong)
{
    Fixture f;
    ASSERT_TRUE(f.p.started);
    PeerCardUi& ui = peerCardUi(f.p.ctx());
    Peer noted = makePeer(QStringLiteral("123456789"));
    noted.note = QStringLiteral("fiscal");
    noted.tags = QJsonArray{"loja", "caixa"};
    struct Case {
        const char* name;
        PeerUiType type;
        PeerTabIndex tab;
        const char* alias;
        const char* shownName;
        const char* note;
    };
    // The name is the alias when set, else the id in groups of three ("123456789" becomes "123 456
    // 789"). Only the book and group tabs show the note. A grid card is 140 high, every other
    // layout 42.
    const Case cases[] = {
        {"grid, recent: formatted id, no note", PeerUiType::grid, PeerTabIndex::recent, "", "123 456 789", "<none>"},
        {"grid, book: the alias and the note", PeerUiType::grid, PeerTabIndex::ab, "Caixa 1", "Caixa 1", "fiscal"},
        {"tile, group: note", PeerUiType::tile, PeerTabIndex::group, "", "123 456 789", "fiscal"},
        {"list, favourites: no note", PeerUiType::list, PeerTabIndex::fav, "Caixa 1", "Caixa 1", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.uiType.setValue(int(c.type));
        // Each case copies the same noted peer and sets only the alias, so note and tags stay
        // fixed while the alias varies.
        Peer shown = noted;
        shown.alias = c.alias;
        // RecentPeerCard serves every tab here, so the tab value alone decides whether the note
        // shows.
        std::unique_ptr<BasePeerCard> card(place<RecentPeerCard>(f.p, shown, c.tab));
        EXPECT_EQ(labelText(card.get(), "peerName"), c.shownName);
        EXPECT_EQ(labelText(card.get(), "peerHostLine"), "maria@caixa");
        EXPECT_EQ(labelText(card.get(), "peerNote"), c.note);
        // The card's tooltip lists the tags in stored order, joined by ", " after the translated
        // word "Tags".
        EXPECT_EQ(card->toolTip(), f.t("Tags") + ": loja, caixa");
        EXPECT_EQ(card->height(), c.type == PeerUiType::grid ? 140 : 42);
        auto* dots = card->findChild<TagDots*>();
        ASSERT_NE(dots, nullptr);
        // Grid dots are drawn with radius 4, the smaller layouts with 3.
        EXPECT_EQ(dots->painter().radius, c.type == PeerUiType::grid ? 4 : 3);
        ASSERT_NE(card->findChild<MoreButton*>(), nullptr);
        const QWidget* dot = card->findChild<QWidget*>("onlineDot");
        ASSERT_NE(dot, nullptr);
        // makePeer sets no online state, so the status dot reports the translated "Offline".
        EXPECT_EQ(dot->toolTip(), f.t("Offline"));
    }
    ui.uiType.setValue(int(PeerUiType::grid));
}

// The server and the peer's owner choose a peer's alias, host name, note and tags: each reads as it
// is stored on the cards of every layout and on the completion's tile, a mark that reorders the
// text or a control shown as a visible mark, never as markup and never on a second line.
TEST(PeerCardWidgets, APeersTextsReadAsStoredOnEveryCardAndTile)
{
    // For every hostile text and every layout, the alias, host name, note and tag all hold the
    // same stored string, so a single expected one-line form checks each label.
    Fixture f;
    ASSERT_TRUE(f.p.started);
    PeerCardUi& ui = peerCardUi(f.p.ctx());
    const QString tags = f.t("Tags") + ": ";
    // A label's text and how it draws it: plain, on one line, cut at its end at most.
    const auto checkLine = [](QLabel* label, const QString& expected, bool tooltip) {
        ASSERT_NE(label, nullptr);
        // PlainText keeps markup in the stored text from being interpreted, and the drawn-lines
        // check rejects a second line.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), expected);
        const QStringList drawn = testsupport::drawnLines(label);
        ASSERT_EQ(drawn.size(), 1) << drawn.join(" | ").toStdString();
        EXPECT_TRUE(testsupport::shownWhole(drawn.first(), expected)) << drawn.first().toStdString();
        if (tooltip) {
            EXPECT_EQ(testsupport::shownText(label->toolTip()), expected);
        }
    };
    // Each case pairs a stored value with oneLine, the visible form the labels must show.
    for (const auto& c : testsupport::hostileTexts()) {
        Peer peer = makePeer(QStringLiteral("123456789"), QStringLiteral("Linux"), c.stored);
        // With no user name the host line is the host name alone, so it can equal c.oneLine
        // instead of "user@host".
        peer.username.clear();
        peer.hostname = c.stored;
        peer.note = c.stored;
        peer.tags = QJsonArray{c.stored};
        for (const PeerUiType type : {PeerUiType::grid, PeerUiType::tile, PeerUiType::list}) {
            SCOPED_TRACE(c.name.toStdString() + ", layout " + std::to_string(int(type)));
            ui.uiType.setValue(int(type));
            // The book tab is used because it shows the note, so the note label exists in every
            // layout.
            std::unique_ptr<BasePeerCard> card(place<RecentPeerCard>(f.p, peer, PeerTabIndex::ab));
            // As wide as a peers view makes a tile (a grid card keeps its size).
            card->resize(400, card->height());
            // Lets the resize reach the label layouts before their drawn lines are measured.
            QCoreApplication::processEvents();
            // Only the host line and the note are checked for a tooltip; the name's tooltip is not
            // compared.
            checkLine(card->findChild<QLabel*>("peerName"), c.oneLine, false);
            checkLine(card->findChild<QLabel*>("peerHostLine"), c.oneLine, true);
            checkLine(card->findChild<QLabel*>("peerNote"), c.oneLine, true);
            EXPECT_EQ(testsupport::shownText(card->toolTip()), tags + c.oneLine);
        }
        SCOPED_TRACE(c.name.toStdString() + ", completion tile");
        // The completion tile lives on the stack with the main window as its parent and is
        // destroyed at the end of each hostile-text case.
        AutocompletePeerTile tile(f.p.ctx(), peer, f.top());
        tile.show();
        // The completion tile's name and host labels must also be plain text and show the one-line
        // form.
        EXPECT_EQ(tile.findChild<QLabel*>("autocompleteName")->textFormat(), Qt::PlainText);
        EXPECT_EQ(tile.findChild<QLabel*>("autocompleteName")->text(), c.oneLine);
        EXPECT_EQ(tile.findChild<QLabel*>("autocompleteHost")->textFormat(), Qt::PlainText);
        EXPECT_EQ(tile.findChild<QLabel*>("autocompleteHost")->text(), c.oneLine);
        EXPECT_EQ(testsupport::shownText(tile.toolTip()), tags + c.oneLine);
    }
    ui.uiType.setValue(int(PeerUiType::grid));
}

TEST(PeerCardWidgets, ALayoutChangeRebuildsEveryCard)
{
    Fixture f;
    ASSERT_TRUE(f.p.started);
    PeerCardUi& ui = peerCardUi(f.p.ctx());
    std::unique_ptr<BasePeerCard> card(place<RecentPeerCard>(f.p, makePeer(wintest::kA), PeerTabIndex::recent));
    // A grid card holds a child named peerGridCard; the list layout replaces it with peerTile.
    EXPECT_NE(card->findChild<QWidget*>("peerGridCard"), nullptr);
    ui.uiType.setValue(int(PeerUiType::list));
    // The rebuild is awaited rather than assumed to happen synchronously on setValue.
    EXPECT_TRUE(spinUntil([&] { return card->findChild<QWidget*>("peerGridCard") == nullptr; }));
    EXPECT_NE(card->findChild<QWidget*>("peerTile"), nullptr);
    ui.uiType.setValue(int(PeerUiType::grid));
}

TEST(PeerCardWidgets, ThirtyTagsPaintTwentyFiveDots)
{
    Fixture f;
    ASSERT_TRUE(f.p.started);
    AddressBookEntry book{.name = "Loja", .rule = 2};
    Peer tagged = makePeer(wintest::kA);
    std::set<QRgb> colours;
    for (int i = 0; i < 30; ++i) {
        const QString tag = QStringLiteral("t%1").arg(i);
        // Hues step by 12, so the 30 tags get distinct hues from 0 to 348. Brightness cycles
        // through 200 to 240: for i = 7 the hue is 84 and the value 220.
        const QColor colour = QColor::fromHsv(i * 12, 255, 200 + (i % 5) * 10);
        book.tagColors.insert(tag, colour);
        tagged.tags.append(tag);
        // Only the first 25 colours are expected on screen; the other five must not appear.
        if (i < 25) {
            colours.insert(colour.rgb());
        }
    }
    // The card takes tag colours from the current book, so the book is chosen before the card is
    // built.
    f.ffi().abModel.setBooks({book});
    f.ffi().abModel.currentName.setValue("Loja");
    std::unique_ptr<BasePeerCard> card(place<AddressBookPeerCard>(f.p, tagged, PeerTabIndex::ab));
    auto* dots = card->findChild<TagDots*>();
    ASSERT_NE(dots, nullptr);
    // Scans every pixel of the grabbed dots for the expected colours.
    const QImage image = dots->grab().toImage();
    std::set<QRgb> found;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only fully opaque pixels count, so anti-aliased dot edges, whose blended colours
            // match no tag, are skipped. Alpha is forced to 255 before the set lookup.
            const QRgb px = image.pixel(x, y) | 0xFF000000;
            if (qAlpha(image.pixel(x, y)) == 255 && colours.count(px)) {
                found.insert(px);
            }
        }
    }
    EXPECT_EQ(found.size(), 25u) << "one dot for each of the first 25 tags, none for the rest";
    EXPECT_EQ(dots->painter().colors.size(), 25);
    // The painter's list runs in reverse tag order, so "t0" is drawn last and sits leftmost.
    EXPECT_EQ(dots->painter().colors.last().rgba(), book.tagColors.value("t0").rgba()) << "the first tag is drawn last, leftmost";
    // The dot limit does not cut the tooltip: it still ends with the thirtieth tag.
    EXPECT_TRUE(card->toolTip().endsWith("t29"));
}

TEST(PeerCardWidgets, TheKeyShowsOnSharedBooksWhileTheBookTabIsCurrent)
{
    Fixture f;
    ASSERT_TRUE(f.p.started);
    // Two books, a shared one and a personal one, so the book kind varies independently of the
    // current tab.
    f.ffi().abModel.setBooks({AddressBookEntry{.name = "Loja", .rule = 2}, AddressBookEntry{.name = "My address book", .personal = true}});
    Peer withPassword = makePeer(wintest::kA);
    // The peer carries a password, so any difference in the key icon comes from the book and the
    // tab.
    withPassword.password = QStringLiteral("x");
    struct Case {
        const char* name;
        const char* book;
        PeerTabIndex current;
        bool key;
    };
    // The key shows only for the shared book while the book tab is current; a personal book or
    // another current tab hides it.
    const Case cases[] = {{"shared book, book tab", "Loja", PeerTabIndex::ab, true},
                          {"personal book", "My address book", PeerTabIndex::ab, false},
                          {"another tab is current", "Loja", PeerTabIndex::recent, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.ffi().abModel.currentName.setValue(c.book);
        f.ffi().peerTabModel.setCurrentTab(int(c.current));
        std::unique_ptr<BasePeerCard> card(place<AddressBookPeerCard>(f.p, withPassword, PeerTabIndex::ab));
        EXPECT_EQ(card->findChild<QWidget*>("peerCardKey") != nullptr, c.key);
    }
    // Puts the current tab back at index 0 after the cases.
    f.ffi().peerTabModel.setCurrentTab(0);
}

TEST(PeerCardWidgets, ADoubleClickConnectsWithTheBooksPasswordOutsideMultiSelection)
{
    Fixture f;
    ASSERT_TRUE(f.p.started);
    // The book has a default shared password and the peer none, so any password in the session
    // must come from the book.
    f.ffi().abModel.setBooks({AddressBookEntry{.name = "Loja", .rule = 2, .defaultSharedPassword = QString("padrao")}});
    f.ffi().abModel.currentName.setValue("Loja");
    std::unique_ptr<BasePeerCard> card(place<AddressBookPeerCard>(f.p, makePeer(wintest::kA), PeerTabIndex::ab));
    // The double click lands inside the card, not on a button, and opens a session window.
    QTest::mouseDClick(card.get(), Qt::LeftButton, {}, QPoint(30, 30));
    ASSERT_NE(f.p.screen(1), nullptr);
    const QJsonObject start = f.p.screen(1)->startObject();
    EXPECT_EQ(start["id"].toString(), wintest::kA);
    EXPECT_EQ(start["password"].toString(), "padrao");
    // The session is flagged as using a shared password, not one stored for the peer.
    EXPECT_TRUE(start["isSharedPassword"].toBool());
    waitForTask(f.p.manager().closeAllSubWindows());
}

TEST(PeerCardWidgets, MultiSelectionShowsACheckBoxTapsSelectAndDoubleClicksOpenNothing)
{
    Fixture f;
    ASSERT_TRUE(f.p.started);
    PeerTabModel& model = f.ffi().peerTabModel;
    const Peer a = makePeer(wintest::kA);
    const Peer b = makePeer(wintest::kB);
    // The peers are cached first so selection has them to work on; the wait covers the cache
    // filling asynchronously.
    model.setCurrentTabCachedPeers({a, b});
    ASSERT_TRUE(spinUntil([&] { return model.currentTabCachedPeers().size() == 2; }));
    model.setMultiSelectionMode(true);
    std::unique_ptr<BasePeerCard> cardA(place<RecentPeerCard>(f.p, a, PeerTabIndex::recent));
    std::unique_ptr<BasePeerCard> cardB(place<RecentPeerCard>(f.p, b, PeerTabIndex::recent));
    cardB->move(250, 10);
    // In multi-selection mode the more button gives way to a check box.
    EXPECT_EQ(cardA->findChild<MoreButton*>(), nullptr);
    ASSERT_NE(cardA->findChild<QWidget*>("peerCardCheckBox"), nullptr);

    // A single click on the card selects the peer instead of connecting.
    QTest::mouseClick(cardA.get(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_TRUE(model.isPeerSelected(wintest::kA));
    // Yields the check box only when it is visible within the card, else nullptr.
    auto box = [](BasePeerCard* c) {
        QWidget* w = c->findChild<QWidget*>("peerCardCheckBox");
        return w && w->isVisibleTo(c) ? w : nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return box(cardA.get()) && box(cardA.get())->property("checked").toBool(); }));

    // A double click on B toggles it once and opens no session.
    const QPointF at(30, 30);
    const QPointF global = cardB->mapToGlobal(at);
    // Sent by hand in the order Qt delivers a real double click: press, release, press, double
    // click, release. The buttons state is held down for every event except releases.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent e(type, at, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(cardB.get(), &e);
    }
    waitForTask(f.p.engine().mainGetFav());
    EXPECT_TRUE(model.isPeerSelected(wintest::kB));
    // No session window was opened by the double click.
    EXPECT_EQ(f.p.host->running(1), nullptr);

    // With Shift held the range anchor, B, toggled last, wears the blue border.
    model.setShiftDown(true);
    // The anchor property marks the last toggled card, B, but only shows once Shift is held.
    ASSERT_TRUE(spinUntil([&] { return box(cardB.get()) && box(cardB.get())->property("anchor").toBool(); }));
    EXPECT_FALSE(box(cardA.get())->property("anchor").toBool());
    model.setShiftDown(false);
    // Leaving multi-selection brings the more button back, which the spin waits for.
    model.setMultiSelectionMode(false);
    EXPECT_TRUE(spinUntil([&] { return cardA->findChild<MoreButton*>() != nullptr; }));
}

TEST(PeerCardMenus, EachKindListsItsEntriesByPlatformBookAndLogin)
{
    Fixture f;
    ASSERT_TRUE(f.p.started);
    AbModel& ab = f.ffi().abModel;
    Peer hashed = makePeer(wintest::kA);
    hashed.hash = QStringLiteral("h");
    // The hashed peer is in all three books: personal, rule 1 "Leitura" and rule 2 "Loja" with one
    // tag. The menus differ only by book kind.
    ab.setBooks({AddressBookEntry{.name = "My address book", .personal = true, .peers = {hashed}},
                AddressBookEntry{.name = "Leitura", .rule = 1, .peers = {hashed}},
                AddressBookEntry{.name = "Loja", .rule = 2, .tags = {"caixa"}, .peers = {hashed}}});
    // Only kB is a favourite, so cases with kB offer "Remove from Favorites" and those with kA
    // "Add to Favorites".
    waitForTask(f.p.engine().mainStoreFav({wintest::kB}));
    waitForTask(f.p.engine().mainForgetPassword(wintest::kA));
    waitForTask(f.p.engine().mainForgetPassword(wintest::kB));

    // The terminal entries carry a " (beta)" suffix, and rowText adds " [edit]" to the RDP row and
    // "> " to the submenu, so the expectations match those forms.
    const QString c = f.t("Connect"), tf = f.t("Transfer file"), vc = f.t("View camera"),
                  term = f.t("Terminal") + " (beta)", admin = f.t("Terminal (Run as administrator)") + " (beta)",
                  tcp = f.t("TCP tunneling"), rdp = f.t("RDP") + " [edit]", ra = "> " + f.t("Request approval"),
                  relay = f.t("Always connect via relay"), shortcut = f.t("Create desktop shortcut"),
                  rename = f.t("Rename"), addFav = f.t("Add to Favorites"), rmFav = f.t("Remove from Favorites"),
                  addAb = f.t("Add to address book"), del = f.t("Delete"), wol = f.t("WOL"),
                  forget = f.t("Forget Password"), setShared = f.t("Set shared password"),
                  editTag = f.t("Edit Tag"), note = f.t("Edit note"), existIn = f.t("Exist in");
    // Windows adds the administrator terminal and RDP; Linux drops both; Android also drops TCP
    // tunnelling. Each block ends with a divider, the approval submenu and the relay switch.
    const QStringList windowsSession{c, tf, vc, term, admin, tcp, rdp, "---", ra, relay};
    const QStringList linuxSession{c, tf, vc, term, tcp, "---", ra, relay};
    const QStringList androidSession{c, tf, vc, term, "---", ra, relay};

    struct Case {
        const char* name;
        PeerTabIndex tab;
        QString id;
        QString platform;
        QString alias;
        const char* user;
        const char* book;
        QStringList expected;
    };
    // "Add to address book" appears only when a user name is set. Group cards and the read-only
    // book offer neither rename nor delete. Only the lan card offers WOL. Forget Password appears
    // only in the personal book.
    const QList<Case> cases = {
        {"recent Windows peer, logged out", PeerTabIndex::recent, wintest::kA, "Windows", "", "", "",
         windowsSession + QStringList{"---", shortcut, rename, addFav, "---", del}},
        {"recent favourite, Linux, logged in", PeerTabIndex::recent, wintest::kB, "Linux", "", "ana", "",
         linuxSession + QStringList{"---", shortcut, rename, rmFav, addAb, "---", del}},
        {"favourite on Android", PeerTabIndex::fav, wintest::kB, "Android", "", "", "",
         androidSession + QStringList{"---", shortcut, rename, rmFav, "---", del}},
        {"discovered peer", PeerTabIndex::lan, wintest::kA, "Linux", "", "ana", "",
         linuxSession + QStringList{"---", wol, shortcut, addFav, addAb, "---", del}},
        {"personal book with a hash", PeerTabIndex::ab, wintest::kA, "Linux", "", "ana", "My address book",
         linuxSession + QStringList{"---", shortcut, rename, forget, note, addAb, existIn, "---", del}},
        {"read-only shared book", PeerTabIndex::ab, wintest::kA, "Linux", "", "ana", "Leitura",
         linuxSession + QStringList{"---", shortcut, addAb, existIn}},
        {"writable shared book with tags", PeerTabIndex::ab, wintest::kA, "Linux", "", "ana", "Loja",
         linuxSession + QStringList{"---", shortcut, rename, setShared, editTag, note, addAb, existIn, "---", del}},
        {"group, logged in", PeerTabIndex::group, wintest::kA, "Linux", "", "ana", "",
         linuxSession + QStringList{"---", shortcut, addAb}},
        {"an alias adds the raw id to Connect", PeerTabIndex::group, wintest::kA, "Linux", "Caixa", "", "",
         QStringList{c + " " + wintest::kA} + linuxSession.mid(1) + QStringList{"---", shortcut}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        f.ffi().userModel.userName.setValue(k.user);
        ab.currentName.setValue(k.book);
        Peer target = makePeer(k.id, k.platform, k.alias);
        // Every target has a hash, yet only the personal book case lists Forget Password.
        target.hash = QStringLiteral("h");
        std::unique_ptr<BasePeerCard> card;
        // Picks the card class that belongs to the tab; every tab used by the cases has a branch.
        switch (k.tab) {
        case PeerTabIndex::recent: card.reset(place<RecentPeerCard>(f.p, target, k.tab)); break;
        case PeerTabIndex::fav: card.reset(place<FavoritePeerCard>(f.p, target, k.tab)); break;
        case PeerTabIndex::lan: card.reset(place<DiscoveredPeerCard>(f.p, target, k.tab)); break;
        case PeerTabIndex::ab: card.reset(place<AddressBookPeerCard>(f.p, target, k.tab)); break;
        case PeerTabIndex::group: card.reset(place<MyGroupPeerCard>(f.p, target, k.tab)); break;
        }
        EXPECT_EQ(texts(openMenu(card.get())), k.expected);
        // Closing the menu between cases lets the next openMenu find the new card's route.
        closeMenus(f.top());
    }
    // Clears the favourites and logs the user out again after the cases.
    waitForTask(f.p.engine().mainStoreFav({}));
    f.ffi().userModel.userName.setValue("");
}

TEST(PeerCardMenus, RequestApprovalOffersTheSameKindsByPlatform)
{
    Fixture f;
    ASSERT_TRUE(f.p.started);
    struct Case {
        const char* platform;
        QStringList expected;
    };
    const QString c = f.t("Connect"), tf = f.t("Transfer file"), vc = f.t("View camera"),
                  term = f.t("Terminal") + " (beta)", admin = f.t("Terminal (Run as administrator)") + " (beta)",
                  tcp = f.t("TCP tunneling"), rdp = f.t("RDP");
    // Same platform split as the main menu, but without the " (beta)" and " [edit]" markers, since
    // these are plain rows in the submenu.
    const Case cases[] = {{"Windows", {c, tf, vc, term, admin, tcp, rdp}},
                          {"Linux", {c, tf, vc, term, tcp}},
                          {"Android", {c, tf, vc, term}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.platform);
        std::unique_ptr<BasePeerCard> card(
            place<MyGroupPeerCard>(f.p, makePeer(wintest::kA, k.platform, "Caixa"), PeerTabIndex::group));
        // The peer has an alias, which changes the top-level Connect text, so the submenu's
        // Connect is checked separately.
        auto* sub = qobject_cast<PopupSubMenuItem*>(rowNamed(openMenu(card.get()), "> " + f.t("Request approval")));
        ASSERT_NE(sub, nullptr);
        // The submenu is opened directly, not by hovering, before its panel is read.
        sub->openSubmenu();
        ASSERT_NE(sub->panel(), nullptr);
        EXPECT_EQ(texts(sub->panel()->items()), k.expected) << "Connect stays plain even with an alias";
        closeMenus(f.top());
    }
}

TEST(PeerCardMenus, RequestApprovalEntriesAndTheAdministratorTerminalReachConnect)
{
    Fixture f;
    ASSERT_TRUE(f.p.started);
    std::unique_ptr<BasePeerCard> card(place<RecentPeerCard>(f.p, makePeer(wintest::kA), PeerTabIndex::recent));
    auto* sub = qobject_cast<PopupSubMenuItem*>(rowNamed(openMenu(card.get()), "> " + f.t("Request approval")));
    ASSERT_NE(sub, nullptr);
    sub->openSubmenu();
    // Connect inside the approval submenu starts a session like the plain entry but with its own
    // login method.
    clickRow(rowNamed(sub->panel()->items(), f.t("Connect")));
    ASSERT_NE(f.p.screen(1), nullptr);
    EXPECT_EQ(f.p.screen(1)->startObject()["loginMethod"].toString(), "request-approval");
    waitForTask(f.p.manager().closeAllSubWindows());
}

TEST(PeerCardMenus, FavouritesAliasRelayAndRemovalsChangeTheStandInsStores)
{
    Fixture f;
    ASSERT_TRUE(f.p.started);
    talvoren::TalvorenImpl& engine = f.p.engine();
    // Starts with no favourites, so "Add to Favorites" is offered on the first menu.
    waitForTask(engine.mainStoreFav({}));
    // Opens the card's menu and clicks the entry with the given text; a missing entry fails inside
    // clickRow.
    auto run = [&](BasePeerCard* card, const QString& entry) {
        const auto rows = openMenu(card);
        clickRow(rowNamed(rows, entry));
    };

    // Add, then remove from the recent card: stored, no reload of the favourites.
    std::unique_ptr<BasePeerCard> recent(place<RecentPeerCard>(f.p, makePeer(wintest::kA), PeerTabIndex::recent));
    run(recent.get(), f.t("Add to Favorites"));
    // Adding shows a toast; its text is not checked, only drained.
    ASSERT_TRUE(spinUntil([&] { return !takeToasts(f.top()).isEmpty(); }));
    EXPECT_EQ(waitForTask(engine.mainGetFav()), QStringList{wintest::kA});
    // Clears the recorded calls so only those made by the removal are counted.
    f.p.overrides.clearCalls();
    run(recent.get(), f.t("Remove from Favorites"));
    ASSERT_TRUE(spinUntil([&] { return takeToasts(f.top()) == QStringList{f.t("Successful")}; }));
    EXPECT_TRUE(waitForTask(engine.mainGetFav()).isEmpty());
    // Removing from a recent card leaves the favourites list unloaded; the favourites card below
    // does reload it.
    EXPECT_TRUE(f.p.overrides.calls("main_load_fav_peers").empty()) << "the recent card reloads nothing";

    // On the favourites card the same entry reloads the favourites.
    waitForTask(engine.mainStoreFav({wintest::kB}));
    std::unique_ptr<BasePeerCard> fav(place<FavoritePeerCard>(f.p, makePeer(wintest::kB), PeerTabIndex::fav));
    run(fav.get(), f.t("Remove from Favorites"));
    ASSERT_TRUE(spinUntil([&] { return takeToasts(f.top()) == QStringList{f.t("Successful")}; }));
    // Exactly one reload of the favourites follows a removal from the favourites card.
    EXPECT_EQ(f.p.overrides.calls("main_load_fav_peers").size(), 1u);

    // The relay switch writes "Y", then the shell's empty text for off.
    run(recent.get(), f.t("Always connect via relay"));
    ASSERT_TRUE(spinUntil([&] { return takeToasts(f.top()) == QStringList{f.t("Successful")}; }));
    // The relay entry toggles the stored option: "Y" on the first click, an empty value on the
    // second.
    EXPECT_EQ(waitForTask(engine.mainGetPeerOption(wintest::kA, "force-always-relay")), "Y");
    run(recent.get(), f.t("Always connect via relay"));
    ASSERT_TRUE(spinUntil([&] { return takeToasts(f.top()) == QStringList{f.t("Successful")}; }));
    EXPECT_EQ(waitForTask(engine.mainGetPeerOption(wintest::kA, "force-always-relay")), "");

    // WOL and the desktop shortcut reach the engine; the shortcut toasts once it is made.
    std::unique_ptr<BasePeerCard> lan(place<DiscoveredPeerCard>(f.p, makePeer(wintest::kB), PeerTabIndex::lan));
    run(lan.get(), f.t("WOL"));
    ASSERT_TRUE(spinUntil([&] { return f.p.overrides.calls("main_wol").size() == 1; }));
    // WOL is called with the lan peer's id as its only argument.
    EXPECT_EQ(f.p.overrides.calls("main_wol")[0], std::vector<std::string>{wintest::kB.toStdString()});
    EXPECT_TRUE(takeToasts(f.top()).isEmpty()) << "no notice for wake-on-LAN";
    run(lan.get(), f.t("Create desktop shortcut"));
    // The shortcut call is counted only after its "Successful" toast appears.
    ASSERT_TRUE(spinUntil([&] { return takeToasts(f.top()) == QStringList{f.t("Successful")}; }));
    EXPECT_EQ(f.p.overrides.calls("main_create_shortcut").size(), 1u);
}

TEST(PeerCardMenus, RenameSetsTheAliasOnlyWhenItChanged)
{
    Fixture f;
    ASSERT_TRUE(f.p.started);
    talvoren::TalvorenImpl& engine = f.p.engine();
    // The stored alias "Velho" is what the rename field must start with each time.
    waitForTask(engine.mainSetPeerAlias(wintest::kA, "Velho"));
    std::unique_ptr<BasePeerCard> card(place<RecentPeerCard>(f.p, makePeer(wintest::kA), PeerTabIndex::recent));
    // Opens Rename, checks the field is prefilled with the stored alias, types the new name,
    // confirms, and waits for the field to go away.
    auto renameTo = [&](const QString& name) {
        clickRow(rowNamed(openMenu(card.get()), f.t("Rename")));
        QLineEdit* field = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (field = shown<QLineEdit>(f.top(), "renameField")) != nullptr; }));
        EXPECT_EQ(field->text(), "Velho");
        field->setText(name);
        auto* ok = okOf(field);
        ASSERT_NE(ok, nullptr);
        ok->click();
        ASSERT_TRUE(spinUntil([&] { return shown<QLineEdit>(f.top(), "renameField") == nullptr; }));
    };
    f.p.overrides.clearCalls();
    // "  Velho " trims to the stored "Velho", so nothing is written and no toast appears.
    renameTo("  Velho ");
    QCoreApplication::processEvents();
    EXPECT_TRUE(takeToasts(f.top()).isEmpty()) << "the same name after trimming changes nothing";
    // " Novo " trims to "Novo", which differs, so it is stored and reported as "Successful".
    renameTo(" Novo ");
    ASSERT_TRUE(spinUntil([&] { return takeToasts(f.top()) == QStringList{f.t("Successful")}; }));
    EXPECT_EQ(waitForTask(engine.mainGetPeerOption(wintest::kA, "alias")), "Novo");
    // After a change the recent card reloads the recent peers list.
    EXPECT_TRUE(spinUntil([&] { return !f.p.overrides.calls("main_load_recent_peers").empty(); }))
        << "the recent card reloads its list";
    // Clears the alias after the test.
    waitForTask(engine.mainSetPeerAlias(wintest::kA, ""));
}

TEST(PeerCardMenus, DeleteRemovesFromTheCardsListAfterConfirmation)
{
    Fixture f;
    ASSERT_TRUE(f.p.started);
    talvoren::TalvorenImpl& engine = f.p.engine();
    // Clicks Delete, finds the visible OK button (the last visible one found), climbs to its
    // CustomAlertDialog to check the title, then confirms.
    auto confirmDelete = [&](BasePeerCard* card) {
        clickRow(rowNamed(openMenu(card), f.t("Delete")));
        QPushButton* ok = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            for (auto* b : f.top()->findChildren<QPushButton*>("okButton")) {
                if (b->isVisible()) {
                    ok = b;
                }
            }
            return ok != nullptr;
        }));
        QWidget* dialog = ok;
        while (dialog && !qobject_cast<CustomAlertDialog*>(dialog)) {
            dialog = dialog->parentWidget();
        }
        ASSERT_NE(dialog, nullptr);
        QLabel* title = dialog->findChild<QLabel*>("dialogTitleText");
        ASSERT_NE(title, nullptr);
        // The title quotes the card's display name: the translated "Delete", then the name in
        // quotes, then "?".
        EXPECT_EQ(title->text(), f.t("Delete") + " \"" + peerDisplayName(card->peer()) + "\"?");
        ok->click();
    };

    // A favourite no longer in the list: nothing stored, still "Successful".
    waitForTask(engine.mainStoreFav({wintest::kB}));
    // Clears the recorded calls so only reloads caused by the deletions below are counted.
    f.p.overrides.clearCalls();
    // kA is not among the stored favourites [kB], so deleting it changes nothing, yet still toasts
    // "Successful" without a reload.
    std::unique_ptr<BasePeerCard> fav(place<FavoritePeerCard>(f.p, makePeer(wintest::kA), PeerTabIndex::fav));
    confirmDelete(fav.get());
    ASSERT_TRUE(spinUntil([&] { return takeToasts(f.top()) == QStringList{f.t("Successful")}; }));
    EXPECT_EQ(waitForTask(engine.mainGetFav()), QStringList{wintest::kB});
    EXPECT_TRUE(f.p.overrides.calls("main_load_fav_peers").empty());

    std::unique_ptr<BasePeerCard> listed(place<FavoritePeerCard>(f.p, makePeer(wintest::kB), PeerTabIndex::fav));
    confirmDelete(listed.get());
    // Deleting a listed favourite reloads the list, which ends empty.
    ASSERT_TRUE(spinUntil([&] { return !f.p.overrides.calls("main_load_fav_peers").empty(); }));
    EXPECT_TRUE(waitForTask(engine.mainGetFav()).isEmpty());
    takeToasts(f.top());

    // A book card deletes from the current book without a notice.
    Peer inBook = makePeer(wintest::kA);
    // The only book holds the peer, so an empty current book proves the deletion.
    f.ffi().abModel.setBooks({AddressBookEntry{.name = "My address book", .personal = true, .peers = {inBook}}});
    f.ffi().abModel.currentName.setValue("My address book");
    std::unique_ptr<BasePeerCard> book(place<AddressBookPeerCard>(f.p, inBook, PeerTabIndex::ab));
    confirmDelete(book.get());
    ASSERT_TRUE(spinUntil([&] { return f.ffi().abModel.current().peers.isEmpty(); }));
    // Lets any late toast appear before checking that the book deletion showed none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(takeToasts(f.top()).isEmpty());
}

TEST(PeerCardMenus, ForgetPasswordReportsFailureOnlyOnTheBookTab)
{
    Fixture f;
    ASSERT_TRUE(f.p.started);
    Peer hashed = makePeer(wintest::kA);
    hashed.hash = QStringLiteral("h");
    // The book server answers the book requests, so Forget Password goes through it.
    BookServer server;
    server.serve(f.p.engine(), f.ffi(), {AddressBookEntry{.name = "My address book", .personal = true, .peers = {hashed}}},
                 QString("My address book"));
    // The peer has a hash, which puts Forget Password on the personal book card's menu.
    std::unique_ptr<BasePeerCard> card(place<AddressBookPeerCard>(f.p, hashed, PeerTabIndex::ab));
    clickRow(rowNamed(openMenu(card.get()), f.t("Forget Password")));
    ASSERT_TRUE(spinUntil([&] { return takeToasts(f.top()) == QStringList{f.t("Successful")}; }));
    // A successful forget clears the hash of the peer stored in the current book.
    EXPECT_TRUE(f.ffi().abModel.current().peers[0].hash.isEmpty());
    // The book refuses: the red "Failed".
    server.fake.script(fake_api::scripted("PUT", "/api/ab/peer/update/guid-my-address-book", 200, R"({"error":"x"})"));
    // The scripted reply has HTTP status 200 but an "error" field, and that counts as a failure.
    clickRow(rowNamed(openMenu(card.get()), f.t("Forget Password")));
    QLabel* failed = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QLabel* l : f.top()->findChildren<QLabel*>("toastText")) {
            // A failure toast is told apart by its "failed" property, not by its text alone.
            if (l->property("failed").toBool()) {
                failed = l;
            }
        }
        return failed != nullptr;
    }));
    EXPECT_EQ(failed->text(), f.t("Failed"));
    takeToasts(f.top());
}

TEST(PeerCardMenus, BookEntriesOpenTheirDialogsWithThePeer)
{
    Fixture f;
    ASSERT_TRUE(f.p.started);
    Peer inBook = makePeer(wintest::kA);
    inBook.tags = QJsonArray{"caixa"};
    BookServer server;
    // The peer is in both books and carries the tag "caixa"; "Loja" is current and offers "caixa"
    // and "loja".
    server.serve(f.p.engine(), f.ffi(),
                 {AddressBookEntry{.name = "Loja", .rule = 3, .tags = {"caixa", "loja"}, .peers = {inBook}},
                  AddressBookEntry{.name = "My address book", .personal = true, .peers = {inBook}}},
                 QString("Loja"));
    std::unique_ptr<BasePeerCard> card(place<AddressBookPeerCard>(f.p, inBook, PeerTabIndex::ab));
    // Each entry opens its dialog about this peer.
    struct Case {
        const char* entry;
        const char* title;
    };
    // For these entries the dialog title is the same translated text as the menu entry.
    for (const Case& c : {Case{"Set shared password", "Set shared password"}, Case{"Edit note", "Edit note"},
                          Case{"Add to address book", "Add to address book"}}) {
        SCOPED_TRACE(c.entry);
        clickRow(rowNamed(openMenu(card.get()), f.t(c.entry)));
        QLabel* title = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (title = shown<QLabel>(f.top(), "dialogTitleText")) != nullptr; }));
        EXPECT_EQ(title->text(), f.t(c.title));
        // Dismisses the dialog through the dialog manager and waits until no title remains, so the
        // next entry's dialog is found fresh.
        globalFFI(f.p.ctx())->dialogManager.dismissAll();
        ASSERT_TRUE(spinUntil([&] { return shown<QLabel>(f.top(), "dialogTitleText") == nullptr; }));
    }
    // The tag dialog starts with the peer's tags; its OK sets the chosen ones on this peer.
    clickRow(rowNamed(openMenu(card.get()), f.t("Edit Tag")));
    TagChipGrid* chips = nullptr;
    // The tag dialog shows a grid of chips, one per book tag.
    ASSERT_TRUE(spinUntil([&] { return (chips = shown<TagChipGrid>(f.top())) != nullptr; }));
    QStringList chosen;
    // The preselected chips must be the peer's own tags, so only "caixa" starts selected.
    for (AddressBookTag* chip : chips->chips()) {
        if (chip->isSelectedTag()) {
            chosen << chip->name();
        }
    }
    EXPECT_EQ(chosen, QStringList{"caixa"});
    // Clicking every chip toggles each: "caixa" goes off and "loja" on, so OK stores ["loja"].
    for (AddressBookTag* chip : chips->chips()) {
        chip->click();
    }
    okOf(chips)->click();
    ASSERT_TRUE(spinUntil([&] { return f.ffi().abModel.getPeerTags(wintest::kA) == QStringList{"loja"}; }));

    clickRow(rowNamed(openMenu(card.get()), f.t("Exist in")));
    QLabel* books = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (books = shown<QLabel>(f.top(), "existInBooks")) != nullptr; }));
    // Lists every book that holds the peer, joined by ", ".
    EXPECT_EQ(books->text(), "Loja, My address book");
    okOf(books)->click();
}

TEST(PeerCardMenus, TheRdpDialogNeverShowsTheStoredPasswordAndKeepsItOnAnUntouchedOk)
{
    Fixture f;
    ASSERT_TRUE(f.p.started);
    talvoren::TalvorenImpl& engine = f.p.engine();
    // A stored password and a port that is not the default, so the dialog's handling of both can
    // be seen.
    waitForTask(engine.mainSetPeerOption(wintest::kA, "rdp_password", "segredo"));
    waitForTask(engine.mainSetPeerOption(wintest::kA, "rdp_port", "3390"));
    // Opens the RDP dialog detached and returns it, or nullptr if it does not appear in time,
    // which the caller's assertion catches.
    auto openDialog = [&]() -> QWidget* {
        runDetached(_rdpDialog(f.p.ctx(), wintest::kA), "Failed: ");
        QWidget* d = nullptr;
        spinUntil([&] { return (d = shown(f.top(), "rdpSettings")) != nullptr; });
        return d;
    };
    QWidget* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    auto* password = dialog->findChild<QLineEdit*>("rdpPassword");
    ASSERT_NE(password, nullptr);
    // The stored password is never loaded into the field; the placeholder alone signals that one
    // exists.
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_FALSE(password->placeholderText().isEmpty()) << "bullets say a password is stored";
    // The eye switches echo mode only; with nothing typed there is still nothing to show.
    dialog->findChild<QToolButton*>("rdpPasswordEye")->click();
    EXPECT_TRUE(password->text().isEmpty()) << "the eye shows only what was typed";
    EXPECT_EQ(dialog->findChild<QLineEdit*>("rdpPort")->text(), "3390");
    // The port is trimmed before storing: " 3391 " is saved as "3391".
    dialog->findChild<QLineEdit*>("rdpPort")->setText(" 3391 ");
    okOf(dialog)->click();
    ASSERT_TRUE(spinUntil([&] { return shown(f.top(), "rdpSettings") == nullptr; }));
    EXPECT_EQ(waitForTask(engine.mainGetPeerOption(wintest::kA, "rdp_port")), "3391");
    // An untouched password field keeps the stored password on OK.
    EXPECT_EQ(waitForTask(engine.mainGetPeerOption(wintest::kA, "rdp_password")), "segredo");

    // Edited to empty clears it.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    password = dialog->findChild<QLineEdit*>("rdpPassword");
    // Typing "x" and deleting it leaves the field empty but edited, so OK clears the stored
    // password.
    QTest::keyClicks(password, "x");
    QTest::keyClick(password, Qt::Key_Backspace);
    okOf(dialog)->click();
    ASSERT_TRUE(spinUntil([&] { return shown(f.top(), "rdpSettings") == nullptr; }));
    EXPECT_EQ(waitForTask(engine.mainGetPeerOption(wintest::kA, "rdp_password")), "");
    // Clears the port after the test.
    waitForTask(engine.mainSetPeerOption(wintest::kA, "rdp_port", ""));
    takeToasts(f.top());
}

TEST(PeerCardMenus, TheRdpPortKeepsOnlyAWholeNumberUpTo65535WithoutLeadingZeros)
{
    struct Case {
        const char* text;
        bool kept;
    };
    // Accepted: empty, "0" and whole numbers up to 65535. Rejected: 65536 and above, leading zeros
    // such as "01" or "00", signs, letters, spaces and six-digit values.
    const Case cases[] = {{"", true},      {"0", true},     {"65535", true}, {"3389", true}, {"65536", false},
                          {"01", false},   {"00", false},   {"-1", false},   {"12a", false}, {" 1", false},
                          {"100000", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // rdpPortAccepted takes only the text, so this test starts no Program.
        EXPECT_EQ(rdpPortAccepted(c.text), c.kept);
    }
}

