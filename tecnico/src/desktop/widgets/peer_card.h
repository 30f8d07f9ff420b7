// Opening a session from a peer card or its menu.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include "common/peer.h"

class WindowContext;

struct PeerConnectKind {
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isTcpTunneling = false;
    bool isRDP = false;
    bool isTerminal = false;
    QString loginMethod{};
};

// On the address-book tab the book's alias reaches the engine when it has none, and a shared
// book passes the peer's password, else the book's default one; a personal book and every other
// tab pass no password. Completes without waiting for the session.
QCoro::Task<void> connectInPeerTab(WindowContext& ctx, Peer peer, PeerTabIndex tab, PeerConnectKind kind = {});
