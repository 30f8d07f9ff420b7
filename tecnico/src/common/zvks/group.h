// The API server's device-group records: a device group and one accessible peer.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

#include "common/peer.h"

struct DeviceGroupPayload {
    QString name;

    // "name" absent or null gives empty; another type throws RecordError.
    static DeviceGroupPayload fromJson(const QJsonObject& json);
    // {"name"}.
    QByteArray toGroupCacheJson() const;
};

struct PeerPayload {
    QString id;
    QJsonObject info;
    std::optional<int> status;
    std::optional<QString> user;
    QString userName;
    QString deviceGroupName;
    QString note;

    // A member of the wrong type throws RecordError; an "info" that is not an object reads as
    // an empty one.
    static PeerPayload fromJson(const QJsonObject& json);
    Peer toPeer() const;
};

// The platform named by an "os" text ("windows / Windows 11"): one of "Windows", "Linux",
// "Mac OS", "Android", else empty.
QString platformFromOs(const std::optional<QString>& os);
