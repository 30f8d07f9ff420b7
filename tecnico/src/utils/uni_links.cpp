/*
 * Turns program-scheme links and connection arguments into an opened session. UriLink::parse
 * splits a link's text, urlLinkToCmdArgs maps its authority, path and query onto an argument list
 * such as "--connect <id> --password <pw>", and handleUriLink scans such a list into a LinkRequest
 * and defers openRequest to the next event-loop turn, where the window's multi-window manager
 * opens the matching session. initUniLinks runs the start-up link of the window's UniLinkSource
 * through handleUriLink, and listenUniLinks does the same for later links or hands them to the
 * engine. Both reach the one source kept in the window context's registry.
 */
#include "utils/uni_links.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "common/detached.h"
#include "common/object_registry.h"
#include "common/redact.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "utils/multi_window_manager.h"

Q_LOGGING_CATEGORY(lcLinks, "ondaro.links")

namespace {

const QStringList kKindAuthorities = {"connect",     "play", "file-transfer", "view-camera",
                                      "port-forward", "rdp",  "terminal",      "terminal-admin"};

// Decodes a query part as form data: '+' turns into a space before percent-decoding, so "a+b%20c"
// gives "a b c". The text is taken by value, so the replace leaves the caller's string alone.
QString decoded(QString text)
{
    return QUrl::fromPercentEncoding(text.replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
}

// Scans every pair and keeps the last match, so "?password=a&password=b" gives "b"; a name written
// without '=' gives an empty string rather than none. parse lower-cases names, so `name` must be
// lower-case.
std::optional<QString> queryValue(const UriLink& link, const QString& name)
{
    std::optional<QString> out;
    for (const auto& [k, v] : link.query) {
        if (k == name) {
            out = v;
        }
    }
    return out;
}

// The request handleUriLink builds from an argument list; kind and a non-empty id are required
// before it is scheduled.
struct LinkRequest {
    std::optional<UriLinkType> kind;
    QString id;
    std::optional<QString> password;
    std::optional<QString> switchUuid;
    QString loginMethod;
    bool forceRelay = false;
};

// Runs a turn after handleUriLink, so the context may be gone by then; the QPointer check covers
// that.
QCoro::Task<void> openRequest(QPointer<WindowContext> ctx, LinkRequest r)
{
    if (!ctx) {
        co_return;
    }
    TalvorenMultiWindowManager& manager = talvorenWinManager(*ctx);
    NewSessionOptions o{.password = r.password, .forceRelay = r.forceRelay, .loginMethod = r.loginMethod};
    // r.kind is always set here: handleUriLink schedules this only after checking it. Port forward
    // and rdp share one call and differ by its bool; switchUuid reaches only the remote-desktop
    // call.
    switch (*r.kind) {
    case UriLinkType::remoteDesktop:
        o.switchUuid = r.switchUuid;
        co_await manager.newRemoteDesktop(r.id, o);
        break;
    case UriLinkType::fileTransfer:
        co_await manager.newFileTransfer(r.id, o);
        break;
    case UriLinkType::viewCamera:
        co_await manager.newViewCamera(r.id, o);
        break;
    case UriLinkType::portForward:
        co_await manager.newPortForward(r.id, false, o);
        break;
    case UriLinkType::rdp:
        co_await manager.newPortForward(r.id, true, o);
        break;
    case UriLinkType::terminal:
        co_await manager.newTerminal(r.id, o);
        break;
    }
}

} // namespace

// The first call creates a source without links and the registry takes ownership; every later
// call, and a source registered earlier by a platform or test, returns the same object.
UniLinkSource& UniLinkSource::of(WindowContext& ctx)
{
    if (auto* source = ctx.registry().find<UniLinkSource>()) {
        return *source;
    }
    return *ctx.registry().adopt(std::make_unique<UniLinkSource>());
}

std::optional<UriLink> UriLink::parse(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // No colon, or a colon as the first character, means no scheme.
    if (colon <= 0) {
        return std::nullopt;
    }
    UriLink link;
    link.scheme = text.left(colon);
    for (const QChar c : link.scheme) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('+') && c != QLatin1Char('-') && c != QLatin1Char('.')) {
            return std::nullopt;
        }
    }
    QString rest = text.mid(colon + 1);
    // The fragment is cut before the query is split, so a '?' after '#' never starts a query.
    if (const qsizetype hash = rest.indexOf(QLatin1Char('#')); hash >= 0) {
        rest.truncate(hash);
    }
    QString query;
    if (const qsizetype q = rest.indexOf(QLatin1Char('?')); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    if (rest.startsWith(QStringLiteral("//"))) {
        rest = rest.mid(2);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        link.authority = slash < 0 ? rest : rest.left(slash);
        link.path = slash < 0 ? QString() : rest.mid(slash);
    } else {
        link.path = rest;
    }
    // SkipEmptyParts drops the empty items of "&&" or a trailing '&'.
    for (const QString& item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString name = decoded(eq < 0 ? item : item.left(eq)).toLower();
        const QString value = eq < 0 ? QString() : decoded(item.mid(eq + 1));
        link.query.append({name, value});
    }
    return link;
}

std::optional<QStringList> urlLinkToCmdArgs(const UriLink& uri)
{
    const QString& authority = uri.authority;
    const QString& path = uri.path;
    if (authority.isEmpty() && QString(path).remove(QLatin1Char('/')).isEmpty()) {
        return QStringList{};
    }
    std::optional<QString> command;
    std::optional<QString> id;
    if (authority == QLatin1String("connection") && path.startsWith(QStringLiteral("/new/"))) {
        command = QStringLiteral("--connect");
        // "/new/" is five characters, so "connection/new/abc" gives the id "abc".
        id = path.mid(5);
    } else if (authority == QLatin1String("config")) {
        return std::nullopt;
    } else if (authority == QLatin1String("password")) {
        // Asks for nothing on this platform.
    } else if (kKindAuthorities.contains(authority)) {
        command = QStringLiteral("--") + authority;
        if (path.size() > 1) {
            id = path.mid(1);
        }
    } else if (authority.size() >= 3 &&
               (path.size() <= 1 || path == QLatin1String("/r") || path.startsWith(QStringLiteral("/r@")))) {
        command = QStringLiteral("--connect");
        id = path.size() > 1 ? authority + path : authority;
    }
    std::optional<QString> password = queryValue(uri, QStringLiteral("password"));
    // Only the exact value "true" asks for approval; then the password is dropped even when the
    // link carried one.
    const bool requestApproval = queryValue(uri, QStringLiteral("request-approval")) == QStringLiteral("true");
    if (requestApproval) {
        password.reset();
    }
    // The key travels inside the id as a "?key=" suffix, not as an argument of its own.
    if (id) {
        if (const auto key = queryValue(uri, QStringLiteral("key"))) {
            *id += QStringLiteral("?key=") + *key;
        }
    }
    // A "password" authority, an unknown one or a kind without id sets no command or id and ends
    // here.
    if (!command || !id) {
        return std::nullopt;
    }
    QStringList args{*command, *id};
    if (password) {
        args << QStringLiteral("--password") << *password;
    }
    if (requestApproval) {
        args << QStringLiteral("--request-approval");
    }
    if (const auto switchUuid = queryValue(uri, QStringLiteral("switch_uuid"))) {
        args << QStringLiteral("--switch_uuid") << *switchUuid;
    }
    // The parameter's presence is enough; its value is never read.
    if (queryValue(uri, QStringLiteral("relay"))) {
        args << QStringLiteral("--relay");
    }
    return args;
}

// The engine's prefix decides whether the first argument is a link; a first argument that fails to
// parse leaves the list as given, but one that parses into none makes the whole call return false.
bool handleUriLink(WindowContext& ctx, const QStringList& cmdArgs, const std::optional<QString>& uriString)
{
    std::optional<QStringList> args;
    const QString prefix = ctx.engine().mainUriPrefixSync();
    if (!cmdArgs.isEmpty()) {
        args = cmdArgs;
        if (cmdArgs.first().startsWith(prefix)) {
            if (const auto link = UriLink::parse(cmdArgs.first())) {
                args = urlLinkToCmdArgs(*link);
            }
        }
    } else if (uriString) {
        if (const auto link = UriLink::parse(*uriString)) {
            args = urlLinkToCmdArgs(*link);
        }
    }
    if (!args) {
        return false;
    }
    if (args->isEmpty()) {
        windowOnTop(ctx);
        return true;
    }
    LinkRequest r;
    static const QList<std::pair<const char*, UriLinkType>> kinds = {
        {"--connect", UriLinkType::remoteDesktop},  {"--play", UriLinkType::remoteDesktop},
        {"--file-transfer", UriLinkType::fileTransfer}, {"--view-camera", UriLinkType::viewCamera},
        {"--port-forward", UriLinkType::portForward}, {"--rdp", UriLinkType::rdp},
        {"--terminal", UriLinkType::terminal},       {"--terminal-admin", UriLinkType::terminal}};
    // Each flag that takes a value consumes the next element, and a later flag overrides an
    // earlier one: ["--connect","abc","--password","pw","--relay"] gives remote desktop, id "abc",
    // password "pw" and a forced relay. A value flag at the very end is skipped; unknown elements
    // are passed over one at a time.
    for (qsizetype i = 0; i < args->size(); ++i) {
        const QString& a = args->at(i);
        const bool hasValue = i + 1 < args->size();
        bool takesValue = false;
        for (const auto& [name, kind] : kinds) {
            if (a == QLatin1String(name)) {
                takesValue = true;
                if (hasValue) {
                    // The engine's environment is set while scanning, before the deferred
                    // openRequest starts the terminal.
                    if (a == QLatin1String("--terminal-admin")) {
                        setEnvTerminalAdmin(ctx);
                    }
                    r.kind = kind;
                    r.id = args->at(i + 1);
                }
            }
        }
        if (a == QLatin1String("--password") || a == QLatin1String("--switch_uuid")) {
            takesValue = true;
            if (hasValue) {
                (a == QLatin1String("--password") ? r.password : r.switchUuid) = args->at(i + 1);
            }
        } else if (a == QLatin1String("--request-approval")) {
            r.loginMethod = QStringLiteral("request-approval");
        } else if (a == QLatin1String("--relay")) {
            r.forceRelay = true;
        }
        if (takesValue && hasValue) {
            ++i;
        }
    }
    // Approval login drops the password for plain argument lists too, not just for links.
    if (!r.loginMethod.isEmpty()) {
        r.password.reset();
    }
    if (!r.kind || r.id.isEmpty()) {
        return false;
    }
    QPointer<WindowContext> guard(&ctx);
    // The timer's context is the window context, so the callback is dropped if it is destroyed
    // first; true is returned before any session opens.
    QTimer::singleShot(0, &ctx, [guard, r] {
        runDetached(openRequest(guard, r), QStringLiteral("Failed to open the session of the link: "));
    });
    return true;
}

// The link is logged through redactSecrets; an empty link or a throwing source yields false rather
// than an error.
QCoro::Task<bool> initUniLinks(WindowContext& ctx)
{
    try {
        const QString link = UniLinkSource::of(ctx).initialLink();
        qCInfo(lcLinks).noquote() << QStringLiteral("initialLink: ") + redactSecrets(link);
        if (link.isEmpty()) {
            co_return false;
        }
        co_return handleUriLink(ctx, {}, link);
    } catch (const std::exception& e) {
        qCWarning(lcLinks).noquote() << QStringLiteral("Failed to handle the initial link: ") + QString::fromUtf8(e.what());
        co_return false;
    }
}

// The failure logging connection is not returned, so disconnecting the returned one stops link
// handling but keeps error logging; both connections end with the context.
QMetaObject::Connection listenUniLinks(WindowContext& ctx, bool handleByUi)
{
    UniLinkSource& source = UniLinkSource::of(ctx);
    QPointer<WindowContext> guard(&ctx);
    QObject::connect(&source, &UniLinkSource::failed, &ctx, [](const QString& error) {
        qCWarning(lcLinks).noquote() << QStringLiteral("uni links error: ") + error;
    });
    return QObject::connect(&source, &UniLinkSource::linkReceived, &ctx, [guard, handleByUi](const QString& link) {
        qCDebug(lcLinks).noquote() << QStringLiteral("A uri was received: %1 %2")
                                          .arg(redactSecrets(link), handleByUi ? "true" : "false");
        if (!guard) {
            return;
        }
        if (link.isEmpty()) {
            qCWarning(lcLinks) << "uni listen error: uri is empty.";
            return;
        }
        if (handleByUi) {
            handleUriLink(*guard, {}, link);
        } else {
            runDetached(guard->engine().sendUrlScheme(link), QStringLiteral("Failed to send the link to the engine: "));
        }
    });
}

// Called by handleUriLink's scan for "--terminal-admin", so the engine's environment changes
// before the terminal session is requested.
void setEnvTerminalAdmin(WindowContext& ctx)
{
    ctx.engine().mainSetEnv();
}
