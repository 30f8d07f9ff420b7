/*
 * Table-driven checks of PathUtil's pure path functions in two styles, picked by a bool: POSIX or
 * Windows. The functions covered are joining, dirname, splitting, relative paths, containment,
 * equality, name validity and mapping a path from one side's base to the other's, plus the
 * AndroidDocuments path tests. Each table row carries a name that is passed to SCOPED_TRACE, so a
 * failing row is reported by that name rather than by its index. Nothing here touches the disk.
 */
#include <gtest/gtest.h>

#include "models/file_model/path_util.h"
#include "qt_printers.h"

namespace {

// Named values for the bool style argument.
constexpr bool kWin = true;
constexpr bool kPosix = false;

struct JoinCase {
    const char* name;
    bool win;
    const char* a;
    const char* b;
    const char* joined;
};

TEST(PathUtil, JoinInEitherStyle)
{
    // POSIX keeps "..", treats a backslash as a name character, and lets an absolute second part
    // replace the first. Windows writes backslashes unless the root already uses a slash. A bare
    // drive after "/" stays relative ("/C:"), but a bare drive as the first part takes a backslash
    // ("C:\a"). A root-relative part keeps the drive: "C:\a" + "\b" gives "C:\b".
    const JoinCase cases[] = {
        {"posix plain", kPosix, "/home", "x", "/home/x"},
        {"posix root", kPosix, "/", "x", "/x"},
        {"posix trailing separator", kPosix, "/home/", "x", "/home/x"},
        {"posix absolute second part wins", kPosix, "/home", "/etc", "/etc"},
        {"posix empty first", kPosix, "", "x", "x"},
        {"posix empty second", kPosix, "/a", "", "/a"},
        {"posix keeps ..", kPosix, "/a", "..", "/a/.."},
        {"posix backslash is a name character", kPosix, "/a", "b\\c", "/a/b\\c"},
        {"windows drive root", kWin, "C:\\", "x", "C:\\x"},
        {"windows writes backslash", kWin, "C:\\a", "b", "C:\\a\\b"},
        {"windows slash drive root", kWin, "C:/", "x", "C:/x"},
        {"windows bare drive is relative", kWin, "/", "C:", "/C:"},
        {"windows drive list", kWin, "/", "D:", "/D:"},
        {"windows bare drive then name", kWin, "C:", "a", "C:\\a"},
        {"windows absolute second part wins", kWin, "C:\\a", "D:\\b", "D:\\b"},
        {"windows root-relative keeps drive", kWin, "C:\\a", "\\b", "C:\\b"},
        {"windows share", kWin, "\\\\srv\\share", "a", "\\\\srv\\share\\a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PathUtil::join(QString::fromUtf8(c.a), QString::fromUtf8(c.b), c.win), QString::fromUtf8(c.joined));
    }
    // The empty part is skipped, and no separator is doubled after the drive root.
    EXPECT_EQ(PathUtil::joinAll({"C:\\", "a", "", "b"}, kWin), "C:\\a\\b");
}

struct OneCase {
    const char* name;
    bool win;
    const char* path;
    const char* out;
};

TEST(PathUtil, DirnameOfARootIsTheRoot)
{
    // A root is its own dirname, whether a POSIX root, a drive or a share; a bare relative name
    // gives ".". The dirname of "/C:" is the list root "/", and mixed separators keep the text as
    // written ("C:/a").
    const OneCase cases[] = {
        {"posix", kPosix, "/a/b", "/a"},
        {"posix trailing separator", kPosix, "/a/b/", "/a"},
        {"posix one level", kPosix, "/a", "/"},
        {"posix root", kPosix, "/", "/"},
        {"posix doubled separators", kPosix, "/a//b", "/a"},
        {"posix relative name", kPosix, "a", "."},
        {"windows", kWin, "C:\\a\\b", "C:\\a"},
        {"windows one level", kWin, "C:\\a", "C:\\"},
        {"windows drive root", kWin, "C:\\", "C:\\"},
        {"windows mixed separators", kWin, "C:/a\\b", "C:/a"},
        {"windows drive in the drive list", kWin, "/C:", "/"},
        {"windows share root", kWin, "\\\\srv\\share\\a", "\\\\srv\\share"},
        {"windows share", kWin, "\\\\srv\\share", "\\\\srv\\share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PathUtil::dirname(QString::fromUtf8(c.path), c.win), QString::fromUtf8(c.out));
    }
}

TEST(PathUtil, SplitPutsTheRootFirst)
{
    // The root is the first element and keeps its separator. Trailing or doubled separators give
    // no empty parts, a share is a single root element, and an empty path gives an empty list.
    EXPECT_EQ(PathUtil::split("C:\\a\\b", kWin), QStringList({"C:\\", "a", "b"}));
    EXPECT_EQ(PathUtil::split("C:/a/b/", kWin), QStringList({"C:/", "a", "b"}));
    EXPECT_EQ(PathUtil::split("/a/b", kPosix), QStringList({"/", "a", "b"}));
    EXPECT_EQ(PathUtil::split("/a\\b", kPosix), QStringList({"/", "a\\b"}));
    EXPECT_EQ(PathUtil::split("a//b", kPosix), QStringList({"a", "b"}));
    EXPECT_EQ(PathUtil::split("\\\\srv\\share\\a", kWin), QStringList({"\\\\srv\\share", "a"}));
    EXPECT_EQ(PathUtil::split("/", kPosix), QStringList({"/"}));
    EXPECT_EQ(PathUtil::split("", kPosix), QStringList());
}

struct RelCase {
    const char* name;
    bool win;
    const char* path;
    const char* from;
    const char* rel;
};

TEST(PathUtil, RelativeWithinAndEquality)
{
    // Dots are resolved before comparing. Windows ignores ASCII case, accepts either separator and
    // answers with backslashes. A path on another drive comes back unchanged, still absolute.
    const RelCase cases[] = {
        {"posix below", kPosix, "/a/b/c", "/a", "b/c"},
        {"posix same", kPosix, "/a/b", "/a/b/", "."},
        {"posix beside", kPosix, "/a/x", "/a/b", "../x"},
        {"posix dots resolved", kPosix, "/a/./b/../c", "/a", "c"},
        {"posix case matters", kPosix, "/A/b", "/a", "../A/b"},
        {"windows below", kWin, "C:\\a\\b\\c", "C:\\a", "b\\c"},
        {"windows ignores case", kWin, "c:\\USERS\\x", "C:\\Users", "x"},
        {"windows either separator", kWin, "C:/a/b", "C:\\a", "b"},
        {"windows other drive stays absolute", kWin, "D:\\x", "C:\\a", "D:\\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PathUtil::relative(QString::fromUtf8(c.path), QString::fromUtf8(c.from), c.win),
                  QString::fromUtf8(c.rel));
    }

    // isWithin is strict, so a path is not within itself. Matching is by whole components, so
    // "/ab" is not under "/a", and dots are resolved first, so "/a/../b" is outside "/a".
    EXPECT_TRUE(PathUtil::isWithin("/a", "/a/b", kPosix));
    EXPECT_FALSE(PathUtil::isWithin("/a", "/a", kPosix)) << "a path is not within itself";
    EXPECT_FALSE(PathUtil::isWithin("/a", "/ab", kPosix));
    EXPECT_FALSE(PathUtil::isWithin("/a", "/a/../b", kPosix));
    EXPECT_TRUE(PathUtil::isWithin("/a", "/a/..b", kPosix)) << "a name beginning with .. is a name";
    EXPECT_TRUE(PathUtil::isWithin("C:\\Users", "c:/users/x", kWin));
    EXPECT_FALSE(PathUtil::isWithin("C:\\a", "D:\\a\\b", kWin));

    // equals ignores trailing separators and resolved dots, and on Windows the separator style and
    // ASCII case too.
    EXPECT_TRUE(PathUtil::equals("C:\\Users\\", "c:/users", kWin));
    EXPECT_FALSE(PathUtil::equals("/Users", "/users", kPosix));
    EXPECT_TRUE(PathUtil::equals("/a/./b", "/a/b/", kPosix));
    // ASCII case only: Windows' own folding of other letters is not assumed.
    EXPECT_FALSE(PathUtil::equals(QStringLiteral("C:\\\u00C9"), QStringLiteral("C:\\\u00E9"), kWin));
}

TEST(PathUtil, ValidNameOfCreateAndRename)
{
    struct Case {
        const char* name;
        QString text;
        bool windows;
        bool posix;
    };
    const Case cases[] = {
        {"plain", "report.txt", true, true},
        {"empty", "", false, false},
        {"colon", "a:b", false, true},
        {"slash", "a/b", false, false},
        {"backslash", "a\\b", false, true},
        {"question mark", "what?", false, true},
        {"asterisk", "a*", false, true},
        {"angle brackets", "<a>", false, true},
        {"quote", "a\"b", false, true},
        {"vertical bar", "a|b", false, true},
        {"trailing dot", "name.", true, true},
        {"NUL", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PathUtil::validName(c.text, kWin), c.windows);
        EXPECT_EQ(PathUtil::validName(c.text, kPosix), c.posix);
    }
}

TEST(PathUtil, OtherSidePathCarriesComponents)
{
    // The path is taken relative to its own base and rebuilt under the destination in the
    // destination's style: "/home/u/docs/a.txt" minus "/home/u" is "docs/a.txt", which becomes
    // "C:\Dest\docs\a.txt". A path outside the base carries "..", and the base itself maps to the
    // destination.
    EXPECT_EQ(PathUtil::getOtherSidePath("/home/u", "/home/u/docs/a.txt", kPosix, "C:\\Dest", kWin),
              "C:\\Dest\\docs\\a.txt");
    EXPECT_EQ(PathUtil::getOtherSidePath("C:\\Src", "c:\\src\\x\\y", kWin, "/tmp", kPosix), "/tmp/x/y");
    EXPECT_EQ(PathUtil::getOtherSidePath("/a/b", "/a/c", kPosix, "/d", kPosix), "/d/../c");
    EXPECT_EQ(PathUtil::getOtherSidePath("/a", "/a", kPosix, "C:\\", kWin), "C:\\");
}

TEST(AndroidDocuments, TreeRootsHaveTwoComponents)
{
    // isPath needs "/@talvoren/" at the very start followed by more; isRoot holds only for exactly
    // two components after "tree", and a doubled separator is not accepted.
    EXPECT_TRUE(AndroidDocuments::isPath("/@talvoren/tree/a"));
    EXPECT_FALSE(AndroidDocuments::isPath("/@talvoren"));
    EXPECT_FALSE(AndroidDocuments::isPath("/home/@talvoren/"));
    EXPECT_TRUE(AndroidDocuments::isRoot("/@talvoren/tree/a/b"));
    EXPECT_FALSE(AndroidDocuments::isRoot("/@talvoren/tree/a/b/c"));
    EXPECT_FALSE(AndroidDocuments::isRoot("/@talvoren/tree/a"));
    EXPECT_FALSE(AndroidDocuments::isRoot("/@talvoren/tree/a//b"));
}

} // namespace
