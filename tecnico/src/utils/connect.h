// Opening a session of any kind to a peer, from any window: the main window asks its
// multi-window manager, the other windows forward the request to the main window.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class QWidget;
class WindowContext;

struct ConnectOptions {
    // At most one kind is meant; file transfer, camera view, port forward (TCP tunnel or RDP),
    // terminal, else remote desktop, in that precedence.
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isTerminal = false;
    bool isTcpTunneling = false;
    bool isRDP = false;
    std::optional<QString> password{};
    // The password is a shared address-book password.
    std::optional<bool> isSharedPassword{};
    std::optional<QString> connToken{};
    // Empty when not used; "request-approval".
    QString loginMethod{};
};

// Opens a session to the peer; nothing for an empty id. In the main window the id shows first in
// the connect box's controllers (registered by type, without a tag). White space is dropped, and the engine
// decides whether the id goes through a relay. `caller` is the page that asked: it loses the
// keyboard focus afterwards. Failures reach the caller.
QCoro::Task<void> connect(WindowContext& ctx, QString id, ConnectOptions options = {}, QWidget* caller = nullptr);

// Main window only: the manager's operation for the kind.
QCoro::Task<void> connectMainDesktop(WindowContext& ctx, QString id, ConnectOptions options, bool forceRelay);
