#include "common/checked_json.h"

#include <QJsonDocument>
#include <QJsonParseError>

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
    return "missing";
}

QJsonValue present(const QJsonObject& o, const QString& key, QJsonValue::Type type, const char* expected)
{
    const QJsonValue v = o.value(key);
    if (v.type() != type) {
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

} // namespace checkedjson
