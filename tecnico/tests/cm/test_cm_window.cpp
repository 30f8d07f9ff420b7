// The connection-manager window: its layout and button rules, and the real page against the
// stand-in with a recording of what it asked of the window system.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>

#include "cm_fixture.h"
#include "fake_http/server.h"
#include "common/widgets/overlay.h"
#include "desktop/pages/cm_card.h"
#include "desktop/pages/server_page.h"
#include "desktop/widgets/tab_strip.h"
#include "desktop/widgets/tabbar_widget.h"
#include "models/cm_card_rules.h"

using cmtest::CmWindow;
using testsupport::spinUntil;
using testsupport::waitForTask;

// cmPageArea splits a window width into a card width and a side-page width. For example, 800 gives
// a 300 card and a 500 side page, 650 keeps the side page at 400 and narrows the card to 250, and
// 600 keeps the card at 300 and leaves 300 to the side.
TEST(CmRules, ThePageAreaSplitsTheWidthBetweenCardAndSidePage)
{
    struct Case {
        int width;
        CmPageArea want;
    };
    // Narrow widths get no side page at all: 300 and 260 give the card the whole width, and 240
    // still gives the card 300, more than the width itself.
    const Case cases[] = {
        {300, {300, 0}}, {260, {260, 0}}, {240, {300, 0}}, {680, {280, 400}},
        {700, {300, 400}}, {800, {300, 500}}, {600, {300, 300}}, {650, {250, 400}},
    };
    for (const Case& c : cases) {
        // The width labels any failure, so a wrong row can be told from the others.
        SCOPED_TRACE(c.width);
        const CmPageArea got = cmPageArea(c.width);
        EXPECT_EQ(got.card, c.want.card);
        EXPECT_EQ(got.side, c.want.side);
    }
}

// permissionToggleNames picks the toggles by the client's kind. A plain remote session gets seven,
// plus privacy_mode only when the second argument is true, and a camera view gets audio and
// recording. File transfer, terminal, port forward and an ended session get none, even with
// privacy on.
TEST(CmRules, TheBoardShowsThePermissionsAClientsKindCanHave)
{
    struct Case {
        const char* name;
        QJsonObject flags;
        bool privacy;
        QStringList want;
    };
    const QStringList seven{"keyboard", "clipboard", "audio", "file", "restart", "recording", "block_input"};
    const Case cases[] = {
        {"remote", {}, false, seven},
        {"remote with privacy mode", {}, true, seven + QStringList{"privacy_mode"}},
        {"camera", {{"is_view_camera", true}}, true, {"audio", "recording"}},
        {"file", {{"is_file_transfer", true}}, true, {}},
        {"terminal", {{"is_terminal", true}}, true, {}},
        {"port forward", {{"port_forward", "80:h:80"}}, true, {}},
        {"ended remote", {{"disconnected", true}}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row's flags are built into client JSON and parsed with Client::fromJson, so the
        // flag names in the table are the JSON keys the parser reads.
        EXPECT_EQ(permissionToggleNames(*Client::fromJson(CmWindow::client(1, "p", true, c.flags)), c.privacy), c.want);
    }
}

// cmPanelButtons gives the buttons, in order, for a client's state and four panel inputs. The rows
// show that the second input is show_elevation, since without it a session offers no Elevate. The
// third is an approval mode, and "password" removes Accept from a waiting panel. The fourth hides
// elevation only on the waiting panel, so a session still offers Elevate.
TEST(CmRules, ThePanelOffersTheButtonsOfTheClientsState)
{
    struct Case {
        const char* name;
        bool authorized;
        QJsonObject flags;
        CmPanelInputs in;
        QStringList want;
    };
    // These inputs offer elevation, yet a camera view still gets no Accept and Elevate and an
    // ended client gets only Close: the kind and the disconnected flag outweigh them.
    const CmPanelInputs elevation{true, true, "", false};
    const Case cases[] = {
        {"waiting", false, {}, {}, {"Accept", "Cancel"}},
        {"waiting, password approval", false, {}, {false, false, "password", false}, {"Cancel"}},
        {"waiting, elevation", false, {}, elevation, {"Accept and Elevate", "Accept", "Cancel"}},
        {"waiting, elevation hidden", false, {}, {true, true, "", true}, {"Accept", "Cancel"}},
        {"waiting camera, elevation", false, {{"is_view_camera", true}}, elevation, {"Accept", "Cancel"}},
        {"session", true, {}, {}, {"Disconnect"}},
        {"session, elevation hidden in accept only", true, {}, {true, true, "", true}, {"Elevate", "Disconnect"}},
        {"session, no show_elevation", true, {}, {true, false, "", false}, {"Disconnect"}},
        {"in a call and called again", true, {{"in_voice_call", true}, {"incoming_voice_call", true}}, {},
         {"Audio input", "Stop voice call", "Accept", "Dismiss", "Disconnect"}},
        {"from a switch", true, {{"from_switch", true}}, {}, {"Switch Sides", "Disconnect"}},
        {"ended", true, {{"disconnected", true}}, elevation, {"Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cmPanelButtons(*Client::fromJson(CmWindow::client(1, "p", c.authorized, c.flags)), c.in), c.want);
    }
}

using cmtest::CmPage;

TEST(CmWindowPage, AWaitingClientIsAcceptedThroughTheClickGuard)
{
    CmPage p;
    // The page's first read of the list has come back before the client connects.
    testsupport::StandIn::flushPosts();
    QCoreApplication::processEvents();
    // Index 0 shows while no client is listed, and index 1 once one is.
    auto* views = p.page->findChild<QStackedWidget*>();
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(views->currentIndex(), 0) << "Waiting";
    // connect returns the connection id, which is also the key of the client's tab, written as a
    // decimal string.
    const int id = p.w.connect(CmWindow::client(0, "123456789", false));
    ASSERT_EQ(p.w.server().clients().size(), 1);
    const ClientPtr c = p.w.server().clients()[0];
    EXPECT_EQ(views->currentIndex(), 1);
    QWidget* card = p.w.server().tabController().widget(QString::number(id));
    ASSERT_NE(card, nullptr);
    // A client not yet authorised shows the access request and no chat button.
    EXPECT_EQ(card->findChild<QLabel*>("cmState")->text(), "Request access to your device...");
    EXPECT_FALSE(card->findChild<QToolButton*>("cmChatButton")->isVisibleTo(card));
    // The panel's buttons may appear later than the connect, so the test waits for both instead of
    // reading them at once.
    ASSERT_TRUE(spinUntil([&] { return p.button(c, "Accept") && p.button(c, "Cancel"); }));

    // Click times below are set relative to this virtual clock reading, so the offsets of 50 and
    // 500 ms are exact.
    const qint64 now = p.w.ctx.clock().now().toMSecsSinceEpoch();
    // The remote side clicked 50 ms before the tap: nothing happens.
    CmWindow::setClickTime(double(now - 50));
    p.tap(p.button(c, "Accept"));
    QCoreApplication::processEvents();
    testsupport::StandIn::flushPosts();
    QCoreApplication::processEvents();
    EXPECT_FALSE(c->authorized);

    // 500 ms before: accepted in the stand-in, and the window minimises.
    CmWindow::setClickTime(double(p.w.ctx.clock().now().toMSecsSinceEpoch() - 500));
    // Cleared so that a minimize found below can only come from the accepted tap.
    p.w.windowLog.clear();
    // The button is looked up again, since the panel may have been rebuilt after the first tap.
    ASSERT_TRUE(spinUntil([&] { return p.button(c, "Accept") != nullptr; }));
    p.tap(p.button(c, "Accept"));
    ASSERT_TRUE(spinUntil([&] { return c->authorized; }));
    EXPECT_TRUE(p.w.windowLog.contains("minimize"));
    ASSERT_TRUE(spinUntil([&] {
        for (const QJsonValue& v : CmWindow::cmState().value("clients").toArray()) {
            if (v.toObject().value("id").toInt() == id) {
                return v.toObject().value("authorized").toBool();
            }
        }
        return false;
    }));
    ASSERT_TRUE(spinUntil([&] { return p.button(c, "Disconnect") != nullptr; })) << "the session panel";
}

// With allow-remote-cm-modification set to Y, a click time equal to now still accepts the client
// before mouseClick returns, although it is nearer than the 50 ms the previous test refused.
TEST(CmWindowPage, WithRemoteChangesAllowedAButtonActsAtOnce)
{
    CmPage p;
    waitForTask(p.w.engine().mainSetLocalOption("allow-remote-cm-modification", "Y"));
    p.w.connect(CmWindow::client(0, "123456789", false));
    const ClientPtr c = p.w.server().clients()[0];
    CmWindow::setClickTime(double(p.w.ctx.clock().now().toMSecsSinceEpoch()));
    QTest::mouseClick(p.button(c, "Accept"), Qt::LeftButton);
    EXPECT_TRUE(c->authorized);
    waitForTask(p.w.engine().mainSetLocalOption("allow-remote-cm-modification", ""));
}

TEST(CmWindowPage, TheHeaderShowsWhoAndAnUnsafeAvatarOnlyAsItsInitial)
{
    CmPage p;
    // A 1×1 PNG.
    const QString png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    // A web address the peer names is never asked for: that would tell its server this computer's address.
    fakehttp::Server avatarServer;
    // The avatar points at a local test server, so any fetch of it would show up in the server's
    // request log, which is checked at the end.
    const QString avatarUrl = QString::fromStdString(avatarServer.url("/a.png"));
    // A markup name with a web avatar: the initial is the first character taken literally, "<",
    // and no picture is loaded.
    p.w.connect(CmWindow::client(0, "111", true, {{"name", "<b>x</b>"}, {"avatar", avatarUrl}}));
    p.w.connect(CmWindow::client(0, "222", true, {{"name", ""}, {"avatar", png}}));
    p.w.connect(CmWindow::client(0, "333", true, {{"name", ""}}));
    // The first character as a reader sees it: a whole emoji, a letter with its accent.
    p.w.connect(CmWindow::client(0, "444", true, {{"name", QString::fromUtf8("\xF0\x9F\x98\x80 Ana")}}));
    p.w.connect(CmWindow::client(0, "555", true, {{"name", QString::fromUtf8("E\xCC\x81lia")}}));
    const auto header = [&](int i) {
        return p.w.server().tabController().widget(QString::number(p.w.server().clients()[i]->id));
    };
    EXPECT_EQ(header(0)->findChild<QLabel*>("cmAvatar")->property("initial").toString(), "<");
    // Plain text format keeps the name's tags from being rendered as bold.
    EXPECT_EQ(header(0)->findChild<QLabel*>("cmName")->textFormat(), Qt::PlainText);
    // The tooltip reads as the name too: neither rendered markup nor escaped entities.
    const QString tip = header(0)->findChild<QLabel*>("cmName")->toolTip();
    EXPECT_EQ(Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip, "<b>x</b>");
    // A data URI avatar is shown as the picture, so no initial is set; an empty name with no
    // avatar falls back to "?".
    EXPECT_EQ(header(1)->findChild<QLabel*>("cmAvatar")->property("initial").toString(), "") << "the picture shows";
    EXPECT_EQ(header(2)->findChild<QLabel*>("cmAvatar")->property("initial").toString(), "?");
    EXPECT_EQ(header(3)->findChild<QLabel*>("cmAvatar")->property("initial").toString(),
              QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(header(4)->findChild<QLabel*>("cmAvatar")->property("initial").toString(),
              QString::fromUtf8("E\xCC\x81"));
    QCoreApplication::processEvents();
    // Waits up to 200 ms for a request to the avatar server and expects none, then confirms the
    // request log is empty.
    EXPECT_FALSE(avatarServer.waitForRequests(1, std::chrono::milliseconds(200)));
    EXPECT_TRUE(avatarServer.requests().empty());

    // Elapsed time counts while connected and stops once the connection ends.
    auto* h = header(0)->findChild<CmHeader*>();
    // 3000 ms on the virtual clock reads back as 3 elapsed seconds.
    p.w.clock->advance(3000);
    EXPECT_EQ(h->elapsedSeconds(), 3);
    // Removed without closing, the client ends but keeps its card. No more time is counted, so the
    // count stays at 3 and the state reads as disconnected after 00:00:03.
    p.w.remove(p.w.server().clients()[0]->id, false);
    p.w.clock->advance(3000);
    EXPECT_EQ(h->elapsedSeconds(), 3);
    EXPECT_TRUE(h->findChild<QLabel*>("cmState")->text().startsWith("Disconnected 00:00:03"));
}

TEST(CmWindowPage, AConnectionsElapsedTimeGoesOnWhenTheClientListIsReadAgain)
{
    CmPage p;
    // Both connect at the same virtual time, so their elapsed counts agree from the start.
    const int a = p.w.connect(CmWindow::client(0, "111", true));
    const int b = p.w.connect(CmWindow::client(0, "222", true));
    const auto header = [&](int id) {
        QWidget* card = p.w.server().tabController().widget(QString::number(id));
        return card ? card->findChild<CmHeader*>() : nullptr;
    };
    // After 5000 ms a shows 5; after 2000 more, b shows 7, one count for both.
    p.w.clock->advance(5000);
    ASSERT_EQ(header(a)->elapsedSeconds(), 5);
    p.w.clock->advance(2000);
    const int bElapsed = header(b)->elapsedSeconds();
    ASSERT_EQ(bElapsed, 7);
    // The window reads the list again when it opens and whenever the engine's count differs
    // (a finished connection closed, say): every card is built afresh.
    waitForTask(p.w.server().updateClientState());
    // The rebuilt card for a goes on at 7 instead of 0, so the elapsed time comes from the
    // connection, not from when its card was built.
    EXPECT_EQ(header(a)->elapsedSeconds(), 7);
    EXPECT_TRUE(header(a)->findChild<QLabel*>("cmState")->text().endsWith("00:00:07"));
    // Counted once a second, by the new card only, also while the dropped one still exists.
    p.w.clock->advance(3000);
    // 7 plus 3 s gives 10 for both.
    EXPECT_EQ(header(a)->elapsedSeconds(), 10);
    EXPECT_EQ(header(b)->elapsedSeconds(), 10);
    // A connection that comes again under a new id starts from nothing.
    p.w.remove(a, true);
    const int again = p.w.connect(CmWindow::client(0, "111", true));
    EXPECT_EQ(header(again)->elapsedSeconds(), 0);
}

TEST(CmWindowPage, SelectingATabNamesTheWindowAndClearsItsUnreadCount)
{
    CmPage p;
    const int a = p.w.connect(CmWindow::client(0, "111", true));
    p.w.connect(CmWindow::client(0, "222", true));
    const ClientPtr ca = p.w.server().clients()[0];
    // Three unread messages are set on the first client before its tab is selected, so the
    // clearing below can only come from the selection.
    ca->unreadChatMessageCount.setValue(3);
    p.w.windowLog.clear();
    // jumpTo on the tab controller takes a tab index, and index 0 is the first client's tab.
    p.w.server().tabController().jumpTo(0);
    // The first title entry logged after the selection must begin with the selected client's peer
    // id.
    EXPECT_EQ(p.w.windowLog.filter("title ").value(0).startsWith("title 111"), true) << p.w.windowLog.join("|").toStdString();
    // A zero advance of the virtual clock runs work that was scheduled with no delay.
    p.w.clock->advance(0);
    ASSERT_TRUE(spinUntil([&] { return ca->unreadChatMessageCount.value() == 0; }));
    // The chat follows the selection: its current key is the selected client's connection id, and
    // its side page opens.
    EXPECT_EQ(p.w.chat().currentKey().connId, a);
    ASSERT_TRUE(spinUntil([&] { return p.w.chat().isShowCMSidePage(); })) << "its chat opens";
}

TEST(CmWindowPage, ClosingWithTwoTabsAsksOnceWithOneItClosesAtOnce)
{
    CmPage p;
    waitForTask(p.w.engine().mainSetLocalOption("enable-confirm-closing-tabs", "Y"));
    p.w.connect(CmWindow::client(0, "111", true));
    // With one tab and confirmation enabled, the close button answers true without any dialog.
    EXPECT_EQ(waitForTask(p.page->handleWindowCloseButton()), std::optional<bool>(true));
    p.w.connect(CmWindow::client(0, "222", true));
    // A root overlay is installed before the second close so the confirmation dialog has somewhere
    // to show.
    Overlay::setRoot(p.w.ctx, new Overlay(&p.host));
    // The outer optional stays empty until the coroutine returns; the inner one holds the close
    // button's answer.
    std::optional<std::optional<bool>> answer;
    auto asking = [](DesktopServerPage* page, std::optional<std::optional<bool>>* out) -> QCoro::Task<void> {
        *out = co_await page->handleWindowCloseButton();
    };
    // The task is started and not awaited; it runs until it suspends on the confirmation dialog.
    asking(p.page, &answer);
    // Waits for whichever comes first, a dialog tag or an answer, so a close that did not ask
    // fails at once instead of hanging.
    ASSERT_TRUE(spinUntil([&] { return !p.w.global->dialogManager.tags().isEmpty() || answer.has_value(); }));
    EXPECT_FALSE(answer.has_value()) << "it asks";
    // Dismissing the dialog answers false, and the window stays open.
    p.w.global->dialogManager.dismissAll();
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::optional<bool>(false));
}

TEST(CmWindowPage, TheBoardFollowsTheEnginesPrivacyModesAndATapSwitchesThePermission)
{
    // The scenario lists one privacy mode and allows elevation, so the board gains a privacy_mode
    // toggle and the session panel an Elevate button.
    CmPage p(R"({"privacy_mode_impls": ["privacy_mode_impl_mag"], "cm_can_elevate": true})");
    testsupport::StandIn::flushPosts();
    QCoreApplication::processEvents();
    waitForTask(p.w.engine().mainSetLocalOption("allow-remote-cm-modification", "Y"));
    p.w.server().setShowElevation(true);
    const int id = p.w.connect(CmWindow::client(0, "111", true));
    const ClientPtr c = p.w.server().clients()[0];
    QWidget* card = p.w.server().tabController().widget(QString::number(id));
    // The privacy toggle depends on the engine's list of privacy modes, so the test waits for it
    // to appear.
    ASSERT_TRUE(spinUntil([&] { return card->findChild<QToolButton*>("cmToggle_privacy_mode") != nullptr; }));
    EXPECT_TRUE(p.button(c, "Elevate") != nullptr);
    auto* keyboard = card->findChild<QToolButton*>("cmToggle_keyboard");
    EXPECT_EQ(keyboard->toolTip(), "Enable keyboard/mouse: ON");
    keyboard->click();
    EXPECT_FALSE(c->keyboard);
    ASSERT_TRUE(spinUntil([&] {
        for (const QJsonValue& v : CmWindow::cmState().value("clients").toArray()) {
            if (v.toObject().value("id").toInt() == id) {
                return !v.toObject().value("keyboard").toBool();
            }
        }
        return false;
    }));
    waitForTask(p.w.engine().mainSetLocalOption("allow-remote-cm-modification", ""));
}

TEST(CmWindowPage, ClosingTheWindowEndsEveryConnectionFirst)
{
    CmPage p;
    const int a = p.w.connect(CmWindow::client(0, "111", true));
    // One authorised and one waiting client; both must be ended in the engine.
    const int b = p.w.connect(CmWindow::client(0, "222", false));
    p.w.windowLog.clear();
    // A second close while the connections end is refused as well: it must not cut the work short.
    for (int i = 0; i < 2; ++i) {
        // Each close event is sent synchronously to the host window and comes back ignored,
        // because the page ends the connections before it closes.
        QCloseEvent close;
        QCoreApplication::sendEvent(&p.host, &close);
        EXPECT_FALSE(close.isAccepted());
    }
    // The page's own close arrives once the connections have ended, and exactly once, although
    // close was asked for twice.
    ASSERT_TRUE(spinUntil([&] { return p.w.windowLog.contains("close"); }));
    EXPECT_EQ(p.w.windowLog.count("close"), 1);
    EXPECT_TRUE(p.w.global->closed);
    EXPECT_TRUE(p.w.server().clients().isEmpty());
    QSet<int> ended;
    for (const QJsonValue& v : CmWindow::cmState().value("clients").toArray()) {
        if (v.toObject().value("disconnected").toBool()) {
            ended.insert(v.toObject().value("id").toInt());
        }
    }
    EXPECT_TRUE(ended.contains(a) && ended.contains(b)) << "both connections were closed in the engine";

    // Once released, the window's close goes through.
    QCloseEvent last;
    QCoreApplication::sendEvent(&p.host, &last);
    EXPECT_TRUE(last.isAccepted());
}

TEST(CmWindowPage, ALongClientNameIsCutInItsTabWhoseLabelKeepsTheCap)
{
    CmPage p;
    const QString longName = QStringLiteral("Comercial de Equipamentos e Servicos de Informatica do Vale do Sol");
    const int a = p.w.connect(CmWindow::client(0, "111", true, QJsonObject{{"name", longName}}));
    const int b = p.w.connect(CmWindow::client(0, "222", true));
    TabStrip* strip = p.page->findChild<TabStrip*>();
    ASSERT_TRUE(strip);
    // Tab items may appear later, so both must exist before their labels are measured.
    ASSERT_TRUE(spinUntil([&] { return strip->item(QString::number(a)) && strip->item(QString::number(b)); }));
    // One more pass lets pending layout events run before the widths are read.
    QCoreApplication::processEvents();
    // The name label of a tab (the unread badge is a label too).
    const auto nameLabel = [](TabItem* tab, const QString& start) -> QLabel* {
        for (QLabel* l : tab->findChildren<QLabel*>()) {
            if (l->text().startsWith(start)) {
                return l;
            }
        }
        return nullptr;
    };
    TabItem* longTab = strip->item(QString::number(a));
    TabItem* other = strip->item(QString::number(b));
    QLabel* label = nameLabel(longTab, QStringLiteral("Comercial"));
    // The other tab's name label is found by its default text, User 222.
    QLabel* otherLabel = nameLabel(other, QStringLiteral("User 222"));
    ASSERT_TRUE(label && otherLabel);
    EXPECT_LE(label->width(), 100) << "the label keeps the 100 px cap";
    // The long name is cut to fit and ends in the horizontal ellipsis character.
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    // The tooltip shows the tab's key, the connection id, not the full name.
    EXPECT_EQ(label->toolTip(), QString::number(a)) << "the tab's key shows on hover";
    // The long tab is no wider than any tab whose label is 100 px wide.
    EXPECT_LE(longTab->width(), other->width() - otherLabel->width() + 100 + 1);
}
