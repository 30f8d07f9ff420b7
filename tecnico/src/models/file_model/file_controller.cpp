#include "models/file_model/file_controller.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include "common/detached.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/file_model/file_fetcher.h"
#include "models/file_model/job_controller.h"
#include "models/file_model/path_util.h"

Q_LOGGING_CATEGORY(lcPane, "ondaro.files.pane")

namespace {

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
    return m_parent ? &m_parent->dialogManager : nullptr;
}

void FileController::setHomePath(const QString& home)
{
    m_options->home = home;
    Q_EMIT optionsChanged();
}

SelectedItems& FileController::selectedItems()
{
    if (!m_selectedItems) {
        m_selectedItems = new SelectedItems(isLocal, this);
    }
    return *m_selectedItems;
}

QString FileController::optionKey(const char* what) const
{
    return QString::fromLatin1(isLocal ? "local_" : "remote_") + QLatin1String(what);
}

QCoro::Task<void> FileController::onReady()
{
    const QPointer<FileController> self(this);
    WindowContext& ctx = m_ctx;
    const QUuid session = sessionId();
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
    m_options->showHidden = !hidden.isEmpty();
    m_options->isWindows =
        isLocal ? kLocalIsWindows : (m_parent && m_parent->ffiModel.pi.platform == QLatin1String("Windows"));
    Q_EMIT optionsChanged();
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
        const bool ok = co_await _openDirectoryPath(candidate, true);
        if (!self) {
            co_return false;
        }
        if (!ok) {
            continue;
        }
        if (isLocal) {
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
    if (!m_history.isEmpty() && m_history.last() == m_directory->path) {
        return;
    }
    m_history.append(m_directory->path);
    Q_EMIT historyChanged();
}

QCoro::Task<bool> FileController::_openDirectoryPath(QString path, bool isBack)
{
    if (!isBack) {
        pushHistory();
    }
    if (m_options->isWindows && path.size() > 1 && path.startsWith(QLatin1Char('/'))) {
        // A drive entry "/C:" of the drive list opens "C:\".
        path = path.mid(1);
        if (!path.endsWith(QLatin1Char('\\'))) {
            path += QLatin1Char('\\');
        }
    }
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
        listing.format(m_options->isWindows, m_sortBy, m_sortAscending);
        selectedItems().reconcile(listing.entries);
        *m_directory = std::move(listing);
        Q_EMIT directoryChanged();
        co_return true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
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
    return _openDirectoryPath(m_directory->path, true);
}

void FileController::goBack()
{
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
    if (AndroidDocuments::isRoot(shown)) {
        co_return false;
    }
    const QString parent = PathUtil::dirname(shown, m_options->isWindows);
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
    runDetached(ignoreResult(openDirectory(m_options->home)), QStringLiteral("Failed to open the home directory: "));
}

void FileController::toggleShowHidden()
{
    m_options->showHidden = !m_options->showHidden;
    Q_EMIT optionsChanged();
    runDetached(ignoreResult(refresh()), QStringLiteral("Failed to refresh: "));
}

void FileController::changeSortStyle(SortBy sort, bool ascending)
{
    m_sortBy = sort;
    m_sortAscending = ascending;
    m_directory->changeSortStyle(sort, ascending);
    Q_EMIT sortChanged();
    Q_EMIT directoryChanged();
}

void FileController::initDirAndHome(const QJsonObject& evt)
{
    try {
        FileDirectory listing = FileDirectory::fromJsonText(evt.value(QLatin1String("value")).toString().toUtf8());
        const bool homeAnswer = m_fileFetcher.isLikelyRemoteHomeResponse(listing.path);
        listing.format(m_options->isWindows, m_sortBy, m_sortAscending);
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
    const QString hidden = m_options->showHidden ? QStringLiteral("Y") : QString();
    co_await ctx.engine().sessionPeerOption(session, optionKey("dir"), dir);
    if (!self) {
        co_return;
    }
    co_await ctx.engine().sessionPeerOption(session, optionKey("show_hidden"), hidden);
    if (!self) {
        co_return;
    }
    m_directory->clear();
    m_options->clear();
    Q_EMIT directoryChanged();
    Q_EMIT optionsChanged();
}
