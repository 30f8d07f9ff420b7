/*
 * Turns a peer list into what a view shows. The caller's filter drops peers first, then the sort
 * key is checked and applied, then the search text removes non-matches. hitTag separately decides
 * whether a peer passes the address book's selected tags.
 */
#include "common/peer_matching.h"

#include <algorithm>

#include "common/checks.h"

PeerMatch matchPeers(QList<Peer> peers, const QString& searchText, const QString& sortKey, PeerTabIndex tab,
                     bool isRecentList, const std::function<bool(const Peer&)>& filter)
{
    PeerMatch out;
    if (filter) {
        peers.removeIf([&](const Peer& p) { return !filter(p); });
    }
    QString key = sortKey;
    // An unknown or empty key falls back to "Remote ID" and flags the result; the flag is set even
    // for the recent list, which is never sorted.
    if (!kPeerSortTypes.contains(key)) {
        key = kPeerSortDefault;
        out.sortKeyReplaced = true;
    }
    if (!isRecentList) {
        if (key == QLatin1String("Remote ID")) {
            // Texts as they are: digits, then capitals, then small letters.
            std::stable_sort(peers.begin(), peers.end(),
                             [](const Peer& a, const Peer& b) { return a.getId().compare(b.getId()) < 0; });
        } else if (key == QLatin1String("Remote Host")) {
            std::stable_sort(peers.begin(), peers.end(), [](const Peer& a, const Peer& b) {
                return a.hostname.toLower().compare(b.hostname.toLower()) < 0;
            });
        } else if (key == QLatin1String("Username")) {
            std::stable_sort(peers.begin(), peers.end(), [](const Peer& a, const Peer& b) {
                return a.username.toLower().compare(b.username.toLower()) < 0;
            });
        } else {
            // Reached only for "Status": online peers move ahead.
            std::stable_sort(peers.begin(), peers.end(), [](const Peer& a, const Peer& b) { return a.online && !b.online; });
        }
    }
    const QString text = searchText.trimmed().toLower();
    // Searching after sorting keeps the sorted order, because removeIf preserves it; blank or
    // whitespace-only text keeps every peer.
    if (!text.isEmpty()) {
        peers.removeIf([&](const Peer& p) { return !matchPeer(text, p, tab); });
    }
    out.peers = std::move(peers);
    return out;
}

bool hitTag(const QStringList& selectedTags, const QStringList& peerTags, bool intersection)
{
    if (selectedTags.isEmpty()) {
        return true;
    }
    const QString untagged = QStringLiteral("Untagged");
    QStringList real = selectedTags;
    real.removeAll(untagged);
    // Example: selected ["Untagged", "a"] passes an untagged peer, while a peer tagged only "b"
    // falls through to the any-of test and fails; selected ["Untagged"] alone rejects every tagged
    // peer.
    if (selectedTags.contains(untagged)) {
        if (peerTags.isEmpty()) {
            return true;
        }
        if (real.isEmpty()) {
            return false;
        }
    }
    if (intersection) {
        return std::all_of(real.begin(), real.end(), [&](const QString& t) { return peerTags.contains(t); });
    }
    return std::any_of(real.begin(), real.end(), [&](const QString& t) { return peerTags.contains(t); });
}
