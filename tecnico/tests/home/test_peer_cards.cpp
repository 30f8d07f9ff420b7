// What a peer card shows, and how a card opens a session with each book's password rule.
#include <gtest/gtest.h>

#include "../windows/windows_fixture.h"
#include "common/peer_card_rules.h"
#include "common/str_color.h"
#include "desktop/widgets/peer_card.h"
#include "models/ffi_bundle.h"
#include "qt_printers.h"

using testsupport::waitForTask;

namespace {

// Builds a Peer with only id, username and hostname set; every other field keeps Peer's default,
// so each check below varies only what it names.
Peer peer(const QString& id, const QString& user = {}, const QString& host = {})
{
    Peer p;
    p.id = id;
    p.username = user;
    p.hostname = host;
    return p;
}

} // namespace

TEST(PeerCardRules, HostLineNameColourTagsKeyAndNote)
{
    struct Host {
        const char* user;
        const char* host;
        bool hide;
        const char* line;
    };
    // Each row gives user, host, the hide flag and the expected line: both parts give "user@host",
    // an empty part drops the "@", and hiding the user leaves only the host, so "maria" with no
    // host and hide set gives an empty line.
    const Host hosts[] = {{"maria", "caixa", false, "maria@caixa"}, {"", "caixa", false, "caixa"},
                          {"maria", "", false, "maria"},            {"maria", "caixa", true, "caixa"},
                          {"maria", "", true, ""}};
    for (const Host& h : hosts) {
        SCOPED_TRACE(std::string(h.user) + "|" + h.host);
        EXPECT_EQ(peerHostLine(peer("1", h.user, h.host), h.hide), h.line);
    }

    Peer p = peer("123456789");
    // With no alias the display name is the id split into groups of three, "123456789" to "123 456
    // 789"; once an alias is set it replaces the id.
    EXPECT_EQ(peerDisplayName(p), "123 456 789");
    p.alias = "Caixa";
    EXPECT_EQ(peerDisplayName(p), "Caixa");
    p.platform = "Windows";
    // The card colour is derived from the id followed by the platform, here "123456789Windows",
    // with alpha 0x7F, so changing either the id or the platform changes the colour.
    EXPECT_EQ(peerCardColor(p), QColor::fromRgba(str2color("123456789Windows", 0x7F)));
    EXPECT_EQ(peerCardColor(p).alpha(), 0x7F);

    for (int i = 0; i < 30; ++i) {
        p.tags.append(QStringLiteral("t%1").arg(i));
    }
    // Thirty tags are added but only 25 colours come back, while the tooltip still lists all
    // thirty in order after the "Tags: " prefix; a peer with no tags gets an empty tooltip.
    EXPECT_EQ(peerTagColors(p, [](const QString&) { return QColor(Qt::red); }).size(), 25);
    const QString tooltip = peerTagsTooltip(p, "Tags");
    EXPECT_TRUE(tooltip.startsWith("Tags: t0, t1"));
    EXPECT_TRUE(tooltip.endsWith("t29")) << "every tag, not only 25";
    EXPECT_TRUE(peerTagsTooltip(peer("1"), "Tags").isEmpty());

    Peer withPassword = peer("1");
    withPassword.password = "pw";
    // The key shows only when all three hold: the tab is the book, the book is not personal
    // (second argument false), and the peer has a password.
    EXPECT_TRUE(peerShowsKey(PeerTabIndex::ab, false, withPassword));
    EXPECT_FALSE(peerShowsKey(PeerTabIndex::recent, false, withPassword)) << "the window's tab must be the book";
    EXPECT_FALSE(peerShowsKey(PeerTabIndex::ab, true, withPassword)) << "never in the personal book";
    EXPECT_FALSE(peerShowsKey(PeerTabIndex::ab, false, peer("1")));

    Peer noted = peer("1");
    noted.note = "fiscal";
    // The note shows on the book and group tabs but not on the recent tab.
    EXPECT_TRUE(peerShowsNote(PeerTabIndex::ab, noted));
    EXPECT_TRUE(peerShowsNote(PeerTabIndex::group, noted));
    EXPECT_FALSE(peerShowsNote(PeerTabIndex::recent, noted)) << "a recent record's note stays hidden";
}

TEST(PeerCards, ConnectingFromATabFollowsTheBooksPasswordRule)
{
    wintest::Program p;
    ASSERT_TRUE(p.started);
    // The address-book model is reached through the FFI bundle of the running program's context.
    AbModel& ab = globalFFI(p.ctx())->abModel;
    // Three books cover each rule: a personal one, a shared one whose default shared password is
    // "padrao", and a shared one with no default.
    ab.setBooks({AddressBookEntry{.name = "My address book", .personal = true},
                AddressBookEntry{.name = "Loja", .personal = false, .defaultSharedPassword = QString("padrao")},
                AddressBookEntry{.name = "Vazio", .personal = false}});
    struct Case {
        const char* name;
        const char* book;
        PeerTabIndex tab;
        const char* peerPassword;
        const char* password;
        bool shared;
    };
    // Traced: a shared book passes the peer's own password, else its default, and marks the
    // session shared only when it passes one; the personal book and any non-book tab pass an empty
    // password and shared false.
    const Case cases[] = {
        {"personal book never passes the stored one", "My address book", PeerTabIndex::ab, "guardada", "", false},
        {"shared book: the peer's own", "Loja", PeerTabIndex::ab, "propria", "propria", true},
        {"shared book: else the default", "Loja", PeerTabIndex::ab, "", "padrao", true},
        {"shared book without default", "Vazio", PeerTabIndex::ab, "", "", false},
        {"other tabs pass none", "Loja", PeerTabIndex::recent, "propria", "", false},
    };
    int window = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the current book name chooses which book's rule this connection follows.
        ab.currentName.setValue(c.book);
        Peer target = peer(wintest::kA);
        target.password = c.peerPassword;
        // The connect task is awaited so the session window exists before its start parameters are
        // read.
        waitForTask(connectInPeerTab(p.ctx(), target, c.tab));
        // Every connection opens a new session window: the earlier one was closed.
        const int id = ++window;
        ASSERT_NE(p.screen(id), nullptr);
        // The start object holds the parameters the session was opened with; "password" and
        // "isSharedPassword" are the two the book rule decides.
        const QJsonObject start = p.screen(id)->startObject();
        EXPECT_EQ(start["password"].toString(), c.password);
        EXPECT_EQ(start["isSharedPassword"].toBool(), c.shared);
        // All sub-windows are closed and the test spins until the host reports the window gone, so
        // each case begins with no open session.
        waitForTask(p.manager().closeAllSubWindows());
        ASSERT_TRUE(testsupport::spinUntil([&] { return p.host->running(id) == nullptr; }));
    }
}

TEST(PeerCards, TheBooksAliasReachesTheEngineOnlyWhenItHasNone)
{
    wintest::Program p;
    ASSERT_TRUE(p.started);
    Peer target = peer(wintest::kB);
    target.alias = "Caixa da loja";
    // The engine's stored alias for the peer is cleared first, so the book's alias has none to
    // compete with.
    waitForTask(p.engine().mainSetPeerOption(wintest::kB, "alias", ""));
    waitForTask(connectInPeerTab(p.ctx(), target, PeerTabIndex::ab));
    // The first connect copies the book's alias "Caixa da loja" into the engine because the engine
    // had none.
    EXPECT_EQ(waitForTask(p.engine().mainGetPeerOption(wintest::kB, "alias")), "Caixa da loja");
    target.alias = "Outro nome";
    // A second connect with another alias leaves the engine's value as it was, so the copy only
    // happens while the engine's alias is empty.
    waitForTask(connectInPeerTab(p.ctx(), target, PeerTabIndex::ab));
    EXPECT_EQ(waitForTask(p.engine().mainGetPeerOption(wintest::kB, "alias")), "Caixa da loja");
    // Restores the empty alias this test started from.
    waitForTask(p.engine().mainSetPeerOption(wintest::kB, "alias", ""));
}
