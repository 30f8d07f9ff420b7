// The peer card of the directory's lists: three layouts, its gestures and its menu, and
// connectInPeerTab, through which a card or its menu opens a session.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "common/peer.h"
#include "desktop/widgets/menu_entries.h"

class QLabel;
class WindowContext;

struct PeerConnectKind {
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isTcpTunneling = false;
    bool isRDP = false;
    bool isTerminal = false;
    QString loginMethod{};
};

// On the address-book tab the book's alias reaches the engine when it has none, and a shared
// book passes the peer's password, else the book's default one; a personal book and every other
// tab pass no password. Completes without waiting for the session.
QCoro::Task<void> connectInPeerTab(WindowContext& ctx, Peer peer, PeerTabIndex tab, PeerConnectKind kind = {});

// Tag dots in a row that grows leftwards from its anchor's right edge, the peer's first tag
// leftmost; each dot but the leftmost has a bite where its left neighbour sits.
class TagPainter final {
public:
    TagPainter(const QList<QColor>& colors, double radius);
    // The given colours in reverse order.
    QList<QColor> colors;
    double radius;
    // The anchor is the row's top right corner.
    void paint(QPainter& painter, QPointF anchor) const;
    QSize size() const;
};

// The dots of a peer's tags, right-aligned in the widget.
class TagDots final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TagDots)
public:
    TagDots(const QList<QColor>& colors, double radius, QWidget* parent = nullptr);
    const TagPainter& painter() const { return m_painter; }
    QSize sizeHint() const override { return m_painter.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TagPainter m_painter;
};

// The online dot: green online, orange offline, with "Online" / "Offline" as tooltip.
QWidget* getOnline(WindowContext& ctx, bool online, double rightSpacing, QWidget* parent = nullptr);

// The round "more" button: three vertical dots, dimmed until hovered. It remembers where the
// pointer went down, for the menu to open there.
class MoreButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoreButton)
public:
    explicit MoreButton(bool invert = false, QWidget* parent = nullptr);
    QPoint pressGlobalPosition() const { return m_pressGlobal; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_invert;
    bool m_hovered = false;
    QPoint m_pressGlobal;
};

MoreButton* build_more(QWidget* parent, bool invert = false);

// One peer in one list. The kinds below give the menu; the card shows the window's layout
// (grid card, tile, list row) and rebuilds when the layout, the selection or Shift changes.
class BasePeerCard : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BasePeerCard)

public:
    ~BasePeerCard() override;

    WindowContext& context() const { return m_ctx; }
    const Peer& peer() const { return m_peer; }
    PeerTabIndex tab() const { return m_tab; }
    QMargins menuPadding() const { return m_menuPadding; }

    // The kind's entries with the common menu look, built anew for each opening.
    QCoro::Task<QList<MenuEntryPtr>> _buildPopupMenuEntry();
    // Opens the menu at a global position; returns once it is open.
    QCoro::Task<void> _showPeerMenu(QPoint globalPosition);

    virtual QCoro::Task<QList<MenuEntryPtr>> _buildMenuItems() = 0;
    // What the rename dialog starts from: the engine's alias of the id.
    virtual QCoro::Task<QString> _getAlias(QString id);
    // Reloads the card's list after a rename.
    virtual void _update() {}

Q_SIGNALS:
    // The menu opened (for whoever waits on it).
    void menuShown();

protected:
    BasePeerCard(WindowContext& ctx, Peer peer, PeerTabIndex tab, QMargins menuPadding, QWidget* parent);

    QCoro::Task<QList<MenuEntryPtr>> _buildConnectionMenuItems();

    MenuEntryPtr _connectCommonAction(const QString& title, PeerConnectKind kind, bool isTerminalRunAsAdmin = false);
    MenuEntryPtr _connectAction();
    MenuEntryPtr _transferFileAction();
    MenuEntryPtr _viewCameraAction();
    MenuEntryPtr _terminalAction();
    MenuEntryPtr _terminalRunAsAdminAction();
    MenuEntryPtr _tcpTunnelingAction();
    MenuEntryPtr _rdpAction();
    MenuEntryPtr _requestApprovalAction();
    MenuEntryPtr _forceAlwaysRelayAction();
    MenuEntryPtr _createShortCutAction();
    MenuEntryPtr _renameAction();
    MenuEntryPtr _unrememberPasswordAction();
    MenuEntryPtr _addFavAction();
    // The reload runs after the list was stored; none for lists that do not show favourites.
    MenuEntryPtr _rmFavAction(bool reloadFavourites);
    MenuEntryPtr _addToAb();
    MenuEntryPtr _removeAction();
    MenuEntryPtr _wolAction();
    MenuEntryPtr divider() const;
    // A button entry of the card's look that closes the menu.
    MenuEntryPtr button(const QString& text, std::function<void()> action, const QString& icon = {},
                        const QColor& color = {});
    bool loggedIn() const;

    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    // Rebuilds only when what the card shows of the tab model changed.
    void tabModelChanged();
    QString tabModelSignature() const;
    QWidget* buildGrid();
    QWidget* buildTile(bool list);
    QWidget* moreOrCheckBox(QWidget* parent);
    // The more button or the check box, in its holder.
    QWidget* trailing(QWidget* parent);
    void refreshTrailing();
    QWidget* keyIcon(int size, QWidget* parent) const;
    void placeOverlays();

    WindowContext& m_ctx;
    Peer m_peer;
    PeerTabIndex m_tab;
    QMargins m_menuPadding;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_tagDots;
    QPointer<QWidget> m_key;
    QWidget* m_hoverBorder;
    bool m_afterDoubleClick = false;
    QString m_signature;
    int m_signatureTab = -1;
    QPointer<QWidget> m_trailing;
};

class RecentPeerCard final : public BasePeerCard {
    Q_OBJECT
public:
    RecentPeerCard(WindowContext& ctx, Peer peer, PeerTabIndex tab, QMargins menuPadding, QWidget* parent = nullptr);
    QCoro::Task<QList<MenuEntryPtr>> _buildMenuItems() override;
    void _update() override;
};

class FavoritePeerCard final : public BasePeerCard {
    Q_OBJECT
public:
    FavoritePeerCard(WindowContext& ctx, Peer peer, PeerTabIndex tab, QMargins menuPadding, QWidget* parent = nullptr);
    QCoro::Task<QList<MenuEntryPtr>> _buildMenuItems() override;
    void _update() override;
};

class DiscoveredPeerCard final : public BasePeerCard {
    Q_OBJECT
public:
    DiscoveredPeerCard(WindowContext& ctx, Peer peer, PeerTabIndex tab, QMargins menuPadding,
                       QWidget* parent = nullptr);
    QCoro::Task<QList<MenuEntryPtr>> _buildMenuItems() override;
};

class AddressBookPeerCard final : public BasePeerCard {
    Q_OBJECT
public:
    AddressBookPeerCard(WindowContext& ctx, Peer peer, PeerTabIndex tab, QMargins menuPadding,
                        QWidget* parent = nullptr);
    QCoro::Task<QList<MenuEntryPtr>> _buildMenuItems() override;
    // The current book's alias of the id.
    QCoro::Task<QString> _getAlias(QString id) override;

private:
    MenuEntryPtr _changeSharedAbPassword();
    MenuEntryPtr _editTagAction();
    MenuEntryPtr _editNoteAction();
    MenuEntryPtr _existIn(const QStringList& books);
};

class MyGroupPeerCard final : public BasePeerCard {
    Q_OBJECT
public:
    MyGroupPeerCard(WindowContext& ctx, Peer peer, PeerTabIndex tab, QMargins menuPadding, QWidget* parent = nullptr);
    QCoro::Task<QList<MenuEntryPtr>> _buildMenuItems() override;
};

// What every peers view passes as the menu padding.
inline const QMargins kPeerCardMenuPadding{12, 0, 3, 0};

// The RDP settings of a peer: port, user name, and a password that is never shown back.
QCoro::Task<void> _rdpDialog(WindowContext& ctx, QString id);
// Whether the RDP port field keeps the text: empty, or 0..65535 without a leading zero.
bool rdpPortAccepted(const QString& text);
