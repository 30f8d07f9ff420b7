/*
 * Shows the permanent-password dialog and stores what it gets. setPasswordDialog reads two engine
 * flags into a shared PasswordDialogState and gives the global bundle's dialog manager a builder.
 * buildDialog makes the widgets, keeps guarded pointers to them in that state and wires their
 * signals. OK runs submit, which checks the rules and the confirmation before store. Remove calls
 * store with an empty password. While store awaits the engine, busy keeps OK disabled and makes
 * both submit and remove return early.
 */
#include "desktop/pages/set_password_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "common/fixed_colors.h"
#include "common/theme.h"
#include "common/detached.h"
#include "common/observable.h"
#include "common/password_rules.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/password_strength_indicator.h"
#include "common/window_context.h"
#include "common/widgets/app_icons.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"

namespace {

// What one open dialog keeps; the dialog's widgets read and write it.
struct PasswordDialogState {
    // True from "local-permanent-password-set". It adds the Remove button and the hidden-password
    // tip.
    bool localPasswordSet = false;
    // Only set when no local password is set, so the two tips never both apply.
    bool presetPasswordSet = false;
    // 0 or less leaves the fields unlimited.
    int maxLength = 0;
    std::function<void()> notEmptyCallback;
    // The password field's trimmed text. The strength indicator and the rule chips read it.
    ObservableText typed;
    // chips[i] is built for rules[i], in this order.
    QList<std::shared_ptr<const ValidationRule>> rules = permanentPasswordRules();
    // Null once the dialog's widgets are destroyed. store checks this one to learn whether the
    // dialog is still there.
    QPointer<QLineEdit> password;
    QPointer<QLineEdit> confirmation;
    QPointer<QLabel> passwordError;
    QPointer<QLabel> confirmationError;
    QPointer<QPushButton> ok;
    QList<QPointer<QLabel>> chips;
    bool busy = false;
};

QLabel* errorLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Plain text, so translated and engine texts are never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextRole(label, TextRole::error);
    label->setStyleSheet(QStringLiteral("font-size: 12px;"));
    label->hide();
    return label;
}

void setError(QLabel* label, const QString& text)
{
    if (label) {
        label->setText(text);
        // An empty text hides the label; a null label is ignored.
        label->setVisible(!text.isEmpty());
    }
}

QLineEdit* passwordField(WindowContext& ctx, const QString& label, int maxLength, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(translate(ctx, label));
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    if (maxLength > 0) {
        field->setMaxLength(maxLength);
    }
    return field;
}

// Either field non-blank after trimming is enough. With password "" and confirmation " a ", OK is
// enabled and submit reports the mismatch.
bool canSubmit(const PasswordDialogState& s)
{
    return (s.password && !s.password->text().trimmed().isEmpty()) ||
           (s.confirmation && !s.confirmation->text().trimmed().isEmpty());
}

void updateCanSubmit(PasswordDialogState& s)
{
    if (s.ok) {
        s.ok->setEnabled(canSubmit(s) && !s.busy);
    }
}

void updateChips(const PasswordDialogState& s)
{
    // Bounded by both lists, and null chips are skipped, so a short or partly destroyed chip row
    // is harmless.
    for (qsizetype i = 0; i < s.chips.size() && i < s.rules.size(); ++i) {
        if (QLabel* chip = s.chips[i]) {
            const bool met = s.rules[i]->validate(s.typed.value());
            // The property is set as well as the colours, so style rules can select on it.
            chip->setProperty("met", met);
            chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 2px 8px;")
                                    .arg(fixed_colors::css(met ? fixed_colors::kRuleMetText : fixed_colors::kRuleUnmetText),
                                         fixed_colors::css(met ? fixed_colors::kRuleMetBackground
                                                                : fixed_colors::kRuleUnmetBackground)));
        }
    }
}

QString prompt(WindowContext& ctx, const QString& text)
{
    return translate(ctx, QStringLiteral("Prompt")) + QStringLiteral(": ") + text;
}

// Stores the password (the empty one removes it) and closes on success.
QCoro::Task<void> store(WindowContext& ctx, std::shared_ptr<PasswordDialogState> s, DialogClose<bool> close,
                        QString password, bool callback)
{
    // Set before the await, so OK stays disabled and repeated clicks are dropped while the engine
    // works.
    s->busy = true;
    updateCanSubmit(*s);
    bool stored = false;
    try {
        stored = co_await ctx.engine().mainSetPermanentPasswordWithResult(password);
    } catch (const std::exception&) {
        stored = false;
    }
    s->busy = false;
    // The dialog was closed meanwhile. Its widgets and close are no longer touched.
    if (!s->password) {
        co_return;
    }
    updateCanSubmit(*s);
    if (stored) {
        // The callback only runs from submit and only for a non-empty password, so removing never
        // triggers it.
        if (callback && !password.isEmpty() && s->notEmptyCallback) {
            s->notEmptyCallback();
        }
        close(true);
        co_return;
    }
    // A false result and an exception end the same way: the dialog stays open with busy cleared,
    // so the user can retry.
    setError(s->passwordError, prompt(ctx, translate(ctx, QStringLiteral("Failed"))));
}

void submit(WindowContext& ctx, const std::shared_ptr<PasswordDialogState>& s, const DialogClose<bool>& close)
{
    if (!canSubmit(*s) || s->busy) {
        return;
    }
    setError(s->passwordError, QString());
    setError(s->confirmationError, QString());
    // The trimmed text is what gets stored: " abc " stores "abc".
    const QString pass = s->password->text().trimmed();
    // An empty pass skips the rules but never reaches store. It only gets past canSubmit through a
    // non-blank confirmation, which then differs.
    if (!pass.isEmpty()) {
        QStringList failed;
        for (const auto& rule : s->rules) {
            if (!rule->validate(pass)) {
                // Every failed rule is collected, so one message lists them all, joined by commas.
                failed << translate(ctx, rule->name());
            }
        }
        if (!failed.isEmpty()) {
            setError(s->passwordError, prompt(ctx, failed.join(QStringLiteral(", "))));
            return;
        }
    }
    // Both sides are trimmed, so trailing spaces in either field do not count as a mismatch.
    if (s->confirmation->text().trimmed() != pass) {
        setError(s->confirmationError, prompt(ctx, translate(ctx, QStringLiteral("The confirmation is not identical."))));
        return;
    }
    runDetached(store(ctx, s, close, pass, true), QStringLiteral("Failed to set the permanent password: "));
}

// No canSubmit check: removing needs no typed text. The button only exists when a local password
// is set.
void remove(WindowContext& ctx, const std::shared_ptr<PasswordDialogState>& s, const DialogClose<bool>& close)
{
    if (s->busy) {
        return;
    }
    setError(s->passwordError, QString());
    setError(s->confirmationError, QString());
    runDetached(store(ctx, s, close, QString(), false), QStringLiteral("Failed to remove the permanent password: "));
}

QWidget* buildDialog(WindowContext& ctx, const std::shared_ptr<PasswordDialogState>& s, const DialogClose<bool>& close)
{
    auto* title = new QWidget;
    auto* tl = new QHBoxLayout(title);
    tl->setContentsMargins(0, 0, 0, 0);
    auto* key = new QLabel(title);
    key->setPixmap(app_icons::pixmap(QStringLiteral("key"), QColor::fromRgb(0x21, 0x96, 0xF3), 24, title->devicePixelRatioF()));
    tl->addWidget(key);
    tl->addSpacing(10);
    auto* titleText = new QLabel(translate(ctx, QStringLiteral("Set Password")), title);
    titleText->setObjectName(QStringLiteral("dialogTitleText"));
    tl->addWidget(titleText);
    tl->addStretch(1);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("setPasswordContent"));
    content->setMinimumWidth(500);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    s->password = passwordField(ctx, QStringLiteral("Password"), s->maxLength, content);
    s->password->setObjectName(QStringLiteral("password"));
    s->passwordError = errorLabel(content, QStringLiteral("passwordError"));
    col->addWidget(s->password);
    col->addWidget(s->passwordError);
    col->addWidget(new PasswordStrengthIndicator(ctx, &s->typed, 0.33, 0.67, content));
    s->confirmation = passwordField(ctx, QStringLiteral("Confirmation"), s->maxLength, content);
    s->confirmation->setObjectName(QStringLiteral("confirmation"));
    s->confirmationError = errorLabel(content, QStringLiteral("confirmationError"));
    col->addWidget(s->confirmation);
    col->addWidget(s->confirmationError);

    QString tip;
    if (s->localPasswordSet) {
        tip = QStringLiteral("password-hidden-tip");
    } else if (s->presetPasswordSet) {
        tip = QStringLiteral("preset-password-in-use-tip");
    }
    if (!tip.isEmpty()) {
        auto* tipRow = new QWidget(content);
        tipRow->setObjectName(QStringLiteral("passwordTip"));
        auto* tr = new QHBoxLayout(tipRow);
        tr->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel(tipRow);
        icon->setPixmap(app_icons::pixmap(QStringLiteral("info"), QColor::fromRgb(0xFF, 0xA0, 0x00), 16,
                                          tipRow->devicePixelRatioF()));
        auto* text = new QLabel(translate(ctx, tip), tipRow);
        text->setObjectName(QStringLiteral("passwordTipText"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        tr->addWidget(icon);
        tr->addWidget(text, 1);
        col->addWidget(tipRow);
    }

    auto* chips = new QWidget(content);
    auto* cr = new QHBoxLayout(chips);
    cr->setContentsMargins(0, 0, 0, 0);
    cr->setSpacing(6);
    // Cleared so a rebuild cannot leave older chips out of step with rules.
    s->chips.clear();
    for (const auto& rule : s->rules) {
        auto* chip = new QLabel(translate(ctx, rule->name()), chips);
        chip->setObjectName(QStringLiteral("ruleChip"));
        chip->setTextFormat(Qt::PlainText);
        s->chips << chip;
        cr->addWidget(chip);
    }
    cr->addStretch(1);
    col->addWidget(chips);
    // Gives the chips their first state, for empty text.
    updateChips(*s);

    // The text handlers capture the state weakly and act only while something else still holds it.
    std::weak_ptr<PasswordDialogState> weak = s;
    QObject::connect(s->password, &QLineEdit::textChanged, content, [weak](const QString& text) {
        if (auto st = weak.lock()) {
            st->typed.setValue(text.trimmed());
            setError(st->passwordError, QString());
            updateChips(*st);
            updateCanSubmit(*st);
        }
    });
    QObject::connect(s->confirmation, &QLineEdit::textChanged, content, [weak] {
        if (auto st = weak.lock()) {
            setError(st->confirmationError, QString());
            updateCanSubmit(*st);
        }
    });

    auto onSubmit = [&ctx, s, close] { submit(ctx, s, close); };
    auto cancel = close.asAction();
    QList<QWidget*> actions{dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true})};
    if (s->localPasswordSet) {
        QPushButton* removeButton =
            dialogButton(ctx, QStringLiteral("Remove"), [&ctx, s, close] { remove(ctx, s, close); },
                         {.style = QStringLiteral("background: %1; color: white;")
                                       .arg(fixed_colors::css(fixed_colors::kDangerRed))});
        removeButton->setObjectName(QStringLiteral("removePassword"));
        actions << removeButton;
    }
    s->ok = dialogButton(ctx, QStringLiteral("OK"), onSubmit);
    s->ok->setObjectName(QStringLiteral("okButton"));
    actions << s->ok;
    // ok is only set on the line above, so earlier calls did nothing. This one disables OK while
    // both fields are empty.
    updateCanSubmit(*s);
    // Deferred until the dialog is up. With the field as context, the timer is dropped if the
    // field goes first.
    QTimer::singleShot(0, s->password, [field = s->password] {
        if (field) {
            field->setFocus();
        }
    });
    // onSubmit and onCancel are also handed to the dialog itself, the same actions as the OK and
    // Cancel buttons.
    return new CustomAlertDialog(ctx, {.title = title, .content = content, .actions = actions, .contentMaxWidth = 500,
                                       .onSubmit = onSubmit, .onCancel = cancel});
}

} // namespace

QCoro::Task<void> setPasswordDialog(WindowContext& ctx, std::function<void()> notEmptyCallback)
{
    QPointer<WindowContext> guard(&ctx);
    auto s = std::make_shared<PasswordDialogState>();
    s->notEmptyCallback = std::move(notEmptyCallback);
    const QString local = co_await ctx.engine().mainGetCommon(QStringLiteral("local-permanent-password-set"));
    // The window context may be destroyed during either await.
    if (!guard) {
        co_return;
    }
    const QString permanent = co_await ctx.engine().mainGetCommon(QStringLiteral("permanent-password-set"));
    if (!guard) {
        co_return;
    }
    // Only the exact text "true" counts; anything else reads as not set.
    s->localPasswordSet = local == QLatin1String("true");
    s->presetPasswordSet = permanent == QLatin1String("true") && !s->localPasswordSet;
    s->maxLength = static_cast<int>(ctx.engine().mainMaxEncryptLen());
    FFI* ffi = globalFFI(ctx);
    // Without a global bundle, no dialog is shown and the call just returns.
    if (!ffi) {
        co_return;
    }
    // The builder holds the state strongly, so the state lives as long as the manager keeps the
    // builder.
    const DialogBuilder<bool> builder = [&ctx, s](const DialogSetState&, const DialogClose<bool>& close, QWidget*) {
        return buildDialog(ctx, s, close);
    };
    // The dialog's own life goes on after this call.
    auto shown = ffi->dialogManager.show<bool>(builder);
    // The lambda coroutine only awaits the shown task, so it can run detached and its result is
    // dropped.
    runDetached([](QCoro::Task<std::optional<bool>> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(shown)),
                QStringLiteral("Failed to show the password dialog: "));
}
