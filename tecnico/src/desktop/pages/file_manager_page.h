// One tab of the file-transfer window: one file-transfer connection to one peer. The page owns
// the connection's session bundle for as long as its tab exists and lays out the local pane, the
// remote pane and the job list side by side.
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

#include "models/file_model/file_entries.h"
#include "models/session_dialogs.h"

class DesktopTabController;
class FFI;
class FileManagerView;
class JobCardDelegate;
class MouseFocusScopeState;
class OverlayKeyState;
class QListView;
class QStackedWidget;
class WindowContext;

struct FileManagerPageArgs {
    QString id;
    std::optional<QString> password{};
    QString loginMethod{};
    std::optional<bool> isSharedPassword{};
    std::optional<bool> forceRelay{};
    std::optional<QString> connToken{};
    QPointer<DesktopTabController> tabController{};
};

// The registry tag of a file-transfer page's bundle.
QString fileTransferRegistryTag(const QString& peerId);

// The entries of paths dropped from the desktop: a folder as a directory, a file with its
// length, each named by its last component; modification times 0. None when a URL is no file of
// this computer or a path cannot be read: such a drop sends nothing.
std::optional<QList<Entry>> droppedEntries(const QList<QUrl>& urls);

class FileManagerPage final : public QWidget, public SessionBundleSource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileManagerPage)

public:
    FileManagerPage(WindowContext& ctx, FileManagerPageArgs args, QWidget* parent = nullptr);
    ~FileManagerPage() override;

    FFI* ffi() const { return m_ffi.get(); }
    FFI* sessionBundle() const override { return m_ffi.get(); }
    const QString& peerId() const { return m_args.id; }
    FileManagerView* localPane() const { return m_local; }
    FileManagerView* remotePane() const { return m_remote; }
    QListView* jobList() const { return m_jobList; }
    JobCardDelegate* jobCards() const { return m_jobCards; }
    // True while the job table is empty and the list shows its empty card.
    bool showsEmptyJobList() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void afterFirstFrame();
    void updateJobList();
    void resumeJob(int id);
    void deleteJob(int id);
    // Uploads dropped desktop files into the remote pane's directory; false when it cannot.
    bool uploadDropped(const QList<Entry>& entries);

    WindowContext& m_ctx;
    FileManagerPageArgs m_args;
    std::unique_ptr<FFI> m_ffi;
    MouseFocusScopeState* m_mouseFocusScope = nullptr;
    OverlayKeyState* m_overlayKeyState = nullptr;
    QWidget* m_body = nullptr;
    FileManagerView* m_local = nullptr;
    FileManagerView* m_remote = nullptr;
    QStackedWidget* m_jobs = nullptr;
    QListView* m_jobList = nullptr;
    JobCardDelegate* m_jobCards = nullptr;
    QWidget* m_remoteDrop = nullptr;
};
