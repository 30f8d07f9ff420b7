// The job table, its texts and conflict batches, and the overwrite-question queue, on a
// virtual window clock with the engine's job calls watched.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

#include "../session/session_fixture.h"
#include "common/widgets/overlay.h"
#include "models/ffi_bundle.h"
#include "common/checked_json.h"
#include "common/formatting.h"
#include "models/file_model/job_controller.h"
#include "qt_printers.h"
#include "standin.h"
#include "standin_window.h"
#include "utils/event_loop.h"
#include "virtual_clock.h"
#include "wait_for.h"

using testsupport::spinUntil;
using testsupport::StandIn;

namespace {

// One fixed session id. The fixture opens it, every controller's session getter returns it, and
// calledIds() and calls() read its recorded actions.
const QUuid kSession = QUuid::fromString(QStringLiteral("{6f1c7a52-8d0e-4f7b-9a43-0c2d5e8b1f00}"));

// The name is the last path segment, so "/r/big" gives "big". The type defaults to Entry::kFile.
Entry entry(const QString& path, qint64 size = 0, int type = Entry::kFile)
{
    Entry e;
    e.path = path;
    e.name = path.section('/', -1);
    e.size = size;
    e.entryType = type;
    return e;
}

// Builds an event object from key/value pairs. The tests pass numeric fields such as file_num and
// speed as text.
QJsonObject evt(std::initializer_list<std::pair<const char*, QJsonValue>> pairs)
{
    QJsonObject o;
    for (const auto& [k, v] : pairs) {
        o.insert(QLatin1String(k), v);
    }
    return o;
}

// Job ids written as decimal text, the form the events here carry.
QString id(int n)
{
    return QString::number(n);
}

// A file-transfer session on the stand-in, whose job calls it records, and a window with an
// overlay for the job table's message box.
class Jobs : public sessiontest::SessionTest {
protected:
    // The virtual clock is installed before the controller is built, so the one-way box's timing
    // starts at virtual time zero. The overlay root and the adopted global bundle give the
    // controller a dialog manager to show boxes in. The controller is made only after the session
    // reports peer_info.
    void SetUp() override
    {
        SessionTest::SetUp();
        auto owned = std::make_unique<testsupport::VirtualClock>();
        clock = owned.get();
        ctx().setClock(std::move(owned));
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        Overlay::setRoot(ctx(), new Overlay(window.get()));
        ctx().attach(window.get());
        // The registry takes ownership; global is a non-owning pointer into it.
        global = ctx().registry().adopt(std::make_unique<FFI>(ctx()));
        window->show();
        log = open(kSession, "fs", {.fileTransfer = true});
        waitEvent(*log, "peer_info");
        jobs = makeController();
    }

    // The controller goes before the session fixture tears down, and the window goes last, after
    // everything that uses its overlay.
    void TearDown() override
    {
        jobs.reset();
        SessionTest::TearDown();
        window.reset();
    }

    // The session getter always returns kSession, and the dialog getter returns the global
    // bundle's manager. Every call builds an independent controller over the same window context,
    // which is how a second tab is modelled.
    std::unique_ptr<JobController> makeController()
    {
        return std::make_unique<JobController>(ctx(), [] { return kSession; },
                                               [this]() -> OverlayDialogManager* { return &global->dialogManager; });
    }

    OverlayDialogManager& dm() { return global->dialogManager; }

    // The job ids of the session's recorded calls of one kind, in order.
    static QList<int> calledIds(const char* fn)
    {
        QList<int> out;
        for (const QJsonValue& a : StandIn::session(kSession).value(QStringLiteral("actions")).toArray()) {
            const QJsonObject action = a.toObject();
            if (action.value(QStringLiteral("fn")).toString() == QLatin1String(fn)) {
                out << action.value(QStringLiteral("id")).toInt();
            }
        }
        return out;
    }
    // The same filter as calledIds, but each matching action is returned whole so the tests can
    // read its path and target.
    static QList<QJsonObject> calls(const char* fn)
    {
        QList<QJsonObject> out;
        for (const QJsonValue& a : StandIn::session(kSession).value(QStringLiteral("actions")).toArray()) {
            if (a.toObject().value(QStringLiteral("fn")).toString() == QLatin1String(fn)) {
                out << a.toObject();
            }
        }
        return out;
    }

    // Posts from the engine are delivered first, then five event rounds run what they triggered.
    static void settle()
    {
        StandIn::flushPosts();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    std::unique_ptr<QWidget> window;
    FFI* global = nullptr;
    std::shared_ptr<sessiontest::StreamLog> log;
    testsupport::VirtualClock* clock = nullptr;
    std::unique_ptr<JobController> jobs;
};

} // namespace

// While the engine supplies ids they are consecutive. Once main_get_common_sync fails, ids fall
// back to one counter per window context: jobs gets 1, other gets 2, jobs gets 3, and the counter
// reads 3. A separate window starts again at 1.
TEST_F(Jobs, IdsComeFromTheEngineElseFromOneCounterPerWindow)
{
    const int first = jobs->addTransferJob(entry("/a"), false);
    EXPECT_EQ(jobs->addDeleteFileJob(entry("/b"), true), first + 1) << "the engine's numbers";

    StandIn::failFunction("main_get_common_sync", "UNAVAILABLE", "no ids");
    auto other = makeController();
    EXPECT_EQ(jobs->addTransferJob(entry("/c"), false), 1);
    EXPECT_EQ(other->addDeleteDirJob(entry("/d", 0, 0), false, 2), 2) << "shared by every tab of the window";
    EXPECT_EQ(jobs->addTransferJob(entry("/e"), false), 3);
    EXPECT_EQ(JobID::of(ctx()).counter, 3);

    testsupport::StandInWindow another;
    EXPECT_EQ(JobID::of(another.ctx).next(another.ctx), 1) << "another window counts on its own";
}

// Worked cases for a running transfer. fileNum 2 of 10 shows "3/10" and 512 of 2048 bytes shows
// 25%. A finished or cancelled transfer shows fileCount/fileCount and 100%. An unknown total shows
// 0%. 1 of 3 bytes shows 33%, and 2 of 3 shows 67%.
TEST_F(Jobs, RowTextsFollowStateTypeAndSizes)
{
    const QString kb2 = readableFileSize(2048);
    struct Case {
        const char* what;
        JobProgress row;
        QString status;
        QString percent;
    };
    auto row = [](JobType type, JobState state, bool showSpeed, int fileNum, int fileCount, qint64 finished,
                  qint64 total, const char* err = "") {
        JobProgress p;
        p.type = type;
        p.state = state;
        p.showSpeed = showSpeed;
        p.fileNum = fileNum;
        p.fileCount = fileCount;
        p.finishedSize = finished;
        p.totalSize = total;
        p.err = QString::fromLatin1(err);
        return p;
    };
    const Case cases[] = {
        {"transfer running", row(JobType::transfer, JobState::inProgress, true, 2, 10, 512, 2048),
         "3/10 files, " + readableFileSize(512) + " / " + kb2, "25%"},
        {"transfer before any report", row(JobType::transfer, JobState::inProgress, false, 0, 0, 0, 0), "0/0 files", "0%"},
        {"transfer of unknown size", row(JobType::transfer, JobState::inProgress, true, 0, 1, 100, 0), "1/1 files", "0%"},
        {"transfer finished", row(JobType::transfer, JobState::done, true, 3, 4, 10, 2048),
         "Finished, 4/4 files, " + kb2, "100%"},
        {"transfer cancelled", row(JobType::transfer, JobState::done, true, 0, 2, 0, 2048, "cancel"),
         "Cancel, 2/2 files, " + kb2, "100%"},
        {"transfer skipped", row(JobType::transfer, JobState::done, true, 0, 0, 0, 2048, "skipped"),
         "Skipped, 0/0 files, " + kb2, "100%"},
        {"transfer paused", row(JobType::transfer, JobState::paused, false, 1, 3, 0, 2048), "1/3 files, " + kb2, "0%"},
        {"transfer failed", row(JobType::transfer, JobState::error, true, 0, 1, 1, 3, "disk full"),
         "Error, 1/1 files, " + readableFileSize(3), "33%"},
        {"file deletion waiting", row(JobType::deleteFile, JobState::none, false, 0, 0, 0, 5), "Waiting", "0%"},
        {"file deletion declined", row(JobType::deleteFile, JobState::error, true, 0, 0, 0, 5, "cancel"), "Cancel", "0%"},
        {"folder deletion running", row(JobType::deleteDir, JobState::none, true, 0, 3, 0, 0), "1/3 files", "0%"},
        {"folder deletion done", row(JobType::deleteDir, JobState::done, true, 2, 3, 0, 2048),
         "Finished 3/3 files, " + kb2, "100%"},
    };
    // Copies each row before calling getStatus and percentText.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JobProgress p = c.row;
        EXPECT_EQ(p.getStatus(ctx()), c.status);
        EXPECT_EQ(p.percentText(), c.percent);
    }
    JobProgress third = row(JobType::transfer, JobState::inProgress, true, 0, 1, 2, 3);
    EXPECT_EQ(third.percentText(), "67%") << "rounded to a whole number";
}

TEST_F(Jobs, JobDoneUpdatesRowsAndSaysWhetherToRereadBothPanes)
{
    const int download = jobs->addTransferJob(entry("/r/big"), true);
    const int dir = jobs->addDeleteDirJob(entry("/r/d", 0, 0), true, 3);
    const int file = jobs->addDeleteFileJob(entry("/r/f"), true);
    // 77 is no job of this controller, so the batch mixes one real job with one unknown id.
    jobs->registerTransferConflictBatch({download, 77});
    auto done = [&](QJsonObject e) { return testsupport::waitForTask(jobs->jobDone(std::move(e))); };

    // Done for an unknown id asks for a re-read and still takes that id out of its conflict batch.
    EXPECT_TRUE(done(evt({{"id", id(77)}}))) << "an unknown job";
    EXPECT_FALSE(jobs->hasTransferConflictJob(77));

    // A folder deletion of 3 files. file_num 1 is not the last, so the result is false and the
    // state stays none. The later 0 is older than the recorded 1, so it is ignored but returns
    // true. file_num 2, the last index, marks the job done.
    EXPECT_FALSE(done(evt({{"id", id(dir)}, {"file_num", "1"}})));
    EXPECT_TRUE(done(evt({{"id", id(dir)}, {"file_num", "0"}}))) << "a stale step";
    EXPECT_EQ(jobs->job(jobs->getJob(dir)).fileNum, 1);
    EXPECT_EQ(jobs->job(jobs->getJob(dir)).state, JobState::none);
    EXPECT_TRUE(done(evt({{"id", id(dir)}, {"file_num", "2"}})));
    EXPECT_EQ(jobs->job(jobs->getJob(dir)).state, JobState::done);

    // A deletion awaited step by step re-reads the panes itself.
    auto result = jobs->jobResultListener.start();
    EXPECT_FALSE(done(evt({{"id", id(file)}})));
    EXPECT_TRUE(result.isCompleted());
    EXPECT_TRUE(done(evt({{"id", id(file)}})));

    // An error followed by done leaves the download in error, with fileNum still 0.
    jobs->jobError(evt({{"id", id(download)}, {"err", "lost"}, {"file_num", "0"}}));
    EXPECT_TRUE(done(evt({{"id", id(download)}, {"file_num", "4"}, {"speed", "9"}})));
    EXPECT_EQ(jobs->job(jobs->getJob(download)).state, JobState::error) << "a failed download stays failed";
    EXPECT_EQ(jobs->job(jobs->getJob(download)).fileNum, 0);
}

TEST_F(Jobs, JobErrorsSkipsAndCancelledRows)
{
    const int upload = jobs->addTransferJob(entry("/l/a", 100), false);
    const int skipped = jobs->addTransferJob(entry("/l/b", 50), false);
    jobs->registerTransferConflictBatch({upload, skipped});

    // A "skipped" error finishes the row as done at 100%, shows "Skipped", and takes the job out
    // of its conflict batch.
    jobs->jobError(evt({{"id", id(skipped)}, {"err", "skipped"}, {"file_num", "0"}}));
    const JobProgress s = jobs->job(jobs->getJob(skipped));
    EXPECT_EQ(s.state, JobState::done);
    EXPECT_EQ(s.display(ctx()), "Skipped");
    EXPECT_EQ(s.percentText(), "100%");
    EXPECT_FALSE(jobs->hasTransferConflictJob(skipped));

    // After the batch is cancelled, a one-way error is ignored, even 5 seconds later when the box
    // would be due. The row keeps "Cancel" and no dialog opens.
    testsupport::waitForTask(jobs->cancelTransferConflictBatch(upload));
    jobs->jobError(evt({{"id", id(upload)}, {"err", "one-way-file-transfer-tip"}}));
    clock->advance(5000);
    jobs->jobError(evt({{"id", id(upload)}, {"err", "one-way-file-transfer-tip"}}));
    EXPECT_EQ(jobs->job(jobs->getJob(upload)).display(ctx()), "Cancel") << "a cancelled row ignores errors";
    EXPECT_TRUE(dm().tags().isEmpty()) << "and shows no box";

    // An event whose id is not a number adds no row and changes none.
    jobs->jobError(evt({{"id", "x"}, {"err", "bad"}}));
    EXPECT_EQ(jobs->rowCount(), 2);
}

TEST_F(Jobs, TheOneWayBoxShowsAtMostOnceInThreeSecondsAndNotAtTheStart)
{
    struct Step {
        qint64 atMs;
        bool shown;
    };
    // Times in virtual ms; the box is dismissed before each step. 2000 is under 3 seconds from the
    // start, so nothing shows. 3500 shows. 4500 is 1000 ms after that, so nothing. 6600 is 3100 ms
    // after 3500, so it shows. 6700 is only 100 ms later.
    const Step steps[] = {{2000, false}, {3500, true}, {4500, false}, {6600, true}, {6700, false}};
    qint64 now = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.atMs);
        clock->advance(step.atMs - now);
        now = step.atMs;
        dm().dismissAll();
        jobs->jobError(evt({{"id", "0"}, {"err", "one-way-file-transfer-tip"}}));
        EXPECT_EQ(!dm().tags().isEmpty(), step.shown);
    }
}

TEST_F(Jobs, ConflictBatchesGroupRememberAndCancel)
{
    // Registering an empty list uses no batch id, so {40} gets 1 and {a, b, c} gets 2.
    jobs->registerTransferConflictBatch({});
    jobs->registerTransferConflictBatch({40});
    EXPECT_EQ(jobs->transferConflictBatchId(40), 1) << "an empty list takes no batch id";

    const int a = jobs->addTransferJob(entry("/a"), false);
    const int b = jobs->addTransferJob(entry("/b"), false);
    const int c = jobs->addTransferJob(entry("/c"), false);
    jobs->registerTransferConflictBatch({a, b, c});
    EXPECT_EQ(jobs->transferConflictBatchId(b), 2);

    // Remembering through b stores true for batch 2 only; batch 1 has nothing remembered.
    jobs->rememberTransferConflictBatch(b, true);
    EXPECT_EQ(jobs->transferConflictRememberOverrideConfirm(2), std::optional<bool>(true));
    EXPECT_EQ(jobs->transferConflictRememberOverrideConfirm(1), std::nullopt);
    jobs->unregisterTransferConflictJob(a);
    EXPECT_EQ(jobs->rememberedBatchId(), 2) << "the batch still has jobs";

    // A finished job leaves its batch. Removing b then empties batch 2, which clears both the
    // remembered batch and its stored answer.
    testsupport::waitForTask(jobs->jobDone(evt({{"id", id(c)}, {"file_num", "0"}, {"speed", "1"}})));
    EXPECT_FALSE(jobs->hasTransferConflictJob(c)) << "a finished job leaves its batch";
    jobs->unregisterTransferConflictJob(b);
    EXPECT_EQ(jobs->rememberedBatchId(), std::nullopt) << "the remembered batch emptied";
    EXPECT_EQ(jobs->transferConflictRememberOverrideConfirm(2), std::nullopt);
    jobs->registerTransferConflictBatch({a, b, c});

    int refreshes = 0;
    QObject::connect(jobs.get(), &JobController::refreshed, [&] { ++refreshes; });
    // Cancelling through any member cancels the whole batch. cancel_job is called once per job in
    // registration order, and the table refreshes once. c was already finished, so its row keeps
    // "Finished".
    testsupport::waitForTask(jobs->cancelTransferConflictBatch(b));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(calledIds("cancel_job"), (QList<int>{a, b, c})) << "in registration order";
    EXPECT_EQ(jobs->job(jobs->getJob(a)).display(ctx()), "Cancel");
    EXPECT_EQ(jobs->job(jobs->getJob(c)).display(ctx()), "Finished") << "a finished row stays finished";
    EXPECT_FALSE(jobs->hasTransferConflictJob(a));

    // 99 belongs to no batch, so only that job is cancelled.
    testsupport::waitForTask(jobs->cancelTransferConflictBatch(99));
    EXPECT_EQ(calledIds("cancel_job").last(), 99) << "a job of no batch is cancelled alone";
}

TEST_F(Jobs, ProgressAndFolderTotalsIgnoreWhatTheyCannotRead)
{
    const int job = jobs->addTransferJob(entry("/a", 10), true);
    // All three fields are readable, so they are taken and showSpeed turns on.
    jobs->tryUpdateJobProgress(evt({{"id", id(job)}, {"file_num", "2"}, {"speed", "1.5"}, {"finished_size", "400"}}));
    JobProgress p = jobs->job(0);
    EXPECT_EQ(p.fileNum, 2);
    EXPECT_DOUBLE_EQ(p.speed, 1.5);
    EXPECT_EQ(p.finishedSize, 400);
    EXPECT_TRUE(p.showSpeed);

    int refreshes = 0;
    QObject::connect(jobs.get(), &JobController::refreshed, [&] { ++refreshes; });
    // Fields are taken in order until the first unreadable one. file_num 3 is kept, but speed
    // "fast" stops the update before finished_size, and no refresh is emitted.
    jobs->tryUpdateJobProgress(evt({{"id", id(job)}, {"file_num", "3"}, {"speed", "fast"}, {"finished_size", "500"}}));
    EXPECT_EQ(jobs->job(0).fileNum, 3) << "taken in order up to the unreadable field";
    EXPECT_EQ(jobs->job(0).finishedSize, 400);
    EXPECT_EQ(refreshes, 0);

    const auto folder = [&](const QJsonObject& info) {
        jobs->updateFolderFiles(evt({{"info", QString::fromUtf8(QJsonDocument(info).toJson())}}));
    };
    // total_size 1234.9 is truncated to 1234. The three calls after it change nothing: num_entries
    // given as text, num_entries missing, and info that is not JSON. So only this call refreshes.
    folder(QJsonObject{{"id", job}, {"num_entries", 7}, {"total_size", 1234.9}});
    EXPECT_EQ(jobs->job(0).fileCount, 7);
    EXPECT_EQ(jobs->job(0).totalSize, 1234);
    folder(QJsonObject{{"id", job}, {"num_entries", "8"}, {"total_size", 1}});
    folder(QJsonObject{{"id", job}, {"total_size", 1}});
    jobs->updateFolderFiles(evt({{"info", "not json"}}));
    EXPECT_EQ(jobs->job(0).fileCount, 7);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(Jobs, ALastJobComesBackPausedOrStartsUnderItsOwnId)
{
    // With the engine's ids failing, the restored jobs take their ids from the window counter.
    StandIn::failFunction("main_get_common_sync", "UNAVAILABLE", "no ids");
    const auto load = [&](const QJsonObject& value) {
        testsupport::waitForTask(jobs->loadLastJob(evt({{"value", QString::fromUtf8(QJsonDocument(value).toJson())}})));
    };
    // "remote" is always the peer's path: a download's source, an upload's target.
    load({{"remote", "/r/file"}, {"to", "/l/file"}, {"show_hidden", true}, {"file_num", 2}, {"is_remote", true}});
    // The first two loads come back as paused rows: a download named by its remote path and an
    // upload named by its local path.
    load({{"remote", "/r/up"}, {"to", "/l/up"}, {"show_hidden", false}, {"file_num", 0}, {"is_remote", false}});
    // auto_start true starts job 55 under its own id through resume_job and adds no row. The same
    // record with auto_start "true" as text becomes a paused row instead.
    load({{"remote", "/r/x"}, {"to", "/l/x"}, {"show_hidden", false}, {"file_num", 0}, {"is_remote", true},
          {"auto_start", true}, {"id", 55}});
    load({{"remote", "/r/y"}, {"to", "/l/y"}, {"show_hidden", false}, {"file_num", 0}, {"is_remote", true},
          {"auto_start", "true"}, {"id", 56}});
    // Without show_hidden nothing is restored, which is why add_job has 4 calls for 3 rows plus
    // the started job.
    load({{"remote", "/r/z"}, {"to", "/l/z"}, {"file_num", 0}, {"is_remote", true}});

    ASSERT_EQ(jobs->rowCount(), 3);
    EXPECT_EQ(jobs->job(0).jobName, "/r/file");
    EXPECT_EQ(jobs->job(0).state, JobState::paused);
    EXPECT_EQ(jobs->job(0).fileNum, 2);
    EXPECT_TRUE(jobs->job(0).isRemoteToLocal);
    EXPECT_EQ(jobs->job(1).jobName, "/l/up");
    EXPECT_EQ(jobs->job(2).jobName, "/r/y") << "auto_start must be true itself";
    EXPECT_EQ(jobs->transferConflictBatchId(55), std::optional<int>(3)) << "each restored job is a batch of its own";

    const auto added = calls("add_job");
    ASSERT_EQ(added.size(), 4);
    auto pathTo = [&](int i) { return QStringList{added[i].value("path").toString(), added[i].value("to").toString()}; };
    EXPECT_EQ(pathTo(0), (QStringList{"/r/file", "/l/file"}));
    // The upload is added with the local file as path and the remote one as target, the reverse of
    // a download.
    EXPECT_EQ(pathTo(1), (QStringList{"/l/up", "/r/up"}));
    EXPECT_EQ(calledIds("resume_job"), QList<int>{55});

    // The row turns inProgress at once. The engine call arrives later, hence spinUntil before
    // checking the second resume_job.
    jobs->resumeJob(jobs->job(0).id);
    EXPECT_EQ(jobs->job(0).state, JobState::inProgress);
    EXPECT_TRUE(spinUntil([&] { return calledIds("resume_job").size() == 2; }));
    EXPECT_EQ(calledIds("resume_job").last(), jobs->job(0).id);
}

TEST_F(Jobs, TheResultListenerTakesOneWaitAtATimeAndTimesOut)
{
    // Starts a coroutine that is never awaited. It writes the completed event's id, or the
    // exception text, into a shared string that the test polls.
    auto outcome = [](PendingResult<QJsonObject> r) {
        auto text = std::make_shared<QString>();
        [](PendingResult<QJsonObject> r, std::shared_ptr<QString> out) -> QCoro::Task<void> {
            try {
                *out = (co_await r).value("id").toString();
            } catch (const std::exception& e) {
                *out = QString::fromUtf8(e.what());
            }
        }(std::move(r), text);
        return text;
    };
    auto first = outcome(jobs->jobResultListener.start());
    // A second start while one wait is pending fails with "Already start listen". The first wait
    // is still answered at 4999 ms.
    auto busy = outcome(jobs->jobResultListener.start());
    EXPECT_TRUE(spinUntil([&] { return *busy == "Already start listen"; }));
    clock->advance(4999);
    jobs->jobResultListener.complete(evt({{"id", "8"}}));
    EXPECT_TRUE(spinUntil([&] { return *first == "8"; }));

    auto late = outcome(jobs->jobResultListener.start());
    // A wait unanswered for a full 5000 ms fails with "Time out" and leaves nothing pending.
    clock->advance(5000);
    EXPECT_TRUE(spinUntil([&] { return *late == "Time out"; }));
    EXPECT_FALSE(jobs->jobResultListener.isPending());
}

TEST(TransferJobSerdeData, ReadsDefaultsAndTheIdsTextForm)
{
    const auto read = [](const char* json) {
        return TransferJobSerdeData::fromJson(QJsonDocument::fromJson(json).object());
    };
    // id is read from text ("7") or from a number (9). Text that is not a number gives 0, a null
    // totalSize is accepted, and a missing dataSource gives an empty string. A present field of
    // the wrong type throws JsonTypeError.
    const auto full = read(R"({"connId": 3, "id": "7", "dataSource": "/a", "isRemote": true, "totalSize": 10,
                               "finishedSize": 4, "transferred": 4, "done": false, "cancel": true, "error": "x"})");
    EXPECT_EQ(full.connId, 3);
    EXPECT_EQ(full.id, 7);
    EXPECT_EQ(full.dataSource, "/a");
    EXPECT_TRUE(full.isRemote);
    EXPECT_EQ(full.totalSize, 10);
    EXPECT_TRUE(full.cancel);
    EXPECT_EQ(full.error, "x");
    EXPECT_EQ(read(R"({"id": "x"})").id, 0);
    EXPECT_EQ(read(R"({"id": 9, "totalSize": null})").id, 9);
    EXPECT_EQ(read("{}").dataSource, "");
    for (const char* bad : {R"({"totalSize": "1"})", R"({"done": 1})", R"({"error": 3})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(read(bad), JsonTypeError);
    }
}
