// The connection manager's file log: per client connection, what the client did with this
// computer's files (transfers with their speed and progress, deletions, new folders, renames),
// and the log of the selected client for the side page. New rows raise the client's unread
// badge unless the user is looking at that log.
#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include "models/file_model/job_controller.h"

class FFI;
class WindowContext;

enum class CmFileAction { none, remoteToLocal, localToRemote, remove, createDir, rename };

struct CmFileLog {
    JobState state = JobState::none;
    qint64 id = 0;
    double speed = 0;
    qint64 finishedSize = 0;
    qint64 totalSize = 0;
    CmFileAction action = CmFileAction::none;
    QString fileName;
    QString err;
    qint64 lastTransferred = 0;

    // "Skipped" for a skipped transfer, else the state's text.
    QString display(WindowContext& ctx) const;
};

// A deletion or a new folder.
struct FileActionLog {
    qint64 connId = 0;
    qint64 id = 0;
    QString path;
    bool dir = false;
    // A missing or null key takes its default; another type throws JsonTypeError.
    static FileActionLog fromJson(const QJsonObject& json);
};

struct FileRenamenLog {
    qint64 connId = 0;
    QString path;
    QString newName;
    static FileRenamenLog fromJson(const QJsonObject& json);
};

class CmFileModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CmFileModel)

public:
    // The wall of speed samples.
    static constexpr qint64 kSampleMs = 1000;

    explicit CmFileModel(WindowContext& ctx, FFI* bundle = nullptr);

    // "cm_file_transfer_log": its first key of "transfer", "remove", "create_dir", "rename".
    void onFileTransferLog(const QJsonObject& evt);
    // The connection manager selected this client: its table, made if new, shows after a zero
    // delay.
    void updateCurrentClientId(int connId);

    const QList<CmFileLog>& currentJobTable() const { return m_current; }
    // The client's rows, or none before its table exists.
    const QList<CmFileLog>* jobTable(qint64 connId) const;

Q_SIGNALS:
    // The shown log changed.
    void currentJobTableChanged();

private:
    QList<CmFileLog>& tableOf(qint64 connId);
    void addUnread(qint64 connId);
    bool userSeesLogOf(qint64 connId) const;
    void onFileTransfer(const QString& text);
    void dealOneJob(const QJsonObject& job, bool sampleDue);
    void onFileRemove(const QString& text);
    void onDirCreate(const QString& text);
    void onRename(const QString& text);
    void refreshCurrent();

    WindowContext& m_ctx;
    QPointer<FFI> m_bundle;
    QMap<qint64, QList<CmFileLog>> m_tables;
    QList<CmFileLog> m_current;
    qint64 m_currentConnId = -1;
    bool m_stopwatchRunning = false;
    qint64 m_stopwatchStart = 0;
    qint64 m_lastSampleMs = 0;
};
