/*
 * Keeps, per connection id, a table of what a client did with files, fed by cm_file_transfer_log
 * events that onFileTransferLog routes by key to one handler each. Transfers update one row per
 * job id and sample speed on a shared stopwatch, while removals, new folders and renames append
 * finished rows. Each successful handler ends with refreshCurrent, which copies the selected
 * connection's table into the current list and signals the change. New rows raise the matching
 * client's unread count through the bundle's server model unless that client's log is on screen,
 * and parse failures are logged and dropped.
 */
#include "models/cm_file_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>

#include <algorithm>

#include "common/checked_json.h"
#include "common/translate.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "models/ffi_bundle.h"

Q_LOGGING_CATEGORY(lcCmFiles, "ondaro.cm.files")

namespace {

QJsonValue parseValue(const QString& text)
{
    QJsonParseError error{};
    // A bare object or list; wrapped so that both read.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    // An empty text becomes "[]" and two values such as "{},{}" become a list of two, so both fail
    // the size test.
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1) {
        throw JsonTypeError(QStringLiteral("not JSON: %1").arg(error.errorString()).toStdString());
    }
    return doc.array().at(0);
}

QJsonObject parseObject(const QString& text)
{
    const QJsonValue v = parseValue(text);
    if (!v.isObject()) {
        throw JsonTypeError("not a JSON object");
    }
    return v.toObject();
}

// Absent or null: the default; another type fails.
template <typename T>
T optionalOf(const QJsonObject& o, const char* key, T fallback)
{
    // Only the bool and QString cases test the type here; every other T goes to
    // checkedjson::requireInteger, which reads the key again and does its own checks.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        return fallback;
    }
    if constexpr (std::is_same_v<T, bool>) {
        if (!v.isBool()) {
            throw JsonTypeError(std::string("\"") + key + "\" is not a bool");
        }
        return v.toBool();
    } else if constexpr (std::is_same_v<T, QString>) {
        if (!v.isString()) {
            throw JsonTypeError(std::string("\"") + key + "\" is not a text");
        }
        return v.toString();
    } else {
        return checkedjson::requireInteger(o, QLatin1String(key));
    }
}

// Inside the directory: starts with its path, is longer, and the rest starts with a separator.
bool isInside(const QString& path, const QString& dir)
{
    // With dir "/a/b": "/a/b/c" is inside, "/a/bc" is not because the next character is c, and
    // "/a/b" is not because it has the same length.
    if (!path.startsWith(dir) || path.size() <= dir.size()) {
        return false;
    }
    const QChar next = path.at(dir.size());
    return next == QLatin1Char('/') || next == QLatin1Char('\\');
}

} // namespace

QString CmFileLog::display(WindowContext& ctx) const
{
    // dealOneJob stores a cancelled or skipped transfer as done with err "skipped", so only that
    // pair shows the special text.
    if (state == JobState::done && err == QLatin1String("skipped")) {
        return translate(ctx, QStringLiteral("Skipped"));
    }
    return JobStateDisplay::display(ctx, state);
}

FileActionLog FileActionLog::fromJson(const QJsonObject& o)
{
    FileActionLog log;
    // Every key may be missing, so an event without connId lands in connection 0's table.
    log.connId = optionalOf<qint64>(o, "connId", 0);
    log.id = optionalOf<qint64>(o, "id", 0);
    log.path = optionalOf<QString>(o, "path", QString());
    log.dir = optionalOf<bool>(o, "dir", false);
    return log;
}

FileRenamenLog FileRenamenLog::fromJson(const QJsonObject& o)
{
    FileRenamenLog log;
    log.connId = optionalOf<qint64>(o, "connId", 0);
    log.path = optionalOf<QString>(o, "path", QString());
    log.newName = optionalOf<QString>(o, "newName", QString());
    return log;
}

CmFileModel::CmFileModel(WindowContext& ctx, FFI* bundle)
    : m_ctx(ctx)
    , m_bundle(bundle)
{
}

const QList<CmFileLog>* CmFileModel::jobTable(qint64 connId) const
{
    // constFind looks a connection up without ever creating its table, unlike tableOf.
    const auto it = m_tables.constFind(connId);
    return it == m_tables.constEnd() ? nullptr : &*it;
}

QList<CmFileLog>& CmFileModel::tableOf(qint64 connId)
{
    // An entry before the client's tab was first selected (or while the window stays hidden)
    // makes the table: the record of what the client did is not lost.
    return m_tables[connId];
}

void CmFileModel::updateCurrentClientId(int connId)
{
    // The table is made now, so jobTable is not null right away. The switch itself waits one
    // zero-delay tick of the window clock, and the QPointer drops the callback if the model is
    // gone by then.
    tableOf(connId);
    QPointer<CmFileModel> self(this);
    m_ctx.clock().singleShot(0, [self, connId] {
        if (self) {
            self->m_currentConnId = connId;
            self->refreshCurrent();
        }
    });
}

void CmFileModel::refreshCurrent()
{
    const QList<CmFileLog>* table = jobTable(m_currentConnId);
    // The stored table is copied, so later edits show only at the next refresh. The signal fires
    // even when nothing changed, and with the initial id -1 the list is empty.
    m_current = table ? *table : QList<CmFileLog>();
    Q_EMIT currentJobTableChanged();
}

bool CmFileModel::userSeesLogOf(qint64 connId) const
{
    // A model built without a bundle falls back to the window's global one; with neither, nobody
    // counts as seeing the log.
    FFI* bundle = m_bundle ? m_bundle.data() : globalFFI(m_ctx);
    if (!bundle || !bundle->chatModel.isShowCMSidePage()) {
        return false;
    }
    const TabInfo* tab = bundle->serverModel.tabController().selectedTab();
    // Tabs are keyed by the decimal id, so connection 42 matches only the tab keyed "42".
    return tab && tab->key == QString::number(connId);
}

void CmFileModel::addUnread(qint64 connId)
{
    if (userSeesLogOf(connId)) {
        return;
    }
    FFI* bundle = m_bundle ? m_bundle.data() : globalFFI(m_ctx);
    if (!bundle) {
        return;
    }
    // Only the first client with that id is counted, and an id with no client changes nothing.
    for (const ClientPtr& c : bundle->serverModel.clients()) {
        if (c->id == connId) {
            c->unreadChatMessageCount.setValue(c->unreadChatMessageCount.value() + 1);
            return;
        }
    }
}

void CmFileModel::onFileTransferLog(const QJsonObject& evt)
{
    const QString keys[] = {QStringLiteral("transfer"), QStringLiteral("remove"), QStringLiteral("create_dir"),
                            QStringLiteral("rename")};
    // Keys are tried in this fixed order and only the first one present is handled, so an event
    // with both "remove" and "rename" counts as a removal.
    for (const QString& key : keys) {
        if (!evt.contains(key)) {
            continue;
        }
        // A value that is not text gives an empty string, which the handler's parse rejects and
        // logs.
        const QString text = evt.value(key).toString();
        if (key == keys[0]) {
            onFileTransfer(text);
        } else if (key == keys[1]) {
            onFileRemove(text);
        } else if (key == keys[2]) {
            onDirCreate(text);
        } else {
            onRename(text);
        }
        return;
    }
}

void CmFileModel::onFileTransfer(const QString& text)
{
    try {
        const QJsonValue value = parseValue(text);
        const qint64 now = m_ctx.clock().monotonicMs();
        // The stopwatch starts with the first transfer event and is never reset, and
        // m_lastSampleMs counts from that start.
        if (!m_stopwatchRunning) {
            m_stopwatchRunning = true;
            m_stopwatchStart = now;
        }
        const qint64 elapsed = now - m_stopwatchStart;
        // From a start at 5000 ms, an event at 5600 gives elapsed 600 and no sample. At 6100 it
        // gives 1100, a sample, and last becomes 1100. At 6900 it is only 800 past that, so no
        // sample; at 7200 it is 1000 past, so it samples. All jobs in one event share this
        // verdict.
        const bool sampleDue = elapsed - m_lastSampleMs >= kSampleMs;
        if (sampleDue) {
            m_lastSampleMs = elapsed;
        }
        if (value.isArray()) {
            for (const QJsonValue& job : value.toArray()) {
                dealOneJob(checkedjson::requireObject(job, QStringLiteral("transfer")), sampleDue);
            }
        } else {
            dealOneJob(checkedjson::requireObject(value, QStringLiteral("transfer")), sampleDue);
        }
        refreshCurrent();
    } catch (const std::exception& e) {
        qCDebug(lcCmFiles).noquote() << QStringLiteral("onFileTransferLog:") + QString::fromUtf8(e.what());
        // Rows changed before the failure stay changed.
        refreshCurrent();
    }
}

void CmFileModel::dealOneJob(const QJsonObject& job, bool sampleDue)
{
    const TransferJobSerdeData data = TransferJobSerdeData::fromJson(job);
    QList<CmFileLog>& table = tableOf(data.connId);
    // Rows are matched by job id only within this connection's table, so equal ids on two
    // connections never meet.
    auto row = std::find_if(table.begin(), table.end(), [&](const CmFileLog& r) { return r.id == data.id; });
    if (row == table.end()) {
        table.append(CmFileLog{});
        row = table.end() - 1;
        // Only a new job raises the badge; later progress on the same job does not.
        addUnread(data.connId);
    }
    row->id = data.id;
    row->action = data.isRemote ? CmFileAction::remoteToLocal : CmFileAction::localToRemote;
    row->fileName = data.dataSource;
    row->totalSize = data.totalSize;
    // Clamping keeps progress within the total: total 100 with 150 finished stores 100 and becomes
    // done, while 0 finished leaves the state as it was.
    row->finishedSize = std::min(data.finishedSize, data.totalSize);
    if (row->finishedSize > 0) {
        row->state = row->finishedSize < row->totalSize ? JobState::inProgress : JobState::done;
    }
    // The flags come after the size-based state and override it. done wins over cancel, and cancel
    // or a "skipped" error gives a done row with err "skipped". Any other non-empty error marks
    // the row as failed.
    if (data.done) {
        row->state = JobState::done;
    } else if (data.cancel || data.error == QLatin1String("skipped")) {
        row->state = JobState::done;
        row->err = QStringLiteral("skipped");
    } else if (!data.error.isEmpty()) {
        row->state = JobState::error;
        row->err = data.error;
    }
    if (sampleDue) {
        // Speed is the growth of transferred since this row's previous sample: 3000000 then
        // 5500000 gives 2500000. A new row starts from 0, so its first sample is its whole
        // transferred count.
        row->speed = double(data.transferred - row->lastTransferred);
        row->lastTransferred = data.transferred;
    }
}

void CmFileModel::onFileRemove(const QString& text)
{
    try {
        const FileActionLog log = FileActionLog::fromJson(parseObject(text));
        QList<CmFileLog>& table = tableOf(log.connId);
        qsizetype removed = 0;
        // Deleting a folder first drops the earlier deletion rows for paths inside it, so the
        // folder's single row stands for them.
        if (log.dir) {
            removed = table.removeIf([&](const CmFileLog& r) {
                return r.action == CmFileAction::remove && isInside(r.fileName, log.path);
            });
        }
        CmFileLog row;
        row.id = log.id;
        row.fileName = log.path;
        row.action = CmFileAction::remove;
        row.state = JobState::done;
        table.append(row);
        // The dropped rows are taken back from the badge before one is added for the new row:
        // unread 5 with 3 dropped becomes 3. When unread is below the dropped count it is not
        // reduced, so 2 with 3 dropped becomes 3.
        if (!userSeesLogOf(log.connId)) {
            FFI* bundle = m_bundle ? m_bundle.data() : globalFFI(m_ctx);
            for (const ClientPtr& c : bundle ? bundle->serverModel.clients() : QList<ClientPtr>()) {
                if (c->id == log.connId) {
                    ObservableInt& unread = c->unreadChatMessageCount;
                    if (unread.value() >= removed) {
                        unread.setValue(unread.value() - int(removed));
                    }
                    unread.setValue(unread.value() + 1);
                    break;
                }
            }
        }
        refreshCurrent();
    } catch (const std::exception& e) {
        qCDebug(lcCmFiles).noquote() << QStringLiteral("onFileRemove:") + QString::fromUtf8(e.what());
    }
}

void CmFileModel::onDirCreate(const QString& text)
{
    try {
        const FileActionLog log = FileActionLog::fromJson(parseObject(text));
        CmFileLog row;
        row.id = log.id;
        row.fileName = log.path;
        row.action = CmFileAction::createDir;
        row.state = JobState::done;
        tableOf(log.connId).append(row);
        addUnread(log.connId);
        refreshCurrent();
    } catch (const std::exception& e) {
        qCDebug(lcCmFiles).noquote() << QStringLiteral("onDirCreate:") + QString::fromUtf8(e.what());
    }
}

void CmFileModel::onRename(const QString& text)
{
    try {
        const FileRenamenLog log = FileRenamenLog::fromJson(parseObject(text));
        CmFileLog row;
        // A rename row keeps id 0 and shows both names, e.g. "a.txt -> b.txt".
        row.fileName = log.path + QStringLiteral(" -> ") + log.newName;
        row.action = CmFileAction::rename;
        row.state = JobState::done;
        tableOf(log.connId).append(row);
        addUnread(log.connId);
        refreshCurrent();
    } catch (const std::exception& e) {
        qCDebug(lcCmFiles).noquote() << QStringLiteral("onRename:") + QString::fromUtf8(e.what());
    }
}
