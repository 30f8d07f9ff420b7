// One pane of a file-transfer tab, local or remote: the column header with its sort taps and
// dividers, and the list of the pane's shown entries with mouse and keyboard selection, paging
// and type-ahead. The selection is the pane controller's; the list paints it.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

#include "common/timeout_string_buffer.h"
#include "models/file_model/file_entries.h"
#include "models/file_model/file_pane_rules.h"

class FFI;
class ClockTimer;
class FileController;
struct MenuTextStyle;
class MenuButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableView;
class QToolButton;
class WindowContext;

enum class MouseFocusScope { local, remote, none };
// What the location box shows: the crumbs, the path field or the search field.
enum class LocationStatus { bread, pathLocation, fileSearchBar };

// Which pane the pointer is over; the page owns it and hands it to both panes.
class MouseFocusScopeState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MouseFocusScopeState)

public:
    using QObject::QObject;
    MouseFocusScope value() const { return m_value; }
    void setValue(MouseFocusScope value);

Q_SIGNALS:
    void valueChanged(MouseFocusScope value);

private:
    MouseFocusScope m_value = MouseFocusScope::none;
};

// The shown entries in three columns (name, modified, size); selected rows in the selection blue.
class FileListModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileListModel)

public:
    static constexpr QRgb kSelectionBlue = 0xFF2C8CFF;
    // True on the cells of the row whose context menu is open; the row then has a blue border.
    static constexpr int kContextMenuRole = Qt::UserRole + 1;

    FileListModel(const SelectedItems& selection, QColor cardColor, QObject* parent = nullptr);

    // The rows' colour when not selected: the theme's card colour, again after a change of theme.
    void setCardColor(QColor color);
    void setEntries(EntryList entries);
    const EntryList& entries() const { return m_entries; }
    // Repaints the rows after the selection changed.
    void selectionChanged();
    const EntryRef& contextMenuEntry() const { return m_contextMenuEntry; }
    void setContextMenuEntry(EntryRef entry);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const SelectedItems& m_selection;
    QColor m_card;
    EntryList m_entries;
    EntryRef m_contextMenuEntry;
};

class FileManagerView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileManagerView)

public:
    FileManagerView(WindowContext& ctx, FileController& controller, FFI* ffi, MouseFocusScopeState& mouseFocusScope,
                    QWidget* parent = nullptr);
    ~FileManagerView() override;

    FileController& controller() const { return m_controller; }
    bool isLocal() const;
    SelectedItems& selectedItems() const;
    const QString& searchText() const { return m_searchText; }
    // The list filter; clears the selection.
    void onSearchText(const QString& text);
    // The entries the list shows now.
    EntryList filteredEntries() const;
    const file_pane::ColumnWidths& columnWidths() const { return m_widths; }
    QTableView* list() const { return m_list; }
    LocationStatus locationStatus() const { return m_locationStatus; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The title, navigation and tool rows above the list.
    QWidget* buildHeadTools();
    QWidget* buildTitleRow();
    QWidget* buildNavigationRow();
    QWidget* buildToolRow();
    void setLocationStatus(LocationStatus status);
    void rebuildLocationBox();
    void breadCrumbScrollToEnd();
    void updateToolStates();
    void onLocationTapped();
    void onSearchButton();
    void onTransfer();
    void onDelete();
    void showMoreMenu();
    // The row menu: "Rename" for a non-drive entry of a peer new enough to rename.
    void onRowSecondaryTap(const QModelIndex& index);
    void onListHover(QPoint position);
    // The drop-down beside the crumbs: the root, and on a Windows-style side its drives.
    QCoro::Task<void> showDriveMenu();
    // A menu row's translated text.
    QWidget* menuText(const QString& key, const MenuTextStyle& style) const;
    void showCreateFolderDialog();
    MenuButton* toolButton(const char* name, const QString& icon, int rotation, const QString& tooltip,
                           std::function<void()> action);

    QWidget* buildHeader();
    void updateHeader();
    void rebuildList();
    void applyColumnWidths();
    void handleColumnProportions();
    void headerTapped(SortBy column);
    void onRowPressed(const QModelIndex& index, Qt::KeyboardModifiers modifiers);
    bool onKey(QKeyEvent* event);
    void moveSelectionByKey(qsizetype count, bool extend);
    qsizetype pageDelta(bool down) const;
    void openSelectedDirectory();
    void typeAhead(const QString& text);
    void jumpToEntry(const EntryRef& entry);
    void setSelection(const EntryList& entries);
    void scrollTo(double offset);
    double scrollOffset() const;
    double visibleHeight() const;

    WindowContext& m_ctx;
    FileController& m_controller;
    QPointer<FFI> m_ffi;
    MouseFocusScopeState& m_mouseFocusScope;
    FileListModel* m_model = nullptr;
    QTableView* m_list = nullptr;
    QWidget* m_header = nullptr;
    QToolButton* m_headings[3] = {};
    QString m_searchText;
    file_pane::ColumnWidths m_widths;
    std::unique_ptr<file_pane::DoubleClickMemory> m_doubleClick;
    TimeoutStringBuffer m_listSearchBuffer;
    LocationStatus m_locationStatus = LocationStatus::bread;
    QWidget* m_locationBox = nullptr;
    QScrollArea* m_crumbScroller = nullptr;
    // The crumbs and the drop-down button; the drive menu hangs below it.
    QWidget* m_crumbRow = nullptr;
    QLineEdit* m_locationField = nullptr;
    MenuButton* m_searchButton = nullptr;
    QLabel* m_searchIcon = nullptr;
    QPushButton* m_transferButton = nullptr;
    QPoint m_moreMenuAnchor;
    std::shared_ptr<ClockTimer> m_cellTip;
    struct RowMenuAnchor {
        EntryRef entry;
        QPoint position;
    } m_rowMenuAnchor;
};
