// The software update from the release address to its end: the engine checks the address while
// a waiting dialog shows, the download dialog holds the progress view, and every failure ends in
// one error box. Also the installer's directory warning. All on the global bundle's dialogs.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <utility>

#include "common/detached.h"
#include "common/one_shot.h"

class WindowContext;

// Runs the flow; completes when it has reached one of its ends.
QCoro::Task<void> handleUpdate(WindowContext& ctx, QString updateUrl);

// The waiting dialog (tag "verifying-update"); completes when it closes.
QCoro::Task<void> showVerifyingUpdate(WindowContext& ctx);

// The one box for update failures: the error as text, the release address as link.
void showUpdateError(WindowContext& ctx, const QString& updateUrl, const QString& error);

// "Warning" with Cancel and Continue, or with `isError` "Error" with OK; true only for Continue.
QCoro::Task<bool> showDirectoryDialog(WindowContext& ctx, QString message, bool isError = false);

// The first of the two to complete decides: the result (or its failure), or nothing when the
// dialog closed first. No time-out: the user's close ends the wait.
template <typename T>
QCoro::Task<std::optional<T>> waitForUpdateVerification(QCoro::Task<T> result, QCoro::Task<void> dialogClosed)
{
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    OneShot<Outcome> first;
    auto takeResult = [](QCoro::Task<T> task, OneShot<Outcome> shot) -> QCoro::Task<void> {
        try {
            T value = co_await std::move(task);
            shot.set(Outcome{std::optional<T>(std::move(value)), nullptr});
        } catch (...) {
            shot.set(Outcome{std::nullopt, std::current_exception()});
        }
    };
    auto takeClose = [](QCoro::Task<void> task, OneShot<Outcome> shot) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            // A dialog that could not show counts as closed.
        }
        shot.set(Outcome{});
    };
    runDetached(takeResult(std::move(result), first), QStringLiteral("Failed to verify the update: "));
    runDetached(takeClose(std::move(dialogClosed), first), QStringLiteral("Failed to show the update dialog: "));
    Outcome outcome = co_await first.wait();
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::optional<T>(outcome.value);
}
