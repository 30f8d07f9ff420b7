#pragma once

#include <QLoggingCategory>

// The support desk console: its client and pages. Never logs a token or a password.
Q_DECLARE_LOGGING_CATEGORY(lcConsole)
