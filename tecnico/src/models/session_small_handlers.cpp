/*
 * Handles three session events that have no model of their own. A "screenshot" event either shows
 * the engine's message, or replaces every open overlay dialog with a three-way choice. Each choice
 * tells the engine what to do with the screenshot it holds, by passing an action string to
 * sessionHandleScreenshot, and "Save as" asks for a path first. The dialog manager is held through
 * a QPointer across every await and deferred callback, because it may be destroyed by then. The
 * URL-scheme command and the portable-service flag are read by small standalone functions.
 */
#include "models/session_small_handlers.h"

#include <QPointer>
#include <QVBoxLayout>

#include "common/detached.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/msgbox.h"
#include "common/widgets/save_file_dialog.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/session_log.h"
#include "utils/multi_window_manager.h"
#include "utils/uni_links.h"

namespace {

const QString kType = QStringLiteral("custom-nook-nocancel-hasclose");
const QString kTitle = QStringLiteral("Take screenshot");
// What the engine does with the screenshot.
const QString kCopy = QStringLiteral("1");
const QString kDiscard = QStringLiteral("2");

// Rechecks the dialog manager after each await, since the file dialog can outlive it. A cancelled
// file dialog sends the discard action. A chosen path is sent as "0:" followed by the path, and
// any non-empty reply is an error, shown under the tag kType + "-error".
QCoro::Task<void> saveAs(QPointer<OverlayDialogManager> dm, QUuid sessionId)
{
    if (!dm) {
        co_return;
    }
    WindowContext& ctx = dm->context();
    const QString title = translate(ctx, QStringLiteral("Save as")) + QStringLiteral("...");
    // The suggested name uses the window clock's current time in whole seconds.
    const QString name = screenshotFileName(ctx.clock().now().toSecsSinceEpoch());
    const QStringList extensions{QStringLiteral("png")};
    const std::optional<QString> path = co_await SaveFileDialog::of(ctx).saveFile(title, name, extensions);
    if (!dm) {
        co_return;
    }
    if (!path) {
        co_await dm->context().engine().sessionHandleScreenshot(sessionId, kDiscard);
        co_return;
    }
    const QString save = QStringLiteral("0:") + *path;
    const QString error = co_await dm->context().engine().sessionHandleScreenshot(sessionId, save);
    if (dm && !error.isEmpty()) {
        msgBox(sessionId, kType + QStringLiteral("-error"), kTitle, error, QString(), *dm);
    }
}

// The engine's reply is discarded: only the save path reports errors.
QCoro::Task<void> sendAction(WindowContext& ctx, QUuid sessionId, QString action)
{
    (void)co_await ctx.engine().sessionHandleScreenshot(sessionId, action);
}

// The action is sent as a detached task, and the dialogs are dismissed at once, without waiting
// for the engine.
void act(QPointer<OverlayDialogManager> dm, const QUuid& sessionId, const QString& action)
{
    if (!dm) {
        return;
    }
    runDetached(sendAction(dm->context(), sessionId, action), QStringLiteral("Failed to handle the screenshot: "));
    dm->dismissAll();
}

QWidget* buildChoice(WindowContext& ctx, QPointer<OverlayDialogManager> dm, const QUuid& sessionId)
{
    QWidget* content = msgboxContent(ctx, kType, kTitle, QStringLiteral("screenshot-action-tip"));
    auto saveAsPressed = [dm, sessionId] {
        if (!dm) {
            return;
        }
        dm->dismissAll();
        // The file dialog opens once the choice is gone.
        QPointer<OverlayDialogManager> guard = dm;
        dm->context().clock().singleShot(0, [guard, sessionId] {
            runDetached(saveAs(guard, sessionId), QStringLiteral("Failed to save the screenshot: "));
        });
    };
    const QList<QWidget*> buttons{
        dialogButton(ctx, translate(ctx, QStringLiteral("Save as")) + QStringLiteral("..."), saveAsPressed),
        dialogButton(ctx, QStringLiteral("Copy to clipboard"), [dm, sessionId] { act(dm, sessionId, kCopy); }),
        dialogButton(ctx, QStringLiteral("Cancel"), [dm, sessionId] { act(dm, sessionId, kDiscard); },
                     {.isOutline = true}),
    };
    // The choice's text is limited to 500 pixels of width, and "Cancel" is the only outlined
    // button.
    return new CustomAlertDialog(ctx, {.content = content, .actions = buttons, .contentMaxWidth = 500});
}

QCoro::Task<void> showChoice(OverlayDialogManager& dm, DialogBuilder<bool> builder)
{
    // Named first: GCC 12 destroys a temporary of a co_await expression twice.
    DialogShowOptions options{.tag = kType + QStringLiteral("-Take screenshot-Take screenshot")};
    co_await dm.show<bool>(std::move(builder), std::move(options));
}

QCoro::Task<void> closeAllWindows(QPointer<WindowContext> ctx)
{
    // All sub-windows are closed first; the context is checked again after that await, before this
    // window closes itself by its own id.
    co_await talvorenWinManager(*ctx).closeAllSubWindows();
    if (ctx) {
        ctx->stateGlobal().windowOperations().close(ownWindowId(*ctx));
    }
}

} // namespace

QString screenshotFileName(qint64 secondsSinceEpoch)
{
    // For example, 1700000000 seconds gives "screenshot_1700000000.png".
    return QStringLiteral("screenshot_%1.png").arg(secondsSinceEpoch);
}

void handleScreenshot(OverlayDialogManager& dialogManager, const QUuid& sessionId, const QJsonObject& evt)
{
    const QString msg = evt.value(u"msg").toString();
    // A non-empty "msg" is a message from the engine: it is shown, and no choice is offered.
    if (!msg.isEmpty()) {
        msgBox(sessionId, kType, kTitle, msg, QString(), dialogManager);
        return;
    }
    // Earlier dialogs are cleared so that the choice stands alone.
    dialogManager.dismissAll();
    WindowContext& ctx = dialogManager.context();
    QPointer<OverlayDialogManager> dm(&dialogManager);
    // The builder ignores the dialog's state setter and close callback. Its bool result is never
    // read: the buttons act and then dismiss the dialog themselves.
    const DialogBuilder<bool> builder = [&ctx, dm, sessionId](const DialogSetState&, const DialogClose<bool>&,
                                                              QWidget*) { return buildChoice(ctx, dm, sessionId); };
    runDetached(showChoice(dialogManager, builder), QStringLiteral("Failed to show the screenshot dialog: "));
}

void onUrlSchemeReceived(WindowContext& ctx, const QJsonObject& evt)
{
    const QString url = evt.value(u"url").toString().trimmed();
    // A link with the engine's main URI prefix is consumed only when handleUriLink accepts it.
    // Otherwise it falls through to the checks below, and ends up raising the window.
    if (url.startsWith(ctx.engine().mainUriPrefixSync()) && handleUriLink(ctx, {}, url)) {
        return;
    }
    if (url == u"close") {
        qCInfo(lcSession) << "closing all instances";
        runDetached(closeAllWindows(QPointer<WindowContext>(&ctx)), QStringLiteral("Failed to close all windows: "));
        return;
    }
    windowOnTop(ctx);
}

bool portableServiceRunning(const QJsonObject& evt)
{
    const QJsonValue running = evt.value(u"running");
    // A JSON boolean true, or any other spelling such as "True", reads as not running.
    return running.isString() && running.toString() == u"true";
}
