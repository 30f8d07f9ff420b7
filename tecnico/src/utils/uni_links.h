// Links of the program's URI scheme and the connection arguments ("--connect <id>" and the
// others): both end in a session window opened by the main window's multi-window manager.
#pragma once

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcLinks)

class WindowContext;

// Where links come from: the link the program was started with and those that arrive while it
// runs. This one has none (a link on the command line reaches handleUriLink as an argument); a
// platform with a link facility, or a test, registers its own in the window's registry.
class UniLinkSource : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UniLinkSource)

public:
    explicit UniLinkSource(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    virtual QString initialLink() { return {}; }

    // The window's source, or the one without links.
    static UniLinkSource& of(WindowContext& ctx);

Q_SIGNALS:
    void linkReceived(const QString& link);
    void failed(const QString& error);
};

enum class UriLinkType { remoteDesktop, fileTransfer, viewCamera, portForward, rdp, terminal };

// A link split into its parts as written (a peer id as the authority stays a peer id, never an
// address); none when the text has no scheme.
struct UriLink {
    QString scheme;
    QString authority;
    QString path;
    // Names lower-cased, values decoded; a later repeat of a name wins.
    QList<std::pair<QString, QString>> query;
    static std::optional<UriLink> parse(const QString& text);
};

// The arguments a link stands for; an empty list for a bare scheme link, none for a link that
// asks for nothing this program does.
std::optional<QStringList> urlLinkToCmdArgs(const UriLink& uri);

// Opens what the arguments (or, without them, the link) ask for, on the next turn of the event
// loop; true when it acted. A bare link brings the main window forward.
bool handleUriLink(WindowContext& ctx, const QStringList& cmdArgs = {},
                   const std::optional<QString>& uriString = std::nullopt);
// Handles the link the program was started with.
QCoro::Task<bool> initUniLinks(WindowContext& ctx);
// Follows the links that arrive: handled here, or handed to the engine.
QMetaObject::Connection listenUniLinks(WindowContext& ctx, bool handleByUi = true);
// The engine's "IS_TERMINAL_ADMIN" = "Y", before a terminal that runs as administrator.
void setEnvTerminalAdmin(WindowContext& ctx);
