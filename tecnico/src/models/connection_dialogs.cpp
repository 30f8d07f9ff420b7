// The prompts a session shows while it connects: peer password, OS login, two-factor code, the
// wrong-password and waiting notices, and the choice of a Windows session.
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "common/detached.h"
#include "common/outside_text.h"
#include "common/text_editing_controller.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/msgbox.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/session_dialog_parts.h"
#include "models/session_dialogs.h"

using namespace session_dialogs;

namespace {

// Text of the loading overlay that follows a submitted password or code.
const QString kLoggingIn = QStringLiteral("Logging in...");

// Which parts a connection prompt has: the OS account fields with their description key, the peer
// password with its remember box, and whether a submit leads to the wait-for-accept notice instead
// of the loading overlay.
struct ConnectPrompt {
    bool osFields = false;
    bool passwordField = false;
    QString osAccountDescTip{};
    bool waitForAccept = false;
};

// What one connection prompt keeps while it is open.
struct ConnectState {
    TextEditingController osUsername;
    TextEditingController osPassword;
    TextEditingController password;
    bool remember = false;
    // Kept here so the error survives the rebuild that setState triggers; each build copies it
    // into the new label.
    QString userNameError;
    // Points at the label of the latest build, so the typing handler clears the label actually on
    // screen; it turns null when that label is destroyed.
    QPointer<QLabel> userNameErrorLine;
};

// Cancelling the loading overlay closes the session; the guard skips that if the manager is
// already gone.
void showLoggingIn(OverlayDialogManager& dm)
{
    QPointer<OverlayDialogManager> guard(&dm);
    dm.showLoading(kLoggingIn, [guard] {
        if (guard) {
            closeSessionOf(*guard);
        }
    });
}

// Validates the prompt's fields, then sends them through the window's bundle when it has one, or
// straight to the engine otherwise. It then closes the prompt with true and shows the next
// overlay. The checks come first, so an invalid submit leaves the prompt open.
void loginWith(QUuid sessionId, QPointer<OverlayDialogManager> dm, ConnectPrompt prompt,
               std::shared_ptr<ConnectState> s, DialogClose<bool> close, DialogSetState setState)
{
    // The manager can be destroyed while the prompt is open; a submit then does nothing.
    if (!dm) {
        return;
    }
    if (prompt.osFields && s->osUsername.text().trimmed().isEmpty()) {
        // Built again, so the prompt grows with the error line.
        const QString error = translate(dm->context(), QStringLiteral("Empty Username"));
        setState([s, error] { s->userNameError = error; });
        return;
    }
    // Fields the prompt does not show are sent as empty strings, and every value is trimmed, the
    // passwords included.
    const QString osUsername = prompt.osFields ? s->osUsername.text().trimmed() : QString();
    const QString osPassword = prompt.osFields ? s->osPassword.text().trimmed() : QString();
    const QString password = prompt.passwordField ? s->password.text().trimmed() : QString();
    // An empty peer password keeps the prompt open without any message, whereas an empty user name
    // gets an error line.
    if (prompt.passwordField && password.isEmpty()) {
        return;
    }
    if (FFI* ffi = bundleOf(*dm)) {
        ffi->login(osUsername, osPassword, sessionId, password, s->remember);
    } else {
        runDetached(dm->context().engine().sessionLogin(sessionId, osUsername, osPassword, password, s->remember),
                    QStringLiteral("Failed to log in: "));
    }
    // The prompt is closed before the follow-up, so the next overlay takes its place.
    close(true);
    if (prompt.waitForAccept) {
        showWaitAcceptDialog(QStringLiteral("wait-remote-accept-nook"), QStringLiteral("Prompt"),
                             QStringLiteral("Please wait for the remote side to accept your session request..."), *dm);
    } else {
        showLoggingIn(*dm);
    }
}

// Reads the saved remember flag when a peer password is asked for, then opens one prompt whose
// widgets are rebuilt from the shared state s on every setState.
QCoro::Task<void> connectDialog(QUuid sessionId, QPointer<OverlayDialogManager> dm, ConnectPrompt prompt, QString tag)
{
    if (!dm) {
        co_return;
    }
    auto s = std::make_shared<ConnectState>();
    if (prompt.passwordField) {
        try {
            // A missing value or a failed read leaves remember false, and the failure is only
            // logged.
            s->remember = (co_await dm->context().engine().sessionGetRemember(sessionId)).value_or(false);
        } catch (const std::exception& e) {
            qCDebug(lcSessionDialogs).noquote() << "Failed to read the remember flag: " << e.what();
        }
        // The manager can vanish during the await, so it is checked again before use.
        if (!dm) {
            co_return;
        }
    }
    if (prompt.osFields) {
        // Typing clears the user-name error at once. The handler holds a weak_ptr because the
        // connection lives on s->osUsername, and a strong copy of s inside it would keep s alive
        // through its own member.
        QObject::connect(&s->osUsername, &TextEditingController::changed, &s->osUsername, [weak = std::weak_ptr(s)] {
            if (auto st = weak.lock(); st && !st->userNameError.isEmpty()) {
                st->userNameError.clear();
                setErrorLine(st->userNameErrorLine, QString());
            }
        });
    }
    // Earlier dialogs are dismissed before this prompt opens.
    dm->dismissAll();
    WindowContext& ctx = dm->context();
    (void)dm->show<bool>(
        [&ctx, sessionId, dm, prompt, s](const DialogSetState& setState, const DialogClose<bool>& close,
                                         QWidget*) -> QWidget* {
            // The builder makes fresh widgets on each call, so every lasting value lives in s or
            // in the captured copies, never in the widgets.
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            QPointer<QLineEdit> userNameEdit;
            if (prompt.osFields) {
                auto* desc = new QLabel(translate(ctx, prompt.osAccountDescTip), content);
                desc->setObjectName(QStringLiteral("osAccountDescTip"));
                desc->setTextFormat(Qt::PlainText);
                desc->setWordWrap(true);
                // The description is capped at three lines of the current font's spacing.
                desc->setMaximumHeight(desc->fontMetrics().lineSpacing() * 3);
                column->addWidget(desc);
                DialogTextFieldOptions o;
                o.title = translate(ctx, QStringLiteral("Username"));
                o.prefixIcon = fieldIcon(ctx, QStringLiteral("person"));
                auto* user = new DialogTextField(&s->osUsername, std::move(o), content);
                user->setObjectName(QStringLiteral("osUsername"));
                userNameEdit = user->lineEdit();
                column->addWidget(user);
                // A new label is made on each build; storing it in s lets the typing handler reach
                // the current one.
                s->userNameErrorLine = errorLine(QStringLiteral("userNameError"));
                column->addWidget(s->userNameErrorLine);
                // Shown only once it has a parent: a parentless label would open as a window.
                setErrorLine(s->userNameErrorLine, s->userNameError);
                auto* osPassword = new PasswordWidget(ctx, &s->osPassword, false);
                osPassword->setObjectName(QStringLiteral("osPassword"));
                column->addWidget(osPassword);
            }
            // 16 pixels separate the OS account group from the peer password, only when both are
            // shown.
            if (prompt.osFields && prompt.passwordField) {
                column->addSpacing(16);
            }
            if (prompt.passwordField) {
                auto* desc = new QLabel(translate(ctx, QStringLiteral("verify_talvoren_password_tip")), content);
                desc->setTextFormat(Qt::PlainText);
                desc->setWordWrap(true);
                column->addWidget(desc);
                // The third argument is true only when the peer password is the sole field group.
                auto* password = new PasswordWidget(ctx, &s->password, !prompt.osFields);
                password->setObjectName(QStringLiteral("password"));
                column->addWidget(password);
                QCheckBox* remember =
                    checkBox(ctx, QStringLiteral("Remember password"), s->remember, QStringLiteral("rememberPassword"));
                // The box writes straight into s, where loginWith reads it; its starting value is
                // the flag read before the prompt opened.
                QObject::connect(remember, &QCheckBox::toggled, remember, [s](bool on) { s->remember = on; });
                column->addWidget(remember);
            }
            if (userNameEdit) {
                // Every field asks for the focus when first shown: the user name takes it after them.
                QTimer::singleShot(60, userNameEdit, [userNameEdit] { userNameEdit->setFocus(Qt::OtherFocusReason); });
            }
            // One submit serves both the OK button and the dialog's own submit, so both go through
            // the same checks.
            const auto submit = [sessionId, dm, prompt, s, close, setState] {
                loginWith(sessionId, dm, prompt, s, close, setState);
            };
            // Cancel closes the prompt and then the whole session, not just the dialog.
            const auto cancel = [dm, close] {
                close();
                if (dm) {
                    closeSessionOf(*dm);
                }
            };
            return new CustomAlertDialog(
                ctx, {.title = titleRow(ctx, QStringLiteral("key"), QStringLiteral("Password Required")),
                      .content = content,
                      .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), cancel,
                                                              {.icon = dialogIcon(QStringLiteral("close")),
                                                               .isOutline = true}),
                                                 dialogButton(ctx, QStringLiteral("OK"), submit,
                                                              {.icon = dialogIcon(QStringLiteral("check_circle"))})},
                      .onSubmit = submit,
                      .onCancel = cancel});
        },
        {.tag = tag});
}

// Starts the coroutine without waiting for it; the QPointer lets it notice a destroyed manager
// after its await.
void startConnectDialog(const QUuid& sessionId, OverlayDialogManager& dm, ConnectPrompt prompt, const QString& tag)
{
    runDetached(connectDialog(sessionId, QPointer<OverlayDialogManager>(&dm), std::move(prompt), tag),
                QStringLiteral("Failed to show the password prompt: "));
}

// A notice with the standard body; Cancel (and Escape) closes the session.
void showClosingNotice(OverlayDialogManager& dm, const QString& type, const QString& title, const QString& text,
                       const QString& tag, std::function<void()> retry)
{
    // Without a retry only Cancel is shown, and onSubmit receives the empty retry function.
    WindowContext& ctx = dm.context();
    QPointer<OverlayDialogManager> guard(&dm);
    (void)dm.show<bool>(
        [&ctx, guard, type, title, text, retry](const DialogSetState&, const DialogClose<bool>& close,
                                                QWidget*) -> QWidget* {
            const auto cancel = [guard, close] {
                close();
                if (guard) {
                    closeSessionOf(*guard);
                }
            };
            QList<QWidget*> buttons{dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true})};
            if (retry) {
                buttons << dialogButton(ctx, QStringLiteral("Retry"), retry);
            }
            return new CustomAlertDialog(ctx, {.content = msgboxContent(ctx, type, title, text),
                                               .actions = buttons,
                                               .onSubmit = retry,
                                               .onCancel = cancel});
        },
        {.tag = tag});
}

} // namespace

// Peer password only, with the remember box.
void enterPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager)
{
    startConnectDialog(sessionId, dialogManager, {.passwordField = true}, QStringLiteral("enterPasswordDialog"));
}

// OS user name and password only; waitForAccept picks between the wait-for-accept notice and the
// loading overlay after submit.
void enterUserLoginDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager, bool waitForAccept)
{
    startConnectDialog(sessionId, dialogManager,
                       {.osFields = true,
                        .osAccountDescTip = QStringLiteral("terminal-admin-login-tip"),
                        .waitForAccept = waitForAccept},
                       QStringLiteral("enterUserLoginDialog"));
}

// Both groups in one prompt; a submit here always leads to the loading overlay.
void enterUserLoginAndPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager)
{
    startConnectDialog(sessionId, dialogManager,
                       {.osFields = true, .passwordField = true, .osAccountDescTip = QStringLiteral("terminal-admin-login-tip")},
                       QStringLiteral("enterUserLoginAndPasswordDialog"));
}

// Asks for a verification code and, when the engine enables trusted devices for this session,
// whether to trust this device. The code goes out through the bundle or the engine, and then the
// loading overlay replaces the prompt.
void enter2FaDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager)
{
    struct State {
        TextEditingController code;
        bool trust = false;
    };
    auto s = std::make_shared<State>();
    dialogManager.dismissAll();
    WindowContext& ctx = dialogManager.context();
    QPointer<OverlayDialogManager> dm(&dialogManager);
    (void)dialogManager.show<bool>(
        [&ctx, sessionId, dm, s](const DialogSetState&, const DialogClose<bool>& close, QWidget*) -> QWidget* {
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            auto* field = new Dialog2FaField(ctx, &s->code, std::nullopt, translate(ctx, QStringLiteral("Verification code")),
                                             content);
            field->setObjectName(QStringLiteral("code"));
            column->addWidget(field);
            // The engine is asked on each build, so the box follows its current answer.
            if (ctx.engine().sessionGetEnableTrustedDevices(sessionId)) {
                QCheckBox* trust = checkBox(ctx, QStringLiteral("Trust this device"), s->trust, QStringLiteral("trustDevice"));
                QObject::connect(trust, &QCheckBox::toggled, trust, [s](bool on) { s->trust = on; });
                column->addWidget(trust);
            }
            // The field belongs to the dialog and may be destroyed before a submit runs; the
            // QPointer catches that.
            const QPointer<Dialog2FaField> fieldGuard(field);
            const auto submit = [sessionId, dm, s, close, fieldGuard] {
                // A submit with an incomplete code does nothing, matching the disabled OK button.
                if (!fieldGuard || !fieldGuard->isReady() || !dm) {
                    return;
                }
                const QString code = s->code.text().trimmed();
                if (FFI* ffi = bundleOf(*dm)) {
                    ffi->send2FA(sessionId, code, s->trust);
                } else {
                    runDetached(dm->context().engine().sessionSend2Fa(sessionId, code, s->trust),
                                QStringLiteral("Failed to send the code: "));
                }
                close(true);
                showLoggingIn(*dm);
            };
            const auto cancel = [dm, close] {
                close();
                if (dm) {
                    closeSessionOf(*dm);
                }
            };
            QPushButton* ok = dialogButton(ctx, QStringLiteral("OK"), submit);
            ok->setEnabled(field->isReady());
            // OK follows the field's readiness on every change.
            QObject::connect(field, &CodeField::changed, ok, [ok, field] { ok->setEnabled(field->isReady()); });
            return new CustomAlertDialog(
                ctx, {.title = titleRow(ctx, QString(), QStringLiteral("enter-2fa-title")),
                      .content = content,
                      .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}), ok},
                      .onSubmit = submit,
                      .onCancel = cancel});
        },
        {.tag = QStringLiteral("enter2FaDialog")});
}

// Retry reopens the password prompt for the same session, and Cancel closes the session.
void wrongPasswordDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager, const QString& type,
                         const QString& title, const QString& text)
{
    dialogManager.dismissAll();
    QPointer<OverlayDialogManager> dm(&dialogManager);
    showClosingNotice(dialogManager, type, title, text, QStringLiteral("wrongPasswordDialog"), [dm, sessionId] {
        if (dm) {
            enterPasswordDialog(sessionId, *dm);
        }
    });
}

// A notice with Cancel alone, which closes the session.
void showWaitAcceptDialog(const QString& type, const QString& title, const QString& text,
                          OverlayDialogManager& dialogManager)
{
    dialogManager.dismissAll();
    showClosingNotice(dialogManager, type, title, text, QStringLiteral("showWaitAcceptDialog"), {});
}

// Reads a JSON list of objects with a text "sid" and a "name", and lets the user pick one to send
// to the engine. A parse failure, or a list with no usable entry, opens nothing. Entries without a
// text sid are skipped, and a missing name shows as empty.
void showWindowsSessionsDialog(const QString& title, const QString& text, OverlayDialogManager& dialogManager,
                               const QUuid& sessionId, const QString& sessions)
{
    QStringList ids;
    QStringList names;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(sessions.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        qCDebug(lcSessionDialogs).noquote()
            << "Failed to read the Windows sessions: "
            << (error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a list"));
    } else {
        for (const QJsonValue& v : doc.array()) {
            // An entry that is not an object reads as an empty object and is then skipped by the
            // sid test.
            const QJsonObject o = v.toObject();
            if (!o.value(QLatin1String("sid")).isString()) {
                qCDebug(lcSessionDialogs).noquote() << "Failed to read a Windows session: no text \"sid\"";
                continue;
            }
            ids << o.value(QLatin1String("sid")).toString();
            names << o.value(QLatin1String("name")).toString();
        }
    }
    if (ids.isEmpty()) {
        return;
    }
    // Shared so the choice survives rebuilds of the dialog; it starts at the first session.
    auto selected = std::make_shared<QString>(ids.first());
    dialogManager.dismissAll();
    WindowContext& ctx = dialogManager.context();
    (void)dialogManager.show<bool>(
        [&ctx, sessionId, title, text, ids, names, selected](const DialogSetState&, const DialogClose<bool>& close,
                                                            QWidget*) -> QWidget* {
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(msgboxContent(ctx, QString(), title, text));
            auto* combo = new QComboBox(content);
            combo->setObjectName(QStringLiteral("windowsSessions"));
            for (qsizetype i = 0; i < ids.size(); ++i) {
                combo->addItem(outsideText(names[i]), ids[i]);
            }
            // A rebuild reselects the session chosen before.
            combo->setCurrentIndex(int(ids.indexOf(*selected)));
            QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo, selected](int index) {
                // Index -1 comes when the combo has no current item, and the last choice is then
                // kept.
                if (index >= 0) {
                    *selected = combo->itemData(index).toString();
                }
            });
            column->addWidget(combo);
            // Connect is the only action, since the dialog has no Cancel button and no onCancel.
            const auto connect = [&ctx, sessionId, selected, close] {
                runDetached(ctx.engine().sessionSendSelectedSessionId(sessionId, *selected),
                            QStringLiteral("Failed to send the selected Windows session: "));
                close(true);
            };
            return new CustomAlertDialog(
                ctx, {.content = content,
                      .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Connect"), connect)}});
        },
        {.tag = QStringLiteral("showWindowsSessionsDialog")});
}
