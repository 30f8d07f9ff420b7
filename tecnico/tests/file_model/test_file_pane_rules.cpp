/*
 * Tests for the file_pane free functions that decide what a file pane shows and how it reacts to
 * input. The tests cover the search filter, column widths and drags, header sorting, cell text,
 * mouse and keyboard selection, paging and scrolling, double clicks, type-ahead, path crumbs and
 * new-folder names. Entries come from small helpers that give each one a fresh shared object with
 * path "/d/<name>", because several rules compare entry objects rather than names. Most tests are
 * tables of cases; the selection and paging tests feed each step's result into the next.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "models/file_model/file_pane_rules.h"
#include "qt_printers.h"

using namespace file_pane;

namespace {

// Entry type codes as stored in entryType; entries of kDrive are the ones the selection rules
// refuse.
constexpr int kDir = 0;
constexpr int kDrive = 3;
constexpr int kFile = 4;

// Every call makes a new object, so two calls with the same name give entries that compare unequal
// as EntryRef.
EntryRef entry(const QString& name, int type = kFile)
{
    auto e = std::make_shared<Entry>();
    e->name = name;
    e->entryType = type;
    e->path = "/d/" + name;
    return e;
}

EntryList list(const QStringList& names)
{
    EntryList out;
    for (const QString& n : names)
        out << entry(n);
    return out;
}

// Names are joined with single spaces, so an empty list compares equal to "".
QString names(const EntryList& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << e->name;
    return out.join(' ');
}

}  // namespace

// Matching is by case-sensitive substring: "Doc" finds Documents and MyDocs but not docs. An empty
// search keeps everything, in listing order.
TEST(FilePaneList, SearchFilterIsACaseSensitiveSubstringInListingOrder)
{
    const EntryList entries = list({"docs", "Documents", "MyDocs", "readme"});
    struct Case {
        const char* search;
        const char* shown;
    } cases[] = {
        {"", "docs Documents MyDocs readme"},
        {"Doc", "Documents MyDocs"},
        {"doc", "docs"},
        {"zzz", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(names(filteredEntries(entries, c.search)), c.shown);
    }
    EXPECT_TRUE(filteredEntries({}, "x").isEmpty());
}

// At a width of 1000 each column gets 115, with a minimum of 115 / 3 ≈ 38.333. At 1500 every
// width, dragged or not, scales by 1500 / 1000: name 125 → 187.5, modified 105 → 157.5, size 115 →
// 172.5, minimum → 57.5.
TEST(FilePaneList, ColumnWidthsFollowTheWindowAndDragsKeepTheMinimum)
{
    ColumnWidths w;
    w.handleColumnProportions(1000);
    EXPECT_DOUBLE_EQ(w.name, 115);
    EXPECT_DOUBLE_EQ(w.modified, 115);
    EXPECT_DOUBLE_EQ(w.size, 115);
    EXPECT_NEAR(w.minimum, 38.333, 0.001);

    // Same width: nothing moves, even a dragged column.
    ColumnWidths::onDrag(w.name, w.modified, 10, w.minimum);
    EXPECT_DOUBLE_EQ(w.name, 125);
    EXPECT_DOUBLE_EQ(w.modified, 105);
    w.handleColumnProportions(1000);
    EXPECT_DOUBLE_EQ(w.name, 125);

    w.handleColumnProportions(1500);
    EXPECT_DOUBLE_EQ(w.name, 187.5);
    EXPECT_DOUBLE_EQ(w.modified, 157.5);
    EXPECT_DOUBLE_EQ(w.size, 172.5);
    EXPECT_NEAR(w.minimum, 57.5, 1e-9);
    EXPECT_EQ(w.lastWindowWidth, 1500);

    // A drag is refused whole when either side would end at or below the minimum: -70 leaves the
    // left at exactly 30 and is refused, while 69 leaves the right at 31 and is applied.
    struct Case {
        const char* name;
        double left, right, dx, min, newLeft, newRight;
    } cases[] = {
        {"right by 10", 100, 100, 10, 30, 110, 90},
        {"left by 10", 100, 100, -10, 30, 90, 110},
        {"left would reach the minimum", 100, 100, -70, 30, 100, 100},
        {"right would reach the minimum", 100, 100, 70, 30, 100, 100},
        {"left would pass the minimum", 100, 100, -80, 30, 100, 100},
        {"just above the minimum", 100, 100, 69, 30, 169, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double left = c.left, right = c.right;
        ColumnWidths::onDrag(left, right, c.dx, c.min);
        EXPECT_DOUBLE_EQ(left, c.newLeft);
        EXPECT_DOUBLE_EQ(right, c.newRight);
    }
}

// Tapping a different column always starts it ascending; tapping the current column flips its
// direction.
TEST(FilePaneList, HeaderTapSortsAnotherColumnAscendingAndFlipsTheCurrentOne)
{
    struct Case {
        const char* name;
        SortBy current;
        bool ascending;
        SortBy tapped;
        SortBy sort;
        bool newAscending;
    } cases[] = {
        {"other column from ascending", SortBy::name, true, SortBy::modified, SortBy::modified, true},
        {"other column from descending", SortBy::name, false, SortBy::size, SortBy::size, true},
        {"current ascending flips", SortBy::modified, true, SortBy::modified, SortBy::modified, false},
        {"current descending flips", SortBy::modified, false, SortBy::modified, SortBy::modified, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SortChoice choice = headerTap(c.current, c.ascending, c.tapped);
        EXPECT_EQ(choice.sortBy, c.sort);
        EXPECT_EQ(choice.ascending, c.newAscending);
    }
}

// A drive shows a single space as its time and no size, and a directory shows no size. 1024 bytes
// read "1.00 KB". The modified cell drops the 500 ms and ends in three spaces. Each space in a
// name becomes a non-breaking space, so the double space in "a  b.txt" is kept.
TEST(FilePaneList, RowCells)
{
    Entry drive = *entry("C:", kDrive);
    drive.size = 100;
    Entry dir = *entry("my dir", kDir);
    dir.size = 4096;
    Entry file = *entry("a  b.txt");
    file.size = 1024;
    file.modifiedTime = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 500)).toSecsSinceEpoch();

    EXPECT_EQ(modifiedCellText(drive), " ");
    EXPECT_EQ(sizeCellText(drive), "");
    EXPECT_EQ(sizeCellText(dir), "");
    EXPECT_EQ(sizeCellText(file), "1.00 KB");
    EXPECT_EQ(modifiedCellText(file), "2024-03-05 07:08:09   ");
    EXPECT_EQ(nameCellText(file.name), QString::fromUtf16(u"a\u00A0\u00A0b.txt"));
}

// Each step starts from the previous selection. A plain tap selects only the tapped entry. Ctrl
// toggles an entry, and adds it at the end. Shift spans from the smallest to the largest shown
// index among the selection and the tap. With both keys held, Ctrl wins.
TEST(FilePaneSelection, TapsWithCtrlAndShift)
{
    const EntryList shown = list({"A", "B", "C", "D", "E"});
    const EntryRef a = shown[0], b = shown[1], c = shown[2], d = shown[3], e = shown[4];
    EntryList sel;
    struct Step {
        const char* name;
        EntryRef tapped;
        bool ctrl, shift;
        const char* selection;
    } steps[] = {
        {"click A", a, false, false, "A"},
        {"shift D", d, false, true, "A B C D"},
        {"ctrl C leaves", c, true, false, "A B D"},
        {"shift E spans smallest to largest", e, false, true, "A B C D E"},
        {"ctrl and shift: ctrl wins", b, true, true, "A C D E"},
        {"ctrl B adds at the end", b, true, false, "A C D E B"},
        {"plain click", c, false, false, "C"},
        {"shift above the selection", a, false, true, "A B C"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        sel = selectionAfterTap(sel, shown, s.tapped, s.ctrl, s.shift);
        EXPECT_EQ(names(sel), s.selection);
    }

    // A selected entry the search hides takes no part in a Shift range.
    const EntryRef hidden = entry("hidden");
    EXPECT_EQ(names(selectionAfterTap({hidden, b}, shown, d, false, true)), "B C D");
    EXPECT_EQ(names(selectionAfterTap({hidden}, shown, d, false, true)), "D");
}

// Taps on drives select nothing with any modifier, and a Shift range that crosses a drive leaves
// the drive out.
TEST(FilePaneSelection, DrivesAreNeverSelected)
{
    const EntryList drives = {entry("C:", kDrive), entry("D:", kDrive)};
    EXPECT_TRUE(selectionAfterTap({}, drives, drives[0], false, false).isEmpty());
    EXPECT_TRUE(selectionAfterTap({}, drives, drives[1], true, false).isEmpty());
    EXPECT_TRUE(selectionAfterTap({}, drives, drives[1], false, true).isEmpty());

    const EntryList mixed = {entry("C:", kDrive), entry("x"), entry("y")};
    EXPECT_EQ(names(selectionAfterTap({mixed[2]}, mixed, mixed[0], false, true)), "x y");
}

// The first entry of the selection acts as the anchor for extends. Plain moves start from the
// cursor (the last entry reached). Counts of ±n jump to an end and stop there. After the shrink to
// B C the cursor is C, so down gives D. Two Shift-ups from D then list D C B, anchor first.
TEST(FilePaneSelection, KeyboardMovesAndRanges)
{
    const EntryList shown = list({"A", "B", "C", "D", "E"});
    const qsizetype n = shown.size();
    EntryList sel = {shown[1]};
    struct Step {
        const char* name;
        qsizetype count;
        bool extend;
        const char* selection;
    } steps[] = {
        {"shift down", 1, true, "B C"},
        {"shift down again", 1, true, "B C D"},
        {"shift up shrinks", -1, true, "B C"},
        {"down moves from the cursor", 1, false, "D"},
        {"shift up twice: above the anchor", -2, true, "D C B"},
        {"shift end", n, true, "D E"},
        {"home", -n, false, "A"},
        {"up at the top stays", -1, false, "A"},
        {"end", n, false, "E"},
        {"down at the bottom stays", 1, false, "E"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        sel = navigateSelection(shown, sel, s.count, s.extend);
        EXPECT_EQ(names(sel), s.selection);
    }

    struct Fresh {
        const char* name;
        qsizetype count;
        bool extend;
        const char* selection;
    } fresh[] = {
        {"down", 1, false, "A"},
        {"up", -1, false, "E"},
        {"end", n, false, "E"},
        {"home", -n, false, "A"},
        {"shift down", 1, true, "A"},
    };
    for (const auto& f : fresh) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(names(navigateSelection(shown, {}, f.count, f.extend)), f.selection);
        // A cursor entry that is not shown counts as no selection.
        EXPECT_EQ(names(navigateSelection(shown, {entry("gone")}, f.count, f.extend)), f.selection);
    }
    // An empty listing yields an empty selection whatever the key.
    EXPECT_TRUE(navigateSelection({}, {}, 1, false).isEmpty());
}

TEST(FilePaneSelection, PageKeysReachTheEdgeThenMoveAPage)
{
    // Rows 0..9 fully visible in a 300 px list.
    double offset = 0;
    const double height = 300;
    qsizetype cursor = 2;
    struct Step {
        const char* name;
        bool down;
        qsizetype row;
    } steps[] = {
        {"first page down: last visible row", true, 9},
        {"second page down: a page further", true, 18},
        {"page up: first visible row", false, 9},
        {"page up again", false, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        cursor = std::clamp<qsizetype>(cursor + pageDelta(40, cursor, offset, height, s.down), 0, 39);
        EXPECT_EQ(cursor, s.row);
        if (auto to = scrollToShowRow(cursor, offset, height))
            offset = *to;
    }
    // Without a selection Page Down goes to the last visible row, Page Up to the first.
    EXPECT_EQ(pageDelta(40, -1, 0, 300, true), 10);
    // A delta of -40 from no selection only reaches row 0 through the caller's clamp.
    EXPECT_EQ(pageDelta(40, -1, 0, 300, false), -40);
    // A list lower than one row still pages by one.
    EXPECT_EQ(pageDelta(40, 5, 150, 20, true), 1);
    // A partly scrolled row is not counted as visible.
    EXPECT_EQ(pageDelta(40, 0, 15, 300, true), 9);
}

TEST(FilePaneSelection, ScrollKeepsTheRowInView)
{
    // Rows already in view need no scroll. Row 10 scrolls just enough to show its bottom (11 × 30
    // − 300 = 30), and row 2 above an offset of 90 scrolls its top to 60.
    EXPECT_EQ(scrollToShowRow(3, 0, 300), std::nullopt);
    EXPECT_EQ(scrollToShowRow(9, 0, 300), std::nullopt);
    EXPECT_EQ(scrollToShowRow(10, 0, 300), std::optional<double>(30));
    EXPECT_EQ(scrollToShowRow(2, 90, 300), std::optional<double>(60));
}

// A tap counts as a double click only if the same entry object was tapped less than 500 ms
// earlier. Each tap is measured from the one just before it, so a third quick tap counts too. A
// tap on another entry resets the memory. A new object with the same name does not match. A gap of
// exactly 500 ms is too slow.
TEST(FilePaneSelection, DoubleClickComparesEntryObjectsWithinTheTime)
{
    const EntryRef a = entry("A");
    const EntryRef b = entry("B");
    const EntryRef aAgain = entry("A");
    DoubleClickMemory memory(10'000, 500);
    struct Step {
        const char* name;
        EntryRef entry;
        qint64 at;
        bool isDouble;
    } steps[] = {
        {"first tap of a pane", a, 10'000, false},
        {"second quick tap", a, 10'200, true},
        {"third quick tap is another", a, 10'400, true},
        {"too slow", a, 11'000, false},
        {"other entry", b, 11'100, false},
        {"back to A quickly", a, 11'200, false},
        {"same name, new listing", aAgain, 11'300, false},
        {"exactly the double-click time", aAgain, 11'800, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(memory.check(s.entry, s.at, 500), s.isDouble);
    }
}

TEST(FilePaneTypeAhead, SearchAndNextOverTheWholeListing)
{
    // The listing is not sorted by case, so matches follow listing order.
    const EntryList listing = list({"alpha", "Report.doc", "rest", "Sa", "sb", "SC", "zeta"});
    // The first entry whose name starts with the text matches, ignoring case, so "re" finds
    // Report.doc before rest.
    EXPECT_EQ(typeAheadSearch(listing, "rep").entry, listing[1]);
    EXPECT_EQ(typeAheadSearch(listing, "re").entry, listing[1]);
    EXPECT_EQ(typeAheadSearch(listing, "res").entry, listing[2]);
    EXPECT_EQ(typeAheadSearch(listing, "q").entry, nullptr);

    EntryList sel;
    // Each call starts after the selection's first entry and takes the next name with the prefix,
    // ignoring case. After SC it wraps to Sa and reports the wrap.
    const char* expected[] = {"Sa", "sb", "SC", "Sa"};
    for (const char* name : expected) {
        SCOPED_TRACE(name);
        const TypeAheadResult r = typeAheadNext(listing, sel, "s");
        ASSERT_TRUE(r.entry);
        EXPECT_EQ(r.entry->name, name);
        sel = {r.entry};
    }
    EXPECT_TRUE(typeAheadNext(listing, {listing[5]}, "s").wrapped);
    EXPECT_EQ(typeAheadNext(listing, {listing[5]}, "q").entry, nullptr);
    EXPECT_FALSE(typeAheadNext(listing, {listing[5]}, "q").unchanged);

    // The selection's first entry is gone from a newer listing: nothing happens.
    const TypeAheadResult stale = typeAheadNext(listing, {entry("Sa")}, "s");
    EXPECT_TRUE(stale.unchanged);
    EXPECT_EQ(stale.entry, nullptr);
}

// Only non-empty text with no control character types ahead: C0 controls, DEL and C1 controls are
// rejected. Spaces, non-breaking spaces, accented letters and surrogate pairs are accepted.
TEST(FilePaneTypeAhead, OnlyPrintableTextTypesAhead)
{
    struct Case {
        const char* name;
        QString text;
        bool types;
    } cases[] = {
        {"empty", "", false},
        {"letter", "a", true},
        {"space", " ", true},
        {"tab", "\t", false},
        {"escape", QString(QChar(27)), false},
        {"delete", QString(QChar(127)), false},
        {"C1 control", QString(QChar(0x85)), false},
        {"non-breaking space", QString(QChar(0xA0)), true},
        {"accented", QString::fromUtf8("é"), true},
        {"emoji pair", QString::fromUtf8("😀"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isTypeAheadText(c.text), c.types);
    }
}

// Each crumb opens the path made of its parts, using the side's separator; a Windows drive root
// keeps its backslash, as in "C:\". An empty path gives no crumbs. On a Windows side, "/" becomes
// a single thisPC crumb that opens "/".
TEST(FilePanePathBar, CrumbsOfEachPathStyle)
{
    struct Case {
        const char* name;
        QString path;
        bool isWindows;
        QStringList labels;
        // Path opened by each crumb.
        QStringList opens;
    } cases[] = {
        {"windows folder", R"(C:\Users\Ann)", true, {R"(C:\)", "Users", "Ann"}, {R"(C:\)", R"(C:\Users)", R"(C:\Users\Ann)"}},
        {"windows drive root", R"(D:\)", true, {R"(D:\)"}, {R"(D:\)"}},
        {"posix folder", "/home/ann/docs", false, {"/", "home", "ann", "docs"}, {"/", "/home", "/home/ann", "/home/ann/docs"}},
        {"posix root", "/", false, {"/"}, {"/"}},
        {"no listing yet", "", false, {}, {}},
        {"no listing yet, windows", "", true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList labels, opens;
        for (const BreadCrumb& crumb : breadCrumbItems(c.path, c.isWindows)) {
            EXPECT_FALSE(crumb.thisPC);
            labels << crumb.label;
            opens << crumbPath(crumb.parts, c.isWindows);
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(opens, c.opens);
    }

    const QList<BreadCrumb> thisPC = breadCrumbItems("/", true);
    ASSERT_EQ(thisPC.size(), 1);
    EXPECT_TRUE(thisPC[0].thisPC);
    EXPECT_EQ(crumbPath(thisPC[0].parts, true), "/");
}

// A folder name is joined to the current path with the side's separator. Names that side cannot
// hold give nullopt: ':' and '?' on Windows, '/' on POSIX, where ':' is accepted.
TEST(FilePanePathBar, NewFolderNamesFollowTheSidesStyle)
{
    struct Case {
        const char* name;
        QString folder;
        bool isWindows;
        std::optional<QString> path;
    } cases[] = {
        {"windows plain", "New", true, QString(R"(C:\Users\New)")},
        {"windows colon", "a:b", true, std::nullopt},
        {"windows question mark", "a?", true, std::nullopt},
        {"posix colon accepted", "a:b", false, QString("/home/a:b")},
        {"posix slash", "a/b", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(newFolderPath(c.isWindows ? R"(C:\Users)" : "/home", c.folder, c.isWindows), c.path);
    }
}
