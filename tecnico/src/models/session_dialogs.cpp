#include "models/session_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "common/object_registry.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/tab_controller.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"

namespace {

// The stand-in: the kind's name as tag and object name, the arguments, an optional text field
// whose Enter or OK runs `submit` with its text, and Cancel.
void showStandIn(OverlayDialogManager& dm, const QString& kind, const QVariantList& args,
                 std::function<void(QString)> submit = {}, std::function<void()> cancel = {})
{
    WindowContext& ctx = dm.context();
    QPointer<OverlayDialogManager> guard(&dm);
    (void)dm.show<bool>(
        [&ctx, kind, args, submit, cancel, guard](const DialogSetState&, const DialogClose<bool>& close,
                                                  QWidget*) -> QWidget* {
            auto* content = new QWidget;
            auto* layout = new QVBoxLayout(content);
            QStringList texts;
            for (const QVariant& a : args) {
                texts << a.toString();
            }
            auto* label = new QLabel(texts.join(QLatin1Char('\n')), content);
            label->setTextFormat(Qt::PlainText);
            layout->addWidget(label);
            QLineEdit* field = nullptr;
            if (submit) {
                field = new QLineEdit(content);
                field->setObjectName(QStringLiteral("standInField"));
                layout->addWidget(field);
            }
            QPointer<QLineEdit> fieldGuard(field);
            const auto onSubmit = [close, submit, fieldGuard] {
                const QString value = fieldGuard ? fieldGuard->text() : QString();
                close(true);
                if (submit) {
                    submit(value);
                }
            };
            const auto onCancel = [close, cancel] {
                close();
                if (cancel) {
                    cancel();
                }
            };
            auto* dialog = new CustomAlertDialog(
                ctx, {.content = content,
                      .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), onCancel, {.isOutline = true}),
                                                 dialogButton(ctx, QStringLiteral("OK"), onSubmit)},
                      .onSubmit = onSubmit,
                      .onCancel = onCancel});
            dialog->setObjectName(kind);
            dialog->setProperty("args", args);
            return dialog;
        },
        {.tag = kind});
}

QString sid(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

} // namespace

FFI* bundleOf(OverlayDialogManager& dialogManager)
{
    return qobject_cast<FFI*>(dialogManager.parent());
}

void closeSessionOf(OverlayDialogManager& dialogManager)
{
    FFI* ffi = bundleOf(dialogManager);
    if (ffi) {
        sessionWindowServices(ffi->context()).closeConnection(ffi->id);
    } else {
        closeConnection(dialogManager.context());
    }
}

void enterPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager)
{
    QPointer<OverlayDialogManager> dm(&dialogManager);
    showStandIn(dialogManager, QStringLiteral("enterPasswordDialog"), {sid(sessionId)}, [dm, sessionId](QString password) {
        if (!dm) {
            return;
        }
        if (FFI* ffi = bundleOf(*dm)) {
            ffi->login(QString(), QString(), sessionId, password, false);
        }
        dm->showLoading(translate(dm->context(), QStringLiteral("Logging in...")));
    });
}

void enterUserLoginDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager, bool waitForAccept)
{
    QPointer<OverlayDialogManager> dm(&dialogManager);
    showStandIn(dialogManager, QStringLiteral("enterUserLoginDialog"), {sid(sessionId), waitForAccept},
                [dm, sessionId, waitForAccept](QString user) {
                    if (!dm) {
                        return;
                    }
                    if (FFI* ffi = bundleOf(*dm)) {
                        ffi->login(user, QString(), sessionId, QString(), false);
                    }
                    if (waitForAccept) {
                        showWaitAcceptDialog(QStringLiteral("wait-remote-accept-nook"), QStringLiteral("Prompt"),
                                             QStringLiteral("Please wait for the remote side to accept your session request..."),
                                             *dm);
                    } else {
                        dm->showLoading(translate(dm->context(), QStringLiteral("Logging in...")));
                    }
                });
}

void enterUserLoginAndPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager)
{
    showStandIn(dialogManager, QStringLiteral("enterUserLoginAndPasswordDialog"), {sid(sessionId)});
}

void enter2FaDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager)
{
    QPointer<OverlayDialogManager> dm(&dialogManager);
    showStandIn(dialogManager, QStringLiteral("enter2FaDialog"), {sid(sessionId)}, [dm, sessionId](QString code) {
        if (dm) {
            if (FFI* ffi = bundleOf(*dm)) {
                ffi->send2FA(sessionId, code, false);
            }
        }
    });
}

void wrongPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager, const QString& type,
                         const QString& title, const QString& text)
{
    QPointer<OverlayDialogManager> dm(&dialogManager);
    showStandIn(dialogManager, QStringLiteral("wrongPasswordDialog"), {sid(sessionId), type, title, text},
                [dm, sessionId](QString) {
                    if (dm) {
                        enterPasswordDialog(sessionId, *dm);
                    }
                });
}

void showWaitAcceptDialog(const QString& type, const QString& title, const QString& text,
                          OverlayDialogManager& dialogManager)
{
    dialogManager.dismissAll();
    QPointer<OverlayDialogManager> dm(&dialogManager);
    showStandIn(dialogManager, QStringLiteral("showWaitAcceptDialog"), {type, title, text}, {}, [dm] {
        if (dm) {
            closeSessionOf(*dm);
        }
    });
}

void showWaitUacDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager, const QString& type)
{
    showStandIn(dialogManager, QStringLiteral("showWaitUacDialog"), {sid(sessionId), type});
}

void showElevationError(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                        OverlayDialogManager& dialogManager)
{
    showStandIn(dialogManager, QStringLiteral("showElevationError"), {sid(sessionId), type, title, text});
}

void showOnBlockDialog(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                       OverlayDialogManager& dialogManager)
{
    showStandIn(dialogManager, QStringLiteral("showOnBlockDialog"), {sid(sessionId), type, title, text});
}

bool allowAskForNoteAtEndOfConnection(FFI* ffi, bool)
{
    if (!ffi) {
        return false;
    }
    talvoren::TalvorenImpl& engine = ffi->context().engine();
    if (engine.mainGetLocalOption(QStringLiteral("allow-ask-for-note")) != QLatin1String("Y")) {
        return false;
    }
    const QUuid id = ffi->sessionId();
    return !engine.sessionGetAuditServerSync(id, QStringLiteral("conn")).isEmpty() &&
           !engine.sessionGetAuditGuid(id).isEmpty() && engine.sessionGetLastAuditNote(id).isEmpty();
}

QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(FFI& ffi, QString type, QString title, QString text)
{
    Q_UNUSED(type)
    Q_UNUSED(title)
    Q_UNUSED(text)
    ConnEndNoteAnswer* answer = ffi.context().registry().find<ConnEndNoteAnswer>();
    if (!answer) {
        co_return false;
    }
    ++answer->asked;
    const bool cancelled = answer->closeCancelled;
    co_return cancelled;
}

QCoro::Task<bool> desktopTryShowTabAuditDialogCloseCancelled(QString peerId, DesktopTabController& controller)
{
    const TabAuditNoteCheck* check = controller.context().registry().find<TabAuditNoteCheck>();
    co_return check && check->cancelled ? check->cancelled(peerId) : false;
}
