// One incoming connection as the engine reports it to the connection manager: who connected,
// for what, whether it was accepted, its permissions and its voice call.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <stdexcept>

#include "common/observable.h"

enum class ClientType { remote, file, camera, portForward, terminal };

enum class VoiceCallStatus { notStarted, waitingForResponse, connected, incoming };

// A client object that breaks the record's rules.
class ClientDecodeError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shared by the server model's list, the cards and the chat: the pages change some fields in
// place, and the unread count is observed by the tab's badge.
class Client final {
public:
    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Strict: the booleans and texts the record needs must be there with their types;
    // "is_terminal", "privacy_mode" and "avatar" may be absent or null.
    static std::shared_ptr<Client> fromJson(const QJsonObject& json);
    // The text must be one JSON object of that form.
    static std::shared_ptr<Client> fromJsonText(const QByteArray& text);
    // The 21 keys in the record's order; the unread count is not part of it.
    QByteArray toJson() const;
    // First match wins: file, camera, terminal, a port forward, else remote.
    ClientType type() const;

    int id = 0;
    bool authorized = false;
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isTerminal = false;
    QString portForward;
    QString name;
    QString avatar;
    QString peerId;
    bool keyboard = false;
    bool clipboard = false;
    bool audio = false;
    bool file = false;
    bool restart = false;
    bool recording = false;
    bool blockInput = false;
    bool privacyMode = false;
    bool disconnected = false;
    bool fromSwitch = false;
    bool inVoiceCall = false;
    bool incomingVoiceCall = false;

    // Unseen chat messages and file-log rows: the badge of the client's tab.
    ObservableInt unreadChatMessageCount{0};
};

using ClientPtr = std::shared_ptr<Client>;
