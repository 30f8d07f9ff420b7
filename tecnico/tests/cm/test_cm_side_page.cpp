// The connection manager's side page: the chat of the selected client, or the file log of a
// file-transfer client, in the widened window against the stand-in.
#include <gtest/gtest.h>

#include "qt_printers.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>

#include <algorithm>

#include "cm_fixture.h"
#include "common/formatting.h"
#include "desktop/pages/cm_card.h"
#include "desktop/widgets/chat_page.h"
#include "desktop/widgets/cm_file_log_page.h"
#include "desktop/widgets/tab_strip.h"
#include "hostile_texts.h"
#include "shown_text.h"

using cmtest::CmPage;
using cmtest::CmWindow;
using testsupport::hostileTexts;
using testsupport::shownText;
using testsupport::shownWhole;
using testsupport::spinUntil;

namespace {

// Tests the connection manager page's side page, which shows the selected client's chat or a
// file-transfer client's log. The chat must send through the click guard and go read-only when its
// client leaves. The log shows transfer and file-action cards. A list of hostile texts checks how
// a client's name and file paths appear in its tab, card and log. Selection and sending happen
// after delays on the virtual clock, so the tests advance it inside spinUntil loops. Sent chats
// are read back from CmWindow::cmState, and file-log entries are fed straight to the global file
// model.
void widen(CmPage& p)
{
    p.host.resize(700, 490);
    p.page->resize(700, 490);
}

bool standInGotChat(int connId, const QString& text)
{
    // Matches on both conn_id and text, so a message to another client, or with other text, does
    // not count.
    for (const QJsonValue& v : CmWindow::cmState().value("chats").toArray()) {
        if (v.toObject().value("conn_id").toInt() == connId && v.toObject().value("text").toString() == text) {
            return true;
        }
    }
    return false;
}

void post(CmWindow& w, const char* kind, const QJsonObject& entry)
{
    w.global->cmFileModel.onFileTransferLog(
        {{"name", "cm_file_transfer_log"}, {QString::fromLatin1(kind), QString::fromUtf8(CmWindow::text(entry))}});
}

QJsonObject transfer(int connId, int id, qint64 total, qint64 finished, QJsonObject more = {})
{
    // The data source holds markup, so the log's name label can be checked to show it as plain
    // text.
    QJsonObject o{{"connId", connId},  {"id", id},          {"dataSource", "/srv/<i>f</i>.bin"},
                  {"isRemote", true},  {"totalSize", total}, {"finishedSize", finished},
                  {"transferred", finished}, {"done", false}, {"cancel", false}, {"error", ""}};
    for (auto it = more.begin(); it != more.end(); ++it) {
        o.insert(it.key(), it.value());
    }
    return o;
}

QString textOf(QWidget* card, const char* name)
{
    auto* label = card->findChild<QLabel*>(name);
    // A missing or hidden label reads as empty, so the tests can expect an empty string for fields
    // a card does not show.
    return label && !label->isHidden() ? label->text() : QString();
}

} // namespace

TEST(CmSidePage, TheClientsChatSendsThroughTheGuardAndTurnsReadOnlyWhenItLeaves)
{
    CmPage p;
    const int id = p.w.connect(CmWindow::client(0, "111", true));
    widen(p);
    ChatPage* chat = nullptr;
    // The chat page only appears, and the model's key only turns to this connection, after
    // zero-delay steps, so the clock is advanced on each spin.
    ASSERT_TRUE(spinUntil([&] {
        p.w.clock->advance(0);
        chat = p.page->findChild<ChatPage*>();
        return chat && p.w.chat().currentKey().connId == id;
    }));
    EXPECT_FALSE(chat->readOnly());
    EXPECT_EQ(chat->rows()->rowCount(), 0);

    // With the last click recorded 500 ms ago, the test expects Return to schedule the send on the
    // clock rather than send it at once. Advancing 120 ms then releases it.
    CmWindow::setClickTime(double(p.w.ctx.clock().now().toMSecsSinceEpoch() - 500));
    chat->input()->setFocus();
    QTest::keyClicks(chat->input(), "hello");
    // Counted before Return, so the wait below can see a newly scheduled task.
    const int pending = p.w.clock->pendingCount();
    QTest::keyClick(chat->input(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return p.w.clock->pendingCount() > pending; })) << "the click guard waits";
    p.w.clock->advance(120);
    ASSERT_TRUE(spinUntil([&] { return standInGotChat(id, "hello"); }));
    // Two rows: the day separator and hello.
    EXPECT_EQ(chat->rows()->rowCount(), 2);
    EXPECT_TRUE(chat->input()->toPlainText().isEmpty());
    EXPECT_EQ(p.page->findChild<ChatPage*>(), chat) << "the page follows the model, it is not built again";

    p.w.remove(id, false);
    // Removing the connection turns the same page read-only, which hides the input but keeps the
    // rows.
    ASSERT_TRUE(spinUntil([&] { return chat->readOnly(); }));
    EXPECT_FALSE(chat->input()->isVisibleTo(chat));
    EXPECT_EQ(chat->rows()->rowCount(), 2) << "the history stays";
}

TEST(CmSidePage, AFileClientsLogShowsItsTransfersAndFileActions)
{
    CmPage p;
    const int id = p.w.connect(CmWindow::client(0, "222", true, {{"is_file_transfer", true}}));
    widen(p);
    FileTransferLogPage* log = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        p.w.clock->advance(0);
        log = p.page->findChild<FileTransferLogPage*>();
        return log != nullptr;
    }));
    auto* empty = log->findChild<QLabel*>("cmFileLogEmptyText");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisibleTo(log));
    EXPECT_EQ(empty->text(), "No transfers in progress");

    // Let the tab's selection reach the file model.
    ASSERT_TRUE(spinUntil([&] {
        p.w.clock->advance(0);
        // Reposting the same transfer id on each spin updates one row rather than adding rows, so
        // the loop ends with a single card.
        post(p.w, "transfer", transfer(id, 1, 1000, 0));
        return !log->cards().isEmpty();
    }));
    // One second after the start with 400 of 1000 done, the card shows a speed of 400 per second
    // and a 40 percent bar.
    p.w.clock->advance(1000);
    post(p.w, "transfer", transfer(id, 1, 1000, 400));
    ASSERT_EQ(log->cards().size(), 1);
    FileTransferLogCard* card = log->cards()[0];
    EXPECT_FALSE(empty->isVisibleTo(log));
    EXPECT_EQ(textOf(card, "cmFileLogAction"), "Send");
    EXPECT_EQ(textOf(card, "cmFileLogName"), "/srv/<i>f</i>.bin");
    EXPECT_EQ(card->findChild<QLabel*>("cmFileLogName")->textFormat(), Qt::PlainText);
    EXPECT_EQ(textOf(card, "cmFileLogTotal"), "Total " + readableFileSize(1000));
    EXPECT_EQ(textOf(card, "cmFileLogSpeed"), "Speed " + readableFileSize(400) + "/s");
    EXPECT_EQ(textOf(card, "cmFileLogState"), "");
    auto* bar = card->findChild<QProgressBar*>("cmFileLogProgress");
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(bar->text(), "40%");

    // Once the transfer is done, the speed and bar are hidden and the state reads Finished, while
    // the total stays.
    post(p.w, "transfer", transfer(id, 1, 1000, 1000, {{"done", true}}));
    EXPECT_EQ(textOf(card, "cmFileLogSpeed"), "");
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(textOf(card, "cmFileLogState"), "Finished");
    EXPECT_EQ(textOf(card, "cmFileLogTotal"), "Total " + readableFileSize(1000));

    struct Case {
        const char* kind;
        QJsonObject entry;
        const char* label;
        const char* name;
    };
    // File actions show only their label and path, with no total, speed, state or bar. startsWith
    // is used because a rename's name goes on with its new name.
    const Case cases[] = {
        {"remove", {{"connId", id}, {"id", 2}, {"path", "/srv/old.txt"}, {"dir", false}}, "Delete", "/srv/old.txt"},
        {"create_dir", {{"connId", id}, {"id", 3}, {"path", "/srv/new"}, {"dir", true}}, "Create Folder", "/srv/new"},
        {"rename", {{"connId", id}, {"path", "/srv/a.txt"}, {"newName", "b.txt"}}, "Rename", "/srv/a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        post(p.w, c.kind, c.entry);
        FileTransferLogCard* last = log->cards().last();
        EXPECT_EQ(textOf(last, "cmFileLogAction"), c.label);
        EXPECT_TRUE(textOf(last, "cmFileLogName").startsWith(c.name));
        for (const char* none : {"cmFileLogTotal", "cmFileLogSpeed", "cmFileLogState"}) {
            EXPECT_EQ(textOf(last, none), "") << none;
        }
        EXPECT_TRUE(last->findChild<QProgressBar*>("cmFileLogProgress")->isHidden());
    }
    // One transfer card plus three action cards.
    EXPECT_EQ(log->cards().size(), 4);

    // Another client's tab shows that client's log, empty so far.
    p.w.connect(CmWindow::client(0, "333", true, {{"is_file_transfer", true}}));
    // jumpTo(1) selects the second client's tab, whose log has no cards yet.
    p.w.server().tabController().jumpTo(1);
    ASSERT_TRUE(spinUntil([&] {
        p.w.clock->advance(0);
        return log->cards().isEmpty() && empty->isVisibleTo(log);
    }));
}

// A client names itself and its files: each reads as it is stored in its tab, its header and its
// file log, a mark that reorders the text or a control shown as a visible mark, never as markup
// and never on a second line.
TEST(CmSidePage, AClientsNameAndFilesReadAsStoredInEveryPlaceTheyShow)
{
    // Each hostile text gets a fresh page, so nothing carries over between cases.
    for (const auto& c : hostileTexts()) {
        SCOPED_TRACE(c.name.toStdString());
        CmPage p;
        widen(p);
        const int id = p.w.connect(CmWindow::client(0, "222", true, {{"name", c.stored}, {"is_file_transfer", true}}));
        const QString key = QString::number(id);
        // Tabs are keyed by the connection id written as text.
        p.w.server().tabController().jumpToByKey(key);

        auto* tab = p.page->findChild<TabItem*>("tab:" + key);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->displayedLabel(), c.oneLine);
        EXPECT_EQ(shownText(tab->toolTip()), c.oneLine);
        const QList<QLabel*> tabTexts = tab->findChildren<QLabel*>();
        // The label beside the unread count.
        const auto tabLabel = std::find_if(tabTexts.begin(), tabTexts.end(), [](QLabel* l) {
            return !l->text().isEmpty() && l->objectName() != "cmUnreadBadge" &&
                   l->parentWidget()->objectName() != "cmUnreadBadge";
        });
        ASSERT_NE(tabLabel, tabTexts.end());
        EXPECT_EQ((*tabLabel)->textFormat(), Qt::PlainText);
        // Cut with an ellipsis past the tab's width cap; the tooltip above has it whole.
        EXPECT_TRUE(shownWhole((*tabLabel)->text(), c.oneLine)) << (*tabLabel)->text().toStdString();

        // The client's card is looked up in the tab controller by the same key as its tab.
        QWidget* card = p.w.server().tabController().widget(key);
        auto* name = card->findChild<QLabel*>("cmName");
        EXPECT_EQ(name->textFormat(), Qt::PlainText);
        EXPECT_TRUE(shownWhole(name->text(), c.oneLine)) << name->text().toStdString();
        EXPECT_EQ(shownText(name->toolTip()), c.oneLine);

        FileTransferLogPage* log = nullptr;
        // The log only exists once the file client's tab is shown, so on each spin the clock is
        // advanced and the transfer is posted again, with the hostile text as its data source.
        ASSERT_TRUE(spinUntil([&] {
            p.w.clock->advance(0);
            post(p.w, "transfer", transfer(id, 1, 1000, 0, {{"dataSource", c.stored}}));
            log = p.page->findChild<FileTransferLogPage*>();
            return log && !log->cards().isEmpty();
        }));
        auto* file = log->cards().last()->findChild<QLabel*>("cmFileLogName");
        EXPECT_EQ(file->textFormat(), Qt::PlainText);
        // Unlike the tab and card labels, the file name is compared exactly, so the log label is
        // expected to show it uncut.
        EXPECT_EQ(file->text(), c.oneLine);
        EXPECT_EQ(shownText(file->toolTip()), c.oneLine);
    }
}
