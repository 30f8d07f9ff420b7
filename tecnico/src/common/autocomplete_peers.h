// The connect box's completion, as rules without widgets: merging the known peers, the ids of an
// online query, the online answers, the candidates of a typed text and the list's height.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "common/peer.h"

inline constexpr int kAutocompleteMaxQueryIds = 20;

// Address book, group, discovered, recent, then bare recent ids; the first copy of an id wins and
// an online duplicate marks it online; empty ids are skipped.
QList<Peer> mergeAutocompletePeers(const QList<Peer>& abPeers, const QList<Peer>& groupPeers,
                                   const QList<Peer>& lanPeers, const QList<Peer>& recentPeers,
                                   const QStringList& recentIds);
// At most 20 distinct non-empty ids, in order.
QStringList autocompleteOnlineQueryIds(const QList<Peer>& peers);
// Online ids turn peers online, else offline ids offline; true when a flag changed.
bool updateAutocompletePeerOnlineStates(QList<Peer>& peers, const QSet<QString>& onlineIds,
                                        const QSet<QString>& offlineIds);
// The non-empty pieces of a comma-separated text; anything but a text gives none.
QSet<QString> splitPeerIds(const QVariant& value);

// Blanks removed when the text is then an integer, else the text as typed; lower case.
QString autocompleteQuery(const QString& fieldText);
// The peers whose id, user name, host name or alias contains the query, in order.
QList<Peer> autocompleteCandidates(const QList<Peer>& peers, const QString& fieldText);
// 52, 146 and 193 for 1, 3 and 4 candidates, else 50 a candidate; at most 200.
int autocompleteListHeight(int count);
