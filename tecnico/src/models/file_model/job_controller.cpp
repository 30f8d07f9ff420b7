/*
 * Holds one session's transfer and deletion jobs as a flat Qt list model and updates the rows from
 * the engine's job events. Rows enter through addJob: new transfers and deletions, or a paused
 * transfer restored by loadLastJob. They are found by id with getJob and changed by
 * tryUpdateJobProgress, jobDone, jobError and the cancel paths, and each change ends in refresh().
 * Transfer jobs can also be grouped into conflict batches, so an overwrite answer remembered "for
 * all" applies only while a job of its batch is still registered. A job leaves its batch when it
 * ends in done or error, or is cancelled. Job ids come from the engine, with a per-context counter
 * as fallback.
 */
#include "models/file_model/job_controller.h"

#include <QJsonDocument>
#include <QLoggingCategory>

#include <cmath>

#include "common/checked_json.h"
#include "common/detached.h"
#include "common/formatting.h"
#include "common/object_registry.h"
#include "common/outside_text.h"
#include "common/translate.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/msgbox.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/file_model/event_values.h"

Q_LOGGING_CATEGORY(lcJobs, "ondaro.files.jobs")

using namespace eventvalues;

namespace {

// A one-way transfer tip arriving within 3000 ms of the last one shown is dropped.
constexpr qint64 kOneWayTipIntervalMs = 3000;

QString eventText(const QJsonObject& evt)
{
    return QString::fromUtf8(QJsonDocument(evt).toJson(QJsonDocument::Compact));
}

} // namespace

QString JobStateDisplay::display(WindowContext& ctx, JobState state)
{
    // Paused has no text and falls through to an empty string.
    switch (state) {
    case JobState::none:
        return translate(ctx, QStringLiteral("Waiting"));
    case JobState::inProgress:
        return translate(ctx, QStringLiteral("Transfer file"));
    case JobState::done:
        return translate(ctx, QStringLiteral("Finished"));
    case JobState::error:
        return translate(ctx, QStringLiteral("Error"));
    case JobState::paused:
        break;
    }
    return {};
}

QString JobProgress::percentText() const
{
    // Guards against dividing by zero when the size is unknown. Otherwise the value is rounded:
    // 512 of 2048 gives "25%", and 67 of 200 (33.5) gives "34%".
    if (totalSize < 1) {
        return QStringLiteral("0%");
    }
    return QString::number(qint64(std::llround(double(finishedSize) / double(totalSize) * 100.0))) + '%';
}

QString JobProgress::display(WindowContext& ctx) const
{
    // Finished transfers tell cancelled and skipped apart by `err`. A cancelled file deletion
    // shows "Cancel" in any state.
    if (type == JobType::transfer && state == JobState::done) {
        if (err == QLatin1String("cancel")) {
            return translate(ctx, QStringLiteral("Cancel"));
        }
        if (err == QLatin1String("skipped")) {
            return translate(ctx, QStringLiteral("Skipped"));
        }
    }
    if (type == JobType::deleteFile && err == QLatin1String("cancel")) {
        return translate(ctx, QStringLiteral("Cancel"));
    }
    return JobStateDisplay::display(ctx, state);
}

QString JobProgress::getStatus(WindowContext& ctx)
{
    // Once showSpeed is set, fileNum is shown plus one, capped at fileCount: fileNum 2 of 5 gives
    // "3/5 files". A done row reports every file and sets finishedSize to totalSize.
    const int shown = showSpeed ? fileNum + 1 : fileNum;
    int handled = 0;
    if (state == JobState::done) {
        finishedSize = totalSize;
        handled = fileCount;
    } else {
        handled = std::min(shown, fileCount);
    }
    const QString files = QStringLiteral("%1/%2 files").arg(handled).arg(fileCount);
    // Unknown sizes give empty parts, and `append` skips empty parts, so no stray separator
    // appears. E.g. a transfer in progress reads "1/3 files, <finished> / <total>".
    const QString total = totalSize < 1 ? QString() : readableFileSize(double(totalSize));
    const QString progress = finishedSize < 1 || totalSize < 1
                                 ? QString()
                                 : readableFileSize(double(finishedSize)) + QStringLiteral(" / ") +
                                       readableFileSize(double(totalSize));
    auto append = [](QString& out, const QString& part, const QString& joiner) {
        if (part.isEmpty()) {
            return;
        }
        out += out.isEmpty() ? part : joiner + part;
    };
    QString out;
    switch (type) {
    case JobType::deleteFile:
        return display(ctx);
    case JobType::deleteDir:
        // A deletion shows its state only once finished or failed, e.g. "Finished 4/4 files,
        // <total>"; while waiting it shows only counts.
        if (state == JobState::done || state == JobState::error) {
            out = display(ctx);
        }
        append(out, files, QStringLiteral(" "));
        append(out, total, QStringLiteral(", "));
        return out;
    case JobType::transfer:
        if (state != JobState::inProgress && state != JobState::none) {
            out = display(ctx);
        }
        append(out, files, QStringLiteral(", "));
        if (state != JobState::inProgress) {
            append(out, total, QStringLiteral(", "));
        } else {
            append(out, progress, QStringLiteral(", "));
        }
        return out;
    }
    return {};
}

TransferJobSerdeData TransferJobSerdeData::fromJson(const QJsonObject& json)
{
    // An absent key and a JSON null both count as missing: integers become 0, bools false, strings
    // empty. A present bool of the wrong type throws JsonTypeError; integers and strings leave
    // type checks to checkedjson.
    auto present = [&](const char* key) {
        const QJsonValue v = json.value(QLatin1String(key));
        return !(v.isUndefined() || v.isNull());
    };
    auto integer = [&](const char* key) -> qint64 {
        return present(key) ? checkedjson::requireInteger(json, QLatin1String(key)) : 0;
    };
    auto boolean = [&](const char* key) {
        if (!present(key)) {
            return false;
        }
        const QJsonValue v = json.value(QLatin1String(key));
        if (!v.isBool()) {
            throw JsonTypeError(QStringLiteral("%1 is not a bool").arg(QLatin1String(key)).toStdString());
        }
        return v.toBool();
    };
    auto text = [&](const char* key) {
        return present(key) ? checkedjson::requireString(json, QLatin1String(key)) : QString();
    };
    TransferJobSerdeData d;
    d.connId = integer("connId");
    // The id goes through textForm and decimal; a value that decimal rejects becomes 0 rather than
    // an error.
    d.id = present("id") ? decimal(textForm(json.value(QLatin1String("id")))).value_or(0) : 0;
    d.dataSource = text("dataSource");
    d.isRemote = boolean("isRemote");
    d.totalSize = integer("totalSize");
    d.finishedSize = integer("finishedSize");
    d.transferred = integer("transferred");
    d.done = boolean("done");
    d.cancel = boolean("cancel");
    d.error = text("error");
    return d;
}

JobID& JobID::of(WindowContext& ctx)
{
    // The first use creates the JobID and hands it to the context's registry; later uses get the
    // same one, so every controller on that context shares the fallback counter.
    if (JobID* own = ctx.registry().find<JobID>()) {
        return *own;
    }
    return *ctx.registry().adopt(std::make_unique<JobID>());
}

int JobID::next(WindowContext& ctx)
{
    try {
        // Engine errors and a non-numeric reply both reach the catch, and then the local counter
        // supplies the next id.
        const QString text = ctx.engine().mainGetCommonSync(QStringLiteral("transfer-job-id"));
        if (const auto id = decimal(text)) {
            return int(*id);
        }
        throw std::invalid_argument("not a number: " + text.toStdString());
    } catch (const std::exception& e) {
        qCWarning(lcJobs).noquote() << "Failed to get transfer job id: " + QString::fromUtf8(e.what());
    }
    return ++counter;
}

JobController::JobController(WindowContext& ctx, std::function<QUuid()> getSessionID,
                             std::function<OverlayDialogManager*()> getDialogManager, QObject* parent)
    : QAbstractListModel(parent)
    , jobResultListener(ctx)
    , m_ctx(ctx)
    , m_getSessionID(std::move(getSessionID))
    , m_getDialogManager(std::move(getDialogManager))
    , m_lastOneWayTipMs(ctx.clock().now().toMSecsSinceEpoch())
{
}

int JobController::rowCount(const QModelIndex& parent) const
{
    // Flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_jobTable.size());
}

QVariant JobController::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_jobTable.size()) {
        return {};
    }
    // A copy is used, so getStatus setting finishedSize on a done row leaves the table untouched.
    // PercentRole calls getStatus first, so a done row with a known size reads "100%".
    JobProgress row = m_jobTable.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // The name as drawn: a peer's file name may hold marks that reorder it.
        return outsideText(row.jobName);
    case StatusRole:
        return row.getStatus(m_ctx);
    case PercentRole:
        row.getStatus(m_ctx);
        return row.percentText();
    case StateRole:
        return int(row.state);
    case IdRole:
        return row.id;
    default:
        return {};
    }
}

void JobController::refresh()
{
    // Every row is reported as changed, not only the edited one; then `refreshed` is emitted.
    notifyRows();
    Q_EMIT refreshed();
}

void JobController::notifyRows()
{
    // An empty table would make the range run from 0 to -1, so nothing is emitted.
    if (!m_jobTable.isEmpty()) {
        Q_EMIT dataChanged(index(0), index(int(m_jobTable.size()) - 1));
    }
}

// `index` is a table position, such as getJob returns, not a job id.
void JobController::setJobTotals(int index, qint64 totalSize, int fileCount)
{
    m_jobTable[index].totalSize = totalSize;
    m_jobTable[index].fileCount = fileCount;
    refresh();
}

int JobController::addJob(JobProgress row)
{
    const int at = int(m_jobTable.size());
    // The append is wrapped in insert notifications so views add exactly this one row; the new
    // row's id is returned.
    beginInsertRows({}, at, at);
    m_jobTable.append(std::move(row));
    endInsertRows();
    Q_EMIT refreshed();
    return m_jobTable.last().id;
}

int JobController::addTransferJob(const Entry& entry, bool isRemoteToLocal)
{
    JobProgress row;
    row.type = JobType::transfer;
    row.jobName = entry.path;
    row.totalSize = entry.size;
    // Transfers start in progress at once; deletions start as none ("Waiting").
    row.state = JobState::inProgress;
    row.id = JobID::of(m_ctx).next(m_ctx);
    row.isRemoteToLocal = isRemoteToLocal;
    return addJob(std::move(row));
}

int JobController::addDeleteFileJob(const Entry& entry, bool isRemoteToLocal)
{
    JobProgress row;
    row.type = JobType::deleteFile;
    row.jobName = entry.path;
    row.totalSize = entry.size;
    row.state = JobState::none;
    row.id = JobID::of(m_ctx).next(m_ctx);
    row.isRemoteToLocal = isRemoteToLocal;
    return addJob(std::move(row));
}

int JobController::addDeleteDirJob(const Entry& entry, bool isRemoteToLocal, int fileCount)
{
    JobProgress row;
    row.type = JobType::deleteDir;
    row.jobName = entry.path;
    row.totalSize = entry.size;
    row.state = JobState::none;
    row.id = JobID::of(m_ctx).next(m_ctx);
    row.isRemoteToLocal = isRemoteToLocal;
    // jobDone uses fileCount to decide when the last file of the folder has been handled.
    row.fileCount = fileCount;
    return addJob(std::move(row));
}

int JobController::getJob(int id) const
{
    // Linear search; the first row with the id wins.
    for (int i = 0; i < m_jobTable.size(); ++i) {
        if (m_jobTable[i].id == id) {
            return i;
        }
    }
    return -1;
}

void JobController::updateJobStatus(int id, std::optional<int> fileNum, std::optional<JobState> state)
{
    const int at = getJob(id);
    if (at < 0) {
        return;
    }
    JobProgress& row = m_jobTable[at];
    // Every call marks the row cancelled: `err` becomes "cancel" whatever state is passed, and a
    // missing state becomes error.
    row.showSpeed = true;
    if (fileNum) {
        row.fileNum = *fileNum;
    }
    row.err = QStringLiteral("cancel");
    row.state = state.value_or(JobState::error);
    refresh();
}

QCoro::Task<void> JobController::cancelJob(int id)
{
    // The job leaves its conflict batch before the engine is asked to cancel; the row itself is
    // not changed here.
    unregisterTransferConflictJob(id);
    co_await m_ctx.engine().sessionCancelJob(sessionId(), id);
}

void JobController::resumeJob(int id)
{
    const int at = getJob(id);
    if (at < 0) {
        qCDebug(lcJobs).noquote() << QStringLiteral("jobId %1 is not exists").arg(id);
        return;
    }
    JobProgress& row = m_jobTable[at];
    // The resume runs detached; the row shows in progress immediately, without waiting for the
    // engine.
    runDetached(m_ctx.engine().sessionResumeJob(sessionId(), id, row.isRemoteToLocal),
                          QStringLiteral("Failed to resume job %1: ").arg(id));
    row.state = JobState::inProgress;
    refresh();
}

bool JobController::removeJob(int id)
{
    const int at = getJob(id);
    if (at < 0) {
        return false;
    }
    beginRemoveRows({}, at, at);
    m_jobTable.removeAt(at);
    endRemoveRows();
    Q_EMIT refreshed();
    return true;
}

void JobController::tryUpdateJobProgress(const QJsonObject& evt)
{
    // A missing or unreadable id gives -1, and the event is ignored.
    const int at = [&] {
        const auto id = intOf(evt, "id");
        return id ? getJob(int(*id)) : -1;
    }();
    if (at < 0) {
        return;
    }
    JobProgress& row = m_jobTable[at];
    const auto fileNum = intOf(evt, "file_num");
    const auto speed = fileNum ? realOf(evt, "speed") : std::nullopt;
    const auto finished = speed ? intOf(evt, "finished_size") : std::nullopt;
    // Fields are taken in order until one cannot be read.
    if (fileNum) {
        row.fileNum = int(*fileNum);
    }
    if (speed) {
        row.speed = *speed;
    }
    if (finished) {
        row.finishedSize = *finished;
    }
    // Fields read before the first failure stay written. E.g. file_num and speed without
    // finished_size update those two but announce nothing, and showSpeed stays as it was.
    if (!fileNum || !speed || !finished) {
        qCDebug(lcJobs).noquote() << "Failed to tryUpdateJobProgress, evt: " + eventText(evt);
        return;
    }
    row.showSpeed = true;
    refresh();
}

QCoro::Task<bool> JobController::jobDone(QJsonObject evt)
{
    // A deletion awaited step by step re-reads the panes itself.
    const bool answered = jobResultListener.complete(evt);
    // An unknown or missing id still removes that id from any batch and reports true.
    const int id = int(intOf(evt, "id").value_or(-1));
    const int at = getJob(id);
    if (at < 0) {
        unregisterTransferConflictJob(id);
        co_return true;
    }
    JobProgress& row = m_jobTable[at];
    // A remote-to-local transfer already in error keeps its error; the row is not refreshed.
    if (row.type == JobType::transfer && row.isRemoteToLocal && row.state == JobState::error) {
        co_return true;
    }
    row.showSpeed = true;
    switch (row.type) {
    case JobType::deleteFile:
        row.state = JobState::done;
        break;
    case JobType::deleteDir: {
        const QJsonValue raw = evt.value(QLatin1String("file_num"));
        // For a folder deletion, a missing file_num counts as 0. An unreadable one changes
        // nothing, yet the row is still refreshed.
        const std::optional<qint64> n = raw.isUndefined() ? std::optional<qint64>(0) : intOf(evt, "file_num");
        if (n) {
            if (*n < row.fileNum) {
                // A step older than the one the row shows.
                co_return true;
            }
            row.fileNum = int(*n);
            // With fileCount 4, events 0, 1 and 2 leave the row waiting, and event 3 marks it
            // done.
            if (*n >= row.fileCount - 1) {
                row.state = JobState::done;
            }
        }
        break;
    }
    case JobType::transfer:
        // Transfers always finish here. With file_num present, its value and the speed (0 if
        // unreadable) are kept; without it, both reset to 0.
        if (evt.contains(QLatin1String("file_num"))) {
            if (const auto n = intOf(evt, "file_num")) {
                row.fileNum = int(*n);
            }
            row.speed = realOf(evt, "speed").value_or(0);
        } else {
            row.fileNum = 0;
            row.speed = 0;
        }
        row.state = JobState::done;
        break;
    }
    // Type and state are copied first because refresh's signals reach outside code, which could
    // change m_jobTable and leave `row` dangling.
    const JobType type = row.type;
    const JobState state = row.state;
    refresh();
    if (state == JobState::done || state == JobState::error) {
        unregisterTransferConflictJob(id);
    }
    // A folder deletion reports true only once done; a file deletion reports false when
    // complete(evt) returned true; transfers report true.
    switch (type) {
    case JobType::deleteDir:
        co_return state == JobState::done;
    case JobType::deleteFile:
        co_return !answered;
    case JobType::transfer:
        break;
    }
    co_return true;
}

void JobController::jobError(const QJsonObject& evt)
{
    const QString err = textForm(evt.value(QLatin1String("err")));
    // An id that decimal rejects is logged and ignored, with no batch handling and no tip.
    const auto parsedId = decimal(textForm(evt.value(QLatin1String("id"))));
    if (!parsedId) {
        qCDebug(lcJobs).noquote() << "Ignore job error with invalid id: " + eventText(evt);
        return;
    }
    const int id = int(*parsedId);
    const int at = getJob(id);
    // An unknown id only leaves its batch, but the tip check below still runs.
    if (at < 0) {
        unregisterTransferConflictJob(id);
    } else {
        JobProgress& row = m_jobTable[at];
        // A row already cancelled keeps its "Cancel" status, for example after
        // cancelTransferConflictBatch. The function returns early, so there is no tip and no log.
        if (row.state == JobState::done && row.err == QLatin1String("cancel")) {
            return;
        }
        row.state = JobState::error;
        row.err = err;
        row.showSpeed = true;
        const auto fileNum = intOf(evt, "file_num");
        switch (row.type) {
        case JobType::transfer:
            if (fileNum) {
                row.fileNum = int(*fileNum);
            }
            // "skipped" turns the error into done at full size, so the row shows "Skipped" and
            // 100%.
            if (err == QLatin1String("skipped")) {
                row.state = JobState::done;
                row.finishedSize = row.totalSize;
            }
            break;
        case JobType::deleteDir:
            // Deletion errors also go to jobResultListener.complete, as jobDone passes deletion
            // events.
            jobResultListener.complete(evt);
            if (fileNum) {
                row.fileNum = int(*fileNum);
            }
            break;
        case JobType::deleteFile:
            jobResultListener.complete(evt);
            break;
        }
        // Copied before refresh for the same reason as in jobDone.
        const JobState state = row.state;
        refresh();
        if (state == JobState::done || state == JobState::error) {
            unregisterTransferConflictJob(id);
        }
    }
    if (err == QLatin1String("one-way-file-transfer-tip")) {
        const qint64 now = m_ctx.clock().now().toMSecsSinceEpoch();
        OverlayDialogManager* dm = m_getDialogManager ? m_getDialogManager() : nullptr;
        // The tip shows only when a dialog manager exists and more than 3 s have passed since the
        // last one; the message is the `err` key itself.
        if (now - m_lastOneWayTipMs > kOneWayTipIntervalMs && dm) {
            m_lastOneWayTipMs = now;
            msgBox(sessionId(), QStringLiteral("custom-nocancel"), QStringLiteral("Error"), err, QString(), *dm);
        }
    }
    qCDebug(lcJobs).noquote() << "jobError " + eventText(evt);
}

void JobController::updateFolderFiles(const QJsonObject& evt)
{
    try {
        // `info` is JSON text inside a string field. id and num_entries must be integers and
        // total_size any number, whose fraction is cut off. Any failure is logged and the whole
        // update is dropped.
        const QJsonObject info = checkedjson::parseObject(checkedjson::requireString(evt, QStringLiteral("info")).toUtf8(),
                                                          QStringLiteral("info"));
        const int id = int(checkedjson::requireInteger(info, QStringLiteral("id")));
        const qint64 entries = checkedjson::requireInteger(info, QStringLiteral("num_entries"));
        const QJsonValue total = info.value(QLatin1String("total_size"));
        if (!total.isDouble()) {
            throw JsonTypeError("total_size is not a number");
        }
        // An id not in the table changes nothing, but the info is still logged.
        if (const int at = getJob(id); at >= 0) {
            m_jobTable[at].fileCount = int(entries);
            m_jobTable[at].totalSize = qint64(total.toDouble());
            refresh();
        }
        qCDebug(lcJobs).noquote() << "update folder files: " +
                                         QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact));
    } catch (const std::exception& e) {
        qCDebug(lcJobs).noquote() << "Failed to updateFolderFiles: " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> JobController::loadLastJob(QJsonObject evt)
{
    qCDebug(lcJobs).noquote() << "load last job: " + eventText(evt);
    QString remote;
    QString to;
    bool showHidden = false;
    int fileNum = 0;
    bool isRemote = false;
    std::optional<int> autoStartId;
    try {
        const QJsonObject v = checkedjson::parseObject(checkedjson::requireString(evt, QStringLiteral("value")).toUtf8(),
                                                       QStringLiteral("value"));
        remote = checkedjson::requireString(v, QStringLiteral("remote"));
        to = checkedjson::requireString(v, QStringLiteral("to"));
        showHidden = requireBool(v, "show_hidden");
        fileNum = checkedjson::requireInt(v, QStringLiteral("file_num"));
        isRemote = requireBool(v, "is_remote");
        const QJsonValue autoStart = v.value(QLatin1String("auto_start"));
        // auto_start counts only as a true bool with a whole-number id; then the saved id is
        // reused and no row is added. Otherwise a new paused row is created.
        if (autoStart.isBool() && autoStart.toBool() && isWholeNumber(v.value(QLatin1String("id")))) {
            autoStartId = checkedjson::requireInt(v, QStringLiteral("id"));
        }
    } catch (const std::exception& e) {
        // Any missing or mistyped required field logs and ends the load without adding a row.
        qCDebug(lcJobs).noquote() << "Failed to load last job: " + QString::fromUtf8(e.what());
        co_return;
    }
    int id = 0;
    if (autoStartId) {
        id = *autoStartId;
    } else {
        JobProgress row;
        row.type = JobType::transfer;
        row.jobName = isRemote ? remote : to;
        row.id = JobID::of(m_ctx).next(m_ctx);
        row.isRemoteToLocal = isRemote;
        row.fileNum = fileNum;
        row.state = JobState::paused;
        id = addJob(std::move(row));
    }
    // The restored job forms a batch of its own.
    registerTransferConflictBatch({id});
    // "remote" always names the peer's path and "to" ours; the engine takes source then target.
    const QString& path = isRemote ? remote : to;
    const QString& target = isRemote ? to : remote;
    // The coroutine may outlive the controller, so the session id is read before awaiting and
    // `self` is checked after.
    const QPointer<JobController> self(this);
    const QUuid session = sessionId();
    co_await m_ctx.engine().sessionAddJob(session, id, path, target, fileNum, showHidden, isRemote);
    if (self && autoStartId) {
        co_await m_ctx.engine().sessionResumeJob(session, id, isRemote);
    }
}

void JobController::registerTransferConflictBatch(const QList<int>& ids)
{
    // An empty list creates no batch and uses up no batch number.
    if (ids.isEmpty()) {
        return;
    }
    const int batch = m_nextConflictBatchId++;
    for (int id : ids) {
        // A job already in a batch moves to the new one. E.g. {7,8} share batch 3; a later {8}
        // moves 8 to batch 4 and leaves 7 alone in batch 3.
        m_conflictBatchOfJob.removeIf([id](const QPair<int, int>& p) { return p.first == id; });
        m_conflictBatchOfJob.append({id, batch});
    }
}

void JobController::unregisterTransferConflictJob(int id)
{
    const std::optional<int> batch = transferConflictBatchId(id);
    if (!batch) {
        return;
    }
    m_conflictBatchOfJob.removeIf([id](const QPair<int, int>& p) { return p.first == id; });
    const bool batchLives = std::any_of(m_conflictBatchOfJob.cbegin(), m_conflictBatchOfJob.cend(),
                                        [&](const QPair<int, int>& p) { return p.second == *batch; });
    // The remembered "for all" answer is cleared only once its batch has no registered job left.
    if (!batchLives && m_rememberedBatchId == batch) {
        m_rememberedBatchId.reset();
        m_rememberedOverride.reset();
    }
}

std::optional<int> JobController::transferConflictBatchId(int id) const
{
    for (const auto& p : m_conflictBatchOfJob) {
        if (p.first == id) {
            return p.second;
        }
    }
    return std::nullopt;
}

void JobController::rememberTransferConflictBatch(int id, std::optional<bool> decision)
{
    // The batch is looked up now. For a job in no batch it becomes none, and
    // transferConflictRememberOverrideConfirm then never matches.
    m_rememberedBatchId = transferConflictBatchId(id);
    m_rememberedOverride = decision;
}

std::optional<bool> JobController::transferConflictRememberOverrideConfirm(std::optional<int> batchId) const
{
    // A none batch never matches. A match returns the stored decision, which may itself be none.
    if (batchId && batchId == m_rememberedBatchId) {
        return m_rememberedOverride;
    }
    return std::nullopt;
}

QCoro::Task<void> JobController::cancelTransferConflictBatch(int id)
{
    QList<int> ids;
    // The whole batch of `id` is cancelled, or `id` alone when it is in no batch; unregistering
    // each job clears the remembered answer once the batch is empty.
    if (const auto batch = transferConflictBatchId(id)) {
        for (const auto& p : m_conflictBatchOfJob) {
            if (p.second == *batch) {
                ids << p.first;
            }
        }
        for (int each : ids) {
            unregisterTransferConflictJob(each);
        }
    } else {
        ids << id;
    }
    for (JobProgress& row : m_jobTable) {
        // Rows not yet done become done with "cancel", so they show "Cancel", and a later jobError
        // for them returns early.
        if (ids.contains(row.id) && row.state != JobState::done) {
            row.state = JobState::done;
            row.err = QStringLiteral("cancel");
            row.showSpeed = true;
        }
    }
    refresh();
    const QPointer<JobController> self(this);
    const QUuid session = sessionId();
    // The context is held in a local so the loop reads no member after an await. A failed cancel
    // is logged and the loop goes on, but it stops once the controller is destroyed.
    WindowContext& ctx = m_ctx;
    for (int each : ids) {
        try {
            co_await ctx.engine().sessionCancelJob(session, each);
        } catch (const std::exception& e) {
            qCWarning(lcJobs).noquote()
                << QStringLiteral("Failed to cancel transfer job %1 in conflict batch: ").arg(each) + QString::fromUtf8(e.what());
        }
        if (!self) {
            co_return;
        }
    }
}
