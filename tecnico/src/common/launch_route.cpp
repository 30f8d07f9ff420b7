/*
 * Turns a launch's argument list into a LaunchRoute and formats that list for the log. A leading
 * "multi_window" makes a session window, a leading "--cm" the connection manager, "--install"
 * anywhere an install, and anything else the main window. For a session window the id is checked
 * first and then the JSON start argument; the first failure is stored in error and the route
 * returns at once, so desktopType and bridgeKind stay unset.
 */
#include "common/launch_route.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include "common/redact.h"

#include <cmath>

LaunchRoute routeLaunch(const QStringList& args)
{
    LaunchRoute route;
    if (!args.isEmpty() && args.first() == QLatin1String("multi_window")) {
        route.kind = LaunchRoute::Kind::sessionWindow;
        bool ok = false;
        const QString idText = args.value(1);
        // Base 10 only, so "0x10" fails; a missing second argument reads as an empty string, which
        // also fails, so "multi_window" alone gives an error.
        route.windowId = idText.toInt(&ok, 10);
        if (!ok) {
            route.error = QStringLiteral("the window id '%1' is not a decimal integer").arg(idText);
            return route;
        }
        const QString json = args.value(2);
        // A missing or empty third argument is not an error: the start object stays empty and only
        // gets "windowId" below.
        if (!json.isEmpty()) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
            if (!doc.isObject()) {
                // Valid JSON that is not an object, such as "[1]", parses with NoError, so it gets
                // the second message instead of a parser message.
                route.error = error.error != QJsonParseError::NoError
                                  ? QStringLiteral("the start argument is not JSON: ") + error.errorString()
                                  : QStringLiteral("the start argument is not a JSON object");
                return route;
            }
            route.startObject = doc.object();
        }
        // Inserted after parsing, so it overwrites any "windowId" the start argument carried.
        route.startObject.insert(QStringLiteral("windowId"), route.windowId);
        // An absent or non-integer "type" reads -1.
        const QJsonValue type = route.startObject.value(QStringLiteral("type"));
        const double raw = type.isDouble() ? type.toDouble() : -1;
        // Only whole numbers from -1 to 1000 reach the cast, so it never overflows int: 3 stays 3,
        // while 2.5, 1e9 or a text "type" read -1.
        const bool whole = std::floor(raw) == raw && raw >= -1 && raw <= 1000;
        const int index = whole ? static_cast<int>(raw) : -1;
        route.windowType = windowTypeFromIndex(index);
        switch (route.windowType) {
        case WindowType::RemoteDesktop:
            route.desktopType = DesktopType::remote;
            route.bridgeKind = QStringLiteral("remote");
            break;
        case WindowType::FileTransfer:
            route.desktopType = DesktopType::fileTransfer;
            route.bridgeKind = QStringLiteral("file transfer");
            break;
        case WindowType::ViewCamera:
            route.desktopType = DesktopType::viewCamera;
            route.bridgeKind = QStringLiteral("view camera");
            break;
        case WindowType::PortForward:
            route.desktopType = DesktopType::portForward;
            route.bridgeKind = QStringLiteral("port forward");
            break;
        case WindowType::Terminal:
            route.desktopType = DesktopType::terminal;
            route.bridgeKind = QStringLiteral("terminal");
            break;
        // Main and Unknown leave desktopType and bridgeKind empty, so startsSessionWindow() is
        // false for them even though kind is sessionWindow.
        case WindowType::Main:
        case WindowType::Unknown:
            break;
        }
        return route;
    }
    if (!args.isEmpty() && args.first() == QLatin1String("--cm")) {
        route.kind = LaunchRoute::Kind::connectionManager;
        route.desktopType = DesktopType::cm;
        route.bridgeKind = QStringLiteral("cm");
        return route;
    }
    // Checked after the two leading-argument cases, so ["--cm", "--install"] is the connection
    // manager; an install sets no desktopType.
    if (args.contains(QStringLiteral("--install"))) {
        route.kind = LaunchRoute::Kind::install;
        route.bridgeKind = QStringLiteral("main");
        return route;
    }
    route.desktopType = DesktopType::main;
    route.bridgeKind = QStringLiteral("main");
    return route;
}

QString launchArgsForLog(const QStringList& args)
{
    // Argument by argument: a password with a blank or a comma would outrun a pattern over the
    // joined text.
    QStringList shown;
    // Marks the argument that follows a bare "--password": ["--password", "p w"] shows "[<redacted
    // flag>, ***]", with the flag itself passed through redactSecrets.
    bool secretNext = false;
    for (const QString& arg : args) {
        if (secretNext) {
            shown << QStringLiteral("***");
        } else if (arg.startsWith(QLatin1String("--password="))) {
            shown << QStringLiteral("--password=***");
        } else {
            shown << redactSecrets(arg);
        }
        // Recomputed after every argument, so only the very next one is masked; a masked value
        // that is itself "--password" masks the one after it too.
        secretNext = arg == QLatin1String("--password");
    }
    return QLatin1Char('[') + shown.join(QStringLiteral(", ")) + QLatin1Char(']');
}
