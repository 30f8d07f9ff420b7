#pragma once

#include <QString>

#include <QCoro/QCoroTask>

// Runs work without waiting for it. A failure is written to the debug log as the prefix
// followed by the error ("Failed to ...: <error>"); nothing reaches the caller.
void runDetached(QCoro::Task<void> task, QString failurePrefix);

// The same for work with a result nobody reads.
template <typename T>
void runDetached(QCoro::Task<T> task, QString failurePrefix)
{
    runDetached([](QCoro::Task<T> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task)),
                std::move(failurePrefix));
}

// Gives work queued on the event loop its turns until none is left (bounded), after the windows
// went: calls and dialogs still waiting then end on a later turn, and their frames unwind.
void finishQueuedWork();
