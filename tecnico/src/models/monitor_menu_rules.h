// What the toolbar's display choosers show, as plain values: the small map of the peer's
// display layout and the stepping of the display switch buttons.
#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

#include "models/peer_info.h"

// The layout map: 24 high inside a 32-high space, each display's box where the display lies.
struct MonitorMap {
    // The whole map with its margins.
    QSizeF size;
    struct Box {
        QRectF rect;
        // Of the display's number.
        double fontSize = 0;
    };
    QList<Box> boxes;
};

// `globalRect`: the bounding rectangle of all displays, sizes divided by their scale.
// Without it the map is empty.
MonitorMap monitorMap(const QList<PeerDisplay>& displays, const std::optional<QRectF>& globalRect);

// The display switch buttons' stepping through `total` displays from `current` (-1 while all
// are shown).
struct MonitorCycle {
    int total = 0;
    int current = 0;

    bool inRange() const { return current >= 0 && current < total; }
    // The shown display's number, "*" while all are shown.
    QString label() const;
    // The display the next press opens; none with one display or fewer.
    std::optional<int> next() const;
};
