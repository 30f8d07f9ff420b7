// Waiting for work with a deadline on the window's clock, so tests move the time themselves.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <stdexcept>

class WindowClock;

// The deadline passed before the work completed; what() is the message given.
class ClockTimeoutError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Completes as the task does, or fails with ClockTimeoutError(message) after `ms` on the clock.
// The task itself keeps running when the deadline wins; its outcome is then dropped.
QCoro::Task<void> withClockTimeout(WindowClock& clock, QCoro::Task<void> task, int ms, QString message);
