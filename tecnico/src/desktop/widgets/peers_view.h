// The cards of one directory tab: filtered, sorted and searched, at most 1000, in the window's
// card layout, with the online state of the cards on screen kept fresh.
#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

#include "common/peer.h"
#include "common/peers_online_loop.h"
#include "common/window_clock.h"

class BasePeerCard;
class GroupModel;
class Peers;
class QLabel;
class QScrollArea;
class QStackedWidget;
class WindowContext;

class PeersView : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeersView)

public:
    static constexpr int kMaxCards = 1000;
    using Filter = std::function<bool(const Peer&)>;
    using CardBuilder = std::function<BasePeerCard*(const Peer&, QWidget* parent)>;

    PeersView(WindowContext& ctx, Peers& peers, PeerTabIndex tab, Filter filter, CardBuilder cardBuilder,
              QWidget* parent = nullptr);
    ~PeersView() override;

    PeerTabIndex tab() const { return m_tab; }
    // The cards shown, in order.
    QList<BasePeerCard*> cards() const;
    const PeersOnlineLoop& onlineLoop() const { return m_loop; }
    // The text under the sad face while the list is empty; empty otherwise.
    QString emptyText() const;

    // The translation key of the empty-list text of a load event.
    static QString emptyTipKey(const QString& loadEvent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // Filters, sorts and lays the cards out again.
    void rebuild();

private:
    void updateVisibility();
    void scheduleTick();
    void tick();
    void query(const QStringList& ids);
    void watchWindow();

    WindowContext& m_ctx;
    QPointer<Peers> m_peers;
    PeerTabIndex m_tab;
    Filter m_filter;
    CardBuilder m_cardBuilder;
    PeersOnlineLoop m_loop;
    ClockTimerHandle m_timer;
    bool m_stopped = false;
    QPointer<QWidget> m_watchedWindow;

    QStackedWidget* m_stack;
    QWidget* m_emptyPage;
    QLabel* m_emptyText;
    QWidget* m_noMatchPage;
    QScrollArea* m_scroll;
    QPointer<QWidget> m_cardsHost;
    QList<BasePeerCard*> m_cards;
};

// The three engine-backed tabs ask the engine for their list once, when the view is made (the
// discovered tab also starts one discovery then); refresh and the page's actions reload later.
class RecentPeersView final : public PeersView {
    Q_OBJECT
public:
    explicit RecentPeersView(WindowContext& ctx, QWidget* parent = nullptr);
};

class FavoritePeersView final : public PeersView {
    Q_OBJECT
public:
    explicit FavoritePeersView(WindowContext& ctx, QWidget* parent = nullptr);
};

class DiscoveredPeersView final : public PeersView {
    Q_OBJECT
public:
    explicit DiscoveredPeersView(WindowContext& ctx, QWidget* parent = nullptr);
};

// The current address book's peers through its tag filter.
class AddressBookPeersView final : public PeersView {
    Q_OBJECT
public:
    explicit AddressBookPeersView(WindowContext& ctx, QWidget* parent = nullptr);
};

// The accessible devices' cards, narrowed by the device-group page's search and selection.
class MyGroupPeerView final : public PeersView {
    Q_OBJECT
public:
    explicit MyGroupPeerView(WindowContext& ctx, QWidget* parent = nullptr);
    // Whether the model's search text and selection let the peer show.
    static bool filter(const GroupModel& model, const Peer& peer);
};
