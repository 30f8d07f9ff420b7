/*
 * Turns directory reads into awaitable results for the two panes. Local reads are answered by the
 * engine call itself; a remote listing, an empty-directory walk and a removal walk are only
 * requested, and each waits as a task in its own table until a later event completes it, an error
 * fails it, its timer fires or a new remote session cancels it. Each task is taken out of its
 * table before its result is settled, and its timer is cancelled then too, so a late event, error
 * or timer finds nothing and does nothing.
 */
#include "models/file_model/file_fetcher.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>

#include "common/checked_json.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/file_model/path_util.h"

Q_LOGGING_CATEGORY(lcFiles, "ondaro.files")

namespace {

// Parses an array of listing objects in order; the first element that is not an object, or whose
// listing fails, throws and discards the whole array.
QList<FileDirectory> readListings(const QJsonArray& list)
{
    QList<FileDirectory> out;
    out.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        out << FileDirectory::fromJson(checkedjson::requireObject(list[i], QStringLiteral("empty_dirs[%1]").arg(i)));
    }
    return out;
}

void logUnreadable(const std::exception& e)
{
    qCDebug(lcFiles).noquote() << QStringLiteral("tryCompleteJob err: ") + QString::fromUtf8(e.what());
}

// Removes the key's entry, when there is one (and it is `only`, when given), and stops its
// timer; null when nothing was removed.
template <typename Map>
typename Map::mapped_type takeTask(Map& table, const typename Map::key_type& key,
                                   const typename Map::mapped_type& only = nullptr)
{
    // With `only` given, an entry that is now a different task is left alone, so a stale caller
    // cannot take the task that replaced its own.
    const auto it = table.find(key);
    if (it == table.end() || (only && it->second != only)) {
        return nullptr;
    }
    auto task = it->second;
    table.erase(it);
    task->timer->cancel();
    return task;
}

} // namespace

template <typename Key, typename Task>
ClockTimerHandle FileFetcher::failOnTimeout(int ms, std::map<Key, std::shared_ptr<Task>> FileFetcher::*table, Key key,
                                            const std::shared_ptr<Task>& task, const char* message)
{
    // The lambda holds the task weakly and the fetcher through a QPointer, so a pending timer
    // keeps neither alive, and firing after either is gone does nothing.
    return m_ctx.clock().singleShot(
        ms, [self = QPointer<FileFetcher>(this), table, key, weak = std::weak_ptr<Task>(task), message] {
            const auto t = weak.lock();
            // takeTask with `t` as `only` ensures the timer fails only the very task it was made
            // for, not a newer one registered under the same key.
            if (self && t && takeTask(self.data()->*table, key, t)) {
                t->result.fail(FileReadError(message));
            }
        });
}

FileFetcher::FileFetcher(WindowContext& ctx, std::function<QUuid()> getSessionID, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_getSessionID(std::move(getSessionID))
    , m_readRemoteDir([&ctx](const QUuid& sessionId, const QString& path, bool includeHidden) {
        // The default reader captures the context by reference, so the context must outlive this
        // fetcher.
        return ctx.engine().sessionReadRemoteDir(sessionId, path, includeHidden);
    })
{
}

FileFetcher::~FileFetcher()
{
    // Nobody can answer these any more: release their readers instead of leaving them waiting.
    for (const auto& [path, task] : std::as_const(m_remoteReadTasks)) {
        // Completing `done` as well lets fetchRemote callers waiting for a read under the other
        // hidden flag wake up; on waking they see the fetcher gone and throw ReadCancelledError.
        task->timer->cancel();
        task->done.complete();
        task->result.fail(ReadCancelledError());
    }
    for (const auto& [path, task] : m_emptyDirsTasks) {
        task->timer->cancel();
        task->result.fail(ReadCancelledError());
    }
    for (const auto& [id, task] : m_removeReadTasks) {
        task->timer->cancel();
        task->result.fail(ReadCancelledError());
    }
}

QCoro::Task<FileDirectory> FileFetcher::fetchDirectory(QString path, bool isLocal, bool showHidden)
{
    if (isLocal) {
        // A local read needs no task: the engine call returns the listing's JSON text, and a parse
        // failure throws to the caller.
        const QString text = co_await m_ctx.engine().sessionReadLocalDirSync(sessionId(), path, showHidden);
        co_return FileDirectory::fromJsonText(text.toUtf8());
    }
    FileDirectory listing = co_await fetchRemote(path, showHidden);
    co_return listing;
}

QCoro::Task<FileDirectory> FileFetcher::fetchRemote(QString path, bool showHidden)
{
    QPointer<FileFetcher> self(this);
    // Remembered so a caller that had to wait can tell whether beginRemoteSession ran meanwhile.
    const int generation = m_sessionGeneration;
    // Loops because, after waiting for another read's `done`, a different caller may already have
    // registered a new read for the path, which has to be joined or waited for in turn.
    for (;;) {
        RemoteTaskRef pending = remoteTask(path);
        if (!pending) {
            RemoteTaskRef task = registerReadTask(path, showHidden);
            startRemoteRead(path, task, showHidden);
            FileDirectory listing = co_await task->result;
            co_return listing;
        }
        // Same path and same flag: the caller shares the pending read's result instead of sending
        // a second request.
        if (pending->showHidden == showHidden) {
            FileDirectory listing = co_await pending->result;
            co_return listing;
        }
        // The other flag's read must end first: one read per path.
        co_await pending->done;
        if (!self || self->m_sessionGeneration != generation) {
            throw ReadCancelledError();
        }
    }
}

void FileFetcher::startRemoteRead(const QString& path, const RemoteTaskRef& task, bool showHidden)
{
    // A capture-free coroutine lambda: every argument is a by-value parameter, so the coroutine
    // frame owns its copies and nothing dangles while it is suspended.
    auto request = [](QPointer<FileFetcher> self, ReadRemoteDir read, QUuid sessionId, QString path,
                      RemoteTaskRef task, bool showHidden) -> QCoro::Task<void> {
        try {
            // Success only means the engine took the request; the listing itself arrives through
            // tryCompleteTask.
            co_await read(sessionId, path, showHidden);
        } catch (...) {
            // removeReadTask fails when a timer or event already settled this task, so the task is
            // never failed twice.
            if (self && self->removeReadTask(path, task)) {
                task->result.fail(std::current_exception());
            }
        }
    };
    QUuid id;
    try {
        // The session lookup can throw (FileModel's lookup does once its session is gone); the
        // task, already registered, is then removed and failed rather than left until it times
        // out.
        id = sessionId();
    } catch (...) {
        if (removeReadTask(path, task)) {
            task->result.fail(std::current_exception());
        }
        return;
    }
    // The returned task is not awaited: the outcome reaches readers through `task->result`.
    request(QPointer<FileFetcher>(this), m_readRemoteDir, id, path, task, showHidden);
}

FileFetcher::RemoteTaskRef FileFetcher::remoteTask(const QString& path) const
{
    for (const auto& [p, task] : m_remoteReadTasks) {
        if (p == path) {
            return task;
        }
    }
    return nullptr;
}

// A second read of a path that is already pending throws; fetchRemote checks first, so only a
// caller that skips that check meets the error.
FileFetcher::RemoteTaskRef FileFetcher::registerReadTask(const QString& path, bool showHidden)
{
    if (remoteTask(path)) {
        throw FileReadError("Failed to registerReadTask, already have same read job");
    }
    auto task = std::make_shared<_RemoteReadTask>();
    task->showHidden = showHidden;
    task->timer = m_ctx.clock().singleShot(
        kRemoteReadTimeoutMs, [self = QPointer<FileFetcher>(this), path, weak = std::weak_ptr<_RemoteReadTask>(task)] {
            const RemoteTaskRef t = weak.lock();
            if (self && t && self->removeReadTask(path, t)) {
                t->result.fail(FileReadError("Failed to read dir, timeout"));
            }
        });
    m_remoteReadTasks.append({path, task});
    return task;
}

bool FileFetcher::removeReadTask(const QString& path, const RemoteTaskRef& task)
{
    for (qsizetype i = 0; i < m_remoteReadTasks.size(); ++i) {
        // Paths are unique in the list, so the first match decides: if it holds another task, the
        // caller's task has already left the table.
        if (m_remoteReadTasks[i].first == path) {
            if (m_remoteReadTasks[i].second != task) {
                return false;
            }
            m_remoteReadTasks.removeAt(i);
            task->timer->cancel();
            // Only `done` is completed here; the caller still has to complete or fail `result`.
            task->done.complete();
            return true;
        }
    }
    return false;
}

bool FileFetcher::hasPendingRemoteRead(const QString& path) const
{
    return remoteTask(path) != nullptr;
}

bool FileFetcher::isLikelyRemoteHomeResponse(const QString& path) const
{
    // With nothing pending, any unclaimed remote listing counts as the home answer.
    if (m_remoteReadTasks.isEmpty()) {
        return true;
    }
    // Example: with only ("", task) pending and a listing for "/home/u", no read claims "/home/u",
    // so the result is true and the listing goes to the home read.
    return m_remoteReadTasks.size() == 1 && m_remoteReadTasks.first().first.isEmpty() && !hasPendingRemoteRead(path);
}

void FileFetcher::tryCompleteTask(const std::optional<QString>& value, const std::optional<QString>& isLocal)
{
    if (!value || !isLocal) {
        return;
    }
    try {
        FileDirectory listing = FileDirectory::fromJsonText(value->toUtf8());
        // An id of zero or less marks a plain listing; a positive id answers
        // fetchDirectoryRecursiveToRemove with that id.
        if (listing.id <= 0) {
            // A local listing with no id answers a request the engine already returned.
            if (*isLocal != QLatin1String("false") || listing.path.isEmpty()) {
                return;
            }
            // A read asked for by path wins; only when none exists is the listing offered to the
            // home read, since the home read is asked with "" and answered under the resolved
            // path.
            if (const RemoteTaskRef task = remoteTask(listing.path)) {
                removeReadTask(listing.path, task);
                task->result.complete(listing);
            } else if (isLikelyRemoteHomeResponse(listing.path)) {
                if (const RemoteTaskRef home = remoteTask(QString())) {
                    removeReadTask(QString(), home);
                    home->result.complete(listing);
                }
            }
            return;
        }
        // An id no removal read is waiting for, for instance one already timed out, is ignored.
        if (const auto task = takeTask(m_removeReadTasks, listing.id)) {
            task->result.complete(listing);
        }
    } catch (const std::exception& e) {
        // Malformed events are only logged; no task is failed for them.
        logUnreadable(e);
    }
}

QCoro::Task<QList<FileDirectory>> FileFetcher::readEmptyDirs(QString path, bool isLocal, bool showHidden)
{
    if (isLocal) {
        const QString text = co_await m_ctx.engine().sessionReadLocalEmptyDirsRecursiveSync(sessionId(), path, showHidden);
        // An array that fails to parse throws to the caller; no task is registered for a local
        // walk.
        co_return readListings(checkedjson::parseArray(text.toUtf8(), QStringLiteral("empty_dirs")));
    }
    QPointer<FileFetcher> self(this);
    const int generation = m_sessionGeneration;
    co_await m_ctx.engine().sessionReadRemoteEmptyDirsRecursiveSync(sessionId(), path, showHidden);
    // Only Android document paths are cancelled by a session change, matching beginRemoteSession,
    // which fails only those empty-dirs tasks.
    if (!self || (AndroidDocuments::isPath(path) && self->m_sessionGeneration != generation)) {
        throw ReadCancelledError();
    }
    // Registered only once the engine took the request.
    const auto task = self->registerEmptyDirsTask(path);
    QList<FileDirectory> listings = co_await task->result;
    co_return listings;
}

std::shared_ptr<FileFetcher::EmptyDirsTask> FileFetcher::registerEmptyDirsTask(const QString& path)
{
    // One walk per path; a second request for a path still pending throws.
    if (m_emptyDirsTasks.count(path)) {
        throw FileReadError("Failed to registerReadEmptyDirsTask, already have same read job");
    }
    auto task = std::make_shared<EmptyDirsTask>();
    task->timer = failOnTimeout(kEmptyDirsTimeoutMs, &FileFetcher::m_emptyDirsTasks, path, task,
                                "Failed to read empty dirs, timeout");
    m_emptyDirsTasks[path] = task;
    return task;
}

void FileFetcher::tryCompleteEmptyDirsTask(const std::optional<QString>& value, const std::optional<QString>& isLocal)
{
    if (!value || !isLocal) {
        return;
    }
    try {
        // Every field is checked before any task is touched: a malformed answer throws into the
        // log, and its path's task stays until its timer fails it.
        const QJsonObject answer = checkedjson::parseObject(value->toUtf8(), QStringLiteral("empty_dirs answer"));
        const QString path = checkedjson::requireString(answer, QStringLiteral("path"));
        const QList<FileDirectory> listings = readListings(checkedjson::requireArray(answer, QStringLiteral("empty_dirs")));
        if (const auto task = takeTask(m_emptyDirsTasks, path)) {
            task->result.complete(listings);
        }
    } catch (const std::exception& e) {
        logUnreadable(e);
    }
}

QCoro::Task<FileDirectory> FileFetcher::fetchDirectoryRecursiveToRemove(int id, QString path, bool isLocal)
{
    QPointer<FileFetcher> self(this);
    // The last argument is the negation of isLocal.
    co_await m_ctx.engine().sessionReadDirToRemoveRecursive(sessionId(), id, path, !isLocal);
    if (!self) {
        throw ReadCancelledError();
    }
    // If the engine call throws, no task is registered, and the error reaches the caller directly.
    const auto task = self->registerRemoveTask(id);
    FileDirectory listing = co_await task->result;
    co_return listing;
}

std::shared_ptr<FileFetcher::RemoveReadTask> FileFetcher::registerRemoveTask(int id)
{
    if (m_removeReadTasks.count(id)) {
        throw FileReadError("Failed to registerRemoveTask, already have same ReadRecursive job");
    }
    auto task = std::make_shared<RemoveReadTask>();
    task->timer = failOnTimeout(kRemoveReadTimeoutMs, &FileFetcher::m_removeReadTasks, id, task,
                                "Failed to read dir, timeout");
    m_removeReadTasks[id] = task;
    return task;
}

void FileFetcher::noteProgress(int id)
{
    const auto it = m_removeReadTasks.find(id);
    if (it == m_removeReadTasks.end()) {
        return;
    }
    const auto task = it->second;
    // The old timer is cancelled first; otherwise it would still fire on its original schedule,
    // find the same task in the table and fail it. The new one gives the walk a full
    // kRemoveReadTimeoutMs from this progress event.
    task->timer->cancel();
    task->timer = failOnTimeout(kRemoveReadTimeoutMs, &FileFetcher::m_removeReadTasks, id, task,
                                "Failed to read dir, timeout");
}

bool FileFetcher::tryCompleteRemoteTaskWithError(const QString& error)
{
    // The error names no path, so it can be pinned to a read only when exactly one is pending;
    // otherwise every read waits for its own timer.
    if (m_remoteReadTasks.size() != 1) {
        return false;
    }
    // The pair is copied, so path and task outlive removeReadTask's removal of the list element.
    const auto [path, task] = m_remoteReadTasks.first();
    removeReadTask(path, task);
    task->result.fail(FileReadError(error.toStdString()));
    return true;
}

void FileFetcher::tryCompleteRecursiveTaskWithError(int id, const QString& error)
{
    if (const auto task = takeTask(m_removeReadTasks, id)) {
        task->result.fail(FileReadError(error.toStdString()));
    }
}

void FileFetcher::beginRemoteSession()
{
    // Waiters in fetchRemote and readEmptyDirs compare against this generation after they resume.
    ++m_sessionGeneration;
    // Iterates a copy, because removeReadTask removes elements from the list being walked.
    const auto pending = m_remoteReadTasks;
    for (const auto& [path, task] : pending) {
        if (removeReadTask(path, task)) {
            task->result.fail(ReadCancelledError());
        }
    }
    // Paths are collected first and taken afterwards, because takeTask erases from the map being
    // iterated.
    QStringList documentTrees;
    for (const auto& [path, task] : m_emptyDirsTasks) {
        if (AndroidDocuments::isPath(path)) {
            documentTrees << path;
        }
    }
    for (const QString& path : documentTrees) {
        takeTask(m_emptyDirsTasks, path)->result.fail(ReadCancelledError());
    }
}
