#include "common/redact.h"

#include <QRegularExpression>

#include <array>

namespace {

struct Rule {
    QRegularExpression pattern;
    // The text that replaces the match: the groups around the secret kept, "***" between.
    const char* replacement;
};

// Applied in order: the quoted forms first, so the looser forms never see a JSON value.
const std::array<Rule, 8>& rules()
{
    static const std::array<Rule, 8> r = {{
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
        // ?password=value&... and key=value lists
        {QRegularExpression(QStringLiteral(R"re(((?:^|[?&;\s])(?:password|connToken)=)(?!\*\*\*)[^&#\s]+)re")),
         "\\1***"},
    }};
    return r;
}

} // namespace

QString redactSecrets(const QString& text)
{
    QString out = text;
    for (const auto& rule : rules()) {
        out.replace(rule.pattern, QString::fromLatin1(rule.replacement));
    }
    return out;
}
