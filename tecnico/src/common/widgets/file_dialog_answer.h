#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class QFileDialog;

// The file an opened file dialog was answered with, or nothing when it was cancelled or went
// without an answer (closed with its window). The dialog may delete itself on close: its answer
// is read inside its own signal, and the awaiting coroutine goes on from an object of its own,
// never from the dialog, so a deleted dialog cannot drop the resume.
QCoro::Task<std::optional<QString>> fileDialogAnswer(QFileDialog* dialog);
