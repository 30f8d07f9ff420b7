/*
 * Derives what a peer card shows from a Peer: its host line, display name, card and text colors,
 * tag dots and tags tooltip, and whether the key and the note are visible. The card color is keyed
 * on the peer's id and platform, and the text color is chosen by contrast against that color
 * composited over the background.
 */
#include "common/peer_card_rules.h"

#include <QStringList>

#include <cmath>

#include "common/formatter/id_formatter.h"
#include "common/outside_text.h"
#include "common/str_color.h"

QString peerHostLine(const Peer& peer, bool hideUsername)
{
    if (hideUsername) {
        return peer.hostname;
    }
    const bool both = !peer.username.isEmpty() && !peer.hostname.isEmpty();
    // "@" appears only when both parts are present. Example: user "ann" with no host gives "ann".
    return peer.username + (both ? QStringLiteral("@") : QString()) + peer.hostname;
}

QString peerDisplayName(const Peer& peer)
{
    // The alias is shown as stored, while a bare id goes through formatID.
    return peer.alias.isEmpty() ? formatID(peer.id) : peer.alias;
}

QColor peerCardColor(const Peer& peer)
{
    // Keyed on id plus platform with alpha 0x7F, so the same peer always gets the same
    // half-transparent color.
    return QColor::fromRgba(str2color(peer.id + peer.platform, 0x7F));
}

namespace {

double relativeLuminance(const QColor& c)
{
    // sRGB channel linearisation, as used in the standard relative-luminance formula.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

QColor textOnPeerColor(const QColor& peerColor, const QColor& under)
{
    const double a = peerColor.alphaF();
    // The translucent card color is blended over the background, so contrast is judged on the
    // color actually seen.
    const QColor shown = QColor::fromRgbF(float(peerColor.redF() * a + under.redF() * (1 - a)),
                                          float(peerColor.greenF() * a + under.greenF() * (1 - a)),
                                          float(peerColor.blueF() * a + under.blueF() * (1 - a)));
    const double l = relativeLuminance(shown);
    // Compares the contrast against black with the contrast against white and picks the higher.
    // Example: l=0.5 gives 11 against 1.9, so dark text; the two cross near l≈0.18.
    return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? QColor(0x21, 0x21, 0x21) : QColor(Qt::white);
}

QList<QColor> peerTagColors(const Peer& peer, const std::function<QColor(const QString&)>& colorOf)
{
    QList<QColor> out;
    // Stops at kMaxTagDots. A tag that is not text reaches colorOf as the empty string.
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
        // Tag names come from outside, so each passes through outsideText before being joined.
        names << outsideText(t.toString());
    }
    return tagsLabel + QStringLiteral(": ") + names.join(QStringLiteral(", "));
}

bool peerShowsKey(PeerTabIndex currentTab, bool bookIsPersonal, const Peer& peer)
{
    // The key is shown only on the address-book tab, for a shared book and a peer that has a
    // password.
    return currentTab == PeerTabIndex::ab && !bookIsPersonal && !peer.password.isEmpty();
}

bool peerShowsNote(PeerTabIndex cardTab, const Peer& peer)
{
    return (cardTab == PeerTabIndex::ab || cardTab == PeerTabIndex::group) && !peer.note.isEmpty();
}
