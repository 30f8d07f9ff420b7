// The chat page and the floating chat window over a session page.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>

#include "cm_fixture.h"
#include "common/widgets/blockable_overlay.h"
#include "desktop/widgets/chat_page.h"
#include "desktop/widgets/draggable.h"
#include "desktop/widgets/window_action_panel.h"

using cmtest::CmWindow;
using testsupport::spinUntil;

namespace {

// Tests how stored chat messages become list rows and bubbles, and how the floating chat window
// over a session page opens, moves and closes. Small helpers build messages, fixed dates and the
// style option a list view would give its delegate, so bubble geometry can be measured without
// painting. The page tests drive a ChatModel through the CmWindow fixture and check the rows and
// bubble placement that the page derives from it. The window tests build a SessionPage that sets
// up a blockable overlay and registers the chat window builder. They then toggle the chat overlay
// through the model and drag its title bar with simulated mouse events.
ChatMessage message(const QString& text, const QString& senderId, QDateTime at)
{
    return ChatMessage{text, ChatUser{senderId, QStringLiteral("Someone")}, std::move(at)};
}

QDateTime at(int day, int hour, int minute)
{
    // Every date falls in the same month and year, so only the day number tells days apart in the
    // separator checks.
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

// The option the view would give its delegate for the row.
QStyleOptionViewItem optionFor(QListView* list, const QModelIndex& index)
{
    // Only the font and the row's visual rect are set, which gives bubbleRect the same row bounds
    // the view itself uses for that index.
    QStyleOptionViewItem option;
    option.font = list->font();
    option.rect = list->visualRect(index);
    return option;
}

} // namespace

TEST(ChatRows, OldestFirstWithADateBeforeEachDayAndUnpaddedHours)
{
    // Stored newest first, as the model keeps them.
    const QList<ChatMessage> stored{message("c", "p", at(2, 10, 0)), message("b", "p", at(1, 9, 30)),
                                    message("a", "p", at(1, 8, 0))};
    // The input is newest first. The rows come out oldest first, with a separator before the first
    // message of each day: day 1, a at 8:00, b at 9:30, day 2, c.
    const QList<ChatRow> rows = chatRows(stored);
    QStringList shape;
    for (const ChatRow& r : rows) {
        // Separator rows are reduced to their day number and message rows to their text, so one
        // list checks both the order and where the separators fall.
        shape << (r.separator ? "day " + QString::number(r.date.day()) : r.message.text);
    }
    EXPECT_EQ(shape, (QStringList{"day 1", "a", "b", "day 2", "c"}));
    // No messages gives no rows at all, not a lone separator.
    EXPECT_TRUE(chatRows({}).isEmpty());

    struct Case {
        QTime time;
        const char* shown;
    };
    // Hours have no leading zero, while minutes always show two digits: 9:05 and 0:00, but 23:59
    // as it is.
    const Case cases[] = {{QTime(9, 5), "9:05"}, {QTime(0, 0), "0:00"}, {QTime(23, 59), "23:59"}, {QTime(12, 30), "12:30"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(chatTimeText(QDateTime(QDate(2026, 3, 1), c.time)), c.shown);
    }
}

TEST(ChatPage, AnEmptyConversationHasAWorkingInputAndMessagesShowAsPlainBubbles)
{
    CmWindow w("{}", QStringLiteral("remote"));
    // 09:05 on this computer's clock.
    w.ctx.setClock(std::make_unique<testsupport::VirtualClock>(QDateTime(QDate(2026, 3, 2), QTime(9, 5))));
    ChatModel& m = w.chat();
    // The conversation shown is the model's current key, which is set here before the page is
    // built.
    m.changeCurrentKey(MessageKey{"peer1", ChatModel::clientModeID});
    QWidget host;
    host.resize(300, 400);
    // Parented to host, so host deletes the page when the test ends.
    auto* page = new ChatPage(w.ctx, &m, std::nullopt, &host);
    page->resize(300, 400);
    host.show();
    EXPECT_EQ(page->rows()->rowCount(), 0);
    EXPECT_FALSE(page->readOnly());
    ASSERT_TRUE(page->input()->isVisibleTo(&host));
    EXPECT_EQ(page->input()->placeholderText(), "Write a message");

    page->input()->setFocus();
    // The surrounding spaces are typed on purpose: the sent row is expected to hold just hi, so
    // the text is trimmed before it is sent.
    QTest::keyClicks(page->input(), "  hi  ");
    QTest::keyClick(page->input(), Qt::Key_Return);
    EXPECT_TRUE(page->input()->toPlainText().isEmpty());
    ASSERT_EQ(page->rows()->rowCount(), 2) << "the day, then the message";
    const QModelIndex own = page->rows()->index(1);
    EXPECT_EQ(own.data(Qt::DisplayRole).toString(), "hi");
    // The time comes from the virtual clock set above and uses the unpadded hour form checked in
    // ChatRows.
    EXPECT_EQ(own.data(ChatListModel::TimeRole).toString(), "9:05");

    // The send button sends what the input holds.
    QTest::keyClicks(page->input(), "again");
    // The button sends the same way Return does and leaves the model's text controller empty.
    page->sendButton()->click();
    EXPECT_EQ(page->rows()->rowCount(), 3);
    EXPECT_TRUE(m.textController().text().isEmpty());

    const QString longText(400, QLatin1Char('w'));
    m.insertMessage(m.currentKey(), message("<b>x</b>", "peer1", at(2, 9, 6)));
    m.insertMessage(m.currentKey(), message("x", "peer1", at(2, 9, 6)));
    // A sender id of only spaces counts as blank. This message becomes the accent case below.
    m.insertMessage(m.currentKey(), message("note", "  ", at(2, 9, 7)));
    m.insertMessage(m.currentKey(), message(longText, "peer1", at(2, 9, 8)));
    // The test emits changed itself after the direct inserts, then checks the rows.
    Q_EMIT m.changed();
    // Seven rows: one separator for the second day, then hi, again, the markup message, x, note
    // and the long text, all on that same day.
    ASSERT_EQ(page->rows()->rowCount(), 7);
    QListView* list = page->messageList();
    auto* delegate = qobject_cast<ChatBubbleDelegate*>(list->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // Bubble margins are measured against the viewport width, not the list's outer frame.
    const int viewWidth = list->viewport()->width();
    const auto bubble = [&](int row) {
        const QModelIndex i = page->rows()->index(row);
        return delegate->bubbleRect(optionFor(list, i), i);
    };

    struct Case {
        const char* name;
        int row;
        bool endSide;
        bool accent;
    };
    // The rows are own (hi), the peer's (the markup message) and the blank-sender note. Own and
    // blank-sender messages sit on the end side, and only the blank sender is marked with the
    // accent.
    const Case cases[] = {
        {"own", 1, true, false},
        {"the peer's", 3, false, false},
        {"without a sender", 5, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QModelIndex i = page->rows()->index(c.row);
        EXPECT_EQ(i.data(ChatListModel::EndSideRole).toBool(), c.endSide);
        EXPECT_EQ(i.data(ChatListModel::BlankSenderRole).toBool(), c.accent);
        if (c.endSide) {
            // right() is inclusive, hence the +1. An end-side bubble keeps an 8 pixel gap from the
            // viewport's right edge, and a start-side one keeps 8 from the left.
            EXPECT_EQ(bubble(c.row).right() + 1, viewWidth - 8);
        } else {
            EXPECT_EQ(bubble(c.row).left(), 8);
        }
    }
    // Markup from the peer is text: the tags take room in the bubble.
    EXPECT_EQ(page->rows()->index(3).data(Qt::DisplayRole).toString(), "<b>x</b>");
    // Being wider than the raw tag string shows that the tags are laid out as characters, not
    // rendered as a bold x.
    EXPECT_GT(bubble(3).width(), list->fontMetrics().horizontalAdvance("<b>x</b>"));
    // A run of 400 w characters would be far wider than the view, so the bubble is expected to be
    // capped at 70 percent of the viewport width.
    EXPECT_LE(bubble(6).width(), int(viewWidth * 0.7));
}

TEST(ChatPage, CopiesTheSelectedMessages)
{
    CmWindow w("{}", QStringLiteral("remote"));
    ChatModel& m = w.chat();
    m.changeCurrentKey(MessageKey{"peer1", ChatModel::clientModeID});
    m.insertMessage(m.currentKey(), message("first", "peer1", at(1, 8, 0)));
    m.insertMessage(m.currentKey(), message("second", "peer1", at(1, 8, 1)));
    ChatPage page(w.ctx, &m);
    page.resize(300, 400);
    page.show();
    // selectAll also selects the day separator row, which the copy must leave out.
    page.messageList()->selectAll();
    auto* copy = page.messageList()->findChild<QAction*>("chatCopy");
    ASSERT_NE(copy, nullptr);
    // The action sits in the list's own actions, which the test takes as its context menu entry.
    EXPECT_TRUE(page.messageList()->actions().contains(copy)) << "offered in the context menu";
    EXPECT_EQ(copy->shortcut(), QKeySequence(QKeySequence::Copy));
    copy->trigger();
    // Message texts are joined with newlines in row order, oldest first.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first\nsecond") << "the day row is not copied";
}

namespace {

// A session page as the remote page builds it: the page under a blockable overlay whose state
// hands the bundle its dialogs and chat window.
struct SessionPage {
    SessionPage()
        : w("{}", QStringLiteral("remote"))
        , state(w.ctx)
    {
        host.resize(800, 600);
        // The overlay wraps an empty QWidget as the page content. Its state decides whether the
        // middle of the page is blocked.
        overlay = new BlockableOverlay(new QWidget, &state, &host);
        overlay->resize(800, 600);
        state.applyFfi(*w.global);
        registerChatWindowBuilder(w.ctx);
        host.show();
    }
    QWidget* box() const
    {
        // box() yields null when the model has no entry or the entry is not a Draggable, so the
        // tests assert on it before using it.
        auto* entry = qobject_cast<Draggable*>(w.global->chatModel.chatWindowOverlayEntry());
        return entry ? entry->box() : nullptr;
    }

    // Declared first because state is built from w.ctx and members initialize in declaration
    // order. host comes last, so it and its overlay are destroyed before the state and the
    // fixture.
    CmWindow w;
    BlockableOverlayState state;
    QWidget host;
    BlockableOverlay* overlay = nullptr;
};

} // namespace

TEST(FloatingChatWindow, OpensAtTheMenusPlaceIsDraggedAndReopensWhereItWasLeft)
{
    SessionPage s;
    ChatModel& m = s.w.chat();
    // The window opens at the given point as a 250 by 350 box and blocks the middle of the session
    // page.
    m.toggleChatOverlay(QPointF(40, 60));
    ASSERT_NE(s.box(), nullptr);
    EXPECT_EQ(s.box()->geometry(), QRect(40, 60, 250, 350));
    EXPECT_TRUE(s.state.middleBlocked());
    EXPECT_NE(s.box()->findChild<ChatPage*>(), nullptr);

    // Dragged by its title bar.
    QWidget* bar = s.box()->findChild<QWidget*>("appBarDragArea");
    ASSERT_NE(bar, nullptr);
    // Pressing at (5,5) and releasing at (105,55) is a drag of (100,50), which moves the box from
    // (40,60) to (140,110).
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(bar, QPoint(105, 55));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(105, 55));
    EXPECT_EQ(s.box()->pos(), QPoint(140, 110));
    // The model keeps the dragged position, and the reopen below relies on it.
    EXPECT_EQ(m.chatWindowPosition(), QPointF(140, 110));

    // A click on the session page leaves the window in place, paler.
    s.state.setMiddleBlocked(false);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(s.box()->findChild<QWidget*>("chatTitle")->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.4);

    auto* close = s.box()->findChild<ActionIcon*>("chatWindowClose");
    ASSERT_NE(close, nullptr);
    // Closing both hides the window in the model and unblocks the middle of the page.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(m.isChatWindowShown());
    EXPECT_FALSE(s.state.middleBlocked());

    // This is the same menu point as the first open, yet the remembered position wins, and a fresh
    // open brings the title back to full opacity.
    m.toggleChatOverlay(QPointF(40, 60));
    ASSERT_NE(s.box(), nullptr);
    EXPECT_EQ(s.box()->pos(), QPoint(140, 110)) << "where it was left, not the menu's place";
    EXPECT_DOUBLE_EQ(qobject_cast<QGraphicsOpacityEffect*>(
                         s.box()->findChild<QWidget*>("chatTitle")->graphicsEffect())->opacity(),
                     1.0);
}

TEST(FloatingChatWindow, StaysInsideThePage)
{
    SessionPage s;
    ChatModel& m = s.w.chat();
    m.toggleChatOverlay(QPointF(500, 200));
    ASSERT_NE(s.box(), nullptr);
    QWidget* bar = s.box()->findChild<QWidget*>("appBarDragArea");
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(5, 5));
    // From (500,200), a drag of (2000,2000) would leave the 800 by 600 page. The box is clamped so
    // its far corner meets the page corner, at (550,250).
    QTest::mouseMove(bar, QPoint(2005, 2005));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(2005, 2005));
    EXPECT_EQ(s.box()->pos(), QPoint(800 - 250, 600 - 350)) << "never past the right or bottom edge";
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(5, 5));
    // A large negative drag clamps to the origin.
    QTest::mouseMove(bar, QPoint(-3000, -3000));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(-3000, -3000));
    EXPECT_EQ(s.box()->pos(), QPoint(0, 0));

    // The page shrinks under it: the window moves back inside.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(5, 5));
    // The box goes back to (500,200), so shrinking the page to 400 wide leaves it outside.
    QTest::mouseMove(bar, QPoint(505, 205));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(505, 205));
    s.overlay->resize(400, 500);
    // The move back inside is waited for with spinUntil rather than checked at once after the
    // resize.
    ASSERT_TRUE(spinUntil([&] { return s.box()->geometry().right() < 400; }));
    EXPECT_GE(s.box()->x(), 0);
    EXPECT_LE(s.box()->geometry().bottom(), 500);
}
