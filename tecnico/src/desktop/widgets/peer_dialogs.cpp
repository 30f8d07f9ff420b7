#include "desktop/widgets/peer_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "common/detached.h"
#include "common/object_registry.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "models/ffi_bundle.h"

Q_LOGGING_CATEGORY(lcPeerDialogs, "ondaro.peers.dialogs")

namespace {

QWidget* titleRow(WindowContext& ctx, const QString& icon, const QColor& color, const QString& text, bool translateText)
{
    auto* title = new QWidget;
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    if (!icon.isEmpty()) {
        auto* glyph = new QLabel(title);
        glyph->setPixmap(app_icons::pixmap(icon, color, 24, title->devicePixelRatioF()));
        row->addWidget(glyph);
        row->addSpacing(10);
    }
    auto* label = new QLabel(translateText ? translate(ctx, text) : text, title);
    label->setObjectName(QStringLiteral("dialogTitleText"));
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label, 1);
    return title;
}

// Shows the dialog on the window's dialog manager and completes when it closes; without a
// window bundle or overlay nothing shows.
QCoro::Task<void> showOnGlobal(WindowContext& ctx, DialogBuilder<bool> builder)
{
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        co_return;
    }
    co_await ffi->dialogManager.show<bool>(std::move(builder));
}

struct RenameState {
    QPointer<QLineEdit> field;
    QPointer<QLabel> error;
};

} // namespace

QCoro::Task<void> renameDialog(WindowContext& ctx, QString oldName, std::function<void(QString)> action,
                               std::function<std::optional<QString>(const QString&)> validator,
                               std::function<void()> onCancel)
{
    auto s = std::make_shared<RenameState>();
    DialogBuilder<bool> builder = [&ctx, s, oldName, action, validator, onCancel](const DialogSetState&,
                                                                                  const DialogClose<bool>& close,
                                                                                  QWidget*) -> QWidget* {
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(translate(ctx, QStringLiteral("Name")), content);
        s->field = new QLineEdit(oldName, content);
        s->field->setObjectName(QStringLiteral("renameField"));
        s->error = new QLabel(content);
        s->error->setObjectName(QStringLiteral("renameError"));
        s->error->setTextFormat(Qt::PlainText);
        s->error->setStyleSheet(QStringLiteral("color: #E53935; font-size: 12px;"));
        s->error->hide();
        col->addWidget(label);
        col->addWidget(s->field);
        col->addWidget(s->error);
        auto submit = [s, action, validator, close] {
            if (!s->field) {
                return;
            }
            const QString name = s->field->text().trimmed();
            if (validator) {
                if (const auto problem = validator(name)) {
                    s->error->setText(*problem);
                    s->error->show();
                    return;
                }
            }
            if (action) {
                action(name);
            }
            close(true);
        };
        auto cancel = [close, onCancel] {
            if (onCancel) {
                onCancel();
            }
            close();
        };
        QPushButton* ok = dialogButton(ctx, QStringLiteral("OK"), submit);
        ok->setObjectName(QStringLiteral("okButton"));
        QTimer::singleShot(0, s->field, [field = s->field] {
            if (field) {
                field->setFocus();
                field->selectAll();
            }
        });
        return new CustomAlertDialog(
            ctx, {.title = titleRow(ctx, QStringLiteral("edit"), QColor(0x21, 0x96, 0xF3), QStringLiteral("Rename"), true),
                  .content = content,
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}), ok},
                  .onSubmit = submit,
                  .onCancel = cancel});
    };
    co_await showOnGlobal(ctx, std::move(builder));
}

QCoro::Task<void> deleteConfirmDialog(WindowContext& ctx, std::function<QCoro::Task<void>()> submit, QString title)
{
    auto busy = std::make_shared<bool>(false);
    DialogBuilder<bool> builder = [&ctx, submit, title, busy](const DialogSetState&, const DialogClose<bool>& close,
                                                             QWidget*) -> QWidget* {
        auto onSubmit = [submit, close, busy] {
            if (*busy) {
                return;
            }
            *busy = true;
            runDetached(
                [](std::function<QCoro::Task<void>()> action, DialogClose<bool> done) -> QCoro::Task<void> {
                    try {
                        co_await action();
                    } catch (const std::exception& e) {
                        qCWarning(lcPeerDialogs).noquote() << "Failed to delete: " << e.what();
                    }
                    done(true);
                }(submit, close),
                QStringLiteral("Failed to delete: "));
        };
        QPushButton* ok = dialogButton(ctx, QStringLiteral("OK"), onSubmit);
        ok->setObjectName(QStringLiteral("okButton"));
        return new CustomAlertDialog(
            ctx, {.title = titleRow(ctx, QStringLiteral("delete"), QColor(0xE5, 0x39, 0x35), title, false),
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), close.asAction(), {.isOutline = true}), ok},
                  .onSubmit = onSubmit,
                  .onCancel = close.asAction()});
    };
    co_await showOnGlobal(ctx, std::move(builder));
}

AbDialogPlaceholders& abDialogPlaceholders(WindowContext& ctx)
{
    if (auto* p = ctx.registry().find<AbDialogPlaceholders>()) {
        return *p;
    }
    return *ctx.registry().adopt(std::make_unique<AbDialogPlaceholders>());
}

void addPeersToAbDialog(WindowContext& ctx, const QList<Peer>& peers)
{
    QStringList ids;
    for (const Peer& p : peers) {
        ids << p.id;
    }
    abDialogPlaceholders(ctx).calls.record(QStringLiteral("addPeersToAbDialog"), {ids});
}

void setSharedAbPasswordDialog(WindowContext& ctx, const QString& abName, const Peer& peer)
{
    abDialogPlaceholders(ctx).calls.record(QStringLiteral("setSharedAbPasswordDialog"), {abName, peer.id});
}

void editAbTagDialog(WindowContext& ctx, const QStringList& selectedTags,
                     std::function<QCoro::Task<void>(QStringList)> onSubmit)
{
    AbDialogPlaceholders& p = abDialogPlaceholders(ctx);
    p.calls.record(QStringLiteral("editAbTagDialog"), {selectedTags});
    p.lastTagAction = std::move(onSubmit);
}

void editAbPeerNoteDialog(WindowContext& ctx, const QString& id)
{
    abDialogPlaceholders(ctx).calls.record(QStringLiteral("editAbPeerNoteDialog"), {id});
}

void showFailedToast(WindowContext& ctx)
{
    if (QLabel* label = showToast(ctx, translate(ctx, QStringLiteral("Failed")))) {
        label->setProperty("failed", true);
        label->setStyleSheet(label->styleSheet() + QStringLiteral(" QLabel { color: #E53935; }"));
    }
}
