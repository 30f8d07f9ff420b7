// The peer directory's tab bar and multi-selection: which tabs exist, which the user shows, in
// which order, which is current, which peers it shows and which of them are selected.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <array>

#include "common/peer.h"

class WindowContext;

class PeerTabModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerTabModel)
    Q_PROPERTY(bool shiftDown READ shiftDown NOTIFY shiftDownChanged)

public:
    static constexpr int kTabCount = 5;

    // Reads "peer-tab-visible", "peer-tab-order" and "peer-tab-index" (malformed values are
    // ignored) and makes sure the current tab is shown.
    explicit PeerTabModel(WindowContext& ctx, QObject* parent = nullptr);

    int currentTab() const { return m_currentTab; }
    const std::array<bool, kTabCount>& tabEnabled() const { return m_tabEnabled; }
    const std::array<bool, kTabCount>& tabVisible() const { return m_tabVisible; }
    const std::array<int, kTabCount>& tabOrder() const { return m_tabOrder; }
    std::array<bool, kTabCount> isVisibleEnabled() const;
    // What the tab bar shows: the visible and enabled tabs in bar order.
    QList<int> visibleEnabledOrderedIndexs() const;

    // The translated tab name; a number outside 0..4 as decimal text.
    QString tabTooltip(int index) const;
    void setCurrentTab(int index);
    void setTabVisible(int index, bool visible);
    // Positions of the bar, the target counting the moved tab still in place.
    void reorder(int oldIndex, int newIndex);

    bool multiSelectionMode() const { return m_multiSelectionMode; }
    void setMultiSelectionMode(bool on);
    const QList<Peer>& selectedPeers() const { return m_selectedPeers; }
    // Toggles the peer, or with Shift the range from the last toggled one.
    void select(const Peer& peer);
    bool isPeerSelected(const QString& id) const;
    // The range anchor: the peer toggled last.
    const QString& lastId() const { return m_lastId; }
    void selectAll();
    const QList<Peer>& currentTabCachedPeers() const { return m_currentTabCachedPeers; }
    // Applied on a later turn of the event loop; tells listeners only when the list turned
    // empty or non-empty.
    void setCurrentTabCachedPeers(QList<Peer> peers);

    bool shiftDown() const { return m_isShiftDown; }
    // Tells listeners only in multi-selection mode.
    void setShiftDown(bool down);

Q_SIGNALS:
    void changed();
    void shiftDownChanged(bool down);

private:
    void trySetCurrentTabToFirstVisibleEnabled();

    WindowContext& m_ctx;
    int m_currentTab = 0;
    std::array<bool, kTabCount> m_tabEnabled{};
    std::array<bool, kTabCount> m_tabVisible{true, true, true, true, true};
    std::array<int, kTabCount> m_tabOrder{0, 1, 2, 3, 4};
    QList<Peer> m_selectedPeers;
    bool m_multiSelectionMode = false;
    bool m_isShiftDown = false;
    QString m_lastId;
    QList<Peer> m_currentTabCachedPeers;
};
