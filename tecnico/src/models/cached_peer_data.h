// What a window that takes over a session (a moved tab, or one display in a window of its own)
// gets from the window that held it: what the engine does not send again.
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

// A peer's permissions ("keyboard", ...). The session state and its cached data hold the same
// map, so a change shows in both without a copy.
using PermissionMap = QMap<QString, bool>;

class CachedPeerData final {
public:
    CachedPeerData() = default;

    // Written and read as an empty object; nothing fills it.
    QJsonObject updatePrivacyMode;
    // The last "peer_info" without "resolutions", with later display and platform changes.
    QJsonObject peerInfo;
    // The last "cursor_id" event, or {"id"} of the last cursor image.
    QJsonObject lastCursorId;
    std::shared_ptr<PermissionMap> permissions = std::make_shared<PermissionMap>();
    bool secure = false;
    bool direct = false;
    QString streamType;

    // The JSON text with the seven keys in a fixed order.
    QString toString() const;
    // Nothing for a text that is not such an object (a key missing or of another type); the
    // reason is logged. The permissions are copied into a map of the record's own.
    static std::optional<CachedPeerData> fromString(const QString& text);

    friend bool operator==(const CachedPeerData& a, const CachedPeerData& b)
    {
        return a.updatePrivacyMode == b.updatePrivacyMode && a.peerInfo == b.peerInfo &&
               a.lastCursorId == b.lastCursorId && *a.permissions == *b.permissions && a.secure == b.secure &&
               a.direct == b.direct && a.streamType == b.streamType;
    }
};
