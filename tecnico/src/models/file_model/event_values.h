// Values of the engine's file events, which write numbers as decimal texts (and sometimes as
// JSON numbers): one reading for every handler.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace eventvalues {

// The value as text: a text itself, a whole number without a fraction, true/false; "" when
// missing.
QString textForm(const QJsonValue& value);
// A decimal integer, or none.
std::optional<qint64> decimal(const QString& text);
// The key's text form as a decimal integer; none when missing or not one.
std::optional<qint64> intOf(const QJsonObject& evt, const char* key);
// The key's text form as a real number; none when missing or not one.
std::optional<double> realOf(const QJsonObject& evt, const char* key);
bool isWholeNumber(const QJsonValue& value);
// Throws JsonTypeError unless the key holds a bool.
bool requireBool(const QJsonObject& o, const char* key);

} // namespace eventvalues
