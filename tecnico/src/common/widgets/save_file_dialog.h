// The system's save-file dialog behind a small interface, found per window: a test registers
// one that answers a path or a cancel at once.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class WindowContext;

class SaveFileDialog : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SaveFileDialog)

public:
    using QObject::QObject;
    // The chosen path, or nothing when cancelled. `extensions` are the only ones offered
    // ("png"); the window's own dialog is window-modal and awaited without a nested loop.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName, QStringList extensions);

    // The registered dialog, else the system's.
    static SaveFileDialog& of(WindowContext& ctx);
};
