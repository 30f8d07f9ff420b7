// The chat model: conversation keys, the input's Enter handler, sending and receiving on both
// sides, unread counts and the connection manager's side page.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>

#include "cm_fixture.h"
#include "common/shared_state.h"
#include "common/widgets/tab_controller.h"
#include "log_capture.h"
#include "models/chat_model.h"

using cmtest::CmWindow;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// Lists the chats the library recorded in its cm state as "connId:text", so tests compare plain
// strings.
QStringList sentChats()
{
    QStringList out;
    for (const QJsonValue& c : CmWindow::cmState().value("chats").toArray()) {
        out << QString::number(c.toObject().value("conn_id").toInt()) + ":" + c.toObject().value("text").toString();
    }
    return out;
}

// A null conversation gives an empty list.
QStringList texts(const MessageBody* body)
{
    QStringList out;
    if (body) {
        for (const ChatMessage& m : body->chatMessages) {
            out << m.text;
        }
    }
    return out;
}

} // namespace

// Keys compare equal when the peer matches and both are session chats (-1) or neither is; equal
// keys must hash alike, e.g. {"p", 3} and {"p", 9}.
TEST(MessageKey, EqualityAndHashFollowThePeerAndWhetherItIsASessionChat)
{
    struct Case {
        const char* name;
        MessageKey a;
        MessageKey b;
        bool equal;
    };
    const Case cases[] = {
        {"same client, new connection id", {"p", 3}, {"p", 9}, true},
        {"session chat and a client of the same peer", {"p", -1}, {"p", 3}, false},
        {"two session chats", {"p", -1}, {"p", -1}, true},
        {"other peer", {"p", 3}, {"q", 3}, false},
        {"the unset key and a client", {"", -2}, {"", 5}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        if (c.equal) {
            EXPECT_EQ(qHash(c.a), qHash(c.b));
        }
    }
    // A session key and a client key of the same peer must also hash apart here.
    EXPECT_NE(qHash(MessageKey{"p", -1}), qHash(MessageKey{"p", 3}));
}

TEST(ChatModel, SessionAndManagerChatsWithOnePeerStayApartAndAReconnectKeepsItsConversation)
{
    CmWindow w;
    ChatModel& chat = w.chat();
    // A new model starts on the unset key, whose connId is -2.
    EXPECT_EQ(chat.currentKey().connId, -2);
    chat.insertMessage({"p", ChatModel::clientModeID}, ChatMessage{"session", {}, {}});
    chat.insertMessage({"p", 3}, ChatMessage{"manager", {}, {}});
    chat.insertMessage({"q", 4}, ChatMessage{"other", {}, {}});
    ASSERT_EQ(chat.messages().size(), 3);
    EXPECT_EQ(texts(chat.conversation({"p", -1})), QStringList{"session"});
    EXPECT_EQ(texts(chat.conversation({"p", 3})), QStringList{"manager"});

    // The client reconnects as 8: the conversation takes the new id and moves to the end.
    const int id = w.connect(CmWindow::client(8, "p", true));
    ASSERT_EQ(chat.messages().size(), 3);
    EXPECT_EQ(chat.messages().last().first.connId, id);
    EXPECT_EQ(chat.messages().last().first.peerId, "p");
    EXPECT_EQ(texts(chat.conversation({"p", id})), QStringList{"manager"});
}

TEST(ChatModel, EnterSendsShiftEnterBreaksTheLineAndEmptyInputsSendNothing)
{
    // A "remote" window with its own session model whose id is "p", so its chat key is the session
    // key {"p", -1}.
    CmWindow w("{}", QStringLiteral("remote"));
    FFI session(w.ctx);
    session.id = "p";
    ChatModel& chat = session.chatModel;
    chat.changeCurrentKey({"p", ChatModel::clientModeID});
    QPlainTextEdit input;
    chat.inputNode().attach(&input);
    input.show();
    input.setFocus();

    QTest::keyClick(&input, Qt::Key_Return);
    EXPECT_TRUE(input.toPlainText().isEmpty()) << "Enter on an empty input is consumed";

    QTest::keyClicks(&input, "hello");
    EXPECT_EQ(chat.textController().text(), "hello");
    // Shift is set on peerTabModel as well as passed in the key event, and cleared right after.
    w.global->peerTabModel.setShiftDown(true);
    QTest::keyClick(&input, Qt::Key_Return, Qt::ShiftModifier);
    w.global->peerTabModel.setShiftDown(false);
    EXPECT_EQ(input.toPlainText(), "hello\n") << "left Shift + Enter inserts a line";
    QTest::keyClicks(&input, "there");
    QTest::keyClick(&input, Qt::Key_Return);
    EXPECT_TRUE(input.toPlainText().isEmpty());
    EXPECT_EQ(texts(chat.conversation({"p", -1})), QStringList{"hello\nthere"});
    // A sent message is stored as written by the model's own user.
    EXPECT_EQ(chat.conversation({"p", -1})->chatMessages[0].user.id, chat.me().id);

    // Blanks are not sent, but the input is cleared all the same outside the manager.
    QTest::keyClicks(&input, "   ");
    QTest::keyClick(&input, Qt::Key_Return);
    EXPECT_TRUE(input.toPlainText().isEmpty());
    EXPECT_EQ(chat.conversation({"p", -1})->chatMessages.size(), 1);
}

TEST(ChatModel, AManagerSendGoesThroughTheClickGuardAndNeverToAClientThatLeft)
{
    // Calls to cm_get_click_time are recorded, so the helper can count how many guard checks have
    // run.
    CmWindow w("{}", QStringLiteral("cm"), [](testsupport::EngineOverrides& o) { o.watch("cm_get_click_time"); });
    ChatModel& chat = w.chat();
    chat.setConnManager(true);
    const int id = w.connect(CmWindow::client(0, "p", true));
    chat.changeCurrentKey({"p", id});
    QPlainTextEdit input;
    chat.inputNode().attach(&input);
    input.show();
    input.setFocus();
    // Click times below are set relative to this virtual-clock time.
    const qint64 now = w.ctx.clock().now().toMSecsSinceEpoch();
    // Enter, then the guard's 120 ms, until its last answer has been handled.
    size_t guards = 0;
    // Presses Enter, waits until the guard starts its timer, runs meanwhile, advances 120 ms,
    // waits for that pass's click-time query and then flushes posts and events.
    const auto enterThroughTheGuard = [&](const std::function<void()>& meanwhile = {}) {
        const int pending = w.clock->pendingCount();
        QTest::keyClick(&input, Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return w.clock->pendingCount() > pending; })) << "the guard waits its 120 ms";
        if (meanwhile) {
            meanwhile();
        }
        w.clock->advance(120);
        ++guards;
        // guards counts the passes, one click-time query expected for each.
        ASSERT_TRUE(spinUntil([&] { return w.overrides.calls("cm_get_click_time").size() == guards; }));
        testsupport::StandIn::flushPosts();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };

    // The remote side clicked 50 ms before the tap: dropped.
    CmWindow::setClickTime(double(now - 50));
    QTest::keyClicks(&input, "one");
    enterThroughTheGuard();
    EXPECT_TRUE(sentChats().isEmpty());
    EXPECT_EQ(input.toPlainText(), "one");

    // Long before: sent, the input cleared.
    CmWindow::setClickTime(double(now - 5000));
    // The input still holds "one", so this pass sends it to the client.
    enterThroughTheGuard();
    ASSERT_TRUE(spinUntil([] { return !sentChats().isEmpty(); }));
    EXPECT_EQ(sentChats(), QStringList{QString::number(id) + ":one"});
    EXPECT_TRUE(input.toPlainText().isEmpty());

    // The client's connection ends while the guard waits: nothing sent, the text kept.
    QTest::keyClicks(&input, "two");
    enterThroughTheGuard([&] { w.remove(id, false); });
    EXPECT_EQ(sentChats().size(), 1);
    EXPECT_EQ(input.toPlainText(), "two");

    // With remote changes allowed the guard acts at once.
    waitForTask(w.engine().mainSetLocalOption("allow-remote-cm-modification", "Y"));
    // The new client's tab takes the input still holding "two", and Enter sends it with no clock
    // advance.
    const int b = w.connect(CmWindow::client(0, "q", true));
    chat.changeCurrentKey({"q", b});
    QTest::keyClick(&input, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([] { return sentChats().size() == 2; }));
    EXPECT_EQ(sentChats().last(), QString::number(b) + ":two");
    // The option is cleared so later tests run with the guard.
    waitForTask(w.engine().mainSetLocalOption("allow-remote-cm-modification", ""));
}

TEST(ChatModel, AManagerMessageRaisesTheUnreadCountOnlyWhileTheUserTypesToAnotherClient)
{
    CmWindow w;
    ChatModel& chat = w.chat();
    chat.setConnManager(true);
    ServerModel& server = w.server();
    const int a = w.connect(CmWindow::client(0, "aaa", true));
    const int b = w.connect(CmWindow::client(0, "bbb", true));
    server.jumpTo(a);
    chat.changeCurrentKey({"aaa", a});
    QPlainTextEdit input;
    chat.inputNode().attach(&input);
    input.show();
    input.activateWindow();
    input.setFocus();
    // spinUntil waits for focus, since the typing check depends on it.
    ASSERT_TRUE(spinUntil([&] { return input.hasFocus(); }));

    // While the input has focus on a: b's badge rises, the tab stays on a, the side page opens and
    // the window frame widens to 700x490.
    waitForTask(chat.receive(b, "from b"));
    EXPECT_EQ(server.clients()[1]->unreadChatMessageCount.value(), 1) << "typing to a: b's badge rises";
    EXPECT_EQ(server.tabController().selected(), 0);
    EXPECT_EQ(texts(chat.conversation({"bbb", b})), QStringList{"from b"});
    EXPECT_TRUE(chat.isShowCMSidePage()) << "the side page opened for the chat";
    EXPECT_TRUE(w.windowLog.contains("frame 700x490"));

    input.clearFocus();
    ASSERT_TRUE(spinUntil([&] { return !input.hasFocus(); }));
    waitForTask(chat.receive(b, "  again  "));
    EXPECT_EQ(server.clients()[1]->unreadChatMessageCount.value(), 1);
    EXPECT_EQ(server.tabController().selected(), 1) << "not typing: the manager switches to b";
    EXPECT_EQ(texts(chat.conversation({"bbb", b})).first(), "  again  ") << "stored as received";

    // An unknown id (4242) logs one failure, and an empty text for b adds no message.
    testsupport::LogCapture log;
    waitForTask(chat.receive(4242, "x"));
    waitForTask(chat.receive(b, ""));
    EXPECT_EQ(log.startingWith("Failed to receive msg, peerId is null").size(), 1);
    EXPECT_EQ(texts(chat.conversation({"bbb", b})).size(), 2);
}

TEST(ChatModel, ASessionMessageCountsForAnUnselectedTabOrRaisesAMinimisedWindow)
{
    CmWindow w("{}", QStringLiteral("remote"));
    DesktopTabController tabs(w.ctx, DesktopTabType::remoteScreen);
    // The tab controller is registered in the context; tab "p" is added before "q".
    w.ctx.registry().put(&tabs);
    tabs.add(TabInfo{.key = "p"});
    tabs.add(TabInfo{.key = "q"});
    FFI session(w.ctx);
    session.id = "p";
    // The unread count for "p" is created before any message arrives.
    UnreadChatCountState::init(w.ctx, "p");

    // The message for "p" counts as unread while tab 0 is not selected.
    waitForTask(session.chatModel.receive(ChatModel::clientModeID, "hi"));
    EXPECT_EQ(UnreadChatCountState::find(w.ctx, "p").value(), 1);
    EXPECT_TRUE(session.chatModel.isChatWindowShown() || !session.chatModel.overlayState())
        << "no overlay in this test: nothing to show it in";

    // A minimised window: the count stays at 1, tab "p" is selected and the window is shown.
    w.operations->minimized = true;
    w.windowLog.clear();
    waitForTask(session.chatModel.receive(ChatModel::clientModeID, "again"));
    EXPECT_EQ(UnreadChatCountState::find(w.ctx, "p").value(), 1);
    EXPECT_EQ(tabs.selected(), 0) << "the minimised window selects the tab";
    EXPECT_TRUE(w.windowLog.contains("show"));

    tabs.jumpTo(0);
    w.operations->minimized = false;
    // With tab "p" selected and the window not minimised, the message adds nothing; the
    // conversation lists the newest message first.
    waitForTask(session.chatModel.receive(ChatModel::clientModeID, "seen"));
    EXPECT_EQ(UnreadChatCountState::find(w.ctx, "p").value(), 1) << "the selected tab counts nothing";
    EXPECT_EQ(texts(session.chatModel.conversation({"p", -1})), (QStringList{"seen", "again", "hi"}));
}

TEST(ChatModel, TheSidePageWidensAndNarrowsTheWindowAndAnIncomingCallCountsOnlyThere)
{
    CmWindow w;
    ChatModel& chat = w.chat();
    chat.setConnManager(true);
    const int id = w.connect(CmWindow::client(0, "p", true));
    // Toggling the chat page for this client clears its badge of 2 and widens the frame; toggling
    // the side page narrows it to 300x490.
    w.server().clients()[0]->unreadChatMessageCount.setValue(2);
    waitForTask(chat.toggleCMChatPage({"p", id}));
    EXPECT_TRUE(chat.isShowCMSidePage());
    EXPECT_EQ(chat.currentKey().connId, id);
    EXPECT_EQ(w.server().clients()[0]->unreadChatMessageCount.value(), 0);
    EXPECT_EQ(w.windowLog.filter("frame").last(), "frame 700x490");
    waitForTask(chat.toggleCMSidePage());
    EXPECT_FALSE(chat.isShowCMSidePage());
    EXPECT_EQ(w.windowLog.filter("frame").last(), "frame 300x490");

    // The manager's model takes an incoming call, while a separate session model on the same
    // context stays notStarted.
    chat.onVoiceCallIncoming();
    EXPECT_EQ(chat.voiceCallStatus(), VoiceCallStatus::incoming);
    FFI session(w.ctx);
    session.chatModel.onVoiceCallIncoming();
    EXPECT_EQ(session.chatModel.voiceCallStatus(), VoiceCallStatus::notStarted) << "only the manager's model";
}
