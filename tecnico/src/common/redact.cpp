#include "common/redact.h"

#include <QRegularExpression>
#include <QUrl>

#include <array>

namespace {

struct Rule {
    QRegularExpression pattern;
    // The text that replaces the match: the groups around the secret kept, "***" between.
    const char* replacement;
};

// Applied in order: the quoted forms first, so the looser forms never see a JSON value.
const std::array<Rule, 7>& rules()
{
    static const std::array<Rule, 7> r = {{
        // "password": "value", with JSON escapes inside the value.
        {QRegularExpression(QStringLiteral(R"re(("(?:password|connToken)"\s*:\s*")(?:[^"\\]|\\.)*("))re")),
         "\\1***\\2"},
        // The same inside a JSON string: \"password\":\"value\".
        {QRegularExpression(
             QStringLiteral(R"re((\\"(?:password|connToken)\\"\s*:\s*\\")(?:\\\\(?:\\.|[^\\"])|[^\\"]|\\[^\\"])*(\\"))re")),
         "\\1***\\2"},
        // "password": 123 and other values that are not texts.
        {QRegularExpression(QStringLiteral(R"re(("(?:password|connToken)"\s*:\s*)(?!["\s])[^,}\]\s]+)re")), "\\1***"},
        // ["--password", "value"]
        {QRegularExpression(QStringLiteral(R"re(("--password"\s*,\s*")(?:[^"\\]|\\.)*("))re")), "\\1***\\2"},
        // --password "value" and --password="value"
        {QRegularExpression(QStringLiteral(R"re((--password(?:=|\s+)")(?:[^"\\]|\\.)*("))re")), "\\1***\\2"},
        // --password value, --password=value, [--password, value]
        {QRegularExpression(QStringLiteral(R"re((--password(?:=|\s+|,\s*))(?!\*\*\*)[^\s,\]"]+)re")), "\\1***"},
        // {password: value, id: 1}
        {QRegularExpression(QStringLiteral(R"re(((?:^|[{,(\s])(?:password|connToken)\s*:\s*)(?!\*\*\*)[^,})\]\n]+)re")),
         "\\1***"},
    }};
    return r;
}

// ?password=value&... and key=value lists. The name is compared as a link reader takes it:
// percent-decoded and in any letter case. In a query (after "?" or "&") the value ends where the
// link reader ends it, at the next "&" or the end, whatever it holds in between; a "#" is hidden
// with it, as one typed in the secret would otherwise show the rest. Elsewhere a blank ends it.
QString redactParameters(const QString& text)
{
    static const QRegularExpression parameter(QStringLiteral(R"re((^|[?&;\s])([^=?&;#\s]+)=)re"));
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    for (QRegularExpressionMatch m = parameter.match(text); m.hasMatch(); m = parameter.match(text, from)) {
        const qsizetype start = m.capturedEnd(0);
        qsizetype end = start;
        const QString separator = m.captured(1);
        if (separator == QLatin1String("?") || separator == QLatin1String("&")) {
            end = text.indexOf(QLatin1Char('&'), start);
            end = end < 0 ? text.size() : end;
        } else {
            while (end < text.size() && text.at(end) != QLatin1Char('&') && text.at(end) != QLatin1Char('#') &&
                   !text.at(end).isSpace()) {
                ++end;
            }
        }
        const QString name = QUrl::fromPercentEncoding(m.captured(2).toUtf8()).toLower();
        const bool secret = (name == QLatin1String("password") || name == QLatin1String("conntoken")) && end > start &&
                            QStringView(text).sliced(start, end - start) != QLatin1String("***");
        if (secret) {
            out += text.mid(copied, start - copied) + QStringLiteral("***");
            copied = end;
        }
        // A value that is no secret may still hold a parameter that is.
        from = secret ? end : start;
    }
    return copied == 0 ? text : out + text.mid(copied);
}

} // namespace

QString redactSecrets(const QString& text)
{
    QString out = text;
    for (const auto& rule : rules()) {
        out.replace(rule.pattern, QString::fromLatin1(rule.replacement));
    }
    return redactParameters(out);
}
