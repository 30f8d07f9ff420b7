/*
 * Builds the file-transfer window around a tab host whose controller is keyed by peer id. The
 * constructor wires the controller's selection to the window title and its last removal to closing
 * the window, opens the first tab when the start object names a peer, and registers handleCall so
 * other windows can add tabs, tear the window down or reload it. Tab closes and the window's close
 * button both wait for the user's answer before the controller drops any tab.
 */
#include "desktop/screen/file_transfer_screen.h"

#include <QJsonDocument>
#include <QVBoxLayout>

#include "common/detached.h"
#include "common/object_registry.h"
#include "common/options.h"
#include "common/state_model.h"
#include "common/theme.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "desktop/pages/file_manager_page.h"
#include "desktop/screen/tab_window_close.h"
#include "desktop/screen/window_arguments.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/window_action_panel.h"
#include "models/session_dialogs.h"
#include "utils/multi_window_host.h"
#include "utils/multi_window_manager.h"
#include "utils/window_frame.h"
#include "utils/window_reload.h"

using window_args::optBool;
using window_args::optText;

namespace {

// An already finished task holding the given value, so the call handler can still answer once the
// page is gone.
QCoro::Task<QVariant> reply(QVariant v = {})
{
    co_return v;
}

} // namespace

FileManagerTabPage::FileManagerTabPage(WindowContext& ctx, QJsonObject params, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_params(std::move(params))
    , m_controller(new DesktopTabController(ctx, DesktopTabType::fileTransfer, this))
{
    setObjectName(QStringLiteral("fileManagerTabPage"));
    ctx.registry().put(m_controller);
    // Tab keys are peer ids, so the title follows the selected peer.
    m_controller->onSelected = [this](const QString& key) {
        m_ctx.stateGlobal().windowOperations().setTitle(windowId(), getWindowNameWithId(m_ctx, key));
    };
    // The window exists only for its tabs: the removal that leaves none closes it.
    m_controller->onRemoved = [this](int, const QString&) {
        if (m_controller->length() == 0) {
            m_ctx.stateGlobal().windowOperations().close(windowId());
        }
    };
    // A start object with no peer id opens an empty window that waits for new_file_transfer.
    if (!m_params.value(QStringLiteral("id")).toString().isEmpty()) {
        addTab(m_params);
    }

    QPointer<FileManagerTabPage> self(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tab = new DesktopTab(*m_controller,
                           DesktopTabOptions{
                               .tail = new AddButton(ctx),
                               .onWindowCloseButton = windowCloseButtonHandler(this),
                               .labelGetter = true,
                               .selectedBorderColor = MyTheme::colors(false).accent,
                           });
    m_tab->setAutoFillBackground(true);
    layout->addWidget(workaroundWindowBorder(ctx, m_tab));
    addSubWindowResizeEdges(ctx, layout->parentWidget());

    if (MultiWindowHost* windows = MultiWindowHost::of(ctx)) {
        // The handler holds only a guarded pointer: a call arriving after the page is destroyed
        // gets an empty reply instead of reaching freed memory.
        windows->setCallHandler(windowId(), [self](QString method, QVariant argument, int from) {
            return self ? self->handleCall(std::move(method), std::move(argument), from) : reply();
        });
    }
    restoreWindowPositionSoon(this, ctx, WindowType::FileTransfer, windowId());
}

FileManagerTabPage::~FileManagerTabPage()
{
    // The controller is this page's child and is deleted after this body runs, so tab removals
    // during that teardown must not call back into the half-destroyed page.
    m_controller->onRemoved = {};
    m_controller->onSelected = {};
}

int FileManagerTabPage::windowId() const
{
    const QJsonValue id = m_params.value(QStringLiteral("windowId"));
    // JSON numbers are doubles: {"windowId": 3} gives 3, while a missing or non-numeric value
    // falls back to the window's own id.
    return id.isDouble() ? id.toInt() : ownWindowId(m_ctx);
}

void FileManagerTabPage::addTab(const QJsonObject& arguments)
{
    const QString peer = arguments.value(QStringLiteral("id")).toString();
    // A second page would start a second session to the same peer.
    if (m_controller->jumpToByKey(peer)) {
        return;
    }
    auto* page = new FileManagerPage(m_ctx, FileManagerPageArgs{
                                                .id = peer,
                                                .password = optText(arguments, QStringLiteral("password")),
                                                .loginMethod = arguments.value(QStringLiteral("loginMethod")).toString(),
                                                .isSharedPassword = optBool(arguments, QStringLiteral("isSharedPassword")),
                                                .forceRelay = optBool(arguments, QStringLiteral("forceRelay")),
                                                .connToken = optText(arguments, QStringLiteral("connToken")),
                                                .tabController = m_controller,
                                            });
    TabInfo tab{.key = peer,
                .label = peer,
                .selectedIcon = QStringLiteral("file_copy"),
                .unselectedIcon = QStringLiteral("file_copy_outlined"),
                .page = page};
    QPointer<FileManagerTabPage> self(this);
    // The page may be gone by the time the button is pressed, so the lambda checks the guarded
    // pointer first.
    tab.onCloseButton = [self, peer] {
        if (self) {
            runDetached(self->closeTab(peer), QStringLiteral("Failed to close the tab: "));
        }
    };
    m_controller->add(std::move(tab));
}

QCoro::Task<void> FileManagerTabPage::closeTab(QString key)
{
    // A second close would dismiss the open question and take its empty answer as a yes.
    if (m_closingTabKeys.contains(key)) {
        co_return;
    }
    m_closingTabKeys.insert(key);
    QPointer<FileManagerTabPage> self(this);
    // Starts as cancelled, so a failed dialog never closes the tab.
    bool cancelled = true;
    try {
        cancelled = co_await desktopTryShowTabAuditDialogCloseCancelled(key, *m_controller);
    } catch (...) {
        // The key is freed before rethrowing so a later close can ask again, but only while the
        // page still exists.
        if (self) {
            m_closingTabKeys.remove(key);
        }
        throw;
    }
    // The page may have been destroyed while the dialog was open, and then its members must not be
    // touched.
    if (!self) {
        co_return;
    }
    m_closingTabKeys.remove(key);
    if (!cancelled) {
        m_controller->closeBy(key);
    }
}

QCoro::Task<QVariant> FileManagerTabPage::handleCall(QString method, QVariant argument, int fromWindowId)
{
    qCInfo(lcWindows).noquote() << windowCallLogLine(QStringLiteral("[FileTransfer]"), method, argument,
                                                     fromWindowId) +
                                       QStringLiteral(" to %1").arg(windowId());
    if (method == QLatin1String("new_file_transfer")) {
        // The window comes to the front even when the request is rejected below.
        windowOnTop(m_ctx, windowId());
        // The argument arrives as a JSON text, and anything that does not parse to an object
        // yields an empty object with no id.
        const QJsonObject args = QJsonDocument::fromJson(argument.toString().toUtf8()).object();
        // A tab with no peer would start a session to nobody.
        if (args.value(QStringLiteral("id")).toString().isEmpty()) {
            qCWarning(lcWindows) << "[FileTransfer] new_file_transfer without a peer id";
        } else {
            addTab(args);
        }
    } else if (method == QLatin1String("onDestroy")) {
        m_controller->clear();
        // clear() skips the removal callback, and the window lives only while it has tabs.
        m_ctx.stateGlobal().windowOperations().close(windowId());
    } else if (method == QLatin1String("rebuild")) {
        reloadCurrentWindow(m_ctx);
    }
    // Unknown methods are ignored, and every call answers with an empty value.
    co_return QVariant();
}

QCoro::Task<std::optional<bool>> FileManagerTabPage::handleWindowCloseButton()
{
    QPointer<FileManagerTabPage> self(this);
    const bool close = co_await mayCloseAllTabs(m_ctx, *m_controller);
    // False keeps the window open, both when the user declines and when the page vanished during
    // the question.
    if (!self || !close) {
        co_return std::optional<bool>(false);
    }
    // clear() does not fire onRemoved, so it is the returned true that lets the window close.
    m_controller->clear();
    co_return std::optional<bool>(true);
}

DesktopFileTransferScreen::DesktopFileTransferScreen(WindowContext& ctx, QJsonObject params, QWidget* parent)
    : QWidget(parent)
    , m_params(params)
    , m_tabPage(new FileManagerTabPage(ctx, std::move(params), this))
{
    setObjectName(QStringLiteral("desktopFileTransferScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabPage);
}
