// The groups tab as a user sees it: its four states, the search box, the selection, the
// labels of the left list and the peers it lets through.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "common/text_editing_controller.h"
#include "desktop/widgets/my_group.h"
#include "desktop/widgets/peer_card.h"
#include "desktop/widgets/peers_view.h"
#include "qt_printers.h"

using namespace accounttest;
using testsupport::spinUntil;

namespace {

// Builds a peer from its id, its owner's login and its device group. An empty login or group
// leaves the peer with no owner or no group, which fill() uses for its edge cases.
Peer peer(const char* id, const char* login, const char* group)
{
    Peer p;
    p.id = id;
    p.loginName = login;
    p.deviceGroupName = group;
    return p;
}

// Builds a group member. The display name defaults to empty, so the label falls back to the login,
// as for "joao" in fill().
UserPayload member(const char* name, const char* display = "")
{
    UserPayload u;
    u.name = name;
    u.displayName = display;
    return u;
}

// Each test gets a MyGroup page at 900x600. That width is what
// ANarrowWindowPutsThePanelAboveThePeers expects to be not compact.
class MyGroupTest : public AccountTest {
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        // The page is parented to the window's page, so the window owns it and the test never
        // deletes it.
        page = new MyGroup(w->ctx(), w->page);
        page->resize(900, 600);
        page->show();
    }
    // The page's state is the current widget of its first QStackedWidget. The helpers below assume
    // the page holds a single stack.
    QWidget* current() { return page->findChild<QStackedWidget*>()->currentWidget(); }
    bool showing(const char* objectName)
    {
        QWidget* c = current();
        // The current state page may itself carry the name, as the login button's state does, so
        // it is checked before its children.
        QWidget* found = c->objectName() == objectName ? c : c->findChild<QWidget*>(objectName);
        // isVisibleTo ignores whether the top window is on screen. A hidden child, such as a
        // closed banner, counts as not showing, and a name that is not found gives false.
        return found && found->isVisibleTo(page);
    }
    QStringList labels()
    {
        QStringList out;
        // Labels come in the order page->rows() gives, so the comparisons check the list's order
        // as well as its content.
        for (AccessibleItemRow* row : page->rows()) {
            out << row->findChild<QLabel*>("rowLabel")->text();
        }
        return out;
    }
    // The ids of the peer cards shown, in the view's order.
    QStringList shown()
    {
        QStringList out;
        for (BasePeerCard* card : page->peerView()->cards()) {
            out << card->peer().id;
        }
        return out;
    }
    // Matches a row by its name, not its label. The two Sam rows are labelled "Sam (@sam1)" and
    // "Sam (@sam2)" but are named "sam1" and "sam2". Returns null when no row has the name.
    AccessibleItemRow* row(const QString& name)
    {
        for (AccessibleItemRow* r : page->rows()) {
            if (r->name() == name) {
                return r;
            }
        }
        return nullptr;
    }
    void search(const QString& text)
    {
        // selectAll makes the typed keys replace the old text. For an empty string, one Backspace
        // deletes the selection, so the box ends up holding exactly `text`.
        page->searchBox()->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(page->searchBox(), Qt::Key_Backspace);
        } else {
            QTest::keyClicks(page->searchBox(), text);
        }
    }
    void fill()
    {
        // Gives peer 1 to ana in Financeiro, peer 2 to sam1 in Recepcao, peer 3 to sam2 with no
        // group, peer 4 to an unlisted user in an unlisted group, and peer 5 to nobody in
        // Recepcao.
        logIn("ana");
        groups().setLists({{"Recepcao"}, {"Financeiro"}},
                          {member("ana", "Ana"), member("sam1", "Sam"), member("sam2", "Sam"), member("joao")},
                          {peer("1", "ana", "Financeiro"), peer("2", "sam1", "Recepcao"), peer("3", "sam2", ""),
                           peer("4", "ghost", "Nowhere"), peer("5", "", "Recepcao")});
    }
    MyGroup* page = nullptr;
};

TEST_F(MyGroupTest, LoggedOutOnlyOffersLoginWhichOpensTheLoginDialog)
{
    ASSERT_TRUE(showing("myGroupLogin"));
    auto* login = current()->findChild<QPushButton*>("myGroupLogin");
    EXPECT_EQ(login->text(), "Login");
    login->click();
    // spinUntil runs the event loop until the dialog manager holds a "login-dialog", or until it
    // gives up.
    ASSERT_TRUE(spinUntil([&] { return w->dm().existing("login-dialog"); }));
}

TEST_F(MyGroupTest, TheNetworkNoticeShowsItsTipOnlyForNetworkFailures)
{
    logIn();
    users().networkError.setValue("connection refused");
    ASSERT_TRUE(showing("networkError"));
    auto* tip = current()->findChild<QLabel*>("networkErrorTip");
    EXPECT_EQ(current()->findChild<QLabel*>("networkErrorText")->text(), "connection refused");
    EXPECT_TRUE(tip->isVisibleTo(page));
    // The error text is unchanged but now flagged as the server's own, and that alone hides the
    // tip.
    users().serverError.setValue(true);
    EXPECT_FALSE(tip->isVisibleTo(page));
}

TEST_F(MyGroupTest, TheProgressShowsOnlyWhilePullingWithEmptyListsAndTheBannerCloses)
{
    logIn();
    groups().groupLoading.setValue(true);
    EXPECT_TRUE(showing("myGroupLoading"));
    groups().groupLoading.setValue(false);
    groups().groupLoadError.setValue("pull_group_failed_tip: HTTP 500");
    // With loading over, an error set and no lists, the page stays on the list state with a banner
    // instead of switching to an error page.
    EXPECT_TRUE(showing("myGroupList")) << "after a failed first pull: the banner and the empty list";
    ASSERT_TRUE(showing("errorBanner"));
    EXPECT_EQ(current()->findChild<QLabel*>("errorBannerText")->text(), "pull_group_failed_tip: HTTP 500");
    fill();
    groups().groupLoading.setValue(true);
    EXPECT_TRUE(showing("myGroupList")) << "lists held: no progress in their place";
    EXPECT_FALSE(showing("errorBanner")) << "the banner hides while pulling";
    groups().groupLoading.setValue(false);
    // Closing the banner empties groupLoadError in the model, so the banner's text is held by the
    // model and not by the widget.
    current()->findChild<QToolButton*>("errorBannerClose")->click();
    EXPECT_TRUE(groups().groupLoadError.value().isEmpty());
    EXPECT_FALSE(showing("errorBanner"));
}

TEST_F(MyGroupTest, SearchNarrowsTheListAndThePeersAndClearsTheSelection)
{
    fill();
    // Groups come before members. Sam's two accounts share a display name, so each label adds the
    // login to tell them apart, and "joao" has no display name, so it shows the login.
    EXPECT_EQ(labels(), (QStringList{"Recepcao", "Financeiro", "Ana", "Sam (@sam1)", "Sam (@sam2)", "joao"}));
    EXPECT_NE(row("ana")->findChild<QLabel*>("meTag"), nullptr);
    // The badge is the first letter of the display name "Sam".
    EXPECT_EQ(row("sam1")->findChild<QLabel*>("userBadge")->text(), "S");
    // With no search and no selection every peer shows, even peer 4, whose owner and group are
    // both unlisted.
    EXPECT_EQ(shown(), (QStringList{"1", "2", "3", "4", "5"}));

    row("Recepcao")->click();
    // Selecting Recepcao keeps its two peers, 2 and 5; peer 5 shows even though it has no owner.
    // The first search case below must clear this selection.
    EXPECT_EQ(shown(), (QStringList{"2", "5"}));
    struct Case {
        const char* typed;
        QStringList rows;
        QStringList peers;
    };
    // Example "o": it matches Recepcao, Financeiro and joao but not Ana or either Sam, so the
    // peers shown are 1 (Financeiro) plus 2 and 5 (Recepcao). joao owns none, and 3 and 4 match
    // nothing. For "sam1" the label drops "(@sam1)" because sam2 is filtered out and the name is
    // no longer shared.
    const Case cases[] = {
        // A user's match shows their peers whatever their group, and a group's match the reverse.
        {"ana", {"Ana"}, {"1"}},
        {"recep", {"Recepcao"}, {"2", "5"}},
        {"sam1", {"Sam"}, {"2"}},
        // Nobody listed owns "ghost"'s peer and its group is not listed: hidden at any search.
        {"o", {"Recepcao", "Financeiro", "joao"}, {"1", "2", "5"}},
        {"nowhere", {}, {}},
        {"", {"Recepcao", "Financeiro", "Ana", "Sam (@sam1)", "Sam (@sam2)", "joao"}, {"1", "2", "3", "4", "5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        search(c.typed);
        // The search text in the model follows the box key by key, and the selection stays cleared
        // after each search.
        EXPECT_TRUE(groups().selectedAccessibleItemName.value().isEmpty()) << "typing clears the selection";
        EXPECT_EQ(groups().searchAccessibleItemNameText.value(), QString(c.typed));
        EXPECT_EQ(labels(), c.rows);
        EXPECT_EQ(shown(), c.peers);
    }
    // The last case left the box empty, and the window-level search controller reads that same
    // text.
    EXPECT_EQ(searchUserController(w->ctx()).text(), "") << "the window keeps the box's text";
}

TEST_F(MyGroupTest, TappingSelectsByNameAndTappingAgainClears)
{
    fill();
    row("Financeiro")->click();
    // This flag tells a group selection apart from a user selection.
    EXPECT_TRUE(groups().isSelectedDeviceGroup.value());
    EXPECT_TRUE(row("Financeiro")->isSelectedRow());
    EXPECT_EQ(shown(), QStringList{"1"});
    row("sam2")->click();
    EXPECT_FALSE(groups().isSelectedDeviceGroup.value());
    EXPECT_EQ(groups().selectedAccessibleItemName.value(), "sam2") << "the name, never the label";
    EXPECT_TRUE(row("sam2")->isSelectedRow());
    EXPECT_FALSE(row("Financeiro")->isSelectedRow());
    // sam2's only peer is 3, shown although it belongs to no group.
    EXPECT_EQ(shown(), QStringList{"3"});
    // Clicking the selected row again clears the selection, and all five peers come back.
    row("sam2")->click();
    EXPECT_TRUE(groups().selectedAccessibleItemName.value().isEmpty());
    EXPECT_EQ(shown().size(), 5);
}

TEST_F(MyGroupTest, ANarrowWindowPutsThePanelAboveThePeers)
{
    fill();
    EXPECT_FALSE(page->isCompact());
    page->resize(500, 600);
    // processEvents delivers the resize so the page can update its layout before isCompact is
    // read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->isCompact());
    page->resize(900, 600);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->isCompact());
}

} // namespace
