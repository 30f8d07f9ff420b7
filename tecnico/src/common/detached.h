#pragma once

#include <QString>

#include <QCoro/QCoroTask>

// Runs work without waiting for it. A failure is written to the debug log as the prefix
// followed by the error ("Failed to ...: <error>"); nothing reaches the caller.
void runDetached(QCoro::Task<void> task, QString failurePrefix);
