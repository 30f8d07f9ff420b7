#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// A whole number from an engine event: a JSON number without a fraction, or a text that is
// entirely a decimal integer (an optional sign and digits), within int's range. Anything else
// throws std::invalid_argument naming `what` and the text, never undefined behaviour.
int checkedWholeNumber(const QJsonValue& value, const char* what);
int checkedWholeNumber(const QString& text, const char* what);

// `d` as an int when it is finite, has no fraction and fits; nothing otherwise.
std::optional<int> wholeNumber(double d);
