// The peer's description and its displays, as the session state keeps them.
#pragma once

#include <QList>
#include <QString>

// One display of the peer (X11's headers take the global name Display).
struct PeerDisplay {
    double x = 0;
    double y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PeerDisplay&, const PeerDisplay&) = default;
};

class PeerInfo final {
public:
    QString version;
    QString username;
    QString hostname;
    QString platform;
    QList<PeerDisplay> displays;
    // The display the session shows, -1 for all.
    int currentDisplay = 0;
};
