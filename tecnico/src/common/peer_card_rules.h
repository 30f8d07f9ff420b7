// What a peer card shows, as rules without widgets: the host line, the display name, the card
// colour, the tag dots, the key icon and the note.
#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <functional>

#include "common/peer.h"

// At most this many tag dots; the tooltip lists every tag.
inline constexpr int kMaxTagDots = 25;

// "user@host"; the "@" only with both; only the host when the build hides user names.
QString peerHostLine(const Peer& peer, bool hideUsername);
// The alias, else the id in display form.
QString peerDisplayName(const Peer& peer);
// The same peer always gets the same colour: id and platform, alpha 127.
QColor peerCardColor(const Peer& peer);
// White or near-black, whichever reads better on the peer's colour as it shows over what lies
// under it: the translucent peer colours run from deep to pale, and over a light card most are
// pale. The host line and the platform logo on the peer's colour take it.
QColor textOnPeerColor(const QColor& peerColor, const QColor& under);
// The first 25 tags' colours.
QList<QColor> peerTagColors(const Peer& peer, const std::function<QColor(const QString&)>& colorOf);
// "<Tags>: a, b, c" with every tag as drawn; empty without tags. `tagsLabel` is the translated "Tags".
QString peerTagsTooltip(const Peer& peer, const QString& tagsLabel);
// The window's current tab is the address book, the book is a shared one and the peer has a password.
bool peerShowsKey(PeerTabIndex currentTab, bool bookIsPersonal, const Peer& peer);
// Address-book and group cards show a non-empty note.
bool peerShowsNote(PeerTabIndex cardTab, const Peer& peer);
