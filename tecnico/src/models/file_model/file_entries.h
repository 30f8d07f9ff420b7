// The value types of the file-transfer model: a listing as the engine sends it, its entries,
// the sort orders, a pane's display options and its selection.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// One entry of a listing. Entries are shared objects: a selection holds the very entries of
// the listing it was made in, and an entry of the next listing is a different one.
struct Entry {
    int entryType = 4;
    qint64 modifiedTime = 0;
    QString name;
    // Full path on its side; not in the JSON (FileDirectory::format sets it).
    QString path;
    qint64 size = 0;

    static constexpr int kDrive = 3;
    static constexpr int kFile = 4;

    bool isDirectory() const { return entryType < kDrive; }
    bool isDrive() const { return entryType == kDrive; }
    bool isFile() const { return entryType >= kFile; }
    // Directories and drives, which the sort orders group before files.
    bool isDirectoryLike() const { return entryType < kFile; }
    // Local date and time of modifiedTime.
    QDateTime lastModified() const;

    // Throws JsonTypeError when a key is missing or of another type.
    static Entry fromJson(const QJsonObject& json);
};

using EntryRef = std::shared_ptr<Entry>;
using EntryList = QList<EntryRef>;

Q_DECLARE_METATYPE(EntryRef)

enum class SortBy { name, type, modified, size };

// "Name", "Type", "Modified", "Size".
QString sortByText(SortBy sort);

struct FileDirectory {
    EntryList entries;
    int id = 0;
    QString path;

    // Reads {"id", "path", "entries"}; a missing or mistyped key anywhere fails the whole
    // listing with JsonTypeError.
    static FileDirectory fromJson(const QJsonObject& json);
    // The same from the JSON text of an engine event.
    static FileDirectory fromJsonText(const QByteArray& text);

    // Sets each entry's path from the listing's path and its name in the side's style, then
    // sorts when asked.
    void format(bool isWindows, std::optional<SortBy> sort = std::nullopt, bool ascending = true);
    void changeSortStyle(SortBy sort, bool ascending = true);
    void clear();

    static EntryList _sortList(const EntryList& entries, SortBy sort, bool ascending);
};

struct DirectoryOptions {
    QString home;
    bool showHidden = false;
    bool isWindows = false;

    void clear() { *this = DirectoryOptions{}; }
};

// A pane's live options and listing, handed to the other pane as a transfer's destination.
struct DirectoryData {
    std::shared_ptr<DirectoryOptions> options;
    std::shared_ptr<FileDirectory> directory;
};

// The selection of one pane. Entries are compared by identity, never by name.
class SelectedItems final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelectedItems)
    Q_PROPERTY(EntryList items READ items NOTIFY itemsChanged)

public:
    explicit SelectedItems(bool isLocal, QObject* parent = nullptr) : QObject(parent), m_isLocal(isLocal) {}

    bool isLocal() const { return m_isLocal; }
    const EntryList& items() const { return m_items; }
    bool contains(const EntryRef& entry) const { return m_items.contains(entry); }

    // Drives and entries already selected are refused.
    void add(const EntryRef& entry);
    void remove(const EntryRef& entry);
    void clear();
    // Drives included.
    void selectAll(const EntryList& entries);
    // Keeps a selected entry when the new listing has one with the same path and type, and
    // takes that new entry in its place.
    void reconcile(const EntryList& entries);

    // Not empty, and something in it is not a drive.
    static bool valid(const EntryList& entries);

Q_SIGNALS:
    void itemsChanged();

private:
    void setItems(EntryList items);

    bool m_isLocal;
    EntryList m_items;
};
