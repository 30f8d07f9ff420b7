/*
 * Holds the tab-page logic shared by session windows, with a SessionTabKind supplying the per-kind
 * window type, page factory, menu keys and cleanup. SessionTabPageCore owns the tab controller,
 * parented to the host widget, and adds one tab per peer. It keeps the global remote count equal
 * to the tab count, retitles the window and resets unread chat on selection, and starts closing
 * the window when the last tab goes. Calls from other windows arrive through handleCall, which
 * routes the kind's new-session method to newSession and every other method through a static
 * table. Free functions build the tab tooltip and the tab menu's text keys.
 */
#include "desktop/screen/session_tab_page.h"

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
#include "common/outside_text.h"
#include "common/shared_state.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/toast.h"
#include "common/widgets/unread_badge.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "desktop/pages/session_page_parts.h"
#include "models/session_dialogs.h"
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

// Number of fingerprint characters on the first tooltip line.
constexpr int kFingerprintLine = 40;

// Parses a call argument sent as JSON text; anything that does not parse as an object, an array
// included, gives an empty object.
QJsonObject jsonObjectOf(const QVariant& v)
{
    return QJsonDocument::fromJson(v.toString().toUtf8()).object();
}

// Already completed task holding v; the table handlers and guarded callbacks answer with it.
QCoro::Task<QVariant> reply(QVariant v = {})
{
    co_return v;
}

bool granted(const std::optional<bool>& permission)
{
    // A permission that is not reported counts as granted; only an explicit false denies.
    return permission.value_or(true);
}

// Dereferences the model's permissions pointer, so it must be set; an absent name gives nullopt,
// which granted() treats as allowed.
std::optional<bool> permissionOf(const FFI& ffi, const QString& name)
{
    const auto& p = *ffi.ffiModel.permissions;
    return p.contains(name) ? std::optional<bool>(p.value(name)) : std::nullopt;
}

} // namespace

// Splits only once: a 100-character fingerprint becomes its first 40 characters, a newline, then
// the remaining 60, with no further breaks.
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
    // The secure flag is true only for the exact string "secure", and the second flag is true when
    // direct is empty; an empty fingerprint shows N/A.
    return getConnectionText(ctx, secure == QLatin1String("secure"), direct.isEmpty(), streamType) +
           QLatin1Char('\n') + translate(ctx, QStringLiteral("Fingerprint")) + QStringLiteral(":\n") +
           (fingerprint.isEmpty() ? QStringLiteral("N/A") : breakFingerprint(fingerprint));
}

// Example: two tabs, toolbar shown, no permissions reported, platform "Windows", not view-only and
// SAS off give Hide Toolbar, Move tab to new window, Restart remote device, Insert Lock, a
// divider, Copy Fingerprint and Close. Ctrl+Alt+Del additionally needs Linux or SAS enabled.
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
    // The empty string is the divider marker that tabMenuEntries turns into a divider entry.
    keys << QString() << QStringLiteral("Copy Fingerprint") << QStringLiteral("Close");
    return keys;
}

// The camera menu keeps only the toolbar toggle, the move entry and the fixed tail; permissions,
// platform and view-only are not consulted.
QStringList viewCameraTabMenuTextKeys(const RemoteTabMenuFacts& f)
{
    QStringList keys;
    keys << (f.toolbarHidden ? QStringLiteral("Show Toolbar") : QStringLiteral("Hide Toolbar"));
    if (f.tabCount > 1) {
        keys << QStringLiteral("Move tab to new window");
    }
    keys << QString() << QStringLiteral("Copy Fingerprint") << QStringLiteral("Close");
    return keys;
}

SessionTabPageCore::SessionTabPageCore(WindowContext& ctx, QJsonObject params, std::unique_ptr<SessionTabKind> kind,
                                       QWidget* host, QWidget* tail)
    : QObject(host)
    , m_ctx(ctx)
    , m_params(std::move(params))
    , m_kind(std::move(kind))
    // The host's child, after this one: it outlives the core's destructor, which unhooks it.
    , m_controller(new DesktopTabController(ctx, m_kind->tabType(), host))
{
    ctx.registry().put(m_controller);
    // Initialised here so that setCount can find the state later.
    RemoteCountState::init(ctx);
    // A screen rect in the start parameters moves the window there and may make it fullscreen; it
    // also suppresses the delayed position restore below.
    const std::optional<ScreenRect> screenRect = parseParamScreenRect(m_params);
    m_startedOnScreenRect = screenRect.has_value();
    tryMoveToScreenAndSetFullscreen(ctx, screenRect);
    // Hooked before the start tab is added, so a selection reported while adding it already sets
    // the title and session.
    m_controller->onSelected = [this](const QString& key) { onSelected(key); };
    if (m_params.value(QStringLiteral("id")).isString()) {
        // Any exception while building the start tab is logged and leaves the window without a
        // tab; the constructor still completes.
        try {
            addTab(m_params);
        } catch (const std::exception& e) {
            qCWarning(lcWindows).noquote() << "Failed to open the session: " + QString::fromUtf8(e.what());
        }
    }
    // Hooked only after the start tab is in place.
    m_controller->onRemoved = [this](int, const QString& key) { onRemoveId(key); };
    QPointer<SessionTabPageCore> self(this);
    if (MultiWindowHost* windows = MultiWindowHost::of(ctx)) {
        // The handler holds a guarded pointer and answers with an empty reply once the core is
        // gone.
        windows->setCallHandler(windowId(), [self](QString method, QVariant argument, int from) {
            return self ? self->handleCall(std::move(method), std::move(argument), from) : reply();
        });
    }

    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    // Every builder and the close handler hold only a guarded pointer: once the core is gone, tabs
    // and menus build nothing and the close button answers true.
    m_tab = new DesktopTab(
        *m_controller,
        DesktopTabOptions{
            .tabBuilder = [self](const QString& key, QWidget* icon, QWidget* label, TabThemeConf) -> QWidget* {
                return self ? self->buildTab(key, icon, label) : nullptr;
            },
            .tabMenuBuilder = [self](const QString& key, std::function<void()> close) -> QWidget* {
                return self ? self->buildTabMenu(key, std::move(close)) : nullptr;
            },
            .tail = tail,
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
    addSubWindowResizeEdges(ctx, host);

    // Skipped when the window was placed from a screen rect. Otherwise it runs on the next
    // event-loop turn and restores the position using the first tab's key, if any, and the
    // optional display number.
    if (!m_startedOnScreenRect) {
        QTimer::singleShot(0, this, [self] {
            if (!self) {
                return;
            }
            const TabInfo* first = self->m_controller->tabs().isEmpty() ? nullptr : &self->m_controller->tabs().first();
            const QJsonValue display = self->m_params.value(QStringLiteral("display"));
            runDetached(
                [](QCoro::Task<bool> t) -> QCoro::Task<void> { co_await t; }(restoreWindowPosition(
                    self->m_ctx, self->m_kind->windowType(), self->windowId(), first ? first->key : QString(),
                    display.isDouble() ? std::optional<int>(display.toInt()) : std::nullopt)),
                QStringLiteral("Failed to restore the window position: "));
        });
    }
}

SessionTabPageCore::~SessionTabPageCore()
{
    // Pages close their sessions as they go; no removal callback runs any more.
    m_controller->onRemoved = {};
    m_controller->onSelected = {};
}

int SessionTabPageCore::windowId() const
{
    const QJsonValue id = m_params.value(QStringLiteral("windowId"));
    // Only a JSON number counts; otherwise the context's own window id is used.
    return id.isDouble() ? id.toInt() : ownWindowId(m_ctx);
}

SessionTabPageView* SessionTabPageCore::page(const QString& key) const
{
    // Null when there is no tab for the key or its page does not implement SessionTabPageView.
    return dynamic_cast<SessionTabPageView*>(m_controller->widget(key));
}

void SessionTabPageCore::setCount()
{
    // Publishes this window's tab count; called after adds, removals and most calls.
    RemoteCountState::find(m_ctx).setValue(m_controller->length());
}

void SessionTabPageCore::addTab(const QJsonObject& arguments)
{
    // Parsed first: if it throws, no state, toolbar or page has been created yet.
    const SessionPageArgs args = SessionPageArgs::fromJson(arguments);
    const QString peer = args.id;
    ConnectionTypeState::init(m_ctx, peer);
    auto* toolbar = new ToolbarState(m_ctx.engine());
    // Mounted when the tab host takes it in; a page for an open tab is dropped unmounted.
    QWidget* page = m_kind->makePage(m_ctx, args, toolbar, m_controller);
    // The toolbar state is created without a parent and then reparented to the page, so it is
    // deleted with the page.
    toolbar->setParent(page);
    TabInfo tab{.key = peer,
                .label = peer,
                .selectedIcon = QStringLiteral("desktop_windows_sharp"),
                .unselectedIcon = QStringLiteral("desktop_windows_outlined"),
                .page = page};
    QPointer<SessionTabPageCore> self(this);
    // The close button goes through the audit check in closeTabChecked rather than removing the
    // tab directly; once the core is gone it does nothing.
    tab.onCloseButton = [self, peer] {
        if (self) {
            self->closeTabChecked(peer);
        }
    };
    m_controller->add(std::move(tab));
    setCount();
}

// Runs detached because the audit dialog is awaited. The controller is checked again after the
// dialog, since it may have been deleted meanwhile, and a cancelled dialog keeps the tab.
void SessionTabPageCore::closeTabChecked(const QString& key)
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

void SessionTabPageCore::onSelected(const QString& peerId)
{
    // Only a page with an FFI bundle has a session to make current.
    if (SessionTabPageView* p = page(peerId); p && p->ffi()) {
        runDetached(m_ctx.engine().setCurSessionId(p->sessionId()), QStringLiteral("Failed to set the current session: "));
    }
    m_ctx.stateGlobal().windowOperations().setTitle(windowId(), getWindowNameWithId(m_ctx, peerId));
    // The lookup throws while the peer's chat count is not registered, and the reset is then
    // skipped.
    try {
        UnreadChatCountState::find(m_ctx, peerId).setValue(0);
    } catch (const std::exception&) {
        // The page registers the peer's states when its tab takes it in.
    }
}

// Reached through onRemoved. When no tab remains, the close loop starts. The peer's connection
// type state and the kind's per-peer cleanup run either way, and the count is republished.
void SessionTabPageCore::onRemoveId(const QString& peerId)
{
    if (m_controller->length() == 0) {
        runDetached(loopCloseWindow(), QStringLiteral("Failed to close the window: "));
    }
    ConnectionTypeState::delete_(m_ctx, peerId);
    m_kind->tabRemoved(m_ctx, peerId);
    setCount();
}

// Repeats the close request up to kCloseAttempts times, sleeping kCloseIntervalMs between tries.
// It stops as soon as the core or the context is gone, a tab has been added again, or the shell
// window is missing or hidden.
QCoro::Task<void> SessionTabPageCore::loopCloseWindow()
{
    QPointer<SessionTabPageCore> self(this);
    // The context is guarded too, since it can be destroyed during the sleep.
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

// Answers whether the window may close. With exactly one tab the audit dialog runs first, and
// cancelling answers false. Zero or one tab is then cleared without further asking. With two or
// more, the confirm dialog runs only when enable-confirm-closing-tabs is set; without it all tabs
// close. If the core is destroyed during any await, the answer is false.
QCoro::Task<std::optional<bool>> SessionTabPageCore::handleWindowCloseButton()
{
    QPointer<SessionTabPageCore> self(this);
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
    // Length is read again because the tab set may have changed while the dialog was awaited.
    if (m_controller->length() <= 1) {
        m_controller->clear();
        co_return std::optional<bool>(true);
    }
    // Defaults to closing when the confirm option is off.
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

// Lays out the icon, a connection icon, the label and an unread badge in one row. The connection
// icon stays hidden until the peer's connection type is valid; it then shows a pixmap named from
// secure and direct and a tooltip with the fingerprint, refreshed when secure, direct, stream type
// or fingerprint changes.
QWidget* SessionTabPageCore::buildTab(const QString& key, QWidget* icon, QWidget* label)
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
    // The badge is left out when the peer's unread chat state is not registered yet.
    try {
        layout->addWidget(unreadMessageCountBuilder(&UnreadChatCountState::find(m_ctx, key), 16, 10, row));
    } catch (const std::exception&) {
    }
    connection->hide();
    // The refresh lambda is connected with the label as its context object, so Qt drops the
    // connections with the label; the QPointer also covers the direct call below.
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
        // Looked up on every refresh; a missing or invalid state hides the icon and resizes the
        // row.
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
        guard->setToolTip(plainToolTip(remoteTabToolTip(*ctx, secure, direct, type->streamType.value(), fingerprint)));
        if (guard->isHidden()) {
            guard->show();
            resized(row);
        }
    };
    // Connections are made only to the states that exist when the row is built.
    if (ConnectionType* type = m_ctx.registry().find<ConnectionType>(ConnectionTypeState::tag(key))) {
        for (ObservableText* t : {&type->secure, &type->direct, &type->streamType}) {
            connect(t, &ObservableText::valueChanged, connection, refresh);
        }
    }
    if (auto* fp = m_ctx.registry().find<ObservableText>(FingerprintState::tag(key))) {
        connect(fp, &ObservableText::valueChanged, connection, refresh);
    }
    // The first refresh sets the icon and tooltip from the current values.
    refresh();
    return row;
}

// Empty when the tab has no page or the page has no FFI bundle yet. The facts are read once here.
// Actions that need the toolbar, the bundle or the core check a guarded pointer first, while lock,
// Ctrl+Alt+Del and copy use the captured context pointer and session id directly.
QList<RemoteTabMenuEntry> SessionTabPageCore::tabMenuEntries(const QString& key, std::function<void()> closeMenu)
{
    QList<RemoteTabMenuEntry> entries;
    SessionTabPageView* p = page(key);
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
    QPointer<SessionTabPageCore> self(this);
    WindowContext* ctx = &m_ctx;
    const QUuid sid = ffi->sessionId();
    for (const QString& textKey : m_kind->menuTextKeys(facts)) {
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
            // Example: window 3, key "abc" and a session id give "3,abc,<session id without
            // braces>,<window type name>", sent to window 0 as move_tab_to_new_window.
            const QString argument = QStringLiteral("%1,%2,%3,%4")
                                         .arg(QString::number(windowId()), key, sid.toString(QUuid::WithoutBraces),
                                              windowTypeName(m_kind->windowType()));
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
            // The confirmation names this tab's own peer.
            action = [bundle, key, closeMenu] {
                closeMenu();
                if (bundle) {
                    runDetached(showRestartRemoteDevice(bundle->ffiModel.pi, key, bundle->sessionId(),
                                                        bundle->dialogManager),
                                QStringLiteral("Failed to restart the remote device: "));
                }
            };
        } else if (textKey == u"Insert Lock" || textKey == u"Insert Ctrl + Alt + Del") {
            // Both key combinations share one branch; the flag picks the engine call.
            const bool lock = textKey == u"Insert Lock";
            action = [ctx, sid, lock, closeMenu] {
                closeMenu();
                runDetached(lock ? ctx->engine().sessionLockScreen(sid) : ctx->engine().sessionCtrlAltDel(sid),
                            QStringLiteral("Failed to send the key combination: "));
            };
        } else if (textKey == u"Copy Fingerprint") {
            // Reads the fingerprint at click time, so it reflects the latest value; an
            // unregistered fingerprint copies as an empty string.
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
        // A key that matches no branch still gets an entry, with an empty action.
        entries << RemoteTabMenuEntry{textKey, action};
    }
    return entries;
}

QWidget* SessionTabPageCore::buildTabMenu(const QString& key, std::function<void()> closeMenu)
{
    // When the peer info is not set yet, closeMenu is queued for the next event-loop turn rather
    // than called here, and no menu is returned.
    SessionTabPageView* p = page(key);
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
            // Text keys are translated here, and each label is plain text.
            const QString text = translate(m_ctx, e.textKey);
            entry = std::make_shared<MenuEntryButton>(
                [text](const MenuTextStyle& style) {
                    auto* label = new QLabel(text);
                    label->setTextFormat(Qt::PlainText);
                    label->setStyleSheet(style.css());
                    return label;
                },
                e.action, QMargins(8, 0, 5, 0));
        }
        // Built by the tab host, which is in its window: the menu is not yet, and would take the
        // light theme's text colour.
        for (QWidget* row : entry->build(m_tab, config)) {
            column->addWidget(row);
        }
    }
    return menu;
}

// One table is built on first use and shared by every core. Each entry receives the core and the
// raw argument and answers with a completed task; disable_grab_keyboard is accepted and does
// nothing.
const QHash<QString, SessionTabPageCore::Handler>& SessionTabPageCore::handlers()
{
    static const QHash<QString, Handler> table = {
        {QStringLiteral("disable_grab_keyboard"), [](SessionTabPageCore&, QVariant) { return reply(); }},
        {QStringLiteral("onDestroy"),
         [](SessionTabPageCore& t, QVariant) {
             t.m_controller->clear();
             return reply();
         }},
        {QStringLiteral("rebuild"),
         [](SessionTabPageCore& t, QVariant) {
             reloadCurrentWindow(t.m_ctx);
             return reply();
         }},
        {QStringLiteral("active_session"),
         [](SessionTabPageCore& t, QVariant a) {
             // The argument is the tab key; the window is raised only when a tab was found, and
             // the found flag is the reply.
             const bool found = t.m_controller->jumpToByKey(a.toString());
             if (found) {
                 windowOnTop(t.m_ctx, t.windowId());
             }
             return reply(found);
         }},
        {QStringLiteral("active_display_session"),
         [](SessionTabPageCore& t, QVariant a) {
             const QJsonObject args = jsonObjectOf(a);
             // The third flag is true only for the view-camera window type.
             const bool found = t.m_controller->jumpToByKeyAndDisplay(
                 args.value(QStringLiteral("id")).toString(), args.value(QStringLiteral("display")).toInt(),
                 t.m_kind->windowType() == WindowType::ViewCamera);
             if (found) {
                 windowOnTop(t.m_ctx, t.windowId());
             }
             return reply(found);
         }},
        {QStringLiteral("get_remote_list"),
         [](SessionTabPageCore& t, QVariant) {
             QStringList keys;
             for (const TabInfo& tab : t.m_controller->tabs()) {
                 keys << tab.key;
             }
             // Example: tabs "a" and "b" give "a,b"; no tabs give an empty string.
             return reply(keys.join(QLatin1Char(',')));
         }},
        {QStringLiteral("get_session_id_list"),
         [](SessionTabPageCore& t, QVariant) {
             QStringList items;
             for (const TabInfo& tab : t.m_controller->tabs()) {
                 const auto* p = dynamic_cast<const SessionTabPageView*>(tab.page.data());
                 // Example: "a,<id>;b," when b's page lacks the view interface, which leaves its
                 // session id empty.
                 items << tab.key + QLatin1Char(',') +
                              (p ? p->sessionId().toString(QUuid::WithoutBraces) : QString());
             }
             return reply(items.join(QLatin1Char(';')));
         }},
        {QStringLiteral("get_cached_session_data"),
         [](SessionTabPageCore& t, QVariant a) {
             const QJsonObject args = jsonObjectOf(a);
             const QString peer = args.value(QStringLiteral("id")).toString();
             const SessionTabPageView* p = t.page(peer);
             if (!p || !p->ffi()) {
                 qCWarning(lcWindows).noquote()
                     << QStringLiteral("Failed to get cached session data: no tab of %1 in this window").arg(peer);
                 return reply();
             }
             // Read before any close, so the reply still carries the data when the tab is closed.
             const QString data = p->ffi()->ffiModel.cachedPeerData.toString();
             if (args.value(QStringLiteral("close")).toBool()) {
                 // The session lives on in the window that asked.
                 t.m_kind->closeSessionOnDispose(t.m_ctx).insert(peer, false);
                 t.m_controller->closeBy(peer);
             }
             return reply(data);
         }},
        {QStringLiteral("remote_window_coords"),
         [](SessionTabPageCore& t, QVariant) {
             const TabInfo* selected = t.m_controller->selectedTab();
             auto* p = selected ? dynamic_cast<SessionTabPageView*>(selected->page.data()) : nullptr;
             // Answers empty when the selected page has no FFI or no remote rect, or when the
             // window frame is unavailable.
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
         [](SessionTabPageCore& t, QVariant a) {
             // Only the exact string "true" turns fullscreen on; anything else turns it off.
             t.m_ctx.stateGlobal().setFullscreen(a.toString() == QLatin1String("true"));
             return reply();
         }},
    };
    return table;
}

QCoro::Task<QVariant> SessionTabPageCore::handleCall(QString method, QVariant argument, int fromWindowId)
{
    // The new session's argument carries its password: the line leaves it out.
    const QString prefix = m_kind->logPrefix();
    const bool opening = method == m_kind->newSessionMethod();
    // Example: a new_remote_desktop call from window 2 logs "[Remote Page] call new_remote_desktop
    // from window 2", without its argument.
    qCInfo(lcWindows).noquote() << (opening ? QStringLiteral("%1 call %2 from window %3").arg(prefix, method).arg(fromWindowId)
                                            : windowCallLogLine(prefix, method, argument, fromWindowId));
    QPointer<SessionTabPageCore> self(this);
    QVariant result;
    if (opening) {
        result = co_await newSession(jsonObjectOf(argument));
    } else if (const auto it = handlers().constFind(method); it != handlers().constEnd()) {
        result = co_await it.value()(*this, std::move(argument));
    }
    // Read-only queries and tab jumps leave the remote count alone. Every other call, unknown ones
    // included, republishes it, but only if the core survived the await.
    static const QStringList uncounted = {QStringLiteral("active_session"), QStringLiteral("active_display_session"),
                                          QStringLiteral("get_remote_list"), QStringLiteral("get_session_id_list")};
    if (self && !uncounted.contains(method)) {
        setCount();
    }
    co_return result;
}

QCoro::Task<QVariant> SessionTabPageCore::newSession(QJsonObject arguments)
{
    const QString peer = arguments.value(QStringLiteral("id")).toString();
    // Taken before addTab, so placement sees the count from before this session's tab.
    const int tabsBefore = m_controller->length();
    // Checked before the window moves: a malformed session id adds nothing.
    (void)SessionPageArgs::fromJson(arguments);
    QPointer<SessionTabPageCore> self(this);
    // Placement is deferred to the next event-loop turn, after addTab below has added the tab.
    QTimer::singleShot(0, this, [self, peer, tabsBefore, arguments] {
        if (self) {
            runDetached(self->placeAfterNewConnection(peer, tabsBefore, arguments),
                        QStringLiteral("Failed to place the window: "));
        }
    });
    addTab(arguments);
    co_return QVariant();
}

// Leaves global fullscreen first. setNewConnectWindowFrame then places the window from the earlier
// tab count, the optional display and the screen rect. The window is raised after kOnTopDelayMs if
// the core still exists.
QCoro::Task<void> SessionTabPageCore::placeAfterNewConnection(QString peerId, int tabsBefore, QJsonObject arguments)
{
    QPointer<SessionTabPageCore> self(this);
    StateGlobal& state = m_ctx.stateGlobal();
    if (state.fullscreen()) {
        state.windowOperations().setFullscreen(windowId(), false);
        state.setFullscreen(false, false);
    }
    const QJsonValue display = arguments.value(QStringLiteral("display"));
    const std::optional<int> d = display.isDouble() ? std::optional<int>(display.toInt()) : std::nullopt;
    const std::optional<ScreenRect> rect = parseParamScreenRect(arguments);
    co_await setNewConnectWindowFrame(m_ctx, windowId(), peerId, tabsBefore, m_kind->windowType(), d, rect);
    if (!self) {
        co_return;
    }
    QTimer::singleShot(kOnTopDelayMs, this, [self] {
        if (self) {
            windowOnTop(self->m_ctx, self->windowId());
        }
    });
}

// Initialises the engine's input source, then reads it into the global state; DesktopRemoteScreen
// calls this before building its tab page.
void initWindowInputSource(WindowContext& ctx)
{
    ctx.engine().mainInitInputSource();
    ctx.stateGlobal().getInputSource(true);
}
