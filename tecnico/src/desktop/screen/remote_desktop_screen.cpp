#include "desktop/screen/remote_desktop_screen.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "common/checks.h"
#include "common/detached.h"
#include "common/object_registry.h"
#include "common/options.h"
#include "common/shared_state.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/literal_text.h"
#include "common/widgets/toast.h"
#include "common/widgets/unread_badge.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "desktop/pages/remote_page.h"
#include "desktop/widgets/close_confirm_dialog.h"
#include "desktop/widgets/menu_entries.h"
#include "desktop/widgets/tabbar_widget.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/remote_window_coords.h"
#include "models/toolbar_state.h"
#include "utils/multi_window_host.h"
#include "utils/multi_window_manager.h"
#include "utils/shell_window.h"
#include "utils/window_frame.h"
#include "utils/window_reload.h"

namespace {

constexpr int kFingerprintLine = 40;
const QString kPrefix = QStringLiteral("[Remote Page]");

QJsonObject jsonObjectOf(const QVariant& v)
{
    return QJsonDocument::fromJson(v.toString().toUtf8()).object();
}

QCoro::Task<QVariant> reply(QVariant v = {})
{
    co_return v;
}

bool granted(const std::optional<bool>& permission)
{
    return permission.value_or(true);
}

std::optional<bool> permissionOf(const FFI& ffi, const QString& name)
{
    const auto& p = *ffi.ffiModel.permissions;
    return p.contains(name) ? std::optional<bool>(p.value(name)) : std::nullopt;
}

} // namespace

QString breakFingerprint(const QString& fingerprint)
{
    // Every character stays: users compare the whole fingerprint.
    if (fingerprint.size() <= kFingerprintLine) {
        return fingerprint;
    }
    return fingerprint.left(kFingerprintLine) + QLatin1Char('\n') + fingerprint.mid(kFingerprintLine);
}

QString remoteTabToolTip(WindowContext& ctx, const QString& secure, const QString& direct, const QString& streamType,
                         const QString& fingerprint)
{
    return getConnectionText(ctx, secure == QLatin1String("secure"), direct.isEmpty(), streamType) +
           QLatin1Char('\n') + translate(ctx, QStringLiteral("Fingerprint")) + QStringLiteral(":\n") +
           (fingerprint.isEmpty() ? QStringLiteral("N/A") : breakFingerprint(fingerprint));
}

QStringList remoteTabMenuTextKeys(const RemoteTabMenuFacts& f)
{
    QStringList keys;
    keys << (f.toolbarHidden ? QStringLiteral("Show Toolbar") : QStringLiteral("Hide Toolbar"));
    if (f.tabCount > 1) {
        keys << QStringLiteral("Move tab to new window");
    }
    const bool desktopOs = f.platform == QLatin1String("Linux") || f.platform == QLatin1String("Windows") ||
                           f.platform == QLatin1String("Mac OS");
    if (granted(f.restartPermission) && desktopOs) {
        keys << QStringLiteral("Restart remote device");
    }
    if (granted(f.keyboardPermission) && !f.viewOnly) {
        keys << QStringLiteral("Insert Lock");
        if (f.platform == QLatin1String("Linux") || f.sasEnabled) {
            keys << QStringLiteral("Insert Ctrl + Alt + Del");
        }
    }
    keys << QString() << QStringLiteral("Copy Fingerprint") << QStringLiteral("Close");
    return keys;
}

ConnectionTabPage::ConnectionTabPage(WindowContext& ctx, QJsonObject params, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_params(std::move(params))
    , m_controller(new DesktopTabController(ctx, DesktopTabType::remoteScreen, this))
{
    setObjectName(QStringLiteral("connectionTabPage"));
    ctx.registry().put(m_controller);
    RemoteCountState::init(ctx);
    const std::optional<ScreenRect> screenRect = parseParamScreenRect(m_params);
    m_startedOnScreenRect = screenRect.has_value();
    tryMoveToScreenAndSetFullscreen(ctx, screenRect);
    m_controller->onSelected = [this](const QString& key) { onSelected(key); };
    if (m_params.value(QStringLiteral("id")).isString()) {
        try {
            addTab(m_params);
        } catch (const std::exception& e) {
            qCWarning(lcWindows).noquote() << "Failed to open the session: " + QString::fromUtf8(e.what());
        }
    }
    m_controller->onRemoved = [this](int, const QString& key) { onRemoveId(key); };
    QPointer<ConnectionTabPage> self(this);
    if (MultiWindowHost* host = MultiWindowHost::of(ctx)) {
        host->setCallHandler(windowId(), [self](QString method, QVariant argument, int from) {
            return self ? self->handleCall(std::move(method), std::move(argument), from) : reply();
        });
    }

    m_hint = new QWidget();
    m_hint->setObjectName(QStringLiteral("relativeMouseModeHint"));
    auto* hintRow = new QHBoxLayout(m_hint);
    hintRow->setContentsMargins(6, 2, 6, 2);
    auto* mouse = new QLabel(m_hint);
    mouse->setPixmap(app_icons::pixmap(QStringLiteral("mouse"), Qt::white, 14, devicePixelRatioF()));
    auto* hintText = new QLabel(translate(ctx, QStringLiteral("rel-mouse-exit-{Ctrl+Alt}-tip")), m_hint);
    hintText->setTextFormat(Qt::PlainText);
    hintText->setStyleSheet(QStringLiteral("color: white; font-size: 11px;"));
    hintRow->addWidget(mouse);
    hintRow->addWidget(hintText);
    m_hint->setStyleSheet(QStringLiteral("#relativeMouseModeHint { background: #FF9800; border-radius: 4px; }"));
    m_hint->hide();
    connect(m_controller, &DesktopTabController::stateChanged, this, &ConnectionTabPage::updateHint);
    connect(&ctx.stateGlobal(), &StateGlobal::relativeMouseModeByPeerChanged, this, &ConnectionTabPage::updateHint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tab = new DesktopTab(
        *m_controller,
        DesktopTabOptions{
            .tabBuilder = [self](const QString& key, QWidget* icon, QWidget* label, TabThemeConf) -> QWidget* {
                return self ? self->buildTab(key, icon, label) : nullptr;
            },
            .tabMenuBuilder = [self](const QString& key, std::function<void()> close) -> QWidget* {
                return self ? self->buildTabMenu(key, std::move(close)) : nullptr;
            },
            .tail = m_hint,
            .onWindowCloseButton = [self]() -> QCoro::Task<std::optional<bool>> {
                if (!self) {
                    return [] () -> QCoro::Task<std::optional<bool>> { co_return true; }();
                }
                return self->handleWindowCloseButton();
            },
            .labelGetter = true,
        });
    m_tab->setAutoFillBackground(true);
    layout->addWidget(workaroundWindowBorder(ctx, m_tab));

    if (!m_startedOnScreenRect) {
        QTimer::singleShot(0, this, [self] {
            if (!self) {
                return;
            }
            const TabInfo* first = self->m_controller->tabs().isEmpty() ? nullptr : &self->m_controller->tabs().first();
            const QJsonValue display = self->m_params.value(QStringLiteral("display"));
            runDetached(
                [](QCoro::Task<bool> t) -> QCoro::Task<void> { co_await t; }(restoreWindowPosition(
                    self->m_ctx, WindowType::RemoteDesktop, self->windowId(), first ? first->key : QString(),
                    display.isDouble() ? std::optional<int>(display.toInt()) : std::nullopt)),
                QStringLiteral("Failed to restore the window position: "));
        });
    }
}

ConnectionTabPage::~ConnectionTabPage()
{
    // Pages close their sessions as they go; no removal callback runs any more.
    m_controller->onRemoved = {};
    m_controller->onSelected = {};
}

int ConnectionTabPage::windowId() const
{
    const QJsonValue id = m_params.value(QStringLiteral("windowId"));
    return id.isDouble() ? id.toInt() : ownWindowId(m_ctx);
}

RemotePage* ConnectionTabPage::page(const QString& key) const
{
    return qobject_cast<RemotePage*>(m_controller->widget(key));
}

void ConnectionTabPage::setCount()
{
    RemoteCountState::find(m_ctx).setValue(m_controller->length());
}

void ConnectionTabPage::addTab(const QJsonObject& arguments)
{
    RemotePageArgs args = RemotePageArgs::fromJson(arguments);
    const QString peer = args.id;
    ConnectionTypeState::init(m_ctx, peer);
    auto* toolbar = new ToolbarState(m_ctx.engine());
    // Mounted when the tab host takes it in; a page for an open tab is dropped unmounted.
    auto* page = new RemotePage(m_ctx, std::move(args), toolbar, m_controller);
    toolbar->setParent(page);
    TabInfo tab{.key = peer,
                .label = peer,
                .selectedIcon = QStringLiteral("desktop_windows_sharp"),
                .unselectedIcon = QStringLiteral("desktop_windows_outlined"),
                .page = page};
    QPointer<ConnectionTabPage> self(this);
    tab.onCloseButton = [self, peer] {
        if (self) {
            self->closeTabChecked(peer);
        }
    };
    m_controller->add(std::move(tab));
    setCount();
}

void ConnectionTabPage::closeTabChecked(const QString& key)
{
    runDetached(
        [](QPointer<DesktopTabController> c, QString key) -> QCoro::Task<void> {
            if (!c) {
                co_return;
            }
            const bool cancelled = co_await desktopTryShowTabAuditDialogCloseCancelled(key, *c);
            if (c && !cancelled) {
                c->closeBy(key);
            }
        }(m_controller, key),
        QStringLiteral("Failed to close the tab: "));
}

void ConnectionTabPage::onSelected(const QString& peerId)
{
    if (RemotePage* p = page(peerId); p && p->ffi()) {
        runDetached(m_ctx.engine().setCurSessionId(p->sessionId()), QStringLiteral("Failed to set the current session: "));
    }
    m_ctx.stateGlobal().windowOperations().setTitle(windowId(), getWindowNameWithId(m_ctx, peerId));
    try {
        UnreadChatCountState::find(m_ctx, peerId).setValue(0);
    } catch (const std::exception&) {
        // The page registers the peer's states when its tab takes it in.
    }
}

void ConnectionTabPage::onRemoveId(const QString& peerId)
{
    if (m_controller->length() == 0) {
        runDetached(loopCloseWindow(), QStringLiteral("Failed to close the window: "));
    }
    ConnectionTypeState::delete_(m_ctx, peerId);
    m_ctx.stateGlobal().removeRelativeMouseMode(peerId);
    setCount();
}

QCoro::Task<void> ConnectionTabPage::loopCloseWindow()
{
    QPointer<ConnectionTabPage> self(this);
    QPointer<WindowContext> ctx(&m_ctx);
    const int id = windowId();
    for (int attempt = 0; attempt < kCloseAttempts; ++attempt) {
        if (!self || !ctx || self->m_controller->length() > 0) {
            co_return;
        }
        const ShellWindow* window = ShellWindow::of(*ctx);
        if (!window || !window->isVisible()) {
            co_return;
        }
        ctx->stateGlobal().windowOperations().close(id);
        co_await ctx->clock().sleep(kCloseIntervalMs);
    }
}

QCoro::Task<std::optional<bool>> ConnectionTabPage::handleWindowCloseButton()
{
    QPointer<ConnectionTabPage> self(this);
    const int count = m_controller->length();
    if (count == 1) {
        const QString key = m_controller->tabs().first().key;
        const bool cancelled = co_await desktopTryShowTabAuditDialogCloseCancelled(key, *m_controller);
        if (!self) {
            co_return std::optional<bool>(false);
        }
        if (cancelled) {
            co_return std::optional<bool>(false);
        }
    }
    if (m_controller->length() <= 1) {
        m_controller->clear();
        co_return std::optional<bool>(true);
    }
    bool close = true;
    if (mainGetLocalBoolOptionSync(m_ctx, QStringLiteral("enable-confirm-closing-tabs"))) {
        close = co_await closeConfirmDialog(m_ctx);
        if (!self) {
            co_return std::optional<bool>(false);
        }
    }
    if (close) {
        m_controller->clear();
    }
    co_return std::optional<bool>(close);
}

void ConnectionTabPage::updateHint()
{
    const TabInfo* selected = m_controller->selectedTab();
    const bool show = selected && qobject_cast<RemotePage*>(selected->page.data()) &&
                      m_ctx.stateGlobal().relativeMouseMode(selected->key);
    m_hint->setVisible(show);
}

QWidget* ConnectionTabPage::buildTab(const QString& key, QWidget* icon, QWidget* label)
{
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("remoteTabLabel"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (icon) {
        layout->addWidget(icon);
    }
    auto* connection = new QLabel(row);
    connection->setObjectName(QStringLiteral("connectionIcon"));
    layout->addWidget(connection);
    if (label) {
        layout->addWidget(label);
    }
    try {
        layout->addWidget(unreadMessageCountBuilder(&UnreadChatCountState::find(m_ctx, key), 16, 10, row));
    } catch (const std::exception&) {
    }
    connection->hide();
    QPointer<QLabel> guard(connection);
    WindowContext* ctx = &m_ctx;
    // The tab sizes itself from the row: a row that grows or shrinks tells it.
    const auto resized = [](QWidget* row) {
        row->resize(row->sizeHint().width(), row->height());
        if (QWidget* item = row->parentWidget()) {
            item->updateGeometry();
        }
    };
    const auto refresh = [guard, ctx, key, row, resized] {
        if (!guard) {
            return;
        }
        ConnectionType* type = ctx->registry().find<ConnectionType>(ConnectionTypeState::tag(key));
        if (!type || !type->isValid()) {
            if (!guard->isHidden()) {
                guard->hide();
                resized(row);
            }
            return;
        }
        const QString secure = type->secure.value();
        const QString direct = type->direct.value();
        guard->setPixmap(app_icons::pixmap(secure + direct, QColor(), 18, guard->devicePixelRatioF()));
        QString fingerprint;
        if (auto* fp = ctx->registry().find<ObservableText>(FingerprintState::tag(key))) {
            fingerprint = fp->value();
        }
        guard->setToolTip(literalToolTip(remoteTabToolTip(*ctx, secure, direct, type->streamType.value(), fingerprint)));
        if (guard->isHidden()) {
            guard->show();
            resized(row);
        }
    };
    if (ConnectionType* type = m_ctx.registry().find<ConnectionType>(ConnectionTypeState::tag(key))) {
        for (ObservableText* t : {&type->secure, &type->direct, &type->streamType}) {
            connect(t, &ObservableText::valueChanged, connection, refresh);
        }
    }
    if (auto* fp = m_ctx.registry().find<ObservableText>(FingerprintState::tag(key))) {
        connect(fp, &ObservableText::valueChanged, connection, refresh);
    }
    refresh();
    return row;
}

QList<RemoteTabMenuEntry> ConnectionTabPage::tabMenuEntries(const QString& key, std::function<void()> closeMenu)
{
    QList<RemoteTabMenuEntry> entries;
    RemotePage* p = page(key);
    if (!p || !p->ffi()) {
        return entries;
    }
    FFI* ffi = p->ffi();
    ToolbarState* toolbar = p->toolbarState();
    const PeerInfo& pi = ffi->ffiModel.pi;
    const RemoteTabMenuFacts facts{m_controller->length(),
                                   toolbar && toolbar->hide.value(),
                                   permissionOf(*ffi, QStringLiteral("restart")),
                                   permissionOf(*ffi, QStringLiteral("keyboard")),
                                   ffi->ffiModel.viewOnly,
                                   pi.platform,
                                   pi.sasEnabled};
    QPointer<FFI> bundle(ffi);
    QPointer<ToolbarState> state(toolbar);
    QPointer<ConnectionTabPage> self(this);
    WindowContext* ctx = &m_ctx;
    const QUuid sid = ffi->sessionId();
    for (const QString& textKey : remoteTabMenuTextKeys(facts)) {
        std::function<void()> action;
        if (textKey.isEmpty()) {
            entries << RemoteTabMenuEntry{QString(), {}, true};
            continue;
        }
        if (textKey == u"Hide Toolbar" || textKey == u"Show Toolbar") {
            action = [state, sid, closeMenu] {
                if (state) {
                    state->switchHide(sid);
                }
                closeMenu();
            };
        } else if (textKey == u"Move tab to new window") {
            const QString argument = QStringLiteral("%1,%2,%3,RemoteDesktop")
                                         .arg(QString::number(windowId()), key, sid.toString(QUuid::WithoutBraces));
            action = [ctx, argument, closeMenu] {
                runDetached(
                    [](QPointer<WindowContext> c, QString a) -> QCoro::Task<void> {
                        if (c) {
                            co_await callWindow(*c, 0, QStringLiteral("move_tab_to_new_window"), a);
                        }
                    }(ctx, argument),
                    QStringLiteral("Failed to move the tab: "));
                closeMenu();
            };
        } else if (textKey == u"Restart remote device") {
            // The restart confirmation is a common dialog still to come: the entry only closes.
            action = closeMenu;
        } else if (textKey == u"Insert Lock" || textKey == u"Insert Ctrl + Alt + Del") {
            const bool lock = textKey == u"Insert Lock";
            action = [ctx, sid, lock, closeMenu] {
                closeMenu();
                runDetached(lock ? ctx->engine().sessionLockScreen(sid) : ctx->engine().sessionCtrlAltDel(sid),
                            QStringLiteral("Failed to send the key combination: "));
            };
        } else if (textKey == u"Copy Fingerprint") {
            action = [ctx, key, closeMenu] {
                QString fingerprint;
                if (auto* fp = ctx->registry().find<ObservableText>(FingerprintState::tag(key))) {
                    fingerprint = fp->value();
                }
                onCopyFingerprint(*ctx, fingerprint);
                closeMenu();
            };
        } else if (textKey == u"Close") {
            action = [self, key, closeMenu] {
                if (self) {
                    self->closeTabChecked(key);
                }
                closeMenu();
            };
        }
        entries << RemoteTabMenuEntry{textKey, action};
    }
    return entries;
}

QWidget* ConnectionTabPage::buildTabMenu(const QString& key, std::function<void()> closeMenu)
{
    RemotePage* p = page(key);
    // The menu waits for the peer's description.
    if (!p || !p->ffi() || !p->ffi()->ffiModel.pi.isSet) {
        QTimer::singleShot(0, this, closeMenu);
        return nullptr;
    }
    auto* menu = new QWidget();
    menu->setObjectName(QStringLiteral("remoteTabMenu"));
    auto* column = new QVBoxLayout(menu);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    const MenuConfig config{};
    for (const RemoteTabMenuEntry& e : tabMenuEntries(key, closeMenu)) {
        MenuEntryPtr entry;
        if (e.divider) {
            entry = std::make_shared<MenuEntryDivider>();
        } else {
            const QString text = translate(m_ctx, e.textKey);
            entry = std::make_shared<MenuEntryButton>(
                [text](const MenuTextStyle& style) {
                    auto* label = new QLabel(text);
                    label->setTextFormat(Qt::PlainText);
                    label->setStyleSheet(style.css());
                    return label;
                },
                e.action);
        }
        for (QWidget* row : entry->build(menu, config)) {
            column->addWidget(row);
        }
    }
    return menu;
}

const QHash<QString, ConnectionTabPage::Handler>& ConnectionTabPage::handlers()
{
    static const QHash<QString, Handler> table = {
        {QStringLiteral("new_remote_desktop"),
         [](ConnectionTabPage& t, QVariant a) { return t.newRemoteDesktop(jsonObjectOf(a)); }},
        {QStringLiteral("disable_grab_keyboard"), [](ConnectionTabPage&, QVariant) { return reply(); }},
        {QStringLiteral("onDestroy"),
         [](ConnectionTabPage& t, QVariant) {
             t.m_controller->clear();
             return reply();
         }},
        {QStringLiteral("rebuild"),
         [](ConnectionTabPage& t, QVariant) {
             reloadCurrentWindow(t.m_ctx);
             return reply();
         }},
        {QStringLiteral("active_session"),
         [](ConnectionTabPage& t, QVariant a) {
             const bool found = t.m_controller->jumpToByKey(a.toString());
             if (found) {
                 windowOnTop(t.m_ctx, t.windowId());
             }
             return reply(found);
         }},
        {QStringLiteral("active_display_session"),
         [](ConnectionTabPage& t, QVariant a) {
             const QJsonObject args = jsonObjectOf(a);
             const bool found = t.m_controller->jumpToByKeyAndDisplay(args.value(QStringLiteral("id")).toString(),
                                                                      args.value(QStringLiteral("display")).toInt());
             if (found) {
                 windowOnTop(t.m_ctx, t.windowId());
             }
             return reply(found);
         }},
        {QStringLiteral("get_remote_list"),
         [](ConnectionTabPage& t, QVariant) {
             QStringList keys;
             for (const TabInfo& tab : t.m_controller->tabs()) {
                 keys << tab.key;
             }
             return reply(keys.join(QLatin1Char(',')));
         }},
        {QStringLiteral("get_session_id_list"),
         [](ConnectionTabPage& t, QVariant) {
             QStringList items;
             for (const TabInfo& tab : t.m_controller->tabs()) {
                 const RemotePage* p = qobject_cast<RemotePage*>(tab.page.data());
                 items << tab.key + QLatin1Char(',') +
                              (p ? p->sessionId().toString(QUuid::WithoutBraces) : QString());
             }
             return reply(items.join(QLatin1Char(';')));
         }},
        {QStringLiteral("get_cached_session_data"),
         [](ConnectionTabPage& t, QVariant a) {
             const QJsonObject args = jsonObjectOf(a);
             const QString peer = args.value(QStringLiteral("id")).toString();
             const RemotePage* p = t.page(peer);
             if (!p || !p->ffi()) {
                 qCWarning(lcWindows).noquote()
                     << QStringLiteral("Failed to get cached session data: no tab of %1 in this window").arg(peer);
                 return reply();
             }
             const QString data = p->ffi()->ffiModel.cachedPeerData.toString();
             if (args.value(QStringLiteral("close")).toBool()) {
                 // The session lives on in the window that asked.
                 closeSessionOnDispose(t.m_ctx).insert(peer, false);
                 t.m_controller->closeBy(peer);
             }
             return reply(data);
         }},
        {QStringLiteral("remote_window_coords"),
         [](ConnectionTabPage& t, QVariant) {
             const TabInfo* selected = t.m_controller->selectedTab();
             RemotePage* p = selected ? qobject_cast<RemotePage*>(selected->page.data()) : nullptr;
             if (!p || !p->ffi() || !p->ffi()->ffiModel.rect) {
                 return reply();
             }
             const std::optional<QRect> frame = t.m_ctx.stateGlobal().windowOperations().frame(t.windowId());
             if (!frame) {
                 qCWarning(lcWindows).noquote()
                     << QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(t.windowId());
                 return reply();
             }
             const std::optional<QString> json = remoteWindowCoordsOf(*p->ffi(), QRectF(*frame));
             return json ? reply(*json) : reply();
         }},
        {QStringLiteral("set_fullscreen"),
         [](ConnectionTabPage& t, QVariant a) {
             t.m_ctx.stateGlobal().setFullscreen(a.toString() == QLatin1String("true"));
             return reply();
         }},
    };
    return table;
}

QCoro::Task<QVariant> ConnectionTabPage::handleCall(QString method, QVariant argument, int fromWindowId)
{
    // The new session's argument carries its password: the line leaves it out.
    const bool secret = method == QLatin1String("new_remote_desktop");
    qCInfo(lcWindows).noquote() << (secret ? QStringLiteral("%1 call %2 from window %3").arg(kPrefix, method).arg(fromWindowId)
                                           : windowCallLogLine(kPrefix, method, argument, fromWindowId));
    QPointer<ConnectionTabPage> self(this);
    QVariant result;
    if (const auto it = handlers().constFind(method); it != handlers().constEnd()) {
        result = co_await it.value()(*this, std::move(argument));
    }
    static const QStringList uncounted = {QStringLiteral("active_session"), QStringLiteral("active_display_session"),
                                          QStringLiteral("get_remote_list"), QStringLiteral("get_session_id_list")};
    if (self && !uncounted.contains(method)) {
        setCount();
    }
    co_return result;
}

QCoro::Task<QVariant> ConnectionTabPage::newRemoteDesktop(QJsonObject arguments)
{
    const QString peer = arguments.value(QStringLiteral("id")).toString();
    const int tabsBefore = m_controller->length();
    // Checked before the window moves: a malformed session id adds nothing.
    (void)RemotePageArgs::fromJson(arguments);
    QPointer<ConnectionTabPage> self(this);
    QTimer::singleShot(0, this, [self, peer, tabsBefore, arguments] {
        if (self) {
            runDetached(self->placeAfterNewConnection(peer, tabsBefore, arguments),
                        QStringLiteral("Failed to place the window: "));
        }
    });
    addTab(arguments);
    co_return QVariant();
}

QCoro::Task<void> ConnectionTabPage::placeAfterNewConnection(QString peerId, int tabsBefore, QJsonObject arguments)
{
    QPointer<ConnectionTabPage> self(this);
    StateGlobal& state = m_ctx.stateGlobal();
    if (state.fullscreen()) {
        state.windowOperations().setFullscreen(windowId(), false);
        state.setFullscreen(false, false);
    }
    const QJsonValue display = arguments.value(QStringLiteral("display"));
    const std::optional<int> d = display.isDouble() ? std::optional<int>(display.toInt()) : std::nullopt;
    const std::optional<ScreenRect> rect = parseParamScreenRect(arguments);
    co_await setNewConnectWindowFrame(m_ctx, windowId(), peerId, tabsBefore, WindowType::RemoteDesktop, d, rect);
    if (!self) {
        co_return;
    }
    QTimer::singleShot(kOnTopDelayMs, this, [self] {
        if (self) {
            windowOnTop(self->m_ctx, self->windowId());
        }
    });
}

DesktopRemoteScreen::DesktopRemoteScreen(WindowContext& ctx, QJsonObject params, QWidget* parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(QStringLiteral("desktopRemoteScreen"));
    ctx.engine().mainInitInputSource();
    ctx.stateGlobal().getInputSource(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabPage = new ConnectionTabPage(ctx, m_params, this);
    layout->addWidget(m_tabPage);
}
