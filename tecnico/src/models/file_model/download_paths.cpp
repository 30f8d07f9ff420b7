/*
 * Turns remote directory names into local folder paths for a download, and checks those paths
 * before any folder is made. validName judges a single name by the rules of the local or remote
 * system. mapDirectory refuses NUL, any ".." part, and any directory that is neither the remote
 * root nor below it, then rebuilds the rest under localBase, one checked name at a time.
 * ensureNoLinks walks the local path from the root down to the target and refuses symbolic links
 * and junctions. Each refusal throws DownloadPathError through refuse, so the caller gets one
 * message naming the path.
 */
#include "models/file_model/download_paths.h"

#include <QFileInfo>
#include <QStringList>

#include "models/file_model/path_util.h"

namespace {

// Code points 0 to 31 and 127 count as control characters.
bool isControl(QChar c)
{
    return c.unicode() < 32 || c.unicode() == 127;
}

// Windows opens the device for "CON", "con.txt" or "CON .txt" alike, and reads a superscript
// one to three after COM or LPT as a port number.
bool isDeviceName(const QString& name)
{
    // The stem is the text before the first dot. With no dot, indexOf gives -1 and left(-1) keeps
    // the whole name. For example "con .txt" becomes "con " and then, after the blanks are trimmed
    // and upper-cased, "CON".
    QString stem = name.left(name.indexOf(QLatin1Char('.')));
    while (stem.endsWith(QLatin1Char(' '))) {
        stem.chop(1);
    }
    stem = stem.toUpper();
    for (const char* fixed : {"CON", "PRN", "AUX", "NUL"}) {
        if (stem == QLatin1String(fixed)) {
            return true;
        }
    }
    // Only COM or LPT followed by exactly one more character can match. "COM10" fails the size
    // test, and "COM0" fails the digit test below.
    if (stem.size() != 4 || !(stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))) {
        return false;
    }
    const char16_t n = stem[3].unicode();
    return (n >= u'1' && n <= u'9') || n == u'\u00B9' || n == u'\u00B2' || n == u'\u00B3';
}

// Never returns, so callers need no code after it. The message is the prefix followed by the path
// as given.
[[noreturn]] void refuse(const char* what, const QString& path)
{
    throw DownloadPathError((QLatin1String(what) + path).toStdString());
}

} // namespace

bool DownloadPaths::validName(const QString& name, bool isWindows)
{
    // These three names are refused on every system, before any per-system rule applies.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || isControl(c)) {
            return false;
        }
    }
    // On other systems only "/" and control characters restrict a name. Backslash, colon and the
    // like pass there.
    if (!isWindows) {
        return true;
    }
    static const QString forbidden = QStringLiteral("<>:\"\\|?*");
    for (const QChar c : name) {
        if (forbidden.contains(c)) {
            return false;
        }
    }
    // Trailing dots and blanks are refused before the device test, so "CON." fails here already.
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) {
        return false;
    }
    return !isDeviceName(name);
}

QString DownloadPaths::mapDirectory(const QString& remoteRoot, const QString& remoteDir, const QString& localBase,
                                    bool localIsWindows, bool remoteIsWindows)
{
    constexpr const char* invalid = "Invalid download directory: ";
    // A NUL anywhere in the remote directory refuses the whole directory.
    if (remoteDir.contains(QChar(u'\0'))) {
        refuse(invalid, remoteDir);
    }
    // Any ".." part is refused outright, whatever the containment test below would say.
    if (PathUtil::split(remoteDir, remoteIsWindows).contains(QLatin1String(".."))) {
        refuse(invalid, remoteDir);
    }
    // The directory must be the root itself or lie below it in the remote system's style.
    if (!PathUtil::equals(remoteRoot, remoteDir, remoteIsWindows)
        && !PathUtil::isWithin(remoteRoot, remoteDir, remoteIsWindows)) {
        refuse(invalid, remoteDir);
    }
    const QString rel = PathUtil::relative(remoteDir, remoteRoot, remoteIsWindows);
    // The root itself maps to localBase unchanged. For example, root "/r" with dir "/r" gives rel
    // "." and the result is localBase.
    if (rel == QLatin1String(".")) {
        return localBase;
    }
    QStringList parts{localBase};
    // Each relative part must also be a valid local name. A folder "a:b" from a non-Windows peer
    // is refused when this machine is Windows. For root "/r", dir "/r/x/y" and base B, the parts
    // are [B, "x", "y"], joined in the local style.
    for (const QString& part : PathUtil::split(rel, remoteIsWindows)) {
        if (!validName(part, localIsWindows)) {
            refuse(invalid, remoteDir);
        }
        parts << part;
    }
    return PathUtil::joinAll(parts, localIsWindows);
}

QCoro::Task<void> DownloadPaths::ensureNoLinks(QString root, QString target)
{
#ifdef Q_OS_WIN
    // Fixed at compile time, so target and root are split in this machine's own style.
    constexpr bool win = true;
#else
    constexpr bool win = false;
#endif
    // The system resolves ".." through links, not by the text: such a target is refused.
    if (!PathUtil::isWithin(root, target, win) || PathUtil::split(target, win).contains(QLatin1String(".."))) {
        refuse("Invalid download directory: ", target);
    }
    QString path = root;
    // The path grows one part at a time, so every folder between the root and the target is
    // tested, not only the target. The root itself is never tested.
    for (const QString& part : PathUtil::split(PathUtil::relative(target, root, win), win)) {
        path = PathUtil::join(path, part, win);
        // QFileInfo looks at the path itself here, never at what a link points to.
        const QFileInfo info(path);
        if (info.isSymbolicLink() || info.isJunction()) {
            refuse("Download directory contains a link: ", path);
        }
    }
    // Makes the function a coroutine, so a refusal reaches the caller as an exception from
    // co_await.
    co_return;
}
