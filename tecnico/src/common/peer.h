// A peer of the directory, its JSON forms, and the tabs that list peers.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

// A peer object whose value has the wrong type: the whole load it belongs to fails.
class PeerJsonError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Peer {
    QString id;
    // The personal address book's password hash.
    QString hash;
    // A shared address book's password.
    QString password;
    QString username;
    QString hostname;
    QString platform;
    QString alias;
    QJsonArray tags;
    bool forceAlwaysRelay = false;
    QString rdpPort;
    QString rdpUsername;
    // Runtime only: never in a JSON form.
    bool online = false;
    QString loginName;
    QString deviceGroupName;
    QString note;
    // Set by the API server on address-book entries.
    std::optional<bool> sameServer;

    // Texts take text, absent or null gives empty; "tags" a list; "forceAlwaysRelay" is true only
    // for the text "true"; "note" anything but text gives empty; "same_server" a boolean. The
    // login name is read from "loginName", else from the group cache's "login_name". Throws
    // PeerJsonError on a value of the wrong type.
    static Peer fromJson(const QJsonObject& json);
    // The full form, keys in a fixed order, as compact JSON text.
    QByteArray toJson() const;
    // The address-book form; the hash last, and only when asked for.
    QByteArray toCustomJson(bool includingHash) const;
    // The device-group cache form.
    QByteArray toGroupCacheJson() const;
    // The alias when there is one, else the id: what the peer is shown and sorted by.
    QString getId() const { return alias.isEmpty() ? id : alias; }
};

// The peer tabs, in this order.
enum class PeerTabIndex { recent, fav, lan, ab, group };
