/*
 * Tests for the file-listing types: Entry kinds and local time, FileDirectory sorting, strict JSON
 * reading and path joining, and SelectedItems membership and reconciliation. Entries come from a
 * local helper that fills fields directly with a "/d/" path, which format later overwrites. Each
 * sort case runs on a fresh FileDirectory and compares only the resulting name order. Selection
 * tests count itemsChanged with a QSignalSpy to show which calls signal a change.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include "common/checked_json.h"
#include "models/file_model/file_entries.h"
#include "qt_printers.h"

namespace {

// Distinct names give distinct paths, which is what reconcile matches on.
EntryRef entry(const QString& name, int type, qint64 size = 0, qint64 modified = 0)
{
    auto e = std::make_shared<Entry>();
    e->name = name;
    e->entryType = type;
    e->size = size;
    e->modifiedTime = modified;
    e->path = "/d/" + name;
    return e;
}

// The codes used here are 0 for a folder, 3 for a drive and 4 for a file. The Entry test also
// shows that 2 counts as a directory and 5 as a file.
constexpr int kDir = 0;
constexpr int kDrive = 3;
constexpr int kFile = 4;

QStringList names(const EntryList& list)
{
    QStringList out;
    for (const auto& e : list) {
        out << e->name;
    }
    return out;
}

TEST(FileDirectory, SortOrders)
{
    struct Case {
        const char* name;
        EntryList entries;
        SortBy sort;
        bool ascending;
        QStringList order;
    };
    const EntryList mixed = {entry("b", kDir), entry("c.txt", kFile), entry("A", kDir), entry("B.txt", kFile)};
    const EntryList sized = {entry("z", kDir), entry("ten", kFile, 10), entry("a", kDir), entry("big", kFile, 300),
                             entry("mid", kFile, 20)};
    const EntryList dated = {entry("old.txt", kFile, 0, 100), entry("dir", kDir, 0, 900), entry("new.txt", kFile, 0, 500),
                             entry("C:", kDrive, 0, 50)};
    const EntryList typed = {entry("archive.tar.gz", kFile), entry("README", kFile), entry(".profile", kFile),
                             entry("dotted.", kFile), entry("a.TXT", kFile), entry("sub", kDir)};
    // Type sorts on the case-folded text after the last dot, and a name with no dot uses the whole
    // name. That gives "" (dotted.) < "gz" < "profile" < "readme" < "txt". Folders stay first and
    // keep name order; in the size rows they are also reversed when descending. Files in the size
    // rows run 300, 20, 10. Modified rows form no group: dates 900, 500, 100 and 50 put the folder
    // first and the drive last.
    const Case cases[] = {
        {"empty by name", {}, SortBy::name, true, {}},
        {"empty by modified", {}, SortBy::modified, false, {}},
        {"name ascending: folders first, case folded", mixed, SortBy::name, true, {"A", "b", "B.txt", "c.txt"}},
        {"name descending: each group reversed", mixed, SortBy::name, false, {"b", "A", "c.txt", "B.txt"}},
        {"type: extension after the last dot", typed, SortBy::type, true,
         {"sub", "dotted.", "archive.tar.gz", ".profile", "README", "a.TXT"}},
        {"type descending", typed, SortBy::type, false,
         {"sub", "a.TXT", "README", ".profile", "archive.tar.gz", "dotted."}},
        {"size ascending is largest first", sized, SortBy::size, true, {"a", "z", "big", "mid", "ten"}},
        {"size descending", sized, SortBy::size, false, {"z", "a", "ten", "mid", "big"}},
        {"modified ascending is newest first, no folder group", dated, SortBy::modified, true,
         {"dir", "new.txt", "old.txt", "C:"}},
        {"modified descending reverses the whole list", dated, SortBy::modified, false,
         {"C:", "old.txt", "new.txt", "dir"}},
        {"drives group with folders", {entry("x", kFile), entry("D:", kDrive), entry("C:", kDrive)}, SortBy::name, true,
         {"C:", "D:", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileDirectory d;
        // Assigning entries directly leaves them unsorted until changeSortStyle runs.
        d.entries = c.entries;
        d.changeSortStyle(c.sort, c.ascending);
        EXPECT_EQ(names(d.entries), c.order);
    }
    // sortByText gives the display label of a sort key.
    EXPECT_EQ(sortByText(SortBy::modified), "Modified");
}

TEST(FileDirectory, NonAsciiNamesCompareByLowerCaseCodeUnits)
{
    // Code units, not the locale: "é" (U+00E9) sorts after "z", and "É" folds to it.
    FileDirectory d;
    d.entries = {entry(QStringLiteral("\u00C9t\u00E9"), kFile), entry("zeta", kFile), entry("alpha", kFile)};
    d.changeSortStyle(SortBy::name);
    // "alpha" comes before "zeta" by plain code units, and the folded "é" lands after both.
    EXPECT_EQ(names(d.entries), QStringList({"alpha", "zeta", QStringLiteral("\u00C9t\u00E9")}));
}

TEST(FileDirectory, ReadsTheEngineListingStrictly)
{
    // The unknown "extra" key is accepted. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold exactly.
    const QByteArray good = R"({"id": 7, "path": "/home", "extra": true, "entries": [
        {"entry_type": 0, "modified_time": 1700000000, "name": "docs", "size": 0},
        {"entry_type": 4, "modified_time": 1700000001, "name": "a.txt", "size": 9007199254740993}]})";
    const FileDirectory d = FileDirectory::fromJsonText(good);
    EXPECT_EQ(d.id, 7);
    EXPECT_EQ(d.path, "/home");
    ASSERT_EQ(names(d.entries), QStringList({"docs", "a.txt"}));
    EXPECT_EQ(d.entries[1]->modifiedTime, 1700000001);
    EXPECT_EQ(d.entries[1]->size, 9007199254740993LL) << "sizes above 2^53 keep every digit";
    // Reading leaves each entry's path empty; format fills it in.
    EXPECT_TRUE(d.entries[1]->path.isEmpty());

    // Each text breaks one rule: the id is missing, null, a string, fractional or too large; path
    // is not a string; entries is not an array or holds a non-object; an entry lacks size, has a
    // null name, or has a boolean type; the top level is an array; or the text is cut off. Even
    // the syntax error is reported as JsonTypeError.
    const char* bad[] = {
        R"({"path": "/", "entries": []})",
        R"({"id": null, "path": "/", "entries": []})",
        R"({"id": "1", "path": "/", "entries": []})",
        R"({"id": 1.5, "path": "/", "entries": []})",
        R"({"id": 4294967296, "path": "/", "entries": []})",
        R"({"id": 0, "path": 3, "entries": []})",
        R"({"id": 0, "path": "/", "entries": {}})",
        R"({"id": 0, "path": "/", "entries": [1]})",
        R"({"id": 0, "path": "/", "entries": [{"entry_type": 4, "modified_time": 0, "name": "a"}]})",
        R"({"id": 0, "path": "/", "entries": [{"entry_type": 4, "modified_time": 0, "name": null, "size": 0}]})",
        R"({"id": 0, "path": "/", "entries": [{"entry_type": true, "modified_time": 0, "name": "a", "size": 0}]})",
        R"([{"id": 0}])",
        R"({"id": 0, "path": "/", "entries": [)",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(FileDirectory::fromJsonText(text), JsonTypeError);
    }
}

TEST(FileDirectory, FormatJoinsInTheSideStyle)
{
    struct Case {
        const char* name;
        const char* path;
        bool windows;
        const char* entryName;
        const char* entryPath;
    };
    // The side's separator is added only when the path does not already end in one, as "C:\"
    // shows. On a Windows side the drive list at "/" joins with a slash.
    const Case cases[] = {
        {"windows drive root", "C:\\", true, "x", "C:\\x"},
        {"windows folder", "C:\\a", true, "x", "C:\\a\\x"},
        {"posix", "/home", false, "x", "/home/x"},
        {"windows drive list", "/", true, "C:", "/C:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileDirectory d;
        d.path = c.path;
        d.entries = {entry(c.entryName, kFile)};
        d.format(c.windows);
        EXPECT_EQ(d.entries[0]->path, c.entryPath);
    }

    FileDirectory d;
    d.path = "/p";
    d.id = 3;
    d.entries = {entry("b", kFile), entry("a", kFile)};
    // format can sort as well, here by name descending.
    d.format(false, SortBy::name, false);
    EXPECT_EQ(names(d.entries), QStringList({"b", "a"}));
    d.clear();
    EXPECT_TRUE(d.entries.isEmpty());
    // clear resets the id to 0 as well as emptying path and entries.
    EXPECT_EQ(d.id, 0);
    EXPECT_TRUE(d.path.isEmpty());
}

TEST(SelectedItems, AddRemoveAndSelectAll)
{
    SelectedItems sel(true);
    QSignalSpy changed(&sel, &SelectedItems::itemsChanged);
    const auto drive = entry("C:", kDrive);
    const auto file = entry("a", kFile);
    const auto twin = entry("a", kFile);

    // add ignores drives, and a repeated add of the same pointer is ignored. Identity decides
    // membership.
    sel.add(drive);
    EXPECT_TRUE(sel.items().isEmpty()) << "a drive never enters by add";
    sel.add(file);
    sel.add(file);
    sel.add(twin);
    EXPECT_EQ(sel.items(), EntryList({file, twin})) << "identity, not the name, makes an entry";
    // A new entry with an equal name and path is a different object, so it removes nothing.
    sel.remove(entry("a", kFile));
    EXPECT_EQ(sel.items().size(), 2);
    sel.remove(file);
    EXPECT_EQ(sel.items(), EntryList({twin}));
    // The three signals are add(file), add(twin) and remove(file). The ignored add, the duplicate
    // add and the no-op remove signal nothing.
    EXPECT_EQ(changed.count(), 3);

    // selectAll replaces the selection, dropping twin, and unlike add it accepts drives.
    sel.selectAll({drive, entry("D:", kDrive)});
    EXPECT_EQ(sel.items().size(), 2) << "select all takes drives";
    // valid needs at least one entry that is not a drive.
    EXPECT_FALSE(SelectedItems::valid(sel.items())) << "only drives";
    EXPECT_FALSE(SelectedItems::valid({}));
    EXPECT_TRUE(SelectedItems::valid({drive, file}));
    sel.clear();
    EXPECT_TRUE(sel.items().isEmpty());
}

TEST(SelectedItems, ReconcileKeepsSamePathAndTypeAsTheNewObjects)
{
    SelectedItems sel(false);
    const auto keep = entry("keep.txt", kFile);
    const auto nowDir = entry("was-file", kFile);
    const auto gone = entry("gone.txt", kFile);
    const auto folder = entry("folder", kDir);
    sel.selectAll({folder, keep, nowDir, gone});

    const auto newKeep = entry("keep.txt", kFile);
    const auto newFolder = entry("folder", kDir);
    const auto duplicate = entry("folder", kDir);
    // New entries are matched by path and type. "folder" matches two new entries and the later
    // one, duplicate, wins. "was-file" changed type and "gone.txt" is absent, so both are dropped.
    // "other" was never selected and is not added. The result keeps the old order: folder, then
    // keep.
    sel.reconcile({newKeep, entry("was-file", kDir), newFolder, duplicate, entry("other", kFile)});
    EXPECT_EQ(sel.items(), EntryList({duplicate, newKeep}))
        << "order of the old selection; the later of two entries with one path; a changed type is dropped";

    SelectedItems empty(false);
    QSignalSpy changed(&empty, &SelectedItems::itemsChanged);
    // Reconciling an empty selection changes nothing and emits no signal.
    empty.reconcile({newKeep});
    EXPECT_TRUE(empty.items().isEmpty());
    EXPECT_EQ(changed.count(), 0);
}

TEST(Entry, KindsAndLocalTime)
{
    EXPECT_TRUE(entry("d", 2)->isDirectory());
    EXPECT_TRUE(entry("C:", kDrive)->isDirectoryLike());
    EXPECT_FALSE(entry("C:", kDrive)->isDirectory());
    EXPECT_TRUE(entry("f", 5)->isFile());
    EXPECT_EQ(Entry{}.entryType, 4);
    // 86400 seconds is one day after the epoch. lastModified yields local time, and toUTC brings
    // it back to 1970-01-02 00:00 UTC.
    EXPECT_EQ(entry("f", kFile, 0, 86400)->lastModified().toUTC(), QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC));
}

} // namespace
