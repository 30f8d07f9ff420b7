/*
 * Builds the page of the connection-manager window: a stacked view that shows a bar with a drag
 * area, a close button and "Waiting" while there is no client tab, and a tab host of client cards
 * once there is one. The constructor wires the global bundle's server model and its tab
 * controller: it puts the controller and a card builder in the context's registry, closes the
 * window when the last tab goes, and sends each selection to onSelected, which switches the chat
 * key, the title and the file log's client. Each tab's area pairs the card with a side page (file
 * log or chat) chosen by the selected client's type. When remote modification is not allowed, both
 * card and side page are wrapped in block overlays, which are rechecked each time the application
 * becomes active. An application-wide event filter starts window drags and cancels a pending
 * minimize timer on pointer activity in the tabs, and the close hook, armed on show, closes every
 * connection and the global bundle.
 */
#include "desktop/pages/server_page.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/checks.h"
#include "common/detached.h"
#include "common/object_registry.h"
#include "common/options.h"
#include "common/state_model.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/blockable_overlay.h"
#include "common/widgets/load_icon.h"
#include "common/widgets/unread_badge.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "desktop/pages/cm_card.h"
#include "desktop/widgets/chat_page.h"
#include "desktop/widgets/close_confirm_dialog.h"
#include "desktop/widgets/cm_file_log_page.h"
#include "desktop/widgets/tabbar_widget.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/cm_card_rules.h"
#include "models/ffi_bundle.h"
#include "utils/multi_window_manager.h"
#include "utils/window_close_hook.h"

Q_LOGGING_CATEGORY(lcCm, "ondaro.cm")

namespace {

// Border colour of the selected tab in the tab host.
const QColor kAccent(0xFF0071FF);

// Builds each connection's card and keeps one elapsed-time object per client id, shared by every
// live card of that client.
class CardBuilder final : public CmCardBuilder {
public:
    CardBuilder(WindowContext& ctx, QObject* parent)
        : CmCardBuilder(parent)
        , m_ctx(ctx)
    {
    }
    QWidget* buildConnectionCard(const ClientPtr& client) override
    {
        // A re-read of the client list drops every card (deleted later) and builds them again at
        // once: the earlier card of a connection still holds its elapsed time then.
        m_elapsed.removeIf([](const auto& entry) { return entry.value().expired(); });
        // lock() yields null both for an id never seen and for one whose cards are all destroyed,
        // so a new CmElapsed starts then; e.g. client 7's old card, still waiting for deletion,
        // lets the new card go on counting from the same start.
        std::shared_ptr<CmElapsed> elapsed = m_elapsed.value(client->id).lock();
        if (!elapsed) {
            elapsed = std::make_shared<CmElapsed>();
            m_elapsed.insert(client->id, elapsed);
        }
        return new CmConnectionCard(m_ctx, client, std::move(elapsed));
    }

private:
    WindowContext& m_ctx;
    // Weak pointers: the hash never keeps an elapsed time alive; the cards own it.
    QHash<int, std::weak_ptr<CmElapsed>> m_elapsed;
};

// The window's close: every connection and the global bundle close, together, first.
QCoro::Task<void> closeConnections(WindowContext& ctx)
{
    // Without a global bundle there is nothing to close and the task ends at once.
    FFI* global = globalFFI(ctx);
    if (!global) {
        co_return;
    }
    // Both start here; then both are waited for, also when one fails.
    QCoro::Task<void> clients = global->serverModel.closeAll();
    QCoro::Task<void> bundle = global->close();
    std::exception_ptr failed;
    try {
        co_await std::move(clients);
    } catch (...) {
        failed = std::current_exception();
    }
    try {
        co_await std::move(bundle);
    } catch (...) {
        // Only the first failure is kept; a bundle failure after a failed client close is dropped.
        failed = failed ? failed : std::current_exception();
    }
    if (failed) {
        // The caller sees the first failure, but only after both closes have finished.
        std::rethrow_exception(failed);
    }
}

enum class SidePageKind { none, fileLog, chat };

// The selected client's side page: its file log for a file-transfer client, else its chat.
SidePageKind sidePageKind(WindowContext& ctx)
{
    FFI* global = globalFFI(ctx);
    if (!global) {
        return SidePageKind::none;
    }
    ServerModel& server = global->serverModel;
    const std::optional<int> index = server.tabController().selectedIndex();
    // The selection can be absent, negative or past the end of the client list, and then no side
    // page is shown.
    if (!index || *index < 0 || *index >= server.clients().size()) {
        return SidePageKind::none;
    }
    return server.clients()[*index]->type() == ClientType::file ? SidePageKind::fileLog : SidePageKind::chat;
}

QWidget* buildSidePage(WindowContext& ctx, SidePageKind kind)
{
    switch (kind) {
    case SidePageKind::fileLog:
        return new FileTransferLogPage(ctx);
    case SidePageKind::chat:
        return new ChatPage(ctx, nullptr, ChatPageType::desktopCM);
    case SidePageKind::none:
        break;
    }
    // Unknown kinds fall back to an empty widget, so the caller never gets null.
    return new QWidget();
}

// The card (the selected tab's page) at the right and, when the window is wider than a card,
// the side page at its left.
class CmPageAreaView final : public QWidget {
public:
    CmPageAreaView(WindowContext& ctx, QWidget* pages, ObservableBool* mainBlocked, ObservableBool* sideBlocked,
               QWidget* parent)
        : QWidget(parent)
        , m_ctx(ctx)
        , m_sideBlocked(sideBlocked)
    {
        setObjectName(QStringLiteral("cmPageArea"));
        // Without remote modification rights, the card area is wrapped in a block overlay driven
        // by mainBlocked.
        const bool guarded = !allowRemoteCMModification(ctx);
        m_card = guarded ? buildRemoteBlock(ctx, mainBlocked, pages, false) : pages;
        m_card->setParent(this);
        m_side = new QWidget(this);
        m_side->setObjectName(QStringLiteral("cmSidePage"));
        new QVBoxLayout(m_side);
        m_side->layout()->setContentsMargins(0, 0, 0, 0);
        if (FFI* global = globalFFI(ctx)) {
            // The chat model, the tab state and the client list can each change the selected
            // client or its type, so each one re-evaluates the side page.
            QObject::connect(&global->chatModel, &ChatModel::changed, this, [this] { rebuildSide(); });
            QObject::connect(&global->serverModel.tabController(), &DesktopTabController::stateChanged, this,
                             [this] { rebuildSide(); });
            QObject::connect(&global->serverModel, &ServerModel::changed, this, [this] { rebuildSide(); });
        }
        rebuildSide();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    // The pages follow their models; only a change of kind builds a new one.
    void rebuildSide()
    {
        // At a width of 300 or less there is no side page: e.g. 300 gives none, while 301 takes
        // the kind from the selected client.
        const SidePageKind kind = width() > 300 ? sidePageKind(m_ctx) : SidePageKind::none;
        // m_sideKind is empty before the first call, so the first rebuild always runs, even for
        // none.
        if (m_sideKind && *m_sideKind == kind) {
            return;
        }
        m_sideKind = kind;
        QLayout* layout = m_side->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                // Out of the window at once: nothing finds the old page while it waits for deletion.
                w->hide();
                w->setParent(nullptr);
                w->deleteLater();
            }
            // This deletes only the layout item; its widget was detached above and is deleted
            // later.
            delete item;
        }
        if (kind == SidePageKind::none) {
            return;
        }
        QWidget* page = buildSidePage(m_ctx, kind);
        // The side page gets its own overlay, driven by the side flag.
        if (!allowRemoteCMModification(m_ctx)) {
            page = buildRemoteBlock(m_ctx, m_sideBlocked, page, true);
        }
        layout->addWidget(page);
    }
    void place()
    {
        const CmPageArea area = cmPageArea(width());
        // The card is right-aligned and the side page fills the width that cmPageArea leaves at
        // the left.
        m_card->setGeometry(width() - area.card, 0, area.card, height());
        m_side->setGeometry(0, 0, area.side, height());
        m_side->setVisible(area.side > 0);
        // The width decides whether a side page exists, so every resize re-evaluates it.
        rebuildSide();
    }

    WindowContext& m_ctx;
    ObservableBool* m_sideBlocked;
    QWidget* m_card;
    QWidget* m_side;
    std::optional<SidePageKind> m_sideKind;
};

} // namespace

DesktopServerPage::DesktopServerPage(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("serverPage"));
    setAutoFillBackground(true);
    // The global bundle may be missing; then only the waiting view is built and the constructor
    // returns early.
    FFI* global = globalFFI(ctx);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_views = new QStackedWidget(this);
    column->addWidget(m_views);

    // Without a client: the bar and "Waiting".
    auto* waiting = new QWidget(m_views);
    waiting->setObjectName(QStringLiteral("cmWaiting"));
    auto* waitingColumn = new QVBoxLayout(waiting);
    waitingColumn->setContentsMargins(0, 0, 0, 0);
    waitingColumn->setSpacing(0);
    auto* bar = new QWidget(waiting);
    bar->setFixedHeight(28);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 4, 0);
    row->addWidget(loadIcon(30, bar));
    auto* drag = new QWidget(bar);
    drag->setObjectName(QStringLiteral("cmDragArea"));
    // Presses on this area reach eventFilter, which turns them into a window drag.
    drag->installEventFilter(this);
    row->addWidget(drag, 1);
    row->addSpacing(4);
    auto* close = new QToolButton(bar);
    close->setObjectName(QStringLiteral("cmCloseButton"));
    close->setAutoRaise(true);
    close->setIconSize(QSize(18, 18));
    close->setIcon(QIcon(app_icons::pixmap(app_icons::tabbarGlyph(app_icons::kClose),
                                           MyTheme::tabbar(this).unselectedIconColor, 18, devicePixelRatioF())));
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // Without a client nothing ends: no confirmation.
    connect(close, &QToolButton::clicked, this, [&ctx] { ctx.stateGlobal().windowOperations().close(-1); });
    m_close = close;
    row->addWidget(close);
    waitingColumn->addWidget(bar);
    auto* empty = new QLabel(translate(ctx, QStringLiteral("Waiting")), waiting);
    empty->setAlignment(Qt::AlignCenter);
    waitingColumn->addWidget(empty, 1);
    // The waiting view is index 0 and the tab host index 1; showClientsOrWaiting relies on this
    // order.
    m_views->addWidget(waiting);

    if (!global) {
        return;
    }
    ServerModel& server = global->serverModel;
    DesktopTabController& tabs = server.tabController();
    // The window's events ("add_connection", chat, voice calls, the file log) reach the global
    // bundle's models.
    global->ffiModel.updateEventListener(global->sessionId(), QString());
    ctx.registry().put(&tabs);
    ctx.registry().adopt(std::unique_ptr<CmCardBuilder>(new CardBuilder(ctx, nullptr)));
    QPointer<WindowContext> guard(&ctx);
    // Closes the window when a removal leaves no tab; the guard turns the callback into a no-op
    // once the context is gone.
    tabs.onRemoved = [guard](int, const QString&) {
        FFI* g = guard ? globalFFI(*guard) : nullptr;
        if (g && g->serverModel.tabController().length() == 0) {
            guard->stateGlobal().windowOperations().close(-1);
        }
    };
    QPointer<DesktopServerPage> self(this);
    tabs.onSelected = [self](const QString& key) {
        if (self) {
            self->onSelected(key);
        }
    };
    global->chatModel.setConnManager(true);

    DesktopTabOptions options;
    options.showMaximize = false;
    options.selectedBorderColor = kAccent;
    options.maxLabelWidth = 100;
    // A tab whose key equals a client's id in decimal gets that client's unread-chat badge beside
    // its label; other keys get only the label.
    options.tabBuilder = [&ctx](const QString& key, QWidget*, QWidget* label, TabThemeConf) -> QWidget* {
        auto* box = new QWidget();
        auto* r = new QHBoxLayout(box);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(4);
        label->setToolTip(key);
        r->addWidget(label);
        if (FFI* g = globalFFI(ctx)) {
            for (const ClientPtr& c : g->serverModel.clients()) {
                if (QString::number(c->id) == key) {
                    QWidget* badge = unreadMessageCountBuilder(&c->unreadChatMessageCount, 16, 10, box);
                    badge->setObjectName(QStringLiteral("cmUnreadBadge"));
                    r->addWidget(badge);
                }
            }
        }
        return box;
    };
    // Once the page is gone, the close is let through.
    options.onWindowCloseButton = [self]() -> QCoro::Task<std::optional<bool>> {
        if (!self) {
            co_return std::optional<bool>(true);
        }
        const std::optional<bool> closed = co_await self->handleWindowCloseButton();
        co_return std::optional<bool>(closed);
    };
    // Every page area built below shares these two flags of this page, which recheckBlocks also
    // updates.
    ObservableBool* mainBlocked = &m_mainPanelBlocked;
    ObservableBool* sideBlocked = &m_sidePageBlocked;
    options.pageViewBuilder = [&ctx, mainBlocked, sideBlocked](QWidget* pages) -> QWidget* {
        return new CmPageAreaView(ctx, pages, mainBlocked, sideBlocked, nullptr);
    };
    m_tabHost = new DesktopTab(tabs, options, m_views);
    m_tabHost->setObjectName(QStringLiteral("cmTabHost"));
    m_views->addWidget(m_tabHost);
    // Filtering on the application lets the page see presses and moves on any descendant of the
    // tab host.
    qApp->installEventFilter(this);

    connect(&server, &ServerModel::changed, this, &DesktopServerPage::showClientsOrWaiting);
    connect(&tabs, &DesktopTabController::stateChanged, this, &DesktopServerPage::showClientsOrWaiting);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
        if (self && state == Qt::ApplicationActive) {
            self->recheckBlocks();
        }
    });
    // Closing the window first runs closeConnections; the hook is armed in showEvent.
    m_closeHook = new WindowCloseHook(ctx, this, [&ctx] { return closeConnections(ctx); },
                                      QStringLiteral("Failed to close the connections: "));
    showClientsOrWaiting();
    // The client state is fetched without waiting; a failure is reported with this message.
    runDetached(server.updateClientState(), QStringLiteral("Failed to update the clients: "));
}

DesktopServerPage::~DesktopServerPage()
{
    // The callbacks live on a controller that can outlive this page, so they are cleared here.
    if (FFI* global = globalFFI(m_ctx)) {
        DesktopTabController& tabs = global->serverModel.tabController();
        tabs.onSelected = nullptr;
        tabs.onRemoved = nullptr;
    }
}

void DesktopServerPage::showClientsOrWaiting()
{
    FFI* global = globalFFI(m_ctx);
    const bool any = global && global->serverModel.tabController().length() > 0;
    // E.g. zero tabs shows the waiting view (0); one or more shows the tab host (1).
    m_views->setCurrentIndex(any ? 1 : 0);
}

void DesktopServerPage::recheckBlocks()
{
    // With modification allowed no overlays were built, so there is nothing to recheck.
    if (allowRemoteCMModification(m_ctx)) {
        return;
    }
    runDetached(shouldBeBlocked(m_ctx, &m_mainPanelBlocked, {}), QStringLiteral("Failed to check the block: "));
    runDetached(shouldBeBlocked(m_ctx, &m_sidePageBlocked, {}), QStringLiteral("Failed to check the block: "));
}

void DesktopServerPage::onSelected(const QString& key)
{
    bool ok = false;
    // Tab keys are client ids in decimal; a key that does not parse is ignored.
    const int id = key.toInt(&ok);
    FFI* global = globalFFI(m_ctx);
    if (!ok || !global) {
        return;
    }
    ClientPtr client;
    // The loop does not stop at the first match, so with duplicate ids the last client wins.
    for (const ClientPtr& c : global->serverModel.clients()) {
        if (c->id == id) {
            client = c;
        }
    }
    if (!client) {
        return;
    }
    const MessageKey chatKey{client->peerId, client->id};
    global->chatModel.changeCurrentKey(chatKey);
    if (client->unreadChatMessageCount.value() > 0) {
        QPointer<WindowContext> guard(&m_ctx);
        // Clearing the unread count waits for a zero-delay tick, and the guard drops it if the
        // context is gone by then.
        m_ctx.clock().singleShot(0, [guard, client, chatKey] {
            FFI* g = guard ? globalFFI(*guard) : nullptr;
            if (!g) {
                return;
            }
            client->unreadChatMessageCount.setValue(0);
            runDetached(g->chatModel.showChatPage(chatKey), QStringLiteral("Failed to show the chat: "));
        });
    }
    m_ctx.stateGlobal().windowOperations().setTitle(-1, getWindowNameWithId(m_ctx, client->peerId));
    // The file log follows the selected client.
    global->cmFileModel.updateCurrentClientId(client->id);
}

QCoro::Task<std::optional<bool>> DesktopServerPage::handleWindowCloseButton()
{
    QPointer<DesktopServerPage> self(this);
    WindowContext& ctx = m_ctx;
    FFI* global = globalFFI(ctx);
    const int count = global ? global->serverModel.tabController().length() : 0;
    // With fewer than two tabs the close needs no confirmation; e.g. one client gives true at
    // once.
    if (count < 2) {
        co_return std::optional<bool>(true);
    }
    // The local option is a string that option2bool reads as a flag; only when it is set does the
    // dialog decide.
    if (option2bool(QStringLiteral("enable-confirm-closing-tabs"),
                    ctx.engine().mainGetLocalOption(QStringLiteral("enable-confirm-closing-tabs")))) {
        const bool confirmed = co_await closeConfirmDialog(ctx);
        co_return std::optional<bool>(confirmed);
    }
    co_return std::optional<bool>(true);
}

bool DesktopServerPage::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A press on the drag area is consumed and starts moving the window.
    if (watched->objectName() == QLatin1String("cmDragArea") && type == QEvent::MouseButtonPress) {
        m_ctx.stateGlobal().windowOperations().startDragging(-1);
        return true;
    }
    // Any press or move inside the tab host cancels a pending minimize timer; the event still
    // passes on.
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseMove) && m_tabHost) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && (w == m_tabHost || m_tabHost->isAncestorOf(w))) {
            if (FFI* global = globalFFI(m_ctx); global && global->serverModel.minimizeTimerPending()) {
                global->serverModel.cancelMinimizeTimer();
                qCDebug(lcCm) << "CM hidden timer has been canceled";
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopServerPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each show arms the close hook again.
    if (m_closeHook) {
        m_closeHook->watch();
    }
}
