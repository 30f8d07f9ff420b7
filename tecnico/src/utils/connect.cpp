/*
 * Opens a session to a peer. connect trims the id and lets the engine decide on a relay. In the
 * main window it then dispatches through connectMainDesktop; other windows forward every option to
 * the main window through the multi-window manager. orNull turns absent optionals into null
 * variants for that forwarded map. The calling page is held by a QPointer, so it may be destroyed
 * during the awaits.
 */
#include "utils/connect.h"

#include <QApplication>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include "common/formatter/id_formatter.h"
#include "common/object_registry.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "utils/multi_window_manager.h"

namespace {

QVariant orNull(const std::optional<QString>& v)
{
    return v ? QVariant(*v) : QVariant();
}

QVariant orNull(const std::optional<bool>& v)
{
    return v ? QVariant(*v) : QVariant();
}

void showInConnectBox(WindowContext& ctx, const QString& id)
{
    ObjectRegistry& registry = ctx.registry();
    // The field controller is set only when the ID controller exists, and both get the same
    // formatted id.
    if (auto* idController = registry.find<IDTextEditingController>()) {
        // Shown before trimming, so the box shows the id as it was entered, only formatted.
        idController->setText(formatID(id));
        if (auto* field = registry.find<TextEditingController>()) {
            field->setText(formatID(id));
        }
    }
}

} // namespace

QCoro::Task<void> connect(WindowContext& ctx, QString id, ConnectOptions options, QWidget* caller)
{
    if (id.isEmpty()) {
        co_return;
    }
    QPointer<QWidget> page(caller);
    // Decided once, before any await, and used for both the display and the dispatch.
    const bool isMain = ctx.launch().currentDesktopType == DesktopType::main;
    if (isMain) {
        showInConnectBox(ctx, id);
    }
    id = trimID(id);
    const QString relayId = co_await ctx.engine().mainHandleRelayId(id);
    // The engine answers a different id when the connection must use a relay; an unchanged id
    // means no forced relay.
    const bool forceRelay = relayId != id;
    id = relayId;
    if (isMain) {
        co_await connectMainDesktop(ctx, id, options, forceRelay);
    } else {
        // Absent optionals become null values rather than missing keys, so the receiver sees every
        // key.
        const QVariantMap arg{{QStringLiteral("id"), id},
                              {QStringLiteral("isFileTransfer"), options.isFileTransfer},
                              {QStringLiteral("isViewCamera"), options.isViewCamera},
                              {QStringLiteral("isTerminal"), options.isTerminal},
                              {QStringLiteral("isTcpTunneling"), options.isTcpTunneling},
                              {QStringLiteral("isRDP"), options.isRDP},
                              {QStringLiteral("password"), orNull(options.password)},
                              {QStringLiteral("isSharedPassword"), orNull(options.isSharedPassword)},
                              {QStringLiteral("forceRelay"), forceRelay},
                              {QStringLiteral("connToken"), orNull(options.connToken)},
                              {QStringLiteral("loginMethod"), options.loginMethod}};
        co_await talvorenWinManager(ctx).call(WindowType::Main, QStringLiteral("connect"), arg);
    }
    // The field that asked keeps no keyboard focus once the session is on its way.
    if (page) {
        QWidget* focused = QApplication::focusWidget();
        // Only a focus inside the caller page is cleared, not one on the page itself; focus
        // elsewhere stays.
        if (focused && focused != page && page->isAncestorOf(focused)) {
            focused->clearFocus();
        }
    }
}

QCoro::Task<void> connectMainDesktop(WindowContext& ctx, QString id, ConnectOptions options, bool forceRelay)
{
    TalvorenMultiWindowManager& manager = talvorenWinManager(ctx);
    NewSessionOptions session{.password = options.password,
                              .isSharedPassword = options.isSharedPassword,
                              .switchUuid = std::nullopt,
                              .forceRelay = forceRelay,
                              .connToken = options.connToken,
                              .loginMethod = options.loginMethod};
    // Checked in this order, so the first set flag wins: file transfer together with isTerminal
    // still opens a file transfer.
    if (options.isFileTransfer) {
        co_await manager.newFileTransfer(id, session);
    } else if (options.isViewCamera) {
        co_await manager.newViewCamera(id, session);
    } else if (options.isTcpTunneling || options.isRDP) {
        // Both tunnel kinds share the port-forward operation, told apart by isRDP.
        co_await manager.newPortForward(id, options.isRDP, session);
    } else if (options.isTerminal) {
        co_await manager.newTerminal(id, session);
    } else {
        co_await manager.newRemoteDesktop(id, session);
    }
}
