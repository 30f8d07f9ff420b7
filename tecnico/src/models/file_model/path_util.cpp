/*
 * Works on path strings in either side's style instead of asking the host filesystem. rootLength
 * finds the root prefix, nonEmptyParts splits what follows into components, normalizedParts
 * resolves "." and ".." over those, and joinNormalized writes root and components back with the
 * style's separator. relative, equals and isWithin compare these normalised forms. join, dirname
 * and split keep the text as written.
 */
#include "models/file_model/path_util.h"

#include <QRegularExpression>

namespace {

// "\" counts as a separator only in Windows style; in POSIX style it is an ordinary character of a
// name.
bool isSep(QChar c, bool win)
{
    return c == QLatin1Char('/') || (win && c == QLatin1Char('\\'));
}

// Only a–z and A–Z are accepted as a drive letter; letters of other scripts are not.
bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// Length of the root at the start of the path: "/" (POSIX), or in Windows style "C:\",
// "\\server\share" or a lone separator; 0 for a relative path.
qsizetype rootLength(const QString& p, bool win)
{
    if (p.isEmpty()) {
        return 0;
    }
    if (!win) {
        return p[0] == QLatin1Char('/') ? 1 : 0;
    }
    // A single leading separator such as "\a" gives 1, the root-relative case.
    if (isSep(p[0], true)) {
        if (p.size() < 2 || !isSep(p[1], true)) {
            return 1;
        }
        // A share: the server and the share name belong to the root.
        qsizetype i = 2;
        while (i < p.size() && !isSep(p[i], true)) {
            ++i;
        }
        // "\\srv" with no share part is a root on its own.
        if (i >= p.size()) {
            return p.size();
        }
        ++i;
        while (i < p.size() && !isSep(p[i], true)) {
            ++i;
        }
        return i;
    }
    // "C:" alone or "C:a" fall through to 0, so they are relative components.
    if (p.size() >= 3 && isAsciiLetter(p[0]) && p[1] == QLatin1Char(':') && isSep(p[2], true)) {
        return 3;
    }
    return 0;
}

bool isRootRelative(const QString& p, bool win)
{
    // In Windows style a root length of 1 comes only from one leading separator. "\\" gives 2 and
    // "C:\" gives 3.
    return win && rootLength(p, true) == 1;
}

// Runs of separators and trailing separators give no empty components: "a//b/" becomes ["a", "b"].
QStringList nonEmptyParts(QStringView rest, bool win)
{
    QStringList parts;
    QString cur;
    for (const QChar c : rest) {
        if (isSep(c, win)) {
            if (!cur.isEmpty()) {
                parts << cur;
                cur.clear();
            }
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty()) {
        parts << cur;
    }
    return parts;
}

QChar asciiLower(QChar c)
{
    const char16_t u = c.unicode();
    // Folding is ASCII only, so in Windows style "É" and "é" still differ.
    return (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + 32)) : c;
}

bool sameText(const QString& a, const QString& b, bool win)
{
    if (!win) {
        return a == b;
    }
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// A root as the style writes it: Windows roots with "\".
QString styledRoot(const QString& root, bool win)
{
    // "C:/" becomes "C:\" and "//srv/share" becomes "\\srv\share".
    QString r = root;
    if (win) {
        r.replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    return r;
}

struct Normalized {
    QString root;
    QStringList parts;
};

Normalized normalizedParts(const QString& path, bool win)
{
    const qsizetype rl = rootLength(path, win);
    Normalized n{styledRoot(path.left(rl), win), {}};
    // Counts ".." that has nothing left to cancel. These are kept only for a relative path:
    // "a/../../b" becomes "../b", while "/../a" becomes "/a".
    int leadingUp = 0;
    for (const QString& part : nonEmptyParts(QStringView(path).mid(rl), win)) {
        if (part == QLatin1String(".")) {
            continue;
        }
        if (part == QLatin1String("..")) {
            if (!n.parts.isEmpty() && n.parts.last() != QLatin1String("..")) {
                n.parts.removeLast();
            } else if (rl == 0) {
                ++leadingUp;
            }
            continue;
        }
        n.parts << part;
    }
    // Prepended after the loop so the climbs stay ahead of every kept component.
    for (int i = 0; i < leadingUp; ++i) {
        n.parts.prepend(QStringLiteral(".."));
    }
    return n;
}

QString joinNormalized(const Normalized& n, bool win)
{
    const QString body = n.parts.join(PathUtil::separator(win));
    if (n.root.isEmpty()) {
        return body.isEmpty() ? QStringLiteral(".") : body;
    }
    // A share root has no separator of its own.
    if (!body.isEmpty() && !isSep(n.root.back(), win)) {
        return n.root + PathUtil::separator(win) + body;
    }
    return n.root + body;
}

} // namespace

QString PathUtil::join(const QString& a, const QString& b, bool isWindows)
{
    return joinAll({a, b}, isWindows);
}

QString PathUtil::joinAll(const QStringList& parts, bool isWindows)
{
    QString out;
    bool needsSep = false;
    // Set after an absolute part with a drive or share root, so a later root-relative part can
    // borrow that root.
    bool hasDriveRoot = false;
    for (const QString& part : parts) {
        if (part.isEmpty()) {
            continue;
        }
        // Example ["C:\a", "\b"]: the root "C:\" is chopped to "C:", giving "C:\b". Without an
        // earlier drive, a root-relative part falls to the absolute branch and replaces the
        // output.
        if (isRootRelative(part, isWindows) && hasDriveRoot) {
            // "\b" after "C:\a" means C:\b: keep the drive or share.
            QString root = out.left(rootLength(out, isWindows));
            while (!root.isEmpty() && isSep(root.back(), isWindows)) {
                root.chop(1);
            }
            out = root + part;
        } else if (isAbsolute(part, isWindows)) {
            hasDriveRoot = !isRootRelative(part, isWindows);
            out = part;
        } else {
            if (needsSep && !isSep(part[0], isWindows)) {
                out += separator(isWindows);
            }
            out += part;
        }
        // Decided by the part's last character, so "a/" + "b" gives "a/b" with no doubled
        // separator.
        needsSep = !isSep(part.back(), isWindows);
    }
    return out;
}

QString PathUtil::dirname(const QString& path, bool isWindows)
{
    const qsizetype rl = rootLength(path, isWindows);
    const QString root = path.left(rl);
    qsizetype end = path.size();
    // Trailing separators are ignored: "/a/b/" gives "/a".
    while (end > rl && isSep(path[end - 1], isWindows)) {
        --end;
    }
    const QStringList parts = nonEmptyParts(QStringView(path).mid(rl, end - rl), isWindows);
    // A root gives itself, a single relative name gives ".", and "/a" gives "/".
    if (parts.size() <= 1) {
        return root.isEmpty() ? QStringLiteral(".") : root;
    }
    // Drop the last component and the separators before it, keeping the rest as written.
    end -= parts.last().size();
    while (end > rl && isSep(path[end - 1], isWindows)) {
        --end;
    }
    return path.left(end);
}

QStringList PathUtil::split(const QString& path, bool isWindows)
{
    const qsizetype rl = rootLength(path, isWindows);
    QStringList out = nonEmptyParts(QStringView(path).mid(rl), isWindows);
    if (rl > 0) {
        // The root is kept as written, not styled: "C:/a" gives ["C:/", "a"].
        out.prepend(path.left(rl));
    }
    return out;
}

QString PathUtil::normalize(const QString& path, bool isWindows)
{
    return joinNormalized(normalizedParts(path, isWindows), isWindows);
}

QString PathUtil::relative(const QString& path, const QString& from, bool isWindows)
{
    Normalized p = normalizedParts(path, isWindows);
    Normalized f = normalizedParts(from, isWindows);
    // Different roots, such as two drives or an absolute and a relative path, cannot be related.
    // Windows style compares roots ignoring case.
    if (!sameText(p.root, f.root, isWindows)) {
        return joinNormalized(p, isWindows);
    }
    // Example: path "/a/b/c" from "/a/d" leaves [b, c] and [d], giving "../b/c".
    while (!p.parts.isEmpty() && !f.parts.isEmpty() && sameText(p.parts.first(), f.parts.first(), isWindows)) {
        p.parts.removeFirst();
        f.parts.removeFirst();
    }
    // A leftover leading ".." in `from` climbs above its start, so the names needed to come back
    // down cannot be known.
    if (!f.parts.isEmpty() && f.parts.first() == QLatin1String("..")) {
        throw PathError(QStringLiteral("Unable to find a path to \"%1\" from \"%2\"").arg(path, from).toStdString());
    }
    QStringList out;
    for (qsizetype i = 0; i < f.parts.size(); ++i) {
        out << QStringLiteral("..");
    }
    out << p.parts;
    return out.isEmpty() ? QStringLiteral(".") : out.join(separator(isWindows));
}

bool PathUtil::isWithin(const QString& parent, const QString& child, bool isWindows)
{
    QString rel;
    try {
        rel = relative(child, parent, isWindows);
    } catch (const PathError&) {
        return false;
    }
    // An absolute result means another root, "." means the same place, and ".." means the parent.
    if (isAbsolute(rel, isWindows) || rel == QLatin1String(".") || rel == QLatin1String("..")) {
        return false;
    }
    // Rejects "../x" but accepts a name that merely begins with "..", such as "..foo"; ".." itself
    // was ruled out above, so rel[2] exists.
    return !(rel.startsWith(QLatin1String("..")) && isSep(rel[2], isWindows));
}

bool PathUtil::equals(const QString& a, const QString& b, bool isWindows)
{
    // "C:/A/./b" and "c:\a\b" are equal in Windows style.
    return sameText(normalize(a, isWindows), normalize(b, isWindows), isWindows);
}

bool PathUtil::isAbsolute(const QString& path, bool isWindows)
{
    return rootLength(path, isWindows) > 0;
}

bool PathUtil::validName(const QString& name, bool isWindows)
{
    if (name.isEmpty()) {
        return false;
    }
    static const QString windowsForbidden = QStringLiteral("<>:\"/\\|?*");
    for (const QChar c : name) {
        // Windows style rejects any of the listed characters; POSIX style rejects only "/" and
        // NUL.
        if (isWindows ? windowsForbidden.contains(c) : (c == QLatin1Char('/') || c.isNull())) {
            return false;
        }
    }
    return true;
}

// Example: thisDir "C:\src", path "C:\src\a\b", otherDir "/home/u" gives rel "a\b" and then
// "/home/u/a/b". The same place returns otherDir, and PathError from relative propagates.
QString PathUtil::getOtherSidePath(const QString& thisDir, const QString& path, bool thisIsWindows,
                                   const QString& otherDir, bool otherIsWindows)
{
    QString out = otherDir;
    const QString rel = relative(path, thisDir, thisIsWindows);
    if (rel == QLatin1String(".")) {
        return out;
    }
    for (const QString& part : split(rel, thisIsWindows)) {
        out = join(out, part, otherIsWindows);
    }
    return out;
}

bool AndroidDocuments::isPath(const QString& path)
{
    // A prefix test only: any path below the document-tree prefix counts.
    return path.startsWith(QLatin1String("/@talvoren/"));
}

bool AndroidDocuments::isRoot(const QString& path)
{
    // Matches exactly two non-empty components after "tree/", with nothing deeper and no trailing
    // slash.
    static const QRegularExpression root(QStringLiteral("^/@talvoren/tree/[^/]+/[^/]+$"));
    return root.match(path).hasMatch();
}
