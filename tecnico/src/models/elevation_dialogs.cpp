// A running session's elevation notices and request, the peer's OS password, the restart and
// the switch of sides.
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "common/detached.h"
#include "common/text_editing_controller.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/msgbox.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/peer_info.h"
#include "models/session_dialog_parts.h"
#include "models/session_dialogs.h"

using namespace session_dialogs;

namespace {

// Dialog tags are built with tag(sessionId, ...), so each session has its own wait and request
// dialogs. This is also how showOnBlockDialog detects that an elevation step is already open.
const QString kWaitUac = QStringLiteral("wait-uac");
const QString kRequestElevation = QStringLiteral("request-elevation");

// Plain text format means any markup in the text shows as typed. This matters for the restart
// text, which includes the peer's username and hostname. Word wrap lets long translated tips break
// inside the dialog's width instead of widening it.
QLabel* plainLabel(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Shows a notice that input is blocked, with a choice to wait or request elevation. The dialog is
// tagged by the notice's type, so each kind of block notice has its own tag per session.
void showOnBlockDialog(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                       OverlayDialogManager& dialogManager)
{
    // If the session is already waiting for UAC or asking for elevation, a new block notice would
    // cover that step. So the notice is skipped.
    if (dialogManager.existing(tag(sessionId, kWaitUac)) || dialogManager.existing(tag(sessionId, kRequestElevation))) {
        return;
    }
    WindowContext& ctx = dialogManager.context();
    // The translated text and the elevation tip are separated by one newline when the type
    // contains "uac", and by a blank line otherwise.
    const QString body = translate(ctx, text) +
                         (type.contains(QLatin1String("uac")) ? QStringLiteral("\n") : QStringLiteral("\n\n")) +
                         translate(ctx, QStringLiteral("request_elevation_tip"));
    // The request action runs after this dialog has closed. The guard means it only opens the next
    // dialog if the manager still exists.
    QPointer<OverlayDialogManager> dm(&dialogManager);
    (void)dialogManager.show<bool>(
        [&ctx, sessionId, type, title, body, dm](const DialogSetState&, const DialogClose<bool>& close,
                                                  QWidget*) -> QWidget* {
            const auto wait = close.asAction();
            // This dialog closes first. showRequestElevationDialog then calls dismissAll, which
            // would also remove anything else still open.
            const auto request = [sessionId, dm, close] {
                close();
                if (dm) {
                    showRequestElevationDialog(sessionId, *dm);
                }
            };
            return new CustomAlertDialog(
                ctx, {.content = msgboxContent(ctx, type, title, body),
                      .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Wait"), wait, {.isOutline = true}),
                                                 dialogButton(ctx, QStringLiteral("Request Elevation"), request)},
                      .onSubmit = request,
                      .onCancel = wait});
        },
        {.tag = tag(sessionId, type)});
}

// Asks how to elevate: either the remote user approves, or administrator credentials are sent.
// State lives in a shared_ptr held by the builder and callbacks, so the choice, the typed text and
// the errors survive each rebuild that setState triggers. An empty method means "ask"; "logon"
// means credentials.
void showRequestElevationDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager)
{
    struct State {
        QString method;
        TextEditingController username;
        TextEditingController password;
        std::optional<QString> usernameError;
        std::optional<QString> passwordError;
    };
    auto s = std::make_shared<State>();
    // Clears earlier dialogs, such as the block notice or an error, so only the request is shown.
    dialogManager.dismissAll();
    WindowContext& ctx = dialogManager.context();
    QPointer<OverlayDialogManager> dm(&dialogManager);
    (void)dialogManager.show<bool>(
        [&ctx, sessionId, dm, s](const DialogSetState& setState, const DialogClose<bool>& close, QWidget*) -> QWidget* {
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            auto* group = new QButtonGroup(content);
            auto* ask = new QRadioButton(translate(ctx, QStringLiteral("Ask the remote user for authentication")), content);
            ask->setObjectName(QStringLiteral("methodAsk"));
            column->addWidget(ask);
            column->addWidget(plainLabel(translate(ctx, QStringLiteral("Choose this if the remote account is administrator")),
                                         QStringLiteral("methodAskTip"), content));
            auto* logon =
                new QRadioButton(translate(ctx, QStringLiteral("Transmit the username and password of administrator")), content);
            logon->setObjectName(QStringLiteral("methodLogon"));
            column->addWidget(logon);
            group->addButton(ask);
            group->addButton(logon);
            // The radio state comes from s->method, so a rebuild keeps the user's choice instead
            // of reverting to "ask".
            ask->setChecked(s->method.isEmpty());
            logon->setChecked(!s->method.isEmpty());

            auto* credentials = new QWidget(content);
            credentials->setObjectName(QStringLiteral("logonCredentials"));
            auto* inner = new QVBoxLayout(credentials);
            inner->setContentsMargins(24, 0, 0, 0);
            auto* info = new QWidget(credentials);
            auto* infoRow = new QHBoxLayout(info);
            infoRow->setContentsMargins(0, 0, 0, 0);
            auto* infoIcon = new QLabel(info);
            infoIcon->setPixmap(app_icons::pixmap(QStringLiteral("info"), QColor(0x21, 0x96, 0xF3), 20, 2.0));
            infoRow->addWidget(infoIcon);
            infoRow->addWidget(plainLabel(translate(ctx, QStringLiteral("still_click_uac_tip")), QStringLiteral("uacTip"), info), 1);
            inner->addWidget(info);
            DialogTextFieldOptions o;
            o.title = translate(ctx, QStringLiteral("Username"));
            o.hintText = translate(ctx, QStringLiteral("elevation_username_tip"));
            o.prefixIcon = fieldIcon(ctx, QStringLiteral("person"));
            o.errorText = s->usernameError;
            auto* user = new DialogTextField(&s->username, std::move(o), credentials);
            user->setObjectName(QStringLiteral("elevationUsername"));
            inner->addWidget(user);
            auto* password =
                new PasswordWidget(ctx, &s->password, false, std::nullopt, s->passwordError, std::nullopt, credentials);
            password->setObjectName(QStringLiteral("elevationPassword"));
            inner->addWidget(password);
            // The credential fields only appear for the "logon" method. Switching methods rebuilds
            // the dialog rather than toggling visibility.
            credentials->setVisible(!s->method.isEmpty());
            column->addWidget(credentials);
            // Built again for the other method: the dialog is sized when built, and fields shown
            // later would sit behind a scroll bar.
            QObject::connect(logon, &QRadioButton::toggled, credentials, [s, setState](bool on) {
                // Only the logon button is connected. It fires both when checked and when
                // unchecked, and unchecking means "ask" was picked. The inequality check skips a
                // rebuild when nothing changed.
                const QString method = on ? QStringLiteral("logon") : QString();
                if (method != s->method) {
                    setState([s, method] { s->method = method; });
                }
            });

            if (s->usernameError || s->passwordError) {
                // After a refusal the field concerned takes the focus, once every field of the
                // new build has asked for it on showing.
                QLineEdit* wrong = s->usernameError ? user->lineEdit() : password->field()->lineEdit();
                // The field is the context object, so the deferred call is dropped if that field
                // is destroyed before the next turn.
                QTimer::singleShot(0, wrong, [wrong] { wrong->setFocus(Qt::OtherFocusReason); });
            }
            // Does nothing once the manager is gone, because both sending and showing the wait
            // dialog need it.
            const auto submit = [&ctx, sessionId, dm, s, close, setState] {
                if (!dm) {
                    return;
                }
                if (s->method == QLatin1String("logon")) {
                    // Credentials go as typed: a name of blanks may be real.
                    const bool noUsername = s->username.text().isEmpty();
                    // Password is only checked once a username exists, so a new error appears for
                    // one field at a time. With both empty, only "Empty Username" is set, and any
                    // earlier password error keeps its value.
                    const bool noPassword = !noUsername && s->password.text().isEmpty();
                    const std::optional<QString> usernameError =
                        noUsername ? std::optional(translate(ctx, QStringLiteral("Empty Username"))) : std::nullopt;
                    const std::optional<QString> passwordError =
                        noPassword ? std::optional(translate(ctx, QStringLiteral("Empty Password"))) : s->passwordError;
                    if (noUsername || noPassword) {
                        // A repeated OK that produces the same errors changes no state, so the
                        // dialog is not rebuilt.
                        if (usernameError != s->usernameError || passwordError != s->passwordError) {
                            // Built again, so the dialog grows with the error line.
                            setState([s, usernameError, passwordError] {
                                s->usernameError = usernameError;
                                s->passwordError = passwordError;
                            });
                        }
                        return;
                    }
                    // Not awaited. The dialog closes right away, and a failure of the request goes
                    // to runDetached with this prefix.
                    runDetached(ctx.engine().sessionElevateWithLogon(sessionId, s->username.text(), s->password.text()),
                                QStringLiteral("Failed to request elevation: "));
                } else {
                    runDetached(ctx.engine().sessionElevateDirect(sessionId), QStringLiteral("Failed to request elevation: "));
                }
                // Closed with true before the wait dialog is shown. That dialog's own dismissAll
                // would otherwise remove this one without an answer.
                close(true);
                showWaitUacDialog(sessionId, *dm, kWaitUac);
            };
            return new CustomAlertDialog(
                ctx, {.title = titleRow(ctx, QString(), QStringLiteral("Request Elevation")),
                      .content = content,
                      .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), close.asAction(),
                                                              {.icon = dialogIcon(QStringLiteral("close")),
                                                               .isOutline = true}),
                                                 dialogButton(ctx, QStringLiteral("OK"), submit,
                                                              {.icon = dialogIcon(QStringLiteral("check_circle"))})},
                      .onSubmit = submit,
                      .onCancel = close.asAction()});
        },
        {.tag = tag(sessionId, kRequestElevation)});
}

// The tag is always kWaitUac, whatever the type, so showOnBlockDialog recognises this dialog for
// any notice type. The type only chooses how the message box content looks.
void showWaitUacDialog(const QUuid& sessionId, OverlayDialogManager& dialogManager, const QString& type)
{
    dialogManager.dismissAll();
    WindowContext& ctx = dialogManager.context();
    (void)dialogManager.show<bool>(
        [&ctx, type](const DialogSetState&, const DialogClose<bool>& close, QWidget*) -> QWidget* {
            auto* dialog = new CustomAlertDialog(
                ctx, {.content = msgboxContent(ctx, type, QStringLiteral("Wait"), QStringLiteral("wait_accept_uac_tip")),
                      .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("OK"), close.asAction(),
                                                              {.icon = dialogIcon(QStringLiteral("check_circle"))})}});
            return dialog;
        },
        {.tag = tag(sessionId, kWaitUac)});
}

void showElevationError(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
                        OverlayDialogManager& dialogManager)
{
    WindowContext& ctx = dialogManager.context();
    QPointer<OverlayDialogManager> dm(&dialogManager);
    // Only the exact text "No permission" removes Retry. Any other error text offers a new
    // request.
    const bool retryOffered = text != QLatin1String("No permission");
    (void)dialogManager.show<bool>(
        [&ctx, sessionId, type, title, text, dm, retryOffered](const DialogSetState&, const DialogClose<bool>& close,
                                                                QWidget*) -> QWidget* {
            QList<QWidget*> buttons{dialogButton(ctx, QStringLiteral("Cancel"), close.asAction(), {.isOutline = true})};
            std::function<void()> retry;
            if (retryOffered) {
                // Retry closes the error first and reopens the request dialog with fresh state,
                // since showRequestElevationDialog makes a new State each time.
                retry = [sessionId, dm, close] {
                    close();
                    if (dm) {
                        showRequestElevationDialog(sessionId, *dm);
                    }
                };
                buttons << dialogButton(ctx, QStringLiteral("Retry"), retry);
            }
            return new CustomAlertDialog(ctx, {.content = msgboxContent(ctx, type, title, text),
                                               .actions = buttons,
                                               .onSubmit = retry,
                                               .onCancel = close.asAction()});
        },
        {.tag = tag(sessionId, type)});
}

namespace {

// What the OS-password dialog writes: the stored password is replaced only when the field was
// edited, so an untouched OK keeps it.
QCoro::Task<void> saveOsPassword(WindowContext& ctx, QUuid sessionId, bool login, std::optional<QString> password,
                                 bool autoLogin)
{
    talvoren::TalvorenImpl& engine = ctx.engine();
    // With no password given, the stored os-password option is left alone. An edited empty field
    // clears it.
    if (password) {
        co_await engine.sessionPeerOption(sessionId, QStringLiteral("os-password"), *password);
    }
    // Auto-login is written on every save: "Y" when checked, an empty string when not.
    co_await engine.sessionPeerOption(sessionId, QStringLiteral("auto-login"), autoLogin ? QStringLiteral("Y") : QString());
    // The password is only typed into the session when this dialog was opened for a login and the
    // new password is non-empty. For example, an edited-to-empty field clears the stored value but
    // sends nothing.
    if (password && !password->isEmpty() && login) {
        co_await engine.sessionInputOsPassword(sessionId, *password);
    }
}

// The stored password and the auto-login flag are read before the dialog is built. The manager is
// checked after each await, because it may be destroyed while the engine answers.
QCoro::Task<void> setOsPasswordDialog(QUuid sessionId, bool login, QPointer<OverlayDialogManager> dm,
                                      std::optional<QString> osPassword, std::function<void()> onClose)
{
    if (!dm) {
        co_return;
    }
    WindowContext* ctx = &dm->context();
    if (!osPassword) {
        // A missing stored option counts as an empty password, which then shows as "nothing
        // stored".
        osPassword = (co_await ctx->engine().sessionGetOption(sessionId, QStringLiteral("os-password"))).value_or(QString());
        if (!dm) {
            co_return;
        }
    }
    const bool autoLogin =
        !(co_await ctx->engine().sessionGetOption(sessionId, QStringLiteral("auto-login"))).value_or(QString()).isEmpty();
    if (!dm) {
        co_return;
    }
    struct State {
        TextEditingController password;
        QString lastText;
        bool edited = false;
        bool autoLogin = false;
    };
    auto s = std::make_shared<State>();
    s->autoLogin = autoLogin;
    // The stored password itself never enters the field. Only whether one exists decides the
    // placeholder below.
    const bool stored = !osPassword->isEmpty();
    // The connection belongs to s->password, which s owns. Capturing s strongly here would keep
    // State alive through its own member, so a weak pointer is used.
    QObject::connect(&s->password, &TextEditingController::changed, &s->password,
                     [weak = std::weak_ptr(s)] {
                         // Selection moves notify too: only a change of the text counts.
                         if (auto st = weak.lock(); st && st->password.text() != st->lastText) {
                             st->lastText = st->password.text();
                             st->edited = true;
                         }
                     });
    (void)dm->show<bool>(
        [ctx, sessionId, login, s, stored, onClose](const DialogSetState&, const DialogClose<bool>& close,
                                                    QWidget*) -> QWidget* {
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            auto* password = new PasswordWidget(*ctx, &s->password, true);
            password->setObjectName(QStringLiteral("osPassword"));
            // Eight bullets as placeholder text hint that a password is saved. Once the user has
            // typed, a rebuild no longer shows them.
            if (stored && !s->edited) {
                password->field()->lineEdit()->setPlaceholderText(QString(8, QChar(0x2022)));
            }
            column->addWidget(password);
            QCheckBox* autoLoginBox = checkBox(*ctx, QStringLiteral("Auto Login"), s->autoLogin, QStringLiteral("autoLogin"));
            QObject::connect(autoLoginBox, &QCheckBox::toggled, autoLoginBox, [s](bool on) { s->autoLogin = on; });
            column->addWidget(autoLoginBox);
            const auto cancel = [close, onClose] {
                close();
                if (onClose) {
                    onClose();
                }
            };
            const auto submit = [ctx, sessionId, login, s, close, onClose] {
                // An edited field is saved trimmed of surrounding spaces. An untouched field gives
                // nullopt, and saveOsPassword then keeps the stored value.
                const std::optional<QString> typed =
                    s->edited ? std::optional<QString>(s->password.text().trimmed()) : std::nullopt;
                // Saving is started, not awaited. The dialog closes and onClose runs before the
                // engine calls finish.
                runDetached(saveOsPassword(*ctx, sessionId, login, typed, s->autoLogin),
                            QStringLiteral("Failed to save the OS password: "));
                close(true);
                if (onClose) {
                    onClose();
                }
            };
            return new CustomAlertDialog(
                *ctx, {.title = titleRow(*ctx, QStringLiteral("key"), QStringLiteral("OS Password")),
                       .content = content,
                       .actions = QList<QWidget*>{dialogButton(*ctx, QStringLiteral("Cancel"), cancel,
                                                               {.icon = dialogIcon(QStringLiteral("close")),
                                                                .isOutline = true}),
                                                  dialogButton(*ctx, QStringLiteral("OK"), submit,
                                                               {.icon = dialogIcon(QStringLiteral("check_circle"))})},
                       .onSubmit = submit,
                       .onCancel = cancel});
        },
        {.tag = QStringLiteral("showSetOSPassword")});
}

} // namespace

// Starts the dialog coroutine without awaiting it. The manager is passed as a QPointer, so the
// coroutine can notice if it is destroyed while options load.
void showSetOSPassword(const QUuid& sessionId, bool login, OverlayDialogManager& dialogManager,
                       std::optional<QString> osPassword, std::function<void()> onClose)
{
    runDetached(setOsPasswordDialog(sessionId, login, QPointer<OverlayDialogManager>(&dialogManager),
                                    std::move(osPassword), std::move(onClose)),
                QStringLiteral("Failed to show the OS password dialog: "));
}

// Asks before restarting the peer, naming it as username@hostname(id). The restart request is sent
// only for an explicit OK.
QCoro::Task<void> showRestartRemoteDevice(const PeerInfo& pi, QString id, QUuid sessionId,
                                          OverlayDialogManager& dialogManager)
{
    WindowContext* ctx = &dialogManager.context();
    const QString text = translate(*ctx, QStringLiteral("Are you sure you want to restart")) + QStringLiteral(" \n") +
                         pi.username + QLatin1Char('@') + pi.hostname + QLatin1Char('(') + id + QStringLiteral(") ?");
    // Named first: GCC 12 destroys a lambda written inside a co_await expression twice.
    DialogBuilder<bool> builder = [ctx, text](const DialogSetState&, const DialogClose<bool>& close,
                                              QWidget*) -> QWidget* {
            auto* content = plainLabel(text, QStringLiteral("restartText"), nullptr);
            // Only OK closes with true. Cancel and dismissal leave the answer false or empty.
            const auto yes = [close] { close(true); };
            return new CustomAlertDialog(
                *ctx, {.title = titleRow(*ctx, QStringLiteral("warning"), QStringLiteral("Restart remote device"),
                                         QColor(0xE5, 0x39, 0x35)),
                       .content = content,
                       .actions = QList<QWidget*>{dialogButton(*ctx, QStringLiteral("Cancel"), close.asAction(),
                                                               {.icon = dialogIcon(QStringLiteral("close")),
                                                                .isOutline = true}),
                                                  dialogButton(*ctx, QStringLiteral("OK"), yes,
                                                               {.icon = dialogIcon(QStringLiteral("check_circle"))})},
                       .onSubmit = yes,
                       .onCancel = close.asAction()});
        };
    const std::optional<bool> answer = co_await dialogManager.show<bool>(std::move(builder));
    // An empty answer means the dialog was closed without a choice, and counts as no.
    if (answer.value_or(false)) {
        co_await ctx->engine().sessionRestartRemoteDevice(sessionId);
    }
}

// Confirms before the sides are switched. On OK, the switch request is awaited and then the
// connection for id is closed.
QCoro::Task<void> showConfirmSwitchSidesDialog(QUuid sessionId, QString id, OverlayDialogManager& dialogManager)
{
    WindowContext* ctx = &dialogManager.context();
    DialogBuilder<bool> builder = [ctx](const DialogSetState&, const DialogClose<bool>& close, QWidget*) -> QWidget* {
            const auto yes = [close] { close(true); };
            return new CustomAlertDialog(
                *ctx, {.content = msgboxContent(*ctx, QStringLiteral("info"), QStringLiteral("Switch Sides"),
                                                QStringLiteral("Please confirm if you want to share your desktop?")),
                       .actions = QList<QWidget*>{dialogButton(*ctx, QStringLiteral("Cancel"), close.asAction(),
                                                               {.isOutline = true}),
                                                  dialogButton(*ctx, QStringLiteral("OK"), yes)},
                       .onSubmit = yes,
                       .onCancel = close.asAction()});
        };
    const std::optional<bool> answer = co_await dialogManager.show<bool>(std::move(builder));
    // Cancel or dismissal ends here. Nothing is sent and the connection stays open.
    if (!answer.value_or(false)) {
        co_return;
    }
    co_await ctx->engine().sessionSwitchSides(sessionId);
    // Runs only after sessionSwitchSides has returned, so the connection is still open while the
    // switch request is made.
    closeConnection(*ctx, id);
}
