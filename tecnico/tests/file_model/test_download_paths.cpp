/*
 * Table-driven tests pin down DownloadPaths. validName decides whether one path component may be
 * created under Windows or POSIX rules. mapDirectory turns a directory under a remote root into
 * the matching directory under a local base, or refuses it. ensureNoLinks walks a real temporary
 * tree and refuses targets that pass through symbolic links. Each row is named with SCOPED_TRACE
 * so a failure points at the case. Refusals are checked through the exact DownloadPathError
 * message, and ensureNoLinks results are reduced to that message, or an empty string, by a helper
 * that waits for the coroutine.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "models/file_model/download_paths.h"
#include "qt_printers.h"
#include "wait_for.h"

namespace {

TEST(DownloadPaths, ValidName)
{
    // One text carries the expected answer for both rule sets, so each row is checked twice.
    struct Case {
        const char* name;
        QString text;
        bool windows;
        bool posix;
    };
    // In every row a name refused for POSIX is also refused for Windows. POSIX refuses only the
    // empty name, "." and "..", a slash, and control characters. Windows also refuses reserved
    // punctuation, a trailing dot or blank, and device names in any case and with any extensions.
    // The rows expect a device to match only as the whole part before the first dot, trailing
    // blanks aside. So "CON .txt" and "Prn.tar.gz" are refused, while "CONSOLE", "a.CON", "COM0"
    // and "COM10" are valid.
    const Case cases[] = {
        {"plain", "report.txt", true, true},
        {"empty", "", false, false},
        {"dot", ".", false, false},
        {"dot dot", "..", false, false},
        {"three dots", "...", false, true},
        {"slash", "a/b", false, false},
        {"NUL", QStringLiteral("a") + QChar(u'\0'), false, false},
        {"line feed", "a\nb", false, false},
        {"escape", QStringLiteral("a\x1b[2Jb"), false, false},
        {"DEL", QStringLiteral("a") + QChar(u'\x7f'), false, false},
        {"tab", "a\tb", false, false},
        {"backslash", "a\\b", false, true},
        {"colon", "a:b", false, true},
        {"question mark", "a?", false, true},
        {"angle bracket", "a<b", false, true},
        {"quote", "a\"b", false, true},
        {"vertical bar", "a|b", false, true},
        {"asterisk", "*", false, true},
        {"trailing dot", "name.", false, true},
        {"trailing blank", "name ", false, true},
        {"leading dot", ".hidden", true, true},
        {"device", "CON", false, true},
        {"device lower case", "nul", false, true},
        {"device with extension", "aux.txt", false, true},
        {"device with two extensions", "Prn.tar.gz", false, true},
        {"device blank before extension", "CON .txt", false, true},
        {"numbered port", "COM1", false, true},
        {"numbered printer", "lpt9.log", false, true},
        {"port with superscript", QStringLiteral("COM\u00B9"), false, true},
        {"port zero is a name", "COM0", true, true},
        {"port ten is a name", "COM10", true, true},
        {"device inside a name", "CONSOLE", true, true},
        {"device after a dot", "a.CON", true, true},
        {"non-ASCII", QStringLiteral("relat\u00F3rio.pdf"), true, true},
    };
    for (const auto& c : cases) {
        // The case name is attached to any failure inside this iteration.
        SCOPED_TRACE(c.name);
        // A true second argument selects the Windows rules and false the POSIX ones.
        EXPECT_EQ(DownloadPaths::validName(c.text, true), c.windows);
        EXPECT_EQ(DownloadPaths::validName(c.text, false), c.posix);
    }
}

TEST(DownloadPaths, MapDirectory)
{
    struct Case {
        const char* name;
        const char* root;
        const char* dir;
        const char* base;
        bool localWin;
        bool remoteWin;
        // localWin describes the style of base and remoteWin the style of root.
        const char* mapped; // nullptr: refused
    };
    // The result takes the local separator: "/srv/data/a" mapped onto "C:\Down" gives "C:\Down\a".
    // Case is folded only when the remote side is Windows. Any ".." component is refused, even one
    // that would resolve back inside the root. Each component below the root is checked against
    // the local side's validName rules, so "what?" passes into POSIX but not into Windows.
    const Case cases[] = {
        {"the root itself", "/srv/data", "/srv/data", "C:\\Down", true, false, "C:\\Down"},
        {"the root with a trailing separator", "/srv/data", "/srv/data/", "/down", false, false, "/down"},
        {"one level", "/srv/data", "/srv/data/a", "C:\\Down", true, false, "C:\\Down\\a"},
        {"two levels into posix", "C:\\Data", "C:\\Data\\a\\b", "/down", false, true, "/down/a/b"},
        {"windows case folded", "C:\\Data", "c:/data/a", "/down", false, true, "/down/a"},
        {"outside the root", "/srv/data", "/srv/other", "/down", false, false, nullptr},
        {"a sibling with the root as prefix", "/srv/data", "/srv/data2/a", "/down", false, false, nullptr},
        {"a .. component", "/srv/data", "/srv/data/../data/a", "/down", false, false, nullptr},
        {"a .. that stays inside", "/srv/data", "/srv/data/a/../b", "/down", false, false, nullptr},
        {"question mark into windows", "/srv/data", "/srv/data/what?", "C:\\Down", true, false, nullptr},
        {"question mark into posix", "/srv/data", "/srv/data/what?", "/down", false, false, "/down/what?"},
        {"device name into windows", "/srv/data", "/srv/data/x/CON", "C:\\Down", true, false, nullptr},
        {"trailing dot into windows", "/srv/data", "/srv/data/x.", "C:\\Down", true, false, nullptr},
        {"control character", "/srv/data", "/srv/data/a\rb", "/down", false, false, nullptr},
        {"backslash from posix into windows", "/srv/data", "/srv/data/a\\b", "C:\\Down", true, false, nullptr},
        {"another drive", "C:\\Data", "D:\\Data\\a", "/down", false, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The QString form of dir is reused to build the expected error text.
        const QString dir = QString::fromUtf8(c.dir);
        if (c.mapped) {
            EXPECT_EQ(DownloadPaths::mapDirectory(c.root, dir, c.base, c.localWin, c.remoteWin), QString(c.mapped));
        } else {
            // A try/catch is used instead of EXPECT_THROW so the message can be compared.
            // ADD_FAILURE runs only if nothing was thrown.
            try {
                DownloadPaths::mapDirectory(c.root, dir, c.base, c.localWin, c.remoteWin);
                ADD_FAILURE() << "not refused";
            } catch (const DownloadPathError& e) {
                // The message quotes the directory exactly as it was passed in.
                EXPECT_EQ(QString::fromStdString(e.what()), "Invalid download directory: " + dir);
            }
        }
    }
    // This case sits outside the table because a const char* ends at its first NUL byte. Appending
    // the QChar keeps the NUL inside the QString.
    const QString nul = QStringLiteral("/srv/data/a") + QChar(u'\0');
    EXPECT_THROW(DownloadPaths::mapDirectory("/srv/data", nul, "/down", false, false), DownloadPathError);
}

// Returns the refusal message, or an empty QString when the task completes, so "" in an
// expectation means accepted. Only DownloadPathError is caught; any other exception escapes and
// fails the test.
QString refusal(const QString& root, const QString& target)
{
    try {
        testsupport::waitForTask(DownloadPaths::ensureNoLinks(root, target));
    } catch (const DownloadPathError& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

TEST(DownloadPaths, EnsureNoLinksOnTheRealFileSystem)
{
    // tmp holds the download root, and elsewhere is a second directory outside it that serves as a
    // link target.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QTemporaryDir elsewhere;
    const QString root = tmp.path() + "/down";
    // mkpath creates root, real and deeper in one call.
    ASSERT_TRUE(QDir().mkpath(root + "/real/deeper"));
    // This link leads out of the root.
    ASSERT_TRUE(QFile::link(elsewhere.path(), root + "/link"));
    // This link points back up to real, forming a cycle.
    ASSERT_TRUE(QFile::link(root + "/real", root + "/real/deeper/back"));
    // This link points at a path that does not exist.
    ASSERT_TRUE(QFile::link(root + "/missing", root + "/dangling"));

    EXPECT_EQ(refusal(root, root + "/real/deeper"), "");
    EXPECT_EQ(refusal(root, root + "/real/new/newer"), "") << "folders that do not exist yet pass";
    // The root itself, the root with a trailing separator, and a path above it are refused as
    // invalid rather than as links. A target must lie strictly below the root.
    EXPECT_EQ(refusal(root, root), "Invalid download directory: " + root);
    EXPECT_EQ(refusal(root, root + "/"), "Invalid download directory: " + root + "/");
    EXPECT_EQ(refusal(root, tmp.path()), "Invalid download directory: " + tmp.path());
    EXPECT_EQ(refusal(root, root + "/link"), "Download directory contains a link: " + root + "/link");
    // The message names the first link component met, not the whole target.
    EXPECT_EQ(refusal(root, root + "/link/a/b"), "Download directory contains a link: " + root + "/link");
    EXPECT_EQ(refusal(root, root + "/real/deeper/back/x"),
              "Download directory contains a link: " + root + "/real/deeper/back");
    EXPECT_EQ(refusal(root, root + "/dangling/x"), "Download directory contains a link: " + root + "/dangling")
        << "a link is refused even when it leads nowhere";
    // The ".." is refused as invalid before any link is examined.
    EXPECT_EQ(refusal(root, root + "/link/../real"), "Invalid download directory: " + root + "/link/../real")
        << "the system would resolve .. through the link";
    // The root itself is the technician's own choice and may be reached through a link.
    ASSERT_TRUE(QFile::link(root, tmp.path() + "/root-link"));
    // A link inside the root path itself is accepted, so only components below the root are
    // checked.
    EXPECT_EQ(refusal(tmp.path() + "/root-link", tmp.path() + "/root-link/real"), "");
}

} // namespace
