// Which window a launch opens, from its arguments (the program path left out).
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "common/window_kinds.h"

struct LaunchRoute {
    enum class Kind { main, connectionManager, install, sessionWindow };
    Kind kind = Kind::main;
    // Session windows: the id, the start object with "windowId", its kind and the bridge's
    // window kind text ("remote", "file transfer", ...); none of the kinds for an unknown type.
    int windowId = 0;
    QJsonObject startObject;
    WindowType windowType = WindowType::Unknown;
    std::optional<DesktopType> desktopType;
    QString bridgeKind;
    // Why the window cannot start (a bad id or JSON); empty when it can.
    QString error;

    // A session window of a kind that has a page.
    bool startsSessionWindow() const { return kind == Kind::sessionWindow && error.isEmpty() && desktopType; }
};

// "multi_window" counts only as the first argument, as does "--cm"; "--install" anywhere.
LaunchRoute routeLaunch(const QStringList& args);

// The arguments as the log shows them: "[a, b, c]", without passwords or connection tokens.
QString launchArgsForLog(const QStringList& args);
