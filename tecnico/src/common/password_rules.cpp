/*
 * Implements the password rules declared in the header, plus a strength score. The character rules
 * walk the text as Unicode code points, so a character outside the Basic Multilingual Plane counts
 * once. permanentPasswordRules returns new shared instances in display order. passwordStrength
 * scales the zxcvbn entropy estimate into the range 0 to 1.
 */
#include "common/password_rules.h"

#include <QChar>

#include <algorithm>

#include <zxcvbn.h>

#include "common/translate.h"

namespace {

// The estimate's entropy at which a password counts as fully strong: 2^60 guesses.
constexpr double kFullStrengthBits = 60.0;

template <typename Pred>
bool anyCodePoint(const QString& text, Pred pred)
{
    // toUcs4 combines surrogate pairs, so an emoji is one point rather than two UTF-16 units.
    const QList<uint> points = text.toUcs4();
    return std::any_of(points.begin(), points.end(), pred);
}

} // namespace

QString ValidationRule::translatedName(WindowContext& ctx) const
{
    return translate(ctx, name());
}

bool RegexValidationRule::validate(const QString& text) const
{
    // The empty text fails even for a pattern that matches empty.
    return !text.isEmpty() && m_pattern.match(text).hasMatch();
}

QString LengthRangeValidationRule::translatedName(WindowContext& ctx) const
{
    // Both placeholders are filled after translation, so a translation may place them in any
    // order.
    return translate(ctx, name())
        .replace(QStringLiteral("%min%"), QString::number(m_minimum))
        .replace(QStringLiteral("%max%"), QString::number(m_maximum));
}

bool DigitValidationRule::validate(const QString& text) const
{
    return anyCodePoint(text, [](uint c) { return c >= '0' && c <= '9'; });
}

bool UppercaseValidationRule::validate(const QString& text) const
{
    // Example: 'A' is its own upper form and differs from 'a', so it counts; '1' equals both its
    // forms and counts for neither rule.
    return anyCodePoint(text, [](uint c) { return QChar::toUpper(c) == c && QChar::toLower(c) != c; });
}

bool LowercaseValidationRule::validate(const QString& text) const
{
    return anyCodePoint(text, [](uint c) { return QChar::toLower(c) == c && QChar::toUpper(c) != c; });
}

bool MinCharactersValidationRule::validate(const QString& text) const
{
    // Counts code points, not UTF-16 units: a single emoji adds one toward the minimum.
    return text.toUcs4().size() >= m_minimum;
}

QList<std::shared_ptr<const ValidationRule>> permanentPasswordRules()
{
    return {std::make_shared<DigitValidationRule>(), std::make_shared<UppercaseValidationRule>(),
            std::make_shared<LowercaseValidationRule>(), std::make_shared<MinCharactersValidationRule>(8)};
}

double passwordStrength(const QString& password)
{
    if (password.isEmpty()) {
        return 0.0;
    }
    const QByteArray utf8 = password.toUtf8();
    // The estimate comes back in bits of entropy.
    const double bits = ZxcvbnMatch(utf8.constData(), nullptr, nullptr);
    // Example: 30 bits gives 0.5, and 75 bits is clamped to 1.
    return std::clamp(bits / kFullStrengthBits, 0.0, 1.0);
}
