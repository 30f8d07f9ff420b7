/*
 * Each session-menu entry point forwards to one helper that shows a plain alert in a dialog
 * manager. The alert's text is the arguments joined by newlines, its object name and dialog tag
 * are the entry's name, and the arguments are kept in its "args" property. The helper runs as a
 * detached coroutine and calls the optional close callback once the shown dialog's task returns.
 * Only showSetOSPassword does anything more: in login mode, given a non-empty password, it first
 * starts typing that password.
 */
#include "desktop/widgets/session_menu_dialogs.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "common/detached.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"

namespace {

// The coroutine is a captureless lambda that takes everything by value, so the arguments live in
// its frame after the call returns. The QPointer lets it stop if the manager is destroyed before
// it first runs.
void showStandIn(OverlayDialogManager& dm, const QString& kind, const QStringList& args,
                 std::function<void()> onClose = {})
{
    WindowContext& ctx = dm.context();
    runDetached(
        [](QPointer<OverlayDialogManager> guard, WindowContext* ctx, QString kind, QStringList args,
           std::function<void()> onClose) -> QCoro::Task<void> {
            if (!guard) {
                co_return;
            }
            DialogBuilder<bool> build =
                [ctx, kind, args](const DialogSetState&, const DialogClose<bool>& close, QWidget*) -> QWidget* {
                    auto* content = new QWidget;
                    auto* layout = new QVBoxLayout(content);
                    auto* label = new QLabel(args.join(QLatin1Char('\n')), content);
                    // PlainText keeps arguments such as ids from being read as rich text.
                    label->setTextFormat(Qt::PlainText);
                    layout->addWidget(label);
                    // OK and submit close with true, while cancel closes with no value. The
                    // dialog's tag and object name both use kind, so each entry point can be found
                    // by name.
                    const auto ok = [close] { close(true); };
                    auto* dialog = new CustomAlertDialog(
                        *ctx, {.content = content,
                               .actions = QList<QWidget*>{dialogButton(*ctx, QStringLiteral("OK"), ok)},
                               .onSubmit = ok,
                               .onCancel = [close] { close(); }});
                    dialog->setObjectName(kind);
                    dialog->setProperty("args", args);
                    return dialog;
                };
            co_await guard->show<bool>(std::move(build), {.tag = kind});
            // The callback runs after the awaited show returns, however the dialog was closed.
            if (onClose) {
                onClose();
            }
        }(&dm, &ctx, kind, args, std::move(onClose)),
        QStringLiteral("Failed to show ") + kind + QStringLiteral(": "));
}

// Session ids are shown in braceless form.
QString sid(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

} // namespace

void showRequestElevationDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager)
{
    showStandIn(dialogManager, QStringLiteral("showRequestElevationDialog"), {sid(sessionId)});
}

void showSetOSPassword(const QUuid& sessionId, bool login, OverlayDialogManager& dialogManager,
                       std::optional<QString> password, std::function<void()> onClose)
{
    // Typing starts detached only in login mode with a non-empty password. The dialog is shown in
    // both cases afterwards.
    if (login && password && !password->isEmpty()) {
        runDetached(dialogManager.context().engine().sessionInputOsPassword(sessionId, *password),
                    QStringLiteral("Failed to type the OS password: "));
    }
    // The second argument records the mode, either "login" or "edit".
    showStandIn(dialogManager, QStringLiteral("showSetOSPassword"),
                {sid(sessionId), login ? QStringLiteral("login") : QStringLiteral("edit")}, std::move(onClose));
}

void showRestartRemoteDevice(const QString& platform, const QString& id, const QUuid& sessionId,
                             OverlayDialogManager& dialogManager)
{
    showStandIn(dialogManager, QStringLiteral("showRestartRemoteDevice"), {platform, id, sid(sessionId)});
}

void showConfirmSwitchSidesDialog(const QUuid& sessionId, const QString& id, OverlayDialogManager& dialogManager)
{
    showStandIn(dialogManager, QStringLiteral("showConfirmSwitchSidesDialog"), {sid(sessionId), id});
}

void showAuditDialog(FFI& ffi)
{
    showStandIn(ffi.dialogManager, QStringLiteral("showAuditDialog"), {sid(ffi.sessionId())});
}

void customImageQualityDialog(const QUuid& sessionId, const QString& id, FFI& ffi)
{
    showStandIn(ffi.dialogManager, QStringLiteral("customImageQualityDialog"), {sid(sessionId), id});
}

void trackpadSpeedDialog(const QUuid& sessionId, FFI& ffi)
{
    showStandIn(ffi.dialogManager, QStringLiteral("trackpadSpeedDialog"), {sid(sessionId)});
}
