// Directory reads for the two panes of one file-transfer session. A local read is one engine
// request; a remote read is asked of the engine and answered later by a "file_dir" or
// "empty_dirs" event, which the session's file model hands to tryComplete*. Pending remote
// reads are matched by path (removal reads by id), time out on the window's clock, and are
// cancelled when the remote side starts a new session.
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "common/pending_result.h"
#include "common/window_clock.h"
#include "models/file_model/file_entries.h"

class WindowContext;

// A read that failed with one of the fetcher's own texts (time-outs, duplicate reads).
class FileReadError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A read given up because the remote session changed under it.
class ReadCancelledError final : public std::logic_error {
public:
    ReadCancelledError() : std::logic_error(kMessage) {}
    static constexpr const char* kMessage = "Remote directory read cancelled because the session changed";
};

// One pending remote directory read.
struct _RemoteReadTask {
    bool showHidden = false;
    // What the readers wait for.
    PendingResult<FileDirectory> result;
    // Completes when the task leaves the table, whatever the outcome.
    PendingResult<void> done;
    ClockTimerHandle timer;
};

class FileFetcher final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileFetcher)

public:
    using ReadRemoteDir = std::function<QCoro::Task<void>(const QUuid& sessionId, const QString& path, bool includeHidden)>;

    static constexpr int kRemoteReadTimeoutMs = 30000;
    // Empty-directory and removal reads get as long as a listing: a large remote tree takes
    // longer than a couple of seconds to walk.
    static constexpr int kEmptyDirsTimeoutMs = 30000;
    static constexpr int kRemoveReadTimeoutMs = 30000;

    // getSessionID gives the session's UUID; remote listings are asked with
    // sessionReadRemoteDir unless setReadRemoteDir says otherwise.
    FileFetcher(WindowContext& ctx, std::function<QUuid()> getSessionID, QObject* parent = nullptr);
    ~FileFetcher() override;

    void setReadRemoteDir(ReadRemoteDir readRemoteDir) { m_readRemoteDir = std::move(readRemoteDir); }

    // For the pane controllers.
    QCoro::Task<FileDirectory> fetchDirectory(QString path, bool isLocal, bool showHidden);
    // Each listing names one empty directory in its path.
    QCoro::Task<QList<FileDirectory>> readEmptyDirs(QString path, bool isLocal, bool showHidden);
    // Every file below the directory, hidden ones included.
    QCoro::Task<FileDirectory> fetchDirectoryRecursiveToRemove(int id, QString path, bool isLocal);
    bool hasPendingRemoteRead(const QString& path) const;

    // For the file model, with the texts of an engine event; an absent text is std::nullopt.
    void tryCompleteTask(const std::optional<QString>& value, const std::optional<QString>& isLocal);
    void tryCompleteEmptyDirsTask(const std::optional<QString>& value, const std::optional<QString>& isLocal);
    // A "job_error" with id 0 fails the remote read only when it is the only one pending.
    bool tryCompleteRemoteTaskWithError(const QString& error);
    void tryCompleteRecursiveTaskWithError(int id, const QString& error);
    // A "job_progress" of a removal read: the walk is alive, so its time-out starts again.
    void noteProgress(int id);
    void beginRemoteSession();
    // The listing of `path` is the answer to the home read "": no other read can claim it.
    bool isLikelyRemoteHomeResponse(const QString& path) const;

    int sessionGeneration() const { return m_sessionGeneration; }

private:
    struct EmptyDirsTask {
        PendingResult<QList<FileDirectory>> result;
        ClockTimerHandle timer;
    };
    struct RemoveReadTask {
        PendingResult<FileDirectory> result;
        ClockTimerHandle timer;
    };
    using RemoteTaskRef = std::shared_ptr<_RemoteReadTask>;

    QCoro::Task<FileDirectory> fetchRemote(QString path, bool showHidden);
    RemoteTaskRef remoteTask(const QString& path) const;
    RemoteTaskRef registerReadTask(const QString& path, bool showHidden);
    bool removeReadTask(const QString& path, const RemoteTaskRef& task);
    void startRemoteRead(const QString& path, const RemoteTaskRef& task, bool showHidden);
    std::shared_ptr<EmptyDirsTask> registerEmptyDirsTask(const QString& path);
    std::shared_ptr<RemoveReadTask> registerRemoveTask(int id);
    // A timer that, when it fires while `task` is still the key's entry in the table, removes
    // it and fails it with `message`.
    template <typename Key, typename Task>
    ClockTimerHandle failOnTimeout(int ms, std::map<Key, std::shared_ptr<Task>> FileFetcher::*table, Key key,
                                   const std::shared_ptr<Task>& task, const char* message);
    QUuid sessionId() const { return m_getSessionID(); }

    WindowContext& m_ctx;
    std::function<QUuid()> m_getSessionID;
    ReadRemoteDir m_readRemoteDir;
    // Insertion-ordered, at most one per path.
    QList<QPair<QString, RemoteTaskRef>> m_remoteReadTasks;
    std::map<QString, std::shared_ptr<EmptyDirsTask>> m_emptyDirsTasks;
    std::map<int, std::shared_ptr<RemoveReadTask>> m_removeReadTasks;
    int m_sessionGeneration = 0;
};
