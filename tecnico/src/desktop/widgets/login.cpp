/*
 * Runs the account login flow for one window: a username and password form, a sign-on section that
 * lists providers fetched from the account model, a follow-up verification-code dialog, and a
 * log-out confirmation. loginDialog keeps one PendingResult per window in a registry-held
 * LoginDialogOnce, so callers that arrive while the dialog is open all await the same answer, and
 * runLoginDialog clears that slot when the dialog ends. Each open dialog shares one LoginState
 * through shared_ptr among its builder, button handlers and coroutines. Widgets are reached only
 * through QPointer fields, and updateForm and rebuildSignOn copy the state onto them after every
 * change. A server answer of type email_check hands over to verificationCodeDialog, whose
 * VerifyState plays the same role for the code dialog.
 */
#include "desktop/widgets/login.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "common/error_text.h"
#include "common/fixed_colors.h"
#include "common/detached.h"
#include "common/object_registry.h"
#include "common/pending_result.h"
#include "common/platform_model.h"
#include "common/text_editing_controller.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/dialog_manager.h"
#include "desktop/widgets/oidc_auth.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"

// Receives the warnings logged when fetching the login options fails and when a sign-on body
// cannot be parsed.
Q_LOGGING_CATEGORY(lcLogin, "ondaro.account.login")

namespace {

// A range of (0, 0) makes Qt draw an endless busy animation instead of a percentage. The same bar
// is used for the password login progress and for loading the sign-on options.
QProgressBar* busyBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("loginProgress"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    return bar;
}

// The open login dialog's pending result, per window.
class LoginDialogOnce final : public QObject {
    Q_OBJECT
public:
    // Engaged while a login dialog is open for this window. loginDialog joins it when it is set,
    // and runLoginDialog resets it when the dialog ends.
    std::optional<PendingResult<std::optional<bool>>> pending;
};

// Returns the window's single LoginDialogOnce, handing a new one to the registry on first use, so
// every call for the same window reaches the same slot.
LoginDialogOnce& onceOf(WindowContext& ctx)
{
    if (auto* once = ctx.registry().find<LoginDialogOnce>()) {
        return *once;
    }
    return *ctx.registry().adopt(std::make_unique<LoginDialogOnce>());
}

// A failed options fetch. When isRequestException is false, rebuildSignOn also shows the network
// tip above the retry button.
struct OptionsError {
    QString text;
    bool isRequestException = false;
};

// One open login dialog.
struct LoginState {
    explicit LoginState(WindowContext& ctx)
        : controller(ctx)
    {
    }
    // Set from the build option in openLoginDialog. It removes the whole username and password
    // form and the Enter-to-submit handler.
    bool hidePasswordLogin = false;
    TextEditingController userName;
    TextEditingController password;
    // Each text is shown under its field and is cleared as soon as that field's text changes.
    std::optional<QString> userNameError;
    std::optional<QString> passwordError;
    // True while a password login runs. It hides nothing by itself; updateForm uses it to show the
    // bar and disable the button, and onLogin uses it to refuse a second run.
    bool inProgress = false;
    // currentOp is non-empty while any login operation runs. Password login sets it to
    // kPasswordOp, and the provider list receives this controller so a sign-on can set it too.
    OidcAuthController controller;
    QList<QJsonObject> loginOptions;
    std::optional<OptionsError> optionsError;
    // True while fetchLoginOptions waits. rebuildSignOn then shows a busy bar instead of the error
    // text or the "unavailable" label.
    bool optionsLoading = false;
    // Filled in by the dialog builder before buildLoginDialog runs, so every handler created there
    // can close the dialog.
    DialogClose<bool> close;

    // These become null once the dialog's widgets are destroyed, which turns late updates from
    // coroutines into no-ops.
    QPointer<DialogTextField> userNameField;
    QPointer<PasswordWidget> passwordField;
    QPointer<QProgressBar> progress;
    QPointer<QPushButton> loginButton;
    QPointer<QWidget> signOn;
};

// Copies the state onto whichever widgets still exist. The login button is enabled only when no
// operation is running and no password login is in progress.
void updateForm(LoginState& s)
{
    if (s.userNameField) {
        s.userNameField->setErrorText(s.userNameError);
    }
    if (s.passwordField) {
        s.passwordField->setErrorText(s.passwordError);
    }
    if (s.progress) {
        s.progress->setVisible(s.inProgress);
    }
    if (s.loginButton) {
        s.loginButton->setEnabled(s.controller.currentOp.value().isEmpty() && !s.inProgress);
    }
}

// Yields null when the window has no FFI bundle; callers turn that into a "no account model"
// failure or skip the step.
UserModel* userModelOf(WindowContext& ctx)
{
    FFI* ffi = globalFFI(ctx);
    return ffi ? &ffi->userModel : nullptr;
}

// Handles one server answer. store decides whether the token is saved here, and closeOnSuccess
// whether the dialog is closed here. A sign-on passes false for both, because the engine keeps its
// token and its dialog is already closed. An access_token answer that carries no token returns
// without any message.
QCoro::Task<void> handleLoginResponse(WindowContext& ctx, std::shared_ptr<LoginState> s, LoginResponse response,
                                      bool store, bool closeOnSuccess)
{
    QPointer<WindowContext> guard(&ctx);
    if (response.type == QLatin1String("access_token")) {
        if (!response.accessToken) {
            co_return;
        }
        if (store) {
            // Named first: GCC 12 frees a conditional's temporary inside a co_await too early.
            const QString token = *response.accessToken;
            const QString userInfo = response.user ? QString::fromUtf8(response.user->toJson()) : QStringLiteral("{}");
            if (UserModel* user = userModelOf(ctx)) {
                co_await user->storeLogin(token, userInfo);
            }
        }
        if (closeOnSuccess) {
            s->close(true);
        }
        co_return;
    }
    // With no tfaType, or with tfaType "email_check", an emailed code is asked for; "tfa_check"
    // asks for an authenticator code. Any other value ends with an error under the password field.
    if (response.type == QLatin1String("email_check")) {
        bool isEmail = false;
        if (!response.tfaType || *response.tfaType == QLatin1String("email_check")) {
            isEmail = true;
        } else if (*response.tfaType != QLatin1String("tfa_check")) {
            s->passwordError = QStringLiteral("Failed, bad tfa type from server");
            updateForm(*s);
            co_return;
        }
        // The progress bar is hidden while the code dialog is up. currentOp stays set until
        // onLogin finishes, so the login button stays disabled. Only a verified result of true
        // closes the login dialog; false or none leaves it open.
        s->inProgress = false;
        updateForm(*s);
        const std::optional<bool> verified =
            co_await verificationCodeDialog(ctx, response.user, response.secret, isEmail);
        if (verified == true && closeOnSuccess) {
            s->close(true);
        }
        co_return;
    }
    s->passwordError = QStringLiteral("Failed, bad response from server");
    updateForm(*s);
}

// Ignored while an operation runs. The username is checked first, so with both fields empty only
// the username error appears. The request has kind "account". Every failure, including a missing
// model, ends up as the password field's error. The operation and progress flags are reset after
// both success and failure.
QCoro::Task<void> onLogin(WindowContext& ctx, std::shared_ptr<LoginState> s)
{
    if (!s->controller.currentOp.value().isEmpty() || s->inProgress) {
        co_return;
    }
    if (s->userName.text().isEmpty()) {
        s->userNameError = translate(ctx, QStringLiteral("Username missed"));
        updateForm(*s);
        co_return;
    }
    if (s->password.text().isEmpty()) {
        s->passwordError = translate(ctx, QStringLiteral("Password missed"));
        updateForm(*s);
        co_return;
    }
    s->controller.currentOp.setValue(QString::fromLatin1(OidcAuthController::kPasswordOp));
    s->inProgress = true;
    updateForm(*s);
    UserModel* user = userModelOf(ctx);
    try {
        if (!user) {
            throw std::runtime_error("no account model");
        }
        LoginRequest request = co_await user->newLoginRequest(QStringLiteral("account"));
        request.username = s->userName.text();
        request.password = s->password.text();
        const LoginResponse response = co_await user->login(request);
        co_await handleLoginResponse(ctx, s, response, true, true);
    } catch (const RequestException& e) {
        // A RequestException carries a key that is translated; any other exception shows its raw
        // text after "Unknown Error: ".
        s->passwordError = translate(ctx, e.error);
    } catch (const std::exception& e) {
        s->passwordError = QStringLiteral("Unknown Error: ") + whatText(e);
    }
    s->controller.currentOp.setValue({});
    s->inProgress = false;
    updateForm(*s);
}

// Declared here because the retry button in rebuildSignOn starts it, and it calls rebuildSignOn in
// turn.
QCoro::Task<void> fetchLoginOptions(WindowContext& ctx, std::shared_ptr<LoginState> s);

// Redraws the sign-on section from the state. An error takes precedence over everything else.
// Otherwise: password login shown with no options draws nothing; options draw the provider list,
// preceded by "or" when the form is also shown; password login hidden with no options draws a busy
// bar while loading, or else the "unavailable" label.
void rebuildSignOn(WindowContext& ctx, const std::shared_ptr<LoginState>& s)
{
    QWidget* section = s->signOn;
    if (!section) {
        return;
    }
    // Only widgets are deleted. The section's layout is a non-widget child, so it survives and the
    // column below stays valid.
    for (QObject* child : section->children()) {
        if (child->isWidgetType()) {
            delete child;
        }
    }
    auto* column = qobject_cast<QVBoxLayout*>(section->layout());
    // While retrying, the old error is still set, so this branch shows the busy bar and a disabled
    // retry button. The error text returns only after loading ends.
    if (s->optionsError) {
        if (s->optionsLoading) {
            column->addWidget(busyBar(section));
        } else if (!s->optionsError->isRequestException) {
            auto* tip = new QLabel(translate(ctx, QStringLiteral("network_error_tip")), section);
            tip->setObjectName(QStringLiteral("loginOptionsNetworkTip"));
            tip->setWordWrap(true);
            tip->setAlignment(Qt::AlignCenter);
            column->addWidget(tip);
        }
        auto* retry = new QPushButton(translate(ctx, QStringLiteral("Retry")), section);
        retry->setObjectName(QStringLiteral("loginOptionsRetry"));
        retry->setFlat(true);
        retry->setEnabled(!s->optionsLoading);
        retry->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::colors(section).primary.name()));
        // The handler holds s strongly, and it lives as long as the section it is connected on.
        QObject::connect(retry, &QPushButton::clicked, section, [&ctx, s] {
            runDetached(fetchLoginOptions(ctx, s), QStringLiteral("Failed to load the login options: "));
        });
        column->addWidget(retry, 0, Qt::AlignHCenter);
        if (!s->optionsLoading) {
            auto* error = new QLabel(s->optionsError->text, section);
            error->setObjectName(QStringLiteral("loginOptionsError"));
            error->setTextFormat(Qt::PlainText);
            error->setWordWrap(true);
            error->setTextInteractionFlags(Qt::TextSelectableByMouse);
            setTextRole(error, TextRole::error);
            column->addWidget(error);
        }
        return;
    }
    // Example: with hidePasswordLogin true and no options, the condition is false and the code
    // falls through to the busy bar or the "unavailable" label below.
    if (!s->hidePasswordLogin || !s->loginOptions.isEmpty()) {
        if (s->loginOptions.isEmpty()) {
            return;
        }
        if (!s->hidePasswordLogin) {
            auto* orLabel = new QLabel(translate(ctx, QStringLiteral("or")), section);
            orLabel->setAlignment(Qt::AlignCenter);
            column->addWidget(orLabel);
        }
        QList<ConfigOP> providers;
        // Each option's name becomes a provider. A non-string icon value becomes no icon.
        for (const QJsonObject& o : s->loginOptions) {
            const QJsonValue icon = o.value(QStringLiteral("icon"));
            providers << ConfigOP{o.value(QStringLiteral("name")).toString(),
                                  icon.isString() ? std::optional<QString>(icon.toString()) : std::nullopt};
        }
        auto* list = new LoginWidgetOP(ctx, providers, &s->controller, section);
        std::weak_ptr<LoginState> weak = s;
        // Held weakly, so an auth body that arrives after the dialog state is gone is dropped.
        QObject::connect(list, &LoginWidgetOP::authBody, section, [&ctx, weak](const QJsonObject& body) {
            auto st = weak.lock();
            if (!st) {
                return;
            }
            std::optional<LoginResponse> response;
            try {
                if (UserModel* user = userModelOf(ctx)) {
                    response = user->getLoginResponseFromAuthBody(body);
                }
            } catch (const std::exception& e) {
                qCWarning(lcLogin).noquote() << QStringLiteral("Failed to parse oidc login body: ") + whatText(e);
            }
            // True only for an answer that logs in or asks for the code: an unreadable or empty
            // one must not tell the caller that a login happened.
            const bool usable =
                response && ((response->type == QLatin1String("access_token") && response->accessToken) ||
                             response->type == QLatin1String("email_check"));
            // The dialog closes before the answer is handled, and the caller learns of a login
            // only when the answer is usable.
            st->close(usable);
            if (usable) {
                // The engine keeps a sign-on's token; a code answer still asks for the code.
                runDetached(handleLoginResponse(ctx, st, *response, false, false),
                            QStringLiteral("Failed to finish the sign-on: "));
            }
        });
        column->addWidget(list);
        return;
    }
    if (s->optionsLoading) {
        column->addWidget(busyBar(section));
    } else {
        auto* none = new QLabel(translate(ctx, QStringLiteral("username-login-disabled-oidc-unavailable")), section);
        none->setObjectName(QStringLiteral("loginOidcUnavailable"));
        none->setWordWrap(true);
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none);
    }
}

// The first rebuild shows the loading state. On success the options are replaced and any old error
// is cleared. On failure the message is logged and kept, with the exception's kind recorded. The
// last rebuild draws whichever outcome resulted.
QCoro::Task<void> fetchLoginOptions(WindowContext& ctx, std::shared_ptr<LoginState> s)
{
    s->optionsLoading = true;
    rebuildSignOn(ctx, s);
    try {
        UserModel* user = userModelOf(ctx);
        if (!user) {
            throw std::runtime_error("no account model");
        }
        s->loginOptions = co_await user->queryOidcLoginOptions();
        s->optionsError.reset();
    } catch (const RequestException& e) {
        qCWarning(lcLogin).noquote() << QStringLiteral("queryOidcLoginOptions failed: ") + whatText(e);
        s->optionsError = OptionsError{whatText(e), true};
    } catch (const std::exception& e) {
        qCWarning(lcLogin).noquote() << QStringLiteral("queryOidcLoginOptions failed: ") + whatText(e);
        s->optionsError = OptionsError{whatText(e), false};
    }
    s->optionsLoading = false;
    rebuildSignOn(ctx, s);
}

// Builds the title row, the optional form and the sign-on section, then wraps them in a
// CustomAlertDialog with no action row.
QWidget* buildLoginDialog(WindowContext& ctx, const std::shared_ptr<LoginState>& s)
{
    // Used by both the close icon and the dialog's cancel path. It closes with false and clears
    // inProgress first.
    auto onCancel = [s] {
        s->inProgress = false;
        s->close(false);
    };

    auto* title = new QWidget();
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto* titleText = new QLabel(translate(ctx, QStringLiteral("Login")), title);
    titleText->setObjectName(QStringLiteral("loginTitle"));
    titleRow->addWidget(titleText, 1);
    auto* closeIcon = new QToolButton(title);
    closeIcon->setObjectName(QStringLiteral("loginClose"));
    closeIcon->setAutoRaise(true);
    closeIcon->setIcon(QIcon(
        app_icons::pixmap(QStringLiteral("close"), MyTheme::textRoleColor(TextRole::secondary, ctx.theme().isDark()), 18, 2.0)));
    // Highlighted while the pointer is over it.
    closeIcon->setStyleSheet(QStringLiteral("QToolButton:hover { background: %1; border-radius: 4px; }")
                                 .arg(fixed_colors::css((fixed_colors::kDangerRed & 0x00FFFFFFu) | 0x33000000u)));
    QObject::connect(closeIcon, &QToolButton::clicked, closeIcon, onCancel);
    titleRow->addWidget(closeIcon);

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    if (!s->hidePasswordLogin) {
        auto* form = new QWidget(content);
        form->setObjectName(QStringLiteral("loginWidgetUserPass"));
        auto* formColumn = new QVBoxLayout(form);
        formColumn->setContentsMargins(0, 0, 0, 0);
        DialogTextFieldOptions nameOptions;
        nameOptions.title = translate(ctx, QStringLiteral("Username"));
        nameOptions.prefixIcon = QIcon(app_icons::pixmap(QStringLiteral("person"), QColor(0x757575), 20, 2.0));
        nameOptions.errorText = s->userNameError;
        s->userNameField = new DialogTextField(&s->userName, nameOptions, form);
        s->userNameField->setObjectName(QStringLiteral("loginUserName"));
        formColumn->addWidget(s->userNameField);
        s->passwordField = new PasswordWidget(ctx, &s->password, false, std::nullopt, s->passwordError, std::nullopt, form);
        s->passwordField->setObjectName(QStringLiteral("loginPassword"));
        formColumn->addWidget(s->passwordField);
        s->progress = busyBar(form);
        formColumn->addWidget(s->progress);
        s->loginButton = dialogButton(ctx, QStringLiteral("Login"), [&ctx, s] {
            runDetached(onLogin(ctx, s), QStringLiteral("Failed to log in: "));
        });
        s->loginButton->setObjectName(QStringLiteral("loginButton"));
        formColumn->addWidget(s->loginButton, 0, Qt::AlignHCenter);
        std::weak_ptr<LoginState> weak = s;
        // These handlers hold the state weakly and are tied to the form, so they stop when either
        // one is gone.
        QObject::connect(&s->userName, &TextEditingController::changed, form, [weak] {
            if (auto st = weak.lock(); st && st->userNameError) {
                st->userNameError.reset();
                updateForm(*st);
            }
        });
        QObject::connect(&s->password, &TextEditingController::changed, form, [weak] {
            if (auto st = weak.lock(); st && st->passwordError) {
                st->passwordError.reset();
                updateForm(*st);
            }
        });
        // A sign-on starting or ending changes currentOp, and this refresh then toggles the login
        // button.
        QObject::connect(&s->controller.currentOp, &ObservableText::valueChanged, form, [weak] {
            if (auto st = weak.lock()) {
                updateForm(*st);
            }
        });
        column->addWidget(form);
    }
    auto* signOn = new QWidget(content);
    signOn->setObjectName(QStringLiteral("loginSignOn"));
    new QVBoxLayout(signOn);
    signOn->layout()->setContentsMargins(0, 8, 0, 0);
    s->signOn = signOn;
    column->addWidget(signOn);
    // Draws the initial sign-on state before the dialog shows. With the password login hidden,
    // optionsLoading is already true, so a busy bar appears rather than the "unavailable" label.
    rebuildSignOn(ctx, s);
    updateForm(*s);

    std::function<void()> submit;
    // Left empty when the password login is hidden, since there is no form to submit.
    if (!s->hidePasswordLogin) {
        submit = [&ctx, s] { runDetached(onLogin(ctx, s), QStringLiteral("Failed to log in: ")); };
    }
    return new CustomAlertDialog(ctx, {.title = title, .content = content, .actions = std::nullopt,
                                       .contentMaxWidth = 500, .onSubmit = submit, .onCancel = onCancel});
}

// Returns none without an FFI bundle. Otherwise it prepares the state, shows the tagged dialog,
// gives focus to the name field, and starts the options fetch one tick later, only if the window
// still exists. After the dialog closes it shuts down the sign-on controller, and after a true
// result it refreshes the other account models.
QCoro::Task<std::optional<bool>> openLoginDialog(WindowContext& ctx)
{
    QPointer<WindowContext> guard(&ctx);
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        co_return std::nullopt;
    }
    QPointer<FFI> ffiGuard(ffi);
    auto s = std::make_shared<LoginState>(ctx);
    // The password form is hidden only when the build option equals exactly "Y".
    s->hidePasswordLogin =
        ctx.platformFFI().ffiBind().mainGetBuildinOption(QStringLiteral("hide-account-password-login")) ==
        QLatin1String("Y");
    if (const auto info = ffi->userModel.getLocalUserInfo()) {
        const QJsonValue name = info->value(QStringLiteral("name"));
        // Pre-fills the username from the stored local user info. A missing or non-string name
        // leaves the field empty.
        s->userName.setText(name.isString() ? name.toString() : QString());
    }
    // Example: with the password form shown this is false, so the sign-on section stays empty
    // until the options arrive.
    s->optionsLoading = s->hidePasswordLogin;

    const DialogBuilder<bool> builder = [&ctx, s](const DialogSetState&, const DialogClose<bool>& close, QWidget*) {
        s->close = close;
        return buildLoginDialog(ctx, s);
    };
    auto shown = ffi->dialogManager.show<bool>(builder, {.tag = QStringLiteral("login-dialog")});
    if (!s->hidePasswordLogin) {
        auto focusName = [s] {
            if (s->userNameField) {
                s->userNameField->lineEdit()->setFocus(Qt::OtherFocusReason);
            }
        };
        focusName();
        // The focus call is repeated 100 ms later through the window clock. Each call does nothing
        // once the field is gone.
        ctx.clock().singleShot(100, focusName);
    }
    ctx.clock().singleShot(0, [&ctx, s, guard] {
        if (guard) {
            runDetached(fetchLoginOptions(ctx, s), QStringLiteral("Failed to load the login options: "));
        }
    });
    const std::optional<bool> result = co_await std::move(shown);
    if (!guard) {
        co_return std::nullopt; // the window went with the dialog open, and its sign-in with it
    }
    co_await s->controller.close();
    // Checked again because awaiting the controller's close can outlive the window or the FFI
    // bundle.
    if (result && guard && ffiGuard) {
        co_await ffiGuard->userModel.updateOtherModels();
    }
    co_return result;
}

// Finishes the pending result and forgets it, with or without failure.
QCoro::Task<void> runLoginDialog(WindowContext& ctx, PendingResult<std::optional<bool>> pending)
{
    // The slot is reset only while the window lives, because onceOf on a destroyed context would
    // reach a freed registry.
    QPointer<WindowContext> guard(&ctx);
    try {
        pending.complete(co_await openLoginDialog(ctx));
    } catch (...) {
        pending.fail(std::current_exception());
    }
    if (guard) {
        onceOf(ctx).pending.reset();
    }
}

// State of one code dialog. isEmail chooses the email-code field or the authenticator field, and
// it also decides whether codeReady demands digits.
struct VerifyState {
    std::optional<UserPayload> user;
    std::optional<QString> secret;
    bool isEmail = true;
    bool inProgress = false;
    std::optional<QString> error;
    TextEditingController code;
    DialogClose<bool> close;
    QPointer<QWidget> field;
    QPointer<QProgressBar> progress;
    QPointer<QPushButton> verify;
};

// A code needs exactly six characters, and an authenticator code must also be all ASCII digits.
// For example, "12a456" passes for email but fails for an authenticator, and "12345" fails both.
bool codeReady(const VerifyState& s)
{
    const QString code = s.code.text();
    if (code.size() != 6) {
        return false;
    }
    return s.isEmail || std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The verify button follows codeReady only. A second run while one is in progress is refused by
// onVerify itself.
void updateVerify(VerifyState& s)
{
    if (auto* code = qobject_cast<CodeField*>(s.field)) {
        code->setErrorText(s.error);
    }
    if (s.progress) {
        s.progress->setVisible(s.inProgress);
    }
    if (s.verify) {
        s.verify->setEnabled(codeReady(s));
    }
}

// Sends a login request of kind "email_code" with the username, the code, and the secret from the
// earlier answer. An authenticator code is also put in tfaCode. On success the token is stored
// without user info and the dialog closes, returning before the flags are reset. An access_token
// answer without a token sets no error.
QCoro::Task<void> onVerify(WindowContext& ctx, std::shared_ptr<VerifyState> s)
{
    if (s->inProgress) {
        co_return;
    }
    s->inProgress = true;
    updateVerify(*s);
    try {
        UserModel* user = userModelOf(ctx);
        if (!user) {
            throw std::runtime_error("no account model");
        }
        LoginRequest request = co_await user->newLoginRequest(QStringLiteral("email_code"));
        if (s->user) {
            request.username = s->user->name;
        }
        request.verificationCode = s->code.text();
        if (!s->isEmail) {
            request.tfaCode = s->code.text();
        }
        request.secret = s->secret;
        const LoginResponse response = co_await user->login(request);
        if (response.type == QLatin1String("access_token")) {
            if (response.accessToken) {
                co_await user->storeLogin(*response.accessToken, std::nullopt);
                s->close(true);
                co_return;
            }
        } else {
            s->error = QStringLiteral("Failed, bad response from server");
        }
    } catch (const RequestException& e) {
        s->error = translate(ctx, e.error);
    } catch (const std::exception& e) {
        s->error = QStringLiteral("Unknown Error: ") + whatText(e);
    }
    s->inProgress = false;
    updateVerify(*s);
}

// With email codes and a known user, a read-only email field comes first. Typing clears the error,
// and the field's ready signal starts verification without a button press.
QWidget* buildVerifyDialog(WindowContext& ctx, const std::shared_ptr<VerifyState>& s)
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    if (s->isEmail && s->user) {
        auto* email = new TextEditingController(s->user->email, content);
        DialogTextFieldOptions o;
        o.title = QStringLiteral("Email");
        o.prefixIcon = QIcon(app_icons::pixmap(QStringLiteral("email"), QColor(0x757575), 20, 2.0));
        auto* field = new DialogTextField(email, o, content);
        field->setObjectName(QStringLiteral("verifyEmail"));
        field->lineEdit()->setReadOnly(true);
        column->addWidget(field);
    }
    std::weak_ptr<VerifyState> weak = s;
    auto changed = [weak] {
        if (auto st = weak.lock()) {
            st->error.reset();
            updateVerify(*st);
        }
    };
    auto ready = [&ctx, weak] {
        if (auto st = weak.lock()) {
            runDetached(onVerify(ctx, st), QStringLiteral("Failed to verify the code: "));
        }
    };
    CodeField* field = nullptr;
    if (s->isEmail) {
        field = new DialogEmailCodeField(ctx, &s->code, s->error, content);
    } else {
        field = new Dialog2FaField(ctx, &s->code, s->error, std::nullopt, content);
    }
    QObject::connect(field, &CodeField::changed, content, changed);
    QObject::connect(field, &CodeField::ready, content, ready);
    s->field = field;
    s->field->setObjectName(QStringLiteral("verifyCode"));
    column->addWidget(s->field);
    s->progress = busyBar(content);
    column->addWidget(s->progress);

    auto cancel = s->close.asAction();
    // Enter goes through the same codeReady check that enables the button.
    auto submit = [&ctx, weak] {
        if (auto st = weak.lock(); st && codeReady(*st)) {
            runDetached(onVerify(ctx, st), QStringLiteral("Failed to verify the code: "));
        }
    };
    auto* cancelButton = dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true});
    s->verify = dialogButton(ctx, QStringLiteral("Verify"), submit);
    s->verify->setObjectName(QStringLiteral("verifyButton"));
    updateVerify(*s);
    auto* title = new QLabel(translate(ctx, QStringLiteral("Verification code")));
    return new CustomAlertDialog(ctx, {.title = title, .content = content,
                                       .actions = QList<QWidget*>{cancelButton, s->verify},
                                       .contentMaxWidth = 500, .onSubmit = submit, .onCancel = cancel});
}

} // namespace

// Example: a second call while the dialog is open copies the stored result and awaits it, so both
// callers get the same answer. The slot is filled before runLoginDialog starts. That coroutine can
// finish before runDetached returns (for instance with no FFI bundle), and its reset must find the
// slot already filled.
QCoro::Task<std::optional<bool>> loginDialog(WindowContext& ctx)
{
    LoginDialogOnce& once = onceOf(ctx);
    if (once.pending) {
        const PendingResult<std::optional<bool>> open = *once.pending;
        co_return co_await open;
    }
    PendingResult<std::optional<bool>> pending;
    once.pending = pending;
    runDetached(runLoginDialog(ctx, pending), QStringLiteral("Failed to show the login dialog: "));
    co_return co_await pending;
}

// Returns none without an FFI bundle. Unlike the login dialog, this one is shown without a tag.
QCoro::Task<std::optional<bool>> verificationCodeDialog(WindowContext& ctx, std::optional<UserPayload> user,
                                                        std::optional<QString> secret, bool isEmailCheck)
{
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        co_return std::nullopt;
    }
    auto s = std::make_shared<VerifyState>();
    s->user = std::move(user);
    s->secret = std::move(secret);
    s->isEmail = isEmailCheck;
    const DialogBuilder<bool> builder = [&ctx, s](const DialogSetState&, const DialogClose<bool>& close, QWidget*) {
        s->close = close;
        return buildVerifyDialog(ctx, s);
    };
    co_return co_await ffi->dialogManager.show<bool>(builder);
}

// The user model is held through a QPointer, so OK after the model is gone only closes the dialog.
// OK closes first, then starts the log-out detached.
void logOutConfirmDialog(WindowContext& ctx)
{
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        return;
    }
    QPointer<UserModel> user(&ffi->userModel);
    const DialogBuilder<bool> builder = [&ctx, user](const DialogSetState&, const DialogClose<bool>& close, QWidget*) {
        auto* text = new QLabel(translate(ctx, QStringLiteral("logout_tip")));
        text->setObjectName(QStringLiteral("logoutTip"));
        text->setWordWrap(true);
        auto cancel = close.asAction();
        auto ok = [close, user] {
            close();
            if (user) {
                runDetached(user->logOut(), QStringLiteral("Failed to log out: "));
            }
        };
        QList<QWidget*> actions{dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                                dialogButton(ctx, QStringLiteral("OK"), ok)};
        return new CustomAlertDialog(ctx, {.content = text, .actions = actions, .contentMaxWidth = 500,
                                           .onSubmit = ok, .onCancel = cancel});
    };
    // Wraps the dialog's task in a coroutine that returns nothing and drops the answer, so it can
    // run detached.
    runDetached([](QCoro::Task<std::optional<bool>> t) -> QCoro::Task<void> { co_await std::move(t); }(
                    ffi->dialogManager.show<bool>(builder)),
                QStringLiteral("Failed to show the log-out confirmation: "));
}

#include "login.moc"

// The button takes buttonName as its object name. Each click goes through loginDialog, so repeated
// clicks join the dialog already open, and the result is dropped.
QWidget* loginButtonPage(WindowContext& ctx, const QString& buttonName, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    auto* login = new QPushButton(translate(ctx, QStringLiteral("Login")), page);
    login->setObjectName(buttonName);
    QObject::connect(login, &QPushButton::clicked, page, [&ctx] {
        runDetached([](QCoro::Task<std::optional<bool>> t) -> QCoro::Task<void> { co_await std::move(t); }(loginDialog(ctx)),
                    QStringLiteral("Failed to show the login dialog: "));
    });
    column->addWidget(login, 0, Qt::AlignCenter);
    return page;
}
