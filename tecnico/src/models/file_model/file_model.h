// The file-transfer model of one session bundle: the shared directory reader, the job table,
// the two panes and the queue of overwrite questions, wired to the session's file events.
#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "models/file_model/file_controller.h"
#include "models/file_model/file_fetcher.h"
#include "models/file_model/job_controller.h"
#include "utils/event_loop.h"

class FFI;
class OverlayDialogManager;

class FileModel final : public FileDialogTarget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileModel)

public:
    explicit FileModel(FFI* parent);
    ~FileModel() override;

    QPointer<FFI> parent;
    // The parent's session id; throws once the parent is gone.
    std::function<QUuid()> getSessionID;
    std::function<OverlayDialogManager*()> getDialogManager;
    FileFetcher fileFetcher;
    JobController jobController;
    FileController localController;
    FileController remoteController;
    FileDialogEventLoop evtLoop;
    // The overwrite dialog's "Do this for all conflicts".
    bool rememberConflictChoice = false;

    QUuid sessionId() const { return getSessionID(); }

    // At every "peer_info" of a file-transfer session.
    QCoro::Task<void> onReady();
    // When the file-transfer page goes away: stores both panes' choices for the peer.
    QCoro::Task<void> close();
    QCoro::Task<void> refreshAll();

    void receiveFileDir(const QJsonObject& evt);
    void receiveEmptyDirs(const QJsonObject& evt);
    // "job_progress": the removal read of the job is alive, then the row.
    void onJobProgress(const QJsonObject& evt);
    void handleJobError(const QJsonObject& evt);
    void postOverrideFileConfirm(const QJsonObject& evt);

    // FileDialogTarget.
    QCoro::Task<void> overrideFileConfirm(QJsonObject evt, std::optional<bool> overrideConfirm, bool skip) override;
    std::optional<int> transferConflictBatchId(int jobId) const override
    {
        return jobController.transferConflictBatchId(jobId);
    }
    std::optional<int> rememberedConflictBatchId() const override { return jobController.rememberedBatchId(); }
    std::optional<bool> transferConflictRememberOverrideConfirm(std::optional<int> batchId) const override
    {
        return jobController.transferConflictRememberOverrideConfirm(batchId);
    }

    // True: overwrite, false: cancel the send, none: skip the file.
    QCoro::Task<std::optional<bool>> showFileConfirmDialog(QString title, QString content, bool showCheckbox,
                                                           bool isIdentical);
};
