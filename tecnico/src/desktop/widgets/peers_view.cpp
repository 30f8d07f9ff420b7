/*
 * Builds one directory tab's card list from a Peers model and keeps the online state of the
 * visible cards fresh. A change of the model, the shared search text, the sort key or the card
 * style runs rebuild, which matches and caps the peers, stores them as the tab's cached peers and
 * swaps a fresh card host into the scroll area. A stack shows the empty page when the model has no
 * peers, a no-match page when matching leaves none, and the scroll area otherwise. A
 * PeersOnlineLoop learns which cards intersect the viewport and when the window is activated,
 * deactivated or restored, and a self-rescheduling clock timer ticks it. Any ids the loop returns
 * go to the engine's online query, and three subclasses start an engine load when built.
 */
#include "desktop/widgets/peers_view.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "common/theme.h"
#include "common/detached.h"
#include "common/options.h"
#include "common/peer_card_ui.h"
#include "common/peer_directory_state.h"
#include "common/peer_matching.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/flow_layout.h"
#include "common/window_context.h"
#include "desktop/widgets/peer_card.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"

namespace {

// Precondition: globalFFI must yield a bundle for this window, because its result is dereferenced
// with no check.
FFI& bundle(WindowContext& ctx)
{
    return *globalFFI(ctx);
}

} // namespace

// Only the four load events listed get their own tip key; any other event falls back to the key
// "Empty".
QString PeersView::emptyTipKey(const QString& loadEvent)
{
    if (loadEvent == QLatin1String("load_recent_peers")) {
        return QStringLiteral("empty_recent_tip");
    }
    if (loadEvent == QLatin1String("load_fav_peers")) {
        return QStringLiteral("empty_favorite_tip");
    }
    if (loadEvent == QLatin1String("load_lan_peers")) {
        return QStringLiteral("empty_lan_tip");
    }
    if (loadEvent == QLatin1String("load_address_book_peers")) {
        return QStringLiteral("empty_address_book_tip");
    }
    return QStringLiteral("Empty");
}

// The online loop starts at the clock's current time, and the stack is made in the initializer
// list so the body can parent its three pages to it.
PeersView::PeersView(WindowContext& ctx, Peers& peers, PeerTabIndex tab, Filter filter, CardBuilder cardBuilder,
                     QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_peers(&peers)
    , m_tab(tab)
    , m_filter(std::move(filter))
    , m_cardBuilder(std::move(cardBuilder))
    , m_loop(ctx.clock().monotonicMs())
    , m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("peersView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    // The empty-list page is the stack's first page: the icon over the tip text that rebuild fills
    // in, with stretches 1 and 2 so the pair sits above the vertical middle.
    m_emptyPage = new QWidget(m_stack);
    auto* emptyCol = new QVBoxLayout(m_emptyPage);
    emptyCol->addStretch(1);
    auto* face = new QLabel(m_emptyPage);
    face->setPixmap(app_icons::pixmap(QStringLiteral("sentiment_dissatisfied"), QColor(0x9E, 0x9E, 0x9E), 64,
                                      devicePixelRatioF()));
    face->setAlignment(Qt::AlignCenter);
    m_emptyText = new QLabel(m_emptyPage);
    m_emptyText->setObjectName(QStringLiteral("peersEmptyText"));
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignCenter);
    setTextRole(m_emptyText, TextRole::secondary);
    m_emptyText->setStyleSheet(QStringLiteral("font-size: 14px;"));
    emptyCol->addWidget(face);
    emptyCol->addWidget(m_emptyText);
    emptyCol->addStretch(2);
    // This page is shown when the model has peers but none pass the search and filter, and it is
    // left without content.
    m_noMatchPage = new QWidget(m_stack);
    m_noMatchPage->setObjectName(QStringLiteral("peersNoMatch"));
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(QStringLiteral("peersScroll"));
    // Resizable content with horizontal scrolling off makes the card host take the viewport's
    // width, so the flow layout wraps its cards instead of growing sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stack->addWidget(m_emptyPage);
    m_stack->addWidget(m_noMatchPage);
    m_stack->addWidget(m_scroll);
    // Scrolling changes which cards are on screen, so each scroll step reports visibility to the
    // online loop again.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &PeersView::updateVisibility);

    // Each of these sources runs a full rebuild: a new list in the model, a new search text or
    // sort key, or a switch of the card style.
    connect(&peers, &Peers::changed, this, &PeersView::rebuild);
    PeerDirectoryState& state = peerDirectoryState(ctx);
    connect(&state.peerSearchText, &ObservableText::valueChanged, this, &PeersView::rebuild);
    connect(&state.peerSort, &ObservableText::valueChanged, this, &PeersView::rebuild);
    connect(&peerCardUi(ctx).uiType, &ObservableInt::valueChanged, this, &PeersView::rebuild);

    // The public-server question is asked without waiting; both the view and the context are held
    // by QPointer, so an answer that arrives after either is gone is dropped.
    QPointer<PeersView> self(this);
    runDetached(
        [](QPointer<PeersView> view, QPointer<WindowContext> guard) -> QCoro::Task<void> {
            if (!guard) {
                co_return;
            }
            const bool usingPublic = co_await guard->engine().mainIsUsingPublicServer();
            if (view) {
                view->m_loop.setUsingPublicServer(usingPublic);
            }
        }(self, QPointer<WindowContext>(&ctx)),
        QStringLiteral("Failed to ask whether the public server is used: "));
    // The first rebuild uses whatever the model already holds, and the tick chain starts only
    // after it.
    rebuild();
    scheduleTick();
}

PeersView::~PeersView()
{
    // m_stopped keeps an already queued timer callback from scheduling another tick, and cancel
    // drops the pending one.
    m_stopped = true;
    if (m_timer) {
        m_timer->cancel();
    }
}

QList<BasePeerCard*> PeersView::cards() const
{
    return m_cards;
}

QString PeersView::emptyText() const
{
    // The tip is returned only while the empty page is current, so a no-match or filled list
    // yields an empty string.
    return m_stack->currentWidget() == m_emptyPage ? m_emptyText->text() : QString();
}

void PeersView::rebuild()
{
    // m_peers is a QPointer, so once the model is deleted, rebuild does nothing.
    if (!m_peers) {
        return;
    }
    const QList<Peer>& all = m_peers->peers();
    PeerTabModel& tabModel = bundle(m_ctx).peerTabModel;
    // With no peers at all, the tab's cached peers are cleared and the old card host is deleted
    // later, so m_cards never points at cards about to go.
    if (all.isEmpty()) {
        tabModel.setCurrentTabCachedPeers({});
        m_emptyText->setText(translate(m_ctx, emptyTipKey(m_peers->loadEvent())));
        m_stack->setCurrentWidget(m_emptyPage);
        if (m_cardsHost) {
            m_cardsHost->deleteLater();
        }
        m_cards.clear();
        return;
    }
    PeerDirectoryState& state = peerDirectoryState(m_ctx);
    // The last flag tells matchPeers whether this is the recent tab; m_filter is applied on top of
    // the search text and sort key.
    PeerMatch match = matchPeers(all, state.peerSearchText.value(), state.peerSort.value(), m_tab,
                                 m_peers->loadEvent() == QLatin1String("load_recent_peers"), m_filter);
    // When matching reports that the stored sort key was replaced, the default key is written back
    // to the engine's local options without waiting.
    if (match.sortKeyReplaced) {
        runDetached(m_ctx.engine().setLocalUiOption(QStringLiteral("peer-sorting"), kPeerSortDefault),
                    QStringLiteral("Failed to store the sort key: "));
    }
    // The cap is applied after sorting, so for example 1500 matches keep the first 1000 in sort
    // order, and the cached peers get the capped list too.
    if (match.peers.size() > kMaxCards) {
        match.peers.resize(kMaxCards);
    }
    tabModel.setCurrentTabCachedPeers(match.peers);

    // The scroll position is read before the host is replaced and set back afterwards, so a
    // rebuild keeps the user's place when the new content is tall enough.
    const int scrollTop = m_scroll->verticalScrollBar()->value();
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("peersCards"));
    const PeerUiType type = peerCardUi(m_ctx).type();
    QLayout* layout = nullptr;
    // The list style stacks fixed 45-pixel rows with a trailing stretch; any other style wraps
    // cards in a flow layout.
    if (type == PeerUiType::list) {
        auto* column = new QVBoxLayout(host);
        column->setSpacing(6);
        layout = column;
    } else {
        layout = new FlowLayout(host, 12, 6);
    }
    layout->setContentsMargins(0, 6, 12, 6);
    m_cards.clear();
    for (const Peer& p : match.peers) {
        // m_cards is cleared first, so after the loop it holds exactly the cards just built, in
        // match order, each owned by the new host.
        BasePeerCard* card = m_cardBuilder(p, host);
        if (type == PeerUiType::list) {
            card->setFixedHeight(45);
        }
        layout->addWidget(card);
        m_cards << card;
    }
    if (type == PeerUiType::list) {
        static_cast<QVBoxLayout*>(layout)->addStretch(1);
    }
    // QScrollArea::setWidget deletes the previous host, and with it the previous cards.
    m_scroll->setWidget(host);
    m_cardsHost = host;
    m_scroll->verticalScrollBar()->setValue(scrollTop);
    m_stack->setCurrentWidget(match.peers.isEmpty() ? m_noMatchPage : static_cast<QWidget*>(m_scroll));

    // Only a load event hands the ids of the shown cards to the online loop; whatever ids it
    // returns are queried at once.
    if (m_peers->event() == Peers::UpdateEvent::load) {
        QStringList shown;
        for (const Peer& p : match.peers) {
            shown << p.id;
        }
        query(m_loop.load(shown, m_ctx.clock().monotonicMs()));
    }
}

void PeersView::updateVisibility()
{
    // Without a host, or while the empty or no-match page is showing, no cards are on screen to
    // report.
    if (!m_cardsHost || m_stack->currentWidget() != m_scroll) {
        return;
    }
    // Card geometry is relative to the host, so the viewport is expressed in host coordinates: at
    // scroll value 300 with a 500-pixel viewport it spans y 300 to 800, and a card at y 750 that
    // is 45 high counts as visible.
    const QRect viewport(QPoint(0, m_scroll->verticalScrollBar()->value()), m_scroll->viewport()->size());
    const qint64 now = m_ctx.clock().monotonicMs();
    for (BasePeerCard* card : std::as_const(m_cards)) {
        const bool visible = card->geometry().intersects(viewport);
        // Only changes against the loop's current visible set are reported, each stamped with the
        // same time.
        if (visible != m_loop.visibleIds().contains(card->peer().id)) {
            m_loop.setVisible(card->peer().id, visible, now);
        }
    }
}

void PeersView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The top-level window can differ from one show to the next, so watching is set up on show,
    // not in the constructor.
    watchWindow();
}

void PeersView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateVisibility();
}

void PeersView::watchWindow()
{
    QWidget* top = window();
    if (top == m_watchedWindow) {
        return;
    }
    // The filter moves from the old window to the new one, so activation events never arrive from
    // two windows.
    if (m_watchedWindow) {
        m_watchedWindow->removeEventFilter(this);
    }
    m_watchedWindow = top;
    top->installEventFilter(this);
}

bool PeersView::eventFilter(QObject* watched, QEvent* event)
{
    // Events are only observed here and are always passed on to the base filter.
    if (watched == m_watchedWindow) {
        const qint64 now = m_ctx.clock().monotonicMs();
        switch (event->type()) {
        case QEvent::WindowActivate:
            m_loop.focus();
            break;
        case QEvent::WindowDeactivate:
            m_loop.blur(now);
            break;
        case QEvent::WindowStateChange: {
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            // Only a change that leaves the minimized state counts as a restore; minimizing itself
            // is ignored.
            if ((change->oldState() & Qt::WindowMinimized) && !(m_watchedWindow->windowState() & Qt::WindowMinimized)) {
                m_loop.restore(now);
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PeersView::scheduleTick()
{
    if (m_stopped) {
        return;
    }
    QPointer<PeersView> self(this);
    // Each tick schedules the next one after it runs, so ticks never overlap; the QPointer guard
    // skips a callback that fires after the view is gone.
    m_timer = m_ctx.clock().singleShot(int(PeersOnlineLoop::kTickMs), [self] {
        if (self && !self->m_stopped) {
            self->tick();
            self->scheduleTick();
        }
    });
}

void PeersView::tick()
{
    // Visibility is refreshed first, so the loop's tick sees the current viewport.
    updateVisibility();
    query(m_loop.tick(m_ctx.clock().monotonicMs()));
}

void PeersView::query(const QStringList& ids)
{
    // An empty list sends no query to the engine.
    if (!ids.isEmpty()) {
        runDetached(m_ctx.engine().queryOnlines(ids), QStringLiteral("Failed to query the online states: "));
    }
}

RecentPeersView::RecentPeersView(WindowContext& ctx, QWidget* parent)
    : PeersView(ctx, bundle(ctx).recentPeersModel, PeerTabIndex::recent, {},
                [&ctx](const Peer& p, QWidget* host) -> BasePeerCard* {
                    return new RecentPeerCard(ctx, p, PeerTabIndex::recent, kPeerCardMenuPadding, host);
                },
                parent)
{
    // The load is started once for each view and is not awaited.
    runDetached(ctx.engine().mainLoadRecentPeers(), QStringLiteral("Failed to load the recent peers: "));
}

FavoritePeersView::FavoritePeersView(WindowContext& ctx, QWidget* parent)
    : PeersView(ctx, bundle(ctx).favoritePeersModel, PeerTabIndex::fav, {},
                [&ctx](const Peer& p, QWidget* host) -> BasePeerCard* {
                    return new FavoritePeerCard(ctx, p, PeerTabIndex::fav, kPeerCardMenuPadding, host);
                },
                parent)
{
    runDetached(ctx.engine().mainLoadFavPeers(), QStringLiteral("Failed to load the favourite peers: "));
}

DiscoveredPeersView::DiscoveredPeersView(WindowContext& ctx, QWidget* parent)
    : PeersView(ctx, bundle(ctx).lanPeersModel, PeerTabIndex::lan, {},
                [&ctx](const Peer& p, QWidget* host) -> BasePeerCard* {
                    return new DiscoveredPeerCard(ctx, p, PeerTabIndex::lan, kPeerCardMenuPadding, host);
                },
                parent)
{
    runDetached(ctx.engine().mainLoadLanPeers(), QStringLiteral("Failed to load the discovered peers: "));
    // Discovery is started alongside the load, also without waiting for it.
    runDetached(ctx.engine().mainDiscover(), QStringLiteral("Failed to discover peers: "));
}

AddressBookPeersView::AddressBookPeersView(WindowContext& ctx, QWidget* parent)
    : PeersView(
          ctx, bundle(ctx).abModel.peersModel, PeerTabIndex::ab,
          [&ctx](const Peer& p) {
              // The peer's tags are turned into strings and tested against the address book's
              // selected tags, by intersection or not depending on the model's flag.
              const AbModel& ab = bundle(ctx).abModel;
              QStringList tags;
              for (const auto& t : p.tags) {
                  tags << t.toString();
              }
              return hitTag(ab.selectedTags(), tags, ab.filterByIntersection.value());
          },
          [&ctx](const Peer& p, QWidget* host) -> BasePeerCard* {
              return new AddressBookPeerCard(ctx, p, PeerTabIndex::ab, kPeerCardMenuPadding, host);
          },
          parent)
{
    // A change of the tag filter alters what the filter lambda accepts, so it has to rebuild too.
    connect(&bundle(ctx).abModel, &AbModel::tagFilterChanged, this, &AddressBookPeersView::rebuild);
}

MyGroupPeerView::MyGroupPeerView(WindowContext& ctx, QWidget* parent)
    : PeersView(ctx, bundle(ctx).groupModel.peersModel, PeerTabIndex::group,
                [&ctx](const Peer& p) { return filter(bundle(ctx).groupModel, p); },
                [&ctx](const Peer& p, QWidget* host) -> BasePeerCard* {
                    return new MyGroupPeerCard(ctx, p, PeerTabIndex::group, kPeerCardMenuPadding, host);
                },
                parent)
{
    GroupModel& model = bundle(ctx).groupModel;
    // Any of these five group-model changes can change what filter accepts, so each one rebuilds.
    const auto again = [this] { rebuild(); };
    connect(&model.searchAccessibleItemNameText, &ObservableText::valueChanged, this, again);
    connect(&model.selectedAccessibleItemName, &ObservableText::valueChanged, this, again);
    connect(&model.isSelectedDeviceGroup, &ObservableBool::valueChanged, this, again);
    connect(&model, &GroupModel::usersChanged, this, again);
    connect(&model, &GroupModel::deviceGroupsChanged, this, again);
}

// The search is case-insensitive, but linking the peer to a user or group is an exact match; for
// example, the search "east" passes a peer whose group "West-East" is in the model's group list. A
// non-empty selection then must equal that group name when a device group is selected, or else the
// peer's login name.
bool MyGroupPeerView::filter(const GroupModel& model, const Peer& peer)
{
    const QString search = model.searchAccessibleItemNameText.value().toLower();
    if (!search.isEmpty()) {
        bool passes = false;
        for (const UserPayload& u : model.users()) {
            // A user passes the search only when it is this peer's login user and either its name
            // or its display name contains the search.
            if (u.name == peer.loginName &&
                (u.name.toLower().contains(search) || u.displayNameOrName().toLower().contains(search))) {
                passes = true;
                break;
            }
        }
        // The group route is tried only when the user route failed and requires that the peer's
        // group be in the model's list.
        if (!passes && peer.deviceGroupName.toLower().contains(search)) {
            for (const DeviceGroupPayload& g : model.deviceGroups()) {
                if (g.name == peer.deviceGroupName) {
                    passes = true;
                    break;
                }
            }
        }
        if (!passes) {
            return false;
        }
    }
    const QString selected = model.selectedAccessibleItemName.value();
    if (selected.isEmpty()) {
        return true;
    }
    return model.isSelectedDeviceGroup.value() ? selected == peer.deviceGroupName : selected == peer.loginName;
}

