// One tab of the file-transfer window: one file-transfer connection to one peer. The page owns
// the connection's session bundle for as long as its tab exists and lays out the local pane, the
// remote pane and the job list side by side.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "models/session_dialogs.h"

class DesktopTabController;
class FFI;
class FileManagerView;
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
    // True while the job table is empty and the list shows its empty card.
    bool showsEmptyJobList() const;

private:
    void afterFirstFrame();
    void updateJobList();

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
};
