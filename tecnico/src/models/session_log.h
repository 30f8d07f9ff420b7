#pragma once

#include <QLoggingCategory>

// The session model's log ("ondaro.session").
Q_DECLARE_LOGGING_CATEGORY(lcSession)
