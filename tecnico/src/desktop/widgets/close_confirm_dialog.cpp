/*
 * Asks, through the global bundle's dialog manager, whether to disconnect all devices, with a
 * check box that decides whether the question is asked again. Each time the builder lambda runs it
 * makes fresh title and content widgets. The box's state lives in a shared bool owned jointly by
 * the lambda, the box's toggled handler and the submit action, so submit reads whatever the box
 * last held. Submitting stores that bool as the local option and closes with true. The coroutine
 * yields false when there is no global bundle or the dialog ends without a value.
 */
#include "desktop/widgets/close_confirm_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

#include "common/options.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/window_context.h"
#include "common/widgets/app_icons.h"
#include "models/ffi_bundle.h"

Q_LOGGING_CATEGORY(lcCloseConfirm, "ondaro.dialogs.close")

namespace {

// Closes with true even when storing throws: a failed write of the option is only logged, and the
// user's OK still counts as confirmed.
QCoro::Task<void> confirm(WindowContext& ctx, bool enabled, DialogClose<bool> close)
{
    try {
        co_await mainSetLocalBoolOption(ctx, QStringLiteral("enable-confirm-closing-tabs"), enabled);
    } catch (const std::exception& e) {
        qCWarning(lcCloseConfirm).noquote() << "Failed to store enable-confirm-closing-tabs: " << e.what();
    }
    close(true);
}

} // namespace

// Without a global bundle no dialog can be shown, so the caller gets false, the same answer as a
// cancel.
QCoro::Task<bool> closeConfirmDialog(WindowContext& ctx)
{
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        co_return false;
    }
    // The check box's state for this showing of the dialog.
    auto enabled = std::make_shared<bool>(true);
    // Named first: GCC 12 destroys a lambda written inside a co_await expression twice.
    const DialogBuilder<bool> builder =
        [&ctx, enabled](const DialogSetState&, const DialogClose<bool>& close, QWidget*) -> QWidget* {
            auto* title = new QWidget;
            auto* tl = new QHBoxLayout(title);
            tl->setContentsMargins(0, 0, 0, 0);
            tl->setSpacing(0);
            auto* icon = new QLabel(title);
            icon->setObjectName(QStringLiteral("warningIcon"));
            icon->setPixmap(app_icons::pixmap(QStringLiteral("warning"), QColor::fromRgba(0xFFFF5252), 28,
                                              title->devicePixelRatioF()));
            tl->addWidget(icon);
            tl->addSpacing(10);
            auto* titleText = new QLabel(translate(ctx, QStringLiteral("Warning")), title);
            titleText->setObjectName(QStringLiteral("dialogTitleText"));
            tl->addWidget(titleText);
            tl->addStretch(1);

            auto* content = new QWidget;
            auto* cl = new QVBoxLayout(content);
            cl->setContentsMargins(0, 0, 0, 0);
            cl->setSpacing(6);
            auto* question = new QLabel(translate(ctx, QStringLiteral("Disconnect all devices?")), content);
            question->setObjectName(QStringLiteral("closeConfirmText"));
            cl->addWidget(question, 0, Qt::AlignLeft);
            auto* box = new QCheckBox(translate(ctx, QStringLiteral("Confirm before closing multiple tabs")), content);
            box->setObjectName(QStringLiteral("closeConfirmCheck"));
            box->setChecked(*enabled);
            // The box is the connection's context, so the handler goes away with the box. Writing
            // through the shared pointer is what lets submit see the latest state.
            QObject::connect(box, &QCheckBox::toggled, box, [enabled](bool on) { *enabled = on; });
            cl->addWidget(box, 0, Qt::AlignLeft);

            // Copies the shared bool pointer and the close action, so submit still works after the
            // builder's own scope has ended. The task that confirm returns is not awaited here.
            auto submit = [&ctx, enabled, close] { confirm(ctx, *enabled, close); };
            auto cancel = close.asAction();
            return new CustomAlertDialog(
                ctx, {.title = title,
                      .content = content,
                      .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                                                 dialogButton(ctx, QStringLiteral("OK"), submit)},
                      .onSubmit = submit,
                      .onCancel = cancel});
        };
    const std::optional<bool> result = co_await ffi->dialogManager.show<bool>(builder);
    // An empty result, meaning the dialog ended without a value, counts as not confirmed.
    co_return result.value_or(false);
}
