/*
 * Manages session windows and the calls between windows. The main window's manager keeps one id
 * list per session kind and the sets of shown and hidden windows. It routes each new session to a
 * tab in an existing window, a hidden window it can reuse, or a new window made through the
 * MultiWindowHost. Every call to another window goes through callWindow, which needs the window's
 * host and tags the call with this window's own id. Any step that awaits another window can
 * outlive the manager, so each loop and continuation checks a QPointer before it touches members
 * again.
 */
#include "utils/multi_window_manager.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <vector>

#include "common/outside_text.h"
#include "common/detached.h"
#include "common/object_registry.h"
#include "common/redact.h"
#include "common/window_context.h"
#include "utils/window_frame.h"
#include "utils/window_reload.h"
#include "common/widgets/tab_controller.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/state_model.h"
#include "utils/multi_window_host.h"
#include "common/window_operations.h"

namespace {

// A new window's size is the base size plus kGrowthPerId per id, so id 3 opens at 1340 × 780.
constexpr int kBaseWidth = 1280;
constexpr int kBaseHeight = 720;
constexpr int kGrowthPerId = 20;

QString jsonText(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonValue orNull(const std::optional<QString>& v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<bool>& v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonObject screenRectJson(const ScreenRect& r)
{
    return QJsonObject{{QStringLiteral("l"), r.left},
                       {QStringLiteral("t"), r.top},
                       {QStringLiteral("r"), r.right},
                       {QStringLiteral("b"), r.bottom}};
}

// Writes a call argument for the log. Maps are written as "{key: value, ...}" in key order, and
// their values are written through this function again. A password or connToken value is written
// as "***", so {id: "a", password: "p"} becomes "{id: a, password: ***}". A null or invalid secret
// is still written as "null".
QString argumentLogText(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return QStringLiteral("null");
    }
    if (v.typeId() == QMetaType::QVariantMap) {
        QStringList parts;
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const bool secret = it.key() == QLatin1String("password") || it.key() == QLatin1String("connToken");
            const bool empty = !it.value().isValid() || it.value().isNull();
            parts << it.key() + QStringLiteral(": ") + (secret && !empty ? QStringLiteral("***") : argumentLogText(it.value()));
        }
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    // Any other type is turned into text and passed through redactSecrets.
    return redactSecrets(v.toString());
}

// Asks a window a yes-or-no question; a window that cannot answer says no.
QCoro::Task<bool> askWindow(WindowContext& ctx, int window, QString method, QString argument)
{
    try {
        const QVariant reply = co_await callWindow(ctx, window, method, std::move(argument));
        // Only a real boolean true counts as yes; a text "true" or the integer 1 counts as no.
        co_return reply.typeId() == QMetaType::Bool && reply.toBool();
    } catch (const std::exception& e) {
        qCWarning(lcWindows).noquote()
            << QStringLiteral("Failed to ask window %1 %2: ").arg(QString::number(window), method) + QString::fromUtf8(e.what());
    }
    co_return false;
}

} // namespace

TalvorenMultiWindowManager::TalvorenMultiWindowManager(WindowContext& ctx, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
{
}

TalvorenMultiWindowManager& talvorenWinManager(WindowContext& ctx)
{
    // There is one manager per context: the first use adopts a new one into the registry, and
    // later uses find it there.
    if (auto* m = ctx.registry().find<TalvorenMultiWindowManager>()) {
        return *m;
    }
    return *ctx.registry().adopt(std::make_unique<TalvorenMultiWindowManager>(ctx));
}

QList<int>* TalvorenMultiWindowManager::listOf(WindowType type)
{
    const int i = static_cast<int>(type);
    // Kinds 1 to 5 map to m_lists[0] to m_lists[4]; any other value has no list, so callers must
    // handle null.
    return i >= 1 && i <= 5 ? &m_lists[static_cast<size_t>(i - 1)] : nullptr;
}

QList<int> TalvorenMultiWindowManager::windowsOf(WindowType type) const
{
    if (type == WindowType::Main) {
        // The main window is always id 0 and is not kept in m_lists.
        return {0};
    }
    const int i = static_cast<int>(type);
    return i >= 1 && i <= 5 ? m_lists[static_cast<size_t>(i - 1)] : QList<int>{};
}

QCoro::Task<MultiWindowCallResult> TalvorenMultiWindowManager::call(WindowType type, QString methodName,
                                                                    QVariant argument)
{
    const QList<int> ids = windowsOf(type);
    if (ids.isEmpty()) {
        co_return MultiWindowCallResult{};
    }
    // Falls back to the kind's oldest window when none of its windows is shown.
    int target = ids.first();
    for (int id : ids) {
        if (m_active.contains(id)) {
            target = id;
            break;
        }
    }
    co_return MultiWindowCallResult{co_await callWindow(m_ctx, target, std::move(methodName), std::move(argument))};
}

QCoro::Task<void> TalvorenMultiWindowManager::runCallbacks()
{
    QPointer<TalvorenMultiWindowManager> self(this);
    // Iterates over a copy, so a callback added while another one runs waits for the next change.
    const QList<Callback> callbacks = m_callbacks;
    for (const Callback& callback : callbacks) {
        co_await callback();
        // A callback may destroy the manager; the remaining callbacks are then skipped.
        if (!self) {
            co_return;
        }
    }
}

QCoro::Task<void> TalvorenMultiWindowManager::registerActiveWindow(int windowId)
{
    m_active.insert(windowId);
    // A window cannot be both shown and hidden, so inserting into one set removes it from the
    // other.
    m_inactive.remove(windowId);
    co_await runCallbacks();
}

QCoro::Task<void> TalvorenMultiWindowManager::unregisterActiveWindow(int windowId)
{
    m_active.remove(windowId);
    // The main window is never put into m_inactive, so _newSession never reuses it for a session.
    if (windowId != 0) {
        m_inactive.insert(windowId);
    }
    co_await runCallbacks();
}

QCoro::Task<MultiWindowCallResult> TalvorenMultiWindowManager::newRemoteDesktop(QString id, NewSessionOptions options)
{
    // Remote desktop never sends a connection token, while the other three kinds never send a
    // switch request.
    options.connToken.reset();
    return newSession(WindowType::RemoteDesktop, QStringLiteral("new_remote_desktop"), std::move(id), std::move(options));
}

QCoro::Task<MultiWindowCallResult> TalvorenMultiWindowManager::newFileTransfer(QString id, NewSessionOptions options)
{
    options.switchUuid.reset();
    return newSession(WindowType::FileTransfer, QStringLiteral("new_file_transfer"), std::move(id), std::move(options));
}

QCoro::Task<MultiWindowCallResult> TalvorenMultiWindowManager::newViewCamera(QString id, NewSessionOptions options)
{
    options.switchUuid.reset();
    return newSession(WindowType::ViewCamera, QStringLiteral("new_view_camera"), std::move(id), std::move(options));
}

QCoro::Task<MultiWindowCallResult> TalvorenMultiWindowManager::newPortForward(QString id, bool isRDP,
                                                                              NewSessionOptions options)
{
    options.switchUuid.reset();
    return newSession(WindowType::PortForward, QStringLiteral("new_port_forward"), std::move(id), std::move(options),
                      isRDP);
}

QCoro::Task<MultiWindowCallResult> TalvorenMultiWindowManager::newSession(WindowType type, QString methodName,
                                                                          QString id, NewSessionOptions options,
                                                                          std::optional<bool> isRDP)
{
    QPointer<TalvorenMultiWindowManager> self(this);
    // type, id, password and forceRelay are always present, with JSON null when unset; the
    // optional keys below appear only when they have a value.
    QJsonObject arg{{QStringLiteral("type"), static_cast<int>(type)},
                    {QStringLiteral("id"), id},
                    {QStringLiteral("password"), orNull(options.password)},
                    {QStringLiteral("forceRelay"), orNull(options.forceRelay)}};
    if (options.switchUuid) {
        arg.insert(QStringLiteral("switch_uuid"), *options.switchUuid);
    }
    if (isRDP) {
        arg.insert(QStringLiteral("isRDP"), *isRDP);
    }
    if (options.isSharedPassword) {
        arg.insert(QStringLiteral("isSharedPassword"), *options.isSharedPassword);
    }
    if (options.connToken) {
        arg.insert(QStringLiteral("connToken"), *options.connToken);
    }
    if (!options.loginMethod.isEmpty()) {
        arg.insert(QStringLiteral("loginMethod"), options.loginMethod);
    }
    const QString text = jsonText(arg);
    // Every kind except remote desktop opens in tabs; remote desktop does so unless the local
    // option is exactly "N".
    const bool openInTabs = type != WindowType::RemoteDesktop ||
                            m_ctx.engine().mainGetLocalOption(QStringLiteral("enable-open-new-connections-in-tabs")) !=
                                QLatin1String("N");
    // A window that already shows the peer selects that tab and comes forward. The list may grow
    // while a window answers: it is read again at every step.
    if (windowsOf(type).size() >= 2 || !openInTabs) {
        for (int i = 0; self && i < windowsOf(type).size(); ++i) {
            // Both the size and the element are fetched from windowsOf at each step, so a window
            // added during the await is asked too and the index never runs past the list.
            if (co_await askWindow(m_ctx, windowsOf(type).at(i), QStringLiteral("active_session"), id)) {
                co_return MultiWindowCallResult{};
            }
        }
        if (!self) {
            co_return MultiWindowCallResult{};
        }
    }
    co_return co_await _newSession(openInTabs, type, methodName, id, text);
}

QCoro::Task<MultiWindowCallResult> TalvorenMultiWindowManager::_newSession(bool openInTabs, WindowType type,
                                                                           QString methodName, QString id,
                                                                           QString argument,
                                                                           std::optional<ScreenRect> screenRect)
{
    QPointer<TalvorenMultiWindowManager> self(this);
    if (openInTabs) {
        // With tabs on, any existing window of the kind gets the session through call, which
        // prefers a shown window.
        if (!windowsOf(type).isEmpty()) {
            co_return co_await call(type, methodName, argument);
        }
        newSessionWindow(type, id, argument, false);
        co_return MultiWindowCallResult{};
    }
    // This is a shortcut: without any hidden window, a new window is created.
    if (!m_inactive.isEmpty()) {
        std::optional<int> hidden;
        // The first hidden window of the kind, in creation order, is reused.
        for (int window : windowsOf(type)) {
            if (m_inactive.contains(window)) {
                hidden = window;
                break;
            }
        }
        if (hidden) {
            const int window = *hidden;
            // When a screen rectangle is given, the stored position is not restored; the argument
            // carries the placement.
            if (!screenRect) {
                co_await restoreWindowPosition(m_ctx, type, window, id);
                if (!self) {
                    co_return MultiWindowCallResult{};
                }
            }
            co_await callWindow(m_ctx, window, methodName, argument);
            if (!self) {
                co_return MultiWindowCallResult{};
            }
            // A remote-desktop window shows itself.
            if (methodName != QLatin1String("new_remote_desktop")) {
                m_ctx.stateGlobal().windowOperations().show(window);
            }
            // The reused window now counts as shown again, and the callbacks run.
            co_await registerActiveWindow(window);
            co_return MultiWindowCallResult{};
        }
    }
    newSessionWindow(type, id, argument, screenRect.has_value());
    co_return MultiWindowCallResult{};
}

int TalvorenMultiWindowManager::newSessionWindow(WindowType type, const QString& peerId, const QString& argument,
                                                 bool withScreenRect)
{
    MultiWindowHost* host = MultiWindowHost::of(m_ctx);
    if (!host) {
        // Only a context that belongs to a host can create windows; the error escapes to the
        // caller.
        throw WindowCallError("this window cannot create windows");
    }
    const int id = host->createWindow(argument);
    WindowOperations& ops = m_ctx.stateGlobal().windowOperations();
    ops.setBackgroundColor(id, Qt::black);
    // When the window places itself on a screen, the size and centring are left to it.
    if (!withScreenRect) {
        ops.setFrame(id, QRect(0, 0, kBaseWidth + kGrowthPerId * id, kBaseHeight + kGrowthPerId * id));
        ops.center(id);
    }
    ops.setTitle(id, getWindowNameWithId(m_ctx, peerId, type));
    // Registration runs detached, so creating a window does not wait for the callbacks.
    runDetached(registerActiveWindow(id), QStringLiteral("Failed to register window %1: ").arg(id));
    // Terminal windows are listed here too, which is what newTerminal and closeWindowsOf read.
    if (QList<int>* list = listOf(type)) {
        list->append(id);
    }
    return id;
}

QCoro::Task<MultiWindowCallResult> TalvorenMultiWindowManager::newTerminal(QString id, NewSessionOptions options)
{
    QPointer<TalvorenMultiWindowManager> self(this);
    // Newest first; a window added meanwhile is not asked.
    const QList<int> windows = windowsOf(WindowType::Terminal);
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        const bool shown = co_await askWindow(m_ctx, *it, QStringLiteral("active_session"), id);
        if (!self || shown) {
            co_return MultiWindowCallResult{};
        }
    }
    // Unlike newSession, every option key is present here (null when unset), switch_uuid is never
    // sent, and tabs or hidden windows are never used.
    QJsonObject arg{{QStringLiteral("type"), static_cast<int>(WindowType::Terminal)},
                    {QStringLiteral("id"), id},
                    {QStringLiteral("password"), orNull(options.password)},
                    {QStringLiteral("forceRelay"), orNull(options.forceRelay)},
                    {QStringLiteral("isSharedPassword"), orNull(options.isSharedPassword)},
                    {QStringLiteral("connToken"), orNull(options.connToken)}};
    if (!options.loginMethod.isEmpty()) {
        arg.insert(QStringLiteral("loginMethod"), options.loginMethod);
    }
    newSessionWindow(WindowType::Terminal, id, jsonText(arg), false);
    co_return MultiWindowCallResult{};
}

QCoro::Task<void> TalvorenMultiWindowManager::moveTabToNewWindow(int windowId, QString peerId, QString sessionId,
                                                                 WindowType type)
{
    // Only remote-desktop and camera tabs can be moved; other kinds return without doing anything.
    if (type != WindowType::RemoteDesktop && type != WindowType::ViewCamera) {
        co_return;
    }
    const QJsonObject arg{{QStringLiteral("type"), static_cast<int>(type)},
                          {QStringLiteral("id"), peerId},
                          {QStringLiteral("tab_window_id"), windowId},
                          {QStringLiteral("session_id"), sessionId}};
    const QString method =
        type == WindowType::RemoteDesktop ? QStringLiteral("new_remote_desktop") : QStringLiteral("new_view_camera");
    // Tabs are forced off, so the moved session goes to a hidden window of the kind or a new one,
    // and the argument names the old window and session.
    co_await _newSession(false, type, method, peerId, jsonText(arg));
}

QCoro::Task<void> TalvorenMultiWindowManager::openMonitorSession(int windowId, QString peerId, int display,
                                                                 int displayCount, std::optional<ScreenRect> screenRect,
                                                                 int windowTypeIndex)
{
    QPointer<TalvorenMultiWindowManager> self(this);
    // Index 3 selects camera windows for the question and the method; any other index is treated
    // as remote desktop. The target kind passed to _newSession comes from windowTypeFromIndex
    // instead.
    const WindowType type = windowTypeIndex == 3 ? WindowType::ViewCamera : WindowType::RemoteDesktop;
    if (windowsOf(type).size() >= 2) {
        // Unlike newSession, the question is a JSON text holding both the peer id and the display.
        const QString ask = jsonText(QJsonObject{{QStringLiteral("id"), peerId}, {QStringLiteral("display"), display}});
        for (int i = 0; self && i < windowsOf(type).size(); ++i) {
            if (co_await askWindow(m_ctx, windowsOf(type).at(i), QStringLiteral("active_display_session"), ask)) {
                co_return;
            }
        }
        if (!self) {
            co_return;
        }
    }
    QJsonArray displays;
    // A display of -1 asks for all displays: with displayCount 3 the list is [0, 1, 2], and a
    // count of 0 or less gives an empty list.
    if (display == -1) {
        for (int i = 0; i < displayCount; ++i) {
            displays.append(i);
        }
    } else {
        displays.append(display);
    }
    QJsonObject arg{{QStringLiteral("type"), windowTypeIndex},
                    {QStringLiteral("id"), peerId},
                    {QStringLiteral("tab_window_id"), windowId},
                    {QStringLiteral("display"), display},
                    {QStringLiteral("displays"), displays}};
    if (screenRect) {
        arg.insert(QStringLiteral("screen_rect"), screenRectJson(*screenRect));
    }
    const QString method =
        type == WindowType::ViewCamera ? QStringLiteral("new_view_camera") : QStringLiteral("new_remote_desktop");
    co_await _newSession(false, windowTypeFromIndex(windowTypeIndex), method, peerId, jsonText(arg), screenRect);
}

QCoro::Task<QStringList> TalvorenMultiWindowManager::getOtherRemoteWindowCoords(int windowId)
{
    QPointer<TalvorenMultiWindowManager> self(this);
    QStringList out;
    for (int i = 0; self && i < windowsOf(WindowType::RemoteDesktop).size(); ++i) {
        const int window = windowsOf(WindowType::RemoteDesktop).at(i);
        // The asking window itself and any hidden windows are skipped.
        if (window == windowId || !m_active.contains(window)) {
            continue;
        }
        const QVariant reply = co_await callWindow(m_ctx, window, QStringLiteral("remote_window_coords"), QString());
        // Windows that reply nothing add no entry, so the result may have fewer entries than there
        // are shown windows.
        if (reply.isValid() && !reply.isNull()) {
            out << reply.toString();
        }
    }
    co_return out;
}

QCoro::Task<QStringList> TalvorenMultiWindowManager::getOtherRemoteWindowCoordsFromMain()
{
    const QVariant reply =
        co_await callWindow(m_ctx, 0, QStringLiteral("remote_window_coords"), QString::number(ownWindowId(m_ctx)));
    QStringList out;
    // The reply is read as a JSON array text. Anything that does not parse as an array gives an
    // empty list, and items that are not strings become empty strings.
    for (const QJsonValue& item : QJsonDocument::fromJson(reply.toString().toUtf8()).array()) {
        out << item.toString();
    }
    co_return out;
}

QCoro::Task<void> TalvorenMultiWindowManager::closeWindowsOf(WindowType type)
{
    QPointer<TalvorenMultiWindowManager> self(this);
    // Points into the member array, so it stays valid for the manager's lifetime; self guards each
    // use after an await.
    QList<int>* list = listOf(type);
    if (!list || list->isEmpty()) {
        co_return;
    }
    MultiWindowHost* host = MultiWindowHost::of(m_ctx);
    for (int i = 0; self && i < list->size(); ++i) {
        const int id = list->at(i);
        // For terminals, only the last listed window saves its position, while every one of them
        // is still closed.
        if (type != WindowType::Terminal || i == list->size() - 1) {
            qCDebug(lcWindows).noquote()
                << QStringLiteral("closing multi window, type: %1 id: %2").arg(windowTypeText(type)).arg(id);
            // Written at once, while the window can still name its peers: the program may end
            // before a delayed write.
            try {
                co_await saveWindowPosition(m_ctx, type, id, true);
            } catch (const std::exception& e) {
                qCWarning(lcWindows).noquote()
                    << QStringLiteral("Failed to save window position of %1, %2").arg(id).arg(QString::fromUtf8(e.what()));
            }
            // A failed save is logged and the window is still closed; only the manager's
            // destruction stops the loop.
            if (!self) {
                co_return;
            }
        }
        // Without a host nothing can be closed: the loop stops, and the kind's list is kept.
        if (!host) {
            qCWarning(lcWindows).noquote() << QStringLiteral("Failed to close window %1, no windows to close").arg(id);
            co_return;
        }
        host->closeWindow(id);
        // The closed window stays out of both sets, so it is never reused.
        m_active.remove(id);
    }
    if (self) {
        clearWindowType(type);
    }
}

QCoro::Task<void> TalvorenMultiWindowManager::closeAllSubWindows()
{
    // Every kind at once.
    std::vector<QCoro::Task<void>> closing;
    for (WindowType type : {WindowType::RemoteDesktop, WindowType::FileTransfer, WindowType::ViewCamera,
                            WindowType::PortForward, WindowType::Terminal}) {
        // All five tasks are created before any is awaited, so their closes can run interleaved.
        // Awaiting them in turn finishes only after all of them have ended.
        closing.push_back(closeWindowsOf(type));
    }
    for (QCoro::Task<void>& task : closing) {
        co_await task;
    }
}

void TalvorenMultiWindowManager::clearWindowType(WindowType type)
{
    if (QList<int>* list = listOf(type)) {
        list->clear();
    }
}

int ownWindowId(const WindowContext& ctx)
{
    // A context without a current window id counts as the main window.
    return ctx.launch().currentWindowId.value_or(0);
}

QCoro::Task<QVariant> callWindow(WindowContext& ctx, int target, QString method, QVariant argument)
{
    MultiWindowHost* host = MultiWindowHost::of(ctx);
    if (!host) {
        // A throw inside the coroutine reaches whoever awaits the task, not the line that called
        // callWindow.
        throw WindowCallError("this window is outside the multi-window facility");
    }
    co_return co_await host->call(target, std::move(method), std::move(argument), ownWindowId(ctx));
}

void sendWindowCall(WindowContext& ctx, int target, const QString& method, QVariant argument)
{
    runDetached(
        [](QCoro::Task<QVariant> call) -> QCoro::Task<void> { co_await call; }(
            callWindow(ctx, target, method, std::move(argument))),
        QStringLiteral("Failed to call %1 in window %2: ").arg(method, QString::number(target)));
}

WindowCallSender windowCallSender(WindowContext& ctx)
{
    QPointer<WindowContext> guard(&ctx);
    return [guard](int windowId, const QString& method, const QString& argument) {
        // Once the context is destroyed, calls made through a held sender are silently dropped.
        if (guard) {
            sendWindowCall(*guard, windowId, method, argument);
        }
    };
}

void openMonitorInNewTabOrWindow(WindowContext& ctx, int display, const QString& peerId, int displayCount,
                                 std::optional<ScreenRect> screenRect)
{
    const WindowType type = ctx.launch().currentWindowType;
    // Unknown sends no type index, and every other kind sends its enum value.
    const std::optional<int> index =
        type == WindowType::Unknown ? std::nullopt : std::optional<int>(static_cast<int>(type));
    openMonitorInNewTabOrWindow(windowCallSender(ctx), ctx.stateGlobal().windowId(), index, display, peerId,
                                displayCount, screenRect);
}

void windowOnTop(WindowContext& ctx, std::optional<int> windowId)
{
    qCDebug(lcWindows).noquote() << QStringLiteral("Bring window '%1' on top")
                                        .arg(windowId ? QString::number(*windowId) : QStringLiteral("null"));
    WindowOperations& ops = ctx.stateGlobal().windowOperations();
    if (!windowId) {
        // show() also brings a minimised window back.
        ops.show(-1);
        ops.focus(-1);
        // The main window marks itself as shown in its own manager.
        runDetached(talvorenWinManager(ctx).registerActiveWindow(0),
                    QStringLiteral("Failed to register the main window: "));
        return;
    }
    ops.focus(*windowId);
    ops.show(*windowId);
    // The session window tells the main window, whose manager then counts it as shown.
    sendWindowCall(ctx, 0, QStringLiteral("show"), QVariantMap{{QStringLiteral("id"), *windowId}});
}

QString getWindowName(WindowContext& ctx, std::optional<WindowType> overrideType)
{
    const QString name = appName(ctx);
    // Terminal, Main and Unknown fall to the default and get the bare application name.
    switch (overrideType.value_or(ctx.launch().currentWindowType)) {
    case WindowType::FileTransfer:
        return QStringLiteral("File Transfer - ") + name;
    case WindowType::ViewCamera:
        return QStringLiteral("View Camera - ") + name;
    case WindowType::PortForward:
        return QStringLiteral("Port Forward - ") + name;
    case WindowType::RemoteDesktop:
        return QStringLiteral("Remote Desktop - ") + name;
    default:
        return name;
    }
}

QString getWindowNameWithId(WindowContext& ctx, const QString& peerId, std::optional<WindowType> overrideType)
{
    const QString alias = ctx.engine().mainGetPeerOptionSync(peerId, QStringLiteral("alias"));
    // The alias or host name comes from the peer: the title bar shows it as stored, on one line.
    return outsideText(getDesktopTabLabel(ctx, peerId, alias)) + QStringLiteral(" - ") + getWindowName(ctx, overrideType);
}

QString windowCallLogLine(const QString& prefix, const QString& method, const QVariant& argument, int fromWindowId)
{
    // One pass: an argument holding "%1" is logged as it came.
    return QStringLiteral("%1 call %2 with args %3 from window %4")
        .arg(prefix, method, argumentLogText(argument), QString::number(fromWindowId));
}
