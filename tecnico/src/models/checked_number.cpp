/*
 * Turns engine values into ints without any undefined conversion. wholeNumber accepts a double
 * only when it is finite, has no fraction and fits in int. The text overload of checkedWholeNumber
 * checks every character itself before converting through qlonglong. The JSON overload sends texts
 * to those text rules and numbers to wholeNumber, and every refusal goes through refuse.
 */
#include "models/checked_number.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Never returns, so callers need no value after calling it; the message ends with the offending
// text.
[[noreturn]] void refuse(const char* what, const QString& text)
{
    throw std::invalid_argument(std::string(what) + " is not a whole number: " + text.toStdString());
}

} // namespace

// NaN fails d == trunc(d), so it needs no separate test: 3.0 gives 3, while 2.5 and 3e9 give
// nothing.
std::optional<int> wholeNumber(double d)
{
    // Range first: converting an out-of-range double is undefined.
    if (std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<int>::min() &&
        d <= std::numeric_limits<int>::max()) {
        return int(d);
    }
    return std::nullopt;
}

int checkedWholeNumber(const QString& text, const char* what)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        ++i;
    }
    if (i == text.size()) {
        refuse(what, text);
    }
    // Nothing but an optional sign and at least one digit reaches the conversion, so "", "-" and "
    // 1" are all refused here.
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < QLatin1Char('0') || text[j] > QLatin1Char('9')) {
            refuse(what, text);
        }
    }
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    // toLongLong fails on digit runs too long for qlonglong, and the range test refuses
    // "3000000000", which fits qlonglong but not int.
    if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
        refuse(what, text);
    }
    return int(n);
}

int checkedWholeNumber(const QJsonValue& value, const char* what)
{
    if (value.isString()) {
        return checkedWholeNumber(value.toString(), what);
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (const std::optional<int> n = wholeNumber(d)) {
            return *n;
        }
        refuse(what, QString::number(d));
    }
    refuse(what, value.isUndefined() ? QStringLiteral("(absent)") : value.toVariant().toString());
}
