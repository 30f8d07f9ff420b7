// A peer of the directory and the tabs that list peers. Only what the shared peer search
// reads so far; the peer directory adds the rest.
#pragma once

#include <QString>

struct Peer {
    QString id;
    QString username;
    QString hostname;
    QString alias;
    QString note;
};

// The peer tabs, in this order.
enum class PeerTabIndex { recent, fav, lan, ab, group };
