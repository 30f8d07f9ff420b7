/*
 * Builds a file pane: the head tools on top, then a header of sort buttons with draggable dividers
 * and a table showing the controller's current directory through FileListModel. The model colours
 * rows from the controller's SelectedItems and marks the row whose context menu is open;
 * FileRowDelegate draws that mark as a border. FileListView turns raw keys, presses, releases and
 * hover into callbacks that FileManagerView handles: presses select or, with double-click timing,
 * open; arrow and page keys move the selection; typed text searches ahead; a right press and
 * release on the same row opens a Rename menu. Controller signals for the directory, options, sort
 * and selection rebuild the list, header, location box and tool colours.
 */
#include "desktop/widgets/file_manager_view.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

#include "common/detached.h"
#include "common/outside_text.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "desktop/widgets/menu_entries.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/small_controls.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/file_model/file_controller.h"

// Defines the category declared in file_manager_head_tools.cpp, so both halves of the pane log
// under one name.
Q_LOGGING_CATEGORY(lcFilePane, "ondaro.files.pane")

using namespace file_pane;

namespace {

// The model's column order; m_headings uses the same indices for the header buttons.
enum Column { nameColumn = 0, modifiedColumn = 1, sizeColumn = 2 };

// Draws the thin selection-blue border around the row whose context menu is open.
class FileRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints the cell normally, then adds a 1 px selection-blue frame when the row is the
    // context-menu entry.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view's current cell is no selection of ours: no focus frame on it.
        QStyleOptionViewItem plain(option);
        // With State_HasFocus removed, the style draws no focus rectangle on the table's current
        // index; selection is shown only by the model's background colour.
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, plain, index);
        if (!index.data(FileListModel::kContextMenuRole).toBool()) {
            return;
        }
        const QRect r = option.rect;
        painter->save();
        painter->setPen(QPen(QColor::fromRgba(FileListModel::kSelectionBlue), 1));
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        // Only the first cell draws the left edge and only the last draws the right edge, so the
        // cells of one row together form a single rectangle.
        if (index.column() == 0) {
            painter->drawLine(r.topLeft(), r.bottomLeft());
        }
        if (index.column() == index.model()->columnCount() - 1) {
            painter->drawLine(r.topRight(), r.bottomRight());
        }
        painter->restore();
    }
};

// The list with the pane's own key and press handling; keys it leaves travel on to the parent.
class FileListView final : public QTableView {
public:
    // Returns true when the pane handled the key.
    std::function<bool(QKeyEvent*)> onKey;
    std::function<void(const QModelIndex&, Qt::KeyboardModifiers)> onPrimaryPress;
    // A secondary press stores where it was; a secondary tap is a release on the pressed row.
    std::function<void(const QModelIndex&, QPoint globalPosition)> onSecondaryPress;
    std::function<void(const QModelIndex&)> onSecondaryTap;
    // The pointer moved over the rows without a button, or left them.
    std::function<void(QPoint)> onHover;
    std::function<void()> onHoverEnd;

    using QTableView::QTableView;

protected:
    // Handled keys are accepted and stop here.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (onKey && onKey(event)) {
            event->accept();
            return;
        }
        // Not QTableView's: it would move its own current index and search by itself.
        QWidget::keyPressEvent(event);
    }
    // Each press focuses the list so the following keys come to onKey. A left press on empty space
    // does nothing; a right press outside the rows stores -1.
    void mousePressEvent(QMouseEvent* event) override
    {
        setFocus(Qt::MouseFocusReason);
        if (event->button() == Qt::LeftButton) {
            const QModelIndex index = indexAt(event->position().toPoint());
            if (index.isValid() && onPrimaryPress) {
                onPrimaryPress(index, event->modifiers());
            }
        } else if (event->button() == Qt::RightButton) {
            m_secondaryRow = indexAt(event->position().toPoint()).row();
            if (m_secondaryRow >= 0 && onSecondaryPress) {
                onSecondaryPress(model()->index(m_secondaryRow, 0), event->globalPosition().toPoint());
            }
        }
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::RightButton) {
            // std::exchange resets the row, so a release needs its own press to count as a tap,
            // and a release on another row is no tap.
            const int row = std::exchange(m_secondaryRow, -1);
            if (row >= 0 && indexAt(event->position().toPoint()).row() == row && onSecondaryTap) {
                onSecondaryTap(model()->index(row, 0));
            }
        }
        event->accept();
    }
    // Without this override QTableView would treat the second press itself; as a plain press it
    // reaches onRowPressed, where DoubleClickMemory decides whether it opens.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // The second press of a double click is a press like the first.
        mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Moves with a button held are accepted but do not count as hover.
        if (event->buttons() == Qt::NoButton && onHover) {
            onHover(event->position().toPoint());
        }
        event->accept();
    }
    // Swallows the table's own tooltip event; onListHover shows cell tips on the pane's delay
    // instead.
    bool viewportEvent(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ToolTip:
            // The pane shows the cells' tooltips on its own delay.
            return true;
        // The Leave event still goes on to QTableView after onHoverEnd has run.
        case QEvent::Leave:
            if (onHoverEnd) {
                onHoverEnd();
            }
            break;
        default:
            break;
        }
        return QTableView::viewportEvent(event);
    }

private:
    int m_secondaryRow = -1;
};

// Asks the engine for the system's double-click interval and falls back to 500 ms if the call
// throws.
int doubleClickTime(WindowContext& ctx)
{
    try {
        return ctx.engine().getDoubleClickTime();
    } catch (const std::exception& e) {
        qCWarning(lcFilePane).noquote() << "Failed to read the double-click time: " + QString::fromUtf8(e.what());
        return 500;
    }
}

// Milliseconds since the epoch by the window's clock, which DoubleClickMemory compares between
// presses.
qint64 nowMs(WindowContext& ctx)
{
    return ctx.clock().now().toMSecsSinceEpoch();
}

// Keeps the order of the input and drops each drive entry, so keyboard moves never leave a drive
// selected.
EntryList withoutDrives(const EntryList& entries)
{
    EntryList out;
    for (const EntryRef& e : entries) {
        if (!e->isDrive()) {
            out.append(e);
        }
    }
    return out;
}

} // namespace

// Emits valueChanged only on a real change, so repeated Enter and Leave events on the same pane
// emit once.
void MouseFocusScopeState::setValue(MouseFocusScope value)
{
    if (m_value == value) {
        return;
    }
    m_value = value;
    Q_EMIT valueChanged(value);
}

// Keeps a reference to the selection, not a copy; data reads it on every call, and
// selectionChanged tells the view to read it again.
FileListModel::FileListModel(const SelectedItems& selection, QColor cardColor, QObject* parent)
    : QAbstractTableModel(parent)
    , m_selection(selection)
    , m_card(cardColor)
{
}

// A new card colour repaints the background of every cell; an empty model emits nothing, since
// index(-1, ...) would be invalid.
void FileListModel::setCardColor(QColor color)
{
    if (m_card == color) {
        return;
    }
    m_card = color;
    if (!m_entries.isEmpty()) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
    }
}

// Replaces all rows with a model reset, so persistent indexes such as a pending cell tip become
// invalid.
void FileListModel::setEntries(EntryList entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

// Entries are compared as references; passing an empty reference removes the border. Every cell is
// reported, since the old and new rows are not tracked separately.
void FileListModel::setContextMenuEntry(EntryRef entry)
{
    if (m_contextMenuEntry == entry) {
        return;
    }
    m_contextMenuEntry = std::move(entry);
    if (!m_entries.isEmpty()) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {kContextMenuRole});
    }
}

// Reports background and foreground of every cell as changed, since the model does not know which
// rows the selection change touched.
void FileListModel::selectionChanged()
{
    if (!m_entries.isEmpty()) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                           {Qt::BackgroundRole, Qt::ForegroundRole});
    }
}

// A flat table: valid parents have no children.
int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

// Each call looks up whether its row is selected, so the colours follow the selection without the
// model storing it.
QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size()) {
        return {};
    }
    const Entry& entry = *m_entries[index.row()];
    const bool selected = m_selection.contains(m_entries[index.row()]);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case nameColumn:
            // The display text of the name column is nameCellText; the tooltip below gives the
            // full name through outsideText.
            return nameCellText(entry.name);
        case modifiedColumn:
            return modifiedCellText(entry);
        default:
            return sizeCellText(entry);
        }
    case Qt::ToolTipRole:
        switch (index.column()) {
        case nameColumn:
            return outsideText(entry.name);
        case modifiedColumn:
            return modifiedCellText(entry);
        default:
            return sizeCellText(entry);
        }
    case Qt::DecorationRole:
        if (index.column() != nameColumn) {
            return {};
        }
        // Drives get the hard-drive picture, directories the folder, everything else the file
        // icon.
        if (entry.isDrive()) {
            return QIcon(QStringLiteral(":/assets/harddrive.png"));
        }
        return QIcon(entry.isDirectory() ? QStringLiteral(":/assets/folder.svg") : QStringLiteral(":/assets/file.svg"));
    case Qt::BackgroundRole:
        return selected ? QColor::fromRgba(kSelectionBlue) : m_card;
    case kContextMenuRole:
        // True only for the row whose entry is the same reference as the context-menu entry.
        return m_contextMenuEntry && m_contextMenuEntry == m_entries[index.row()];
    case Qt::ForegroundRole:
        if (selected) {
            return QColor(index.column() == nameColumn ? Qt::white : Qt::lightGray);
        }
        // An empty variant leaves the name column's text colour to the style; the other columns
        // are grey.
        return index.column() == nameColumn ? QVariant() : QVariant(QColor(Qt::gray));
    default:
        return {};
    }
}

// m_doubleClick starts with the current time and interval; the search buffer's clock returns 0
// once the window context is gone.
FileManagerView::FileManagerView(WindowContext& ctx, FileController& controller, FFI* ffi,
                                 MouseFocusScopeState& mouseFocusScope, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_controller(controller)
    , m_ffi(ffi)
    , m_mouseFocusScope(mouseFocusScope)
    , m_doubleClick(std::make_unique<DoubleClickMemory>(nowMs(ctx), doubleClickTime(ctx)))
    , m_listSearchBuffer([guard = QPointer<WindowContext>(&ctx)] { return guard ? guard->clock().monotonicMs() : 0; })
{
    // Each side's pane gets its own object name for lookups and style sheets.
    setObjectName(controller.isLocal ? QStringLiteral("localFilePane") : QStringLiteral("remoteFilePane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The head tools come first: they create the location box and the transfer button before the
    // controller's signals are connected below.
    layout->addWidget(buildHeadTools());

    // The list area: the header and the rows, which the pointer marks as this pane's.
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("fileListArea"));
    area->setFocusPolicy(Qt::NoFocus);
    // eventFilter marks this pane as under the mouse while the pointer is in the list area.
    area->installEventFilter(this);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->setSpacing(0);
    m_header = buildHeader();
    areaLayout->addWidget(m_header);

    auto* list = new FileListView(area);
    m_list = list;
    list->setObjectName(QStringLiteral("fileList"));
    // The model reads the controller's selection directly; the card colour follows the theme
    // through followWindowTheme.
    m_model = new FileListModel(controller.selectedItems(), MyTheme::colors(ctx.theme().isDark()).card, this);
    followWindowTheme(ctx, m_model, [model = m_model](bool dark) { model->setCardColor(MyTheme::colors(dark).card); });
    list->setModel(m_model);
    // The table keeps no selection of its own; SelectedItems holds it and the model paints it.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setShowGrid(false);
    list->setWordWrap(false);
    list->setTextElideMode(Qt::ElideRight);
    // The table's own header is hidden; buildHeader's buttons stand in for it, and the last
    // section stretches under "Size".
    list->horizontalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(true);
    list->verticalHeader()->hide();
    list->verticalHeader()->setMinimumSectionSize(0);
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed row height lets jumpToEntry turn a row number into a scroll offset by multiplying it
    // by kRowHeight.
    list->verticalHeader()->setDefaultSectionSize(kRowHeight);
    list->setFocusPolicy(Qt::StrongFocus);
    // Tracking delivers moves without a pressed button, which onListHover needs for the cell tips.
    list->setMouseTracking(true);
    list->onHover = [this](QPoint position) { onListHover(position); };
    list->onHoverEnd = [this] {
        if (m_cellTip) {
            m_cellTip->cancel();
        }
    };
    list->onKey = [this](QKeyEvent* event) { return onKey(event); };
    list->onPrimaryPress = [this](const QModelIndex& index, Qt::KeyboardModifiers modifiers) {
        onRowPressed(index, modifiers);
    };
    // Stores the entry and screen position of the right press, so onRowSecondaryTap can place the
    // menu where the press was.
    list->onSecondaryPress = [this](const QModelIndex& index, QPoint globalPosition) {
        if (index.row() < m_model->entries().size()) {
            m_rowMenuAnchor = {m_model->entries()[index.row()], globalPosition};
        }
    };
    list->onSecondaryTap = [this](const QModelIndex& index) { onRowSecondaryTap(index); };
    list->setItemDelegate(new FileRowDelegate(list));
    areaLayout->addWidget(list, 1);
    layout->addWidget(area, 1);

    // A new listing rebuilds the rows. The location box is rebuilt unless a search is open, which
    // keeps the typed text in place, and the crumbs slide to the end.
    connect(&controller, &FileController::directoryChanged, this, [this] {
        rebuildList();
        if (m_locationStatus != LocationStatus::fileSearchBar) {
            rebuildLocationBox();
        }
        breadCrumbScrollToEnd();
    });
    // Option changes can alter the crumbs, such as a switch between Windows and Unix paths; the
    // field modes are left as they are.
    connect(&controller, &FileController::optionsChanged, this, [this] {
        if (m_locationStatus == LocationStatus::bread) {
            rebuildLocationBox();
        }
    });
    connect(&controller, &FileController::sortChanged, this, [this] {
        updateHeader();
        rebuildList();
    });
    // Both connections follow every selection change: one repaints the rows, the other recolours
    // the transfer button.
    connect(&controller.selectedItems(), &SelectedItems::itemsChanged, m_model, &FileListModel::selectionChanged);
    connect(&controller.selectedItems(), &SelectedItems::itemsChanged, this, &FileManagerView::updateToolStates);
    updateHeader();
    rebuildList();
}

FileManagerView::~FileManagerView() = default;

bool FileManagerView::isLocal() const
{
    return m_controller.isLocal;
}

SelectedItems& FileManagerView::selectedItems() const
{
    return m_controller.selectedItems();
}

// The entries shown in the list: the listing narrowed by the search text.
EntryList FileManagerView::filteredEntries() const
{
    return file_pane::filteredEntries(m_controller.directory().entries, m_searchText);
}

// The selection is cleared, so no row hidden by the new filter stays selected for Send or Delete.
void FileManagerView::onSearchText(const QString& text)
{
    m_searchText = text;
    selectedItems().clear();
    rebuildList();
}

QWidget* FileManagerView::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("fileListHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    struct Heading {
        SortBy sort;
        const char* label;
        const char* name;
    };
    const Heading headings[] = {{SortBy::name, "Name", "headingName"},
                                {SortBy::modified, "Modified", "headingModified"},
                                {SortBy::size, "Size", "headingSize"}};
    // Three headings, each a flat button, with a draggable divider after the first and after the
    // second.
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton(header);
        button->setObjectName(QString::fromLatin1(headings[i].name));
        button->setProperty("label", translate(m_ctx, QString::fromLatin1(headings[i].label)));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // "Size" takes the rest of the row, so the headings stand over their columns.
        button->setSizePolicy(i == 2 ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
        const SortBy sort = headings[i].sort;
        connect(button, &QToolButton::clicked, this, [this, sort] { headerTapped(sort); });
        m_headings[i] = button;
        row->addWidget(button, i == 2 ? 1 : 0);
        if (i == 0) {
            row->addWidget(new DraggableDivider([this](double dx) {
                // A drag moves width between the name and modified columns, within
                // m_widths.minimum, and then resizes both header and list.
                ColumnWidths::onDrag(m_widths.name, m_widths.modified, dx, m_widths.minimum);
                applyColumnWidths();
            }));
        } else if (i == 1) {
            row->addWidget(new DraggableDivider([this](double dx) {
                // The second divider moves width between the modified and size columns.
                ColumnWidths::onDrag(m_widths.modified, m_widths.size, dx, m_widths.minimum);
                applyColumnWidths();
            }));
        }
    }
    return header;
}

// Shows the sort arrow on the heading of the current sort column only; the others show their plain
// label.
void FileManagerView::updateHeader()
{
    const SortBy sorts[] = {SortBy::name, SortBy::modified, SortBy::size};
    for (int i = 0; i < 3; ++i) {
        QToolButton* button = m_headings[i];
        const bool current = m_controller.sortBy() == sorts[i];
        const QString arrow = !current ? QString() : m_controller.sortAscending() ? QStringLiteral("up")
                                                                                 : QStringLiteral("down");
        button->setProperty("sortArrow", arrow);
        const QString label = button->property("label").toString();
        // With an arrow, the text is the label, two spaces and a triangle mark, up for ascending
        // and down for descending.
        button->setText(arrow.isEmpty() ? label
                                        : label + QStringLiteral("  ") +
                                              (arrow == QLatin1String("up") ? QChar(0x25B2) : QChar(0x25BC)));
    }
}

// headerTap decides the new column and direction from the current ones; the header and the list
// are then redrawn.
void FileManagerView::headerTapped(SortBy column)
{
    const SortChoice choice = headerTap(m_controller.sortBy(), m_controller.sortAscending(), column);
    m_controller.changeSortStyle(choice.sortBy, choice.ascending);
    updateHeader();
    rebuildList();
}

// Every rebuild reapplies the search filter to the controller's current listing.
void FileManagerView::rebuildList()
{
    m_model->setEntries(filteredEntries());
}

void FileManagerView::handleColumnProportions()
{
    const QWidget* top = window();
    // Proportions come from the top-level window's width, falling back to the pane's own width
    // when there is no window.
    m_widths.handleColumnProportions(top ? top->width() : width());
    applyColumnWidths();
}

// Only the name and modified columns get fixed widths; the size column stretches as the last
// section.
void FileManagerView::applyColumnWidths()
{
    m_headings[nameColumn]->setFixedWidth(qRound(m_widths.name));
    m_headings[modifiedColumn]->setFixedWidth(qRound(m_widths.modified));
    m_list->setColumnWidth(nameColumn, qRound(m_widths.name));
    m_list->setColumnWidth(modifiedColumn, qRound(m_widths.modified));
}

void FileManagerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    handleColumnProportions();
}

// Handles events for several watched widgets: the More button's press position, the path field's
// focus loss, the crumbs' wheel and the list area's Enter and Leave.
bool FileManagerView::eventFilter(QObject* watched, QEvent* event)
{
    // Matched by object name, since the More button is not kept in a member.
    if (watched->objectName() == QLatin1String("moreButton") && event->type() == QEvent::MouseButtonPress) {
        m_moreMenuAnchor = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    }
    // Losing focus in path mode returns to crumbs, but one turn later and only if the field has
    // not got focus back.
    if (watched == m_locationField && event->type() == QEvent::FocusOut &&
        m_locationStatus == LocationStatus::pathLocation) {
        // Not inside the field's own event: the box rebuilds without it.
        QTimer::singleShot(0, this, [self = QPointer<FileManagerView>(this)] {
            // Rechecked at run time, since the mode or the field may have changed in between.
            if (self && self->m_locationStatus == LocationStatus::pathLocation &&
                !(self->m_locationField && self->m_locationField->hasFocus())) {
                self->setLocationStatus(LocationStatus::bread);
            }
        });
    }
    if (m_crumbScroller && watched == m_crumbScroller->viewport() && event->type() == QEvent::Wheel) {
        // Half the wheel's vertical movement, as a jump; the wheel pointing down moves towards the end.
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // Pixel deltas win over angle deltas; a wheel notch down gives an angle y of -120, so dy
        // is 120 and the crumbs move 60 px towards the end.
        const int dy = wheel->pixelDelta().isNull() ? -wheel->angleDelta().y() : -wheel->pixelDelta().y();
        QScrollBar* bar = m_crumbScroller->horizontalScrollBar();
        bar->setValue(bar->value() + dy / 2);
        // Consumed so the viewport does not scroll vertically as well.
        return true;
    }
    // Enter and Leave of the list area set this pane as the one under the mouse and give the list
    // keyboard focus.
    if (watched->objectName() == QLatin1String("fileListArea")) {
        if (event->type() == QEvent::Enter) {
            m_mouseFocusScope.setValue(isLocal() ? MouseFocusScope::local : MouseFocusScope::remote);
            m_list->setFocus(Qt::MouseFocusReason);
        } else if (event->type() == QEvent::Leave) {
            m_mouseFocusScope.setValue(MouseFocusScope::none);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Skips an unchanged selection so no change signals fire; otherwise the selection is cleared and
// refilled in the given order.
void FileManagerView::setSelection(const EntryList& entries)
{
    SelectedItems& selection = selectedItems();
    if (selection.items() == entries) {
        return;
    }
    selection.clear();
    for (const EntryRef& e : entries) {
        selection.add(e);
    }
}

// A second press on the same entry within the double-click time opens it; any other press changes
// the selection by the Ctrl and Shift rules of selectionAfterTap.
void FileManagerView::onRowPressed(const QModelIndex& index, Qt::KeyboardModifiers modifiers)
{
    const EntryList shown = m_model->entries();
    if (index.row() < 0 || index.row() >= shown.size()) {
        return;
    }
    const EntryRef entry = shown[index.row()];
    // The time and interval are read anew each press, so a changed system setting applies to the
    // next click.
    if (m_doubleClick->check(entry, nowMs(m_ctx), doubleClickTime(m_ctx))) {
        runDetached(m_controller.openDirectory(entry->path), QStringLiteral("Failed to open the directory: "));
        selectedItems().clear();
        return;
    }
    setSelection(selectionAfterTap(selectedItems().items(), shown, entry, modifiers.testFlag(Qt::ControlModifier),
                                   modifiers.testFlag(Qt::ShiftModifier)));
}

// Navigation keys apply only without Ctrl, Alt or Meta; Shift extends the selection. Everything
// else may still be type-ahead text; keys not used go on to the parent.
bool FileManagerView::onKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (!mods.testAnyFlags(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        const bool shift = mods.testFlag(Qt::ShiftModifier);
        // Home and End move by the full listing's size, which is at least the shown count, so
        // navigateSelection reaches the first or last row.
        const qsizetype n = m_controller.directory().entries.size();
        switch (event->key()) {
        case Qt::Key_Up:
            moveSelectionByKey(-1, shift);
            return true;
        case Qt::Key_Down:
            moveSelectionByKey(1, shift);
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
            // Left and Right without Shift are swallowed so they do nothing here or in the parent.
            if (!shift) {
                return true;
            }
            break;
        case Qt::Key_PageUp:
            moveSelectionByKey(pageDelta(false), shift);
            return true;
        case Qt::Key_PageDown:
            moveSelectionByKey(pageDelta(true), shift);
            return true;
        case Qt::Key_Home:
            moveSelectionByKey(-n, shift);
            return true;
        case Qt::Key_End:
            moveSelectionByKey(n, shift);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!shift) {
                openSelectedDirectory();
                return true;
            }
            break;
        default:
            break;
        }
    }
    if (isTypeAheadText(event->text())) {
        typeAhead(event->text());
        return true;
    }
    return false;
}

// Moves or extends the selection by count rows among the shown entries and scrolls the last
// selected row into view. An empty result leaves the selection and the scroll position as they
// are.
void FileManagerView::moveSelectionByKey(qsizetype count, bool extend)
{
    const EntryList shown = filteredEntries();
    const EntryList result = navigateSelection(shown, selectedItems().items(), count, extend);
    if (result.isEmpty()) {
        return;
    }
    setSelection(withoutDrives(result));
    // scrollToShowRow returns an offset only when the row lies outside the visible part.
    if (auto to = scrollToShowRow(indexOfEntry(shown, result.last()), scrollOffset(), visibleHeight())) {
        scrollTo(*to);
    }
}

qsizetype FileManagerView::pageDelta(bool down) const
{
    const EntryList shown = filteredEntries();
    const EntryList& selection = selectedItems().items();
    // With no selection the cursor is -1, and file_pane::pageDelta works from there.
    const qsizetype cursor = selection.isEmpty() ? -1 : indexOfEntry(shown, selection.last());
    return file_pane::pageDelta(shown.size(), cursor, scrollOffset(), visibleHeight(), down);
}

void FileManagerView::openSelectedDirectory()
{
    const EntryList selection = selectedItems().items();
    // Opens only when exactly one entry is selected and it is directory-like; the selection is
    // cleared once the open is started.
    if (selection.size() != 1 || !selection.first()->isDirectoryLike()) {
        return;
    }
    runDetached(m_controller.openDirectory(selection.first()->path), QStringLiteral("Failed to open the directory: "));
    selectedItems().clear();
}

// The buffer's input either starts a new search or asks for the next match of the same text. Both
// look in the whole listing, not only the filtered rows.
void FileManagerView::typeAhead(const QString& text)
{
    const ListSearchAction action = m_listSearchBuffer.input(text);
    const QString buffer = m_listSearchBuffer.buffer();
    const EntryList& listing = m_controller.directory().entries;
    if (action == ListSearchAction::search) {
        qCDebug(lcFilePane).noquote() << "searching for " + buffer;
        selectedItems().clear();
        // A new search clears the selection first, so a buffer without a match leaves nothing
        // selected.
        if (const EntryRef found = typeAheadSearch(listing, buffer).entry) {
            jumpToEntry(found);
        }
        return;
    }
    qCDebug(lcFilePane).noquote() << "searching next for " + buffer;
    const TypeAheadResult next = typeAheadNext(listing, selectedItems().items(), buffer);
    // An unchanged result leaves the selection as it is; a result with no entry clears it.
    if (next.unchanged) {
        return;
    }
    if (next.wrapped) {
        qCDebug(lcFilePane) << "restart search from head";
    }
    if (!next.entry) {
        selectedItems().clear();
        return;
    }
    jumpToEntry(next.entry);
}

// The entry's index in the full listing gives the scroll offset: index 12 scrolls to 12 times
// kRowHeight before the entry becomes the only selection.
void FileManagerView::jumpToEntry(const EntryRef& entry)
{
    const qsizetype i = indexOfEntry(m_controller.directory().entries, entry);
    if (i < 0) {
        qCDebug(lcFilePane).noquote() << "entry is not valid: " + entry->name;
        return;
    }
    selectedItems().clear();
    scrollTo(double(i) * kRowHeight);
    selectedItems().add(entry);
    qCDebug(lcFilePane).noquote() << "focused on " + entry->name;
}

double FileManagerView::scrollOffset() const
{
    return m_list->verticalScrollBar()->value();
}

double FileManagerView::visibleHeight() const
{
    return m_list->viewport()->height();
}

void FileManagerView::scrollTo(double offset)
{
    QScrollBar* bar = m_list->verticalScrollBar();
    // The offset is rounded and kept within the bar's range, so an offset past the end scrolls to
    // the last row.
    bar->setValue(std::clamp(qRound(offset), bar->minimum(), bar->maximum()));
}

QWidget* FileManagerView::menuText(const QString& key, const MenuTextStyle& style) const
{
    auto* label = new QLabel(translate(m_ctx, key));
    label->setStyleSheet(style.css());
    return label;
}

// Opens a one-item Rename menu for the row if canRename allows it for the peer's version; without
// the ffi bundle or for a row out of range nothing happens.
void FileManagerView::onRowSecondaryTap(const QModelIndex& index)
{
    const EntryList& shown = m_model->entries();
    if (!m_ffi || index.row() < 0 || index.row() >= shown.size()) {
        return;
    }
    const EntryRef entry = shown[index.row()];
    if (!canRename(m_ctx, *entry, m_ffi->ffiModel.pi.version)) {
        return;
    }
    // The stored anchor is used only when the right press was on the same entry; otherwise the
    // menu is placed at the global origin.
    const QPoint anchor = m_rowMenuAnchor.entry == entry ? m_rowMenuAnchor.position : QPoint();
    const QPointer<FileManagerView> self(this);
    const QList<MenuEntryPtr> entries{std::make_shared<MenuEntryButton>(
        [this](const MenuTextStyle& style) { return menuText(QStringLiteral("Rename"), style); },
        [self, entry] {
            if (self) {
                runDetached(self->m_controller.renameAction(*entry, self->isLocal()),
                            QStringLiteral("Failed to rename: "));
            }
        },
        std::nullopt, true)};
    const QList<QWidget*> rows = buildMenuRows(entries, this, MenuConfig{});
    // Set before the menu shows, so the border appears with it.
    m_model->setContextMenuEntry(entry);
    // The border goes with the menu, however it ends.
    runDetached([](QCoro::Task<void> menu, QPointer<FileManagerView> self) -> QCoro::Task<void> {
        // The border is removed after the menu ends, whether normally or by an exception, which is
        // then rethrown for runDetached to report.
        std::exception_ptr failure;
        try {
            co_await menu;
        } catch (...) {
            failure = std::current_exception();
        }
        if (self) {
            self->m_model->setContextMenuEntry({});
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    }(showMenuAt(this, rows, QRect(mapFromGlobal(anchor), QSize(0, 0))), self),
                QStringLiteral("Failed to show the menu: "));
}

void FileManagerView::onListHover(QPoint position)
{
    // A cell shows its full text once the pointer rests on it for 500 ms.
    if (m_cellTip) {
        m_cellTip->cancel();
    }
    // A persistent index turns invalid if the model resets before the timer fires, and the tip is
    // then skipped.
    const QPersistentModelIndex index(m_list->indexAt(position));
    if (!index.isValid()) {
        return;
    }
    const QPointer<FileManagerView> self(this);
    m_cellTip = m_ctx.clock().singleShot(500, [self, index, position] {
        if (!self || !index.isValid()) {
            return;
        }
        QWidget* viewport = self->m_list->viewport();
        // The cell gives its text as drawn; one that looks like markup must show as written.
        QToolTip::showText(viewport->mapToGlobal(position), plainToolTip(index.data(Qt::ToolTipRole).toString()),
                           viewport, self->m_list->visualRect(index));
    });
}
