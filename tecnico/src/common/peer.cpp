/*
 * Reads and writes peer records in several JSON forms. fromJson is lenient about absent and null
 * values but throws PeerJsonError on a value of the wrong type. Every writer goes through
 * orderedObject, so each form has a fixed member order. toJson writes every key that fromJson
 * reads, so a peer read back from its output keeps all its fields except "online".
 */
#include "common/peer.h"

#include "common/ordered_json.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <initializer_list>
#include <utility>

namespace {

QString text(const QJsonObject& json, const char* key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    // Both absent and null give the empty text; any value that is not a string throws instead.
    if (v.isUndefined() || v.isNull()) {
        return {};
    }
    if (!v.isString()) {
        // The message names the offending key in quotes.
        throw PeerJsonError(std::string("'") + key + "' is not a text");
    }
    return v.toString();
}

} // namespace

Peer Peer::fromJson(const QJsonObject& json)
{
    Peer p;
    p.id = text(json, "id");
    p.hash = text(json, "hash");
    p.password = text(json, "password");
    p.username = text(json, "username");
    p.hostname = text(json, "hostname");
    p.platform = text(json, "platform");
    p.alias = text(json, "alias");
    const QJsonValue tags = json.value(QLatin1String("tags"));
    if (tags.isArray()) {
        p.tags = tags.toArray();
    } else if (!tags.isUndefined() && !tags.isNull()) {
        throw PeerJsonError("'tags' is not a list");
    }
    // This compares with the text "true", so a JSON boolean true reads as false; toJson writes the
    // flag as text to match.
    p.forceAlwaysRelay = json.value(QLatin1String("forceAlwaysRelay")) == QJsonValue(QStringLiteral("true"));
    p.rdpPort = text(json, "rdpPort");
    p.rdpUsername = text(json, "rdpUsername");
    // The group cache writes "login_name"; reading only "loginName" lost it on every reload.
    p.loginName = json.contains(QLatin1String("loginName")) && !json.value(QLatin1String("loginName")).isNull()
                      ? text(json, "loginName")
                      : text(json, "login_name");
    p.deviceGroupName = text(json, "device_group_name");
    const QJsonValue note = json.value(QLatin1String("note"));
    // Unlike the other texts, a note of the wrong type is dropped silently instead of throwing.
    p.note = note.isString() ? note.toString() : QString();
    const QJsonValue same = json.value(QLatin1String("same_server"));
    // Absent or null leaves sameServer unset, which toJson writes back as null.
    if (same.isBool()) {
        p.sameServer = same.toBool();
    } else if (!same.isUndefined() && !same.isNull()) {
        throw PeerJsonError("'same_server' is not a boolean");
    }
    return p;
}

QByteArray Peer::toJson() const
{
    return orderedObject({{"id", id},
                          {"hash", hash},
                          {"password", password},
                          {"username", username},
                          {"hostname", hostname},
                          {"platform", platform},
                          {"alias", alias},
                          {"tags", tags},
                          {"forceAlwaysRelay", forceAlwaysRelay ? QStringLiteral("true") : QStringLiteral("false")},
                          {"rdpPort", rdpPort},
                          {"rdpUsername", rdpUsername},
                          {"loginName", loginName},
                          {"device_group_name", deviceGroupName},
                          {"note", note},
                          {"same_server", sameServer ? QJsonValue(*sameServer) : QJsonValue(QJsonValue::Null)}});
}

QByteArray Peer::toCustomJson(bool includingHash) const
{
    if (includingHash) {
        // The hash comes last, after the fields shared with the form without it.
        return orderedObject({{"id", id},
                              {"username", username},
                              {"hostname", hostname},
                              {"platform", platform},
                              {"alias", alias},
                              {"tags", tags},
                              {"hash", hash}});
    }
    return orderedObject(
        {{"id", id}, {"username", username}, {"hostname", hostname}, {"platform", platform}, {"alias", alias}, {"tags", tags}});
}

QByteArray Peer::toGroupCacheJson() const
{
    // The "login_name" key written here is the one fromJson falls back to.
    return orderedObject({{"id", id},
                          {"username", username},
                          {"hostname", hostname},
                          {"platform", platform},
                          {"login_name", loginName},
                          {"device_group_name", deviceGroupName}});
}
