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
#include "utils/window_reload.h"
#include "models/ffi_bundle.h"
#include "utils/multi_window_host.h"
#include "utils/multi_window_manager.h"
#include "utils/platform_channel.h"

namespace {

QVariantMap argumentMap(const QVariant& argument)
{
    if (argument.typeId() == QMetaType::QVariantMap) {
        return argument.toMap();
    }
    return QJsonDocument::fromJson(argument.toString().toUtf8()).object().toVariantMap();
}

std::optional<QString> optionalText(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<bool> optionalBool(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

QJsonObject rectJson(const QRectF& r)
{
    return QJsonObject{{QStringLiteral("l"), r.left()},
                       {QStringLiteral("t"), r.top()},
                       {QStringLiteral("r"), r.right()},
                       {QStringLiteral("b"), r.bottom()}};
}

std::optional<WindowType> windowTypeByName(const QString& name)
{
    for (int i = 0; i <= static_cast<int>(WindowType::Unknown); ++i) {
        if (windowTypeName(static_cast<WindowType>(i)) == name) {
            return static_cast<WindowType>(i);
        }
    }
    return std::nullopt;
}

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

QCoro::Task<void> connectFromMap(WindowContext& ctx, QVariantMap m)
{
    ConnectOptions o;
    o.isFileTransfer = m.value(QStringLiteral("isFileTransfer")).toBool();
    o.isViewCamera = m.value(QStringLiteral("isViewCamera")).toBool();
    o.isTerminal = m.value(QStringLiteral("isTerminal")).toBool();
    o.isTcpTunneling = m.value(QStringLiteral("isTcpTunneling")).toBool();
    o.isRDP = m.value(QStringLiteral("isRDP")).toBool();
    o.password = optionalText(m.value(QStringLiteral("password")));
    o.isSharedPassword = optionalBool(m.value(QStringLiteral("isSharedPassword")));
    o.connToken = optionalText(m.value(QStringLiteral("connToken")));
    o.loginMethod = m.value(QStringLiteral("loginMethod")).toString();
    co_await connectMainDesktop(ctx, m.value(QStringLiteral("id")).toString(), o,
                                m.value(QStringLiteral("forceRelay")).toBool());
}

} // namespace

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

QCoro::Task<QVariant> handleMainWindowCall(WindowContext& ctx, QString method, QVariant argument, int fromWindowId)
{
    if (method != QLatin1String("bump_mouse")) {
        qCInfo(lcWindows).noquote() << windowCallLogLine(QStringLiteral("[Main]"), method, argument, fromWindowId);
    }
    TalvorenMultiWindowManager& manager = talvorenWinManager(ctx);
    if (method == QLatin1String("main_window_on_top")) {
        windowOnTop(ctx);
    } else if (method == QLatin1String("refresh_current_user")) {
        if (FFI* ffi = globalFFI(ctx)) {
            runDetached(ffi->userModel.refreshCurrentUser(), QStringLiteral("Failed to refresh the current user: "));
        }
    } else if (method == QLatin1String("get_screen_list")) {
        co_return screenListJson();
    } else if (method == QLatin1String("rebuild")) {
        reloadCurrentWindow(ctx);
    } else if (method == QLatin1String("show")) {
        co_await manager.registerActiveWindow(argumentMap(argument).value(QStringLiteral("id")).toInt());
    } else if (method == QLatin1String("hide")) {
        co_await manager.unregisterActiveWindow(argumentMap(argument).value(QStringLiteral("id")).toInt());
    } else if (method == QLatin1String("connect")) {
        co_await connectFromMap(ctx, argumentMap(argument));
    } else if (method == QLatin1String("bump_mouse")) {
        const QVariantMap m = argumentMap(argument);
        co_return co_await TvPlatformChannel::windowUtil().bumpMouse(m.value(QStringLiteral("dx")).toInt(),
                                                                     m.value(QStringLiteral("dy")).toInt());
    } else if (method == QLatin1String("move_tab_to_new_window")) {
        const MoveTabArgument a = parseMoveTabArgument(argument.toString());
        if (a.windowId && a.type) {
            co_await manager.moveTabToNewWindow(*a.windowId, a.peerId, a.sessionId, *a.type);
        }
    } else if (method == QLatin1String("open_monitor_session")) {
        const QJsonObject o = QJsonDocument::fromJson(argument.toString().toUtf8()).object();
        co_await manager.openMonitorSession(o.value(QStringLiteral("window_id")).toInt(),
                                            o.value(QStringLiteral("peer_id")).toString(),
                                            o.value(QStringLiteral("display")).toInt(),
                                            o.value(QStringLiteral("display_count")).toInt(), parseParamScreenRect(o),
                                            o.value(QStringLiteral("window_type")).toInt(1));
    } else if (method == QLatin1String("remote_window_coords")) {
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

void installMainWindowHandler(WindowContext& ctx)
{
    QPointer<WindowContext> guard(&ctx);
    talvorenWinManager(ctx).addWindowActiveCallback([guard]() -> QCoro::Task<void> {
        return guard ? onActiveWindowChanged(*guard) : noReply<void>();
    });
    if (MultiWindowHost* host = MultiWindowHost::of(ctx)) {
        host->setCallHandler(ownWindowId(ctx), [guard](QString method, QVariant argument, int from) {
            return guard ? handleMainWindowCall(*guard, std::move(method), std::move(argument), from)
                         : noReply<QVariant>();
        });
    }
}
