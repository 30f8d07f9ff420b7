// The system's directory picker behind a small interface, so tests choose for the user.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class WindowContext;

class DirectoryPicker : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectoryPicker)

public:
    using QObject::QObject;
    // The chosen directory; nothing when the user cancelled.
    virtual std::optional<QString> pickDirectory(const QString& title);

    // The window's picker: the registered one, else the system's.
    static DirectoryPicker& of(WindowContext& ctx);
};
