/*
 * Reads values from the engine's file events, which may come as decimal texts or as JSON numbers.
 * textForm turns any JSON value into text, and decimal parses a base-10 integer. intOf chains the
 * two, so "42" and 42 both give 42. realOf accepts a number or a numeric text, and requireBool
 * accepts only a real JSON bool.
 */
#include "models/file_model/event_values.h"

#include <QJsonDocument>

#include <cmath>

#include "common/checked_json.h"

namespace eventvalues {

QString textForm(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole values print with no fraction: 3.0 gives "3". Any other value prints with 17
        // significant digits, so 0.1 gives "0.10000000000000001".
        if (isWholeNumber(value)) {
            return QString::number(qint64(d));
        }
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        // Arrays and objects come back as compact JSON text, which intOf then rejects as not
        // decimal.
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // A missing key reads as Undefined and yields the empty string.
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

std::optional<qint64> decimal(const QString& text)
{
    bool ok = false;
    // Empty text, a fraction such as "3.5" or a value out of qint64 range leaves ok false and
    // gives none.
    const qint64 v = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<qint64> intOf(const QJsonObject& evt, const char* key)
{
    const QJsonValue v = evt.value(QLatin1String(key));
    if (v.isUndefined()) {
        return std::nullopt;
    }
    // A JSON 7.5 becomes "7.5" and gives none. A JSON true becomes "true" and also gives none.
    return decimal(textForm(v));
}

std::optional<double> realOf(const QJsonObject& evt, const char* key)
{
    const QJsonValue v = evt.value(QLatin1String(key));
    if (v.isDouble()) {
        return v.toDouble();
    }
    if (!v.isString()) {
        return std::nullopt;
    }
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    // Texts that parse to a non-finite value, such as "inf", are refused like unreadable ones.
    return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

bool isWholeNumber(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return false;
    }
    const double d = value.toDouble();
    // The magnitude bound keeps values at or above 9.007199254740992e15 off the integer path, so
    // those take the 17-digit form.
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.007199254740992e15;
}

bool requireBool(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool()) {
        // The exception names the key. A missing key and a value of any other type are refused
        // alike.
        throw JsonTypeError(std::string(key) + " is not a bool");
    }
    return v.toBool();
}

} // namespace eventvalues
