// The checks that keep a download inside the folder the technician chose: names that the
// peer sends become local names only when they are plain, valid names.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <stdexcept>

// A remote directory or local target that a download refuses; the message names it.
class DownloadPathError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DownloadPaths final {
public:
    DownloadPaths() = delete;

    // A name a download may create: not empty, ".", ".." or holding NUL, "/" or a control
    // character; on Windows also none of <>:"\|?*, no trailing "." or blank, and no device
    // name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension).
    static bool validName(const QString& name, bool isWindows);

    // The local folder for a remote directory below the remote root, built from `localBase`
    // in the local style. Throws DownloadPathError "Invalid download directory: <remoteDir>".
    static QString mapDirectory(const QString& remoteRoot, const QString& remoteDir, const QString& localBase,
                                bool localIsWindows, bool remoteIsWindows);

    // Every folder from below `root` down to `target` (this machine's paths) must not be a
    // link; folders that do not exist yet pass. Throws DownloadPathError.
    static QCoro::Task<void> ensureNoLinks(QString root, QString target);
};
