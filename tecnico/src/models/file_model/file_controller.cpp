/*
 * Runs one pane of the file-transfer window, local or remote. It lists directories through
 * FileFetcher and keeps the shown directory, options, sort order and back history. Transfers,
 * folder creation, renames and removals go to the engine, with their jobs recorded in
 * JobController. onReady loads the home and saved options, waits, then opens the first directory
 * that works; close writes the directory and hidden-files choice back as peer options. Coroutines
 * hold a QPointer to the controller and stop after an await if it is gone, and each open carries a
 * generation number so only the newest may replace the listing.
 */
#include "models/file_model/file_controller.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "common/theme.h"
#include "common/detached.h"
#include "common/formatting.h"
#include "common/outside_text.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/msgbox.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/file_model/download_paths.h"
#include "models/file_model/event_values.h"
#include "models/file_model/file_fetcher.h"
#include "models/file_model/job_controller.h"
#include "models/file_model/path_util.h"

Q_LOGGING_CATEGORY(lcPane, "ondaro.files.pane")

namespace {

// Drops a bool result, so bool tasks can be handed to runDetached, which takes void tasks here.
QCoro::Task<void> ignoreResult(QCoro::Task<bool> task)
{
    co_await task;
}

} // namespace

FileController::FileController(WindowContext& ctx, FileFetcher& fileFetcher,
                               std::function<DirectoryData()> getOtherSideDirectoryData,
                               std::function<QUuid()> getSessionID, bool isLocal, JobController& jobController,
                               FFI* parent)
    : isLocal(isLocal)
    , getOtherSideDirectoryData(std::move(getOtherSideDirectoryData))
    , m_ctx(ctx)
    , m_fileFetcher(fileFetcher)
    , m_jobController(jobController)
    , m_parent(parent)
    , m_getSessionID(std::move(getSessionID))
{
}

OverlayDialogManager* FileController::dialogManager() const
{
    // Null without a parent. Every dialog path then returns without showing anything.
    return m_parent ? &m_parent->dialogManager : nullptr;
}

void FileController::setHomePath(const QString& home)
{
    m_options->home = home;
    Q_EMIT optionsChanged();
}

SelectedItems& FileController::selectedItems()
{
    // Made on first use with this controller as its Qt parent, so it is deleted with the
    // controller.
    if (!m_selectedItems) {
        m_selectedItems = new SelectedItems(isLocal, this);
    }
    return *m_selectedItems;
}

QString FileController::optionKey(const char* what) const
{
    // Keeps the two panes' saved options apart, for example "local_dir" and "remote_show_hidden".
    return QString::fromLatin1(isLocal ? "local_" : "remote_") + QLatin1String(what);
}

QCoro::Task<void> FileController::onReady()
{
    const QPointer<FileController> self(this);
    WindowContext& ctx = m_ctx;
    const QUuid session = sessionId();
    // Only the local pane asks the engine for its home. The remote home arrives later through
    // initDirAndHome.
    if (isLocal) {
        const QString home = co_await ctx.engine().mainGetHomeDir();
        if (!self) {
            co_return;
        }
        m_options->home = home;
    }
    const QString hidden = co_await ctx.engine().sessionGetPeerOption(session, optionKey("show_hidden"));
    if (!self) {
        co_return;
    }
    // Any non-empty saved text means shown. close saves "Y" or "".
    m_options->showHidden = !hidden.isEmpty();
    // The remote style follows the peer's platform text "Windows". Without a parent, the remote
    // pane uses the non-Windows style.
    m_options->isWindows =
        isLocal ? kLocalIsWindows : (m_parent && m_parent->ffiModel.pi.platform == QLatin1String("Windows"));
    Q_EMIT optionsChanged();
    // Waits kStartDelayMs before the first open. If nothing opened, it tries once more after
    // kRetryDelayMs.
    co_await ctx.clock().sleep(kStartDelayMs);
    if (!self) {
        co_return;
    }
    const QString lastDir = co_await ctx.engine().sessionGetPeerOption(session, optionKey("dir"));
    if (!self) {
        co_return;
    }
    const bool opened = co_await openFirstCandidate(lastDir);
    if (!self) {
        co_return;
    }
    co_await ctx.clock().sleep(kRetryDelayMs);
    if (!self || opened) {
        co_return;
    }
    co_await openFirstCandidate(lastDir);
}

// Candidates are tried in order: the shown path, the saved last directory, then home, keeping only
// the first of duplicates. For example, shown "", saved "/x" and home "/x" leaves ["/x"]. Home is
// tried even when empty.
QCoro::Task<bool> FileController::openFirstCandidate(QString lastDir)
{
    const QPointer<FileController> self(this);
    QStringList candidates;
    if (!m_directory->path.isEmpty()) {
        candidates << m_directory->path;
    }
    if (!lastDir.isEmpty()) {
        candidates << lastDir;
    }
    candidates << m_options->home;
    candidates.removeDuplicates();
    for (const QString& candidate : std::as_const(candidates)) {
        // Passes isBack so these tries add nothing to the history. The first success ends the
        // loop.
        const bool ok = co_await _openDirectoryPath(candidate, true);
        if (!self) {
            co_return false;
        }
        if (!ok) {
            continue;
        }
        if (isLocal) {
            // A local path under "/@talvoren/tree/<a>/<b>" makes that prefix the home path. For
            // example, "/@talvoren/tree/a/b/c" sets home to "/@talvoren/tree/a/b".
            static const QRegularExpression treeRoot(QStringLiteral("^/@talvoren/tree/[^/]+/[^/]+"));
            const auto m = treeRoot.match(m_directory->path);
            if (m.hasMatch()) {
                setHomePath(m.captured(0));
            }
        }
        co_return true;
    }
    co_return false;
}

void FileController::pushHistory()
{
    // An entry equal to the last one is not added, so the history holds no consecutive duplicates.
    if (!m_history.isEmpty() && m_history.last() == m_directory->path) {
        return;
    }
    m_history.append(m_directory->path);
    Q_EMIT historyChanged();
}

QCoro::Task<bool> FileController::_openDirectoryPath(QString path, bool isBack)
{
    if (!isBack) {
        // The path being left is pushed before the new one loads, so goBack can return to it. The
        // push stays even if the open fails.
        pushHistory();
    }
    // For example "/C:" becomes "C:\". A lone "/" is left alone, since size must exceed one.
    if (m_options->isWindows && path.size() > 1 && path.startsWith(QLatin1Char('/'))) {
        // A drive entry "/C:" of the drive list opens "C:\".
        path = path.mid(1);
        if (!path.endsWith(QLatin1Char('\\'))) {
            path += QLatin1Char('\\');
        }
    }
    // Raised before the fetch. If a later open raises it again, this open returns true without
    // touching the listing, so a superseded open never counts as failed.
    const int generation = ++m_openGeneration;
    const QPointer<FileController> self(this);
    QString failure;
    try {
        FileDirectory listing = co_await m_fileFetcher.fetchDirectory(path, isLocal, m_options->showHidden);
        if (!self) {
            co_return false;
        }
        if (m_openGeneration != generation) {
            co_return true;
        }
        // Applies the pane's path style and current sort before the listing is published.
        listing.format(m_options->isWindows, m_sortBy, m_sortAscending);
        // The selection is matched against the new entries before the old listing is replaced.
        selectedItems().reconcile(listing.entries);
        *m_directory = std::move(listing);
        Q_EMIT directoryChanged();
        co_return true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // On a failed fetch the shown directory stays as it was; only a warning is logged and false
    // returned.
    if (!self) {
        co_return false;
    }
    if (m_openGeneration != generation) {
        co_return true;
    }
    qCWarning(lcPane).noquote() << "Failed to openDirectory " + path + ": " + failure;
    co_return false;
}

QCoro::Task<bool> FileController::openDirectory(QString path, bool isBack)
{
    // "." and ".." are special only for forward navigation. With isBack they go through as plain
    // paths.
    if (!isBack && path == QLatin1String(".")) {
        co_return co_await refresh();
    }
    if (!isBack && path == QLatin1String("..")) {
        co_return co_await parentDirectory();
    }
    co_return co_await _openDirectoryPath(std::move(path), isBack);
}

QCoro::Task<bool> FileController::refresh()
{
    // Reloads the shown path without adding history.
    return _openDirectoryPath(m_directory->path, true);
}

void FileController::goBack()
{
    // Pops entries until one differs from the shown path. An empty entry ends the walk without
    // opening anything. The popped entry opens with isBack, so it is not pushed again.
    while (!m_history.isEmpty()) {
        const QString last = m_history.takeLast();
        Q_EMIT historyChanged();
        if (last.isEmpty()) {
            return;
        }
        if (last == m_directory->path) {
            continue;
        }
        runDetached(ignoreResult(_openDirectoryPath(last, true)), QStringLiteral("Failed to go back: "));
        return;
    }
}

QCoro::Task<bool> FileController::parentDirectory()
{
    const QString shown = m_directory->path;
    // An Android documents root has no parent to open, so this returns false.
    if (AndroidDocuments::isRoot(shown)) {
        co_return false;
    }
    const QString parent = PathUtil::dirname(shown, m_options->isWindows);
    // When dirname gives back the same path on a Windows-style pane, the drive list "/" is opened
    // instead.
    if (parent == shown && m_options->isWindows) {
        co_return co_await _openDirectoryPath(QStringLiteral("/"), false);
    }
    co_return co_await _openDirectoryPath(parent, false);
}

void FileController::goToParentDirectory()
{
    runDetached(ignoreResult(parentDirectory()), QStringLiteral("Failed to open the parent directory: "));
}

void FileController::goToHomeDirectory()
{
    if (!isLocal) {
        // The peer names its home in the answer to "".
        setHomePath(QString());
    }
    // With an empty home, the remote pane asks for "", and the peer's answer reaches
    // initDirAndHome, which records the home.
    runDetached(ignoreResult(openDirectory(m_options->home)), QStringLiteral("Failed to open the home directory: "));
}

void FileController::toggleShowHidden()
{
    // The refresh reads the flipped value, so the new listing follows the new choice.
    m_options->showHidden = !m_options->showHidden;
    Q_EMIT optionsChanged();
    runDetached(ignoreResult(refresh()), QStringLiteral("Failed to refresh: "));
}

void FileController::changeSortStyle(SortBy sort, bool ascending)
{
    m_sortBy = sort;
    m_sortAscending = ascending;
    // Re-sorts the listing in place without fetching it again.
    m_directory->changeSortStyle(sort, ascending);
    Q_EMIT sortChanged();
    Q_EMIT directoryChanged();
}

void FileController::initDirAndHome(const QJsonObject& evt)
{
    try {
        FileDirectory listing = FileDirectory::fromJsonText(evt.value(QLatin1String("value")).toString().toUtf8());
        // Judged on the path as received, before formatting.
        const bool homeAnswer = m_fileFetcher.isLikelyRemoteHomeResponse(listing.path);
        listing.format(m_options->isWindows, m_sortBy, m_sortAscending);
        // A positive id means the listing answers a job. Its summed entry sizes and entry count
        // become that job's totals when getJob finds the job, which gives a negative index
        // otherwise.
        if (listing.id > 0) {
            if (const int at = m_jobController.getJob(listing.id); at >= 0) {
                qint64 total = 0;
                for (const auto& e : std::as_const(listing.entries)) {
                    total += e->size;
                }
                m_jobController.setJobTotals(at, total, int(listing.entries.size()));
                qCDebug(lcPane).noquote() << "update receive details: " + listing.path;
            }
        } else if (m_options->home.isEmpty() && homeAnswer) {
            qCDebug(lcPane).noquote() << "init remote home: " + listing.path;
            setHomePath(listing.path);
            // Generation 0 means no open has started, so the home listing is also shown. Once any
            // open has begun, only the home path is recorded.
            if (m_openGeneration == 0) {
                selectedItems().reconcile(listing.entries);
                *m_directory = std::move(listing);
                Q_EMIT directoryChanged();
            }
        }
    } catch (const std::exception& e) {
        qCWarning(lcPane).noquote() << "initDirAndHome err=" + QString::fromUtf8(e.what());
    }
}

QCoro::Task<void> FileController::close()
{
    const QPointer<FileController> self(this);
    WindowContext& ctx = m_ctx;
    const QUuid session = sessionId();
    const QString dir = m_directory->path;
    // "Y" or empty, matching the non-empty test in onReady.
    const QString hidden = m_options->showHidden ? QStringLiteral("Y") : QString();
    co_await ctx.engine().sessionPeerOption(session, optionKey("dir"), dir);
    if (!self) {
        co_return;
    }
    co_await ctx.engine().sessionPeerOption(session, optionKey("show_hidden"), hidden);
    if (!self) {
        co_return;
    }
    // Cleared only after both options are saved. If the controller goes away between them, nothing
    // is cleared.
    m_directory->clear();
    m_options->clear();
    Q_EMIT directoryChanged();
    Q_EMIT optionsChanged();
}

QCoro::Task<void> FileController::sendFiles(const SelectedItems& selection, DirectoryData destination)
{
    return sendEntries(selection.items(), selection.isLocal(), std::move(destination));
}

QCoro::Task<void> FileController::sendEntries(EntryList entries, bool selectionIsLocal, DirectoryData destination)
{
    // A selection from the other pane is ignored without any message.
    if (selectionIsLocal != isLocal) {
        co_return;
    }
    const QPointer<FileController> self(this);
    WindowContext& ctx = m_ctx;
    const bool isRemote = !isLocal;
    const QString toPath = destination.directory->path;
    const bool toWindows = destination.options->isWindows;
    // The destination pane's choice decides which hidden files go along.
    const bool includeHidden = destination.options->showHidden;
    const QUuid session = sessionId();

    QList<QPair<EntryRef, int>> kept;
    QList<int> ids;
    for (const EntryRef& entry : std::as_const(entries)) {
        // A job is added before the name check, so a refused name still shows as a failed job.
        const int id = m_jobController.addTransferJob(*entry, isRemote);
        // Downloads only: each peer name is checked against the destination's style. A name "a:b"
        // sent to a Windows destination fails with "Invalid file name: a:b".
        if (isRemote && !DownloadPaths::validName(entry->name, toWindows)) {
            m_jobController.jobError(QJsonObject{{QStringLiteral("id"), QString::number(id)},
                                                 {QStringLiteral("file_num"), QStringLiteral("0")},
                                                 {QStringLiteral("err"), QStringLiteral("Invalid file name: ") + entry->name}});
            continue;
        }
        kept.append({entry, id});
        ids << id;
    }
    // Only the ids that will really be sent form the conflict batch.
    m_jobController.registerTransferConflictBatch(ids);
    for (const auto& [entry, id] : std::as_const(kept)) {
        const QString to = PathUtil::join(toPath, entry->name, toWindows);
        qCDebug(lcPane).noquote() << "path: " + entry->path + ", toPath: " + toPath + ", to: " + to;
        // Each send starts without waiting. The empty-folder work below begins while the sends may
        // still be running.
        runDetached(ctx.engine().sessionSendFiles(session, id, entry->path, to, includeHidden, isRemote,
                                                  entry->entryType < Entry::kDrive),
                    QStringLiteral("Failed to send %1: ").arg(entry->path));
    }

    QString failure;
    try {
        if (isRemote) {
            const QString version = m_parent ? m_parent->ffiModel.pi.version : QString();
            // For downloads, empty folders are recreated only when the peer's version compares at
            // or above 1.3.3, one directory entry at a time.
            if (versionCmp(ctx, version, QStringLiteral("1.3.3")) >= 0) {
                for (const auto& [entry, id] : std::as_const(kept)) {
                    if (!entry->isDirectory()) {
                        continue;
                    }
                    co_await _downloadEmptyDirectories(*entry, id, destination);
                    if (!self) {
                        co_return;
                    }
                }
            }
        } else {
            // For uploads, each chosen folder's empty directories are listed locally and created
            // on the peer, each request started without waiting.
            for (const EntryRef& entry : std::as_const(entries)) {
                if (!entry->isDirectory()) {
                    continue;
                }
                const QList<FileDirectory> empty = co_await m_fileFetcher.readEmptyDirs(entry->path, true, includeHidden);
                if (!self) {
                    co_return;
                }
                // Carried from the folder's own parent: a folder dropped from the desktop need
                // not lie in the shown directory.
                const QString from = PathUtil::dirname(entry->path, m_options->isWindows);
                for (const FileDirectory& dir : empty) {
                    const QString other = PathUtil::getOtherSidePath(from, dir.path, m_options->isWindows, toPath, toWindows);
                    runDetached(createDirWithRemote(other, true), QStringLiteral("Failed to create %1: ").arg(other));
                }
            }
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Errors here are only logged. Sends already started go on.
    if (!failure.isEmpty()) {
        qCWarning(lcPane).noquote() << "Failed to send the empty directories: " + failure;
    }
}

QCoro::Task<void> FileController::_downloadEmptyDirectories(Entry entry, int jobId, DirectoryData destination)
{
    const QPointer<FileController> self(this);
    WindowContext& ctx = m_ctx;
    const QString toPath = destination.directory->path;
    const bool toWindows = destination.options->isWindows;
    // The peer's empty folders are listed with the destination pane's hidden-files choice.
    const QList<FileDirectory> empty = co_await m_fileFetcher.readEmptyDirs(entry.path, false,
                                                                            destination.options->showHidden);
    if (!self) {
        co_return;
    }
    // Where the entry itself lands locally; every mapped folder is built below it.
    const QString localBase = PathUtil::join(toPath, entry.name, toWindows);
    QStringList mapped;
    QString refused;
    try {
        for (const FileDirectory& dir : empty) {
            // The first refused directory stops the mapping. Nothing mapped before it is created.
            mapped << DownloadPaths::mapDirectory(entry.path, dir.path, localBase, toWindows, m_options->isWindows);
        }
    } catch (const DownloadPathError& e) {
        refused = QString::fromUtf8(e.what());
    }
    // Every folder is checked before the first is made.
    for (int i = 0; refused.isEmpty() && i < mapped.size(); ++i) {
        try {
            // Each folder is checked from the destination path down, and the first link found
            // refuses the whole job.
            co_await DownloadPaths::ensureNoLinks(toPath, mapped[i]);
        } catch (const DownloadPathError& e) {
            refused = QString::fromUtf8(e.what());
        }
        if (!self) {
            co_return;
        }
    }
    if (!refused.isEmpty()) {
        // On refusal the job is cancelled in the engine and marked failed with the refusal text as
        // file 0. No folder is made.
        co_await ctx.engine().sessionCancelJob(sessionId(), jobId);
        if (!self) {
            co_return;
        }
        m_jobController.jobError(QJsonObject{{QStringLiteral("id"), QString::number(jobId)},
                                             {QStringLiteral("file_num"), QStringLiteral("0")},
                                             {QStringLiteral("err"), refused}});
        co_return;
    }
    for (const QString& path : std::as_const(mapped)) {
        // Awaited one at a time, in listing order.
        co_await createDirWithRemote(path, false);
        if (!self) {
            co_return;
        }
    }
}

QCoro::Task<void> FileController::createDir(QString path)
{
    // The local pane creates folders here, the remote pane on the peer.
    co_await createDirWithRemote(std::move(path), !isLocal);
}

QCoro::Task<void> FileController::createDirWithRemote(QString path, bool isRemote)
{
    // Each request gets a fresh job id. The task ends at once without waiting for the engine.
    const int id = JobID::of(m_ctx).next(m_ctx);
    runDetached(m_ctx.engine().sessionCreateDir(sessionId(), id, path, isRemote),
                QStringLiteral("Failed to create %1: ").arg(path));
    co_return;
}

namespace {

QLabel* plainText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text, so a name is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* warningIcon(QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setObjectName(QStringLiteral("warningIcon"));
    icon->setPixmap(app_icons::pixmap(QStringLiteral("warning"), QColor(Qt::red), 28, parent->devicePixelRatioF()));
    return icon;
}

QIcon buttonIcon(const char* name, const QColor& color)
{
    return QIcon(app_icons::pixmap(QString::fromLatin1(name), color, 16));
}

} // namespace

QCoro::Task<void> FileController::renameAction(Entry entry, bool isLocal)
{
    OverlayDialogManager* dm = dialogManager();
    if (!dm) {
        co_return;
    }
    WindowContext& ctx = m_ctx;
    const QPointer<FileController> self(this);
    // The controller is held as a guarded pointer, so handlers do nothing once it is gone. ctx is
    // held by reference.
    const DialogBuilder<bool> builder = [&ctx, self, entry, isLocal](const DialogSetState&, const DialogClose<bool>& close,
                                                                     QWidget*) -> QWidget* {
        auto* body = new QWidget;
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(plainText(translate(ctx, QStringLiteral("Rename")) + QLatin1Char(' ') + outsideText(entry.name), body));
        auto* field = new QLineEdit(entry.name, body);
        field->setObjectName(QStringLiteral("renameField"));
        layout->addWidget(field);
        auto* error = new QLabel(body);
        error->setObjectName(QStringLiteral("renameError"));
        setTextRole(error, TextRole::error);
        error->hide();
        layout->addWidget(error);
        const QPointer<QLabel> errorLabel(error);
        // Any edit hides the last error.
        QObject::connect(field, &QLineEdit::textChanged, error, [errorLabel] {
            if (errorLabel) {
                errorLabel->clear();
                errorLabel->hide();
            }
        });
        const QPointer<QLineEdit> input(field);
        auto showError = [errorLabel](const QString& text) {
            if (errorLabel) {
                errorLabel->setText(text);
                errorLabel->show();
            }
        };
        // Shared by Enter, the OK button and onSubmit, so all three follow the same checks.
        auto submit = [&ctx, self, entry, isLocal, input, close, showError] {
            if (!input || !self) {
                return;
            }
            const QString newName = input->text();
            // An empty or unchanged name closes with false and sends nothing.
            if (newName.isEmpty() || newName == entry.name) {
                close(false);
                return;
            }
            // Compared case-sensitively against the shown listing only.
            for (const EntryRef& e : std::as_const(self->m_directory->entries)) {
                if (e->name == newName) {
                    showError(translate(ctx, QStringLiteral("Already exists")));
                    return;
                }
            }
            // Judged in the pane's own path style.
            if (!PathUtil::validName(newName, self->m_options->isWindows)) {
                showError(translate(ctx, entry.entryType > 2 ? QStringLiteral("Invalid file name")
                                                             : QStringLiteral("Invalid folder name")));
                return;
            }
            const int id = JobID::of(ctx).next(ctx);
            // A failed request leaves the dialog open.
            runDetached([](QCoro::Task<void> rename, DialogClose<bool> close) -> QCoro::Task<void> {
                // The dialog closes with true only when the rename task finishes without throwing.
                co_await rename;
                close(true);
            }(ctx.engine().sessionRenameFile(self->sessionId(), id, entry.path, newName, !isLocal), close),
                        QStringLiteral("Failed to rename %1: ").arg(entry.path));
        };
        auto cancel = [close] { close(false); };
        QObject::connect(field, &QLineEdit::returnPressed, field, submit);
        return new CustomAlertDialog(
            ctx, {.content = body,
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), cancel,
                                                          {.icon = buttonIcon("close", Qt::gray), .isOutline = true}),
                                             dialogButton(ctx, QStringLiteral("OK"), submit,
                                                          {.icon = buttonIcon("check_circle", Qt::white)})},
                  .contentMaxWidth = 500,
                  .onSubmit = submit,
                  .onCancel = cancel});
    };
    // The dialog's answer is not used. The rename itself happens inside submit.
    co_await dm->show<bool>(builder);
}

QCoro::Task<std::optional<bool>> FileController::showRemoveDialog(QString title, QString content, bool showCheckbox)
{
    OverlayDialogManager* dm = dialogManager();
    if (!dm) {
        co_return std::nullopt;
    }
    WindowContext& ctx = m_ctx;
    const QPointer<FileController> self(this);
    const DialogBuilder<bool> builder = [&ctx, self, title, content, showCheckbox](
                                            const DialogSetState&, const DialogClose<bool>& close, QWidget*) -> QWidget* {
        auto* titleRow = new QWidget;
        auto* tl = new QHBoxLayout(titleRow);
        tl->setContentsMargins(0, 0, 0, 0);
        tl->setSpacing(10);
        tl->addStretch(1);
        tl->addWidget(warningIcon(titleRow));
        auto* titleText = plainText(title, titleRow);
        titleText->setObjectName(QStringLiteral("removeTitle"));
        tl->addWidget(titleText);
        tl->addStretch(1);

        auto* body = new QWidget;
        body->setMinimumWidth(400);
        body->setMaximumWidth(400);
        body->setMinimumHeight(100);
        auto* bl = new QVBoxLayout(body);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(0);
        auto* text = plainText(content, body);
        text->setObjectName(QStringLiteral("removeContent"));
        text->setWordWrap(true);
        bl->addWidget(text);
        bl->addSpacing(20);
        auto* warning = new QLabel(translate(ctx, QStringLiteral("This is irreversible!")), body);
        setTextRole(warning, TextRole::error);
        warning->setStyleSheet(QStringLiteral("font-weight: bold;"));
        bl->addWidget(warning);
        if (showCheckbox) {
            auto* box = new QCheckBox(translate(ctx, QStringLiteral("Do this for all conflicts")), body);
            box->setObjectName(QStringLiteral("forAllConflicts"));
            // Starts from the current removeForAll. Toggling writes straight to the controller,
            // where removeEntry reads it after the dialog closes.
            box->setChecked(self && self->removeForAll);
            QObject::connect(box, &QCheckBox::toggled, box, [self](bool on) {
                if (self) {
                    self->removeForAll = on;
                }
            });
            bl->addWidget(box);
        }
        auto ok = [close] { close(true); };
        auto cancel = [close] { close(false); };
        return new CustomAlertDialog(
            ctx, {.title = titleRow,
                  .content = body,
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), cancel,
                                                          {.icon = buttonIcon("close", Qt::gray), .isOutline = true}),
                                             dialogButton(ctx, QStringLiteral("OK"), ok,
                                                          {.icon = buttonIcon("check_circle", Qt::white)})},
                  .onSubmit = ok,
                  .onCancel = cancel});
    };
    // Stays none without a dialog manager or when showing fails. Callers treat anything but true
    // as a no.
    std::optional<bool> answer;
    try {
        answer = co_await dm->show<bool>(builder);
    } catch (const DialogError& e) {
        qCWarning(lcPane).noquote() << "Failed to show the removal dialog: " + QString::fromUtf8(e.what());
    }
    co_return std::optional<bool>(answer);
}

QCoro::Task<void> FileController::removeAction(const SelectedItems& selection)
{
    return removeEntries(selection.items(), selection.isLocal());
}

QCoro::Task<void> FileController::removeEntries(EntryList entries, bool selectionIsLocal)
{
    // Reset for each batch, so an earlier "for all" does not carry over.
    removeForAll = false;
    if (selectionIsLocal != isLocal) {
        qCWarning(lcPane) << "Failed to removeFile, wrong files";
        co_return;
    }
    const QPointer<FileController> self(this);
    // Entries are removed one after another, and the pane is refreshed once after the last.
    for (const EntryRef& entry : std::as_const(entries)) {
        co_await removeEntry(entry);
        if (!self) {
            co_return;
        }
    }
    runDetached(ignoreResult(refresh()), QStringLiteral("Failed to refresh: "));
}

QCoro::Task<void> FileController::removeEntry(EntryRef entry)
{
    const QPointer<FileController> self(this);
    WindowContext& ctx = m_ctx;
    const bool isRemote = !isLocal;
    const int readId = JobID::of(ctx).next(ctx);
    QString title;
    EntryList files;
    // A file is removed as a one-item list. A folder is listed recursively and its files are
    // removed one by one.
    if (entry->isFile()) {
        title = translate(ctx, QStringLiteral("Are you sure you want to delete this file?"));
        files << entry;
    } else if (entry->isDirectory()) {
        title = translate(ctx, QStringLiteral("Not an empty directory"));
        if (OverlayDialogManager* dm = dialogManager()) {
            // The loading dialog stays up while the listing is read and is dismissed either way.
            dm->showLoading(QStringLiteral("Waiting"));
        }
        FileDirectory listing;
        QString failure;
        try {
            listing = co_await m_fileFetcher.fetchDirectoryRecursiveToRemove(readId, entry->path, isLocal);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!self) {
            co_return;
        }
        OverlayDialogManager* dm = dialogManager();
        if (!failure.isEmpty()) {
            if (dm) {
                dm->dismissAll();
                msgBox(sessionId(), QStringLiteral("custom-error-nook-nocancel-hasclose"), QStringLiteral("Error"),
                       failure, QString(), *dm);
            } else {
                qCWarning(lcPane).noquote() << "removeAction error msgbox failed: " + failure;
            }
            co_return;
        }
        // A listing with no path takes the entry's own path.
        if (listing.path.isEmpty()) {
            listing.path = entry->path;
        }
        listing.format(m_options->isWindows);
        if (dm) {
            dm->dismissAll();
        }
        // An empty folder gets its own question and a job with zero files. Declining marks that
        // job done.
        if (listing.entries.isEmpty()) {
            const int job = m_jobController.addDeleteDirJob(*entry, isRemote, 0);
            const std::optional<bool> answer = co_await showRemoveDialog(
                translate(ctx, QStringLiteral("Are you sure you want to delete this empty directory?")), outsideText(entry->name),
                false);
            if (!self) {
                co_return;
            }
            if (answer == true) {
                co_await sendRemoveEmptyDir(entry->path, job);
            } else {
                m_jobController.updateJobStatus(job, std::nullopt, JobState::done);
            }
            co_return;
        }
        files = listing.entries;
    }
    const bool isDir = entry->isDirectory();
    const int n = int(files.size());
    const int job = isDir ? m_jobController.addDeleteDirJob(*entry, isRemote, n)
                          : m_jobController.addDeleteFileJob(*entry, isRemote);
    // The last index as text; n = 3 gives "2". It is compared with the result's file_num in text
    // form, so "2" and 2 both match.
    const QString lastFileNum = QString::number(n - 1);
    // Waits for the job's next result; after the last file, the folder's empty directories go.
    auto removeStep = [](QPointer<FileController> self, int job, QString path, int fileNum, bool isDir,
                         QString dirPath, QString lastFileNum) -> QCoro::Task<bool> {
        self->sendRemoveFile(path, fileNum, job);
        // Only this step's own result: a late answer to an earlier step, or another job's, would
        // move the removal on before its file is gone.
        auto ownResult = [job, fileNum](const QJsonObject& r) {
            return eventvalues::intOf(r, "id") == job &&
                   (!r.contains(QLatin1String("file_num")) || eventvalues::intOf(r, "file_num") == fileNum);
        };
        const QJsonObject result = co_await self->m_jobController.jobResultListener.start(ownResult);
        if (!self) {
            co_return false;
        }
        // The folder's empty directories are removed only after the result for the final index.
        if (isDir && eventvalues::textForm(result.value(QLatin1String("file_num"))) == lastFileNum) {
            co_await self->sendRemoveEmptyDir(dirPath, job);
        }
        // False when the controller is gone, which ends removeEntry.
        co_return bool(self);
    };
    int i = 0;
    while (i < n) {
        const QString question =
            isDir ? translate(ctx, QStringLiteral("Are you sure you want to delete the file of this directory?")) + '\n'
                  : QString();
        // Shown only for two or more files; i = 0 and n = 3 give " (1/3)".
        const QString counter = n < 2 ? QString() : QStringLiteral("%1/%2").arg(i + 1).arg(n);
        const QString dialogTitle = counter.isEmpty() ? title : title + QStringLiteral(" (") + counter + ')';
        // trimmed drops the leading blank lines when there is no question.
        const QString content = (question + QStringLiteral("\n\n") + outsideText(files[i]->path)).trimmed();
        const std::optional<bool> answer = co_await showRemoveDialog(dialogTitle, content, isDir);
        if (!self) {
            co_return;
        }
        // The last file this step sent or declined.
        int handled = i;
        bool finished = false;
        QString failure;
        try {
            if (answer == true) {
                if (!co_await removeStep(self, job, files[i]->path, i, isDir, entry->path, lastFileNum)) {
                    co_return;
                }
            } else {
                // A declined file is recorded under its index and nothing is sent.
                m_jobController.updateJobStatus(job, i);
            }
            // "For all" after OK removes every later file without asking. After a no it marks the
            // job done with n and stops.
            if (removeForAll) {
                finished = true;
                if (answer == true) {
                    for (int j = i + 1; j < n; ++j) {
                        // Kept current, so after an exception mid-way the loop resumes after the
                        // last file handled.
                        handled = j;
                        if (!co_await removeStep(self, job, files[j]->path, j, isDir, entry->path, lastFileNum)) {
                            co_return;
                        }
                    }
                } else {
                    m_jobController.updateJobStatus(job, n, JobState::done);
                }
            }
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
            // An exception keeps the loop going after the last handled file instead of ending it.
            finished = false;
        }
        if (!self) {
            co_return;
        }
        if (!failure.isEmpty()) {
            qCWarning(lcPane).noquote() << "remove error: " + failure;
        }
        // Breaks only when "for all" finished the job.
        if (finished) {
            break;
        }
        // Goes on after the last file handled, so that no removed file is asked about again.
        i = handled + 1;
    }
}

void FileController::sendRemoveFile(const QString& path, int fileNum, int jobId)
{
    // Started without waiting. The result comes back through the job result listener.
    runDetached(m_ctx.engine().sessionRemoveFile(sessionId(), jobId, path, fileNum, !isLocal),
                QStringLiteral("Failed to remove %1: ").arg(path));
}

QCoro::Task<void> FileController::sendRemoveEmptyDir(QString path, int jobId)
{
    // The removed folder and what lies inside it, compared part by part in the pane's style.
    const bool windows = m_options->isWindows;
    // History entries equal to the removed folder or inside it are dropped, so goBack cannot
    // reopen them. Removing "/a/b" drops "/a/b" and "/a/b/c" but keeps "/a".
    const qsizetype before = m_history.size();
    m_history.removeIf([&](const QString& visited) {
        return PathUtil::equals(visited, path, windows) || PathUtil::isWithin(path, visited, windows);
    });
    if (m_history.size() != before) {
        Q_EMIT historyChanged();
    }
    // Awaited, so the removal request has finished before removeStep reports back.
    co_await m_ctx.engine().sessionRemoveAllEmptyDirs(sessionId(), jobId, path, !isLocal);
}
