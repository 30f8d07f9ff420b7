/*
 * Provides JSON reading that throws JsonTypeError instead of silently defaulting. The require*
 * functions demand a key of an exact type. The parse* functions reject malformed text or the wrong
 * top-level kind. parseObjectKeepingLiterals pre-wraps integer literals, so that requireFloat can
 * reject a whole number written without a fraction or exponent.
 */
#include "common/checked_json.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <charconv>
#include <cmath>
#include <limits>

namespace checkedjson {

namespace {

const char* typeName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return "null";
    case QJsonValue::Bool:
        return "a bool";
    case QJsonValue::Double:
        return "a number";
    case QJsonValue::String:
        return "a string";
    case QJsonValue::Array:
        return "an array";
    case QJsonValue::Object:
        return "an object";
    case QJsonValue::Undefined:
        break;
    }
    // Undefined, the value of an absent key, is reported as "missing".
    return "missing";
}

QJsonValue present(const QJsonObject& o, const QString& key, QJsonValue::Type type, const char* expected)
{
    const QJsonValue v = o.value(key);
    if (v.type() != type) {
        // Example message: "port": expected an integer, found a string.
        throw JsonTypeError(QStringLiteral("\"%1\": expected %2, found %3")
                                .arg(key, QLatin1String(expected), QLatin1String(typeName(v)))
                                .toStdString());
    }
    return v;
}

QJsonDocument parse(const QByteArray& text, const QString& what)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        throw JsonTypeError(QStringLiteral("%1: %2").arg(what, error.errorString()).toStdString());
    }
    return doc;
}

// The key an integer literal is wrapped under; no JSON text of ours has a control character in a
// key.
const QString kIntegerLiteral = QStringLiteral(u"\u0001integer");

// Wraps every integer literal outside strings as {"\u0001integer": 3}.
QByteArray wrapIntegerLiterals(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size() + 64);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const qsizetype start = i;
            // Copies a string literal unchanged, skipping the character after each backslash so
            // that an escaped quote does not end it.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') {
                    ++i;
                }
            }
            out += text.mid(start, i - start + 1);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            qsizetype end = i;
            bool floating = false;
            // A literal with '.', 'e' or 'E' is kept as a number; anything else is wrapped, so -0
            // is an integer and 1e5 is not.
            while (end < text.size() && QByteArrayView("+-0123456789.eE").contains(text[end])) {
                floating = floating || text[end] == '.' || text[end] == 'e' || text[end] == 'E';
                ++end;
            }
            const QByteArray literal = text.mid(i, end - i);
            out += floating ? literal : QByteArray("{\"\\u0001integer\":") + literal + '}';
            // Resumes the outer loop at the first character after the literal.
            i = end - 1;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

qint64 requireInteger(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = present(o, key, QJsonValue::Double, "an integer");
    // Two sentinels, so a value equal to one of them still reads.
    const qint64 a = v.toInteger(std::numeric_limits<qint64>::min());
    const qint64 b = v.toInteger(std::numeric_limits<qint64>::max());
    if (a != b) {
        throw JsonTypeError(QStringLiteral("\"%1\": expected an integer, found %2")
                                .arg(key, QString::number(v.toDouble(), 'g', 17))
                                .toStdString());
    }
    return a;
}

int requireInt(const QJsonObject& o, const QString& key)
{
    const qint64 v = requireInteger(o, key);
    // Example: 3000000000 reads as an integer but is out of range for int.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        throw JsonTypeError(QStringLiteral("\"%1\": %2 is out of range").arg(key).arg(v).toStdString());
    }
    return int(v);
}

QString requireString(const QJsonObject& o, const QString& key)
{
    return present(o, key, QJsonValue::String, "a string").toString();
}

QJsonArray requireArray(const QJsonObject& o, const QString& key)
{
    return present(o, key, QJsonValue::Array, "an array").toArray();
}

QJsonObject requireObject(const QJsonValue& v, const QString& what)
{
    if (!v.isObject()) {
        throw JsonTypeError(
            QStringLiteral("%1: expected an object, found %2").arg(what, QLatin1String(typeName(v))).toStdString());
    }
    return v.toObject();
}

QJsonObject parseObject(const QByteArray& text, const QString& what)
{
    const QJsonDocument doc = parse(text, what);
    if (!doc.isObject()) {
        throw JsonTypeError(QStringLiteral("%1: expected an object").arg(what).toStdString());
    }
    return doc.object();
}

QJsonArray parseArray(const QByteArray& text, const QString& what)
{
    const QJsonDocument doc = parse(text, what);
    if (!doc.isArray()) {
        throw JsonTypeError(QStringLiteral("%1: expected an array").arg(what).toStdString());
    }
    return doc.array();
}

QJsonObject parseObjectKeepingLiterals(const QByteArray& text, const QString& what)
{
    return parseObject(wrapIntegerLiterals(text), what);
}

double requireFloat(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    // Only objects from parseObjectKeepingLiterals carry the marker key; a plain parsed object
    // never fails this check.
    if (v.isObject() && v.toObject().contains(kIntegerLiteral)) {
        throw JsonTypeError(QStringLiteral("\"%1\": expected a floating-point number, found an integer").arg(key).toStdString());
    }
    return present(o, key, QJsonValue::Double, "a floating-point number").toDouble();
}

QString floatText(double v)
{
    if (std::isnan(v)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(v)) {
        return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    char buf[64];
    // to_chars gives the shortest form that reads back exactly.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    QString s = QString::fromLatin1(buf, int(r.ptr - buf));
    // Marks whole values as floating: 3.0 prints as "3.0", while "1e+20" already has an exponent
    // and is kept.
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e'))) {
        s += QStringLiteral(".0");
    }
    return s;
}

std::optional<int> optionalInt(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? std::optional<int>(v.toInt()) : std::nullopt;
}

std::optional<QString> optionalText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<bool> optionalBool(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

} // namespace checkedjson

QString checkedjson::textForm(const QJsonValue& v)
{
    if (v.isString()) {
        return v.toString();
    }
    if (v.isArray()) {
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    }
    if (v.isObject()) {
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    // Numbers, booleans and null take QVariant's text form.
    return v.toVariant().toString();
}
