// Before installing into a directory that already holds files the user confirms it; the
// current installation's own directory never asks.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class WindowContext;

// True when the directory exists, holds at least one entry and is not where the program is
// installed now. A file-system error (a path naming a file, no permission) throws
// std::filesystem::filesystem_error.
bool needsDirectoryWarning(WindowContext& ctx, const QString& path);

// True when installing into the path may go ahead: no warning needed, or "Continue" in the
// warning. An inspection error is shown as an error and answers false; so does a page that went.
QCoro::Task<bool> confirmInstallDirectory(WindowContext& ctx, QPointer<QWidget> page, QString path);

// The line under the path field: the warning when the directory needs one, the error when it
// could not be inspected, else nothing. Built anew for every path.
class InstallDirectoryWarning final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallDirectoryWarning)

public:
    InstallDirectoryWarning(WindowContext& ctx, const QString& directoryPath, QWidget* parent = nullptr);
    const QString& directoryPath() const { return m_path; }
    // The check's answer: true warning, false nothing; none when the check failed.
    std::optional<bool> needsWarning() const { return m_needsWarning; }

private:
    QString m_path;
    std::optional<bool> m_needsWarning;
};
