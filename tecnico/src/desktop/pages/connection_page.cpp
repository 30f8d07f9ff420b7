/*
 * Builds the connect box (remote ID field, Connect button, "more" menu) above the peer tab page
 * and, unless the build is outgoing-only, the online status line, and runs ID completion for the
 * field. Each edit reaches m_fieldController, whose changed signal copies a formatted ID into
 * m_idController and recomputes m_options in updateOptions. showOptions turns m_options into tiles
 * inside the floating m_list, and placeOptions sets its geometry under the field. The
 * AllPeersLoader supplies the candidates: it starts loading on the field's first focus, and its
 * change callback also ends in updateOptions. Every connect reads the trimmed text of
 * m_idController, and both controllers stay in the window registry while this page owns them.
 */
#include "desktop/pages/connection_page.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/autocomplete_peers.h"
#include "common/detached.h"
#include "common/object_registry.h"
#include "common/outside_text.h"
#include "common/peer_card_rules.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_look.h"
#include "common/widgets/text_field_binding.h"
#include "common/widgets/themed_icon.h"
#include "common/window_context.h"
#include "desktop/widgets/menu_entries.h"
#include "desktop/widgets/online_status_widget.h"
#include "desktop/widgets/peer_card.h"
#include "desktop/widgets/peer_tab_page.h"
#include "desktop/widgets/popup_menu.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/all_peers_loader.h"
#include "models/ffi_bundle.h"
#include "utils/connect.h"
#include "utils/shell_window.h"
#include "utils/window_reload.h"

namespace {

// The login method sent by every entry of the "Request approval" submenu; the plain Connect paths
// send an empty method.
const QString kRequestApproval = QStringLiteral("request-approval");

} // namespace

// A plain-text title followed by a help icon whose tooltip carries the input tip; the trailing
// stretch keeps both at the left.
QWidget* getConnectionPageTitle(WindowContext& ctx, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("connectTitle"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* title = new QLabel(translate(ctx, QStringLiteral("Control Remote Desktop")), row);
    title->setObjectName(QStringLiteral("connectTitleText"));
    // Plain text, so a translation containing markup is shown as it is written.
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: 500;"));
    line->addWidget(title);
    auto* help = new QLabel(row);
    help->setObjectName(QStringLiteral("connectTitleHelp"));
    // The title colour at half opacity.
    setThemedPixmap(ctx, help, QStringLiteral("help"), 16, [](bool dark) {
        QColor dim = MyTheme::colors(dark).text;
        // An opaque text colour goes from alpha 1.0 to 0.5; a colour already at 0.8 would go to
        // 0.4.
        dim.setAlphaF(dim.alphaF() * 0.5f);
        return dim;
    });
    help->setToolTip(translate(ctx, QStringLiteral("id_input_tip")));
    line->addWidget(help);
    line->addStretch(1);
    return row;
}

// The tile is a coloured 42x42 platform box on the left and a two-line text block on the right
// (online dot with name and optional ID, then host), with tag dots laid over the top right.
AutocompletePeerTile::AutocompletePeerTile(WindowContext& ctx, Peer peer, QWidget* parent)
    : QWidget(parent)
    , m_peer(std::move(peer))
{
    setObjectName(QStringLiteral("autocompleteTile"));
    setCursor(Qt::PointingHandCursor);
    // 47 = the 42-pixel box plus the 5-pixel bottom margin that separates consecutive tiles.
    setFixedHeight(47);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(5, 0, 5, 5);
    outer->setSpacing(0);
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("autocompleteBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setFixedSize(42, 42);
    box->setStyleSheet(QStringLiteral("#autocompleteBox { background: %1; border-top-left-radius: 5px;"
                                      " border-bottom-left-radius: 5px; }")
                           .arg(peerCardColor(m_peer).name(QColor::HexArgb)));
    // A 30-pixel icon at (6, 6) is centred in the 42-pixel box: (42 - 30) / 2 = 6.
    getPlatformImage(m_peer.platform, 30, box)->move(6, 6);
    outer->addWidget(box);
    auto* right = new QWidget(this);
    right->setObjectName(QStringLiteral("autocompleteText"));
    right->setAttribute(Qt::WA_StyledBackground);
    setSurfaceRole(right, SurfaceRole::background);
    // Only the right corners are rounded, matching the left-only rounding of the coloured box, so
    // the two halves read as one rounded row.
    right->setStyleSheet(QStringLiteral("#autocompleteText { border-top-right-radius: 5px; border-bottom-right-radius: 5px; }"));
    auto* col = new QVBoxLayout(right);
    col->setContentsMargins(10, 2, 10, 2);
    col->setSpacing(0);
    auto* first = new QHBoxLayout;
    first->setSpacing(0);
    first->addWidget(getOnline(ctx, m_peer.online, 8, right));
    auto* name = outsideLabel(peerDisplayName(m_peer), right);
    name->setObjectName(QStringLiteral("autocompleteName"));
    first->addWidget(name);
    // The ID in parentheses is added only for a peer with an alias.
    if (!m_peer.alias.isEmpty()) {
        auto* id = plainLabel(QStringLiteral("(") + outsideText(m_peer.id) + QStringLiteral(")"), right);
        id->setObjectName(QStringLiteral("autocompleteId"));
        id->setStyleSheet(QStringLiteral("font-size: 11px; color: rgba(128, 128, 128, 200); padding: 0 5px;"));
        first->addWidget(id);
    }
    first->addStretch(1);
    col->addLayout(first);
    auto* host = outsideLabel(peerHostLine(m_peer, false), right);
    host->setObjectName(QStringLiteral("autocompleteHost"));
    host->setStyleSheet(QStringLiteral("font-size: 11px; color: rgba(128, 128, 128, 200);"));
    col->addWidget(host);
    outer->addWidget(right, 1);
    if (!m_peer.tags.isEmpty()) {
        // With no global bundle every tag's colour lookup returns an invalid QColor.
        FFI* ffi = globalFFI(ctx);
        auto* dots = new TagDots(peerTagColors(m_peer, [ffi](const QString& t) {
                                     return ffi ? ffi->abModel.getCurrentAbTagColor(t) : QColor();
                                 }),
                                 3, this);
        // The dots sit outside the layout; their right edge lands 10 pixels inside x = 319, the
        // widest the list can be in placeOptions.
        dots->move(319 - 10 - dots->width(), 5);
        setToolTip(plainToolTip(peerTagsTooltip(m_peer, translate(ctx, QStringLiteral("Tags")))));
    }
}

// Selects only when the left button is released inside the tile, so pressing and dragging off the
// tile selects nothing.
void AutocompletePeerTile::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT selected();
    }
}

ConnectionPage::ConnectionPage(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_loader(new AllPeersLoader(ctx, this))
{
    setObjectName(QStringLiteral("connectionPage"));
    // The loader may call back after the page is gone: the change is applied in any case, but
    // updateOptions runs only while the page exists.
    QPointer<ConnectionPage> self(this);
    m_loader->init([self](const std::function<void()>& change) {
        if (change) {
            change();
        }
        if (self) {
            self->updateOptions();
        }
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 22, 0, 0);
    column->setSpacing(0);

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("connectBox"));
    box->setFixedWidth(360);
    box->setStyleSheet(QStringLiteral("#connectBox { border: 1px solid rgba(128, 128, 128, 60); border-radius: 13px; }"));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(22, 12, 22, 12);
    boxColumn->setSpacing(0);
    boxColumn->addWidget(getConnectionPageTitle(ctx, box));
    boxColumn->addSpacing(15);
    m_field = new QLineEdit(box);
    m_field->setObjectName(QStringLiteral("remoteIdField"));
    m_field->setPlaceholderText(translate(ctx, QStringLiteral("Enter Remote ID")));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { font-size: 22px; }"));
    // The page watches the field's focus and Escape key in eventFilter.
    m_field->installEventFilter(this);
    bindTextField(m_field, &m_fieldController, IDTextInputFormatter::formatEditUpdate);
    boxColumn->addWidget(m_field);
    boxColumn->addSpacing(13);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* connectButton = new QPushButton(translate(ctx, QStringLiteral("Connect")), box);
    connectButton->setObjectName(QStringLiteral("connectButton"));
    connectButton->setFixedHeight(28);
    // Connect with default flags, i.e. a remote desktop session.
    connect(connectButton, &QPushButton::clicked, this, [this] { onConnect(); });
    buttons->addWidget(connectButton);
    buttons->addSpacing(8);
    m_more = new QToolButton(box);
    m_more->setObjectName(QStringLiteral("connectMore"));
    m_more->setFixedSize(28, 28);
    setThemedIcon(ctx, m_more, QStringLiteral("more_vert"), 14);
    m_more->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid rgba(128, 128, 128, 90); border-radius: 8px; }"));
    // The menu opens at the pointer, which is on the button at the moment of the click.
    connect(m_more, &QToolButton::clicked, this, [this] { showMoreMenu(QCursor::pos()); });
    buttons->addWidget(m_more);
    boxColumn->addLayout(buttons);
    column->addWidget(box);
    column->addSpacing(12);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 60);"));
    column->addWidget(divider);
    column->addWidget(new PeerTabPage(ctx, this), 1);
    // Builds that only make outgoing connections get no status line.
    if (!ctx.engine().isOutgoingOnly()) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(1);
        column->addWidget(line);
        column->addWidget(new OnlineStatusWidget(ctx, this));
    }

    // The candidate list floats under the field; it never takes the focus from it.
    m_list = new QFrame(this);
    m_list->setObjectName(QStringLiteral("autocompleteList"));
    m_list->setFocusPolicy(Qt::NoFocus);
    setSurfaceRole(m_list, SurfaceRole::card);
    m_list->setStyleSheet(QStringLiteral("#autocompleteList { border-radius: 5px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(m_list);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    m_list->setGraphicsEffect(shadow);
    auto* scroll = new QScrollArea(m_list);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* listHost = new QWidget;
    m_listColumn = new QVBoxLayout(listHost);
    m_listColumn->setContentsMargins(0, 5, 0, 0);
    m_listColumn->setSpacing(0);
    scroll->setWidget(listHost);
    auto* listLayout = new QVBoxLayout(m_list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(scroll);
    // Hidden until showOptions has candidates and the field has the focus.
    m_list->hide();

    connect(&m_fieldController, &TextEditingController::changed, this, [this] {
        const QString formatted = formatID(m_fieldController.text());
        // Compared first, so an already formatted ID does not set the ID controller again.
        if (m_idController.text() != formatted) {
            m_idController.setText(formatted);
        }
        updateOptions();
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { onConnect(); });

    // Published so other code can find the field's and the ID's controllers; the destructor
    // removes them only while they are still these.
    ctx.registry().put(&m_fieldController);
    ctx.registry().put(&m_idController);

    // Without a shell window the page does not react to closing, minimising or restoring.
    if (ShellWindow* shell = ShellWindow::of(ctx)) {
        connect(shell, &ShellWindow::closeRequested, this, [this] {
            runDetached(m_ctx.engine().mainOnMainWindowClose(), QStringLiteral("Failed to tell the main window closes: "));
        });
        connect(shell, &ShellWindow::minimized, this, [this] { m_minimized = true; });
        auto back = [this] {
            // Rebuilt once after a minimise: the window may have missed changes meanwhile.
            if (std::exchange(m_minimized, false)) {
                reloadCurrentWindow(m_ctx);
            }
        };
        connect(shell, &ShellWindow::maximized, this, back);
        connect(shell, &ShellWindow::restored, this, back);
    }

    if (m_idController.text().isEmpty()) {
        // Deferred to the next event-loop turn; the QPointer check covers a page destroyed before
        // then.
        QTimer::singleShot(0, this, [self] {
            if (!self) {
                return;
            }
            runDetached(
                [](QPointer<ConnectionPage> page) -> QCoro::Task<void> {
                    if (!page) {
                        co_return;
                    }
                    const QString last = co_await page->m_ctx.engine().mainGetLastRemoteId();
                    // What the user typed while the engine answered is kept: replacing it would
                    // connect to the last peer instead of the one just entered.
                    if (page && page->m_idController.text().isEmpty() && last != trimID(page->m_idController.text())) {
                        page->m_idController.setText(formatID(last));
                        page->m_fieldController.setText(formatID(last));
                    }
                }(self),
                QStringLiteral("Failed to read the last remote ID: "));
        });
    }
}

// Removes the controllers only when the registry still holds these, so controllers registered by a
// newer page are left in place.
ConnectionPage::~ConnectionPage()
{
    m_loader->clear();
    if (m_ctx.registry().find<IDTextEditingController>() == &m_idController) {
        m_ctx.registry().remove<IDTextEditingController>();
    }
    if (m_ctx.registry().find<TextEditingController>() == &m_fieldController) {
        m_ctx.registry().remove<TextEditingController>();
    }
}

void ConnectionPage::onConnect(ConnectFlags flags)
{
    connectWith(QString(), flags);
}

// The ID is taken without its formatting through trimID; ::connect is the free connect function,
// not QObject::connect.
void ConnectionPage::connectWith(const QString& loginMethod, ConnectFlags flags)
{
    const ConnectOptions options{.isFileTransfer = flags.isFileTransfer,
                                 .isViewCamera = flags.isViewCamera,
                                 .isTerminal = flags.isTerminal,
                                 .isTcpTunneling = flags.isTcpTunneling,
                                 .loginMethod = loginMethod};
    runDetached(::connect(m_ctx, trimID(m_idController.text()), options, this), QStringLiteral("Failed to connect: "));
}

bool ConnectionPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::FocusIn) {
            // FocusIn starts the candidate load only when it has neither finished nor begun, so
            // repeated focusing loads once.
            m_fieldFocused.setValue(true);
            if (!m_loader->isPeersLoaded && !m_loader->isPeersLoading) {
                runDetached(m_loader->getAllPeers(), QStringLiteral("Failed to load the candidates: "));
            }
            // Deferred so the selection is made after the field has handled the focus event
            // itself.
            QTimer::singleShot(0, m_field, [field = m_field] { field->selectAll(); });
            m_field->setPlaceholderText(QString());
            showOptions();
        } else if (event->type() == QEvent::FocusOut) {
            m_fieldFocused.setValue(false);
            m_field->setPlaceholderText(translate(m_ctx, QStringLiteral("Enter Remote ID")));
            // The list, its scroll area and the tiles take no focus, so clicking a tile leaves the
            // field focused and the list open until the release selects.
            m_list->hide();
        } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            m_list->hide();
        }
    }
    // No event is consumed here; Escape, for one, still reaches the field after hiding the list.
    return QWidget::eventFilter(watched, event);
}

void ConnectionPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The list is not in a layout, so each resize must move it under the field again.
    placeOptions();
}

void ConnectionPage::updateOptions()
{
    // Three outcomes: empty text clears the list; loaded or partly loaded peers give real
    // candidates; otherwise a single placeholder peer keeps the list open.
    const QString text = m_field->text();
    if (text.isEmpty()) {
        m_options.clear();
    } else if (!m_loader->peers.isEmpty() || m_loader->isPeersLoaded) {
        m_options = autocompleteCandidates(m_loader->peers, text);
        // Asks for the online state of just the shown candidates.
        m_loader->queryOnlines(m_options);
    } else {
        // Still loading: one empty candidate opens the list with its indicator.
        m_options = {Peer{}};
    }
    showOptions();
}

void ConnectionPage::showOptions()
{
    // Old tiles are hidden at once but deleted later: choosing a tile changes the text, which
    // leads back here while that tile is still inside its mouseReleaseEvent.
    while (QLayoutItem* item = m_listColumn->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Nothing is shown without candidates or without the focus, e.g. after choose has moved the
    // focus away.
    if (m_options.isEmpty() || !m_field->hasFocus()) {
        m_list->hide();
        return;
    }
    const bool ready = !m_loader->peers.isEmpty() || m_loader->isPeersLoaded;
    if (ready) {
        for (const Peer& p : std::as_const(m_options)) {
            auto* tile = new AutocompletePeerTile(m_ctx, p);
            connect(tile, &AutocompletePeerTile::selected, this, [this, p] { choose(p); });
            m_listColumn->addWidget(tile);
        }
        // The stretch keeps a short list of tiles at the top of the scroll area.
        m_listColumn->addStretch(1);
    } else {
        auto* loading = new QLabel(translate(m_ctx, QStringLiteral("Loading...")));
        loading->setObjectName(QStringLiteral("autocompleteLoading"));
        loading->setAlignment(Qt::AlignCenter);
        // 80 pixels, the same height placeOptions gives the list while loading.
        loading->setFixedHeight(80);
        m_listColumn->addWidget(loading);
    }
    placeOptions();
    m_list->show();
    m_list->raise();
}

void ConnectionPage::placeOptions()
{
    // Returns while the field has not been created yet.
    if (!m_field) {
        return;
    }
    // The field's bottom-left corner in page coordinates, so the list starts right under the
    // field.
    const QPoint under = m_field->mapTo(this, QPoint(0, m_field->height()));
    const bool ready = !m_loader->peers.isEmpty() || m_loader->isPeersLoaded;
    // Ready means some peers are present or the load has finished; the same test picks tiles or
    // the loading label in showOptions.
    const int height = ready ? autocompleteListHeight(int(m_options.size())) : 80;
    // The width is the field's, clamped to 200..319: a 150-pixel field gives 200, a 400-pixel
    // field 319.
    m_list->setGeometry(under.x(), under.y(), std::min(319, std::max(m_field->width(), 200)), height);
}

// Sets the formatted ID in both controllers, then drops the focus; the FocusOut branch of
// eventFilter restores the placeholder.
void ConnectionPage::choose(const Peer& peer)
{
    m_idController.setText(formatID(peer.id));
    m_fieldController.setText(formatID(peer.id));
    m_field->clearFocus();
    m_list->hide();
}

void ConnectionPage::showMoreMenu(QPoint globalPosition)
{
    const QMargins padding(12, 0, 12, 0);
    // Each entry is a button row whose label is built from the menu's text style and carries the
    // given action.
    auto entry = [this, padding](const QString& text, std::function<void()> action) -> MenuEntryPtr {
        return std::make_shared<MenuEntryButton>(
            [text](const MenuTextStyle& style) {
                auto* l = new QLabel(text);
                l->setObjectName(QStringLiteral("menuEntryText"));
                l->setStyleSheet(style.css());
                return l;
            },
            std::move(action), padding, true);
    };
    const QString file = translate(m_ctx, QStringLiteral("Transfer file"));
    const QString camera = translate(m_ctx, QStringLiteral("View camera"));
    // The " (beta)" suffix is appended to the translated text as it is.
    const QString terminal = translate(m_ctx, QStringLiteral("Terminal")) + QStringLiteral(" (beta)");
    const QString tcp = translate(m_ctx, QStringLiteral("TCP tunneling"));
    // The submenu repeats the four session kinds plus a plain Connect, each with the approval
    // login method.
    QList<MenuEntryPtr> approval{
        entry(translate(m_ctx, QStringLiteral("Connect")), [this] { connectWith(kRequestApproval, {}); }),
        entry(file, [this] { connectWith(kRequestApproval, {.isFileTransfer = true}); }),
        entry(camera, [this] { connectWith(kRequestApproval, {.isViewCamera = true}); }),
        entry(terminal, [this] { connectWith(kRequestApproval, {.isTerminal = true}); }),
        entry(tcp, [this] { connectWith(kRequestApproval, {.isTcpTunneling = true}); }),
    };
    QList<MenuEntryPtr> entries{
        entry(file, [this] { onConnect({.isFileTransfer = true}); }),
        entry(camera, [this] { onConnect({.isViewCamera = true}); }),
        entry(terminal, [this] { onConnect({.isTerminal = true}); }),
        entry(tcp, [this] { onConnect({.isTcpTunneling = true}); }),
        std::make_shared<MenuEntryDivider>(),
        std::make_shared<MenuEntrySubMenu>(translate(m_ctx, QStringLiteral("Request approval")), approval, padding),
    };
    const MenuConfig config{.itemHeight = 28, .dividerHeight = 3, .accentColor = QColor::fromRgba(0xFF0071FF)};
    const QList<QWidget*> rows = buildMenuRows(entries, this, config);
    // m_menuOpen stays true until the menu's task finishes.
    m_menuOpen.setValue(true);
    QPointer<ConnectionPage> self(this);
    runDetached(
        [](QPointer<ConnectionPage> page, QCoro::Task<void> shown) -> QCoro::Task<void> {
            // showMenuAt is called as an argument, before this coroutine starts; only its
            // completion is awaited here.
            co_await std::move(shown);
            if (page) {
                page->m_menuOpen.setValue(false);
            }
        }(self, showMenuAt(this, rows, QRect(mapFromGlobal(globalPosition), QSize(0, 0)), 8.0)),
        QStringLiteral("Failed to show the connect menu: "));
}
