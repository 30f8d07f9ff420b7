// The rules a new password is checked against, and its strength.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <memory>

class WindowContext;

// A rule's name is a text key the dialog translates; validate takes the whole text.
class ValidationRule {
public:
    virtual ~ValidationRule() = default;
    virtual QString name() const = 0;
    virtual bool validate(const QString& text) const = 0;
    // What the user is shown: the name translated.
    virtual QString translatedName(WindowContext& ctx) const;
};

// The expression matches somewhere in a non-empty text (\w is ASCII only).
class RegexValidationRule final : public ValidationRule {
public:
    RegexValidationRule(QString nameKey, const QString& pattern)
        : m_name(std::move(nameKey))
        , m_pattern(pattern)
    {
    }
    QString name() const override { return m_name; }
    bool validate(const QString& text) const override;

private:
    QString m_name;
    QRegularExpression m_pattern;
};

// minimum <= length <= maximum, in UTF-16 units as the ID field counts them.
class LengthRangeValidationRule final : public ValidationRule {
public:
    LengthRangeValidationRule(int minimum, int maximum)
        : m_minimum(minimum)
        , m_maximum(maximum)
    {
    }
    QString name() const override { return QStringLiteral("length %min% to %max%"); }
    bool validate(const QString& text) const override { return text.size() >= m_minimum && text.size() <= m_maximum; }
    // The translation with the two numbers put in.
    QString translatedName(WindowContext& ctx) const override;

private:
    int m_minimum;
    int m_maximum;
};

// A character 0 to 9.
class DigitValidationRule final : public ValidationRule {
public:
    QString name() const override { return QStringLiteral("digit"); }
    bool validate(const QString& text) const override;
};

// A character, of any script, that is its own upper-case form and differs from its lower-case form.
class UppercaseValidationRule final : public ValidationRule {
public:
    QString name() const override { return QStringLiteral("uppercase"); }
    bool validate(const QString& text) const override;
};

class LowercaseValidationRule final : public ValidationRule {
public:
    QString name() const override { return QStringLiteral("lowercase"); }
    bool validate(const QString& text) const override;
};

// At least `minimum` characters (code points); named "length>=" and the minimum.
class MinCharactersValidationRule final : public ValidationRule {
public:
    explicit MinCharactersValidationRule(int minimum)
        : m_minimum(minimum)
    {
    }
    QString name() const override { return QStringLiteral("length>=%1").arg(m_minimum); }
    bool validate(const QString& text) const override;

private:
    int m_minimum;
};

// Digit, upper case, lower case, at least 8 characters: the permanent password's rules in order.
QList<std::shared_ptr<const ValidationRule>> permanentPasswordRules();

// The estimator's strength of a password between 0 (weakest) and 1; 0 for the empty text.
double passwordStrength(const QString& password);
