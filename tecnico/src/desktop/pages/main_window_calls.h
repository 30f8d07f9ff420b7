// The main window's handler of the calls the session windows send it, and the parsing of the
// arguments it takes apart.
#pragma once

#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <optional>

#include "common/window_kinds.h"

class WindowContext;

// "<source window id>,<peer id>,<session id>,<kind name>"; the failures are logged.
struct MoveTabArgument {
    std::optional<int> windowId;
    QString peerId;
    QString sessionId;
    std::optional<WindowType> type;
};
MoveTabArgument parseMoveTabArgument(const QString& argument);

// The handler itself; tests call it directly.
QCoro::Task<QVariant> handleMainWindowCall(WindowContext& ctx, QString method, QVariant argument, int fromWindowId);
// Installs it as the main window's handler, and the exit check among the manager's listeners.
void installMainWindowHandler(WindowContext& ctx);

// The JSON text of the local screens: frame, visible frame and scale factor of each.
QString screenListJson();
