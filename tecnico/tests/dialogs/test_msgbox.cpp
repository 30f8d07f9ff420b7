// Message boxes: the type rules, buttons and their actions, countdowns, translation and links.
#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include "common/launcher.h"
#include "common/msgbox_rules.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/msgbox.h"
#include "common/widgets/tab_controller.h"
#include "dialog_fixture.h"
#include "qt_printers.h"
#include "shown_text.h"

using dialogtest::buttonText;
using dialogtest::DialogWindow;
using testsupport::spinUntil;

namespace {

using B = MsgBoxButton;
using I = MsgBoxIcon;
constexpr QRgb kGreen = 0xFF32BEA6;
constexpr QRgb kRed = 0xFFE04F5F;
constexpr QRgb kBlue = 0xFF2C8CFF;

// A fixed session id makes the box tags, which start with it, predictable.
const QUuid kSession("{6f1c7a52-3a3e-4d5b-9d0e-1f2a3b4c5d6e}");

// Lists the textKey property of each action of a CustomAlertDialog, in order. Any other view,
// including nullptr, gives an empty list.
QStringList labels(QWidget* view)
{
    QStringList out;
    auto* frame = qobject_cast<CustomAlertDialog*>(view);
    if (!frame) {
        return out;
    }
    for (QWidget* w : frame->actions()) {
        out << w->property("textKey").toString();
    }
    return out;
}

// A window whose registry holds a session-window tab controller with two tabs.
struct MsgBoxWindow : DialogWindow {
    // The base class is built before the controller member, so ctx() exists when the controller is
    // built. The controller is registered with two tabs, so a closed session shows up as its
    // length dropping from 2.
    explicit MsgBoxWindow(DesktopType kind = DesktopType::remote,
                          const std::function<void(testsupport::EngineOverrides&)>& setUp = {})
        : DialogWindow("{}", setUp)
        , controller(ctx(), DesktopTabType::remoteScreen)
    {
        ctx().launch().currentDesktopType = kind;
        ctx().registry().put(&controller);
        controller.add(TabInfo{.key = "peer1", .label = "peer1", .page = new QWidget});
        controller.add(TabInfo{.key = "peer2", .label = "peer2", .page = new QWidget});
    }
    // Finds a box by the same tag that msgBox registers it under.
    QWidget* box(const QString& type, const QString& title, const QString& text, const QString& link = {})
    {
        return dm().viewOf(msgBoxTag(kSession, type, title, text, link));
    }
    DesktopTabController controller;
};

} // namespace

// Each case runs msgBoxLook on a type text and its inputs. Reconnect is added only when the title
// is exactly "Connection Error" and both a reconnect handler and a reconnect timeout are given.
// Lower-case "error" in the title, or a missing timeout, leaves only OK. The custom types leave
// the session open on OK.
TEST(MsgBoxRules, TypeTextsChooseButtonsIconColourAndOk)
{
    struct Case {
        const char* type;
        MsgBoxInputs inputs;
        QList<MsgBoxButton> buttons;
        MsgBoxIcon icon;
        QRgb color;
        bool okClosesSession;
    };
    const MsgBoxInputs reconnect{.title = "Connection Error", .hasReconnectHandler = true, .hasReconnectTimeout = true};
    const Case cases[] = {
        {"custom-nocancel-nook-hasclose", {.title = "Error"}, {B::close}, I::none, kBlue, false},
        {"custom-nook-nocancel-hasclose-info", {}, {B::close}, I::info, kBlue, false},
        {"error", {}, {B::ok}, I::cancel, kRed, true},
        {"nocancel-error", {}, {B::ok}, I::cancel, kRed, true},
        {"input-password", {}, {B::cancel, B::ok}, I::none, kBlue, true},
        {"re-input-password", {}, {B::cancel, B::ok}, I::cancel, kRed, true},
        {"success", {}, {B::cancel}, I::check, kGreen, true},
        {"connect-success", {}, {B::cancel, B::ok}, I::check, kGreen, true},
        {"error-success", {}, {B::ok}, I::check, kGreen, true},
        {"connecting", {}, {B::cancel}, I::none, kBlue, true},
        {"restarting", {}, {B::ok}, I::none, kBlue, true},
        {"wait-uac", {}, {B::cancel, B::ok}, I::hourglass, kBlue, true},
        {"wait-remote-accept-nook", {}, {B::cancel}, I::hourglass, kBlue, true},
        {"on-uac", {}, {B::cancel, B::ok}, I::shield, kBlue, true},
        {"on-foreground-elevated", {}, {B::cancel, B::ok}, I::shield, kBlue, true},
        {"info-error", {}, {B::ok}, I::info, kRed, true},
        {"on-uac-info", {}, {B::cancel, B::ok}, I::info, kBlue, true},
        {"error", reconnect, {B::reconnect, B::ok}, I::cancel, kRed, true},
        {"error", {.title = "Connection error", .hasReconnectHandler = true, .hasReconnectTimeout = true},
         {B::ok}, I::cancel, kRed, true},
        {"error", {.title = "Connection Error", .hasReconnectHandler = true}, {B::ok}, I::cancel, kRed, true},
        {"custom-hasclose", {.link = "https://a.example", .hasReconnectHandler = true}, {B::jumpLink, B::close, B::cancel, B::ok},
         I::none, kBlue, false},
        {"error-hasclose", {.title = "Connection Error", .link = "https://a.example", .hasCancel = true,
                            .hasReconnectHandler = true, .hasReconnectTimeout = true},
         {B::jumpLink, B::reconnect, B::close, B::cancel, B::ok}, I::cancel, kRed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 / %2").arg(c.type, c.inputs.title).toStdString());
        const MsgBoxLook look = msgBoxLook(c.type, c.inputs);
        EXPECT_FALSE(look.insecureConnection);
        EXPECT_EQ(look.buttons, c.buttons);
        // hasOk and hasCancel must agree with the button list.
        EXPECT_EQ(look.hasOk, c.buttons.contains(B::ok));
        EXPECT_EQ(look.hasCancel, c.buttons.contains(B::cancel));
        EXPECT_EQ(look.icon, c.icon);
        EXPECT_EQ(look.iconColor, c.color);
        EXPECT_EQ(look.okClosesSession, c.okClosesSession);
    }
    // Only this type text sets the insecure-connection flag.
    EXPECT_TRUE(msgBoxLook("insecure-connection-nook").insecureConnection);
}

TEST(MsgBox, CloseOnlyBoxIgnoresEnterAndEscapeAndLeavesTheSessionOpen)
{
    MsgBoxWindow w;
    msgBox(kSession, "custom-nocancel-nook-hasclose", "Error", "Something", "", w.dm());
    QWidget* view = w.box("custom-nocancel-nook-hasclose", "Error", "Something");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(labels(view), QStringList{"Close"});
    EXPECT_EQ(view->findChild<QLabel*>("msgBoxIcon"), nullptr);
    // With neither OK nor Cancel, Return and Escape leave the box, so the tag count stays 1. Only
    // Close removes it, and both tabs stay.
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(w.dm().tags().size(), 1);
    buttonText(view, "Close")->click();
    EXPECT_TRUE(w.dm().tags().isEmpty());
    EXPECT_EQ(w.controller.length(), 2);
}

TEST(MsgBox, OkOfAnErrorClosesTheBoxThenTheSessionExceptInAPortForwardWindow)
{
    for (DesktopType kind : {DesktopType::remote, DesktopType::portForward}) {
        SCOPED_TRACE(int(kind));
        MsgBoxWindow w(kind);
        msgBox(kSession, "error", "Error", "Broken", "", w.dm());
        QWidget* view = w.box("error", "Error", "Broken");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(labels(view), QStringList{"OK"});
        auto* icon = view->findChild<QLabel*>("msgBoxIcon");
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->property("iconName").toString(), "cancel");
        QTest::keyClick(view, Qt::Key_Escape);
        EXPECT_EQ(w.dm().tags().size(), 1) << "no Cancel: Escape does nothing";
        QTest::keyClick(view, Qt::Key_Return);
        EXPECT_TRUE(w.dm().tags().isEmpty());
        // OK closes the session's tab, 2 to 1, in a remote window. A port forward window keeps
        // both tabs.
        const int expected = kind == DesktopType::portForward ? 2 : 1;
        EXPECT_TRUE(spinUntil([&] { return w.controller.length() == expected; }, 300));
        EXPECT_EQ(w.controller.length(), expected);
    }
}

// A message box replaces the loading dialog. The same box shown again keeps a single tag.
TEST(MsgBox, ABoxReplacesEveryDialogAndTheSameBoxTwiceKeepsOne)
{
    MsgBoxWindow w;
    w.dm().showLoading("Connecting...");
    msgBox(kSession, "input-password", "Password", "Enter it", "", w.dm());
    const QString tag = msgBoxTag(kSession, "input-password", "Password", "Enter it", "");
    // The tag is the session id without braces, then the type, title, text and link, joined by
    // "-". The empty link gives the trailing "-".
    EXPECT_EQ(tag, kSession.toString(QUuid::WithoutBraces) + "-input-password-Password-Enter it-");
    EXPECT_EQ(w.dm().tags(), QList<QString>{tag});
    int submitted = 0;
    msgBox(kSession, "input-password", "Password", "Enter it", "", w.dm(), {.onSubmit = [&] { ++submitted; }});
    EXPECT_EQ(w.dm().tags(), QList<QString>{tag});
    // The replaced view leaves the overlay on a later pass, so the entry count is polled.
    ASSERT_TRUE(spinUntil([&] { return w.root->entries().size() == 1; }));
    EXPECT_EQ(labels(w.dm().viewOf(tag)), (QStringList{"Cancel", "OK"}));
    buttonText(w.dm().viewOf(tag), "OK")->click();
    EXPECT_EQ(submitted, 1);
    EXPECT_EQ(w.controller.length(), 2) << "onSubmit replaces closing the session";
}

TEST(MsgBox, SubmitCountdownPressesOkAtTheSixthTick)
{
    // The tick interval is shared by every CountDownButton, so it is set back to 1 s at the end of
    // the test.
    CountDownButton::setTickInterval(std::chrono::milliseconds(20));
    MsgBoxWindow w;
    int submitted = 0;
    msgBox(kSession, "custom-nocancel", "Note", "Soon", "", w.dm(),
           {.onSubmit = [&] { ++submitted; }, .submitTimeout = 5});
    auto* button = w.box("custom-nocancel", "Note", "Soon")->findChild<CountDownButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "OK (5s)");
    QStringList seen{button->text()};
    // The button is deleted when the box closes, and the guard stops the loop from reading it
    // afterwards.
    QPointer<CountDownButton> guard(button);
    // One pass of the event loop at a time: a pass fires a timer once, so no label goes by unseen
    // (the spin helper may run several passes, and so several ticks, between two looks).
    QDeadlineTimer deadline(5000);
    while (submitted == 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (guard && seen.last() != guard->text()) {
            seen << guard->text();
        }
    }
    EXPECT_EQ(seen, (QStringList{"OK (5s)", "OK (4s)", "OK (3s)", "OK (2s)", "OK (1s)", "OK (0s)"}));
    EXPECT_EQ(submitted, 1);
    EXPECT_TRUE(w.dm().tags().isEmpty());
    CountDownButton::setTickInterval(std::chrono::seconds(1));
}

TEST(MsgBox, ReconnectCountsDownStaysEnabledAndWorksOnce)
{
    // At 10 ms a tick, the 3 s countdown reaches 0 s quickly. The extra 60 ms shows it stops there
    // and does not reconnect by itself.
    CountDownButton::setTickInterval(std::chrono::milliseconds(10));
    MsgBoxWindow w;
    int reconnects = 0;
    msgBox(kSession, "error", "Connection Error", "Lost", "", w.dm(),
           {.reconnect = [&](OverlayDialogManager& dm, const QUuid& id, bool forceRelay) {
                EXPECT_EQ(&dm, &w.dm());
                EXPECT_EQ(id, kSession);
                EXPECT_FALSE(forceRelay);
                ++reconnects;
            },
            .reconnectTimeout = 3});
    QWidget* view = w.box("error", "Connection Error", "Lost");
    EXPECT_EQ(labels(view), (QStringList{"Reconnect", "OK"}));
    auto* button = view->findChild<CountDownButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Reconnect (3s)");
    ASSERT_TRUE(spinUntil([&] { return button->text() == "Reconnect (0s)"; }));
    spinUntil([] { return false; }, 60);
    EXPECT_EQ(button->text(), "Reconnect (0s)");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(reconnects, 0);
    button->click();
    // A second click does nothing: after one reconnect the button is disabled.
    button->click();
    EXPECT_EQ(reconnects, 1);
    EXPECT_FALSE(button->isEnabled());
    CountDownButton::setTickInterval(std::chrono::seconds(1));
}

TEST(MsgBox, TextsAreTranslatedPieceByPiece)
{
    DialogWindow w("{}", [](testsupport::EngineOverrides& o) {
        o.answer("translate", [](const std::vector<std::string>& args) { return dz::Value("[" + args[0] + "]"); });
    });
    struct Case {
        const char* text;
        const char* translated;
    };
    // A text is split at each ": " and each piece is translated on its own. A leading
    // "id_change_tip" is translated apart from the words after it, while "tip_x more" goes through
    // whole.
    const Case cases[] = {
        {"Failed to connect: timed out: twice", "[Failed to connect]: [timed out]: [twice]"},
        {"Failed", "[Failed]"},
        {"id_change_tip more words here", "[id_change_tip] [more words here]"},
        {"id_change_tip", "[id_change_tip]"},
        {"tip_x more", "[tip_x more]"},
        {"Plain text", "[Plain text]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(translateText(w.ctx(), c.text), c.translated);
    }
}

TEST(MsgBox, LinksOpenOnlyAsHttpAddressesWithoutTheSentencesPunctuation)
{
    MsgBoxWindow w;
    // Each http or https address becomes a link, numbered "#0", "#1" and so on in order. The "."
    // and "!" ending the sentence stay in the shown text but are left out of the address that is
    // opened. Tags in the plain runs are escaped.
    QLabel* label = createDialogContent(w.ctx(), "see https://a.example/x. and <b>bold</b> http://b.example/?q=1&r=2!");
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    EXPECT_TRUE(label->text().contains("https://a.example/x."));
    EXPECT_TRUE(label->text().contains("&lt;b&gt;")) << "plain runs stay text";
    Q_EMIT label->linkActivated("#0");
    Q_EMIT label->linkActivated("#1");
    // No link has number 7, so nothing opens for it.
    Q_EMIT label->linkActivated("#7");
    EXPECT_EQ(w.launcher.opened, (QStringList{"https://a.example/x", "http://b.example/?q=1&r=2"}));
    delete label;
    // With no http or https address, the content stays plain text.
    QLabel* plain = createDialogContent(w.ctx(), "javascript:alert(1) httpx://c.example");
    EXPECT_EQ(plain->textFormat(), Qt::PlainText);
    delete plain;

    w.launcher.opened.clear();
    // Of these four links, only the well-formed https address opens when the JumpLink button is
    // pressed.
    for (const char* link : {"javascript:alert(1)", "httpx:c.example", "http//c.example", "https://d.example/p"}) {
        msgBox(kSession, "custom-nook", "Links", "t", link, w.dm());
        QWidget* view = w.box("custom-nook", "Links", "t", link);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(labels(view).first(), "JumpLink");
        buttonText(view, "JumpLink")->click();
    }
    EXPECT_EQ(w.launcher.opened, QStringList{"https://d.example/p"});
}

TEST(MsgBox, InsecureConnectionDisconnectsOnEnterAndEscapeAndContinuesOnlyByItsButton)
{
    MsgBoxWindow w(DesktopType::remote, [](testsupport::EngineOverrides& o) {
        o.answer("session_set_common", [](const std::vector<std::string>&) { return dz::Value(); });
    });
    const QString type = "insecure-connection";
    msgBox(kSession, type, "Insecure", "Careful", "", w.dm());
    QWidget* view = w.box(type, "Insecure", "Careful");
    EXPECT_EQ(labels(view), (QStringList{"Continue", "Disconnect"}));
    // Continue sends "Y" for the continue-insecure-connection option, closes the box and keeps
    // both tabs.
    buttonText(view, "Continue")->click();
    ASSERT_EQ(w.standIn.overrides.calls("session_set_common").size(), 1u);
    EXPECT_EQ(w.standIn.overrides.calls("session_set_common")[0],
              (std::vector<std::string>{kSession.toString(QUuid::WithoutBraces).toStdString(),
                                        "continue-insecure-connection", "Y"}));
    EXPECT_TRUE(w.dm().tags().isEmpty());
    EXPECT_EQ(w.controller.length(), 2);

    // Escape and Return both disconnect. Each sends "N", and the controller ends with no tabs.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        msgBox(kSession, type, "Insecure", "Careful", "", w.dm());
        QTest::keyClick(w.box(type, "Insecure", "Careful"), key);
        ASSERT_TRUE(spinUntil([&] { return w.dm().tags().isEmpty(); }));
    }
    EXPECT_TRUE(spinUntil([&] { return w.controller.length() == 0; }));
    const auto& calls = w.standIn.overrides.calls("session_set_common");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1][2], "N");
    EXPECT_EQ(calls[2][2], "N");
}

TEST(MsgBox, CommonBoxShowsTitleContentAndButtonsAndEscapeCloses)
{
    DialogWindow w;
    int pressed = 0;
    msgBoxCommon(w.dm(), "Title", new QLabel("body"), {dialogButton(w.ctx(), "Retry", [&] { ++pressed; })});
    // This box is registered under the tag "0".
    QWidget* view = w.dm().viewOf("0");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->findChild<QLabel*>("msgboxTitle")->text(), "Title");
    // Retry runs its callback. Escape then closes the box.
    buttonText(view, "Retry")->click();
    EXPECT_EQ(pressed, 1);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(w.dm().tags().isEmpty());
}

TEST(MsgBox, TitlesAndTextsThatLookLikeMarkupReadAsTheyCame)
{
    // Titles and texts of a session's boxes come with the connection's messages.
    MsgBoxWindow w;
    const QString title = QStringLiteral("<h1>Big</h1> <img src=x>");
    const QString text = QStringLiteral("<b>bold</b> text");
    msgBox(kSession, "custom-nook", title, text, "", w.dm());
    QWidget* view = w.box("custom-nook", title, text);
    ASSERT_NE(view, nullptr);
    const auto* shownTitle = view->findChild<QLabel*>("msgboxTitle");
    // shownText renders the label's text in its text format, so the title and text must show
    // exactly the characters that came in, whether the label is plain text or escaped rich text.
    EXPECT_EQ(testsupport::shownText(shownTitle->text(), shownTitle->textFormat()), title);
    const auto* body = view->findChild<QLabel*>("dialogText");
    EXPECT_EQ(testsupport::shownText(body->text(), body->textFormat()), text);

    msgBoxCommon(w.dm(), title, new QLabel("body"), {});
    const auto* commonTitle = w.dm().viewOf(w.dm().tags().last())->findChild<QLabel*>("msgboxTitle");
    EXPECT_EQ(testsupport::shownText(commonTitle->text(), commonTitle->textFormat()), title);
}
