/*
 * Builds directory listings and their entries from JSON, with each field read through the checked
 * JSON helpers. It gives every entry a full path under its directory and orders entries by name,
 * type, modification time or size. Every order except time keeps directories ahead of files and
 * compares lower-cased text. SelectedItems holds a selection and emits itemsChanged only when its
 * list really changes. reconcile matches a selection against a new listing by the paths that
 * format fills in, so a listing must be formatted before a selection is reconciled against it.
 */
#include "models/file_model/file_entries.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/checked_json.h"
#include "models/file_model/path_util.h"

using namespace checkedjson;

QDateTime Entry::lastModified() const
{
    // modifiedTime holds seconds since the epoch; multiplying by 1000 gives the milliseconds that
    // fromMSecsSinceEpoch takes.
    return QDateTime::fromMSecsSinceEpoch(modifiedTime * 1000).toLocalTime();
}

Entry Entry::fromJson(const QJsonObject& json)
{
    Entry e;
    e.entryType = requireInt(json, QStringLiteral("entry_type"));
    e.modifiedTime = requireInteger(json, QStringLiteral("modified_time"));
    e.name = requireString(json, QStringLiteral("name"));
    e.size = requireInteger(json, QStringLiteral("size"));
    return e;
}

QString sortByText(SortBy sort)
{
    switch (sort) {
    case SortBy::name:
        return QStringLiteral("Name");
    case SortBy::type:
        return QStringLiteral("Type");
    case SortBy::modified:
        return QStringLiteral("Modified");
    case SortBy::size:
        return QStringLiteral("Size");
    }
    // Reached only for a value outside the four enumerators, which gives an empty string.
    return {};
}

FileDirectory FileDirectory::fromJson(const QJsonObject& json)
{
    FileDirectory d;
    d.id = requireInt(json, QStringLiteral("id"));
    d.path = requireString(json, QStringLiteral("path"));
    const QJsonArray entries = requireArray(json, QStringLiteral("entries"));
    d.entries.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject o = requireObject(entries[i], QStringLiteral("entries[%1]").arg(i));
        d.entries << std::make_shared<Entry>(Entry::fromJson(o));
    }
    return d;
}

FileDirectory FileDirectory::fromJsonText(const QByteArray& text)
{
    return fromJson(parseObject(text, QStringLiteral("listing")));
}

void FileDirectory::format(bool isWindows, std::optional<SortBy> sort, bool ascending)
{
    for (const EntryRef& e : std::as_const(entries)) {
        // The join uses the path style passed in, so isWindows must match the side the listing
        // came from.
        e->path = PathUtil::join(path, e->name, isWindows);
    }
    if (sort) {
        changeSortStyle(*sort, ascending);
    }
}

void FileDirectory::changeSortStyle(SortBy sort, bool ascending)
{
    entries = _sortList(entries, sort, ascending);
}

void FileDirectory::clear()
{
    entries.clear();
    // A cleared directory has id 0 and an empty path as well as no entries.
    id = 0;
    path.clear();
}

namespace {

// "gz" for archive.tar.gz, "readme" for README, "" for a name ending in ".".
QString typeKey(const QString& lowerName)
{
    const qsizetype dot = lowerName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? lowerName : lowerName.mid(dot + 1);
}

struct Keyed {
    QString text;
    EntryRef entry;
};

// Lower-cased text, compared code unit by code unit; never the locale's collation, so the
// order is the same on every machine.
void sortKeyed(std::vector<Keyed>& list)
{
    // Being stable, the sort keeps listing order on equal keys: under type sort, "b.txt" and
    // "a.txt" both key on "txt" and stay in their original order.
    std::stable_sort(list.begin(), list.end(), [](const Keyed& a, const Keyed& b) { return a.text < b.text; });
}

} // namespace

EntryList FileDirectory::_sortList(const EntryList& entries, SortBy sort, bool ascending)
{
    EntryList out;
    out.reserve(entries.size());
    if (sort == SortBy::modified) {
        // No directory group: newest first, the whole list reversed when descending.
        out = entries;
        // For times 5, 9 and 7 the result is 9, 7, 5; descending gives 5, 7, 9, and the reverse
        // also flips entries with equal times.
        std::stable_sort(out.begin(), out.end(),
                         [](const EntryRef& a, const EntryRef& b) { return a->modifiedTime > b->modifiedTime; });
        if (!ascending) {
            std::reverse(out.begin(), out.end());
        }
        return out;
    }
    std::vector<Keyed> dirs;
    std::vector<Keyed> files;
    for (const EntryRef& e : entries) {
        const QString lower = e->name.toLower();
        // Directory-like entries always sort by lower-cased name, even under type or size sort.
        if (e->isDirectoryLike()) {
            dirs.push_back({lower, e});
        } else {
            files.push_back({sort == SortBy::type ? typeKey(lower) : lower, e});
        }
    }
    sortKeyed(dirs);
    if (sort == SortBy::size) {
        // Largest first when ascending.
        std::stable_sort(files.begin(), files.end(),
                         [](const Keyed& a, const Keyed& b) { return a.entry->size > b.entry->size; });
    } else {
        sortKeyed(files);
    }
    // Each group is reversed on its own, so directories still come before files when descending.
    if (!ascending) {
        std::reverse(dirs.begin(), dirs.end());
        std::reverse(files.begin(), files.end());
    }
    for (const auto* group : {&dirs, &files}) {
        for (const Keyed& k : *group) {
            out << k.entry;
        }
    }
    return out;
}

void SelectedItems::setItems(EntryList items)
{
    // An equal list emits nothing.
    if (items == m_items) {
        return;
    }
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

void SelectedItems::add(const EntryRef& entry)
{
    // Null entries, drives and entries already selected are ignored.
    if (!entry || entry->isDrive() || m_items.contains(entry)) {
        return;
    }
    m_items << entry;
    Q_EMIT itemsChanged();
}

void SelectedItems::remove(const EntryRef& entry)
{
    if (m_items.removeOne(entry)) {
        Q_EMIT itemsChanged();
    }
}

void SelectedItems::clear()
{
    setItems({});
}

void SelectedItems::selectAll(const EntryList& entries)
{
    setItems(entries);
}

void SelectedItems::reconcile(const EntryList& entries)
{
    if (m_items.isEmpty()) {
        return;
    }
    QHash<QString, EntryRef> byPath;
    for (const EntryRef& e : entries) {
        // With duplicate paths, the last entry inserted wins.
        byPath.insert(e->path, e);
    }
    EntryList kept;
    for (const EntryRef& old : std::as_const(m_items)) {
        const EntryRef now = byPath.value(old->path);
        // An entry survives only if its path is still listed with the same entryType, so a file
        // replaced by a folder of the same name drops out. The kept reference is the new listing's
        // entry, which carries the fresh size and time.
        if (now && now->entryType == old->entryType) {
            kept << now;
        }
    }
    setItems(std::move(kept));
}

bool SelectedItems::valid(const EntryList& entries)
{
    // True when at least one entry is not a drive; an empty list gives false.
    return std::any_of(entries.begin(), entries.end(), [](const EntryRef& e) { return !e->isDrive(); });
}
