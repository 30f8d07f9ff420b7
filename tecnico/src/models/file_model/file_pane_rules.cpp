/*
 * Computes the file pane's list behaviour as plain functions over EntryList values, plus two small
 * state holders (ColumnWidths and DoubleClickMemory) that keep values between calls. Entries are
 * matched through EntryRef equality via indexOf and contains. Mouse selection, paging and
 * scrolling work on the shown list that filteredEntries produces, while type-ahead searches the
 * whole listing. The path helpers defer splitting, joining and name checks to PathUtil.
 */
#include "models/file_model/file_pane_rules.h"

#include "common/formatting.h"
#include "common/outside_text.h"
#include "models/file_model/path_util.h"

#include <algorithm>
#include <cmath>

namespace file_pane {

EntryList filteredEntries(const EntryList& entries, const QString& searchText)
{
    if (searchText.isEmpty())
        return entries;
    EntryList shown;
    for (const EntryRef& entry : entries) {
        // Case-sensitive substring test: "Doc" matches "MyDocs" but not "mydocs", unlike
        // type-ahead, which uses a lower-cased prefix.
        if (entry->name.contains(searchText, Qt::CaseSensitive))
            shown.append(entry);
    }
    return shown;
}

qsizetype indexOfEntry(const EntryList& entries, const EntryRef& entry)
{
    // A null entry counts as absent without a search, so a null tap or an empty selection reads as
    // -1.
    if (!entry)
        return -1;
    return entries.indexOf(entry);
}

void ColumnWidths::handleColumnProportions(double windowWidth)
{
    if (!lastWindowWidth) {
        lastWindowWidth = windowWidth;
        // First call, e.g. window 1000: each column 115, minimum about 38.3.
        name = modified = size = 0.115 * windowWidth;
        minimum = 0.115 * windowWidth / 3;
        return;
    }
    // An unchanged width does nothing, and a first width of 0 is never used as a divisor.
    if (windowWidth == *lastWindowWidth || *lastWindowWidth == 0)
        return;
    // E.g. 1000 to 1200 gives ratio 1.2: columns 115 to 138, minimum 38.3 to 46. The minimum
    // scales too, so drag limits keep their proportion.
    const double ratio = windowWidth / *lastWindowWidth;
    lastWindowWidth = windowWidth;
    minimum *= ratio;
    name *= ratio;
    modified *= ratio;
    size *= ratio;
}

void ColumnWidths::onDrag(double& left, double& right, double dx, double minimum)
{
    // All or nothing, never clamped: left 100, right 50, minimum 40, dx 15 would leave right at
    // 35, so nothing moves. The sum of the two widths stays constant.
    if (left + dx <= minimum || right - dx <= minimum)
        return;
    left += dx;
    right -= dx;
}

SortChoice headerTap(SortBy current, bool currentAscending, SortBy tapped)
{
    if (current == tapped)
        return {tapped, !currentAscending};
    return {tapped, true};
}

bool DoubleClickMemory::check(const EntryRef& entry, qint64 now, qint64 doubleClickTime)
{
    // The time is stored on every tap, even on another entry. So A, then B, then B measures only
    // the gap between the two B taps.
    const qint64 elapsed = now - m_lastClickTime;
    m_lastClickTime = now;
    // A null entry is never a double click. A different entry becomes the remembered one.
    if (entry && entry == m_lastClickedEntry)
        return elapsed < doubleClickTime;
    m_lastClickedEntry = entry;
    return false;
}

namespace {

// The selection's add rule: no drives, no entry twice.
void addEntry(EntryList& list, const EntryRef& entry)
{
    if (entry && !entry->isDrive() && !list.contains(entry))
        list.append(entry);
}

}  // namespace

EntryList selectionAfterTap(const EntryList& selection, const EntryList& shown, const EntryRef& tapped, bool ctrl,
                            bool shift)
{
    // Ctrl toggles the entry. Removal skips addEntry, but adding still refuses drives.
    if (ctrl) {
        EntryList result = selection;
        if (result.contains(tapped))
            result.removeAll(tapped);
        else
            addEntry(result, tapped);
        return result;
    }
    if (shift) {
        // Shift spans the tapped row and every shown selected row. With shown [a,b,c,d,e],
        // selection {b,e} and a tap on c, the range is 1..4, giving b,c,d,e.
        qsizetype low = indexOfEntry(shown, tapped);
        qsizetype high = low;
        for (const EntryRef& entry : selection) {
            const qsizetype i = indexOfEntry(shown, entry);
            if (i < 0)
                continue;
            // If the tapped entry is not shown, low starts at -1 and the first shown selected
            // index replaces it.
            low = low < 0 ? i : std::min(low, i);
            high = std::max(high, i);
        }
        EntryList result;
        // Neither the tapped entry nor any selected entry is shown, so the result is empty.
        if (low < 0)
            return result;
        for (qsizetype i = low; i <= high; ++i)
            addEntry(result, shown[i]);
        return result;
    }
    EntryList result;
    addEntry(result, tapped);
    return result;
}

EntryList navigateSelection(const EntryList& entries, const EntryList& selection, qsizetype count, bool extend)
{
    if (entries.isEmpty())
        return {};
    const qsizetype n = entries.size();
    // The cursor is the selection's last entry; it is -1 when nothing is selected or that entry
    // has left the list.
    const qsizetype cursor = selection.isEmpty() ? -1 : indexOfEntry(entries, selection.last());
    // Without a cursor, a downward move starts just above row 0 and an upward one just below the
    // last row: count 1 gives 0, count -1 gives n-1.
    const qsizetype start = cursor >= 0 ? cursor : (count >= 1 ? -1 : n);
    const qsizetype target = std::clamp<qsizetype>(start + count, 0, n - 1);
    // If nothing valid is selected, extending falls back to a single-entry move.
    if (!extend || cursor < 0)
        return {entries[target]};
    qsizetype anchor = indexOfEntry(entries, selection.first());
    if (anchor < 0)
        anchor = cursor;
    EntryList result;
    // Anchor 2 and target 5 give rows 2,3,4,5; anchor 5 and target 2 give 5,4,3,2. The loop ends
    // because the target is in range and the step points toward it.
    const qsizetype step = target >= anchor ? 1 : -1;
    for (qsizetype i = anchor;; i += step) {
        result.append(entries[i]);
        if (i == target)
            break;
    }
    return result;
}

qsizetype pageDelta(qsizetype shownCount, qsizetype cursor, double offset, double height, bool down)
{
    // Indices of the fully visible rows. E.g. offset 45, height 300: first is ceil(1.5)=2, last is
    // floor(11.5)-1=10, and a page is 8.
    const auto first = static_cast<qsizetype>(std::ceil(offset / kRowHeight));
    const auto last = static_cast<qsizetype>(std::floor((offset + height) / kRowHeight)) - 1;
    const qsizetype page = std::max<qsizetype>(last - first, 1);
    if (cursor < 0)
        cursor = down ? -1 : shownCount;
    // With the rows above, cursor 4 going down moves 6 to reach row 10; cursor 10 or more moves a
    // full page of 8. The result is not bounded by shownCount here.
    if (down)
        return cursor < last ? last - cursor : page;
    return cursor > first ? first - cursor : -page;
}

std::optional<double> scrollToShowRow(qsizetype index, double offset, double height)
{
    const double top = double(index) * kRowHeight;
    // E.g. offset 200, height 300: row 5 (top 150) scrolls to 150; row 20 (top 600) scrolls to
    // 330, which puts its bottom at the view's bottom.
    if (top < offset)
        return top;
    if (top + kRowHeight > offset + height)
        return top + kRowHeight - height;
    return std::nullopt;
}

namespace {

bool isCandidate(const EntryRef& entry, const QString& text)
{
    // Only the name is lower-cased, so the prefix test uses `text` exactly as passed.
    return entry->name.toLower().startsWith(text);
}

}  // namespace

TypeAheadResult typeAheadSearch(const EntryList& listing, const QString& text)
{
    for (const EntryRef& entry : listing) {
        if (isCandidate(entry, text))
            return {entry};
    }
    return {};
}

TypeAheadResult typeAheadNext(const EntryList& listing, const EntryList& selection, const QString& text)
{
    qsizetype start = 0;
    if (!selection.isEmpty()) {
        const qsizetype first = indexOfEntry(listing, selection.first());
        // The selection's first entry is gone from the listing, so nothing moves.
        if (first < 0)
            return {nullptr, true};
        start = first + 1;
    }
    for (qsizetype i = start; i < listing.size(); ++i) {
        if (isCandidate(listing[i], text))
            return {listing[i]};
    }
    // No match after the selection, so the search restarts from the top. E.g. [apple, avocado,
    // banana] with avocado selected and "a" gives apple. `wrapped` is set even when nothing
    // matches at all.
    TypeAheadResult fromTop = typeAheadSearch(listing, text);
    fromTop.wrapped = true;
    return fromTop;
}

bool isTypeAheadText(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Only single characters are checked: C0 controls (0–31), DEL and C1 controls (127–159).
    // Longer text always counts.
    if (text.size() == 1) {
        const char16_t code = text.at(0).unicode();
        if (code <= 31 || (code >= 127 && code <= 159))
            return false;
    }
    return true;
}

QList<BreadCrumb> breadCrumbItems(const QString& path, bool isWindows)
{
    if (path.isEmpty())
        return {};
    if (isWindows && path == QLatin1String("/"))
        return {BreadCrumb{QString(), {QStringLiteral("/")}, true}};
    const QStringList parts = PathUtil::split(path, isWindows);
    QList<BreadCrumb> crumbs;
    // Each crumb holds the prefix up to itself. Parts a, b, c give crumbs [a], [a,b] and [a,b,c],
    // which crumbPath joins back into a path.
    for (qsizetype i = 0; i < parts.size(); ++i)
        crumbs.append(BreadCrumb{parts[i], parts.mid(0, i + 1), false});
    return crumbs;
}

QString crumbPath(const QStringList& parts, bool isWindows)
{
    QString path;
    for (const QString& part : parts)
        path = PathUtil::join(path, part, isWindows);
    return path;
}

std::optional<QString> newFolderPath(const QString& directory, const QString& name, bool isWindows)
{
    if (!PathUtil::validName(name, isWindows))
        return std::nullopt;
    return PathUtil::join(directory, name, isWindows);
}

bool canRename(WindowContext& ctx, const Entry& entry, const QString& peerVersion)
{
    // Drives never qualify. The peer version must compare at or above 1.3.0.
    return !entry.isDrive() && versionCmp(ctx, peerVersion, QStringLiteral("1.3.0")) >= 0;
}

QString nameCellText(const QString& name)
{
    QString text = outsideText(name);
    // Ordinary spaces become no-break spaces (U+00A0), so a long name is never wrapped at a blank.
    text.replace(QChar(u' '), QChar(0x00A0));
    return text;
}

QString modifiedCellText(const Entry& entry)
{
    if (entry.isDrive())
        return QStringLiteral(" ");
    return entry.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("   ");
}

QString sizeCellText(const Entry& entry)
{
    // Folders and other directory-like rows leave the size cell empty.
    if (entry.isDirectoryLike())
        return QString();
    return readableFileSize(double(entry.size));
}

}  // namespace file_pane
