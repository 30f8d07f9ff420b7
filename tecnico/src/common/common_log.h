#pragma once

#include <QLoggingCategory>

// The shared helpers of every window: options, translation, server configuration, utilities.
Q_DECLARE_LOGGING_CATEGORY(lcCommon)
