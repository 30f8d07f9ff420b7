/*
 * Runs the software update from a release address through dialogs on the global bundle's dialog
 * manager. handleUpdate shows a busy waiting dialog while the engine checks the address, races the
 * two, then replaces the waiting dialog with a download dialog holding an UpdateProgress view. The
 * view and the dialog's Cancel share a download id and a cancel hook through shared holders: the
 * view fills both, and cancelDownload reads them. Failures before the download go to
 * showUpdateError, and the installer's directory prompt returns the user's choice as a bool.
 */
#include "desktop/widgets/update_flow.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/msgbox.h"
#include "common/window_context.h"
#include "desktop/widgets/update_progress.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "utils/window_reload.h"

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

namespace {

// Tag under which the waiting dialog is shown.
const QString kVerifyingTag = QStringLiteral("verifying-update");
// The engine's answer to a download-data query once no downloader exists for that id;
// cancelDownload stops waiting as soon as it sees it.
const QString kDownloaderGone = QStringLiteral("error:Downloader not found");
// Ten checks 300 ms apart bound the wait after asking the engine to cancel.
constexpr int kCancelWaits = 10;
constexpr int kCancelWaitMs = 300;

// Plain text, so a translated title is never read as rich text.
QLabel* dialogTitle(const QString& text)
{
    auto* title = new QLabel(text);
    title->setObjectName(QStringLiteral("dialogTitleText"));
    title->setTextFormat(Qt::PlainText);
    return title;
}

// The download dialog's Cancel: stop polling, have the engine drop the download and give it
// about three seconds to confirm, then close.
QCoro::Task<void> cancelDownload(QPointer<WindowContext> ctx, std::shared_ptr<SimpleWrapper<QString>> downloadId,
                                 std::shared_ptr<SimpleWrapper<std::function<void()>>> cancelHook,
                                 DialogClose<bool> close)
{
    // Runs before any await, so the view's poll timer stops at once and the view sends no further
    // download-data query while the cancel is under way.
    if (cancelHook->value) {
        cancelHook->value();
    }
    // The window may be gone by the time Cancel runs; then nothing is sent to the engine.
    if (!ctx) {
        co_return;
    }
    const QString id = downloadId->value;
    try {
        co_await ctx->engine().mainSetCommon(QStringLiteral("cancel-downloader"), id);
        // The context is checked in the loop condition and again after each sleep, because the
        // window can close while this is suspended.
        for (int i = 0; i < kCancelWaits && ctx; ++i) {
            co_await ctx->clock().sleep(kCancelWaitMs);
            if (!ctx) {
                break;
            }
            const QString answer = co_await ctx->engine().mainGetCommon(QStringLiteral("download-data-") + id);
            if (answer == kDownloaderGone) {
                break;
            }
        }
    } catch (const std::exception& e) {
        // A failed cancel is only logged; the dialog still closes below.
        qCDebug(lcUpdate).noquote() << "Failed to cancel the download: " << e.what();
    }
    close();
}

} // namespace

QCoro::Task<void> showVerifyingUpdate(WindowContext& ctx)
{
    FFI* global = globalFFI(ctx);
    if (!global) {
        co_return;
    }
    // Clears any earlier dialog so the waiting dialog stands alone.
    global->dialogManager.dismissAll();
    const DialogBuilder<bool> builder = [&ctx](const DialogSetState&, const DialogClose<bool>& close,
                                               QWidget*) -> QWidget* {
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("verifyingProgress"));
        // A range of 0 to 0 makes Qt draw a busy indicator with no percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        return new CustomAlertDialog(
            ctx, {.title = dialogTitle(translate(ctx, QStringLiteral("Preparing for installation ..."))),
                  .content = bar,
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Close"), close.asAction(), {.isOutline = true})},
                  .onCancel = close.asAction()});
    };
    // Completes only when the dialog closes, whether by Close, by cancelling it or by a later
    // dismissAll; handleUpdate uses this as its close signal.
    co_await global->dialogManager.show<bool>(builder, {.tag = kVerifyingTag});
}

void showUpdateError(WindowContext& ctx, const QString& updateUrl, const QString& error)
{
    qCDebug(lcUpdate).noquote() << QStringLiteral("Update error: ") + error;
    FFI* global = globalFFI(ctx);
    if (!global) {
        return;
    }
    // Every other dialog is dismissed first, so the error box replaces the waiting or download
    // dialog.
    global->dialogManager.dismissAll();
    msgBox(global->sessionId(), QStringLiteral("custom-nocancel-nook-hasclose"), QStringLiteral("Error"), error, updateUrl,
           global->dialogManager);
}

QCoro::Task<void> handleUpdate(WindowContext& context, QString updateUrl)
{
    // Guards the context across awaits; each use after a suspension checks it first.
    QPointer<WindowContext> ctx(&context);
    // Both tasks are created before any await, so the check and the dialog run side by side.
    QCoro::Task<void> closed = showVerifyingUpdate(context);
    QCoro::Task<QString> check = context.engine().mainGetCommon(QStringLiteral("verified-download-url-") + updateUrl);
    std::optional<QString> answer;
    try {
        // Gives nullopt if the user closed the waiting dialog first, otherwise the engine's
        // answer; a failed check rethrows here.
        answer = co_await waitForUpdateVerification(std::move(check), std::move(closed));
    } catch (const std::exception& e) {
        if (ctx) {
            showUpdateError(*ctx, updateUrl, QString::fromUtf8(e.what()));
        }
        co_return;
    }
    FFI* global = ctx ? globalFFI(*ctx) : nullptr;
    // Closed first: a late answer is dropped.
    if (!answer || !global) {
        co_return;
    }
    if (answer->startsWith(QLatin1String("error:"))) {
        // Strips the six-character prefix, so "error:bad signature" is shown as "bad signature".
        showUpdateError(*ctx, updateUrl, answer->mid(6));
        co_return;
    }
    const QString fileLink = *answer;
    // Filled by UpdateProgress once the engine reports the download's id, and read by
    // cancelDownload.
    auto downloadId = std::make_shared<SimpleWrapper<QString>>();
    // Starts as a no-op; the view replaces it with a hook that stops its poll timer.
    auto cancelHook = std::make_shared<SimpleWrapper<std::function<void()>>>(SimpleWrapper<std::function<void()>>{[] {}});
    // Removes the waiting dialog, which is still open when the answer came first.
    global->dialogManager.dismissAll();
    WindowContext& c = *ctx;
    const DialogBuilder<bool> builder = [&c, updateUrl, fileLink, downloadId, cancelHook](
                                            const DialogSetState&, const DialogClose<bool>& close, QWidget*) -> QWidget* {
        // The builder's actions outlive this call, so Cancel holds a guarded pointer rather than
        // the reference.
        QPointer<WindowContext> guard(&c);
        const auto cancel = [guard, downloadId, cancelHook, close] {
            runDetached(cancelDownload(guard, downloadId, cancelHook, close),
                        QStringLiteral("Failed to cancel the download: "));
        };
        auto* view = new UpdateProgress(c, updateUrl, fileLink, downloadId, cancelHook);
        // No Escape: only Cancel ends the download.
        return new CustomAlertDialog(
            c, {.title = dialogTitle(translate(c, QStringLiteral("Downloading {%1}").arg(appName(c)))),
                .content = view,
                .actions = QList<QWidget*>{dialogButton(c, QStringLiteral("Cancel"), cancel, {.isOutline = true})}});
    };
    // Completes when the download dialog closes, whether through Cancel or because the finish box
    // or an error box dismisses it.
    co_await global->dialogManager.show<bool>(builder);
}

QCoro::Task<bool> showDirectoryDialog(WindowContext& ctx, QString message, bool isError)
{
    FFI* global = globalFFI(ctx);
    if (!global) {
        co_return false;
    }
    const DialogBuilder<bool> builder = [&ctx, message, isError](const DialogSetState&, const DialogClose<bool>& close,
                                                                 QWidget*) -> QWidget* {
        auto* text = new QLabel(message);
        text->setObjectName(QStringLiteral("directoryDialogText"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Long messages scroll inside a frameless area instead of stretching the dialog, and the
        // label resizes with the area.
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(text);
        const auto no = [close] { close(false); };
        const auto yes = [close] { close(true); };
        QList<QWidget*> buttons;
        // With isError the only button answers false, so an error never lets the caller continue.
        if (isError) {
            buttons << dialogButton(ctx, QStringLiteral("OK"), no);
        } else {
            buttons << dialogButton(ctx, QStringLiteral("Cancel"), no, {.isOutline = true})
                    << dialogButton(ctx, QStringLiteral("Continue"), yes);
        }
        return new CustomAlertDialog(
            ctx, {.title = dialogTitle(translate(ctx, isError ? QStringLiteral("Error") : QStringLiteral("Warning"))),
                  .content = scroll,
                  .actions = buttons,
                  .onCancel = no});
    };
    // clickMaskDismiss lets a click outside close the dialog; that close, like any other without a
    // button, gives nullopt, which is read as false.
    const std::optional<bool> answer = co_await global->dialogManager.show<bool>(builder, {.clickMaskDismiss = true});
    co_return answer.value_or(false);
}
