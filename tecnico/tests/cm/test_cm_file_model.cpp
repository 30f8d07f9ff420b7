// The connection manager's file log over injected "cm_file_transfer_log" entries.
#include <gtest/gtest.h>

#include "cm_fixture.h"
#include "models/cm_file_model.h"

using cmtest::CmWindow;

namespace {

// Tests how CmFileModel turns cm_file_transfer_log entries into per-client job rows: transfer
// progress and states, folder deletions, and the unread count that new rows raise. post wraps an
// entry's JSON text under the key naming its kind, the way the model receives it. transfer builds
// a remote-to-local transfer entry whose fields any case may override. Time comes from the
// fixture's virtual clock, so speed samples and the delayed refresh of the shown table only
// advance when the test advances the clock.
QJsonObject transfer(int connId, int id, qint64 total, qint64 finished, qint64 transferred, QJsonObject more = {})
{
    QJsonObject o{{"connId", connId},      {"id", id},       {"dataSource", "/srv/f.bin"},
                  {"isRemote", true},      {"totalSize", total}, {"finishedSize", finished},
                  {"transferred", transferred}, {"done", false}, {"cancel", false}, {"error", ""}};
    // Later keys replace the defaults, because insert overwrites a key that already exists.
    for (auto it = more.begin(); it != more.end(); ++it) {
        o.insert(it.key(), it.value());
    }
    return o;
}

void post(CmFileModel& m, const char* kind, const QJsonObject& entry)
{
    m.onFileTransferLog({{"name", "cm_file_transfer_log"},
                         {QString::fromLatin1(kind), QString::fromUtf8(CmWindow::text(entry))}});
}

void removal(CmFileModel& m, int connId, const QString& path, bool dir, int id = 1)
{
    post(m, "remove", {{"connId", connId}, {"id", id}, {"path", path}, {"dir", dir}});
}

} // namespace

TEST(CmFileModel, TransferRowsFollowTheirEntriesWithOneSpeedSampleASecond)
{
    CmWindow w;
    CmFileModel& m = w.global->cmFileModel;
    const int id = w.connect(CmWindow::client(0, "p", true, {{"is_file_transfer", true}}));
    // Selecting the client makes its rows the current job table.
    m.updateCurrentClientId(id);
    // Runs the zero-delay step so the selection reaches the current table before the first entry
    // arrives.
    w.clock->advance(0);

    post(m, "transfer", transfer(id, 7, 1000, 100, 100));
    ASSERT_EQ(m.currentJobTable().size(), 1);
    CmFileLog row = m.currentJobTable()[0];
    EXPECT_EQ(row.action, CmFileAction::remoteToLocal);
    EXPECT_EQ(row.state, JobState::inProgress);
    EXPECT_EQ(row.speed, 0) << "the stopwatch has just started";

    w.clock->advance(1000);
    post(m, "transfer", transfer(id, 7, 1000, 400, 400));
    // The expected 400 equals the transferred value after one second, not the 300 bytes gained
    // since the first entry.
    EXPECT_EQ(m.currentJobTable()[0].speed, 400);
    w.clock->advance(300);
    post(m, "transfer", transfer(id, 7, 1000, 600, 600));
    EXPECT_EQ(m.currentJobTable()[0].finishedSize, 600);
    EXPECT_EQ(m.currentJobTable()[0].speed, 400) << "300 ms later: sizes change, the speed stays";

    struct Case {
        const char* name;
        QJsonObject entry;
        JobState state;
        qint64 finished;
        const char* shown;
    };
    // A finished size over the total is clamped to it, so 150 becomes 100. done or cancel set the
    // state whatever the sizes. The error text skipped reads as Skipped, and any other error reads
    // as Error. An entry with isRemote false and nothing done stays Waiting.
    const Case cases[] = {
        {"more than the total", transfer(id, 8, 100, 150, 150), JobState::done, 100, "Finished"},
        {"done whatever its sizes", transfer(id, 9, 100, 10, 10, {{"done", true}}), JobState::done, 10, "Finished"},
        {"cancelled", transfer(id, 10, 100, 10, 10, {{"cancel", true}}), JobState::done, 10, "Skipped"},
        {"skipped by the engine", transfer(id, 11, 100, 0, 0, {{"error", "skipped"}}), JobState::done, 0, "Skipped"},
        {"an error", transfer(id, 12, 100, 0, 0, {{"error", "disk full"}}), JobState::error, 0, "Error"},
        {"sent the other way", transfer(id, 13, 100, 0, 0, {{"isRemote", false}}), JobState::none, 0, "Waiting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        post(m, "transfer", c.entry);
        const CmFileLog& last = m.currentJobTable().last();
        EXPECT_EQ(last.state, c.state);
        EXPECT_EQ(last.finishedSize, c.finished);
        EXPECT_EQ(last.display(w.ctx), c.shown);
    }
    // The last case sent isRemote false, which maps to localToRemote.
    EXPECT_EQ(m.currentJobTable().last().action, CmFileAction::localToRemote);

    // A list: each in order; a bad element ends the entry, the rows before it stay changed.
    post(m, "transfer", QJsonObject());
    // Unlike post's entries, this one has no name key, and its transfer value is a JSON list.
    m.onFileTransferLog({{"transfer", QString::fromUtf8("[" + CmWindow::text(transfer(id, 7, 1000, 900, 900)) +
                                                       R"(,{"connId": "x"}])")}});
    // jobTable(id) is the client's stored list, read directly rather than through the current
    // table.
    EXPECT_EQ(m.jobTable(id)->at(0).finishedSize, 900);
}

TEST(CmFileModel, AFolderDeletionReplacesTheRowsInsideItButNotASiblings)
{
    CmWindow w;
    CmFileModel& m = w.global->cmFileModel;
    const int id = w.connect(CmWindow::client(0, "p", true, {{"is_file_transfer", true}}));
    const ClientPtr c = w.server().clients()[0];
    // No tab selected yet: the rows are kept all the same.
    removal(m, id, "/d/a/1", false);
    // A backslash also counts as a separator, so this path lies inside /d/a.
    removal(m, id, "/d/a\\2", false);
    removal(m, id, "/d/a/sub/3", false);
    // /d/ab shares the text prefix /d/a but is a sibling folder, so its row survives the deletion.
    removal(m, id, "/d/ab/4", false);
    // Each of the four rows raised the unread count by one.
    EXPECT_EQ(c->unreadChatMessageCount.value(), 4);
    removal(m, id, "/d/a", true);
    QStringList names;
    for (const CmFileLog& r : *m.jobTable(id)) {
        names << r.fileName;
    }
    EXPECT_EQ(names, (QStringList{"/d/ab/4", "/d/a"}));
    EXPECT_EQ(c->unreadChatMessageCount.value(), 2) << "four, less three, plus one";

    // Shown once the tab is selected.
    m.updateCurrentClientId(id);
    EXPECT_TRUE(m.currentJobTable().isEmpty()) << "after a zero delay";
    // The shown table fills only once the clock runs the zero-delay step.
    w.clock->advance(0);
    EXPECT_EQ(m.currentJobTable().size(), 2);
}

TEST(CmFileModel, RowsTheUserIsLookingAtRaiseNoUnreadCount)
{
    CmWindow w;
    CmFileModel& m = w.global->cmFileModel;
    // In connection manager mode, opening the CM file page shows the side page, and rows posted
    // while it is open raise no unread count.
    w.chat().setConnManager(true);
    const int id = w.connect(CmWindow::client(0, "p", true, {{"is_file_transfer", true}}));
    const ClientPtr c = w.server().clients()[0];
    testsupport::waitForTask(w.chat().toggleCMFilePage());
    ASSERT_TRUE(w.chat().isShowCMSidePage());
    // Reset so that only the rows posted from here on are counted.
    c->unreadChatMessageCount.setValue(0);
    post(m, "create_dir", {{"connId", id}, {"id", 3}, {"path", "/new"}});
    post(m, "rename", {{"connId", id}, {"path", "/new"}, {"newName", "old"}});
    removal(m, id, "/x", true);
    post(m, "transfer", transfer(id, 20, 10, 1, 1));
    EXPECT_EQ(c->unreadChatMessageCount.value(), 0);
    ASSERT_EQ(m.jobTable(id)->size(), 4);
    // A rename row shows the old path, an arrow and the new name. Its id is 0 because the rename
    // entry carries no id.
    EXPECT_EQ(m.jobTable(id)->at(1).fileName, "/new -> old");
    EXPECT_EQ(m.jobTable(id)->at(1).id, 0);
    // The created folder is row 0, so rows are stored in the order they were posted.
    EXPECT_EQ(m.jobTable(id)->at(0).action, CmFileAction::createDir);

    // A value of the wrong type fails the entry.
    post(m, "create_dir", {{"connId", id}, {"id", "3"}, {"path", "/y"}});
    // An id given as text rejects the whole create_dir entry, so no fifth row appears.
    EXPECT_EQ(m.jobTable(id)->size(), 4);
}
