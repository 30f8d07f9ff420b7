// Strict reads of JSON objects: a missing key, a null or a value of another type is an error,
// where QJsonValue would quietly give 0 or "".
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

class JsonTypeError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace checkedjson {

// A whole number that fits in 64 bits.
qint64 requireInteger(const QJsonObject& o, const QString& key);
// A whole number that fits in 32 bits.
int requireInt(const QJsonObject& o, const QString& key);
QString requireString(const QJsonObject& o, const QString& key);
QJsonArray requireArray(const QJsonObject& o, const QString& key);
// The value itself must be an object; `what` names it in the error.
QJsonObject requireObject(const QJsonValue& v, const QString& what);
// The value as text for messages: a text as it is, an array or object as compact JSON, anything
// else as its variant text.
QString textForm(const QJsonValue& v);
// The text must decode to a JSON object.
QJsonObject parseObject(const QByteArray& text, const QString& what);
// The text must decode to a JSON array.
QJsonArray parseArray(const QByteArray& text, const QString& what);

// For texts whose numbers must be written with a fraction or an exponent ("3.0", not "3"), which
// QJsonDocument cannot tell apart: the text must decode to an object, and every integer literal
// in it reads as an object of its own, so requireFloat refuses it.
QJsonObject parseObjectKeepingLiterals(const QByteArray& text, const QString& what);
// A number written as a floating literal, in an object from parseObjectKeepingLiterals.
double requireFloat(const QJsonObject& o, const QString& key);
// The shortest text that reads back as the same double, always as a floating literal ("-140.0",
// "0.25", "1e+21"); "NaN", "Infinity" and "-Infinity", which no JSON reader takes, for the others.
QString floatText(double v);

// A start argument's optional values: none when the key is absent or holds another type.
std::optional<int> optionalInt(const QJsonObject& o, const char* key);
std::optional<QString> optionalText(const QJsonObject& o, const char* key);
std::optional<bool> optionalBool(const QJsonObject& o, const char* key);

} // namespace checkedjson
