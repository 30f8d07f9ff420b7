#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

// The console reads the server's records as JSON values by key; these give the two readings
// every page shares.

// The text form of a value: a text as it is, a whole number without a fraction, true/false,
// lists and objects as "[a, b]" and "{k: v}"; nothing (absent or null) gives "".
QString odTexto(const QJsonValue& valor);

// A flag counts as set when it is the boolean true or the number 1; anything else is unset.
bool odSim(const QJsonValue& valor);

// A record's id: a whole number; nothing for anything else (absent, null, text, fraction).
std::optional<qint64> odInteiro(const QJsonValue& valor);

// Any JSON value, scalars included; nothing when the text is not exactly one JSON value.
std::optional<QJsonValue> odLerJson(const QByteArray& texto);
