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
// percent-decoded and in any letter case.
QString redactParameters(const QString& text)
{
    static const QRegularExpression parameter(QStringLiteral(R"re((^|[?&;\s])([^=?&;#\s]+)=([^&#\s]+))re"));
    QString out;
    qsizetype last = 0;
    for (auto it = parameter.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = QUrl::fromPercentEncoding(m.captured(2).toUtf8()).toLower();
        if ((name != QLatin1String("password") && name != QLatin1String("conntoken")) || m.captured(3) == QLatin1String("***")) {
            continue;
        }
        out += text.mid(last, m.capturedStart(3) - last) + QStringLiteral("***");
        last = m.capturedEnd(3);
    }
    return last == 0 ? text : out + text.mid(last);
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
