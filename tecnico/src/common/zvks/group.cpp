/*
 * Converts the API server's device-group and peer JSON records into payload structs, and turns a
 * peer payload into the app's Peer model. Text members are read through recordText, so a wrongly
 * typed member aborts the whole record with RecordError. toPeer builds a fresh JSON object with
 * the Peer keys and hands it to Peer::fromJson. Along the way it derives the platform name from
 * the peer's "os" text.
 */
#include "common/zvks/group.h"

#include "common/ordered_json.h"
#include "common/zvks/user.h"

DeviceGroupPayload DeviceGroupPayload::fromJson(const QJsonObject& json)
{
    return {recordText(json, "name").value_or(QString())};
}

QByteArray DeviceGroupPayload::toGroupCacheJson() const
{
    return orderedObject({{"name", name}});
}

PeerPayload PeerPayload::fromJson(const QJsonObject& json)
{
    PeerPayload p;
    p.id = recordText(json, "id").value_or(QString());
    const QJsonValue info = json.value(QLatin1String("info"));
    p.info = info.isObject() ? info.toObject() : QJsonObject();
    const QJsonValue status = json.value(QLatin1String("status"));
    if (!status.isUndefined() && !status.isNull()) {
        // A number that is not whole is rejected: 1.5 compares unequal to its toInt() value 1 and
        // throws, while 2.0 is accepted as 2. A string status also throws.
        if (!status.isDouble() || status.toDouble() != double(status.toInt())) {
            throw RecordError("'status' is not an integer");
        }
        p.status = status.toInt();
    }
    // user keeps the optional, so absent or null stays none instead of becoming empty text.
    p.user = recordText(json, "user");
    p.userName = recordText(json, "user_name").value_or(QString());
    p.deviceGroupName = recordText(json, "device_group_name").value_or(QString());
    p.note = recordText(json, "note").value_or(QString());
    return p;
}

Peer PeerPayload::toPeer() const
{
    const std::optional<QString> username = recordText(info, "username");
    const std::optional<QString> os = recordText(info, "os");
    const std::optional<QString> hostname = recordText(info, "device_name");
    // A missing "device_name" is passed on as a JSON null for hostname, not as an empty text.
    QJsonObject m{{QStringLiteral("id"), id},
                  {QStringLiteral("loginName"), userName},
                  {QStringLiteral("username"), username.value_or(QString())},
                  {QStringLiteral("platform"), platformFromOs(os)},
                  {QStringLiteral("hostname"), hostname ? QJsonValue(*hostname) : QJsonValue()},
                  {QStringLiteral("device_group_name"), deviceGroupName},
                  {QStringLiteral("note"), note}};
    return Peer::fromJson(m);
}

QString platformFromOs(const std::optional<QString>& os)
{
    if (!os) {
        return {};
    }
    // Only the part before the first " / " decides, compared in lower case; "macOS / 14" gives
    // "Mac OS". A text without " / " is compared whole.
    const QString first = os->section(QStringLiteral(" / "), 0, 0).toLower();
    if (first == QLatin1String("windows")) {
        return QStringLiteral("Windows");
    }
    if (first == QLatin1String("linux")) {
        return QStringLiteral("Linux");
    }
    if (first == QLatin1String("macos")) {
        return QStringLiteral("Mac OS");
    }
    if (first == QLatin1String("android")) {
        return QStringLiteral("Android");
    }
    // Fallback for a first part that names no known platform: "Ubuntu Linux" contains "linux"
    // anywhere and gives "Linux"; any other text gives empty.
    return os->toLower().contains(QLatin1String("linux")) ? QStringLiteral("Linux") : QString();
}
