/*
 * Answers the calls that other windows send to the main window: each method name is sent to the
 * window manager, the platform channel or the connection code, and most reply with an empty
 * QVariant. Arguments arrive either as a map or as JSON text. The required and optional readers
 * check each value's type and throw WindowCallArgumentError, so a bad argument ends the call
 * before it acts. installMainWindowHandler registers the handler and the active-window callback.
 * Both hold a QPointer to the context, so a call that arrives after the context is gone gets a
 * ready empty reply and the context is not touched.
 */
#include "desktop/pages/main_window_calls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QVariantMap>

#include "utils/connect.h"
#include "common/detached.h"
#include "utils/local_screens.h"
#include "common/window_context.h"
#include "utils/window_frame.h"
#include "models/checked_number.h"
#include "utils/window_reload.h"
#include "models/ffi_bundle.h"
#include "utils/multi_window_host.h"
#include "utils/multi_window_manager.h"
#include "utils/platform_channel.h"

namespace {

// A map argument is returned as it is. Anything else is read as JSON text; text that is not a JSON
// object gives an empty map, and the required readers then throw on the first key they ask for.
QVariantMap argumentMap(const QVariant& argument)
{
    if (argument.typeId() == QMetaType::QVariantMap) {
        return argument.toMap();
    }
    return QJsonDocument::fromJson(argument.toString().toUtf8()).object().toVariantMap();
}

// A required value that is missing or of the wrong type ends the call with this error.
class WindowCallArgumentError final : public std::runtime_error {
public:
    explicit WindowCallArgumentError(const QString& what)
        : std::runtime_error(what.toStdString())
    {
    }
};

// Counts both a key missing from the map (an invalid QVariant) and a null value as absent, so the
// optional readers return nullopt for either.
bool isAbsent(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

// A missing key gives an invalid QVariant whose type is not QString, so a missing key and a wrong
// type throw the same error. An empty string is accepted.
QString requiredText(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    if (v.typeId() != QMetaType::QString) {
        throw WindowCallArgumentError(QStringLiteral("'%1' must be a text").arg(key));
    }
    return v.toString();
}

// As with requiredText, a missing key throws. Numbers such as 0 or 1 are not taken as booleans.
bool requiredBool(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    if (v.typeId() != QMetaType::Bool) {
        throw WindowCallArgumentError(QStringLiteral("'%1' must be a boolean").arg(key));
    }
    return v.toBool();
}

// Integers arrive as int or long long, and as whole doubles from JSON.
int requiredInt(const QVariant& v, const QString& key)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double: {
        if (const std::optional<int> n = wholeNumber(v.toDouble())) {
            return *n;
        }
        break;
    }
    default:
        break;
    }
    throw WindowCallArgumentError(QStringLiteral("'%1' must be an integer").arg(key));
}

// A missing key reaches the default case above as an invalid QVariant and throws.
int requiredInt(const QVariantMap& m, const QString& key)
{
    return requiredInt(m.value(key), key);
}

// A present value that is not text throws instead of being ignored. An empty string stays a value
// and is not treated as absent.
std::optional<QString> optionalText(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    if (isAbsent(v)) {
        return std::nullopt;
    }
    if (v.typeId() != QMetaType::QString) {
        throw WindowCallArgumentError(QStringLiteral("'%1' must be a text or absent").arg(key));
    }
    return v.toString();
}

std::optional<bool> optionalBool(const QVariantMap& m, const QString& key)
{
    const QVariant v = m.value(key);
    if (isAbsent(v)) {
        return std::nullopt;
    }
    if (v.typeId() != QMetaType::Bool) {
        throw WindowCallArgumentError(QStringLiteral("'%1' must be a boolean or absent").arg(key));
    }
    return v.toBool();
}

// Writes the edges under the keys l, t, r and b. For a 1920x1080 frame at the origin, QRectF gives
// l 0, t 0, r 1920 and b 1080.
QJsonObject rectJson(const QRectF& r)
{
    return QJsonObject{{QStringLiteral("l"), r.left()},
                       {QStringLiteral("t"), r.top()},
                       {QStringLiteral("r"), r.right()},
                       {QStringLiteral("b"), r.bottom()}};
}

// Compares the name against every enum value from 0 through WindowType::Unknown, and the first
// match wins. A name that matches none gives nullopt.
std::optional<WindowType> windowTypeByName(const QString& name)
{
    for (int i = 0; i <= static_cast<int>(WindowType::Unknown); ++i) {
        if (windowTypeName(static_cast<WindowType>(i)) == name) {
            return static_cast<WindowType>(i);
        }
    }
    return std::nullopt;
}

// A task that is already finished and holds a default-constructed value. It is the reply when the
// guarded context is gone; the void specialization below exists because co_return T() cannot name
// void.
template <typename T>
QCoro::Task<T> noReply()
{
    co_return T();
}

template <>
QCoro::Task<void> noReply<void>()
{
    co_return;
}

// The map is taken by value so that it lives in the coroutine frame. Each required key throws
// before connectMainDesktop is reached. When absent, loginMethod becomes an empty string and
// forceRelay becomes false.
QCoro::Task<void> connectFromMap(WindowContext& ctx, QVariantMap m)
{
    // Every value is read before anything opens.
    const QString id = requiredText(m, QStringLiteral("id"));
    ConnectOptions o;
    o.isFileTransfer = requiredBool(m, QStringLiteral("isFileTransfer"));
    o.isViewCamera = requiredBool(m, QStringLiteral("isViewCamera"));
    o.isTerminal = requiredBool(m, QStringLiteral("isTerminal"));
    o.isTcpTunneling = requiredBool(m, QStringLiteral("isTcpTunneling"));
    o.isRDP = requiredBool(m, QStringLiteral("isRDP"));
    o.password = optionalText(m, QStringLiteral("password"));
    o.isSharedPassword = optionalBool(m, QStringLiteral("isSharedPassword"));
    o.connToken = optionalText(m, QStringLiteral("connToken"));
    o.loginMethod = optionalText(m, QStringLiteral("loginMethod")).value_or(QString());
    const bool forceRelay = optionalBool(m, QStringLiteral("forceRelay")).value_or(false);
    co_await connectMainDesktop(ctx, id, o, forceRelay);
}

} // namespace

// For example "7,abc,s1,<kind>" gives windowId 7, peerId "abc" and sessionId "s1". Missing parts
// read as empty strings, so "7" alone gives a window id but no type and logs a warning. Fields
// after the fourth are ignored.
MoveTabArgument parseMoveTabArgument(const QString& argument)
{
    const QStringList parts = argument.split(QLatin1Char(','));
    MoveTabArgument out;
    bool ok = false;
    const int id = parts.value(0).toInt(&ok, 10);
    if (ok) {
        out.windowId = id;
    } else {
        qCWarning(lcWindows).noquote() << QStringLiteral("Failed to parse window id '%1': '%2' is not an integer")
                                              .arg(argument, parts.value(0));
    }
    out.peerId = parts.value(1);
    out.sessionId = parts.value(2);
    out.type = windowTypeByName(parts.value(3));
    if (!out.type) {
        qCWarning(lcWindows).noquote() << QStringLiteral("Failed to parse window type '%1': '%2' is not a window kind")
                                              .arg(argument, parts.value(3));
    }
    return out;
}

// A compact JSON array with one object per screen, in the order localScreens returns them.
QString screenListJson()
{
    QJsonArray list;
    for (const LocalScreen& s : localScreens()) {
        list.append(QJsonObject{{QStringLiteral("frame"), rectJson(s.frame)},
                                {QStringLiteral("visibleFrame"), rectJson(s.visibleFrame)},
                                {QStringLiteral("scaleFactor"), s.scaleFactor}});
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// A method not listed below falls through to an empty reply. Argument errors leave the task as
// exceptions for the caller. connect is logged without its argument, and bump_mouse is not logged
// at all.
QCoro::Task<QVariant> handleMainWindowCall(WindowContext& ctx, QString method, QVariant argument, int fromWindowId)
{
    if (method == QLatin1String("connect")) {
        // Its map carries the password: the line leaves the argument out.
        qCInfo(lcWindows).noquote() << QStringLiteral("[Main] call connect from window %1").arg(fromWindowId);
    } else if (method != QLatin1String("bump_mouse")) {
        qCInfo(lcWindows).noquote() << windowCallLogLine(QStringLiteral("[Main]"), method, argument, fromWindowId);
    }
    TalvorenMultiWindowManager& manager = talvorenWinManager(ctx);
    if (method == QLatin1String("main_window_on_top")) {
        windowOnTop(ctx);
    } else if (method == QLatin1String("refresh_current_user")) {
        if (FFI* ffi = globalFFI(ctx)) {
            // The refresh is started but not awaited, so the reply is empty at once. Without an
            // FFI nothing happens.
            runDetached(ffi->userModel.refreshCurrentUser(), QStringLiteral("Failed to refresh the current user: "));
        }
    } else if (method == QLatin1String("get_screen_list")) {
        co_return screenListJson();
    } else if (method == QLatin1String("rebuild")) {
        reloadCurrentWindow(ctx);
    } else if (method == QLatin1String("show")) {
        // show and hide take a map, or its JSON text, with an integer "id".
        co_await manager.registerActiveWindow(requiredInt(argumentMap(argument), QStringLiteral("id")));
    } else if (method == QLatin1String("hide")) {
        co_await manager.unregisterActiveWindow(requiredInt(argumentMap(argument), QStringLiteral("id")));
    } else if (method == QLatin1String("connect")) {
        co_await connectFromMap(ctx, argumentMap(argument));
    } else if (method == QLatin1String("bump_mouse")) {
        const QVariantMap m = argumentMap(argument);
        const int dx = requiredInt(m, QStringLiteral("dx"));
        const int dy = requiredInt(m, QStringLiteral("dy"));
        // The platform channel's reply is passed back as the call's result.
        co_return co_await TvPlatformChannel::windowUtil().bumpMouse(dx, dy);
    } else if (method == QLatin1String("move_tab_to_new_window")) {
        // This argument is comma-separated text, not a map. If the window id or the kind fails to
        // parse, nothing moves beyond the parser's warnings and the reply is empty.
        const MoveTabArgument a = parseMoveTabArgument(argument.toString());
        if (a.windowId && a.type) {
            co_await manager.moveTabToNewWindow(*a.windowId, a.peerId, a.sessionId, *a.type);
        }
    } else if (method == QLatin1String("open_monitor_session")) {
        // The argument is read only as JSON text: a map argument converts to an empty string, so
        // the first requiredInt throws. The whole object also goes to parseParamScreenRect.
        const QJsonObject o = QJsonDocument::fromJson(argument.toString().toUtf8()).object();
        const QVariantMap m = o.toVariantMap();
        const int windowId = requiredInt(m, QStringLiteral("window_id"));
        const QString peerId = requiredText(m, QStringLiteral("peer_id"));
        const int display = requiredInt(m, QStringLiteral("display"));
        const int displayCount = requiredInt(m, QStringLiteral("display_count"));
        const int windowType = requiredInt(m, QStringLiteral("window_type"));
        co_await manager.openMonitorSession(windowId, peerId, display, displayCount, parseParamScreenRect(o), windowType);
    } else if (method == QLatin1String("remote_window_coords")) {
        // The argument is the window id as text. A non-integer gets an empty reply; otherwise the
        // reply is the coordinate strings as a compact JSON array.
        bool ok = false;
        const int id = argument.toString().toInt(&ok, 10);
        if (!ok) {
            co_return QVariant();
        }
        const QStringList coords = co_await manager.getOtherRemoteWindowCoords(id);
        co_return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(coords)).toJson(QJsonDocument::Compact));
    }
    co_return QVariant();
}

// The QPointer lets the registered callbacks see when the context has been destroyed.
void installMainWindowHandler(WindowContext& ctx)
{
    QPointer<WindowContext> guard(&ctx);
    talvorenWinManager(ctx).addWindowActiveCallback([guard]() -> QCoro::Task<void> {
        return guard ? onActiveWindowChanged(*guard) : noReply<void>();
    });
    // Without a MultiWindowHost only the active-window callback is registered.
    if (MultiWindowHost* host = MultiWindowHost::of(ctx)) {
        host->setCallHandler(ownWindowId(ctx), [guard](QString method, QVariant argument, int from) {
            return guard ? handleMainWindowCall(*guard, std::move(method), std::move(argument), from)
                         : noReply<QVariant>();
        });
    }
}
