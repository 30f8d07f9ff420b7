/*
 * Holds the connect box's completion logic with no widgets involved. mergeAutocompletePeers builds
 * one deduplicated peer list. autocompleteOnlineQueryIds picks the ids to ask about. splitPeerIds
 * and updateAutocompletePeerOnlineStates fold the online answers back into that list.
 * autocompleteCandidates filters the list by the typed text, and autocompleteListHeight sizes the
 * popup.
 */
#include "common/autocomplete_peers.h"

#include <QHash>
#include <QRegularExpression>

QList<Peer> mergeAutocompletePeers(const QList<Peer>& abPeers, const QList<Peer>& groupPeers,
                                   const QList<Peer>& lanPeers, const QList<Peer>& recentPeers,
                                   const QStringList& recentIds)
{
    QList<Peer> out;
    // Maps each id to its index in out, so a later duplicate can update the first copy in place.
    QHash<QString, qsizetype> at;
    auto add = [&](const Peer& p) {
        if (p.id.isEmpty()) {
            return;
        }
        const auto it = at.constFind(p.id);
        if (it == at.constEnd()) {
            at.insert(p.id, out.size());
            out << p;
        } else if (p.online) {
            out[*it].online = true;
        }
    };
    for (const QList<Peer>* list : {&abPeers, &groupPeers, &lanPeers, &recentPeers}) {
        for (const Peer& p : *list) {
            add(p);
        }
    }
    for (const QString& id : recentIds) {
        // Recent ids that are already present, or repeated in the list, add nothing because add
        // records each new id in at.
        if (!id.isEmpty() && !at.contains(id)) {
            Peer bare;
            bare.id = id;
            add(bare);
        }
    }
    return out;
}

QStringList autocompleteOnlineQueryIds(const QList<Peer>& peers)
{
    QStringList out;
    for (const Peer& p : peers) {
        // Only distinct ids count towards the limit of 20; skipped empties and duplicates do not.
        if (out.size() >= kAutocompleteMaxQueryIds) {
            break;
        }
        if (!p.id.isEmpty() && !out.contains(p.id)) {
            out << p.id;
        }
    }
    return out;
}

bool updateAutocompletePeerOnlineStates(QList<Peer>& peers, const QSet<QString>& onlineIds,
                                        const QSet<QString>& offlineIds)
{
    bool changed = false;
    for (Peer& p : peers) {
        bool online = p.online;
        // An id in both sets turns online; peers in neither set keep their flag.
        if (onlineIds.contains(p.id)) {
            online = true;
        } else if (offlineIds.contains(p.id)) {
            online = false;
        }
        if (online != p.online) {
            p.online = online;
            changed = true;
        }
    }
    return changed;
}

QSet<QString> splitPeerIds(const QVariant& value)
{
    QSet<QString> out;
    if (value.typeId() != QMetaType::QString) {
        return out;
    }
    // Pieces are not trimmed: "a, b,,c" gives "a", " b" and "c".
    for (const QString& piece : value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        out.insert(piece);
    }
    return out;
}

QString autocompleteQuery(const QString& fieldText)
{
    static const QRegularExpression blanks(QStringLiteral("\\s"));
    QString compact = fieldText;
    compact.remove(blanks);
    bool isInteger = false;
    // Example: "123 456 789" gives "123456789", while "John Doe" keeps its blank and gives "john
    // doe".
    compact.toLongLong(&isInteger);
    // An id longer than a 64-bit integer is still all digits.
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (isInteger || digits.match(compact).hasMatch()) {
        return compact.toLower();
    }
    return fieldText.toLower();
}

QList<Peer> autocompleteCandidates(const QList<Peer>& peers, const QString& fieldText)
{
    if (fieldText.isEmpty()) {
        return {};
    }
    const QString query = autocompleteQuery(fieldText);
    QList<Peer> out;
    for (const Peer& p : peers) {
        // Both sides are lower-cased, so matching ignores case.
        if (p.id.toLower().contains(query) || p.username.toLower().contains(query) ||
            p.hostname.toLower().contains(query) || p.alias.toLower().contains(query)) {
            out << p;
        }
    }
    return out;
}

int autocompleteListHeight(int count)
{
    // Example: 2 candidates give 100, and 5 give 250, capped to 200.
    int height = 50 * count;
    switch (count) {
    case 1: height = 52; break;
    case 3: height = 146; break;
    case 4: height = 193; break;
    default: break;
    }
    return std::min(height, 200);
}
