// The menus of the peer cards, one per kind, their actions, and the RDP settings and "Exist in"
// dialogs.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "common/detached.h"
#include "common/outside_text.h"
#include "common/options.h"
#include "common/peer_card_rules.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "desktop/widgets/peer_card.h"
#include "desktop/widgets/peer_dialogs.h"
#include "desktop/widgets/popup_menu.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "utils/uni_links.h"

namespace {

// Peer option key that the relay switch reads and writes; option2bool and bool2option convert its
// stored text using the same key.
const QString kRelayKey = QStringLiteral("force-always-relay");
// Login method given to every entry of the "Request approval" submenu, in place of the default
// empty one.
const QString kRequestApproval = QStringLiteral("request-approval");
// Appended after translation, so the suffix itself is never translated.
const QString kBeta = QStringLiteral(" (beta)");

// Translates a Latin-1 key, which is how every menu title in this file is looked up.
QString tx(WindowContext& ctx, const char* key)
{
    return translate(ctx, QString::fromLatin1(key));
}

void toastSuccessful(WindowContext& ctx)
{
    showToast(ctx, translate(ctx, QStringLiteral("Successful")));
}

// A row's content: the text, and an icon at the right scaled to 0.8.
QWidget* entryContent(const QString& text, const MenuTextStyle& style, const QString& icon, const QColor& color)
{
    // The widget is returned without a parent. The label is plain text, so a peer name containing
    // markup is shown literally. An invalid colour, the default from button(), keeps the style's
    // own colour.
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* label = new QLabel(text, content);
    label->setObjectName(QStringLiteral("menuEntryText"));
    label->setTextFormat(Qt::PlainText);
    // A local copy, so the colour override never changes the style shared with the other entries.
    MenuTextStyle own = style;
    if (color.isValid()) {
        own.color = color;
    }
    label->setStyleSheet(own.css());
    row->addWidget(label);
    if (!icon.isEmpty()) {
        // The stretch pushes the icon to the row's right edge, whatever the text's width.
        row->addStretch(1);
        auto* glyph = new QLabel(content);
        glyph->setObjectName(QStringLiteral("menuEntryIcon"));
        glyph->setProperty("icon", icon);
        glyph->setPixmap(app_icons::pixmap(icon, own.color, 19, content->devicePixelRatioF()));
        row->addWidget(glyph);
    }
    return content;
}

// "RDP" with an edit button at the right: the text connects, the button opens the settings.
class RdpMenuEntry final : public MenuEntryBase {
public:
    RdpMenuEntry(QString text, QMargins padding, std::function<void()> connectAction, std::function<void()> editAction)
        : m_text(std::move(text))
        , m_padding(padding)
        , m_connect(std::move(connectAction))
        , m_edit(std::move(editAction))
    {
        // Either of the row's two buttons closes the menu.
        dismissOnClicked = true;
    }

    // Returns a single row. The connect text is left-padded by the menu padding, so it lines up
    // with the plain button entries.
    QList<QWidget*> build(QWidget* context, const MenuConfig& config) override
    {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("rdpMenuRow"));
        row->setMinimumHeight(qRound(config.itemHeight));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        auto* text = new QPushButton(row);
        text->setObjectName(QStringLiteral("rdpMenuConnect"));
        text->setFlat(true);
        text->setCursor(Qt::PointingHandCursor);
        text->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; border-radius: 0;"
                                           " text-align: left; padding: 0 0 0 %1px; %2 }"
                                           " QPushButton:hover { background: rgba(0, 113, 255, 30); }")
                                .arg(m_padding.left())
                                .arg(enabledStyle(context).css()));
        text->setText(m_text);
        text->setMinimumHeight(qRound(config.itemHeight));
        auto* edit = new QToolButton(row);
        edit->setObjectName(QStringLiteral("rdpMenuEdit"));
        edit->setAutoRaise(true);
        edit->setIcon(QIcon(app_icons::pixmap(QStringLiteral("edit"), enabledStyle(context).color, 19, row->devicePixelRatioF())));
        edit->setMinimumSize(40, 20);
        line->addWidget(text, 1);
        line->addWidget(edit);
        // The slots capture this, so they also hold a shared reference that keeps the entry alive
        // as long as its connections do.
        auto self = shared_from_this();
        // The row may already be gone when a slot runs. tryPop is then skipped, but the action
        // still runs.
        QPointer<QWidget> guard(row);
        // With the row as context, the connection is dropped when the row is destroyed.
        QObject::connect(text, &QPushButton::clicked, row, [this, self, guard] {
            if (guard) {
                tryPop(guard);
            }
            m_connect();
        });
        QObject::connect(edit, &QToolButton::clicked, row, [this, self, guard] {
            // The menu closes first, then the settings open over the window.
            if (guard) {
                tryPop(guard);
            }
            m_edit();
        });
        return {row};
    }

private:
    QString m_text;
    QMargins m_padding;
    std::function<void()> m_connect;
    std::function<void()> m_edit;
};

// Appends the id only when it is absent, so the list never gets a duplicate. The toast also
// appears when the peer was already a favourite. Each await is followed by a guard check because
// the window context can be destroyed while waiting.
QCoro::Task<void> storeFavAdded(WindowContext& ctx, QString id)
{
    QPointer<WindowContext> guard(&ctx);
    QStringList favs = co_await ctx.engine().mainGetFav();
    if (!guard) {
        co_return;
    }
    if (!favs.contains(id)) {
        favs << id;
        co_await ctx.engine().mainStoreFav(favs);
        if (!guard) {
            co_return;
        }
    }
    toastSuccessful(ctx);
}

// removeAll drops every copy of the id. The list is stored, and optionally reloaded, only when
// something was removed. The success toast shows either way.
QCoro::Task<void> storeFavRemoved(WindowContext& ctx, QString id, bool reload)
{
    QPointer<WindowContext> guard(&ctx);
    QStringList favs = co_await ctx.engine().mainGetFav();
    if (!guard) {
        co_return;
    }
    if (favs.removeAll(id) > 0) {
        co_await ctx.engine().mainStoreFav(favs);
        if (!guard) {
            co_return;
        }
        if (reload) {
            co_await ctx.engine().mainLoadFavPeers();
            if (!guard) {
                co_return;
            }
        }
    }
    toastSuccessful(ctx);
}

// An unchanged name does nothing. On the address-book tab the alias goes to the book model (when
// the FFI bundle exists) and then to the engine, with no toast and no reload. Every other tab sets
// the engine alias, toasts, and reloads the card's list if the card still exists.
QCoro::Task<void> applyRename(WindowContext& ctx, QPointer<BasePeerCard> card, QString id, PeerTabIndex tab,
                              QString oldName, QString newName)
{
    if (newName == oldName) {
        co_return;
    }
    QPointer<WindowContext> guard(&ctx);
    if (tab == PeerTabIndex::ab) {
        if (FFI* ffi = globalFFI(ctx)) {
            co_await ffi->abModel.changeAlias(newName, id);
            if (!guard) {
                co_return;
            }
        }
        co_await ctx.engine().mainSetPeerAlias(id, newName);
        co_return;
    }
    co_await ctx.engine().mainSetPeerAlias(id, newName);
    if (!guard) {
        co_return;
    }
    toastSuccessful(ctx);
    if (card) {
        card->_update();
    }
}

// The starting name comes from the card's virtual _getAlias, so an address-book card starts from
// the book's alias. The dialog's callback launches applyRename detached, holding a guarded pointer
// to the card, not the card itself.
QCoro::Task<void> renameFlow(WindowContext& ctx, QPointer<BasePeerCard> card, QString id, PeerTabIndex tab)
{
    if (!card) {
        co_return;
    }
    QPointer<WindowContext> guard(&ctx);
    const QString oldName = co_await card->_getAlias(id);
    if (!guard) {
        co_return;
    }
    // Named first: GCC 12 destroys a lambda written inside a co_await expression twice.
    std::function<void(QString)> apply = [&ctx, card, id, tab, oldName](QString newName) {
        runDetached(applyRename(ctx, card, id, tab, oldName, std::move(newName)), QStringLiteral("Failed to rename: "));
    };
    auto shown = renameDialog(ctx, oldName, std::move(apply));
    co_await std::move(shown);
}

// The book's personal hash password is cleared first; its result alone decides the feedback. The
// engine's saved password is forgotten in every case. Example: on the recent tab, if the book call
// returns false, no toast appears; on the address-book tab the same result shows a failure toast.
QCoro::Task<void> forgetPassword(WindowContext& ctx, QString id, PeerTabIndex tab)
{
    QPointer<WindowContext> guard(&ctx);
    FFI* ffi = globalFFI(ctx);
    bool changed = false;
    if (ffi) {
        changed = co_await ffi->abModel.changePersonalHashPassword(id, QString());
        if (!guard) {
            co_return;
        }
    }
    co_await ctx.engine().mainForgetPassword(id);
    if (!guard) {
        co_return;
    }
    if (changed) {
        toastSuccessful(ctx);
    } else if (tab == PeerTabIndex::ab) {
        showFailedToast(ctx);
    }
}

// Each tab removes the peer from its own store and reloads that list detached. On the favourites
// tab, an id that was not in the list is neither stored nor reloaded but still toasts. The
// address-book tab returns after deleting, with no toast. The group tab removes nothing yet still
// toasts.
QCoro::Task<void> removePeer(WindowContext& ctx, QString id, PeerTabIndex tab)
{
    QPointer<WindowContext> guard(&ctx);
    talvoren::TalvorenImpl& engine = ctx.engine();
    switch (tab) {
    case PeerTabIndex::recent:
        co_await engine.mainRemovePeer(id);
        if (!guard) {
            co_return;
        }
        runDetached(engine.mainLoadRecentPeers(), QStringLiteral("Failed to reload the recent peers: "));
        break;
    case PeerTabIndex::fav: {
        QStringList favs = co_await engine.mainGetFav();
        if (!guard) {
            co_return;
        }
        if (favs.removeAll(id) > 0) {
            co_await engine.mainStoreFav(favs);
            if (!guard) {
                co_return;
            }
            runDetached(engine.mainLoadFavPeers(), QStringLiteral("Failed to reload the favourite peers: "));
        }
        break;
    }
    case PeerTabIndex::lan:
        co_await engine.mainRemoveDiscovered(id);
        if (!guard) {
            co_return;
        }
        runDetached(engine.mainLoadLanPeers(), QStringLiteral("Failed to reload the discovered peers: "));
        break;
    case PeerTabIndex::ab:
        if (FFI* ffi = globalFFI(ctx)) {
            // Named first: GCC 12 mishandles a braced list inside a co_await expression.
            const QStringList ids{id};
            co_await ffi->abModel.deletePeers(ids);
        }
        co_return;
    case PeerTabIndex::group:
        break;
    }
    if (guard) {
        toastSuccessful(ctx);
    }
}

QCoro::Task<void> createShortcut(WindowContext& ctx, QString id)
{
    QPointer<WindowContext> guard(&ctx);
    co_await ctx.engine().mainCreateShortcut(id);
    if (guard) {
        toastSuccessful(ctx);
    }
}

// Without the FFI bundle no dialog appears. books is already one comma-joined string, shown as
// plain text. OK, Enter and Escape all close the dialog, and its bool result is ignored.
QCoro::Task<void> showExistIn(WindowContext& ctx, QString books)
{
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        co_return;
    }
    DialogBuilder<bool> builder = [&ctx, books](const DialogSetState&, const DialogClose<bool>& close,
                                                QWidget*) -> QWidget* {
        auto* title = new QLabel(translate(ctx, QStringLiteral("Exist in")));
        title->setObjectName(QStringLiteral("dialogTitleText"));
        auto* content = new QLabel(outsideText(books, TextLines::many));
        content->setObjectName(QStringLiteral("existInBooks"));
        content->setTextFormat(Qt::PlainText);
        content->setWordWrap(true);
        QPushButton* ok = dialogButton(ctx, QStringLiteral("OK"), close.asAction(),
                                       {.icon = QIcon(app_icons::pixmap(QStringLiteral("check_circle"), Qt::white, 16))});
        ok->setObjectName(QStringLiteral("okButton"));
        return new CustomAlertDialog(ctx, {.title = title,
                                           .content = content,
                                           .actions = QList<QWidget*>{ok},
                                           .contentMaxWidth = 500,
                                           .onSubmit = close.asAction(),
                                           .onCancel = close.asAction()});
    };
    co_await ffi->dialogManager.show<bool>(std::move(builder));
}

} // namespace

// ---- entries shared by every kind

MenuEntryPtr BasePeerCard::divider() const
{
    return std::make_shared<MenuEntryDivider>();
}

// The content is built from whichever text style the menu passes. text, icon and colour are
// captured by value, so the entry does not depend on the caller's strings.
MenuEntryPtr BasePeerCard::button(const QString& text, std::function<void()> action, const QString& icon,
                                  const QColor& color)
{
    return std::make_shared<MenuEntryButton>(
        [text, icon, color](const MenuTextStyle& style) { return entryContent(text, style, icon, color); },
        std::move(action), m_menuPadding, true);
}

// Logged in means a non-empty user name in the user model. Without the FFI bundle the result is
// false.
bool BasePeerCard::loggedIn() const
{
    FFI* ffi = globalFFI(m_ctx);
    return ffi && !ffi->userModel.userName.value().isEmpty();
}

// The action holds the context by reference and copies of the peer and tab, so it still works
// after the card is rebuilt. For run-as-admin, the terminal environment is set before the
// connection starts.
MenuEntryPtr BasePeerCard::_connectCommonAction(const QString& title, PeerConnectKind kind, bool isTerminalRunAsAdmin)
{
    WindowContext& ctx = m_ctx;
    const Peer target = m_peer;
    const PeerTabIndex tab = m_tab;
    return button(title, [&ctx, target, tab, kind, isTerminalRunAsAdmin] {
        if (isTerminalRunAsAdmin) {
            setEnvTerminalAdmin(ctx);
        }
        runDetached(connectInPeerTab(ctx, target, tab, kind), QStringLiteral("Failed to connect: "));
    });
}

// With an alias, the id is appended so the entry names the exact peer. Example: alias "Office", id
// "123" gives "Connect 123".
MenuEntryPtr BasePeerCard::_connectAction()
{
    QString text = tx(m_ctx, "Connect");
    if (!m_peer.alias.isEmpty()) {
        text += QStringLiteral(" ") + m_peer.id;
    }
    return _connectCommonAction(text, {});
}

MenuEntryPtr BasePeerCard::_transferFileAction()
{
    return _connectCommonAction(tx(m_ctx, "Transfer file"), {.isFileTransfer = true});
}

MenuEntryPtr BasePeerCard::_viewCameraAction()
{
    return _connectCommonAction(tx(m_ctx, "View camera"), {.isViewCamera = true});
}

MenuEntryPtr BasePeerCard::_terminalAction()
{
    return _connectCommonAction(tx(m_ctx, "Terminal") + kBeta, {.isTerminal = true});
}

MenuEntryPtr BasePeerCard::_terminalRunAsAdminAction()
{
    return _connectCommonAction(tx(m_ctx, "Terminal (Run as administrator)") + kBeta, {.isTerminal = true}, true);
}

MenuEntryPtr BasePeerCard::_tcpTunnelingAction()
{
    return _connectCommonAction(tx(m_ctx, "TCP tunneling"), {.isTcpTunneling = true});
}

// The text connects over RDP directly; the edit button opens the per-peer RDP settings dialog for
// the same id.
MenuEntryPtr BasePeerCard::_rdpAction()
{
    WindowContext& ctx = m_ctx;
    const Peer target = m_peer;
    const PeerTabIndex tab = m_tab;
    return std::make_shared<RdpMenuEntry>(
        tx(ctx, "RDP"), m_menuPadding,
        [&ctx, target, tab] {
            runDetached(connectInPeerTab(ctx, target, tab, {.isRDP = true}), QStringLiteral("Failed to connect: "));
        },
        [&ctx, id = target.id] { runDetached(_rdpDialog(ctx, id), QStringLiteral("Failed to show the RDP settings: ")); });
}

// Uses the same platform rules as the connection menu, but RDP here is a plain button with no
// settings. Counts: Windows gives 7 entries, Android 4, and any other platform, including an empty
// one, 5.
MenuEntryPtr BasePeerCard::_requestApprovalAction()
{
    const bool windows = m_peer.platform == QLatin1String("Windows");
    QList<MenuEntryPtr> entries{
        _connectCommonAction(tx(m_ctx, "Connect"), {.loginMethod = kRequestApproval}),
        _connectCommonAction(tx(m_ctx, "Transfer file"), {.isFileTransfer = true, .loginMethod = kRequestApproval}),
        _connectCommonAction(tx(m_ctx, "View camera"), {.isViewCamera = true, .loginMethod = kRequestApproval}),
        _connectCommonAction(tx(m_ctx, "Terminal") + kBeta, {.isTerminal = true, .loginMethod = kRequestApproval}),
    };
    if (windows) {
        entries << _connectCommonAction(tx(m_ctx, "Terminal (Run as administrator)") + kBeta,
                                        {.isTerminal = true, .loginMethod = kRequestApproval}, true);
    }
    if (m_peer.platform != QLatin1String("Android")) {
        entries << _connectCommonAction(tx(m_ctx, "TCP tunneling"),
                                        {.isTcpTunneling = true, .loginMethod = kRequestApproval});
    }
    if (windows) {
        entries << _connectCommonAction(tx(m_ctx, "RDP"), {.isRDP = true, .loginMethod = kRequestApproval});
    }
    return std::make_shared<MenuEntrySubMenu>(tx(m_ctx, "Request approval"), entries, m_menuPadding);
}

// The switch reads its state through read and stores it through write. Both tasks hold only a
// guarded context, so after the window closes read reports false and write does nothing.
MenuEntryPtr BasePeerCard::_forceAlwaysRelayAction()
{
    WindowContext* ctx = &m_ctx;
    QPointer<WindowContext> guard(ctx);
    const QString id = m_peer.id;
    auto read = [guard, id]() -> QCoro::Task<bool> {
        if (!guard) {
            co_return false;
        }
        const QString value = co_await guard->engine().mainGetPeerOption(id, kRelayKey);
        co_return option2bool(kRelayKey, value);
    };
    auto write = [guard, id](bool on) -> QCoro::Task<void> {
        if (!guard) {
            co_return;
        }
        co_await guard->engine().mainSetPeerOption(id, kRelayKey, bool2option(*guard, kRelayKey, on));
        if (guard) {
            toastSuccessful(*guard);
        }
    };
    return std::make_shared<MenuEntrySwitch>(tx(m_ctx, "Always connect via relay"), read, write, m_menuPadding, true);
}

// Order on Windows: Connect, Transfer file, View camera, Terminal, Terminal as administrator, TCP
// tunneling, RDP, divider, Request approval, the relay switch. There is no await inside; it is a
// task only to match the kinds' builders.
QCoro::Task<QList<MenuEntryPtr>> BasePeerCard::_buildConnectionMenuItems()
{
    const bool windows = m_peer.platform == QLatin1String("Windows");
    QList<MenuEntryPtr> items{_connectAction(), _transferFileAction(), _viewCameraAction(), _terminalAction()};
    if (windows) {
        items << _terminalRunAsAdminAction();
    }
    if (m_peer.platform != QLatin1String("Android")) {
        items << _tcpTunnelingAction();
    }
    if (windows) {
        items << _rdpAction();
    }
    items << divider() << _requestApprovalAction() << _forceAlwaysRelayAction();
    co_return items;
}

MenuEntryPtr BasePeerCard::_createShortCutAction()
{
    WindowContext& ctx = m_ctx;
    return button(tx(ctx, "Create desktop shortcut"), [&ctx, id = m_peer.id] {
        runDetached(createShortcut(ctx, id), QStringLiteral("Failed to create the desktop shortcut: "));
    });
}

// The guarded card pointer lets the rename reload the card's list only if the card still exists
// when the rename finishes.
MenuEntryPtr BasePeerCard::_renameAction()
{
    WindowContext& ctx = m_ctx;
    QPointer<BasePeerCard> self(this);
    return button(tx(ctx, "Rename"), [&ctx, self, id = m_peer.id, tab = m_tab] {
        runDetached(renameFlow(ctx, self, id, tab), QStringLiteral("Failed to rename: "));
    });
}

MenuEntryPtr BasePeerCard::_unrememberPasswordAction()
{
    WindowContext& ctx = m_ctx;
    return button(tx(ctx, "Forget Password"), [&ctx, id = m_peer.id, tab = m_tab] {
        runDetached(forgetPassword(ctx, id, tab), QStringLiteral("Failed to forget the password: "));
    });
}

MenuEntryPtr BasePeerCard::_addFavAction()
{
    WindowContext& ctx = m_ctx;
    return button(
        tx(ctx, "Add to Favorites"),
        [&ctx, id = m_peer.id] { runDetached(storeFavAdded(ctx, id), QStringLiteral("Failed to add a favourite: ")); },
        QStringLiteral("star_border"));
}

MenuEntryPtr BasePeerCard::_rmFavAction(bool reloadFavourites)
{
    WindowContext& ctx = m_ctx;
    return button(
        tx(ctx, "Remove from Favorites"),
        [&ctx, id = m_peer.id, reloadFavourites] {
            runDetached(storeFavRemoved(ctx, id, reloadFavourites), QStringLiteral("Failed to remove a favourite: "));
        },
        QStringLiteral("star"));
}

MenuEntryPtr BasePeerCard::_addToAb()
{
    WindowContext& ctx = m_ctx;
    // The peer is copied into the action, so the dialog receives it even if the card is gone.
    return button(tx(ctx, "Add to address book"), [&ctx, target = m_peer] { addPeersToAbDialog(ctx, {target}); });
}

// The confirmation title is built now from the display name, e.g. Delete "Office"?. The dialog
// runs submit, which returns removePeer's task for this id and tab.
MenuEntryPtr BasePeerCard::_removeAction()
{
    WindowContext& ctx = m_ctx;
    const QString title = tx(ctx, "Delete") + QStringLiteral(" \"") + peerDisplayName(m_peer) + QStringLiteral("\"?");
    return button(
        tx(ctx, "Delete"),
        [&ctx, id = m_peer.id, tab = m_tab, title] {
            auto submit = [&ctx, id, tab]() -> QCoro::Task<void> { return removePeer(ctx, id, tab); };
            runDetached(deleteConfirmDialog(ctx, submit, title), QStringLiteral("Failed to delete: "));
        },
        QStringLiteral("delete_forever"), QColor(0xE5, 0x39, 0x35));
}

MenuEntryPtr BasePeerCard::_wolAction()
{
    WindowContext& ctx = m_ctx;
    return button(tx(ctx, "WOL"), [&ctx, id = m_peer.id] {
        runDetached(ctx.engine().mainWol(id), QStringLiteral("Failed to wake the peer: "));
    });
}

// ---- the kinds

RecentPeerCard::RecentPeerCard(WindowContext& ctx, Peer peer, PeerTabIndex tab, QMargins menuPadding, QWidget* parent)
    : BasePeerCard(ctx, std::move(peer), tab, menuPadding, parent)
{
}

// Both awaits come before the card check, since the entry helpers below read the card's members. A
// vanished card yields an empty menu. The recent list does not show favourites, so removing one
// does not reload them.
QCoro::Task<QList<MenuEntryPtr>> RecentPeerCard::_buildMenuItems()
{
    QPointer<RecentPeerCard> self(this);
    QList<MenuEntryPtr> items = co_await _buildConnectionMenuItems();
    const bool hasPassword = co_await context().engine().mainPeerHasPassword(peer().id);
    if (!self) {
        co_return {};
    }
    const QStringList favs = co_await context().engine().mainGetFav();
    if (!self) {
        co_return {};
    }
    items << divider() << _createShortCutAction() << _renameAction();
    if (hasPassword) {
        items << _unrememberPasswordAction();
    }
    items << (favs.contains(peer().id) ? _rmFavAction(false) : _addFavAction());
    if (loggedIn()) {
        items << _addToAb();
    }
    items << divider() << _removeAction();
    co_return items;
}

void RecentPeerCard::_update()
{
    runDetached(context().engine().mainLoadRecentPeers(), QStringLiteral("Failed to reload the recent peers: "));
}

FavoritePeerCard::FavoritePeerCard(WindowContext& ctx, Peer peer, PeerTabIndex tab, QMargins menuPadding,
                                   QWidget* parent)
    : BasePeerCard(ctx, std::move(peer), tab, menuPadding, parent)
{
}

// Every peer here is a favourite, so only removal is offered, and it reloads the favourites list
// this card belongs to.
QCoro::Task<QList<MenuEntryPtr>> FavoritePeerCard::_buildMenuItems()
{
    QPointer<FavoritePeerCard> self(this);
    QList<MenuEntryPtr> items = co_await _buildConnectionMenuItems();
    const bool hasPassword = co_await context().engine().mainPeerHasPassword(peer().id);
    if (!self) {
        co_return {};
    }
    items << divider() << _createShortCutAction() << _renameAction();
    if (hasPassword) {
        items << _unrememberPasswordAction();
    }
    items << _rmFavAction(true);
    if (loggedIn()) {
        items << _addToAb();
    }
    items << divider() << _removeAction();
    co_return items;
}

void FavoritePeerCard::_update()
{
    runDetached(context().engine().mainLoadFavPeers(), QStringLiteral("Failed to reload the favourite peers: "));
}

DiscoveredPeerCard::DiscoveredPeerCard(WindowContext& ctx, Peer peer, PeerTabIndex tab, QMargins menuPadding,
                                       QWidget* parent)
    : BasePeerCard(ctx, std::move(peer), tab, menuPadding, parent)
{
}

// Discovered peers get WOL but no rename or password entries.
QCoro::Task<QList<MenuEntryPtr>> DiscoveredPeerCard::_buildMenuItems()
{
    QPointer<DiscoveredPeerCard> self(this);
    QList<MenuEntryPtr> items = co_await _buildConnectionMenuItems();
    const QStringList favs = co_await context().engine().mainGetFav();
    if (!self) {
        co_return {};
    }
    items << divider() << _wolAction() << _createShortCutAction();
    items << (favs.contains(peer().id) ? _rmFavAction(false) : _addFavAction());
    if (loggedIn()) {
        items << _addToAb();
    }
    items << divider() << _removeAction();
    co_return items;
}

AddressBookPeerCard::AddressBookPeerCard(WindowContext& ctx, Peer peer, PeerTabIndex tab, QMargins menuPadding,
                                         QWidget* parent)
    : BasePeerCard(ctx, std::move(peer), tab, menuPadding, parent)
{
}

// An empty alias is returned when there is no FFI bundle or the id is not in the current book.
QCoro::Task<QString> AddressBookPeerCard::_getAlias(QString id)
{
    FFI* ffi = globalFFI(context());
    const auto found = ffi ? ffi->abModel.find(id) : std::nullopt;
    co_return found ? found->alias : QString();
}

// Whether the current book is writable gates rename, the password entries, tags, note and delete.
// A personal book offers forgetting only when the peer has a hash; a shared book offers its shared
// password instead. "Add to address book" appears only if some writable book remains. Example:
// writable books A and B with A current on the AB tab leaves B, so the entry shows; with only A it
// does not.
QCoro::Task<QList<MenuEntryPtr>> AddressBookPeerCard::_buildMenuItems()
{
    QPointer<AddressBookPeerCard> self(this);
    QList<MenuEntryPtr> items = co_await _buildConnectionMenuItems();
    if (!self) {
        co_return {};
    }
    FFI* ffi = globalFFI(context());
    const bool writable = ffi && ffi->abModel.current().canWrite();
    const bool personal = ffi && ffi->abModel.current().isPersonal();
    const bool hasTags = ffi && !ffi->abModel.current().tags.isEmpty();
    const QString bookName = ffi ? ffi->abModel.current().name() : QString();
    items << divider() << _createShortCutAction();
    if (writable) {
        items << _renameAction();
        if (personal && !peer().hash.isEmpty()) {
            items << _unrememberPasswordAction();
        }
        if (!personal) {
            items << _changeSharedAbPassword();
        }
        if (hasTags) {
            items << _editTagAction();
        }
        items << _editNoteAction();
    }
    QStringList targets = ffi ? ffi->abModel.addressBooksCanWrite() : QStringList{};
    if (ffi && ffi->peerTabModel.currentTab() == int(PeerTabIndex::ab)) {
        targets.removeAll(bookName);
    }
    if (!targets.isEmpty()) {
        items << _addToAb();
    }
    items << _existIn(ffi ? ffi->abModel.idExistIn(peer().id) : QStringList{});
    if (writable) {
        items << divider() << _removeAction();
    }
    co_return items;
}

MenuEntryPtr AddressBookPeerCard::_changeSharedAbPassword()
{
    WindowContext& ctx = context();
    // The title tells setting a first shared password apart from changing an existing one.
    const QString text = peer().password.isEmpty() ? tx(ctx, "Set shared password") : tx(ctx, "Change Password");
    return button(text, [&ctx, target = peer()] {
        FFI* ffi = globalFFI(ctx);
        setSharedAbPasswordDialog(ctx, ffi ? ffi->abModel.current().name() : QString(), target);
    });
}

MenuEntryPtr AddressBookPeerCard::_editTagAction()
{
    WindowContext& ctx = context();
    return button(tx(ctx, "Edit Tag"), [&ctx, id = peer().id] {
        FFI* ffi = globalFFI(ctx);
        if (!ffi) {
            return;
        }
        // The tag callback runs after the dialog closes, so it holds the bundle through a guarded
        // pointer and skips the change if the bundle is gone.
        QPointer<FFI> bundle(ffi);
        editAbTagDialog(ctx, ffi->abModel.getPeerTags(id), [bundle, id](QStringList tags) -> QCoro::Task<void> {
            if (bundle) {
                const QStringList ids{id};
                co_await bundle->abModel.changeTagForPeers(ids, tags);
            }
        });
    });
}

MenuEntryPtr AddressBookPeerCard::_editNoteAction()
{
    WindowContext& ctx = context();
    return button(tx(ctx, "Edit note"), [&ctx, id = peer().id] { editAbPeerNoteDialog(ctx, id); });
}

MenuEntryPtr AddressBookPeerCard::_existIn(const QStringList& books)
{
    WindowContext& ctx = context();
    return button(tx(ctx, "Exist in"), [&ctx, names = books.join(QStringLiteral(", "))] {
        runDetached(showExistIn(ctx, names), QStringLiteral("Failed to show the books of a peer: "));
    });
}

MyGroupPeerCard::MyGroupPeerCard(WindowContext& ctx, Peer peer, PeerTabIndex tab, QMargins menuPadding,
                                 QWidget* parent)
    : BasePeerCard(ctx, std::move(peer), tab, menuPadding, parent)
{
}

QCoro::Task<QList<MenuEntryPtr>> MyGroupPeerCard::_buildMenuItems()
{
    QPointer<MyGroupPeerCard> self(this);
    QList<MenuEntryPtr> items = co_await _buildConnectionMenuItems();
    if (!self) {
        co_return {};
    }
    items << divider() << _createShortCutAction();
    if (loggedIn()) {
        items << _addToAb();
    }
    co_return items;
}

// ---- RDP settings

bool rdpPortAccepted(const QString& text)
{
    // Allows 0 or one to five digits with no leading zero; the numeric check then caps the value.
    // Examples: "" and "3389" pass, "0123" fails the pattern, "65536" matches the pattern but
    // fails the cap.
    static const QRegularExpression port(QStringLiteral("^(0|[1-9][0-9]{0,4})$"));
    return text.isEmpty() || (port.match(text).hasMatch() && text.toInt() <= 65535);
}

namespace {

// Shared by the dialog builder, its submit action and storeRdp. The field pointers become null
// once the dialog's widgets are destroyed.
struct RdpDialogState {
    QString port;
    QString username;
    bool passwordStored = false;
    // Zero leaves the password field without a length limit.
    int maxLength = 0;
    // Set by any user edit, even one that empties the field, so clearing the field and submitting
    // stores an empty password.
    bool passwordEdited = false;
    // Set once storing starts; further submits, by button or Enter, return immediately.
    bool busy = false;
    QPointer<QLineEdit> portField;
    QPointer<QLineEdit> usernameField;
    QPointer<QLineEdit> passwordField;
};

QWidget* rdpRow(WindowContext& ctx, const char* label, QWidget* field, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* text = new QLabel(tx(ctx, label) + QStringLiteral(":"), row);
    text->setMinimumWidth(140);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(text);
    line->addWidget(field, 1);
    return row;
}

// Reads the fields at submit time, trimming only the port. Port and username are always written,
// even when empty. The password is written only when edited. The dialog closes only after every
// write; if the context disappears midway, it stays open.
QCoro::Task<void> storeRdp(WindowContext& ctx, QString id, std::shared_ptr<RdpDialogState> s, DialogClose<bool> close)
{
    QPointer<WindowContext> guard(&ctx);
    const QString port = s->portField ? s->portField->text().trimmed() : QString();
    const QString username = s->usernameField ? s->usernameField->text() : QString();
    const QString password = s->passwordField ? s->passwordField->text() : QString();
    co_await ctx.engine().mainSetPeerOption(id, QStringLiteral("rdp_port"), port);
    if (!guard) {
        co_return;
    }
    co_await ctx.engine().mainSetPeerOption(id, QStringLiteral("rdp_username"), username);
    if (!guard) {
        co_return;
    }
    // An untouched field keeps the stored password: it is never read back into the dialog.
    if (s->passwordEdited) {
        co_await ctx.engine().mainSetPeerOption(id, QStringLiteral("rdp_password"), password);
        if (!guard) {
            co_return;
        }
    }
    toastSuccessful(ctx);
    close(true);
}

} // namespace

// The three options are read before the dialog is built. The stored password is only tested for
// emptiness and never placed in a field. Without the FFI bundle no dialog appears.
QCoro::Task<void> _rdpDialog(WindowContext& ctx, QString id)
{
    QPointer<WindowContext> guard(&ctx);
    auto s = std::make_shared<RdpDialogState>();
    // Read synchronously and used only to cap the password field's length.
    s->maxLength = int(ctx.engine().mainMaxEncryptLen());
    s->port = co_await ctx.engine().mainGetPeerOption(id, QStringLiteral("rdp_port"));
    if (!guard) {
        co_return;
    }
    s->username = co_await ctx.engine().mainGetPeerOption(id, QStringLiteral("rdp_username"));
    if (!guard) {
        co_return;
    }
    s->passwordStored = !(co_await ctx.engine().mainGetPeerOption(id, QStringLiteral("rdp_password"))).isEmpty();
    if (!guard) {
        co_return;
    }
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        co_return;
    }
    DialogBuilder<bool> builder = [&ctx, id, s](const DialogSetState&, const DialogClose<bool>& close,
                                                QWidget*) -> QWidget* {
        auto* title = new QLabel(translate(ctx, QStringLiteral("RDP Settings")));
        title->setObjectName(QStringLiteral("dialogTitleText"));
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("rdpSettings"));
        content->setMinimumWidth(500);
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);

        s->portField = new QLineEdit(s->port, content);
        s->portField->setObjectName(QStringLiteral("rdpPort"));
        s->portField->setPlaceholderText(QStringLiteral("3389"));
        // textEdited fires only for user edits, and any rejected text clears the whole field.
        // Example: typing 7 after "6553" gives "65537", above the cap, so the field empties.
        QObject::connect(s->portField, &QLineEdit::textEdited, s->portField, [field = s->portField](const QString& text) {
            if (field && !rdpPortAccepted(text)) {
                field->clear();
            }
        });
        s->usernameField = new QLineEdit(s->username, content);
        s->usernameField->setObjectName(QStringLiteral("rdpUsername"));

        auto* passwordBox = new QWidget(content);
        auto* passwordLine = new QHBoxLayout(passwordBox);
        passwordLine->setContentsMargins(0, 0, 0, 0);
        s->passwordField = new QLineEdit(passwordBox);
        s->passwordField->setObjectName(QStringLiteral("rdpPassword"));
        s->passwordField->setEchoMode(QLineEdit::Password);
        s->passwordField->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
        if (s->maxLength > 0) {
            s->passwordField->setMaxLength(s->maxLength);
        }
        if (s->passwordStored) {
            // A stored password shows as a fixed-length placeholder, revealing neither its text
            // nor its length; the real field stays empty.
            s->passwordField->setPlaceholderText(QString(8, QChar(0x2022)));
        }
        QObject::connect(s->passwordField, &QLineEdit::textEdited, s->passwordField, [s] { s->passwordEdited = true; });
        auto* eye = new QToolButton(passwordBox);
        eye->setObjectName(QStringLiteral("rdpPasswordEye"));
        eye->setAutoRaise(true);
        eye->setCheckable(true);
        eye->setIcon(QIcon(app_icons::pixmap(QStringLiteral("visibility"), QColor(0x9E, 0x9E, 0x9E), 16)));
        eye->setToolTip(translate(ctx, QStringLiteral("Show password")));
        // Toggling the eye switches only the echo mode; the text itself is left unchanged.
        QObject::connect(eye, &QToolButton::toggled, s->passwordField, [field = s->passwordField](bool shown) {
            if (field) {
                field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
            }
        });
        passwordLine->addWidget(s->passwordField, 1);
        passwordLine->addWidget(eye);

        col->addWidget(rdpRow(ctx, "Port", s->portField, content));
        col->addWidget(rdpRow(ctx, "Username", s->usernameField, content));
        col->addWidget(rdpRow(ctx, "Password", passwordBox, content));

        auto submit = [&ctx, id, s, close] {
            if (s->busy) {
                return;
            }
            s->busy = true;
            runDetached(storeRdp(ctx, id, s, close), QStringLiteral("Failed to store the RDP settings: "));
        };
        QPushButton* ok = dialogButton(ctx, QStringLiteral("OK"), submit);
        ok->setObjectName(QStringLiteral("okButton"));
        // Deferred to the event loop so focus is set after the dialog is shown, not while it is
        // still being built.
        QTimer::singleShot(0, s->portField, [field = s->portField] {
            if (field) {
                field->setFocus();
            }
        });
        // Enter runs the same guarded submit as OK; Escape and Cancel close the dialog without
        // storing anything.
        return new CustomAlertDialog(
            ctx, {.title = title,
                  .content = content,
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), close.asAction(), {.isOutline = true}), ok},
                  .contentMaxWidth = 500,
                  .onSubmit = submit,
                  .onCancel = close.asAction()});
    };
    co_await ffi->dialogManager.show<bool>(std::move(builder));
}
