// What a peers view shows of its list: the tab's filter, the sort key and the search text; and
// the address book's tag filter.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "common/peer.h"

// The sort keys, stored and compared untranslated, in menu order.
inline const QStringList kPeerSortTypes{QStringLiteral("Remote ID"), QStringLiteral("Remote Host"),
                                        QStringLiteral("Username"), QStringLiteral("Status")};
inline const QString kPeerSortDefault = QStringLiteral("Remote ID");

struct PeerMatch {
    QList<Peer> peers;
    // The sort key was none of the four: "Remote ID" must be stored back.
    bool sortKeyReplaced = false;
};

// Filters, sorts (never the recent list; "Status" keeps equal peers in order) and searches
// (trimmed, lower case) the list.
PeerMatch matchPeers(QList<Peer> peers, const QString& searchText, const QString& sortKey, PeerTabIndex tab,
                     bool isRecentList, const std::function<bool(const Peer&)>& filter = {});

// The address book's tag filter; "Untagged" stands for peers without tags.
bool hitTag(const QStringList& selectedTags, const QStringList& peerTags, bool intersection);
