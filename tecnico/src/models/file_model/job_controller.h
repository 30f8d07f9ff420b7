// The job table of one file-transfer session: transfers and deletions as the engine reports
// them, the conflict batches that scope an overwrite decision, and the listener that a
// step-by-step deletion waits on.
#pragma once

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "common/pending_result.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "models/file_model/file_entries.h"

class OverlayDialogManager;
class WindowContext;

enum class JobType { transfer, deleteFile, deleteDir };
enum class JobState { none, inProgress, done, error, paused };

struct JobStateDisplay {
    // "Waiting", "Transfer file", "Finished", "Error"; paused shows nothing.
    static QString display(WindowContext& ctx, JobState state);
};

struct JobProgress {
    JobType type = JobType::transfer;
    JobState state = JobState::none;
    // Set once the engine reported on the job or the user declined it.
    bool showSpeed = false;
    int id = 0;
    int fileNum = 0;
    double speed = 0;
    qint64 finishedSize = 0;
    qint64 totalSize = 0;
    int fileCount = 0;
    bool isRemoteToLocal = false;
    QString jobName;
    // "cancel" once cancelled or declined, "skipped" when the engine skipped the file.
    QString err;

    QString percentText() const;
    QString display(WindowContext& ctx) const;
    // A finished row counts as complete: its finished size becomes its total.
    QString getStatus(WindowContext& ctx);
};

// One entry of the controlled side's transfer log.
struct TransferJobSerdeData {
    qint64 connId = 0;
    qint64 id = 0;
    QString dataSource;
    bool isRemote = false;
    qint64 totalSize = 0;
    qint64 finishedSize = 0;
    qint64 transferred = 0;
    bool done = false;
    bool cancel = false;
    QString error;

    // A missing or null key takes its default; "id" is read from its text form; any other key
    // of the wrong type throws JsonTypeError.
    static TransferJobSerdeData fromJson(const QJsonObject& json);
};

// The ids of the window's jobs and file actions: the engine's, else 1, 2, 3...
class JobID final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JobID)
public:
    using QObject::QObject;
    // The window's one source, kept in its registry: every tab of the window shares it.
    static JobID& of(WindowContext& ctx);
    int next(WindowContext& ctx);
    int counter = 0;
};

class JobListenError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Waits for one result at a time; "Time out" when none comes in time.
template <typename T>
class JobResultListener final {
public:
    static constexpr int kTimeoutMs = 5000;

    explicit JobResultListener(WindowContext& ctx) : m_ctx(ctx) {}
    ~JobResultListener()
    {
        if (m_timer) {
            m_timer->cancel();
        }
    }

    // Whether a value answers the wait; without it, any value does.
    using Accepts = std::function<bool(const T&)>;

    PendingResult<T> start(Accepts accepts = {});
    // Whether the value answered the pending result.
    bool complete(T value)
    {
        if (!m_pending || (m_accepts && !m_accepts(value))) {
            return false;
        }
        m_timer->cancel();
        m_timer.reset();
        m_accepts = {};
        auto pending = std::move(*m_pending);
        m_pending.reset();
        pending.complete(std::move(value));
        return true;
    }
    bool isPending() const { return m_pending.has_value(); }

private:
    WindowContext& m_ctx;
    std::optional<PendingResult<T>> m_pending;
    Accepts m_accepts;
    ClockTimerHandle m_timer;
};

class JobController final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JobController)

public:
    enum Role { StatusRole = Qt::UserRole + 1, PercentRole, StateRole, IdRole };

    JobController(WindowContext& ctx, std::function<QUuid()> getSessionID,
                  std::function<OverlayDialogManager*()> getDialogManager, QObject* parent = nullptr);

    WindowContext& context() const { return m_ctx; }
    QUuid sessionId() const { return m_getSessionID(); }

    // QAbstractListModel: one row per job, its name as the display text.
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QList<JobProgress>& jobTable() const { return m_jobTable; }
    // The row at `index` (as getJob gives it).
    const JobProgress& job(int index) const { return m_jobTable.at(index); }

    int addTransferJob(const Entry& entry, bool isRemoteToLocal);
    int addDeleteFileJob(const Entry& entry, bool isRemoteToLocal);
    int addDeleteDirJob(const Entry& entry, bool isRemoteToLocal, int fileCount);
    // The index of the first row with the id, or -1.
    int getJob(int id) const;
    void updateJobStatus(int id, std::optional<int> fileNum = std::nullopt, std::optional<JobState> state = std::nullopt);
    QCoro::Task<void> cancelJob(int id);
    void resumeJob(int id);
    // Takes the job's row out of the table (the job list's Delete); the engine is not told.
    // False when no row has the id.
    bool removeJob(int id);
    // Tells the job list that rows changed.
    void refresh();
    // A receive job's size and file count, from the listing of its source.
    void setJobTotals(int index, qint64 totalSize, int fileCount);

    // The engine's job events.
    void tryUpdateJobProgress(const QJsonObject& evt);
    // Whether both panes are to be read again.
    QCoro::Task<bool> jobDone(QJsonObject evt);
    void jobError(const QJsonObject& evt);
    void updateFolderFiles(const QJsonObject& evt);
    QCoro::Task<void> loadLastJob(QJsonObject evt);

    // Conflict batches: the jobs of one send share an overwrite decision and a cancel.
    void registerTransferConflictBatch(const QList<int>& ids);
    void unregisterTransferConflictJob(int id);
    std::optional<int> transferConflictBatchId(int id) const;
    bool hasTransferConflictJob(int id) const { return transferConflictBatchId(id).has_value(); }
    void rememberTransferConflictBatch(int id, std::optional<bool> decision);
    std::optional<bool> transferConflictRememberOverrideConfirm(std::optional<int> batchId) const;
    QCoro::Task<void> cancelTransferConflictBatch(int id);
    std::optional<int> rememberedBatchId() const { return m_rememberedBatchId; }

    JobResultListener<QJsonObject> jobResultListener;

Q_SIGNALS:
    // One per change of the table.
    void refreshed();

private:
    int addJob(JobProgress row);
    void notifyRows();

    WindowContext& m_ctx;
    std::function<QUuid()> m_getSessionID;
    std::function<OverlayDialogManager*()> m_getDialogManager;
    QList<JobProgress> m_jobTable;
    int m_nextConflictBatchId = 1;
    // Job id to batch id, in the order the jobs were registered.
    QList<QPair<int, int>> m_conflictBatchOfJob;
    std::optional<int> m_rememberedBatchId;
    std::optional<bool> m_rememberedOverride;
    qint64 m_lastOneWayTipMs = 0;
};

template <typename T>
PendingResult<T> JobResultListener<T>::start(Accepts accepts)
{
    if (m_pending) {
        PendingResult<T> busy;
        busy.fail(JobListenError("Already start listen"));
        return busy;
    }
    m_pending.emplace();
    m_accepts = std::move(accepts);
    PendingResult<T> result = *m_pending;
    m_timer = m_ctx.clock().singleShot(kTimeoutMs, [this] {
        if (!m_pending) {
            return;
        }
        auto pending = std::move(*m_pending);
        m_pending.reset();
        m_accepts = {};
        m_timer.reset();
        pending.fail(JobListenError("Time out"));
    });
    return result;
}
