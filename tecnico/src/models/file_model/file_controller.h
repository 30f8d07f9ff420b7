// One pane of a file-transfer session, local or remote: its listing, display options, history,
// sort and selection, the navigation between directories, and the operations that change
// files on its side.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "models/file_model/file_entries.h"

class FFI;
class FileFetcher;
class JobController;
class OverlayDialogManager;
class WindowContext;

class FileController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileController)

public:
    // The local side's path style is the build platform's.
#ifdef Q_OS_WIN
    static constexpr bool kLocalIsWindows = true;
#else
    static constexpr bool kLocalIsWindows = false;
#endif
    // Start-up waits: before the first open, and before trying the candidates again.
    static constexpr int kStartDelayMs = 100;
    static constexpr int kRetryDelayMs = 1000;

    FileController(WindowContext& ctx, FileFetcher& fileFetcher, std::function<DirectoryData()> getOtherSideDirectoryData,
                   std::function<QUuid()> getSessionID, bool isLocal, JobController& jobController, FFI* parent);

    const bool isLocal;
    QUuid sessionId() const { return m_getSessionID(); }
    // None once the session bundle is gone.
    OverlayDialogManager* dialogManager() const;

    const DirectoryOptions& options() const { return *m_options; }
    const FileDirectory& directory() const { return *m_directory; }
    const QStringList& history() const { return m_history; }
    SortBy sortBy() const { return m_sortBy; }
    bool sortAscending() const { return m_sortAscending; }
    int openGeneration() const { return m_openGeneration; }
    QString homePath() const { return m_options->home; }
    void setHomePath(const QString& home);
    SelectedItems& selectedItems();
    DirectoryData directoryData() const { return {m_options, m_directory}; }
    std::function<DirectoryData()> getOtherSideDirectoryData;

    QCoro::Task<void> onReady();
    // "." reads the shown directory again, ".." goes up; true unless the read failed.
    QCoro::Task<bool> openDirectory(QString path, bool isBack = false);
    QCoro::Task<bool> refresh();
    void goBack();
    void goToParentDirectory();
    void goToHomeDirectory();
    void toggleShowHidden();
    void changeSortStyle(SortBy sort, bool ascending = true);
    // A remote listing: learns the remote home and a receive job's totals.
    void initDirAndHome(const QJsonObject& evt);
    // Stores the pane's directory and hidden choice for the peer, then empties the pane.
    QCoro::Task<void> close();

    // Sends this pane's selection into the other pane's directory as one batch of jobs, with
    // the empty folders inside sent folders. A selection of the other pane sends nothing.
    QCoro::Task<void> sendFiles(const SelectedItems& selection, DirectoryData destination);
    QCoro::Task<void> _downloadEmptyDirectories(Entry entry, int jobId, DirectoryData destination);
    QCoro::Task<void> createDir(QString path);
    // Returns once the request is sent.
    QCoro::Task<void> createDirWithRemote(QString path, bool isRemote);
    // The rename dialog; isLocal is the side the entry lies on.
    QCoro::Task<void> renameAction(Entry entry, bool isLocal);
    // Removes the selection file by file, each confirmed; one refresh at the end.
    QCoro::Task<void> removeAction(const SelectedItems& selection);
    // True: OK, false: Cancel, none: no dialog manager.
    QCoro::Task<std::optional<bool>> showRemoveDialog(QString title, QString content, bool showCheckbox);
    void sendRemoveFile(const QString& path, int fileNum, int jobId);
    QCoro::Task<void> sendRemoveEmptyDir(QString path, int jobId);

    // The removal dialog's "Do this for all conflicts".
    bool removeForAll = false;

Q_SIGNALS:
    void optionsChanged();
    void directoryChanged();
    void historyChanged();
    void sortChanged();

private:
    QCoro::Task<bool> _openDirectoryPath(QString path, bool isBack);
    QCoro::Task<bool> parentDirectory();
    QCoro::Task<bool> openFirstCandidate(QString lastDir);
    QCoro::Task<void> sendEntries(EntryList entries, bool selectionIsLocal, DirectoryData destination);
    QCoro::Task<void> removeEntries(EntryList entries, bool selectionIsLocal);
    QCoro::Task<void> removeEntry(EntryRef entry);
    void pushHistory();
    QString optionKey(const char* what) const;

    WindowContext& m_ctx;
    FileFetcher& m_fileFetcher;
    JobController& m_jobController;
    QPointer<FFI> m_parent;
    std::function<QUuid()> m_getSessionID;
    std::shared_ptr<DirectoryOptions> m_options = std::make_shared<DirectoryOptions>();
    std::shared_ptr<FileDirectory> m_directory = std::make_shared<FileDirectory>();
    QStringList m_history;
    SortBy m_sortBy = SortBy::name;
    bool m_sortAscending = true;
    int m_openGeneration = 0;
    SelectedItems* m_selectedItems = nullptr;
};
