/*
 * Builds the controlled side's security dialogs: the IP and ID whitelist editors, the unlock PIN
 * setter and checker, and the own-ID changer, each as a DialogBuilder handed to showGlobalDialog.
 * Each dialog keeps its controllers and widget pointers in a state object held by shared_ptr, so
 * button lambdas and detached coroutines share it beyond one builder call and test QPointers
 * before touching widgets. The whitelist dialogs turn the box's text into a stored option value
 * through the pure whitelist_rules functions, then store it asynchronously. The ID change starts
 * the engine's change and polls its async status until it ends, times out or the dialog closes.
 */
#include "desktop/widgets/security_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "common/fixed_colors.h"
#include "common/options.h"
#include "common/password_rules.h"
#include "common/text_editing_controller.h"
#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "desktop/widgets/global_dialog.h"
#include "generated_bridge/talvoren_impl.h"

Q_LOGGING_CATEGORY(lcSecurityDialogs, "ondaro.dialogs.security")

namespace {

// Serves as the length rule's upper bound, the ID field's maxLength and the counter's denominator,
// so the three stay in step.
constexpr int kIdMaxLength = 16;
// Wait between two status queries in runIdChange; with the 60 s deadline that is at most about 600
// polls.
constexpr int kIdPollMs = 100;
// An ID change that has not ended by then is reported as timed out.
constexpr int kIdChangeDeadlineMs = 60'000;

// Plain text so a translated tip holding "<" or "&" is not read as rich text; wrapped to the
// dialog's width.
QLabel* tipText(WindowContext& ctx, const QString& key, QWidget* parent)
{
    auto* label = new QLabel(translate(ctx, key), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Deferred to the next event-loop turn, after the dialog is built and shown; the timer's context
// cancels the call if the widget dies first, and the QPointer check covers the same case inside
// the lambda.
void focusSoon(QWidget* widget)
{
    QTimer::singleShot(0, widget, [w = QPointer<QWidget>(widget)] {
        if (w) {
            w->setFocus();
        }
    });
}

// ---- whitelists ----

struct WhitelistKind {
    // The engine option read and written; title is a translation key, each of tips a translation
    // key shown as its own line, and ipList picks IP rather than ID validation.
    QString option;
    QString title;
    QStringList tips;
    bool ipList;
};

// Shared by the dialog and its store task; busy makes a second OK or Clear do nothing while a
// store runs.
struct WhitelistState {
    QPointer<QPlainTextEdit> box;
    QPointer<QLabel> error;
    QPointer<QProgressBar> progress;
    bool busy = false;
};

// Parameters are taken by value because they are copied into the coroutine frame, which outlives
// the caller's references. If the store throws, neither onChanged nor close runs.
QCoro::Task<void> storeWhitelist(WindowContext& ctx, WhitelistKind kind, std::shared_ptr<WhitelistState> s,
                                 QString value, std::function<void()> onChanged, DialogClose<bool> close)
{
    {
        // Scoped to the await alone, so the busy state ends before the callbacks below run.
        const DialogBusy busy(s->busy, s->progress);
        co_await ctx.engine().mainSetOption(kind.option, value);
    }
    if (onChanged) {
        onChanged();
    }
    close(true);
}

void submitWhitelist(WindowContext& ctx, const WhitelistKind& kind, const std::shared_ptr<WhitelistState>& s,
                     const std::function<void()>& onChanged, const DialogClose<bool>& close)
{
    // A click after the box is gone, or while a store is running, is ignored.
    if (!s->box || s->busy) {
        return;
    }
    showDialogError(s->error, QString());
    // The stored value that stands for an empty list; blank box text is stored as this form.
    const QString emptyForm = defaultOptionWhitelist(ctx);
    QString invalid;
    const std::optional<QString> value = kind.ipList
                                             ? whitelist_rules::ipListToStore(s->box->toPlainText(), emptyForm, &invalid)
                                             : whitelist_rules::idListToStore(s->box->toPlainText(), emptyForm, &invalid);
    if (!value) {
        const QString key = kind.ipList ? QStringLiteral("Invalid IP") : QStringLiteral("Invalid ID");
        showDialogError(s->error, translate(ctx, key) + u' ' + invalid);
        return;
    }
    // The store runs detached; a failure is reported with the option's name in the prefix.
    runDetached(storeWhitelist(ctx, kind, s, *value, onChanged, close), QStringLiteral("Failed to store %1: ").arg(kind.option));
}

void openWhitelist(WindowContext& ctx, WhitelistKind kind, std::function<void()> onChanged)
{
    // Read once, before the dialog opens.
    const QString stored = ctx.engine().mainGetOptionSync(kind.option);
    // A fixed option disables the box and leaves only Cancel.
    const bool fixed = isOptionFixed(ctx, kind.option);
    const QString text = whitelist_rules::editText(stored, defaultOptionWhitelist(ctx));
    // Created outside the builder so the Clear and OK closures and the store task share one state.
    auto s = std::make_shared<WhitelistState>();
    DialogBuilder<bool> builder = [&ctx, kind, s, fixed, text, onChanged](const DialogSetState&,
                                                                           const DialogClose<bool>& close, QWidget*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("whitelistContent"));
        content->setMinimumWidth(400);
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);
        for (const QString& tip : kind.tips) {
            col->addWidget(tipText(ctx, tip, content));
        }
        s->box = new QPlainTextEdit(text, content);
        s->box->setObjectName(QStringLiteral("whitelistBox"));
        s->box->setEnabled(!fixed);
        col->addWidget(s->box);
        s->error = dialogErrorLine(content, QStringLiteral("whitelistError"));
        col->addWidget(s->error);
        s->progress = dialogProgress(content);
        col->addWidget(s->progress);
        focusSoon(s->box);

        // The same action serves the Cancel button and the dialog's own cancel.
        auto cancel = close.asAction();
        QList<QWidget*> actions{dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true})};
        if (!fixed) {
            actions << dialogButton(
                ctx, QStringLiteral("Clear"),
                [&ctx, kind, s, onChanged, close] {
                    // Clear stores the empty form directly, without looking at the box's text; it
                    // is also skipped while busy.
                    if (!s->busy) {
                        showDialogError(s->error, QString());
                        runDetached(storeWhitelist(ctx, kind, s, defaultOptionWhitelist(ctx), onChanged, close),
                                    QStringLiteral("Failed to clear %1: ").arg(kind.option));
                    }
                },
                {.isOutline = true});
            actions << dialogButton(ctx, QStringLiteral("OK"),
                                    [&ctx, kind, s, onChanged, close] { submitWhitelist(ctx, kind, s, onChanged, close); });
        }
        // A multi-line box: Enter is a new line, not OK.
        return new CustomAlertDialog(ctx, {.title = dialogTitle(ctx, kind.title), .content = content, .actions = actions,
                                           .onCancel = cancel});
    };
    showGlobalDialog<bool>(ctx, std::move(builder), QStringLiteral("Failed to show the whitelist dialog: "));
}

// ---- unlock PIN ----

struct PinState {
    TextEditingController pin;
    TextEditingController confirmation;
    QPointer<DialogTextField> pinField;
    QPointer<DialogTextField> confirmationField;
};

// Works synchronously: both errors are cleared, the trimmed texts compared, then the engine asked
// to take the PIN.
void submitPin(WindowContext& ctx, const std::shared_ptr<PinState>& s, const std::function<void()>& onChanged,
               const DialogClose<bool>& close)
{
    if (!s->pinField || !s->confirmationField) {
        return;
    }
    s->pinField->setErrorText(std::nullopt);
    s->confirmationField->setErrorText(std::nullopt);
    // Trimmed on both sides, so " 1234" and "1234 " match and "1234" is what the engine gets.
    const QString pin = s->pin.text().trimmed();
    if (pin != s->confirmation.text().trimmed()) {
        s->confirmationField->setErrorText(translate(ctx, QStringLiteral("The confirmation is not identical.")));
        return;
    }
    // An empty answer means the engine took the PIN; any other answer is a translation key shown
    // under the PIN field, and the dialog stays open.
    const QString answer = ctx.engine().mainSetUnlockPin(pin);
    if (!answer.isEmpty()) {
        s->pinField->setErrorText(translate(ctx, answer));
        return;
    }
    if (onChanged) {
        onChanged();
    }
    close(true);
}

// ---- change ID ----

struct ChangeIdState {
    TextEditingController text;
    // The trimmed text captured at submit; runIdChange sends this rather than the field's current
    // text.
    QString candidate;
    // Kept in the same order as the chips, which showIdRules pairs by index. Example: "a_b-12"
    // meets all three; "1abcdef" fails only the first.
    QList<std::shared_ptr<const ValidationRule>> rules{
        std::make_shared<RegexValidationRule>(QStringLiteral("starts with a letter"), QStringLiteral("^[a-zA-Z]")),
        std::make_shared<LengthRangeValidationRule>(6, kIdMaxLength),
        std::make_shared<RegexValidationRule>(QStringLiteral("allowed characters"), QStringLiteral("^[\\w-]*$"))};
    QPointer<DialogTextField> field;
    QPointer<QLabel> counter;
    QPointer<QProgressBar> progress;
    QList<QPointer<QLabel>> chips;
    // Set by every closing path; runIdChange stops at its next check.
    bool closed = false;
};

// Recomputes the counter and every chip from the trimmed text on each edit, without submitting.
void showIdRules(ChangeIdState& s)
{
    const QString trimmed = s.text.text().trimmed();
    if (s.counter) {
        // Example: "  abcdefg " gives "7/16".
        s.counter->setText(QStringLiteral("%1/%2").arg(trimmed.size()).arg(kIdMaxLength));
    }
    // Paired by index; the loop stops at the shorter list.
    for (qsizetype i = 0; i < s.chips.size() && i < s.rules.size(); ++i) {
        if (QLabel* chip = s.chips[i]) {
            const bool met = s.rules[i]->validate(trimmed);
            // The result is also kept as the dynamic property "met", next to the colours set
            // below.
            chip->setProperty("met", met);
            chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 2px 8px;")
                                    .arg(fixed_colors::css(met ? fixed_colors::kRuleMetText : fixed_colors::kRuleUnmetText),
                                         fixed_colors::css(met ? fixed_colors::kRuleMetBackground
                                                                : fixed_colors::kRuleUnmetBackground)));
        }
    }
}

void setIdMessage(ChangeIdState& s, const QString& message)
{
    if (s.field) {
        // An empty message removes the error instead of showing an empty one.
        s.field->setErrorText(message.isEmpty() ? std::nullopt : std::optional<QString>(message));
    }
}

// Polls the engine's status until the change ended, the dialog closed or the deadline passed.
QCoro::Task<void> runIdChange(WindowContext& ctx, std::shared_ptr<ChangeIdState> s, DialogClose<bool> close)
{
    // ctx may be destroyed during any await; the QPointer then reads null and the task returns
    // without touching it.
    QPointer<WindowContext> guard(&ctx);
    // The change itself is not awaited; its outcome is read only through the async status.
    runDetached(ctx.engine().mainChangeId(s->candidate), QStringLiteral("Failed to change the ID: "));
    const qint64 deadline = ctx.clock().monotonicMs() + kIdChangeDeadlineMs;
    QString status = co_await ctx.engine().mainGetAsyncStatus();
    // A status of a single space keeps the poll going; an empty status is success, and any other
    // text ends it as an error message.
    while (guard && !s->closed && status == QLatin1String(" ")) {
        if (ctx.clock().monotonicMs() >= deadline) {
            status = QStringLiteral("Time out");
            break;
        }
        co_await ctx.clock().sleep(kIdPollMs);
        // Checked again after each sleep, since the dialog may have closed meanwhile.
        if (!guard || s->closed) {
            co_return;
        }
        status = co_await ctx.engine().mainGetAsyncStatus();
    }
    if (!guard || s->closed) {
        co_return;
    }
    if (status.isEmpty()) {
        // Success closes the dialog with true.
        close(true);
        co_return;
    }
    if (s->progress) {
        s->progress->hide();
    }
    // On failure or timeout the dialog stays open with, e.g., the translated "Prompt" followed by
    // ": " and the translated "Time out", so the user can edit and submit again.
    setIdMessage(*s, translate(ctx, QStringLiteral("Prompt")) + QStringLiteral(": ") + translate(ctx, status));
}

// Every failed rule is listed, not just the first: "1ab" fails both the letter and the length
// rule, and the message names both, joined by ", ".
void submitId(WindowContext& ctx, const std::shared_ptr<ChangeIdState>& s, const DialogClose<bool>& close)
{
    qCDebug(lcSecurityDialogs) << "onSubmit";
    s->candidate = s->text.text().trimmed();
    QStringList failed;
    for (const auto& rule : s->rules) {
        if (!rule->validate(s->candidate)) {
            failed << rule->translatedName(ctx);
        }
    }
    if (!failed.isEmpty()) {
        setIdMessage(*s, translate(ctx, QStringLiteral("Prompt")) + QStringLiteral(":  ") + failed.join(QStringLiteral(", ")));
        return;
    }
    setIdMessage(*s, QString());
    if (s->progress) {
        s->progress->show();
    }
    // The progress bar stays visible until runIdChange hides it on failure or the dialog closes.
    runDetached(runIdChange(ctx, s, close), QStringLiteral("Failed to change the ID: "));
}

} // namespace

namespace whitelist_rules {

QString editText(const QString& stored, const QString& emptyForm)
{
    if (stored == emptyForm) {
        return {};
    }
    return stored.split(u',').join(u'\n');
}

namespace {

QStringList pieces(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,;\\n]+"));
    return text.trimmed().split(separators);
}

// Guards the case where the joined list is only whitespace.
QString orEmptyForm(const QString& value, const QString& emptyForm)
{
    return value.trimmed().isEmpty() ? emptyForm : value;
}

} // namespace

// Each entry must match one of the two patterns in full: four dotted parts from 0 to 255 without
// leading zeros plus an optional /1 to /32, or hexadecimal groups joined by colons plus an
// optional /1 to /128.
bool isValidIpEntry(const QString& entry)
{
    static const QRegularExpression v4(QStringLiteral(
        "^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\\.(25[0-5]|2["
        "0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?|0)(\\/([1-9]|[1-2][0-9]|3[0-"
        "2])){0,1}$"));
    static const QRegularExpression v6(QStringLiteral(
        "^(((?:[0-9A-Fa-f]{1,4}))*((?::[0-9A-Fa-f]{1,4}))*::((?:[0-9A-Fa-f]{1,4}))*((?::[0-9A-Fa-f]{1,4}))*|((?:[0-9A-Fa-f]"
        "{1,4}))((?::[0-9A-Fa-f]{1,4})){7})(\\/([1-9]|[1-9][0-9]|1[0-1][0-9]|12[0-8])){0,1}$"));
    return v4.match(entry).hasMatch() || v6.match(entry).hasMatch();
}

// Anything non-empty without a control code point below 32 or in 127 to 159 passes, so "abc*" is
// accepted.
bool isValidIdEntry(const QString& entry)
{
    if (entry.isEmpty()) {
        return false;
    }
    for (const char32_t c : entry.toUcs4()) {
        if (c < 32 || (c >= 127 && c <= 159)) {
            return false;
        }
    }
    return true;
}

std::optional<QString> ipListToStore(const QString& text, const QString& emptyForm, QString* invalid)
{
    if (text.trimmed().isEmpty()) {
        return emptyForm;
    }
    const QStringList list = pieces(text);
    for (const QString& piece : list) {
        if (!isValidIpEntry(piece)) {
            *invalid = piece;
            return std::nullopt;
        }
    }
    return orEmptyForm(list.join(u','), emptyForm);
}

std::optional<QString> idListToStore(const QString& text, const QString& emptyForm, QString* invalid)
{
    if (text.trimmed().isEmpty()) {
        return emptyForm;
    }
    QStringList list = pieces(text);
    // Empty pieces are dropped first, so ",abc,,def" is stored as "abc,def".
    list.removeAll(QString());
    for (const QString& piece : list) {
        if (!isValidIdEntry(piece)) {
            *invalid = piece;
            return std::nullopt;
        }
    }
    return orEmptyForm(list.join(u','), emptyForm);
}

} // namespace whitelist_rules

void changeWhiteList(WindowContext& ctx, std::function<void()> onChanged)
{
    openWhitelist(ctx,
                  {QStringLiteral("whitelist"), QStringLiteral("IP Whitelisting"),
                   {QStringLiteral("whitelist_sep"), QStringLiteral("whitelist_cidr_tip")}, true},
                  std::move(onChanged));
}

void changeIdWhiteList(WindowContext& ctx, std::function<void()> onChanged)
{
    openWhitelist(ctx,
                  {QStringLiteral("id-whitelist"), QStringLiteral("ID whitelisting"),
                   {QStringLiteral("whitelist_sep"), QStringLiteral("id_whitelist_wildcard_tip"),
                    QStringLiteral("id_whitelist_caveat_tip")},
                   false},
                  std::move(onChanged));
}

void changeUnlockPinDialog(WindowContext& ctx, const QString& currentPin, std::function<void()> onChanged)
{
    // Read each time the dialog opens and used as both fields' maxLength.
    const int maxLength = int(ctx.engine().mainMaxEncryptLen());
    auto s = std::make_shared<PinState>();
    // Both fields start with the current PIN, so OK without edits submits it unchanged.
    s->pin.setText(currentPin);
    s->confirmation.setText(currentPin);
    DialogBuilder<bool> builder = [&ctx, s, maxLength, onChanged](const DialogSetState&, const DialogClose<bool>& close,
                                                                  QWidget*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("setPinContent"));
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 12);
        s->pinField = new DialogTextField(
            &s->pin, {.title = QStringLiteral("PIN"), .obscureText = true, .maxLength = maxLength}, content);
        s->pinField->setObjectName(QStringLiteral("pinField"));
        s->confirmationField = new DialogTextField(
            &s->confirmation,
            {.title = translate(ctx, QStringLiteral("Confirmation")), .obscureText = true, .maxLength = maxLength}, content);
        s->confirmationField->setObjectName(QStringLiteral("confirmationField"));
        col->addWidget(s->pinField);
        col->addWidget(s->confirmationField);
        focusSoon(s->pinField->lineEdit());
        auto submit = [&ctx, s, onChanged, close] { submitPin(ctx, s, onChanged, close); };
        return okCancelDialog(ctx, dialogTitle(ctx, QStringLiteral("Set PIN")), content, submit, close.asAction());
    };
    showGlobalDialog<bool>(ctx, std::move(builder), QStringLiteral("Failed to show the PIN dialog: "));
}

// Compares the trimmed typed text with pin exactly as given. Example: pin "1234" and typed " 1234
// " unlock; a mismatch shows "Wrong PIN" and keeps the dialog open.
void checkUnlockPinDialog(WindowContext& ctx, const QString& pin, std::function<void()> onUnlocked)
{
    struct State {
        TextEditingController typed;
        QPointer<PasswordWidget> field;
    };
    auto s = std::make_shared<State>();
    DialogBuilder<bool> builder = [&ctx, s, pin, onUnlocked](const DialogSetState&, const DialogClose<bool>& close,
                                                             QWidget*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("checkPinContent"));
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 12);
        s->field = new PasswordWidget(ctx, &s->typed, true, QString(), std::nullopt, QStringLiteral("PIN"), content);
        s->field->setObjectName(QStringLiteral("pinCheckField"));
        // The PIN is never shown.
        s->field->visibilityToggle()->hide();
        col->addWidget(s->field);
        auto submit = [&ctx, s, pin, onUnlocked, close] {
            if (s->typed.text().trimmed() == pin) {
                if (onUnlocked) {
                    onUnlocked();
                }
                close(true);
            } else if (s->field) {
                s->field->setErrorText(translate(ctx, QStringLiteral("Wrong PIN")));
            }
        };
        // Shown without a title.
        return okCancelDialog(ctx, nullptr, content, submit, close.asAction());
    };
    showGlobalDialog<bool>(ctx, std::move(builder), QStringLiteral("Failed to show the PIN check: "));
}

void changeIdDialog(WindowContext& ctx)
{
    auto s = std::make_shared<ChangeIdState>();
    DialogBuilder<bool> builder = [&ctx, s](const DialogSetState&, const DialogClose<bool>& dialogClose, QWidget*) {
        // Closing by any way ends the poll.
        DialogClose<bool> close([s, dialogClose](std::optional<bool> r) {
            s->closed = true;
            dialogClose.close(r);
        });
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("changeIdContent"));
        // Also marks closed when the content is destroyed without the wrapper being called.
        QObject::connect(content, &QObject::destroyed, [s] { s->closed = true; });
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(tipText(ctx, QStringLiteral("id_change_tip"), content));
        col->addSpacing(12);
        auto* row = new QHBoxLayout;
        s->field = new DialogTextField(&s->text,
                                       {.title = translate(ctx, QStringLiteral("Your new ID")), .maxLength = kIdMaxLength},
                                       content);
        s->field->setObjectName(QStringLiteral("idField"));
        row->addWidget(s->field, 1);
        s->counter = new QLabel(content);
        s->counter->setObjectName(QStringLiteral("idCounter"));
        row->addWidget(s->counter, 0, Qt::AlignTop);
        col->addLayout(row);
        col->addSpacing(8);
        auto* chips = new QHBoxLayout;
        chips->setSpacing(6);
        // Cleared first so chips stay paired index by index with rules if the builder runs again
        // on the same state.
        s->chips.clear();
        for (const auto& rule : s->rules) {
            auto* chip = new QLabel(rule->translatedName(ctx), content);
            chip->setObjectName(QStringLiteral("ruleChip"));
            chip->setTextFormat(Qt::PlainText);
            s->chips << chip;
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        col->addLayout(chips);
        s->progress = dialogProgress(content);
        col->addWidget(s->progress);
        // Paints the counter and chips for the empty start text before any edit.
        showIdRules(*s);
        // The connection lives on s->text, which s owns; a strong capture would let s keep itself
        // alive. The content context also ends the connection with the dialog.
        std::weak_ptr<ChangeIdState> weak = s;
        QObject::connect(&s->text, &TextEditingController::changed, content, [weak] {
            if (auto st = weak.lock()) {
                // Any edit clears the previous error message.
                setIdMessage(*st, QString());
                showIdRules(*st);
            }
        });
        focusSoon(s->field->lineEdit());
        auto submit = [&ctx, s, close] { submitId(ctx, s, close); };
        return okCancelDialog(ctx, dialogTitle(ctx, QStringLiteral("Change ID")), content, submit, close.asAction());
    };
    showGlobalDialog<bool>(ctx, std::move(builder), QStringLiteral("Failed to show the ID dialog: "));
}
