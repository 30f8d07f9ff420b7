// The peer's description and its displays, as the session state keeps them.
#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

// One display of the peer (X11's headers take the global name Display).
struct PeerDisplay {
    double x = 0;
    double y = 0;
    int width = 0;
    int height = 0;
    // The peer draws the cursor into the video.
    bool cursorEmbedded = false;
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
    // The peer's version holds several sessions, each showing its own display.
    bool isSupportMultiUiSession = false;

    // The shown display; the first one while all are shown or the index is out of range.
    std::optional<PeerDisplay> tryGetDisplay() const;
    bool cursorEmbedded() const;
    // Every display while all are shown, else the shown one when it exists.
    QList<PeerDisplay> getCurDisplays() const;
    // Nothing while all are shown (without an index) or for an index out of range.
    std::optional<PeerDisplay> tryGetDisplayIfNotAllDisplay(std::optional<int> display = std::nullopt) const;
    std::optional<QRectF> getDisplayRect(int display) const;
};
