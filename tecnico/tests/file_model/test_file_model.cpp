// The session's file model against the simulated peer: overwrite questions of a send, paced
// downloads cancelled, interrupted and resumed, and the panes' start-up and navigation.
#include <QCheckBox>
#include <QDirIterator>
#include <QRegularExpression>

#include <unistd.h>

#include "file_model_fixture.h"
#include "generated_bridge/talvoren_impl.h"
#include "log_capture.h"
#include "qt_printers.h"

using namespace filemodeltest;

namespace {

// Empty fixtures that only give the tests separate suite names; connection, sandbox and pumping
// helpers all come from FileModelTest.
class FileModelConflicts : public FileModelTest {};
class FileModelDownloads : public FileModelTest {};
class FilePanes : public FileModelTest {};

} // namespace

// Each case puts "new" copies of a.txt, b.txt and c.txt on the local side and "old" copies under
// the peer's /dest. It sends all three as one conflict batch, then answers every dialog the same
// way. The table states how many dialogs appear, what ends up at /dest, the (need_override,
// remember) pairs sent to confirm_override_file, and each row's final text. For example,
// "overwrite each" leaves the box unticked, so each of the three files asks on its own: three
// dialogs and three pairs with remember false.
TEST_F(FileModelConflicts, OneDialogAtATimeAndTheAnswerForTheWholeSend)
{
    // One scenario: forAll ticks the box only in the first dialog, dialogs is the expected count,
    // content is what every /dest file must hold, and rowText is each job row's display.
    struct Case {
        const char* what;
        // Pressed in every dialog; the box ticked in the first.
        const char* press;
        bool forAll;
        int dialogs;
        QByteArray content;
        QList<QPair<bool, bool>> confirms;
        QString rowText;
    };
    const Case cases[] = {
        {"overwrite all", "OK", true, 1, "new", {{true, true}, {true, true}, {true, true}}, "Finished"},
        {"skip all", "Skip", true, 1, "old", {{false, true}, {false, true}, {false, true}}, "Skipped"},
        {"overwrite each", "OK", false, 3, "new", {{true, false}, {true, false}, {true, false}}, "Finished"},
        {"cancel the send", "Cancel", true, 1, "old", {}, "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh peer sandbox, and its own local source folder named after the
        // case, so no case sees another case's files.
        resetSandbox("ft");
        const QString src = local.path() + "/" + c.what;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            write(src + "/" + name, "new");
            write(sandbox("ft") + "/dest/" + name, "old");
        }
        FFI& ffi = connect("ft");
        FileModel& files = ffi.fileModel;
        JobController& jobs = files.jobController;
        QList<int> ids;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            ids << jobs.addTransferJob(entryOf(src + "/" + name), false);
        }
        // Registering the three ids as one batch is what lets one answer cover the whole send; a
        // job outside any batch gets no question at all (see the next test).
        jobs.registerTransferConflictBatch(ids);
        // Each send carries its job id, so the engine's progress and questions come back to that
        // job's row.
        for (int i = 0; i < ids.size(); ++i) {
            const QString name = QStringList{"a.txt", "b.txt", "c.txt"}[i];
            run(ctx().engine().sessionSendFiles(ffi.sessionId(), ids[i], src + "/" + name, "/dest/" + name, false, false,
                                                false));
        }

        int dialogs = 0;
        int mostOpen = 0;
        // Besides finding the dialog, this records the most dialog tags seen open at any poll, so
        // mostOpen == 1 proves questions never stack.
        const auto shown = [&] {
            mostOpen = std::max(mostOpen, int(ffi.dialogManager.tags().size()));
            return dialog(ffi);
        };
        // Only done and error count as finished; a job in any other state keeps the answering loop
        // running.
        const auto ended = [&] {
            for (int id : ids) {
                const JobState s = jobs.job(jobs.getJob(id)).state;
                if (s != JobState::done && s != JobState::error) {
                    return false;
                }
            }
            return true;
        };
        while (!ended()) {
            // Waits for whichever comes first: another question, or the end of the batch (after a
            // for-all answer no further dialog comes).
            ASSERT_TRUE(pumpUntil([&] { return shown() != nullptr || ended(); }));
            if (QWidget* view = shown()) {
                ++dialogs;
                auto* forAll = view->findChild<QCheckBox*>(QStringLiteral("forAllConflicts"));
                ASSERT_NE(forAll, nullptr);
                if (dialogs == 1 && c.forAll) {
                    forAll->click();
                }
                QPushButton* b = button(view, QString::fromLatin1(c.press));
                ASSERT_NE(b, nullptr);
                b->click();
                // Waiting for the dialog to close before looking again keeps one dialog from being
                // counted twice.
                ASSERT_TRUE(pumpUntil([&] { return shown() == nullptr; }));
            }
        }
        EXPECT_EQ(mostOpen, 1);
        EXPECT_EQ(dialogs, c.dialogs);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            EXPECT_EQ(read(sandbox("ft") + "/dest/" + name), c.content) << name;
        }
        // The pairs are kept in call order, so the check also covers which file was answered
        // first.
        QList<QPair<bool, bool>> confirms;
        for (const auto& call : calls(ffi, "confirm_override_file")) {
            confirms << qMakePair(call.value("need_override").toBool(), call.value("remember").toBool());
        }
        EXPECT_EQ(confirms, c.confirms);
        // The jobs end here before the engine has recorded every cancellation.
        const qsizetype wantCancelled = c.confirms.isEmpty() ? ids.size() : 0;
        EXPECT_TRUE(pumpUntil([&] { return calls(ffi, "cancel_job").size() >= wantCancelled; }));
        QList<int> cancelled;
        for (const auto& call : calls(ffi, "cancel_job")) {
            cancelled << call.value("id").toInt();
        }
        // Cancellations must come in batch order, and answered batches must cancel nothing.
        EXPECT_EQ(cancelled, c.confirms.isEmpty() ? ids : QList<int>{});
        for (int id : ids) {
            EXPECT_EQ(jobs.job(jobs.getJob(id)).display(ctx()), c.rowText);
        }
    }
}

// A question for a job that belongs to no batch is dropped without queuing an event. Once the job
// is registered, every question shows a dialog. The dialog's identical hint exists only when
// is_identical is "true", and the peer's path label is plain text, so "<b>/x</b>" shows literally.
TEST_F(FileModelConflicts, AStaleQuestionIsDroppedAndTheIdenticalHintShowsOnlyWhenTold)
{
    resetSandbox("ft");
    FFI& ffi = connect("ft");
    // The /x entry exists only as a job row; no file is needed because only the question is under
    // test.
    const int job = ffi.fileModel.jobController.addTransferJob(entryOf("/x"), false);
    ffi.fileModel.postOverrideFileConfirm({{"id", QString::number(job)}, {"file_num", "0"}, {"read_path", "/x"}});
    EXPECT_TRUE(ffi.fileModel.evtLoop.events.empty()) << "a job of no batch";

    ffi.fileModel.jobController.registerTransferConflictBatch({job});
    for (const bool identical : {false, true}) {
        SCOPED_TRACE(identical);
        ffi.fileModel.postOverrideFileConfirm({{"id", QString::number(job)},
                                               {"file_num", "0"},
                                               {"read_path", "<b>/x</b>"},
                                               {"is_upload", "true"},
                                               {"is_identical", identical ? "true" : "false"}});
        ASSERT_TRUE(pumpUntil([&] { return dialog(ffi) != nullptr; }));
        EXPECT_EQ(dialog(ffi)->findChild<QLabel*>(QStringLiteral("identicalTip")) != nullptr, identical);
        auto* path = dialog(ffi)->findChild<QLabel*>(QStringLiteral("overwritePath"));
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->textFormat(), Qt::PlainText) << "the peer's path is not markup";
        button(dialog(ffi), "Skip")->click();
        // Waiting for the event loop to stop as well keeps the second question from arriving while
        // the first one's loop is still running.
        ASSERT_TRUE(pumpUntil([&] { return dialog(ffi) == nullptr && !ffi.fileModel.evtLoop.isRunning(); }));
    }
}

// A download cancelled part-way removes its temporary file from the local folder and leaves the
// conflict batch.
TEST_F(FileModelDownloads, ACancelledDownloadLeavesNothingBehind)
{
    resetSandbox("ft");
    // Ten seconds at the peer's pace: the cancel lands mid-file.
    const QByteArray big(80000, 'z');
    write(sandbox("ft") + "/big.bin", big);
    FFI& ffi = connect("ft");
    JobController& jobs = ffi.fileModel.jobController;
    const int job = jobs.addTransferJob(entryOf("/big.bin", Entry::kFile, big.size()), true);
    jobs.registerTransferConflictBatch({job});
    // The source is the peer's /big.bin and the target is in the local folder, so data flows from
    // peer to local.
    run(ctx().engine().sessionSendFiles(ffi.sessionId(), job, "/big.bin", local.path() + "/big.bin", false, true, false));
    // Some bytes must have arrived, so the cancel lands during the transfer rather than before it
    // starts or after it ends.
    ASSERT_TRUE(pumpUntil([&] { return jobs.job(jobs.getJob(job)).finishedSize > 0; })) << "mid-file";
    EXPECT_FALSE(tree(local.path()).isEmpty()) << "the temporary file exists meanwhile";
    run(jobs.cancelJob(job));
    EXPECT_TRUE(spinUntil([&] { return tree(local.path()).isEmpty(); })) << tree(local.path()).join(",").toStdString();
    // Cancelling also takes the job out of its conflict batch.
    EXPECT_FALSE(jobs.hasTransferConflictJob(job));
}

// A download cut off by closing the session reappears on the next connection as a paused row in
// the same direction. Resuming it then produces the whole file.
TEST_F(FileModelDownloads, AnInterruptedDownloadComesBackPausedAndResumesWhole)
{
    resetSandbox("ft");
    QByteArray big;
    // A repeating alphabet rather than one repeated byte, so a resume that writes at the wrong
    // offset makes the final comparison fail.
    for (int i = 0; i < 40000; ++i) {
        big.append(char('a' + i % 26));
    }
    write(sandbox("ft") + "/big.bin", big);
    const QString target = local.path() + "/big.bin";
    {
        FFI& first = connect("ft");
        JobController& jobs = first.fileModel.jobController;
        const int job = jobs.addTransferJob(entryOf("/big.bin", Entry::kFile, big.size()), true);
        run(ctx().engine().sessionSendFiles(first.sessionId(), job, "/big.bin", target, false, true, false));
        ASSERT_TRUE(pumpUntil([&] { return jobs.job(jobs.getJob(job)).finishedSize > 0; }));
        run(first.close());
    }
    EXPECT_EQ(tree(local.path()), QStringList{}) << "the closed session removed its temporary file";

    FFI& second = connect("ft");
    JobController& jobs = second.fileModel.jobController;
    // The second session rebuilds exactly one row from the interrupted job, and tells the engine
    // about it through one add_job call.
    ASSERT_TRUE(pumpUntil([&] { return jobs.rowCount() == 1; }));
    const JobProgress row = jobs.job(0);
    EXPECT_EQ(row.state, JobState::paused);
    EXPECT_EQ(row.jobName, "/big.bin");
    EXPECT_TRUE(row.isRemoteToLocal);
    const auto added = calls(second, "add_job");
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0].value("path").toString(), "/big.bin") << "the peer's file is the source";
    EXPECT_EQ(added[0].value("to").toString(), target);

    jobs.resumeJob(row.id);
    // The longer 15000 timeout covers the whole paced transfer. After it, only the finished file
    // remains, with no temporary file beside it.
    ASSERT_TRUE(pumpUntil([&] { return jobs.job(0).state == JobState::done; }, 15000));
    EXPECT_EQ(read(target), big);
    EXPECT_EQ(tree(local.path()), QStringList{"big.bin"});
}

// With the "fta" sandbox the peer restarts the interrupted job itself: one resume_job call, no row
// in the job controller, and still a complete file at the target.
TEST_F(FileModelDownloads, APeerMayRestartItsUnfinishedJobsItself)
{
    resetSandbox("fta");
    const QByteArray big(40000, 'q');
    write(sandbox("fta") + "/big.bin", big);
    const QString target = local.path() + "/big.bin";
    {
        FFI& first = connect("fta");
        JobController& jobs = first.fileModel.jobController;
        const int job = jobs.addTransferJob(entryOf("/big.bin"), true);
        run(ctx().engine().sessionSendFiles(first.sessionId(), job, "/big.bin", target, false, true, false));
        ASSERT_TRUE(pumpUntil([&] { return jobs.job(jobs.getJob(job)).finishedSize > 0; }));
        run(first.close());
    }
    FFI& second = connect("fta");
    ASSERT_TRUE(pumpUntil([&] { return calls(second, "resume_job").size() == 1; }));
    EXPECT_EQ(second.fileModel.jobController.rowCount(), 0) << "started under its own id, no new row";
    EXPECT_TRUE(spinUntil([&] { return read(target) == big; }, 15000));
}

// Each pane's last directory and hidden-files choice are stored per peer and restored on the next
// connection. The remote pane had hidden files turned on, so /docs shows .secret and plan.txt (2
// entries). The local pane did not, so mine/.dot is hidden (0 entries).
TEST_F(FilePanes, StartUpRestoresEachPanesDirectoryAndHiddenChoiceForThePeer)
{
    resetSandbox("ft");
    write(sandbox("ft") + "/docs/.secret", "s");
    write(sandbox("ft") + "/docs/plan.txt", "p");
    write(local.path() + "/mine/.dot", "d");
    {
        FFI& first = connect("ft");
        FileModel& files = first.fileModel;
        EXPECT_EQ(files.remoteController.homePath(), "/") << "learnt from the answer to \"\"";
        EXPECT_TRUE(run(files.remoteController.openDirectory("/docs")));
        EXPECT_TRUE(run(files.localController.openDirectory(local.path() + "/mine")));
        files.remoteController.toggleShowHidden();
        // Gives the re-read that the toggle starts time to begin before waiting for its two-entry
        // result.
        pump(100);
        EXPECT_TRUE(pumpUntil([&] { return files.remoteController.directory().entries.size() == 2; }));
        run(files.close());
        // Closing clears the panes; the restored values below therefore come from stored options,
        // not leftover state.
        EXPECT_TRUE(files.remoteController.directory().path.isEmpty()) << "the panes are emptied";
    }
    FFI& second = connect("ft");
    FileModel& files = second.fileModel;
    EXPECT_EQ(files.remoteController.directory().path, "/docs");
    EXPECT_TRUE(files.remoteController.options().showHidden);
    EXPECT_EQ(files.remoteController.directory().entries.size(), 2);
    EXPECT_EQ(files.localController.directory().path, local.path() + "/mine");
    EXPECT_FALSE(files.localController.options().showHidden);
    EXPECT_EQ(files.localController.directory().entries.size(), 0);
    EXPECT_FALSE(files.remoteController.options().isWindows);
    EXPECT_EQ(files.localController.options().isWindows, FileController::kLocalIsWindows);

    // A last directory that is gone: the peer's home.
    run(ctx().engine().sessionPeerOption(second.sessionId(), "remote_dir", "/gone"));
    FFI& third = connect("ft");
    EXPECT_EQ(third.fileModel.remoteController.directory().path, "/");
}

// In the "ftw" sandbox the peer reports Windows, so the pane starts at C:\. Each step states the
// path shown afterwards and the back history. "." re-reads without a history entry. Back at the
// start does nothing. ".." from a drive root goes to "/", the drive list. A "/D:" entry opens D:\.
TEST_F(FilePanes, NavigationHistoryAndOpensThatOverlap)
{
    resetSandbox("ftw");
    QDir().mkpath(sandbox("ftw") + "/C/a/b");
    QDir().mkpath(sandbox("ftw") + "/D/data");
    FFI& ffi = connect("ftw");
    FileController& pane = ffi.fileModel.remoteController;
    EXPECT_TRUE(pane.options().isWindows) << "the peer's platform";
    EXPECT_EQ(pane.directory().path, "C:\\");

    struct Step {
        const char* what;
        std::function<void()> act;
        QString shown;
        QStringList history;
    };
    // The path is captured by value and the pane by reference, so each step's open runs only when
    // the step is acted.
    const auto open = [&](const QString& path) { return [&pane, path, this] { run(pane.openDirectory(path)); }; };
    const Step steps[] = {
        {"open a", open("C:\\a"), "C:\\a", {"C:\\"}},
        {"open b", open("C:\\a\\b"), "C:\\a\\b", {"C:\\", "C:\\a"}},
        {"dot re-reads", open("."), "C:\\a\\b", {"C:\\", "C:\\a"}},
        {"back", [&] { pane.goBack(); pump(100); }, "C:\\a", {"C:\\"}},
        {"back again", [&] { pane.goBack(); pump(100); }, "C:\\", {}},
        {"back at the start", [&] { pane.goBack(); pump(100); }, "C:\\", {}},
        {"up from a drive", open(".."), "/", {"C:\\"}},
        {"a drive entry", open("/D:"), "D:\\", {"C:\\", "/"}},
        {"up again", [&] { pane.goToParentDirectory(); pump(100); }, "/", {"C:\\", "/", "D:\\"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_TRUE(pumpUntil([&] { return pane.directory().path == s.shown; }));
        EXPECT_EQ(pane.history(), s.history);
    }

    // Only the last open started shows its listing.
    StandIn::holdFunction("session_read_remote_dir", 1);
    bool firstResult = false;
    bool firstDone = false;
    [](QCoro::Task<bool> t, bool* result, bool* done) -> QCoro::Task<void> {
        *result = co_await t;
        *done = true;
    }(pane.openDirectory("C:\\a"), &firstResult, &firstDone);
    settle();
    EXPECT_TRUE(run(pane.openDirectory("D:\\data")));
    StandIn::releaseFunction("session_read_remote_dir");
    EXPECT_TRUE(pumpUntil([&] { return firstDone; }));
    EXPECT_TRUE(firstResult);
    EXPECT_EQ(pane.directory().path, "D:\\data");

    // The sort chosen stays for the next directories.
    pane.changeSortStyle(SortBy::name, false);
    run(pane.openDirectory("C:\\"));
    ASSERT_EQ(pane.directory().entries.size(), 1);
    QDir().mkpath(sandbox("ftw") + "/C/z");
    run(pane.refresh());
    EXPECT_EQ(pane.directory().entries.first()->name, "z");

    // The home button asks the peer again.
    pane.goToHomeDirectory();
    // The stored home is cleared at once and filled again only when the peer answers.
    EXPECT_EQ(pane.homePath(), "");
    EXPECT_TRUE(pumpUntil([&] { return pane.homePath() == "C:\\"; }));
}

// Under the /@talvoren/tree/ prefix, x/y counts as a root: ".." fails and the pane stays where it
// was.
TEST_F(FilePanes, AnAndroidTreeRootHasNoParent)
{
    resetSandbox("ft");
    QDir().mkpath(sandbox("ft") + "/@talvoren/tree/x/y");
    FFI& ffi = connect("ft");
    FileController& pane = ffi.fileModel.remoteController;
    run(pane.openDirectory("/@talvoren/tree/x/y"));
    EXPECT_FALSE(run(pane.openDirectory("..")));
    EXPECT_EQ(pane.directory().path, "/@talvoren/tree/x/y");
}

namespace {

class FileModelEvents : public FileModelTest {};

} // namespace

// Session events that the engine posts by name and id reach the model. A job_error with id 0 fails
// the pending listing read, non-numeric ids are ignored, and the one-way tip needs a tab older
// than three seconds. A new onReady fails reads begun on the old connection.
TEST_F(FileModelEvents, EngineErrorsEndTheReadsTheyNameAndAReconnectionCancelsTheRest)
{
    resetSandbox("ft");
    QDir().mkpath(sandbox("ft") + "/x");
    QDir().mkpath(sandbox("ft") + "/y");
    FFI& ffi = connect("ft");
    FileModel& files = ffi.fileModel;
    FileController& pane = files.remoteController;
    const auto open = [&](const QString& path) {
        // The result lives in a shared optional, so it outlives both this lambda and the detached
        // coroutine that fills it; it stays empty until the open finishes.
        auto result = std::make_shared<std::optional<bool>>();
        [](QCoro::Task<bool> t, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            *out = co_await t;
        }(pane.openDirectory(path), result);
        return result;
    };
    const auto post = [&](const char* json) { ASSERT_TRUE(StandIn::postSessionEvent(ffi.sessionId(), json)); };

    // A "job_error" with id 0 fails the one pending listing read.
    StandIn::holdFunction("session_read_remote_dir", 1);
    auto denied = open("/x");
    settle();
    // The read of /x is held, so this error arrives while that read is the one pending.
    post(R"({"name": "job_error", "id": "0", "err": "Access denied", "file_num": "0"})");
    ASSERT_TRUE(waitUntil([&] { return denied->has_value(); }));
    EXPECT_FALSE(**denied);
    EXPECT_EQ(pane.directory().path, "/") << "the pane keeps what it showed";

    // Odd ids change nothing.
    const int rows = files.jobController.rowCount();
    post(R"({"name": "override_file_confirm", "id": "x", "file_num": "0", "read_path": "/a"})");
    post(R"({"name": "job_error", "id": "x", "err": "e"})");
    post(R"({"name": "job_done", "id": "zz"})");
    settle();
    EXPECT_TRUE(files.evtLoop.events.empty());
    EXPECT_EQ(files.jobController.rowCount(), rows);

    // The one-way box, once the tab is older than three seconds.
    post(R"({"name": "job_error", "id": "0", "err": "one-way-file-transfer-tip"})");
    settle();
    EXPECT_EQ(dialog(ffi), nullptr);
    // Advancing the fake clock by exactly 3000 ms is enough for the same error to show the box.
    clock->advance(3000);
    post(R"({"name": "job_error", "id": "0", "err": "one-way-file-transfer-tip"})");
    EXPECT_TRUE(waitUntil([&] { return dialog(ffi) != nullptr; }));
    ffi.dialogManager.dismissAll();

    // A reconnection fails the old connection's reads and reads both panes again.
    testsupport::LogCapture log;
    StandIn::holdFunction("session_read_remote_dir", 1);
    auto cut = open("/y");
    settle();
    // Running onReady again stands for the reconnection; it must complete and, on the way, fail
    // the still-held read of /y.
    auto again = start(files.onReady());
    ASSERT_TRUE(pumpUntil([&] { return again->done; }));
    ASSERT_TRUE(cut->has_value());
    EXPECT_FALSE(**cut);
    EXPECT_EQ(log.startingWith("Failed to openDirectory /y: ").value(0),
              "Failed to openDirectory /y: Remote directory read cancelled because the session changed");
    EXPECT_EQ(pane.directory().path, "/");
}
