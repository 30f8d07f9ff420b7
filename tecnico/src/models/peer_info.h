// The peer's description and its displays, as the session state keeps them.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

// One display of the peer (X11's headers take the global name Display).
struct PeerDisplay {
    double x = 0;
    double y = 0;
    int width = 1080;
    int height = 720;
    // The peer draws the cursor into the video.
    bool cursorEmbedded = false;
    // The display's own resolution: -1 when the peer did not send it, 0 for a virtual display.
    int originalWidth = -1;
    int originalHeight = -1;
    // Captured width over the peer's scaled width.
    double scale = 1.0;

    // `scale` above 1, else 1.
    double effectiveScale() const { return scale > 1 ? scale : 1.0; }
    bool isOriginalResolution() const;
    // Original size and scale do not count.
    friend bool operator==(const PeerDisplay& a, const PeerDisplay& b)
    {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
               a.cursorEmbedded == b.cursorEmbedded;
    }
};

struct Resolution {
    int width = 0;
    int height = 0;
    // "Resolution(<width>,<height>)".
    QString toString() const;
    friend bool operator==(const Resolution&, const Resolution&) = default;
};

struct Features {
    bool privacyMode = false;
};

class PeerInfo final {
public:
    QString version;
    QString username;
    QString hostname;
    QString platform;
    bool sasEnabled = false;
    // The peer's version holds several sessions, each showing its own display.
    bool isSupportMultiUiSession = false;
    // The display the session shows, -1 for all.
    int currentDisplay = 0;
    // The first "current_display" received; kept afterwards.
    int primaryDisplay = -1;
    QList<PeerDisplay> displays;
    int displaysCount = 0;
    Features features;
    // Largest first.
    QList<Resolution> resolutions;
    QJsonObject platformAdditions;
    // A peer_info was applied.
    bool isSet = false;

    // The shown display; the first one while all are shown or the index is out of range.
    std::optional<PeerDisplay> tryGetDisplay() const;
    bool cursorEmbedded() const;
    // Every display while all are shown, else the shown one when it exists.
    QList<PeerDisplay> getCurDisplays() const;
    // Nothing while all are shown (without an index) or for an index out of range.
    std::optional<PeerDisplay> tryGetDisplayIfNotAllDisplay(std::optional<int> display = std::nullopt) const;
    std::optional<QRectF> getDisplayRect(int display) const;
    // The effective scale of the display; 1 for an index out of range.
    double scaleOfDisplay(int display) const;

    bool isWayland() const;
    bool isInstalled() const;
    bool isAmyuniIdd() const;
    bool isTalvorenIdd() const;
    int amyuniVirtualDisplayCount() const;
    QList<int> TalvorenVirtualDisplays() const;
};

// One display object of "displays" (peer_info, sync_peer_info).
PeerDisplay evtToDisplay(const QJsonObject& evt);
// A "displays" text: a JSON array of display objects. Throws std::invalid_argument otherwise.
QList<PeerDisplay> displaysFromText(const QJsonValue& displays);
// A "resolutions" text: an array of {"width", "height"}, or an object holding it under
// "resolutions"; pairs that are not both above 0 are dropped, the rest sorted largest first.
// Throws std::invalid_argument on anything else.
QList<Resolution> parseResolutions(const QJsonValue& value);
// The bounding rectangle of the displays; with `divideByScale` each size is divided by its
// display's effective scale (truncated). Nothing for an empty list.
std::optional<QRectF> displaysBoundingRect(const QList<PeerDisplay>& displays, bool divideByScale);
