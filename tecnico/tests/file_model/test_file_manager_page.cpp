// A file-transfer page on the stand-in, through its real widgets: the job list's cards with
// their Resume and Delete buttons, and files dropped from the desktop onto the panes.
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QHelpEvent>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

#include "common/translate.h"
#include "desktop/pages/file_manager_jobs.h"
#include "desktop/pages/file_manager_page.h"
#include "desktop/widgets/file_manager_view.h"
#include "drawn_text.h"
#include "file_model_fixture.h"
#include "hostile_texts.h"
#include "log_capture.h"
#include "qt_printers.h"
#include "shown_text.h"

using namespace filemodeltest;
using testsupport::drawnLines;
using testsupport::hostileTexts;
using testsupport::HostileText;
using testsupport::shownText;
using testsupport::shownWhole;

namespace {

// Fixture that opens one FileManagerPage at a time on top of FileModelTest and gives the tests
// helpers to find and click pane rows, read a job card's button layout, list job statuses, collect
// the ids of recorded engine calls and simulate desktop drops.
class FileManagerPageTest : public FileModelTest {
protected:
    // closePage queries ctx().registry() and pumps events, so it runs before the base fixture's
    // own tear-down.
    void TearDown() override
    {
        closePage();
        FileModelTest::TearDown();
    }

    // A page for the peer whose remote pane lists the sandbox and whose local pane shows `local`.
    FileManagerPage& open(const QString& peer)
    {
        // The page is parented to the fixture's window but held through a raw pointer that
        // closePage deletes explicitly. The fixed 900x640 geometry is the starting width the
        // card-width checks resize from.
        page = new FileManagerPage(ctx(), {.id = peer}, window.get());
        page->setGeometry(0, 0, 900, 640);
        page->show();
        settle();
        FFI& ffi = bundle();
        // Waits for three things together: peer info is set, the remote controller has opened a
        // directory at least once, and no remote read of that directory is still pending. A
        // timeout only records a failure; the method carries on.
        EXPECT_TRUE(pumpUntil([&] {
            return ffi.ffiModel.pi.isSet && ffi.fileModel.remoteController.openGeneration() > 0 &&
                   !ffi.fileModel.fileFetcher.hasPendingRemoteRead(ffi.fileModel.remoteController.directory().path);
        })) << "the remote pane never listed";
        // Pumps for one FileController retry delay, so anything scheduled on that delay has had
        // its turn before the local pane is opened.
        pump(FileController::kRetryDelayMs);
        // Points the local pane at the fixture's `local` directory; the expectation checks that
        // the open succeeded.
        EXPECT_TRUE(run(ffi.fileModel.localController.openDirectory(local.path())));
        settle();
        return *page;
    }
    // The page goes; its bundle leaves the registry once the session closed.
    void closePage()
    {
        if (!page) {
            return;
        }
        // The tag is taken before the delete because page->peerId() cannot be asked once the page
        // is gone.
        const QString tag = fileTransferRegistryTag(page->peerId());
        delete page;
        page = nullptr;
        // The bundle leaves the registry asynchronously after the page is deleted, so this pumps
        // until the lookup by tag comes back empty.
        EXPECT_TRUE(pumpUntil([&] { return ctx().registry().find<FFI>(tag) == nullptr; }));
    }
    // Dereferences the page's bundle, so it and the two helpers below are only valid while a page
    // is open.
    FFI& bundle() const { return *page->ffi(); }
    JobController& jobs() const { return bundle().fileModel.jobController; }
    QListView* jobList() const { return page->jobList(); }

    // Matches on the tooltip role rather than the display text, because the shown cell can differ
    // from the name (for example by non-breaking spaces). Scans column 0 linearly and returns -1
    // when no row matches.
    static int rowOf(FileManagerView* pane, const QString& name)
    {
        auto* model = pane->list()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->index(r, 0).data(Qt::ToolTipRole).toString() == name) {
                return r;
            }
        }
        return -1;
    }
    bool lists(FileManagerView* pane, const QString& name)
    {
        return pumpUntil([&] { return rowOf(pane, name) >= 0; });
    }
    // Clicks the centre of the row's first cell; pass Qt::ControlModifier to add the row to the
    // current selection. A failed ASSERT_GE returns from this helper only, not from the test.
    void clickRow(FileManagerView* pane, const QString& name, Qt::KeyboardModifiers mods = {})
    {
        const int r = rowOf(pane, name);
        ASSERT_GE(r, 0) << name.toStdString();
        QTableView* list = pane->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualRect(list->model()->index(r, 0)).center());
        settle();
    }

    // The card of the job's row as the list lays it out.
    JobCardDelegate::Layout card(int jobId) const
    {
        // getJob maps a job id to its row. The layout is computed by the page's own card delegate
        // from that row's visual rect, so the rectangles match what is painted and hit-tested.
        const QModelIndex index = jobList()->model()->index(jobs().getJob(jobId), 0);
        return page->jobCards()->layout(jobList()->visualRect(index), index, jobList());
    }
    void clickOn(const QRect& button)
    {
        // An empty rect means the card does not offer that button; asserting stops the click from
        // landing on a meaningless point.
        ASSERT_FALSE(button.isEmpty());
        QTest::mouseClick(jobList()->viewport(), Qt::LeftButton, {}, button.center());
    }
    // One StatusRole string per job row, in list order.
    QStringList statuses() const
    {
        QStringList out;
        for (int r = 0; r < jobList()->model()->rowCount(); ++r) {
            out << jobList()->model()->index(r, 0).data(JobController::StatusRole).toString();
        }
        return out;
    }
    // Ids of the recorded "cancel_job" calls, in the order they were recorded.
    QList<int> cancelled() { return ids(calls(bundle(), "cancel_job")); }
    // Reads the "id" field of each recorded call; a call without one contributes 0.
    static QList<int> ids(const QList<QJsonObject>& recorded)
    {
        QList<int> out;
        for (const QJsonObject& c : recorded) {
            out << c.value(QStringLiteral("id")).toInt();
        }
        return out;
    }

    // Drops the paths on the widget, as a file manager of the desktop would.
    static bool drop(QWidget* target, const QStringList& paths, const QString& text = {})
    {
        // Sends the enter and drop events straight to the target without a real drag loop. The
        // optional text is set in addition to the URLs, as some desktop file managers do.
        QMimeData mime;
        if (!text.isEmpty()) {
            mime.setText(text);
        }
        QList<QUrl> urls;
        for (const QString& p : paths) {
            // A string containing "://" is parsed as a URL as given; anything else is turned into
            // a local file URL.
            urls << (p.contains(QLatin1String("://")) ? QUrl(p) : QUrl::fromLocalFile(p));
        }
        mime.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &dropped);
        // The drop counts as taken only if the widget accepted both the enter and the drop.
        return enter.isAccepted() && dropped.isAccepted();
    }

    // Repeats the lowercase alphabet up to `size` bytes. For example, 80000 gives 3076 full
    // alphabets plus "a" to "x", so any misplaced chunk shows up in a whole-content comparison.
    static QByteArray bigContent(int size)
    {
        QByteArray out;
        for (int i = 0; i < size; ++i) {
            out.append(char('a' + i % 26));
        }
        return out;
    }

    // Null whenever no page is open; closePage relies on this to be a no-op.
    FileManagerPage* page = nullptr;
};

} // namespace

// Selects two of three remote files, receives them, and checks the files landed, the cards'
// tooltips, the small-font derivation and the card layout at several widths.
TEST_F(FileManagerPageTest, ReceivingTwoSelectedRemoteFilesLandsBothAndTheirCardsReadFinished)
{
    resetSandbox("ft");
    write(sandbox("ft") + "/a.txt", "first");
    write(sandbox("ft") + "/b.txt", "second file");
    write(sandbox("ft") + "/c.txt", "not selected");
    open("ft");
    FileManagerView* remote = page->remotePane();
    ASSERT_TRUE(lists(remote, "b.txt"));
    // Before any transfer the page shows its empty-job-list state.
    EXPECT_TRUE(page->showsEmptyJobList());

    clickRow(remote, "a.txt");
    // Control-click adds b.txt to the selection, so a.txt and b.txt are selected and c.txt is not.
    clickRow(remote, "b.txt", Qt::ControlModifier);
    auto* receive = remote->findChild<QPushButton*>("transferButton");
    ASSERT_NE(receive, nullptr);
    EXPECT_EQ(receive->text(), translate(ctx(), "Receive"));
    QTest::mouseClick(receive, Qt::LeftButton);
    settle();

    // Waits until both files exist locally with the remote content.
    ASSERT_TRUE(pumpUntil([&] {
        return read(local.path() + "/a.txt") == "first" && read(local.path() + "/b.txt") == "second file";
    }));
    EXPECT_FALSE(QFile::exists(local.path() + "/c.txt"));
    EXPECT_FALSE(page->showsEmptyJobList());
    // filter matches substrings, so any status containing "Finished" counts; both rows must reach
    // it.
    ASSERT_TRUE(pumpUntil([&] { return statuses().size() == 2 && statuses().filter("Finished").size() == 2; }))
        << statuses().join(" | ").toStdString();
    // Tooltips: the whole name, the whole status, the buttons' texts.
    const JobProgress first = jobs().job(0);
    const JobCardDelegate::Layout l = card(first.id);
    // Pairs each card area with its expected tooltip: the name area shows the job's remote path,
    // the status area the full status text, and the remove button its translated "Delete" label.
    const struct {
        QRect area;
        QString tip;
    } tips[] = {{l.name, "/a.txt"}, {l.status, statuses().at(0)}, {l.remove, translate(ctx(), "Delete")}};
    for (const auto& t : tips) {
        // Sending the help event directly shows the tooltip at once, without waiting for the
        // pointer-rest delay.
        QHelpEvent help(QEvent::ToolTip, t.area.center(), jobList()->viewport()->mapToGlobal(t.area.center()));
        QCoreApplication::sendEvent(jobList()->viewport(), &help);
        EXPECT_EQ(QToolTip::text(), t.tip);
    }
    // Hides the tooltip so later checks do not read a stale one.
    QToolTip::hideText();

    // The window's style sheet gives fonts in pixels: the cards' small font is made from them too.
    {
        // The log is captured only inside this scope. With a font set in pixels,
        // QFont::pointSizeF() is -1, so deriving the cards' small font from the point size would
        // make setPointSizeF warn. The repaint forces the delegate to derive that font now.
        testsupport::LogCapture log;
        QFont pixels = jobList()->font();
        pixels.setPixelSize(14);
        jobList()->setFont(pixels);
        jobList()->viewport()->repaint();
        EXPECT_TRUE(log.startingWith(QStringLiteral("QFont::setPointSizeF")).isEmpty())
            << log.lines().join(" | ").toStdString();
    }

    // Finished cards offer Delete only, and draw no progress bar; cards follow the list's width.
    for (const int width : {900, 1400, 700}) {
        // The widths grow past 900 and then shrink below it, so the cards must follow the list in
        // both directions.
        page->resize(width, 640);
        settle();
        for (const JobProgress& row : jobs().jobTable()) {
            SCOPED_TRACE(width);
            // Received jobs run from remote to local.
            EXPECT_TRUE(row.isRemoteToLocal);
            const JobCardDelegate::Layout l = card(row.id);
            EXPECT_TRUE(l.resume.isEmpty());
            EXPECT_TRUE(l.progress.isEmpty());
            EXPECT_FALSE(l.remove.isEmpty());
            EXPECT_TRUE(jobList()->viewport()->rect().contains(l.remove)) << "the Delete button is out of sight";
            // The Delete button's right edge must lie within 30 pixels of the viewport's right
            // edge, showing the card spans the list's width.
            EXPECT_GT(l.remove.right(), jobList()->viewport()->width() - 30) << "the card does not fill the list";
        }
    }
}

// Deletes a running job and then a finished one, checking the row goes at once and each is still
// reported to the engine as a cancel.
TEST_F(FileManagerPageTest, DeleteRemovesTheRowThenCancelsTheJobRunningOrFinished)
{
    resetSandbox("ft");
    write(sandbox("ft") + "/small.txt", "done soon");
    // 8000 bytes a second: still running when Delete is pressed.
    write(sandbox("ft") + "/big.bin", bigContent(80000));
    open("ft");
    FileManagerView* remote = page->remotePane();
    ASSERT_TRUE(lists(remote, "big.bin"));

    clickRow(remote, "small.txt");
    QTest::mouseClick(remote->findChild<QPushButton*>("transferButton"), Qt::LeftButton);
    // The small file must finish before the big one is queued, so the finished job is row 0 and
    // the running one row 1.
    ASSERT_TRUE(pumpUntil([&] { return jobs().rowCount() == 1 && jobs().job(0).state == JobState::done; }));
    const int finished = jobs().job(0).id;

    clickRow(remote, "big.bin");
    QTest::mouseClick(remote->findChild<QPushButton*>("transferButton"), Qt::LeftButton);
    // Some bytes of the big file must have arrived, so the job is truly mid-transfer when Delete
    // is pressed.
    ASSERT_TRUE(pumpUntil([&] { return jobs().rowCount() == 2 && jobs().job(1).finishedSize > 0; }))
        << "the big file never started";
    const int running = jobs().job(1).id;
    // A running card shows a progress bar.
    EXPECT_FALSE(card(running).progress.isEmpty()) << "a running transfer shows its progress";

    clickOn(card(running).remove);
    // The row goes at once, before the engine hears of it.
    EXPECT_EQ(jobs().rowCount(), 1);
    EXPECT_EQ(jobs().job(0).id, finished);
    // Exactly one cancel has been recorded, and it is for the running job.
    ASSERT_TRUE(waitUntil([&] { return cancelled() == QList<int>{running}; })) << cancelled().size();
    EXPECT_FALSE(jobs().hasTransferConflictJob(running));
    // Settles on each spin until the local folder holds only small.txt, meaning no partial big.bin
    // is left behind.
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return tree(local.path()) == QStringList{"small.txt"};
    })) << tree(local.path()).join(',').toStdString();

    // Deleting a finished row still sends a cancel for it; the recorded order is running first,
    // then finished.
    clickOn(card(finished).remove);
    EXPECT_EQ(jobs().rowCount(), 0);
    EXPECT_TRUE(waitUntil([&] { return cancelled() == QList<int>({running, finished}); }))
        << "a finished row is cancelled all the same";
    // Removing the last row brings back the empty-job-list state.
    EXPECT_TRUE(page->showsEmptyJobList());
}

// Closes the tab mid-download, reopens it for the same peer, and resumes the restored paused job
// from its card.
TEST_F(FileManagerPageTest, ResumeOnAnInterruptedDownloadStartsItAndTheButtonGoes)
{
    resetSandbox("ft");
    const QByteArray big = bigContent(40000);
    write(sandbox("ft") + "/big.bin", big);
    open("ft");
    ASSERT_TRUE(lists(page->remotePane(), "big.bin"));
    clickRow(page->remotePane(), "big.bin");
    QTest::mouseClick(page->remotePane()->findChild<QPushButton*>("transferButton"), Qt::LeftButton);
    // Waits until part of the 40000-byte file has arrived before the tab is closed.
    ASSERT_TRUE(pumpUntil([&] { return jobs().rowCount() == 1 && jobs().job(0).finishedSize > 0; }));
    // The tab closes mid-file; the next tab of the peer gets the job back, paused.
    closePage();

    open("ft");
    ASSERT_TRUE(pumpUntil([&] { return jobs().rowCount() == 1; }));
    const JobProgress row = jobs().job(0);
    // The job that comes back in the new page is paused rather than running.
    ASSERT_EQ(row.state, JobState::paused);
    const JobCardDelegate::Layout before = card(row.id);
    ASSERT_FALSE(before.resume.isEmpty()) << "a paused row offers Resume";
    // A paused card draws no progress bar.
    EXPECT_TRUE(before.progress.isEmpty());
    // Resume is laid out to the left of Delete.
    EXPECT_LT(before.resume.right(), before.remove.left());

    clickOn(before.resume);
    // The state flips to in-progress on the click itself, before the engine's resume call is seen.
    EXPECT_EQ(jobs().job(0).state, JobState::inProgress);
    EXPECT_TRUE(card(row.id).resume.isEmpty()) << "Resume shows on paused rows only";
    // Exactly one resume_job call is recorded, for this job.
    EXPECT_TRUE(waitUntil([&] { return ids(calls(bundle(), "resume_job")) == QList<int>{row.id}; }));
    // Allows up to 15000 ms for the rest of the file.
    ASSERT_TRUE(pumpUntil([&] { return jobs().job(0).state == JobState::done; }, 15000));
    // The whole file matches byte for byte, so the resumed transfer put every chunk in place.
    EXPECT_EQ(read(local.path() + "/big.bin"), big);
}

// Table-driven checks of droppedEntries, which turns dropped URLs into entries or refuses the
// whole drop.
TEST_F(FileManagerPageTest, DroppedEntriesAreNamedByTheLocalRulesAndFoldersStayFolders)
{
    // A 5-byte file, which the first case expects to keep as its size.
    write(local.path() + "/notes.txt", "12345");
    write(local.path() + "/back\\slash.txt", "ab");
    QDir().mkpath(local.path() + "/folder");
    // The same file named through a host: file://tmp/x/notes.txt for /tmp/x/notes.txt.
    const QString viaHost = "file:/" + local.path() + "/notes.txt";
    // Proves that reading: toLocalFile gives the two-slash host form, and dropping one slash
    // restores the original path.
    ASSERT_EQ(QUrl(viaHost).toLocalFile().mid(1), local.path() + "/notes.txt");
    // One drop per case: its label, the dropped paths, and the expected entries as name:type:size,
    // or "none" when the drop is refused.
    struct Case {
        const char* name;
        QStringList paths;
        // name:type:size per entry, or "none" when the drop sends nothing.
        QString entries;
    } cases[] = {
        {"a file keeps its length", {local.path() + "/notes.txt"}, "notes.txt:4:5"},
        {"a folder is a directory of size 0", {local.path() + "/folder"}, "folder:0:0"},
        {"a backslash is part of a POSIX name", {local.path() + "/back\\slash.txt"}, "back\\slash.txt:4:2"},
        {"a trailing separator still names the folder", {local.path() + "/folder/"}, "folder:0:0"},
        {"both, in drop order", {local.path() + "/folder", local.path() + "/notes.txt"}, "folder:0:0 notes.txt:4:5"},
        {"a missing file spoils the drop", {local.path() + "/notes.txt", local.path() + "/gone.txt"}, "none"},
        {"a link from the web is no desktop file", {local.path() + "/notes.txt", "https://example.org/a.txt"}, "none"},
        {"a file on another host is not this computer's", {viaHost}, "none"},
        {"localhost is this computer", {"file://localhost" + local.path() + "/notes.txt"}, "notes.txt:4:5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QUrl> urls;
        for (const QString& p : c.paths) {
            // Builds the URLs the same way the drop helper does.
            urls << (p.contains(QLatin1String("://")) ? QUrl(p) : QUrl::fromLocalFile(p));
        }
        // An empty optional stands for a refused drop.
        const auto entries = droppedEntries(urls);
        QStringList shown;
        // On a refused drop the loop sees an empty list and leaves `shown` empty.
        for (const Entry& e : entries.value_or(QList<Entry>{})) {
            shown << QStringLiteral("%1:%2:%3").arg(e.name).arg(e.entryType).arg(e.size);
            // Every dropped entry has a modified time of 0.
            EXPECT_EQ(e.modifiedTime, 0);
            // Each entry's path resolves to the dropped item itself, including the
            // trailing-separator case that must name the folder and not something inside it.
            EXPECT_EQ(QFileInfo(e.path).canonicalFilePath(), QFileInfo(local.path() + '/' + e.name).canonicalFilePath());
        }
        EXPECT_EQ(entries ? shown.join(' ') : QStringLiteral("none"), c.entries);
    }
}

// Drops files and a folder tree onto the remote pane and checks one batch of uploads; the local
// pane and drops that include a missing path are refused.
TEST_F(FileManagerPageTest, FilesAndAFolderDroppedOnTheRemotePaneUploadAsOneBatchAndTheLocalPaneTakesNone)
{
    resetSandbox("ft");
    // The uploads target the remote "inbox" folder opened below.
    QDir().mkpath(sandbox("ft") + "/inbox");
    // The dropped things lie outside the folder the local pane shows.
    QTemporaryDir desktop;
    write(desktop.path() + "/one.txt", "one");
    write(desktop.path() + "/two.bin", "two two");
    // The tree includes nested files and an empty folder, to check that both are copied.
    write(desktop.path() + "/tree/sub/inner.txt", "inner");
    write(desktop.path() + "/tree/top.txt", "top");
    QDir().mkpath(desktop.path() + "/tree/empty");
    open("ft");
    ASSERT_TRUE(lists(page->remotePane(), "inbox"));
    // Opening /inbox in the remote pane makes it the target folder for the drop.
    ASSERT_TRUE(run(bundle().fileModel.remoteController.openDirectory("/inbox")));
    settle();
    const QStringList dropped{desktop.path() + "/one.txt", desktop.path() + "/two.bin", desktop.path() + "/tree"};

    // The local pane refuses the drop.
    EXPECT_FALSE(drop(page->localPane()->list()->viewport(), dropped)) << "the local pane takes no drop";
    // One missing path makes the remote pane refuse the whole drop.
    EXPECT_FALSE(drop(page->remotePane()->list()->viewport(), {desktop.path() + "/one.txt", desktop.path() + "/gone"}));
    settle();
    // Neither refused drop queued a job or sent anything.
    EXPECT_EQ(jobs().rowCount(), 0);
    EXPECT_TRUE(calls(bundle(), "send_files").isEmpty());

    EXPECT_TRUE(drop(page->remotePane()->list()->viewport(), dropped));
    // One job per top-level dropped item: the folder is a single job, not one per file inside it.
    ASSERT_EQ(jobs().rowCount(), 3);
    // All rows from a single drop share the first row's transfer-conflict batch id.
    const auto batch = jobs().transferConflictBatchId(jobs().job(0).id);
    ASSERT_TRUE(batch.has_value());
    for (const JobProgress& row : jobs().jobTable()) {
        EXPECT_FALSE(row.isRemoteToLocal);
        EXPECT_EQ(jobs().transferConflictBatchId(row.id), batch) << "one send, one batch";
    }
    // The folder's job is row 2, matching drop order, and has a total size of 0.
    EXPECT_EQ(jobs().job(2).totalSize, 0) << "a folder is sent with size 0";
    ASSERT_TRUE(pumpUntil([&] {
        return jobs().rowCount() == 3 && std::all_of(jobs().jobTable().cbegin(), jobs().jobTable().cend(),
                                                     [](const JobProgress& r) { return r.state == JobState::done; });
    })) << statuses().join(" | ").toStdString();
    const QString inbox = sandbox("ft") + "/inbox";
    // The remote tree lists every file and folder, including tree/empty.
    EXPECT_EQ(tree(inbox), QStringList({"one.txt", "tree", "tree/empty", "tree/sub", "tree/sub/inner.txt",
                                        "tree/top.txt", "two.bin"}));
    EXPECT_EQ(read(inbox + "/tree/sub/inner.txt"), "inner");
    EXPECT_EQ(read(inbox + "/two.bin"), "two two");

    // One send_files call per job. Each reads from this side, and each target is the dropped
    // item's name under /inbox.
    const QList<QJsonObject> sent = calls(bundle(), "send_files");
    ASSERT_EQ(sent.size(), 3);
    QStringList targets;
    for (const QJsonObject& c : sent) {
        EXPECT_FALSE(c.value("is_remote").toBool()) << "an upload reads from this side";
        targets << c.value("to").toString();
    }
    EXPECT_EQ(targets, QStringList({"/inbox/one.txt", "/inbox/two.bin", "/inbox/tree"}));
    QList<int> rows;
    for (const JobProgress& row : jobs().jobTable()) {
        rows << row.id;
    }
    // The recorded call ids are in the same order as the job rows.
    EXPECT_EQ(ids(sent), rows);
    // A job is named by its source path in native separators.
    EXPECT_EQ(jobs().job(2).jobName, QDir::toNativeSeparators(desktop.path() + "/tree"));

    // A file manager's drag also carries the path as text: over the remote pane's search field the
    // file is uploaded all the same, and the field's text stays as it was.
    write(desktop.path() + "/three.txt", "three");
    // Clicking at x=1, halfway down the search button, brings up the location field that receives
    // the next drop.
    QWidget* searchButton = page->remotePane()->findChild<QWidget*>("searchButton");
    ASSERT_NE(searchButton, nullptr);
    QTest::mouseClick(searchButton, Qt::LeftButton, {}, QPoint(1, searchButton->height() / 2));
    settle();
    auto* field = page->remotePane()->findChild<QLineEdit*>("locationField");
    ASSERT_NE(field, nullptr);
    // The drop carries the path both as a URL and as text.
    EXPECT_TRUE(drop(field, {desktop.path() + "/three.txt"}, desktop.path() + "/three.txt"));
    settle();
    // The field stays empty, so the text payload was not inserted.
    EXPECT_EQ(field->text(), "");
    // The drop on the field started a fourth send.
    EXPECT_EQ(calls(bundle(), "send_files").size(), 4);
    EXPECT_TRUE(pumpUntil([&] { return read(inbox + "/three.txt") == "three"; }));
}

// A peer chooses its file names. Each reads as it is stored, in both panes, on its job card and in
// the overwrite question: a mark that reorders the text or a control shows as a visible mark, so
// "rtl<U+202E>gnp.exe" still ends in ".exe"; nothing reads as markup or takes a second line.
TEST_F(FileManagerPageTest, PeersFileNamesReadAsStoredInEveryPlaceTheyShow)
{
    // Keeps only the hostile texts flagged as file names and stores each one in the remote sandbox
    // with its raw name.
    resetSandbox("ft");
    QList<HostileText> names;
    for (const HostileText& c : hostileTexts()) {
        if (c.fileName) {
            names << c;
            write(sandbox("ft") + "/" + c.stored, "x");
        }
    }
    open("ft");
    FileManagerView* remote = page->remotePane();
    FileManagerView* localPane = page->localPane();
    for (const HostileText& c : names) {
        // Rows are found by each name's one-line form, since rowOf matches tooltips.
        ASSERT_TRUE(lists(remote, c.oneLine)) << c.name.toStdString();
    }

    // A cell's tooltip once the pointer rests on it.
    const auto cellTip = [&](FileManagerView* pane, const QString& shown) {
        QTableView* list = pane->list();
        // Scrolls first and then re-reads the visual rect, because scrolling moves the row.
        list->scrollTo(list->model()->index(rowOf(pane, shown), 0));
        settle();
        const QPoint at = list->visualRect(list->model()->index(rowOf(pane, shown), 0)).center();
        // A mouse move with no buttons pressed, followed by 600 ms of pumping, lets the hover
        // tooltip appear. The helper returns an empty string when no tooltip is visible.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), list->viewport()->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        pump(600);
        return QToolTip::isVisible() ? shownText(QToolTip::text()) : QString();
    };
    const auto checkPane = [&](FileManagerView* pane, const HostileText& c) {
        const int r = rowOf(pane, c.oneLine);
        ASSERT_GE(r, 0) << "no row";
        QString cell = pane->list()->model()->index(r, 0).data(Qt::DisplayRole).toString();
        // Non-breaking spaces in the shown cell are read as plain spaces before comparing with the
        // one-line form.
        EXPECT_EQ(cell.replace(QChar(0x00A0), QLatin1Char(' ')), c.oneLine);
        EXPECT_EQ(cellTip(pane, c.oneLine), c.oneLine);
    };
    for (const HostileText& c : names) {
        SCOPED_TRACE("remote pane, " + c.name.toStdString());
        checkPane(remote, c);
        clickRow(remote, c.oneLine, Qt::ControlModifier);
    }
    // Every hostile name is selected before Receive is pressed.
    ASSERT_EQ(bundle().fileModel.remoteController.selectedItems().items().size(), names.size());
    QTest::mouseClick(remote->findChild<QPushButton*>("transferButton"), Qt::LeftButton);
    settle();
    // Each job must end either done or in error, and there must be one job per name.
    ASSERT_TRUE(pumpUntil([&] {
        for (const JobProgress& row : jobs().jobTable()) {
            if (row.state != JobState::done && row.state != JobState::error) {
                return false;
            }
        }
        return jobs().jobTable().size() == names.size();
    })) << statuses().join(" | ").toStdString();
    // The name checks refuse a control character; every other name lands as the peer sent it.
    QList<HostileText> landed;
    for (const HostileText& c : names) {
        // A stored name containing a character below U+0020 must not land locally; every other
        // name must land under its exact stored name.
        const bool control = std::any_of(c.stored.begin(), c.stored.end(), [](QChar ch) { return ch.unicode() < 0x20; });
        EXPECT_EQ(QFile::exists(local.path() + "/" + c.stored), !control) << c.name.toStdString();
        if (!control) {
            landed << c;
        }
    }
    // Reopens the local folder so its pane lists the files that just landed.
    EXPECT_TRUE(run(bundle().fileModel.localController.openDirectory(local.path())));
    settle();
    for (const HostileText& c : landed) {
        SCOPED_TRACE("local pane, " + c.name.toStdString());
        checkPane(localPane, c);
    }

    // Each card draws the job's path on one line (a long one loses its start) and its tooltip the whole.
    ASSERT_EQ(jobs().jobTable().size(), names.size());
    for (const JobProgress& row : jobs().jobTable()) {
        // Finds the hostile text whose stored name, prefixed with "/", equals the job name, and
        // expects its one-line form. If none matches, the helper records a failure and expects an
        // empty path.
        const QString expected = "/" + [&] {
            for (const HostileText& c : names) {
                if ("/" + c.stored == row.jobName) {
                    return c.oneLine;
                }
            }
            ADD_FAILURE() << "a job of no file: " << row.jobName.toStdString();
            return QString();
        }();
        SCOPED_TRACE("job card, " + expected.toStdString());
        // The card is scrolled into view so that drawnLines can read what was painted inside its
        // name area.
        jobList()->scrollTo(jobList()->model()->index(jobs().getJob(row.id), 0));
        settle();
        const JobCardDelegate::Layout l = card(row.id);
        const QStringList drawn = drawnLines(jobList()->viewport(), l.name);
        // The name must be drawn on exactly one line.
        ASSERT_EQ(drawn.size(), 1) << drawn.join(" | ").toStdString();
        // Per the comment above, a long path may be drawn with its start cut off; shownWhole
        // judges the drawn line against the expected path.
        EXPECT_TRUE(shownWhole(drawn.first(), expected)) << drawn.first().toStdString();
        QHelpEvent help(QEvent::ToolTip, l.name.center(), jobList()->viewport()->mapToGlobal(l.name.center()));
        QCoreApplication::sendEvent(jobList()->viewport(), &help);
        EXPECT_EQ(shownText(QToolTip::text()), expected);
    }
    QToolTip::hideText();

    // Receiving the landed ones again asks about each one, naming it as drawn.
    clickRow(remote, landed.first().oneLine);
    // Selects every landed file again; receiving them raises one overwrite question per file.
    for (const HostileText& c : landed.mid(1)) {
        clickRow(remote, c.oneLine, Qt::ControlModifier);
    }
    QTest::mouseClick(remote->findChild<QPushButton*>("transferButton"), Qt::LeftButton);
    QStringList asked;
    // Expects one question per landed file. Each is answered with Skip, and the next waits until
    // the dialog has closed.
    for (qsizetype i = 0; i < landed.size(); ++i) {
        ASSERT_TRUE(pumpUntil([&] { return dialog(bundle()) != nullptr; })) << "question " << i;
        auto* path = dialog(bundle())->findChild<QLabel*>(QStringLiteral("overwritePath"));
        ASSERT_NE(path, nullptr);
        // Plain text format means the label never interprets the name as markup.
        EXPECT_EQ(path->textFormat(), Qt::PlainText);
        asked << path->text();
        QPushButton* skip = button(dialog(bundle()), "Skip");
        ASSERT_NE(skip, nullptr);
        skip->click();
        ASSERT_TRUE(pumpUntil([&] { return dialog(bundle()) == nullptr; }));
    }
    for (const HostileText& c : landed) {
        SCOPED_TRACE("overwrite question, " + c.name.toStdString());
        // contains is used because the questions may come in any order.
        EXPECT_TRUE(asked.contains(local.path() + "/" + c.oneLine)) << asked.join(" | ").toStdString();
    }

    // Deleting them asks about each one too; each is declined.
    clickRow(remote, names.first().oneLine);
    // Selects every hostile name, including those refused locally, since all of them exist
    // remotely.
    for (const HostileText& c : names.mid(1)) {
        clickRow(remote, c.oneLine, Qt::ControlModifier);
    }
    FileController& remotePane = bundle().fileModel.remoteController;
    // start runs the remove action in the background, and its handle reports when it is done.
    const auto removal = start(remotePane.removeAction(remotePane.selectedItems()));
    QStringList deleting;
    // Loops while a question appears before the removal finishes, answering each one in turn.
    while (pumpUntil([&] { return removal->done || dialog(bundle()) != nullptr; }) && !removal->done) {
        auto* content = dialog(bundle())->findChild<QLabel*>(QStringLiteral("removeContent"));
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->textFormat(), Qt::PlainText);
        deleting << content->text();
        // Remembers the newest dialog tag, so the wait after Cancel ends once the first tag
        // differs from it or the removal is done.
        const auto asking = bundle().dialogManager.tags().last();
        QPushButton* cancel = button(dialog(bundle()), "Cancel");
        ASSERT_NE(cancel, nullptr);
        cancel->click();
        ASSERT_TRUE(pumpUntil([&] {
            return removal->done || bundle().dialogManager.tags().value(0) != asking;
        }));
    }
    ASSERT_TRUE(removal->done);
    for (const HostileText& c : names) {
        SCOPED_TRACE("delete question, " + c.name.toStdString());
        // Every name was asked about under its one-line form with a leading slash. Since each
        // question was declined, every remote file still exists.
        EXPECT_TRUE(deleting.contains("/" + c.oneLine)) << deleting.join(" | ").toStdString();
        EXPECT_TRUE(QFile::exists(sandbox("ft") + "/" + c.stored));
    }
}
