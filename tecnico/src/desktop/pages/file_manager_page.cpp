/*
 * Builds one file-transfer tab for one peer. The constructor starts a session bundle, registers it
 * under the peer's "ft_" tag, and lays out the local pane, the remote pane (wrapped in a drop
 * area) and a stacked job column. That column switches between an empty card and the job list as
 * the job controller's rows change. Card clicks reach resumeJob and deleteJob through the
 * delegate's signals, and desktop files dropped on the remote area go through eventFilter,
 * droppedEntries and uploadDropped as one upload batch. The destructor frees the widgets, hands
 * the bundle to the registry's closing list, and a detached coroutine closes it.
 */
#include "desktop/pages/file_manager_page.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "common/detached.h"
#include "common/launcher.h"
#include "common/object_registry.h"
#include "common/translate.h"
#include "common/wakelock_manager.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/overlay.h"
#include "common/widgets/tab_controller.h"
#include "common/window_context.h"
#include "desktop/pages/file_manager_jobs.h"
#include "desktop/pages/session_page_parts.h"
#include "desktop/widgets/file_manager_view.h"
#include "models/ffi_bundle.h"
#include "models/session_log.h"

namespace {

// Stretch factors share the body's leftover width 3:3:2 among local pane, remote pane and job
// column; with 800 free pixels that is roughly 300, 300 and 200 before minimum sizes apply.
constexpr int kLocalStretch = 3;
constexpr int kRemoteStretch = 3;
constexpr int kJobsStretch = 2;

// Closes the file model first (it stores both panes' choices), then the session.
QCoro::Task<void> disposeFileTransferBundle(QPointer<WindowContext> ctx, QPointer<FFI> ffi, QString tag)
{
    // A null pointer here means the bundle is already destroyed, so there is nothing to close or
    // release.
    if (!ffi) {
        co_return;
    }
    try {
        co_await ffi->fileModel.close();
        // Checked again because the bundle can be destroyed while the file model's close is
        // suspended.
        if (ffi) {
            co_await ffi->close();
        }
    } catch (const std::exception& e) {
        // A failed close is only logged; the code below still runs so dialogs are dismissed and
        // the bundle is released.
        qCWarning(lcSession).noquote() << "Failed to close the session: " + QString::fromUtf8(e.what());
    }
    // Either object can vanish during the awaits above, and the release needs both the registry
    // and the bundle.
    if (!ctx || !ffi) {
        co_return;
    }
    ffi->dialogManager.dismissAll();
    // Pairs with keepClosingBundle in the page's destructor, which handed the bundle over under
    // the same tag.
    releaseClosingBundle(ctx->registry(), ffi, tag);
}

// The path of a file URL on this computer; empty for any other URL. A URL naming another host
// is a network share: Windows opens it by its UNC path, elsewhere that path would be read as a
// local one (file://tmp/a.txt as /tmp/a.txt), so it is no desktop file there.
QString localPathOf(const QUrl& url)
{
    // Any non-file URL, such as an http link, yields an empty path, which the callers treat as a
    // refused drop.
    if (!url.isLocalFile()) {
        return {};
    }
#ifndef Q_OS_WIN
    const QString host = url.host();
    if (!host.isEmpty()) {
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
            return {};
        }
        QUrl here(url);
        here.setHost(QString());
        return here.toLocalFile();
    }
#endif
    return url.toLocalFile();
}

// Whether a drag carries desktop files at all; what they are is checked at the drop.
bool carriesLocalFiles(const QMimeData* mime)
{
    // An empty URL list is refused here, because std::all_of below would accept it vacuously.
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty()) {
        return false;
    }
    const QList<QUrl> urls = mime->urls();
    // One URL that is not a file on this computer rejects the whole drag.
    return std::all_of(urls.cbegin(), urls.cend(), [](const QUrl& u) { return !localPathOf(u).isEmpty(); });
}

} // namespace

// All or nothing: the first URL that fails any check returns nullopt, so a partial list never
// comes out and nothing is uploaded.
std::optional<QList<Entry>> droppedEntries(const QList<QUrl>& urls)
{
    QList<Entry> out;
    for (const QUrl& url : urls) {
        const QString path = localPathOf(url);
        if (path.isEmpty()) {
            return std::nullopt;
        }
        // Without a trailing separator a folder's name is its last component.
        const QFileInfo info(QDir::cleanPath(path));
        // A path that does not exist, for example a file deleted since the drag began, rejects the
        // drop.
        if (!info.exists()) {
            return std::nullopt;
        }
        Entry e;
        // Folders get entry type 0 and size 0; files get Entry::kFile and their length in bytes.
        e.entryType = info.isDir() ? 0 : Entry::kFile;
        // The absolute path in this platform's separators, e.g. C:\Users\me\a.txt on Windows.
        e.path = QDir::toNativeSeparators(info.absoluteFilePath());
        e.name = info.fileName();
        e.size = info.isDir() ? 0 : info.size();
        e.modifiedTime = 0;
        // A name the engine would join into the remote path as a climb or nothing.
        if (e.name.isEmpty() || e.name == QLatin1String(".") || e.name == QLatin1String("..")) {
            return std::nullopt;
        }
        out << e;
    }
    return out;
}

// Peer "123" gives "ft_123"; the constructor, the destructor and the disposal coroutine must all
// use this same tag to find the one registry entry.
QString fileTransferRegistryTag(const QString& peerId)
{
    return QStringLiteral("ft_") + peerId;
}

FileManagerPage::FileManagerPage(WindowContext& ctx, FileManagerPageArgs args, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("fileManagerPage"));
    // The bundle exists before any widget because the panes and the job list are built on its
    // controllers.
    m_ffi = std::make_unique<FFI>(ctx);
    FFI& ffi = *m_ffi;
    // A failed start is only logged; the page is still built and registered so the tab shows and
    // the destructor can still close the bundle.
    try {
        ffi.start(m_args.id, {.isFileTransfer = true,
                              .forceRelay = m_args.forceRelay,
                              .password = m_args.password,
                              .isSharedPassword = m_args.isSharedPassword,
                              .connToken = m_args.connToken,
                              .loginMethod = m_args.loginMethod.isEmpty()
                                                 ? std::nullopt
                                                 : std::optional<QString>(m_args.loginMethod)});
    } catch (const std::exception& e) {
        qCWarning(lcSession).noquote() << "Failed to start the session: " + QString::fromUtf8(e.what());
    }
    ctx.registry().put<FFI>(m_ffi.get(), fileTransferRegistryTag(m_args.id));
    // Held for the page's lifetime; the destructor disables it for the same owner.
    ctx.wakelockManager().enable(this);
    qCDebug(lcSession).noquote() << "File manager page init success with id " + m_args.id;

    // The tab's own dialog layer: a dialog covers this tab only.
    m_overlayKeyState = new OverlayKeyState(ctx, this);
    m_overlayKeyState->attach(new Overlay(this));
    // The bundle's dialogs go to this tab's overlay; the destructor clears this link before giving
    // the bundle away.
    ffi.dialogManager.setOverlayState(m_overlayKeyState);

    m_mouseFocusScope = new MouseFocusScopeState(this);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("fileManagerBody"));
    m_body->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    // Both panes share one mouse-focus scope owned by the page.
    m_local = new FileManagerView(ctx, ffi.fileModel.localController, &ffi, *m_mouseFocusScope, m_body);
    m_local->setObjectName(QStringLiteral("localPane"));
    m_remote = new FileManagerView(ctx, ffi.fileModel.remoteController, &ffi, *m_mouseFocusScope, m_body);
    m_remote->setObjectName(QStringLiteral("remotePane"));
    // Each pane sits in a drop area; only the remote one takes files (uploads).
    auto dropArea = [this](FileManagerView* pane, const char* name) {
        auto* area = new QWidget(m_body);
        area->setObjectName(QString::fromLatin1(name));
        auto* fill = new QVBoxLayout(area);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(pane);
        return area;
    };
    QWidget* localDrop = dropArea(m_local, "localDropArea");
    m_remoteDrop = dropArea(m_remote, "remoteDropArea");
    m_remoteDrop->setAcceptDrops(true);
    // Drag and drop events of the remote area are handled by this page's eventFilter, not by the
    // area itself.
    m_remoteDrop->installEventFilter(this);

    // Page 0 is the empty card and page 1 the list: updateJobList relies on widget(0) being the
    // empty card, so the addWidget order below matters.
    m_jobs = new QStackedWidget(m_body);
    m_jobs->setObjectName(QStringLiteral("jobList"));
    auto* empty = new QWidget(m_jobs);
    empty->setObjectName(QStringLiteral("emptyJobList"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto* picture = new QLabel(empty);
    picture->setPixmap(QIcon(QStringLiteral(":/assets/transfer.svg")).pixmap(QSize(64, 64)));
    picture->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(picture);
    auto* text = new QLabel(translate(ctx, QStringLiteral("No transfers in progress")), empty);
    QFont big = text->font();
    big.setPointSizeF(big.pointSizeF() * 1.2);
    text->setFont(big);
    text->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(text);
    emptyLayout->addStretch(1);
    m_jobList = new QListView(m_jobs);
    m_jobList->setObjectName(QStringLiteral("jobRows"));
    m_jobList->setModel(&ffi.fileModel.jobController);
    // Long paths keep their end, the file's name, in view.
    m_jobList->setTextElideMode(Qt::ElideLeft);
    m_jobList->setSelectionMode(QAbstractItemView::NoSelection);
    m_jobList->setUniformItemSizes(true);
    // Tracking lets the delegate see pointer moves with no button pressed, which its hover state
    // needs.
    m_jobList->setMouseTracking(true);
    m_jobList->setFrameShape(QFrame::NoFrame);
    m_jobList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_jobCards = new JobCardDelegate(ctx, m_jobList);
    m_jobList->setItemDelegate(m_jobCards);
    connect(m_jobCards, &JobCardDelegate::resumeClicked, this, &FileManagerPage::resumeJob);
    connect(m_jobCards, &JobCardDelegate::deleteClicked, this, &FileManagerPage::deleteJob);
    m_jobs->addWidget(empty);
    m_jobs->addWidget(m_jobList);

    row->addWidget(localDrop, kLocalStretch);
    row->addWidget(m_remoteDrop, kRemoteStretch);
    row->addWidget(m_jobs, kJobsStretch);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);

    JobController& jobs = ffi.fileModel.jobController;
    // Each insert, removal, reset or refresh re-decides which of the two job pages shows.
    connect(&jobs, &QAbstractItemModel::rowsInserted, this, &FileManagerPage::updateJobList);
    connect(&jobs, &QAbstractItemModel::rowsRemoved, this, &FileManagerPage::updateJobList);
    connect(&jobs, &QAbstractItemModel::modelReset, this, &FileManagerPage::updateJobList);
    connect(&jobs, &JobController::refreshed, this, &FileManagerPage::updateJobList);
    // The table may already hold jobs when the page is built, so the choice is made once now.
    updateJobList();
    // On return to the foreground the job table is refreshed, and its refreshed signal updates the
    // job column.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_ffi) {
            m_ffi->fileModel.jobController.refresh();
        }
    });
    // The zero-delay timer runs afterFirstFrame once the constructor has returned and the event
    // loop turns.
    QTimer::singleShot(0, this, &FileManagerPage::afterFirstFrame);
}

FileManagerPage::~FileManagerPage()
{
    // Disconnected first so no application-state or job signal reaches the page while it is torn
    // down and m_ffi is moved out.
    disconnect(qApp, nullptr, this, nullptr);
    FFI& ffi = *m_ffi;
    disconnect(&ffi.fileModel.jobController, nullptr, this, nullptr);
    m_ctx.wakelockManager().disable(this);
    // The panes read the bundle: they go first; the registry keeps the bundle while it closes.
    delete m_body;
    m_body = nullptr;
    // The overlay state is a child of this page and dies with it, so the dialog manager must stop
    // pointing at it.
    ffi.dialogManager.setOverlayState(nullptr);
    const QString tag = fileTransferRegistryTag(m_args.id);
    // Taken before m_ffi is moved out; it turns null once the bundle is destroyed.
    const QPointer<FFI> bundle(m_ffi.get());
    keepClosingBundle(m_ctx.registry(), std::move(m_ffi), tag);
    // A destructor cannot await, so the close runs detached and goes on after the page is gone.
    runDetached(disposeFileTransferBundle(&m_ctx, bundle, tag), QStringLiteral("Failed to close the session: "));
}

bool FileManagerPage::showsEmptyJobList() const
{
    return m_jobs->currentWidget() != m_jobList;
}

void FileManagerPage::updateJobList()
{
    // The bundle is missing only after the destructor has moved it out.
    if (m_ffi) {
        m_jobs->setCurrentWidget(m_ffi->fileModel.jobController.jobTable().isEmpty()
                                     ? m_jobs->widget(0)
                                     : static_cast<QWidget*>(m_jobList));
    }
}

void FileManagerPage::afterFirstFrame()
{
    if (!m_ffi) {
        return;
    }
    // Peer information before the first frame has dismissed the dialogs already: none would go.
    if (m_ffi->ffiModel.cachedPeerData.peerInfo.isEmpty()) {
        // Only when no peer information is cached yet; otherwise the connecting dialog would
        // appear and never be dismissed.
        showConnecting(m_ctx, m_ffi->dialogManager);
    }
    if (m_args.tabController && m_args.tabController->onSelected) {
        m_args.tabController->onSelected(m_args.id);
    }
}

void FileManagerPage::resumeJob(int id)
{
    JobController& jobs = m_ffi->fileModel.jobController;
    // A negative index means no job has this id any more.
    const int at = jobs.getJob(id);
    // The button shows on paused rows only; a row that started meanwhile is not resumed twice.
    if (at >= 0 && jobs.job(at).state == JobState::paused) {
        jobs.resumeJob(id);
    }
}

void FileManagerPage::deleteJob(int id)
{
    JobController& jobs = m_ffi->fileModel.jobController;
    // When no row with this id is removed, nothing is cancelled either.
    if (!jobs.removeJob(id)) {
        return;
    }
    // Finished rows are cancelled all the same: the engine drops what it still keeps of them.
    runDetached(jobs.cancelJob(id), QStringLiteral("Failed to cancel job %1: ").arg(id));
}

bool FileManagerPage::eventFilter(QObject* watched, QEvent* event)
{
    // The filter is installed on the remote drop area only; events of other objects keep the
    // default handling.
    if (watched != m_remoteDrop) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (carriesLocalFiles(drag->mimeData())) {
            drag->acceptProposedAction();
        } else {
            drag->ignore();
        }
        // The event is consumed either way, so the area's own handler never sees it.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Checked again at the drop, since the drag's data is not tied to what was accepted on
        // enter.
        if (!carriesLocalFiles(drop->mimeData())) {
            drop->ignore();
            return true;
        }
        // This step reads the disk, so it runs only at the drop and not on every drag move.
        const std::optional<QList<Entry>> entries = droppedEntries(drop->mimeData()->urls());
        if (!entries) {
            qCWarning(lcSession).noquote() << "Failed to upload the dropped files: one of them cannot be read";
            drop->ignore();
            return true;
        }
        if (uploadDropped(*entries)) {
            drop->acceptProposedAction();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

bool FileManagerPage::uploadDropped(const QList<Entry>& entries)
{
    FileModel& model = m_ffi->fileModel;
    const DirectoryData destination = model.remoteController.directoryData();
    // Before the remote side has listed a directory there is no upload target.
    if (destination.directory->path.isEmpty()) {
        qCWarning(lcSession).noquote() << "Failed to upload the dropped files: the remote side shows no directory yet";
        return false;
    }
    // The dropped files form a selection of the local side, sent as one batch.
    SelectedItems dropped(true);
    for (const Entry& e : entries) {
        dropped.add(std::make_shared<Entry>(e));
    }
    // Returns once the upload is started, not finished; later failures only reach the log with
    // this prefix.
    runDetached(model.localController.sendFiles(dropped, destination),
                QStringLiteral("Failed to upload the dropped files: "));
    return true;
}
