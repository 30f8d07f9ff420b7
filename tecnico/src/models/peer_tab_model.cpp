/*
 * Keeps the peer directory's tab state. Enabled flags come from engine settings, while visibility,
 * order and the starting index come from stored local UI options, and the current tab is moved
 * onto a shown tab where one exists. Visibility and order changes are written back without waiting
 * and announced through changed(). Multi-selection keeps the selected peers and the id of the last
 * one toggled; Shift ranges are taken over the current tab's cached peers, which arrive on a later
 * event-loop turn.
 */
#include "models/peer_tab_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "common/detached.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

Q_LOGGING_CATEGORY(lcPeerTabs, "ondaro.peers.tabs")

namespace {

// Indexed by tab number, in the same order as the indices 0..4 used in the stored options.
constexpr const char* kTabNames[] = {"Recent sessions", "Favorites", "Discovered", "Address book", "Accessible devices"};

} // namespace

PeerTabModel::PeerTabModel(WindowContext& ctx, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
{
    talvoren::TalvorenImpl& engine = ctx.engine();
    const bool noAccount = engine.isDisableAccount();
    // Tabs 0 and 1 are always enabled. Discovery is disabled only by the option "Y", and the last
    // two tabs also need accounts to be allowed.
    m_tabEnabled = {true, true, engine.mainGetLocalOption(QStringLiteral("disable-discovery-panel")) != QLatin1String("Y"),
                    !engine.isDisableAb() && !noAccount, !engine.isDisableGroupPanel() && !noAccount};

    const QString visible = engine.getLocalUiOption(QStringLiteral("peer-tab-visible"));
    if (!visible.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(visible.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            qCDebug(lcPeerTabs).noquote() << "failed to get peer tab visible list:" << error.errorString();
        } else if (doc.isArray() && doc.array().size() == kTabCount) {
            for (int i = 0; i < kTabCount; ++i) {
                if (doc.array().at(i).isBool()) {
                    m_tabVisible[i] = doc.array().at(i).toBool();
                }
            }
        }
    }
    const QString order = engine.getLocalUiOption(QStringLiteral("peer-tab-order"));
    if (!order.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(order.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            qCDebug(lcPeerTabs).noquote() << "failed to get peer tab order list: " + error.errorString();
        } else if (doc.isArray() && doc.array().size() == kTabCount) {
            std::array<int, kTabCount> read{};
            bool integers = true;
            for (int i = 0; i < kTabCount; ++i) {
                const QJsonValue v = doc.array().at(i);
                // Each entry must be a number holding an integer; a fraction such as 2.5 fails
                // this check.
                integers &= v.isDouble() && v.toDouble() == static_cast<double>(v.toInt());
                read[i] = v.toInt();
            }
            std::array<int, kTabCount> sorted = read;
            std::sort(sorted.begin(), sorted.end());
            // Only a permutation of 0..4 is taken: [4,3,2,1,0] is accepted, while [0,0,1,2,3]
            // keeps the default order.
            if (integers && sorted == std::array<int, kTabCount>{0, 1, 2, 3, 4}) {
                m_tabOrder = read;
            }
        }
    }
    bool ok = false;
    const int index = engine.getLocalUiOption(QStringLiteral("peer-tab-index")).toInt(&ok);
    // An unreadable or out-of-range index falls back to 0 before being moved onto a shown tab.
    m_currentTab = ok && index >= 0 && index < kTabCount ? index : 0;
    trySetCurrentTabToFirstVisibleEnabled();
}

std::array<bool, PeerTabModel::kTabCount> PeerTabModel::isVisibleEnabled() const
{
    std::array<bool, kTabCount> out{};
    for (int i = 0; i < kTabCount; ++i) {
        out[i] = m_tabVisible[i] && m_tabEnabled[i];
    }
    return out;
}

QList<int> PeerTabModel::visibleEnabledOrderedIndexs() const
{
    QList<int> out;
    const auto shown = isVisibleEnabled();
    for (int tab : m_tabOrder) {
        // m_tabOrder is always a permutation of 0..4, so `tab` stays within the array.
        if (shown[tab]) {
            out << tab;
        }
    }
    return out;
}

QString PeerTabModel::tabTooltip(int index) const
{
    if (index < 0 || index >= kTabCount) {
        return QString::number(index);
    }
    return translate(m_ctx, QString::fromLatin1(kTabNames[index]));
}

void PeerTabModel::setCurrentTab(int index)
{
    // Neither range nor visibility is checked here, and the choice is not stored.
    if (index != m_currentTab) {
        m_currentTab = index;
        Q_EMIT changed();
    }
}

void PeerTabModel::trySetCurrentTabToFirstVisibleEnabled()
{
    const QList<int> shown = visibleEnabledOrderedIndexs();
    // When no tab is shown, the current tab stays as it is.
    if (!shown.contains(m_currentTab) && !shown.isEmpty()) {
        m_currentTab = shown.first();
    }
}

void PeerTabModel::setTabVisible(int index, bool visible)
{
    if (index < 0 || index >= kTabCount || m_tabVisible[index] == visible) {
        return;
    }
    m_tabVisible[index] = visible;
    // Hiding the current tab moves to the first shown one. Showing a tab that becomes the only
    // shown one makes it current.
    if (index == m_currentTab) {
        trySetCurrentTabToFirstVisibleEnabled();
    } else if (visible && visibleEnabledOrderedIndexs() == QList<int>{index}) {
        m_currentTab = index;
    }
    QJsonArray list;
    for (bool v : m_tabVisible) {
        list.append(v);
    }
    // Stored without waiting; a failure is reported under the given prefix.
    runDetached(m_ctx.engine().setLocalUiOption(QStringLiteral("peer-tab-visible"),
                                                QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))),
                QStringLiteral("Failed to store peer-tab-visible: "));
    Q_EMIT changed();
}

void PeerTabModel::reorder(int oldIndex, int newIndex)
{
    const QList<int> shown = visibleEnabledOrderedIndexs();
    if (oldIndex < 0 || oldIndex >= shown.size()) {
        return;
    }
    if (oldIndex < newIndex) {
        // The target counts the moved tab still in place. Example: shown [0,1,2], oldIndex 0 and
        // newIndex 3 make newIndex 2 and target tab 2. `to` is found before the removal, so 0
        // lands after 2, giving [1,2,0,3,4].
        --newIndex;
    }
    // A target outside the bar after the shift is ignored.
    if (newIndex < 0 || newIndex >= shown.size()) {
        return;
    }
    const int moved = shown[oldIndex];
    const int target = shown[newIndex];
    // Positions are taken in the full order, so hidden tabs keep their places between the shown
    // ones.
    QList<int> order(m_tabOrder.begin(), m_tabOrder.end());
    const qsizetype from = order.indexOf(moved);
    const qsizetype to = order.indexOf(target);
    order.removeAt(from);
    order.insert(to, moved);
    std::copy(order.begin(), order.end(), m_tabOrder.begin());
    QJsonArray list;
    for (int v : m_tabOrder) {
        list.append(v);
    }
    runDetached(m_ctx.engine().setLocalUiOption(QStringLiteral("peer-tab-order"),
                                                QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))),
                QStringLiteral("Failed to store peer-tab-order: "));
    Q_EMIT changed();
}

void PeerTabModel::setMultiSelectionMode(bool on)
{
    m_multiSelectionMode = on;
    // Leaving the mode drops the selection and the range anchor.
    if (!on) {
        m_selectedPeers.clear();
        m_lastId.clear();
    }
    Q_EMIT changed();
}

bool PeerTabModel::isPeerSelected(const QString& id) const
{
    return std::any_of(m_selectedPeers.begin(), m_selectedPeers.end(), [&](const Peer& p) { return p.id == id; });
}

void PeerTabModel::select(const Peer& peer)
{
    if (!m_multiSelectionMode) {
        return;
    }
    QStringList ids;
    for (const Peer& p : m_currentTabCachedPeers) {
        ids << p.id;
    }
    const qsizetype at = ids.indexOf(peer.id);
    // When the clicked peer or the anchor is not in the cached list, a Shift click falls back to a
    // plain toggle.
    const qsizetype anchor = m_lastId.isEmpty() ? -1 : ids.indexOf(m_lastId);
    auto removeId = [this](const QString& id) {
        m_selectedPeers.removeIf([&](const Peer& p) { return p.id == id; });
    };
    if (m_isShiftDown && at >= 0 && anchor >= 0) {
        const qsizetype from = std::min(at, anchor);
        const qsizetype to = std::max(at, anchor);
        // The clicked peer's state chooses the direction. If it was selected, the whole range is
        // deselected; otherwise every unselected peer in the range is added.
        const bool deselect = isPeerSelected(peer.id);
        for (qsizetype i = from; i <= to; ++i) {
            const Peer& p = m_currentTabCachedPeers[i];
            if (deselect) {
                if (isPeerSelected(p.id)) {
                    removeId(p.id);
                }
            } else if (!isPeerSelected(p.id)) {
                m_selectedPeers << p;
            }
        }
    } else if (isPeerSelected(peer.id)) {
        removeId(peer.id);
    } else {
        m_selectedPeers << peer;
    }
    // The anchor moves to the clicked peer after a range too.
    m_lastId = peer.id;
    Q_EMIT changed();
}

void PeerTabModel::selectAll()
{
    // This replaces the selection even outside multi-selection mode.
    m_selectedPeers = m_currentTabCachedPeers;
    Q_EMIT changed();
}

void PeerTabModel::setCurrentTabCachedPeers(QList<Peer> peers)
{
    // With `this` as the context object, the queued update is dropped if the model is destroyed
    // first.
    QTimer::singleShot(0, this, [this, peers = std::move(peers)] {
        const bool wasEmpty = m_currentTabCachedPeers.isEmpty();
        m_currentTabCachedPeers = peers;
        // Listeners hear only when the list turns empty or non-empty, not about other content
        // changes.
        if (wasEmpty != m_currentTabCachedPeers.isEmpty()) {
            Q_EMIT changed();
        }
    });
}

void PeerTabModel::setShiftDown(bool down)
{
    if (down == m_isShiftDown) {
        return;
    }
    m_isShiftDown = down;
    // shiftDownChanged is emitted on every change, and changed() only in multi-selection mode.
    Q_EMIT shiftDownChanged(down);
    if (m_multiSelectionMode) {
        Q_EMIT changed();
    }
}
