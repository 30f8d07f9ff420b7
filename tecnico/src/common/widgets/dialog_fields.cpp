/*
 * Builds the dialog input controls: a titled line edit with an optional helper and a plain-text
 * error line, a password wrapper that switches masking and its eye icon, and two verification-code
 * fields. Text reaches the caller's TextEditingController through bindTextField, with an optional
 * formatter such as digitsOnlyFormatter applied to each edit. A code field watches the controller
 * and calls its handler only when the trimmed text changes; the CodeField subclasses then emit
 * changed and check length and digits, setting the field's own error, emitting ready, or clearing
 * that error. A caller's error is shown instead of the own one while it is set. Each
 * DialogTextField takes the focus on its first show, and the wrappers repeat the request 50 ms
 * later through a single-shot timer that their destructors stop.
 */
#include "common/widgets/dialog_fields.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/text_editing_controller.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/window_context.h"

namespace {

constexpr int kFocusDelayMs = 50;
// Both code kinds are complete at exactly this many characters.
constexpr int kCodeLength = 6;

// In the window's theme, not the widget's: a dialog's content is built before it joins the window.
QIcon icon(const QString& name, WindowContext& ctx)
{
    // The colour is read once per call, so a theme change needs a rebuilt icon, as applyVisibility
    // does for the toggle.
    return QIcon(app_icons::pixmap(name, MyTheme::colors(ctx.theme().isDark()).text, 20, 2.0));
}

// Asks for the focus once, 50 ms after the first show; the timer dies with its owner.
QTimer* focusSoon(QWidget* owner, QWidget* target)
{
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    // With target as the connection's context, the connection goes away if the target is destroyed
    // before the timer fires.
    QObject::connect(timer, &QTimer::timeout, target, [target] { target->setFocus(Qt::OtherFocusReason); });
    timer->start(kFocusDelayMs);
    return timer;
}

bool allDigits(const QString& text)
{
    // Only ASCII 0 to 9 count; an empty text counts as all digits.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

// The old value is ignored, and any selected range collapses to a cursor.
TextEditingValue digitsOnlyFormatter(const TextEditingValue& /*oldValue*/, const TextEditingValue& newValue)
{
    TextEditingValue out;
    int cursor = newValue.selectionExtent;
    int removedBeforeCursor = 0;
    for (int i = 0; i < newValue.text.size(); ++i) {
        const QChar c = newValue.text.at(i);
        if (c >= u'0' && c <= u'9') {
            out.text += c;
        } else if (i < cursor) {
            ++removedBeforeCursor;
        }
    }
    // The cursor moves back by the characters dropped before it; a negative cursor goes to the
    // end. Example: "12a3" with the cursor at 3, just after the 'a', gives "123" with the cursor
    // at 2, still before the '3'.
    const int at = cursor < 0 ? int(out.text.size()) : std::max(0, cursor - removedBeforeCursor);
    out.selectionBase = at;
    out.selectionExtent = at;
    return out;
}

DialogTextField::DialogTextField(TextEditingController* controller, DialogTextFieldOptions options, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* title = new QLabel(options.title, this);
    title->setObjectName(QStringLiteral("dialogFieldTitle"));
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("dialogFieldEdit"));
    m_edit->setInputMethodHints(options.inputHints);
    if (options.hintText) {
        m_edit->setPlaceholderText(*options.hintText);
    }
    if (!options.prefixIcon.isNull()) {
        m_edit->addAction(options.prefixIcon, QLineEdit::LeadingPosition);
    }
    if (options.maxLength) {
        m_edit->setMaxLength(*options.maxLength);
    }
    // Called after the hints are set, because setObscureText adds its hints to the current ones.
    setObscureText(options.obscureText);
    // The title's mnemonic moves the focus to the edit.
    title->setBuddy(m_edit);
    if (options.suffixButton) {
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_edit, 1);
        // The button is reparented to this field and sits to the right of the edit, which takes
        // all the stretch.
        options.suffixButton->setParent(this);
        row->addWidget(options.suffixButton);
        column->addLayout(row);
    } else {
        column->addWidget(m_edit);
    }
    bindTextField(m_edit, controller, options.inputFormatter);

    if (options.helperText) {
        auto* helper = new QLabel(*options.helperText, this);
        helper->setObjectName(QStringLiteral("dialogFieldHelper"));
        helper->setTextFormat(Qt::PlainText);
        helper->setWordWrap(true);
        helper->setMaximumHeight(helper->fontMetrics().lineSpacing() * 8);
        column->addWidget(helper);
    }
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("dialogFieldError"));
    // Errors may carry servers' texts: shown as they came, never as markup, and copyable.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextRole(m_error, TextRole::error);
    // Hidden until setErrorText gets a value.
    m_error->hide();
    // Full width, so a long message wraps to as many lines as it needs.
    column->addWidget(m_error);
    setErrorText(options.errorText);
}

void DialogTextField::setErrorText(const std::optional<QString>& text)
{
    m_error->setText(text.value_or(QString()));
    // An empty optional hides the line; an empty string still shows it, blank.
    m_error->setVisible(text.has_value());
}

std::optional<QString> DialogTextField::errorText() const
{
    // Read from the label's own hidden flag, so the error is returned even while the dialog is not
    // shown.
    if (m_error->isHidden()) {
        return std::nullopt;
    }
    return m_error->text();
}

void DialogTextField::setObscureText(bool obscure)
{
    m_edit->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    m_edit->setStyleSheet(obscure ? QStringLiteral("lineedit-password-character: 8226;") : QString());
    // No substitutions or suggestions in a masked text.
    m_edit->setInputMethodHints(obscure ? (m_edit->inputMethodHints() | Qt::ImhHiddenText | Qt::ImhNoPredictiveText)
                                        : (m_edit->inputMethodHints() & ~Qt::ImhHiddenText));
}

void DialogTextField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only on the first show; later shows leave the focus where it is.
    if (!m_focused) {
        m_focused = true;
        m_edit->setFocus(Qt::OtherFocusReason);
    }
}

PasswordWidget::PasswordWidget(WindowContext& ctx, TextEditingController* controller, bool autoFocus,
                               std::optional<QString> hintText, std::optional<QString> errorText,
                               std::optional<QString> title, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_autoFocus(autoFocus)
{
    // Created without a parent, since DialogTextField takes it as the suffix button; with no focus
    // policy, a click leaves the focus in the edit.
    auto* toggle = new QToolButton();
    toggle->setObjectName(QStringLiteral("passwordVisibility"));
    toggle->setAutoRaise(true);
    toggle->setFocusPolicy(Qt::NoFocus);
    m_toggle = toggle;
    DialogTextFieldOptions o;
    o.title = translate(ctx, title.value_or(QStringLiteral("Password")));
    o.hintText = translate(ctx, hintText.value_or(QStringLiteral("Enter your password")));
    o.errorText = std::move(errorText);
    o.prefixIcon = icon(QStringLiteral("lock"), ctx);
    o.suffixButton = toggle;
    o.obscureText = true;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_field = new DialogTextField(controller, std::move(o), this);
    column->addWidget(m_field);
    connect(toggle, &QToolButton::clicked, this, [this] {
        m_visible = !m_visible;
        applyVisibility();
    });
    // The toggle's icon is rebuilt on a theme change; the mask is reapplied with it.
    connect(&ctx.theme(), &WindowTheme::changed, this, &PasswordWidget::applyVisibility);
    // Starts masked, since m_visible is false.
    applyVisibility();
}

PasswordWidget::~PasswordWidget()
{
    // The QPointer is null if the timer has already been deleted. Children are deleted only later,
    // in QWidget's destructor, so m_field is still valid here.
    if (m_focusTimer) {
        m_focusTimer->stop();
    }
    m_field->lineEdit()->clearFocus();
}

void PasswordWidget::applyVisibility()
{
    // m_visible true means plain text.
    m_field->setObscureText(!m_visible);
    m_toggle->setIcon(icon(m_visible ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), m_ctx));
}

void PasswordWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        // The delayed request is made only on the first show, and only when autoFocus was asked
        // for.
        if (m_autoFocus) {
            m_focusTimer = focusSoon(this, m_field->lineEdit());
        }
    }
}

DialogVerificationCodeField::DialogVerificationCodeField(TextEditingController* controller,
                                                         DialogTextFieldOptions options,
                                                         std::function<void(DialogVerificationCodeField&)> onChanged,
                                                         QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_onChanged(std::move(onChanged))
    , m_callerError(options.errorText)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_field = new DialogTextField(controller, std::move(options), this);
    column->addWidget(m_field);
    connect(controller, &TextEditingController::changed, this, [this] {
        const QString trimmed = m_controller->text().trimmed();
        // Whitespace-only edits are ignored: "123" to "123 " calls nothing. m_lastTrimmed starts
        // empty, so typing only spaces into an empty field calls nothing either.
        if (trimmed == m_lastTrimmed) {
            return;
        }
        if (m_onChanged) {
            m_onChanged(*this);
        }
        m_lastTrimmed = trimmed;
    });
    // Shows the caller's initial error, if any.
    refresh();
}

DialogVerificationCodeField::~DialogVerificationCodeField()
{
    if (m_focusTimer) {
        m_focusTimer->stop();
    }
    m_field->lineEdit()->clearFocus();
}

void DialogVerificationCodeField::setCallerError(const std::optional<QString>& text)
{
    m_callerError = text;
    refresh();
}

void DialogVerificationCodeField::setOwnError(const std::optional<QString>& text)
{
    m_ownError = text;
    refresh();
}

void DialogVerificationCodeField::refresh()
{
    // Example: with caller error "wrong code" and an own length error set, the caller's shows;
    // clearing the caller's brings the own one back.
    m_field->setErrorText(m_callerError ? m_callerError : m_ownError);
}

void DialogVerificationCodeField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        // Code fields always ask for the delayed focus, unlike PasswordWidget.
        m_focusTimer = focusSoon(this, m_field->lineEdit());
    }
}

CodeField::CodeField(TextEditingController* controller, QString ownMessage, DialogTextFieldOptions options,
                     QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_ownMessage(std::move(ownMessage))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_code = new DialogVerificationCodeField(
        controller, std::move(options),
        [this](DialogVerificationCodeField& f) {
            // changed is emitted before the rule runs, so its listeners run before any ready.
            Q_EMIT changed();
            checkCode(f);
        },
        this);
    column->addWidget(m_code);
}

QString CodeField::text() const
{
    // Untrimmed, so the length checks count spaces: " abcde" makes an e-mail code ready.
    return m_controller->text();
}

namespace {

DialogTextFieldOptions twoFactorOptions(WindowContext& ctx, std::optional<QString> errorText, std::optional<QString> title)
{
    DialogTextFieldOptions o;
    // A given title is shown as is; only the default is translated.
    o.title = title.value_or(translate(ctx, QStringLiteral("2FA code")));
    o.errorText = std::move(errorText);
    o.inputHints = Qt::ImhDigitsOnly;
    // Non-digits are stripped as typed or pasted, and no maximum length is set, so a seventh digit
    // can still arrive.
    o.inputFormatter = digitsOnlyFormatter;
    return o;
}

DialogTextFieldOptions emailCodeOptions(WindowContext& ctx, std::optional<QString> errorText)
{
    DialogTextFieldOptions o;
    o.title = translate(ctx, QStringLiteral("Verification code"));
    o.helperText = translate(ctx, QStringLiteral("verification_tip"));
    o.errorText = std::move(errorText);
    o.inputHints = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    return o;
}

} // namespace

Dialog2FaField::Dialog2FaField(WindowContext& ctx, TextEditingController* controller, std::optional<QString> errorText,
                               std::optional<QString> title, QWidget* parent)
    : CodeField(controller, translate(ctx, QStringLiteral("2FA code must be 6 digits.")),
                twoFactorOptions(ctx, std::move(errorText), std::move(title)), parent)
{
}

bool Dialog2FaField::isAllDigits() const
{
    return allDigits(text());
}

bool Dialog2FaField::isReady() const
{
    // Ready only at exactly six ASCII digits.
    return text().size() == kCodeLength && isAllDigits();
}

void Dialog2FaField::checkCode(DialogVerificationCodeField& field)
{
    // Example: seven digits set the own error, six emit ready, fewer clear the own error if one is
    // set; an empty text counts as digits and also clears it.
    if (text().size() > kCodeLength || !isAllDigits()) {
        field.setOwnError(m_ownMessage);
    } else if (isReady()) {
        Q_EMIT ready();
    } else if (field.ownError()) {
        field.setOwnError(std::nullopt);
    }
}

DialogEmailCodeField::DialogEmailCodeField(WindowContext& ctx, TextEditingController* controller,
                                           std::optional<QString> errorText, QWidget* parent)
    : CodeField(controller, translate(ctx, QStringLiteral("Email verification code must be 6 characters.")),
                emailCodeOptions(ctx, std::move(errorText)), parent)
{
}

bool DialogEmailCodeField::isReady() const
{
    // Any six characters, spaces included.
    return text().size() == kCodeLength;
}

void DialogEmailCodeField::checkCode(DialogVerificationCodeField& field)
{
    // The same ladder by length only: over six sets the own error, six emits ready, fewer clear
    // the own error.
    if (text().size() > kCodeLength) {
        field.setOwnError(m_ownMessage);
    } else if (text().size() == kCodeLength) {
        Q_EMIT ready();
    } else if (field.ownError()) {
        field.setOwnError(std::nullopt);
    }
}
