/*
 * Rewrites text that comes from outside so that bidirectional controls, line separators and
 * control characters appear as visible escape marks. It then hands the result to Qt as plain text.
 * marked does the rewriting for every entry point. The plain* helpers keep Qt from reading markup
 * in a tooltip or a "&" as a shortcut on a button.
 */
#include "common/outside_text.h"

#include <QLabel>
#include <QTextDocument>

#include <algorithm>

namespace {

// The invisible marks that change the drawing order of the text around them.
bool isBidiControl(char16_t u)
{
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

bool isControl(char16_t u)
{
    // C0 controls, DEL and the C1 range.
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// Qt breaks a line at these as at "\n".
bool isLineSeparator(char16_t u)
{
    return u == 0x2028 || u == 0x2029;
}

QString hex(char16_t u, int digits)
{
    return QString::number(u, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

bool drawnAsMark(char16_t u)
{
    // Covers exactly the characters that marked escapes in one-line mode; the backslash, which
    // only the exact mode escapes, is left out.
    return isBidiControl(u) || isLineSeparator(u) || isControl(u);
}

QString marked(const QString& text, TextLines lines, bool exact)
{
    const bool one = lines == TextLines::one;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Bidi controls are escaped in every mode, but U+2028 and U+2029 only in one-line places,
        // where Qt would otherwise break the line.
        if (isBidiControl(u) || (one && isLineSeparator(u))) {
            out += QStringLiteral("\\u") + hex(u, 4);
        } else if (isControl(u)) {
            // Many-line places keep "\n", "\r" and "\t" as themselves; every other control falls
            // through to a mark.
            if (!one && (u == u'\n' || u == u'\r' || u == u'\t')) {
                out += c;
            } else if (u == u'\n') {
                out += QStringLiteral("\\n");
            } else if (u == u'\t') {
                out += QStringLiteral("\\t");
            } else {
                // Example: U+0000 becomes "\x00", and in a one-line place "\r" becomes "\x0D".
                out += QStringLiteral("\\x") + hex(u, 2);
            }
        } else if (exact && u == u'\\') {
            out += QStringLiteral("\\\\");
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

QString outsideText(const QString& text, TextLines lines)
{
    return marked(text, lines, false);
}

bool holdsMarks(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return drawnAsMark(c.unicode()); });
}

QString outsideTextExact(const QString& text)
{
    return marked(text, TextLines::one, true);
}

QString outsideToolTip(const QString& text, TextLines lines)
{
    return plainToolTip(outsideText(text, lines));
}

QString outsideButtonText(const QString& text)
{
    return plainButtonText(outsideText(text));
}

void setOutsideText(QLabel* label, const QString& text, TextLines lines)
{
    // The format is set before the text so that the text is never parsed as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(outsideText(text, lines));
}

QLabel* outsideLabel(const QString& text, QWidget* parent, TextLines lines)
{
    return plainLabel(outsideText(text, lines), parent);
}

QString plainToolTip(const QString& text)
{
    // Only text that Qt would take for rich text is converted, into markup that shows the
    // characters as written.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text;
}

QString plainButtonText(const QString& text)
{
    // "&&" draws a single "&"; for example, "A&B" becomes "A&&B".
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    // With a parent, the parent owns the label; without one, the caller does.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}
