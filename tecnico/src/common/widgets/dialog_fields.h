// The input controls every dialog shares: a labelled text field with an error line, a password
// field with a visibility toggle, and the two verification-code fields.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include "common/widgets/text_field_binding.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QTimer;
class TextEditingController;
class WindowContext;

struct DialogTextFieldOptions {
    // Texts as shown (callers translate).
    QString title;
    std::optional<QString> errorText{};
    std::optional<QString> hintText{};
    // Up to 8 lines under the field.
    std::optional<QString> helperText{};
    QIcon prefixIcon{};
    QAbstractButton* suffixButton = nullptr;
    bool obscureText = false;
    // The keyboard kind: only a hint on desktop; digits for code fields.
    Qt::InputMethodHints inputHints = Qt::ImhNone;
    TextInputFormatter inputFormatter{};
    std::optional<int> maxLength{};
};

class DialogTextField final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DialogTextField)
public:
    // The controller belongs to the caller and must outlive the field.
    DialogTextField(TextEditingController* controller, DialogTextFieldOptions options, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    // None hides the error line.
    void setErrorText(const std::optional<QString>& text);
    std::optional<QString> errorText() const;
    void setObscureText(bool obscure);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_edit;
    QLabel* m_error;
    bool m_focused = false;
};

// A password field: lock icon, eye toggle, masked until shown.
class PasswordWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasswordWidget)
public:
    // Title and hint are text keys ("Password", "Enter your password" when absent).
    PasswordWidget(WindowContext& ctx, TextEditingController* controller, bool autoFocus,
                   std::optional<QString> hintText = std::nullopt, std::optional<QString> errorText = std::nullopt,
                   std::optional<QString> title = std::nullopt, QWidget* parent = nullptr);
    ~PasswordWidget() override;

    DialogTextField* field() const { return m_field; }
    QAbstractButton* visibilityToggle() const { return m_toggle; }
    bool isTextVisible() const { return m_visible; }
    void setErrorText(const std::optional<QString>& text) { m_field->setErrorText(text); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyVisibility();

    WindowContext& m_ctx;
    DialogTextField* m_field;
    QAbstractButton* m_toggle;
    bool m_visible = false;
    bool m_autoFocus;
    bool m_shown = false;
    QPointer<QTimer> m_focusTimer;
};

// What a dialog reads of a code field.
class ValidationField {
public:
    virtual ~ValidationField() = default;
    virtual bool isReady() const = 0;
    virtual QString text() const = 0;
};

// A code field: reacts only to changes of the trimmed text, shows the caller's error before its
// own, and takes the focus 50 ms after it first shows.
class DialogVerificationCodeField final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DialogVerificationCodeField)
public:
    // The handler gets the field; it changes the own error with setOwnError.
    DialogVerificationCodeField(TextEditingController* controller, DialogTextFieldOptions options,
                                std::function<void(DialogVerificationCodeField&)> onChanged, QWidget* parent = nullptr);
    ~DialogVerificationCodeField() override;

    // The caller's error; shown instead of the own one while set.
    void setCallerError(const std::optional<QString>& text);
    const std::optional<QString>& ownError() const { return m_ownError; }
    // Sets the own error and shows what is due.
    void setOwnError(const std::optional<QString>& text);
    DialogTextField* field() const { return m_field; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    TextEditingController* m_controller;
    DialogTextField* m_field;
    std::function<void(DialogVerificationCodeField&)> m_onChanged;
    QString m_lastTrimmed;
    std::optional<QString> m_ownError;
    std::optional<QString> m_callerError;
    bool m_shown = false;
    QPointer<QTimer> m_focusTimer;
};

// What the two code fields share: the caller's controller, the field's own error message, the
// inner code field and the two signals.
class CodeField : public QWidget, public ValidationField {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodeField)
public:
    QString text() const override;
    void setErrorText(const std::optional<QString>& text) { m_code->setCallerError(text); }
    DialogVerificationCodeField* codeField() const { return m_code; }

Q_SIGNALS:
    // First on every change of the trimmed text.
    void changed();
    // The code became complete.
    void ready();

protected:
    CodeField(TextEditingController* controller, QString ownMessage, DialogTextFieldOptions options, QWidget* parent);
    // The kind's rule, after `changed`: its own error, ready, or neither.
    virtual void checkCode(DialogVerificationCodeField& field) = 0;

    TextEditingController* m_controller;
    QString m_ownMessage;

private:
    DialogVerificationCodeField* m_code;
};

// A two-factor code: digits only (typed or pasted), ready at exactly six.
class Dialog2FaField final : public CodeField {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Dialog2FaField)
public:
    // `title` as shown; none gives the translated "2FA code".
    Dialog2FaField(WindowContext& ctx, TextEditingController* controller, std::optional<QString> errorText = std::nullopt,
                   std::optional<QString> title = std::nullopt, QWidget* parent = nullptr);

    bool isAllDigits() const;
    bool isReady() const override;

protected:
    void checkCode(DialogVerificationCodeField& field) override;
};

// An e-mail verification code: any six characters.
class DialogEmailCodeField final : public CodeField {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DialogEmailCodeField)
public:
    DialogEmailCodeField(WindowContext& ctx, TextEditingController* controller,
                         std::optional<QString> errorText = std::nullopt, QWidget* parent = nullptr);

    bool isReady() const override;

protected:
    void checkCode(DialogVerificationCodeField& field) override;
};

// Keeps only the characters 0 to 9 of an edit, typed or pasted.
TextEditingValue digitsOnlyFormatter(const TextEditingValue& oldValue, const TextEditingValue& newValue);
