// Directory reading against the simulated peer, on a virtual window clock. The test plays the
// session's file model: it hands the stream's file events to the fetcher, and can keep some
// of them back to leave a read pending.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <exception>
#include <functional>
#include <optional>

#include "generated_bridge/engine_call_error.h"
#include "log_capture.h"
#include "models/file_model/file_fetcher.h"
#include "qt_printers.h"
#include "../session/session_fixture.h"
#include "standin.h"
#include "virtual_clock.h"
#include "wait_for.h"

using sessiontest::SessionTest;
using sessiontest::StreamLog;
using testsupport::StandIn;
using testsupport::spinUntil;

namespace {

// The outcome of a read started now and settled later.
template <typename T>
struct Outcome {
    // done is set only after value or error is filled, so checking done is enough. cancelled marks
    // only a ReadCancelledError.
    bool done = false;
    std::optional<T> value;
    QString error;
    bool cancelled = false;
};

QStringList names(const FileDirectory& d)
{
    QStringList out;
    for (const auto& e : d.entries) {
        out << e->name;
    }
    return out;
}

// Returns nullopt when the key is absent, which is distinct from an empty string, so the fetcher
// sees that the field was missing.
std::optional<QString> text(const QJsonObject& o, const char* key)
{
    return o.contains(QLatin1String(key)) ? std::optional<QString>(o.value(QLatin1String(key)).toString()) : std::nullopt;
}

class FileFetcherTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // The virtual clock is installed before the fetcher exists, so every fetcher timer runs on
        // it.
        auto clock = std::make_unique<testsupport::VirtualClock>();
        m_clock = clock.get();
        ctx().setClock(std::move(clock));
        // The simulated peer's file system lives under the config directory. It is wiped and
        // rebuilt for each test, so the root always lists .hidden, @talvoren, a.txt and sub.
        sandbox = QString::fromLocal8Bit(qgetenv("ONDARO_CONFIG_DIR")) + "/peer-fs/fs";
        QDir(sandbox).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(sandbox + "/sub/empty"));
        ASSERT_TRUE(QDir().mkpath(sandbox + "/@talvoren/tree/a/b/c"));
        touch(sandbox + "/a.txt");
        touch(sandbox + "/sub/b.txt");
        touch(sandbox + "/.hidden");
        // Reads start only after peer_info has arrived on the session stream.
        log = open(id, "fs", {.fileTransfer = true});
        waitEvent(*log, "peer_info");
        fetcher = std::make_unique<FileFetcher>(ctx(), [this] { return id; });
    }

    void TearDown() override
    {
        // The fetcher is destroyed before the session fixture tears down.
        fetcher.reset();
        SessionTest::TearDown();
    }

    static void touch(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    // What the file model does with the session's file events; events the filter keeps back
    // wait in `kept` until delivered.
    void route()
    {
        // m_routed records how far routing has reached in log->items, so each event is handed on
        // exactly once across repeated calls.
        for (; m_routed < log->items.size(); ++m_routed) {
            const auto* e = log->items[m_routed].as<talvoren::EventToUI::Event>();
            if (!e) {
                continue;
            }
            // field0 holds the event as JSON text.
            const QJsonObject o = QJsonDocument::fromJson(e->field0.toUtf8()).object();
            if (keepBack && keepBack(o)) {
                kept << o;
            } else {
                deliver(o);
            }
        }
    }

    void deliver(const QJsonObject& o)
    {
        const QString name = o.value("name").toString();
        // The id arrives as a string; toInt gives 0 when it is missing or not a number.
        const int jobId = o.value("id").toString().toInt();
        if (name == "file_dir") {
            // value and is_local are passed as optionals, so a missing field reaches the fetcher
            // as nullopt.
            fetcher->tryCompleteTask(text(o, "value"), text(o, "is_local"));
        } else if (name == "empty_dirs") {
            fetcher->tryCompleteEmptyDirsTask(text(o, "value"), text(o, "is_local"));
        } else if (name == "job_error") {
            // Job id 0 goes to the remote listing read, and any other id to the recursive read
            // with that id.
            if (jobId == 0) {
                fetcher->tryCompleteRemoteTaskWithError(o.value("err").toString());
            } else {
                fetcher->tryCompleteRecursiveTaskWithError(jobId, o.value("err").toString());
            }
        } else if (name == "job_progress") {
            // Progress for a job is what keeps a removal read alive past its time-out, as
            // ARemovalReadLivesWhileItMakesProgress shows.
            fetcher->noteProgress(jobId);
        }
    }

    void deliverKept()
    {
        // kept is emptied before delivery, so the loop never walks a list that could change under
        // it.
        const auto held = std::exchange(kept, {});
        for (const auto& o : held) {
            deliver(o);
        }
    }

    template <typename T>
    std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
    {
        auto out = std::make_shared<Outcome<T>>();
        // The coroutine takes the task and the outcome by value, so both live in its frame after
        // start returns. ReadCancelledError is caught first so it is marked as cancelled rather
        // than landing in a later handler.
        [](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> o) -> QCoro::Task<void> {
            try {
                o->value = co_await t;
            } catch (const ReadCancelledError& e) {
                o->cancelled = true;
                o->error = QString::fromUtf8(e.what());
            } catch (const talvoren::EngineCallError& e) {
                o->error = e.message();
            } catch (const std::exception& e) {
                o->error = QString::fromUtf8(e.what());
            }
            o->done = true;
        }(std::move(task), out);
        return out;
    }

    // Lets the engine answer and the answers reach the fetcher; true when the outcome came.
    template <typename T>
    bool settle(const std::shared_ptr<Outcome<T>>& o, int timeoutMs = 5000)
    {
        // Routing runs on every turn, so answers reach the fetcher while the wait lasts. The
        // default limit is 5000 ms.
        return spinUntil(
            [&] {
                route();
                return o->done;
            },
            timeoutMs);
    }

    // Runs the loop a few turns so that answers that are coming have come.
    void drain()
    {
        // Used where a test must show that something did not happen: five loop turns, each routed,
        // give answers already on their way time to arrive.
        StandIn::hook<void (*)()>("test_flush_posts")();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            route();
        }
    }

    // Posts a crafted event on the session's stream and hands it on.
    void postEvent(const QJsonObject& o)
    {
        // The compact text is compared byte for byte with logged events, so the wait ends only
        // when this exact event comes back.
        const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
        const qsizetype before = log->items.size();
        ASSERT_TRUE(StandIn::postSessionEvent(id, json));
        // Because routing runs inside the wait, the event has already been delivered when
        // postEvent returns.
        ASSERT_TRUE(spinUntil([&] {
            route();
            for (qsizetype i = before; i < log->items.size(); ++i) {
                const auto* e = log->items[i].as<talvoren::EventToUI::Event>();
                if (e && e->field0.toUtf8() == json) {
                    return true;
                }
            }
            return false;
        }));
    }

    // Wraps a listing as a file_dir event, with the listing serialized as a string in value and
    // is_local given as a string.
    static QJsonObject fileDir(const QJsonObject& listing, const char* isLocal = "false")
    {
        return {{"name", "file_dir"},
                {"value", QString::fromUtf8(QJsonDocument(listing).toJson(QJsonDocument::Compact))},
                {"is_local", isLocal}};
    }

    QList<QJsonObject> recorded(const QString& fn) const
    {
        QList<QJsonObject> out;
        for (const auto& a : StandIn::session(id).value("actions").toArray()) {
            if (a.toObject().value("fn").toString() == fn) {
                out << a.toObject();
            }
        }
        return out;
    }

    const QUuid id = QUuid::createUuid();
    QString sandbox;
    std::shared_ptr<StreamLog> log;
    std::unique_ptr<FileFetcher> fetcher;
    testsupport::VirtualClock* m_clock = nullptr;
    std::function<bool(const QJsonObject&)> keepBack;
    QList<QJsonObject> kept;
    qsizetype m_routed = 0;
};

} // namespace

TEST_F(FileFetcherTest, PanesShareOneRequestAndTheOtherFlagWaits)
{
    // The first two reads share one path and flag, so they share one request. The third, asking
    // for hidden entries, waits for that request to end.
    auto first = start(fetcher->fetchDirectory("/", false, false));
    auto second = start(fetcher->fetchDirectory("/", false, false));
    auto hidden = start(fetcher->fetchDirectory("/", false, true));
    EXPECT_TRUE(fetcher->hasPendingRemoteRead("/"));
    ASSERT_TRUE(settle(first));
    ASSERT_TRUE(settle(second));
    ASSERT_TRUE(settle(hidden));

    ASSERT_TRUE(first->value && second->value && hidden->value) << first->error.toStdString();
    // Without the hidden flag, .hidden is left out.
    EXPECT_EQ(names(*first->value), QStringList({"@talvoren", "a.txt", "sub"}));
    // The entries are the same shared objects, not equal copies.
    EXPECT_EQ(first->value->entries[0], second->value->entries[0]) << "both callers get the one listing";
    EXPECT_EQ(names(*hidden->value), QStringList({".hidden", "@talvoren", "a.txt", "sub"}));

    const auto reads = recorded("read_remote_dir");
    ASSERT_EQ(reads.size(), 2) << "one request per flag";
    EXPECT_FALSE(reads[0].value("include_hidden").toBool());
    EXPECT_TRUE(reads[1].value("include_hidden").toBool()) << "the other flag asks after the first read ended";
    EXPECT_FALSE(fetcher->hasPendingRemoteRead("/"));
}

TEST_F(FileFetcherTest, LocalReadsAndEmptyDirectories)
{
    QTemporaryDir local;
    ASSERT_TRUE(QDir().mkpath(local.path() + "/x/y"));
    auto listing = start(fetcher->fetchDirectory(local.path(), true, false));
    ASSERT_TRUE(settle(listing));
    ASSERT_TRUE(listing->value) << listing->error.toStdString();
    EXPECT_EQ(names(*listing->value), QStringList({"x"}));

    auto localEmpty = start(fetcher->readEmptyDirs(local.path(), true, false));
    ASSERT_TRUE(settle(localEmpty));
    ASSERT_TRUE(localEmpty->value);
    ASSERT_EQ(localEmpty->value->size(), 1);
    EXPECT_EQ(localEmpty->value->first().path, local.path() + "/x/y");

    auto remoteEmpty = start(fetcher->readEmptyDirs("/sub", false, false));
    ASSERT_TRUE(settle(remoteEmpty));
    ASSERT_TRUE(remoteEmpty->value) << remoteEmpty->error.toStdString();
    ASSERT_EQ(remoteEmpty->value->size(), 1);
    EXPECT_EQ(remoteEmpty->value->first().path, "/sub/empty");

    // A missing local folder fails with a message and no value.
    auto missing = start(fetcher->fetchDirectory(local.path() + "/none", true, false));
    ASSERT_TRUE(settle(missing));
    EXPECT_FALSE(missing->value);
    EXPECT_FALSE(missing->error.isEmpty());
}

TEST_F(FileFetcherTest, AHeldListingTimesOutAfterThirtySeconds)
{
    StandIn::holdFunction("session_read_remote_dir");
    auto read = start(fetcher->fetchDirectory("/sub", false, false));
    // 29999 ms is one short of the 30 s limit.
    m_clock->advance(29999);
    drain();
    EXPECT_FALSE(read->done);
    m_clock->advance(1);
    ASSERT_TRUE(settle(read));
    EXPECT_EQ(read->error, "Failed to read dir, timeout");
    // The time-out also removes the pending entry for the path.
    EXPECT_FALSE(fetcher->hasPendingRemoteRead("/sub"));

    // The answer that comes after the time-out finds nothing to complete.
    StandIn::releaseFunction("session_read_remote_dir");
    ASSERT_TRUE(spinUntil([&] {
        route();
        return !log->events("file_dir").isEmpty();
    }));
    // The late answer starts no timer and leaves none behind.
    EXPECT_EQ(m_clock->pendingCount(), 0);
}

TEST_F(FileFetcherTest, ARemovalReadLivesWhileItMakesProgress)
{
    // Keeping back file_dir holds both removal reads pending while the clock moves.
    keepBack = [](const QJsonObject& o) { return o.value("name").toString() == "file_dir"; };
    auto alive = start(fetcher->fetchDirectoryRecursiveToRemove(5, "/", false));
    auto silent = start(fetcher->fetchDirectoryRecursiveToRemove(6, "/sub", false));
    ASSERT_TRUE(spinUntil([&] {
        route();
        return kept.size() == 2;
    }));
    // Job 5 reports progress every 20 s and job 6 never does. Job 6 fails once 30 s pass without
    // progress, and job 5 survives 60 s because each report restarts its time.
    for (int i = 0; i < 3; ++i) {
        m_clock->advance(20000);
        postEvent({{"name", "job_progress"}, {"id", "5"}, {"file_num", "0"}, {"speed", 0.0}, {"finished_size", 1.0}});
    }
    ASSERT_TRUE(settle(silent));
    EXPECT_EQ(silent->error, "Failed to read dir, timeout") << "no progress: 30 s";
    drain();
    EXPECT_FALSE(alive->done) << "60 s with progress every 20 s: " << alive->error.toStdString();

    deliverKept();
    ASSERT_TRUE(settle(alive));
    ASSERT_TRUE(alive->value) << alive->error.toStdString();
    EXPECT_EQ(alive->value->id, 5);
    // Only files appear, named relative to the read's root, and hidden files are included.
    EXPECT_EQ(names(*alive->value), QStringList({".hidden", "a.txt", "sub/b.txt"}));
    m_clock->advance(60000);
    EXPECT_EQ(m_clock->pendingCount(), 0);

    const auto reads = recorded("read_dir_to_remove");
    ASSERT_EQ(reads.size(), 2);
    // A read with isLocal false is recorded with is_remote true.
    EXPECT_TRUE(reads[0].value("is_remote").toBool());
}

TEST_F(FileFetcherTest, ALocalRemovalReadIsCompletedByItsId)
{
    QTemporaryDir local;
    touch(local.path() + "/f.txt");
    // A local removal read is still answered through an event carrying its id.
    auto read = start(fetcher->fetchDirectoryRecursiveToRemove(7, local.path(), true));
    ASSERT_TRUE(settle(read));
    ASSERT_TRUE(read->value) << read->error.toStdString();
    EXPECT_EQ(names(*read->value), QStringList({"f.txt"}));

    // An unreadable folder answers "job_error" with the read's id.
    auto broken = start(fetcher->fetchDirectoryRecursiveToRemove(8, "/no/such", false));
    ASSERT_TRUE(settle(broken));
    EXPECT_FALSE(broken->value);
    EXPECT_FALSE(broken->error.isEmpty());
}

TEST_F(FileFetcherTest, TheHomeReadTakesTheListingOfTheHomesPath)
{
    auto home = start(fetcher->fetchDirectory("", false, false));
    ASSERT_TRUE(settle(home));
    ASSERT_TRUE(home->value) << home->error.toStdString();
    // The empty path asks for the home folder, and the answer carries the home's real path.
    EXPECT_EQ(home->value->path, "/") << "answered with the home's real path";

    // With a second read pending, a listing of another path is not the home's answer.
    StandIn::holdFunction("session_read_remote_dir");
    auto again = start(fetcher->fetchDirectory("", false, false));
    auto sub = start(fetcher->fetchDirectory("/sub", false, false));
    // While another remote read is pending, no listing path counts as the home's answer.
    EXPECT_FALSE(fetcher->isLikelyRemoteHomeResponse("/"));
    EXPECT_FALSE(fetcher->isLikelyRemoteHomeResponse("/sub"));
    postEvent(fileDir({{"id", 0}, {"path", "/"}, {"entries", QJsonArray()}}));
    postEvent(fileDir({{"id", 0}, {"path", ""}, {"entries", QJsonArray()}}));
    EXPECT_TRUE(fetcher->hasPendingRemoteRead("")) << "a listing with an empty path completes nothing";
    postEvent(fileDir({{"id", 0}, {"path", "/sub"}, {"entries", QJsonArray()}}, "true"));
    EXPECT_TRUE(fetcher->hasPendingRemoteRead("/sub")) << "a local listing without an id completes nothing";
    StandIn::releaseFunction("session_read_remote_dir");
    ASSERT_TRUE(settle(sub));
    EXPECT_TRUE(sub->value);
    // The home read outlives the released answers. Only now, as the one remote read left, would a
    // "/" listing count as its answer.
    EXPECT_TRUE(fetcher->hasPendingRemoteRead(""));
    EXPECT_TRUE(fetcher->isLikelyRemoteHomeResponse("/"));
    // With no answer taken, the home read runs into the 30 s time-out.
    m_clock->advance(30000);
    ASSERT_TRUE(settle(again));
    EXPECT_EQ(again->error, "Failed to read dir, timeout");
}

TEST_F(FileFetcherTest, JobErrorWithoutIdFailsOnlyTheOnlyPendingRead)
{
    StandIn::holdFunction("session_read_remote_dir");
    auto a = start(fetcher->fetchDirectory("/a", false, false));
    auto b = start(fetcher->fetchDirectory("/b", false, false));
    // An id of "0" names no particular read. With two reads pending it fails neither, and both
    // time out instead.
    postEvent({{"name", "job_error"}, {"id", "0"}, {"file_num", "0"}, {"err", "denied"}});
    EXPECT_TRUE(fetcher->hasPendingRemoteRead("/a") && fetcher->hasPendingRemoteRead("/b")) << "two pending: neither";
    m_clock->advance(30000);
    ASSERT_TRUE(settle(a));
    ASSERT_TRUE(settle(b));

    auto only = start(fetcher->fetchDirectory("/c", false, false));
    // With one remote read pending, the same event fails it with the err text and removes it.
    postEvent({{"name", "job_error"}, {"id", "0"}, {"file_num", "0"}, {"err", "denied"}});
    ASSERT_TRUE(settle(only));
    EXPECT_EQ(only->error, "denied");
    EXPECT_FALSE(fetcher->hasPendingRemoteRead("/c"));
}

TEST_F(FileFetcherTest, ANewRemoteSessionCancelsListingsAndDocumentTreeReads)
{
    StandIn::holdFunction("session_read_remote_dir");
    keepBack = [](const QJsonObject& o) {
        const QString name = o.value("name").toString();
        return name == "empty_dirs" || name == "file_dir";
    };
    auto listing = start(fetcher->fetchDirectory("/sub", false, false));
    auto otherFlag = start(fetcher->fetchDirectory("/sub", false, true));
    auto plainEmpty = start(fetcher->readEmptyDirs("/sub", false, false));
    auto treeEmpty = start(fetcher->readEmptyDirs("/@talvoren/tree/a/b", false, false));
    auto removal = start(fetcher->fetchDirectoryRecursiveToRemove(9, "/sub", false));
    // Three answers are kept: two empty_dirs answers and the removal read's file_dir. The held
    // listing and the waiting flag send nothing.
    ASSERT_TRUE(spinUntil([&] {
        route();
        return kept.size() == 3;
    }));

    // A new session raises the generation to 1. It cancels listings, including the flag still
    // waiting to ask, and empty-directory reads under "/@talvoren/tree".
    fetcher->beginRemoteSession();
    EXPECT_EQ(fetcher->sessionGeneration(), 1);
    for (const auto& o : {listing, otherFlag}) {
        ASSERT_TRUE(settle(o));
        EXPECT_TRUE(o->cancelled) << o->error.toStdString();
        EXPECT_EQ(o->error, "Remote directory read cancelled because the session changed");
    }
    ASSERT_TRUE(settle(treeEmpty));
    EXPECT_TRUE(treeEmpty->cancelled);
    StandIn::releaseFunction("session_read_remote_dir");
    drain();
    // The cancelled waiting flag never sends its request, even after the hold is lifted.
    EXPECT_EQ(recorded("read_remote_dir").size(), 1) << "the waiting flag never asked";

    // The kept answers complete the reads that survived the new session.
    deliverKept();
    ASSERT_TRUE(settle(plainEmpty));
    ASSERT_TRUE(plainEmpty->value) << "an ordinary empty-directory read ends by its answer";
    ASSERT_TRUE(settle(removal));
    EXPECT_TRUE(removal->value) << "removal reads stay pending";
}

TEST_F(FileFetcherTest, EmptyDirectoryReadsRegisterOnceAcceptedAndTimeOut)
{
    // While the engine call is held, the engine has not accepted the request, so no time-out is
    // running.
    StandIn::holdFunction("session_read_remote_empty_dirs_recursive_sync");
    auto accepted = start(fetcher->readEmptyDirs("/sub", false, false));
    m_clock->advance(60000);
    drain();
    EXPECT_FALSE(accepted->done) << "no timer runs before the engine took the request";
    EXPECT_EQ(m_clock->pendingCount(), 0);
    StandIn::releaseFunction("session_read_remote_empty_dirs_recursive_sync");
    ASSERT_TRUE(settle(accepted));
    EXPECT_TRUE(accepted->value);

    keepBack = [](const QJsonObject& o) { return o.value("name").toString() == "empty_dirs"; };
    // The first read stays pending because its answer is kept back. The second, for the same path,
    // is refused at once.
    auto silent = start(fetcher->readEmptyDirs("/sub", false, false));
    auto twin = start(fetcher->readEmptyDirs("/sub", false, false));
    ASSERT_TRUE(settle(twin));
    EXPECT_EQ(twin->error, "Failed to registerReadEmptyDirsTask, already have same read job");
    // Its 30 s count starts when the engine accepts it, and it ends with its own empty-dirs
    // message.
    m_clock->advance(29999);
    drain();
    EXPECT_FALSE(silent->done);
    m_clock->advance(1);
    ASSERT_TRUE(settle(silent));
    EXPECT_EQ(silent->error, "Failed to read empty dirs, timeout");
}

TEST_F(FileFetcherTest, MalformedAnswersAreLoggedAndDropped)
{
    testsupport::LogCapture logged("ondaro.files");
    StandIn::holdFunction("session_read_remote_dir");
    auto read = start(fetcher->fetchDirectory("/sub", false, false));
    // Four malformed events are posted: a listing without entries, an entry with only a name, an
    // empty_dirs value with a numeric path, and a file_dir with no value. They are expected to log
    // three errors and complete nothing.
    postEvent(fileDir({{"id", 0}, {"path", "/sub"}}));
    postEvent(fileDir({{"id", 0}, {"path", "/sub"}, {"entries", QJsonArray{QJsonObject{{"name", "x"}}}}}));
    postEvent({{"name", "empty_dirs"}, {"value", "{\"path\": 1}"}, {"is_local", "false"}});
    postEvent({{"name", "file_dir"}, {"is_local", "false"}});
    const QStringList errors = logged.startingWith("tryCompleteJob err: ");
    EXPECT_EQ(errors.size(), 3) << logged.lines().join('\n').toStdString();
    EXPECT_TRUE(fetcher->hasPendingRemoteRead("/sub")) << "a malformed listing completes nothing";
    StandIn::releaseFunction("session_read_remote_dir");
    ASSERT_TRUE(settle(read));
    // The real held answer completes the read once the hold is lifted.
    EXPECT_EQ(names(*read->value), QStringList({"b.txt", "empty"}));
}

TEST_F(FileFetcherTest, AFailedRequestLeavesNothingPending)
{
    StandIn::failFunction("session_read_remote_dir", "IO", "link down");
    auto read = start(fetcher->fetchDirectory("/sub", false, false));
    ASSERT_TRUE(settle(read));
    EXPECT_EQ(read->error, "link down");
    EXPECT_FALSE(fetcher->hasPendingRemoteRead("/sub"));

    // The replacement request throws before its first suspension; the co_return only makes the
    // lambda a coroutine. Such a failure must also leave no pending read and no timer.
    fetcher->setReadRemoteDir([](const QUuid&, const QString&, bool) -> QCoro::Task<void> {
        throw FileReadError("refused at once");
        co_return;
    });
    auto atOnce = start(fetcher->fetchDirectory("/sub", false, false));
    ASSERT_TRUE(settle(atOnce));
    EXPECT_EQ(atOnce->error, "refused at once");
    EXPECT_FALSE(fetcher->hasPendingRemoteRead("/sub"));
    EXPECT_EQ(m_clock->pendingCount(), 0);
}
