// Paths in the style of either side of a file transfer. std::filesystem and QDir know only the
// host's style, and the peer's may be the other one.
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

class PathError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every operation works in Windows style when isWindows is true, else in POSIX style.
// Windows style takes "/" and "\" as separators and writes "\"; it knows drive roots ("C:\"),
// network shares ("\\server\share") and root-relative paths ("\a"); a bare "C:" is a relative
// component. Comparisons in Windows style ignore ASCII case.
class PathUtil final {
public:
    PathUtil() = delete;

    // Joins two parts; an absolute second part replaces the first (a root-relative one keeps
    // the first's drive). No normalisation: ".." stays a component.
    static QString join(const QString& a, const QString& b, bool isWindows);
    static QString joinAll(const QStringList& parts, bool isWindows);
    // The parent directory; a root's is the root itself, a single relative name's ".".
    static QString dirname(const QString& path, bool isWindows);
    // The components; an absolute path's first one is its root as written ("C:\", "/").
    static QStringList split(const QString& path, bool isWindows);
    // Resolves "." and ".." and writes the style's separator; "" and a collapsed relative
    // path give ".".
    static QString normalize(const QString& path, bool isWindows);
    // `path` seen from `from`, "." when they are the same place. A path with another root
    // comes back normalised as it is. Throws PathError when `from` climbs above its start.
    static QString relative(const QString& path, const QString& from, bool isWindows);
    // `child` lies strictly below `parent`.
    static bool isWithin(const QString& parent, const QString& child, bool isWindows);
    static bool equals(const QString& a, const QString& b, bool isWindows);
    static bool isAbsolute(const QString& path, bool isWindows);
    static QChar separator(bool isWindows) { return isWindows ? QLatin1Char('\\') : QLatin1Char('/'); }

    // The name rule of create-directory and rename.
    static bool validName(const QString& name, bool isWindows);
    // Carries `path`, below this side's directory `thisDir`, over to the other side's
    // directory, component by component.
    static QString getOtherSidePath(const QString& thisDir, const QString& path, bool thisIsWindows,
                                    const QString& otherDir, bool otherIsWindows);
};

// A peer's Android document trees: "/@talvoren/tree/<a>/<b>" is a tree's root.
class AndroidDocuments final {
public:
    AndroidDocuments() = delete;
    static bool isPath(const QString& path);
    static bool isRoot(const QString& path);
};
