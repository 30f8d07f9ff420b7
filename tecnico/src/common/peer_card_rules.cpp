#include "common/peer_card_rules.h"

#include <QStringList>

#include "common/formatter/id_formatter.h"
#include "common/outside_text.h"
#include "common/str_color.h"

QString peerHostLine(const Peer& peer, bool hideUsername)
{
    if (hideUsername) {
        return peer.hostname;
    }
    const bool both = !peer.username.isEmpty() && !peer.hostname.isEmpty();
    return peer.username + (both ? QStringLiteral("@") : QString()) + peer.hostname;
}

QString peerDisplayName(const Peer& peer)
{
    return peer.alias.isEmpty() ? formatID(peer.id) : peer.alias;
}

QColor peerCardColor(const Peer& peer)
{
    return QColor::fromRgba(str2color(peer.id + peer.platform, 0x7F));
}

QList<QColor> peerTagColors(const Peer& peer, const std::function<QColor(const QString&)>& colorOf)
{
    QList<QColor> out;
    for (qsizetype i = 0; i < peer.tags.size() && i < kMaxTagDots; ++i) {
        out << colorOf(peer.tags.at(i).toString());
    }
    return out;
}

QString peerTagsTooltip(const Peer& peer, const QString& tagsLabel)
{
    if (peer.tags.isEmpty()) {
        return {};
    }
    QStringList names;
    for (const QJsonValue& t : peer.tags) {
        names << outsideText(t.toString());
    }
    return tagsLabel + QStringLiteral(": ") + names.join(QStringLiteral(", "));
}

bool peerShowsKey(PeerTabIndex currentTab, bool bookIsPersonal, const Peer& peer)
{
    return currentTab == PeerTabIndex::ab && !bookIsPersonal && !peer.password.isEmpty();
}

bool peerShowsNote(PeerTabIndex cardTab, const Peer& peer)
{
    return (cardTab == PeerTabIndex::ab || cardTab == PeerTabIndex::group) && !peer.note.isEmpty();
}
