/*
 * Converts peer ids between typed and display form. White space is removed and a relay suffix is
 * set aside. A text that reads as a signed 64-bit integer is split into space-separated groups of
 * three from the right. The input formatter applies this on every edit and keeps the caret at the
 * same distance from the end.
 */
#include "common/formatter/id_formatter.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Decimal with an optional sign inside the signed 64-bit range, or "0x" hexadecimal of at most
// 64 bits, as the ids' own parser reads them.
bool isInt64(const QString& s)
{
    static const QRegularExpression shape(QStringLiteral("^[+-]?(?:0[xX][0-9a-fA-F]+|[0-9]+)$"));
    if (!shape.match(s).hasMatch()) {
        return false;
    }
    const qsizetype signLength = (s.startsWith(QLatin1Char('+')) || s.startsWith(QLatin1Char('-'))) ? 1 : 0;
    const QString body = s.mid(signLength);
    bool ok = false;
    if (body.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        body.mid(2).toULongLong(&ok, 16);
        return ok;
    }
    QString decimal = body;
    // Only a minus is put back: it lets the lower end of the range pass, since
    // "-9223372036854775808" fits while its magnitude alone does not.
    if (signLength && s.front() == QLatin1Char('-')) {
        decimal.prepend(QLatin1Char('-'));
    }
    decimal.toLongLong(&ok, 10);
    return ok;
}

} // namespace

QString trimID(const QString& id)
{
    QString out;
    out.reserve(id.size());
    for (const QChar c : id) {
        if (!c.isSpace()) {
            out.append(c);
        }
    }
    return out;
}

QString formatID(const QString& id)
{
    QString s = trimID(id);
    QString suffix;
    if (s.size() >= 2 && (s.endsWith(QLatin1String("\\r")) || s.endsWith(QLatin1String("/r")))) {
        suffix = s.right(2);
        s.chop(2);
    }
    if (!isInt64(s)) {
        // The id comes back as given, spaces included, not in its trimmed form.
        return id;
    }
    if (s.size() <= 3) {
        return s + suffix;
    }
    // Example: "1234567" has 7 characters, so the first group takes 1 and the result is "1 234
    // 567"; a sign counts as a character, so "-1234" gives "-1 234".
    qsizetype first = s.size() % 3;
    if (first == 0) {
        first = 3;
    }
    QString out = s.left(first);
    for (qsizetype i = first; i < s.size(); i += 3) {
        out += QLatin1Char(' ');
        out += s.mid(i, 3);
    }
    return out + suffix;
}

TextEditingValue IDTextInputFormatter::formatEditUpdate(const TextEditingValue& oldValue,
                                                        const TextEditingValue& newValue)
{
    if (newValue.text.isEmpty()) {
        TextEditingValue empty;
        empty.composingStart = newValue.composingStart;
        empty.composingEnd = newValue.composingEnd;
        return empty;
    }
    if (newValue.text == oldValue.text) {
        return newValue;
    }
    const QString formatted = formatID(newValue.text);
    const int fromEnd = static_cast<int>(newValue.text.size()) - newValue.selectionExtent;
    // Example: "1234" with the caret at 4 has fromEnd 0, so in "1 234" the caret goes to 5; with
    // the caret at 2 it goes to 3, still after the "2".
    const int caret = std::clamp(static_cast<int>(formatted.size()) - fromEnd, 0, static_cast<int>(formatted.size()));
    return TextEditingValue{.text = formatted,
                            .selectionBase = caret,
                            .selectionExtent = caret,
                            .composingStart = newValue.composingStart,
                            .composingEnd = newValue.composingEnd};
}
