/*
 * Two account dialogs run through the global bundle's dialog manager, and their result is applied
 * to its user model. loginDialog returns the trimmed user name and sets it as the user.
 * logOutConfirmDialog returns true on OK and then clears the user. Each holds the bundle through a
 * QPointer and checks it again after the dialog ends, so a bundle destroyed while the dialog was
 * open is not touched.
 */
#include "desktop/widgets/account_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/window_context.h"
#include "models/ffi_bundle.h"

QCoro::Task<void> loginDialog(WindowContext& ctx)
{
    // Without a bundle no dialog is shown.
    QPointer<FFI> ffi = globalFFI(ctx);
    if (!ffi) {
        co_return;
    }
    // Named first: GCC 12 destroys a lambda written inside a co_await expression twice.
    const DialogBuilder<QString> builder = [&ctx](const DialogSetState&, const DialogClose<QString>& close,
                                                  QWidget*) -> QWidget* {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLineEdit(content);
        name->setObjectName(QStringLiteral("loginUserName"));
        name->setPlaceholderText(translate(ctx, QStringLiteral("Username")));
        layout->addWidget(name);
        // A blank name keeps the dialog open. For example, "  ann " closes it with "ann".
        const auto submit = [close, name] {
            if (!name->text().trimmed().isEmpty()) {
                close(name->text().trimmed());
            }
        };
        auto* title = new QLabel(translate(ctx, QStringLiteral("Login")));
        title->setObjectName(QStringLiteral("dialogTitleText"));
        return new CustomAlertDialog(
            ctx, {.title = title,
                  .content = content,
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), close.asAction(), {.isOutline = true}),
                                             dialogButton(ctx, QStringLiteral("OK"), submit)},
                  .onSubmit = submit,
                  .onCancel = close.asAction()});
    };
    // The result is nullopt when the dialog was cancelled, so the user stays unchanged.
    const std::optional<QString> user = co_await ffi->dialogManager.show<QString>(builder);
    // The bundle is checked again because it may have been destroyed while the dialog was open.
    if (user && ffi) {
        ffi->userModel.setUser(*user);
    }
}

QCoro::Task<void> logOutConfirmDialog(WindowContext& ctx)
{
    QPointer<FFI> ffi = globalFFI(ctx);
    if (!ffi) {
        co_return;
    }
    const DialogBuilder<bool> builder = [&ctx](const DialogSetState&, const DialogClose<bool>& close,
                                               QWidget*) -> QWidget* {
        auto* title = new QLabel(translate(ctx, QStringLiteral("Logout")));
        title->setObjectName(QStringLiteral("dialogTitleText"));
        auto* text = new QLabel(translate(ctx, QStringLiteral("logout_tip")));
        const auto yes = [close] { close(true); };
        return new CustomAlertDialog(
            ctx, {.title = title,
                  .content = text,
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), close.asAction(), {.isOutline = true}),
                                             dialogButton(ctx, QStringLiteral("OK"), yes)},
                  .onSubmit = yes,
                  .onCancel = close.asAction()});
    };
    const std::optional<bool> yes = co_await ffi->dialogManager.show<bool>(builder);
    // value_or(false) treats a cancelled dialog, which gives no value, the same as a refusal.
    if (yes.value_or(false) && ffi) {
        ffi->userModel.clearUser();
    }
}
