#pragma once

#include <QString>

// A text made fit for a log: the values of "password" and "connToken" become "***" where the
// text holds them as JSON keys (also inside a JSON text that is itself a JSON string), as
// "key: value" map entries, as URL query parameters, and the argument after "--password".
QString redactSecrets(const QString& text);
