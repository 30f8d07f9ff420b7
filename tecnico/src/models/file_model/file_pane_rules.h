// The decisions of a file pane's list, apart from its widgets: the search filter, the column
// widths, the header's sort taps, mouse and keyboard selection, paging and type-ahead.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "models/file_model/file_entries.h"

class WindowContext;

namespace file_pane {

// Every row of the list is this high; all scroll arithmetic counts on it.
inline constexpr int kRowHeight = 30;

// The shown entries: the listing in its order, narrowed to names that contain the search text
// (case-sensitive).
EntryList filteredEntries(const EntryList& entries, const QString& searchText);

// Index of the very entry object, -1 when absent.
qsizetype indexOfEntry(const EntryList& entries, const EntryRef& entry);

// Widths of the three columns, in logical pixels, following the width of the whole window.
struct ColumnWidths {
    double name = 0;
    double modified = 0;
    double size = 0;
    double minimum = 0;
    std::optional<double> lastWindowWidth;

    // At every build: the first sets each column to 0.115 of the window and the minimum to a
    // third of that; later a changed window width scales everything by the ratio.
    void handleColumnProportions(double windowWidth);
    // A divider drag; ignored entirely when either side would reach the minimum.
    static void onDrag(double& left, double& right, double dx, double minimum);
};

struct SortChoice {
    SortBy sortBy;
    bool ascending;
};
// A tap on a column heading: another column sorts ascending, the current one flips.
SortChoice headerTap(SortBy current, bool currentAscending, SortBy tapped);

// Tracks taps for double-click detection; entries are compared as objects.
class DoubleClickMemory final {
public:
    // `now` in milliseconds; the first tap is never a double click.
    DoubleClickMemory(qint64 now, qint64 doubleClickTime) : m_lastClickTime(now - doubleClickTime - 1000) {}
    bool check(const EntryRef& entry, qint64 now, qint64 doubleClickTime);

private:
    qint64 m_lastClickTime;
    EntryRef m_lastClickedEntry;
};

// The selection after a primary tap on `tapped` (Ctrl wins over Shift). Drives are left out.
EntryList selectionAfterTap(const EntryList& selection, const EntryList& shown, const EntryRef& tapped, bool ctrl,
                            bool shift);

// The keyboard move of `count` rows from the selection's last entry; with `extend`, the range
// from the selection's first entry to the target, anchor first. Empty when there are no entries.
EntryList navigateSelection(const EntryList& entries, const EntryList& selection, qsizetype count, bool extend);

// Rows to move for Page Up/Down: first to the edge of the fully visible rows, then a page.
qsizetype pageDelta(qsizetype shownCount, qsizetype cursor, double offset, double height, bool down);

// The scroll offset that keeps row `index` fully in view, or none when it already is.
std::optional<double> scrollToShowRow(qsizetype index, double offset, double height);

// Type-ahead over the whole listing: the entry to jump to, none to clear the selection.
// `unchanged` is set when "next" finds the selection's first entry gone from the listing, in
// which case nothing at all happens.
struct TypeAheadResult {
    EntryRef entry;
    bool unchanged = false;
    bool wrapped = false;
};
TypeAheadResult typeAheadSearch(const EntryList& listing, const QString& text);
TypeAheadResult typeAheadNext(const EntryList& listing, const EntryList& selection, const QString& text);

// Whether a key's text is something to type ahead with (not empty, not one control character).
bool isTypeAheadText(const QString& text);

// One crumb of the path bar: pressing it opens the path its parts join to. On a Windows-style
// pane the root "/" is one crumb, "This PC".
struct BreadCrumb {
    QString label;
    QStringList parts;
    bool thisPC = false;
};
// No crumbs for an empty path (no listing yet).
QList<BreadCrumb> breadCrumbItems(const QString& path, bool isWindows);
QString crumbPath(const QStringList& parts, bool isWindows);

// The Create Folder dialog's target for a typed name: none when the name is not valid on the side.
std::optional<QString> newFolderPath(const QString& directory, const QString& name, bool isWindows);

// The row menu offers "Rename" only for entries that are not drives, on peers at 1.3.0 or newer.
bool canRename(WindowContext& ctx, const Entry& entry, const QString& peerVersion);

// Cells of a row. The name as drawn: the peer's marks that reorder it and its controls shown as
// marks, blanks that never break.
QString nameCellText(const QString& name);
QString modifiedCellText(const Entry& entry);
QString sizeCellText(const Entry& entry);

}  // namespace file_pane
