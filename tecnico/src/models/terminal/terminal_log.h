#pragma once

#include <QLoggingCategory>

// The terminal's lines; they begin with the class name in square brackets.
Q_DECLARE_LOGGING_CATEGORY(lcTerminal)
