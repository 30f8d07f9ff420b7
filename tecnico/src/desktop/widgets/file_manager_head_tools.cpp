// The rows above a file pane's list: title with the side's platform, navigation around the
// location box (crumbs, path field or search field), and the tool row with the transfer button.
#include "desktop/widgets/file_manager_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include "common/detached.h"
#include "common/outside_text.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/app_look.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "desktop/widgets/menu_entries.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/small_controls.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/file_model/file_controller.h"

// Declares the category that file_manager_view.cpp defines, so showDriveMenu's debug output shares
// the pane's logging category.
Q_DECLARE_LOGGING_CATEGORY(lcFilePane)

using namespace file_pane;

namespace {

// Default edge in pixels of the asset pixmaps on the tool buttons and the Create Folder title.
constexpr int kIconSize = 18;
// Transfer button backgrounds with a selection and without one; both go through QColor::fromRgba,
// so they are read as ARGB values.
constexpr QRgb kTransferBlue = 0xFF0071FF;
constexpr QRgb kTransferBlueIdle = 0xAA0071FF;

// Loads the named SVG from the resources at size by size pixels and rotates it by the given
// degrees; a rotation of 0 skips the transform. The callers rotate only by multiples of 90, so the
// square keeps its size: the "arrow" asset serves as back (180), parent (270), drop-down (90) and
// transfer arrow.
QPixmap assetPixmap(const QString& name, int rotation = 0, int size = kIconSize)
{
    QPixmap pixmap = QIcon(QStringLiteral(":/assets/%1.svg").arg(name)).pixmap(size, size);
    if (rotation != 0) {
        pixmap = pixmap.transformed(QTransform().rotate(rotation), Qt::SmoothTransformation);
    }
    return pixmap;
}

// The location box: a tap outside its crumbs and its field switches the mode.
class LocationBox final : public QFrame {
public:
    // Left unset, a press is still accepted and nothing happens.
    std::function<void()> onTap;
    using QFrame::QFrame;

protected:
    // Crumb buttons and the field take their own presses, so only presses on the bare box reach
    // here. Accepting every press keeps it from travelling on to the row and pane behind.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && onTap) {
            onTap();
        }
        event->accept();
    }
};

// A 16 px icon from app_icons in the given colour, for the Create Folder dialog buttons.
QIcon buttonIcon(const char* name, const QColor& color)
{
    return QIcon(app_icons::pixmap(QString::fromLatin1(name), color, 16));
}

// The computer icon of the Windows-style root.
QPixmap computerPixmap(const QWidget* context)
{
    // Tinted with the text colour of the theme that the given widget sees, so it matches the crumb
    // and menu text beside it.
    return app_icons::pixmap(QStringLiteral("desktop_windows_outlined"), MyTheme::colors(context).text, 16);
}

// An icon, then a text: a row of the drive menu.
QWidget* iconAndText(const QPixmap& icon, const QString& text, const QString& textCss)
{
    // Made without a parent; whoever adds it to a layout or menu takes ownership.
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* image = new QLabel(box);
    image->setPixmap(icon);
    row->addWidget(image);
    auto* label = new QLabel(text, box);
    // Plain text, so a drive or root name that looks like markup shows as written.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(textCss);
    row->addWidget(label);
    // The stretch keeps the icon and text together at the left when the menu row is wider.
    row->addStretch(1);
    return box;
}

} // namespace

// Wraps the rotated asset in a MenuButton with a transparent base and the theme's hover colour as
// it is when the button is built. An empty tooltip key gives no tooltip at all instead of the
// translation of an empty string. The object name is how eventFilter recognises the More button.
MenuButton* FileManagerView::toolButton(const char* name, const QString& icon, int rotation, const QString& tooltip,
                                        std::function<void()> action)
{
    auto* image = new QLabel;
    image->setPixmap(assetPixmap(icon, rotation));
    const ThemeColors& colors = MyTheme::colors(m_ctx.theme().isDark());
    auto* button = new MenuButton(std::move(action), Qt::transparent, colors.hover, image,
                                  tooltip.isEmpty() ? QString() : translate(m_ctx, tooltip), QMargins(4, 4, 4, 4));
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Stacks the three rows in this order. buildNavigationRow must run before anything calls
// rebuildLocationBox, since it creates the box and the search button that method repaints.
QWidget* FileManagerView::buildHeadTools()
{
    auto* tools = new QWidget(this);
    tools->setObjectName(QStringLiteral("headTools"));
    auto* column = new QVBoxLayout(tools);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    column->addWidget(buildTitleRow());
    column->addWidget(buildNavigationRow());
    column->addWidget(buildToolRow());
    return tools;
}

// Builds a 24 px badge holding a busy bar, then the pane title for the local or remote side.
QWidget* FileManagerView::buildTitleRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* badge = new QWidget(row);
    badge->setObjectName(QStringLiteral("platformBadge"));
    badge->setFixedSize(24, 24);
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    auto* progress = new QProgressBar(badge);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator until the platform logo
    // replaces it.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    badgeLayout->addWidget(progress);
    layout->addWidget(badge);
    auto* title = new QLabel(translate(m_ctx, isLocal() ? QStringLiteral("Local Computer")
                                                        : QStringLiteral("Remote Computer")),
                             row);
    title->setObjectName(QStringLiteral("paneTitle"));
    layout->addWidget(title, 1);

    // The side's platform arrives later; until then (or when empty) the badge spins.
    const QPointer<QWidget> guard(badge);
    // The catch covers exceptions thrown while the call's arguments are built, such as by
    // sessionGetPlatform itself, before runDetached ever runs.
    try {
        // The task and the guard come in as parameters, not captures: parameters are copied into
        // the coroutine frame, while captures live in the lambda object, which is gone by the
        // first suspension.
        runDetached([](QCoro::Task<QString> platform, QPointer<QWidget> badge) -> QCoro::Task<void> {
            const QString name = co_await platform;
            // The badge may have been destroyed while the read was pending; an empty platform name
            // leaves the busy bar in place.
            if (!badge || name.isEmpty()) {
                co_return;
            }
            // Deletes the busy bar at once; a widget's destruction also removes it from the
            // badge's layout, so the logo becomes the layout's only item.
            qDeleteAll(badge->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
            // Asked at 24 px to fill the fixed 24 by 24 badge.
            QWidget* logo = getPlatformImage(name, 24, badge);
            logo->setObjectName(QStringLiteral("platformLogo"));
            badge->layout()->addWidget(logo);
        }(m_ctx.engine().sessionGetPlatform(m_controller.sessionId(), !isLocal()), guard),
                    QStringLiteral("Failed to read the platform: "));
    } catch (const std::exception& e) {
        qWarning().noquote() << "Failed to read the platform: " + QString::fromUtf8(e.what());
    }
    return row;
}

QWidget* FileManagerView::buildNavigationRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(toolButton("backButton", QStringLiteral("arrow"), 180, QStringLiteral("Back"), [this] {
        // Clearing first means no entry of the directory being left stays selected in the next
        // listing.
        selectedItems().clear();
        m_controller.goBack();
    }));
    layout->addWidget(toolButton("parentButton", QStringLiteral("arrow"), 270, QStringLiteral("Parent directory"), [this] {
        selectedItems().clear();
        m_controller.goToParentDirectory();
    }));
    // A tap on the box outside its children toggles between crumbs and the path field through
    // onLocationTapped.
    auto* box = new LocationBox(row);
    box->setObjectName(QStringLiteral("locationBox"));
    box->setFrameShape(QFrame::StyledPanel);
    box->onTap = [this] { onLocationTapped(); };
    // As high as a crumb needs, not as the crumbs' scroll area asks.
    box->setFixedHeight(30);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(2, 0, 2, 0);
    // Stored before rebuildLocationBox, which does nothing while m_locationBox is null.
    m_locationBox = box;
    layout->addWidget(box, 1);
    // The label that rebuildLocationBox repaints for each mode: a search icon with crumbs, a close
    // icon otherwise, greyed in path mode.
    m_searchIcon = new QLabel;
    const ThemeColors& colors = MyTheme::colors(m_ctx.theme().isDark());
    m_searchButton = new MenuButton([this] { onSearchButton(); }, Qt::transparent, colors.hover, m_searchIcon,
                                    translate(m_ctx, QStringLiteral("Search")), QMargins(4, 4, 4, 4));
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    layout->addWidget(m_searchButton);
    layout->addWidget(toolButton("refreshButton", QStringLiteral("refresh"), 0, QStringLiteral("Refresh File"), [this] {
        // The refresh runs on its own; a failure is reported with this prefix rather than thrown
        // here.
        runDetached(m_controller.refresh(), QStringLiteral("Failed to refresh: "));
    }));
    // Fills the box for the current mode; m_searchIcon and m_searchButton must already exist,
    // because it sets their icon and tooltip.
    rebuildLocationBox();
    return row;
}

QWidget* FileManagerView::buildToolRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The same four tools on both sides; only their place in the row differs.
    QList<QWidget*> tools{
        toolButton("homeButton", QStringLiteral("home"), 0, QStringLiteral("Home"),
                   [this] { m_controller.goToHomeDirectory(); }),
        toolButton("createFolderButton", QStringLiteral("folder_new"), 0, QStringLiteral("Create Folder"),
                   [this] { showCreateFolderDialog(); }),
        toolButton("deleteButton", QStringLiteral("trash"), 0, QStringLiteral("Delete"), [this] { onDelete(); }),
        toolButton("moreButton", QStringLiteral("dots"), 0, QStringLiteral("More"), [this] { showMoreMenu(); }),
    };
    // The menu opens where the press was.
    tools.last()->installEventFilter(this);

    // Kept in a member so updateToolStates can recolour it whenever the selection or the theme
    // changes.
    m_transferButton = new QPushButton(row);
    m_transferButton->setObjectName(QStringLiteral("transferButton"));
    // Local pane sends to the other side, remote pane receives from it; both go through onTransfer
    // and sendFiles.
    m_transferButton->setText(translate(m_ctx, isLocal() ? QStringLiteral("Send") : QStringLiteral("Receive")));
    if (isLocal()) {
        // Label first, then the arrow.
        m_transferButton->setLayoutDirection(Qt::RightToLeft);
    }
    // onTransfer checks the selection itself, so the button is never disabled, only recoloured.
    connect(m_transferButton, &QPushButton::clicked, this, &FileManagerView::onTransfer);

    // The transfer buttons of both panes face each other across the middle.
    if (isLocal()) {
        // Local pane: tools at the left, stretch, transfer button at the right edge.
        for (QWidget* tool : tools) {
            layout->addWidget(tool);
        }
        layout->addStretch(1);
        layout->addWidget(m_transferButton);
    } else {
        // Remote pane: transfer button at the left edge, stretch, then the tools.
        layout->addWidget(m_transferButton);
        layout->addStretch(1);
        for (QWidget* tool : tools) {
            layout->addWidget(tool);
        }
    }
    // The idle colours belong to the theme, which may change while the window is open.
    followWindowTheme(m_ctx, m_transferButton, [this](bool) { updateToolStates(); });
    return row;
}

// Sets the transfer button's look from whether anything is selected: white text on the full blue
// with a selection, a theme-dependent grey on the idle blue without.
void FileManagerView::updateToolStates()
{
    // Returns until buildToolRow has made the button.
    if (!m_transferButton) {
        return;
    }
    const bool any = !selectedItems().items().isEmpty();
    const QColor text = any ? QColor(Qt::white)
                            : QColor::fromRgba(m_ctx.theme().isDark() ? 0xFF949494 : 0xFFEFEFF2);
    // A dynamic property that style sheets or tests can match on; the colours below are set
    // directly.
    m_transferButton->setProperty("active", any);
    // The arrow in the label's colour.
    m_transferButton->setIcon(
        QIcon(ColorFilter{text}.apply(assetPixmap(QStringLiteral("arrow"), isLocal() ? 0 : 180))));
    m_transferButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 4px; padding: 4px 10px; }")
            .arg(QColor::fromRgba(any ? kTransferBlue : kTransferBlueIdle).name(QColor::HexArgb), text.name()));
}

// Sends the selection to the directory the other side is showing.
void FileManagerView::onTransfer()
{
    // Nothing happens for a selection SelectedItems::valid rejects, an empty one included.
    if (!SelectedItems::valid(selectedItems().items())) {
        return;
    }
    runDetached(m_controller.sendFiles(selectedItems(), m_controller.getOtherSideDirectoryData()),
                QStringLiteral("Failed to send files: "));
    // Cleared as soon as the send is started, not when it finishes; onDelete, by contrast, waits
    // for the removal.
    selectedItems().clear();
}

// Removes the selection and clears it only after the removal completes.
void FileManagerView::onDelete()
{
    if (!SelectedItems::valid(selectedItems().items())) {
        return;
    }
    // A coroutine lambda taking its inputs as parameters, so they survive in the frame across the
    // await.
    runDetached([](QCoro::Task<void> remove, QPointer<FileManagerView> self) -> QCoro::Task<void> {
        // If the removal throws, co_await rethrows it here, the clear is skipped and runDetached
        // reports the failure with the prefix below.
        co_await remove;
        // The view may have been destroyed while the removal ran.
        if (self) {
            self->selectedItems().clear();
        }
    }(m_controller.removeAction(selectedItems()), QPointer<FileManagerView>(this)),
                QStringLiteral("Failed to delete: "));
}

// Switching to the same mode does nothing; any other switch rebuilds the box from scratch.
void FileManagerView::setLocationStatus(LocationStatus status)
{
    if (m_locationStatus == status) {
        return;
    }
    m_locationStatus = status;
    rebuildLocationBox();
    if (status != LocationStatus::bread && m_locationField) {
        // Once the field is on screen.
        QTimer::singleShot(0, m_locationField, [field = QPointer<QLineEdit>(m_locationField)] {
            if (field) {
                field->setFocus(Qt::OtherFocusReason);
            }
        });
    }
}

// From crumbs a tap opens the path field; from the path field or the search field it goes back to
// crumbs.
void FileManagerView::onLocationTapped()
{
    setLocationStatus(m_locationStatus == LocationStatus::bread ? LocationStatus::pathLocation : LocationStatus::bread);
}

// The same button starts a search, ends it, or does nothing, depending on the mode.
void FileManagerView::onSearchButton()
{
    switch (m_locationStatus) {
    case LocationStatus::bread:
        setLocationStatus(LocationStatus::fileSearchBar);
        break;
    case LocationStatus::fileSearchBar:
        // Ending a search empties the filter first, which also clears the selection and restores
        // the full list.
        onSearchText(QString());
        setLocationStatus(LocationStatus::bread);
        break;
    case LocationStatus::pathLocation:
        // In path mode the button is greyed out and has no tooltip, and a press is ignored.
        break;
    }
}

// Replaces the box's contents for the current mode, either a crumb row with a drive drop-down or a
// single line edit, and updates the search button to match.
void FileManagerView::rebuildLocationBox()
{
    if (!m_locationBox) {
        return;
    }
    QLayout* layout = m_locationBox->layout();
    // A new listing under the open path field keeps the typing in it.
    const bool fieldHadFocus = m_locationField && m_locationField->hasFocus();
    // Takes every item out of the layout; the layout items are deleted now, their widgets later.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Gone at once for lookups; deleted later, since a crumb's own click may get here.
            w->setObjectName(QString());
            for (QObject* child : w->findChildren<QObject*>()) {
                child->setObjectName(QString());
            }
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The members pointed into the old widgets; showDriveMenu and eventFilter test them for null.
    m_locationField = nullptr;
    m_crumbScroller = nullptr;
    m_crumbRow = nullptr;

    // The search button's look follows the mode.
    const bool searching = m_locationStatus == LocationStatus::fileSearchBar;
    const bool pathOpen = m_locationStatus == LocationStatus::pathLocation;
    // Search icon with crumbs, close icon in either field mode.
    QPixmap icon = assetPixmap(m_locationStatus == LocationStatus::bread ? QStringLiteral("search")
                                                                         : QStringLiteral("close"));
    // Redraws the close icon at 35 % opacity, so in path mode the button looks inert, as
    // onSearchButton treats it.
    if (pathOpen) {
        QPixmap greyed(icon.size());
        greyed.fill(Qt::transparent);
        QPainter painter(&greyed);
        painter.setOpacity(0.35);
        painter.drawPixmap(0, 0, icon);
        icon = greyed;
    }
    m_searchIcon->setPixmap(icon);
    const QString tip = searching ? QStringLiteral("Clear") : pathOpen ? QString() : QStringLiteral("Search");
    // The untranslated key is kept beside the translated tooltip; in path mode both are empty.
    m_searchButton->setProperty("tooltipKey", tip);
    m_searchButton->setToolTip(tip.isEmpty() ? QString() : translate(m_ctx, tip));

    const bool isWindows = m_controller.options().isWindows;
    if (m_locationStatus == LocationStatus::bread) {
        // With no crumbs for the path the box stays empty and m_crumbRow null, so the drive
        // drop-down is absent as well.
        const QList<BreadCrumb> crumbs = breadCrumbItems(m_controller.directory().path, isWindows);
        if (crumbs.isEmpty()) {
            return;
        }
        auto* crumbRow = new QWidget(m_locationBox);
        crumbRow->setObjectName(QStringLiteral("breadCrumbRow"));
        auto* crumbRowLayout = new QHBoxLayout(crumbRow);
        crumbRowLayout->setContentsMargins(0, 0, 0, 0);
        crumbRowLayout->setSpacing(0);
        auto* scroller = new QScrollArea(crumbRow);
        scroller->setObjectName(QStringLiteral("breadCrumbs"));
        // The wheel moves the crumbs sideways.
        scroller->viewport()->installEventFilter(this);
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The strip is stretched to the viewport's width when the crumbs fit, and scrolls when
        // they are wider.
        scroller->setWidgetResizable(true);
        auto* strip = new QWidget;
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (qsizetype i = 0; i < crumbs.size(); ++i) {
            const BreadCrumb& crumb = crumbs[i];
            auto* button = new QToolButton(strip);
            button->setObjectName(QStringLiteral("crumb"));
            button->setAutoRaise(true);
            // The root crumb of a Windows-style path shows a translated "This PC" with the
            // computer icon.
            if (crumb.thisPC) {
                button->setText(translate(m_ctx, QStringLiteral("This PC")));
                button->setIcon(QIcon(computerPixmap(this)));
                button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            } else {
                // A folder named "R&D" must not lose its "&" to a shortcut mark.
                button->setText(outsideButtonText(crumb.label));
            }
            // Each crumb keeps its own path by value, so a click opens the directory that crumb
            // stands for, not the last one built.
            const QString path = crumbPath(crumb.parts, isWindows);
            connect(button, &QToolButton::clicked, this, [this, path] {
                runDetached(m_controller.openDirectory(path), QStringLiteral("Failed to open the directory: "));
            });
            row->addWidget(button);
            // Separators go between crumbs only: n crumbs get n minus 1 arrows.
            if (i + 1 < crumbs.size()) {
                auto* separator = new QLabel(strip);
                separator->setObjectName(QStringLiteral("crumbSeparator"));
                // In the secondary text colour: the picture's own grey, this small, fades on white.
                followWindowTheme(m_ctx, separator, [separator](bool dark) {
                    separator->setPixmap(ColorFilter{MyTheme::textRoleColor(TextRole::secondary, dark)}.apply(
                        assetPixmap(QStringLiteral("arrow"), 0, 10)));
                });
                row->addWidget(separator);
            }
        }
        // Keeps the crumbs at the left when they are narrower than the box.
        row->addStretch(1);
        scroller->setWidget(strip);
        m_crumbScroller = scroller;
        crumbRowLayout->addWidget(scroller, 1);
        auto* dropDown = new QToolButton(crumbRow);
        dropDown->setObjectName(QStringLiteral("driveDropDown"));
        dropDown->setAutoRaise(true);
        dropDown->setIcon(QIcon(assetPixmap(QStringLiteral("arrow"), 90, 12)));
        // The drive menu is a coroutine; runDetached starts it and reports any failure.
        connect(dropDown, &QToolButton::clicked, this,
                [this] { runDetached(showDriveMenu(), QStringLiteral("Failed to show the drives: ")); });
        crumbRowLayout->addWidget(dropDown);
        // Set only in crumb mode; showDriveMenu returns early while it is null.
        m_crumbRow = crumbRow;
        layout->addWidget(crumbRow);
        return;
    }
    // Path mode and search mode share this one field and differ only in icon, text and signals.
    auto* field = new QLineEdit(m_locationBox);
    field->setObjectName(QStringLiteral("locationField"));
    field->setFrame(false);
    // Files dragged over the field belong to the pane's drop area; their path as text is no input.
    field->setAcceptDrops(false);
    field->addAction(QIcon(QStringLiteral(":/assets/%1.svg").arg(searching ? "search" : "folder")),
                     QLineEdit::LeadingPosition);
    // Search mode restores the filter text already typed; path mode shows the current directory.
    field->setText(searching ? m_searchText : m_controller.directory().path);
    field->setCursorPosition(int(field->text().size()));
    if (searching) {
        // textEdited, not textChanged, so the setText above does not fire a search; each keystroke
        // refilters the list.
        connect(field, &QLineEdit::textEdited, this, &FileManagerView::onSearchText);
    }
    // Return opens whatever the field holds as a directory, in either mode.
    connect(field, &QLineEdit::returnPressed, this, [this, field] {
        runDetached(m_controller.openDirectory(field->text()), QStringLiteral("Failed to open the directory: "));
    });
    // eventFilter watches this field for FocusOut to close path mode.
    field->installEventFilter(this);
    m_locationField = field;
    layout->addWidget(field);
    // A rebuild that happens during typing, such as a new listing while the path field is open,
    // keeps the keyboard in the new field.
    if (fieldHadFocus) {
        // A hidden widget takes no focus; the layout would show it only on a later turn.
        field->show();
        field->setFocus(Qt::OtherFocusReason);
    }
}

// After a 200 ms delay, slides the crumb strip to its right end so the deepest folder is in view.
// The delay lets the rebuilt crumbs lay out before the bar's maximum is read.
void FileManagerView::breadCrumbScrollToEnd()
{
    const QPointer<FileManagerView> self(this);
    m_ctx.clock().singleShot(200, [self] {
        // The view or the crumbs may be gone by then, for example in another mode.
        if (!self || !self->m_crumbScroller) {
            return;
        }
        QScrollBar* bar = self->m_crumbScroller->horizontalScrollBar();
        // Already at the end: no animation.
        if (bar->value() == bar->maximum()) {
            return;
        }
        // Fast at first, slow at the end; it goes with the bar when the crumbs are rebuilt.
        auto* slide = new QPropertyAnimation(bar, "value", bar);
        slide->setDuration(200);
        slide->setEasingCurve(QEasingCurve::OutCubic);
        slide->setEndValue(bar->maximum());
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// Opens a menu hanging under the crumb row: the root first, then on Windows-style sides the drives
// listed at "/", each opening its root.
QCoro::Task<void> FileManagerView::showDriveMenu()
{
    // Without crumbs there is nothing to hang the menu from; without the ffi bundle no drives can
    // be read.
    if (!m_crumbRow || !m_ffi) {
        co_return;
    }
    const QPointer<FileManagerView> self(this);
    // Hangs 1 px below the crumb row, as wide as it.
    const QRect anchor(m_crumbRow->mapTo(this, QPoint(0, m_crumbRow->height() + 1)), QSize(0, 0));
    const int width = m_crumbRow->width();
    const bool isWindows = m_controller.options().isWindows;
    const MenuConfig config;
    QList<MenuEntryPtr> entries;
    // Builds the click action for a path; each action checks the view still exists before opening
    // the directory.
    auto open = [self](const QString& path) {
        return [self, path] {
            if (self) {
                runDetached(self->m_controller.openDirectory(path), QStringLiteral("Failed to open the directory: "));
            }
        };
    };
    // The root row shows "This PC" on Windows-style sides and "/" otherwise; both open "/".
    entries << std::make_shared<MenuEntryButton>(
        [this, isWindows](const MenuTextStyle& style) -> QWidget* {
            if (isWindows) {
                return iconAndText(computerPixmap(this), translate(m_ctx, QStringLiteral("This PC")), style.css());
            }
            auto* root = new QLabel(QStringLiteral("/"));
            root->setStyleSheet(style.css());
            return root;
        },
        open(QStringLiteral("/")), std::nullopt, true);
    entries << std::make_shared<MenuEntryDivider>();

    if (isWindows) {
        // Only the remote side gets a loading dialog; a local read shows none.
        OverlayDialogManager* dm = isLocal() ? nullptr : m_controller.dialogManager();
        const QString loading = dm ? dm->showLoading(QStringLiteral("Waiting")) : QString();
        std::optional<FileDirectory> drives;
        try {
            // On Windows-style sides the listing of "/" is the list of drives.
            drives = co_await m_ffi->fileModel.fileFetcher.fetchDirectory(QStringLiteral("/"), isLocal(),
                                                                          m_controller.options().showHidden);
        } catch (const std::exception& e) {
            // A failed read is only logged; the menu still opens with the root row alone.
            qCDebug(lcFilePane).noquote() << "buildBread fetchDirectory err=" + QString::fromUtf8(e.what());
        }
        // Past the await the view may have been destroyed; the line below reads members again.
        if (!self) {
            co_return;
        }
        // The loading dialog never outlives the read.
        if (OverlayDialogManager* now = isLocal() ? nullptr : m_controller.dialogManager(); now && !loading.isEmpty()) {
            now->dismissByTag(loading);
        }
        if (drives) {
            const QPixmap drive = QIcon(QStringLiteral(":/assets/harddrive.png")).pixmap(16, 16);
            // Each drive opens its name plus a backslash; an entry named "D:" opens "D:\".
            for (const EntryRef& e : std::as_const(drives->entries)) {
                const QString name = e->name;
                entries << std::make_shared<MenuEntryButton>(
                    [drive, name](const MenuTextStyle& style) { return iconAndText(drive, name, style.css()); },
                    open(name + QLatin1Char('\\')), std::nullopt, true);
            }
            entries << std::make_shared<MenuEntryDivider>();
        }
        // The crumbs may have gone during the read; the menu's anchor was taken from them.
        if (!m_crumbRow) {
            // The crumbs went away meanwhile (another mode or no listing): nothing to hang from.
            co_return;
        }
    }
    const QList<QWidget*> rows = buildMenuRows(entries, this, config);
    for (QWidget* row : rows) {
        // The menu adds a 1 px border on each side.
        row->setMinimumWidth(std::max(0, width - 2));
    }
    co_await showMenuAt(this, rows, anchor);
}

void FileManagerView::showMoreMenu()
{
    const QPointer<FileManagerView> self(this);
    QList<MenuEntryPtr> entries{
        std::make_shared<MenuEntrySwitchSync>(
            QStringLiteral("Show Hidden Files"), m_controller.options().showHidden,
            [self](bool) -> QCoro::Task<void> {
                if (self) {
                    self->m_controller.toggleShowHidden();
                }
                co_return;
            },
            true),
        std::make_shared<MenuEntryButton>(
            [this](const MenuTextStyle& style) { return menuText(QStringLiteral("Select All"), style); },
            [self] {
                // Only what the search filter shows: Send and Delete must not act on hidden rows.
                if (self) {
                    // Select All takes filteredEntries, not the whole listing.
                    self->selectedItems().selectAll(self->filteredEntries());
                }
            },
            std::nullopt, true),
        std::make_shared<MenuEntryButton>(
            [this](const MenuTextStyle& style) { return menuText(QStringLiteral("Unselect All"), style); },
            [self] {
                if (self) {
                    self->selectedItems().clear();
                }
            },
            std::nullopt, true),
    };
    const QList<QWidget*> rows = buildMenuRows(entries, this, MenuConfig{});
    // The press position that eventFilter recorded, mapped into this widget.
    const QRect anchor(mapFromGlobal(m_moreMenuAnchor), QSize(0, 0));
    runDetached(showMenuAt(this, rows, anchor), QStringLiteral("Failed to show the menu: "));
}

// Shows a modal dialog asking for a folder name and creates it under the current directory;
// without a dialog manager nothing is shown.
void FileManagerView::showCreateFolderDialog()
{
    OverlayDialogManager* dm = m_controller.dialogManager();
    if (!dm) {
        return;
    }
    WindowContext& ctx = m_ctx;
    // The dialog can outlive the controller, so the builder and its actions go through a QPointer.
    const QPointer<FileController> controller(&m_controller);
    const DialogBuilder<bool> builder = [&ctx, controller](const DialogSetState&, const DialogClose<bool>& close,
                                                           QWidget*) -> QWidget* {
        auto* title = new QWidget;
        auto* titleRow = new QHBoxLayout(title);
        titleRow->addStretch(1);
        auto* icon = new QLabel(title);
        icon->setPixmap(assetPixmap(QStringLiteral("folder_new")));
        titleRow->addWidget(icon);
        titleRow->addWidget(new QLabel(translate(ctx, QStringLiteral("Create Folder")), title));
        titleRow->addStretch(1);

        auto* body = new QWidget;
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLabel(translate(ctx, QStringLiteral("Please enter the folder name")), body));
        auto* field = new QLineEdit(body);
        field->setObjectName(QStringLiteral("createFolderField"));
        layout->addWidget(field);
        auto* error = new QLabel(body);
        error->setObjectName(QStringLiteral("createFolderError"));
        setTextRole(error, TextRole::error);
        error->hide();
        layout->addWidget(error);
        // Any edit hides an error left from an earlier submit.
        QObject::connect(field, &QLineEdit::textChanged, error, [error] {
            error->clear();
            error->hide();
        });
        // Deferred until the dialog has shown the field.
        QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
        const QPointer<QLineEdit> input(field);
        const QPointer<QLabel> errorLabel(error);
        // Ignores empty input; a name that newFolderPath rejects shows the error and keeps the
        // dialog open; otherwise the folder creation is started and the dialog closes at once,
        // without waiting for it.
        auto submit = [&ctx, controller, input, errorLabel, close] {
            if (!input || !controller || input->text().isEmpty()) {
                return;
            }
            const std::optional<QString> path = newFolderPath(
                controller->directory().path, input->text(), controller->options().isWindows);
            if (!path) {
                if (errorLabel) {
                    errorLabel->setText(translate(ctx, QStringLiteral("Invalid folder name")));
                    errorLabel->show();
                }
                return;
            }
            runDetached(controller->createDir(*path), QStringLiteral("Failed to create the folder: "));
            close(true);
        };
        // Closing with false ends the dialog without creating anything.
        auto cancel = [close] { close(false); };
        // The Ok button and the dialog's onSubmit use the same action, so a submit from the
        // dialog, such as by Return, checks the name just as Ok does.
        return new CustomAlertDialog(
            ctx, {.title = title,
                  .content = body,
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), cancel,
                                                          {.icon = buttonIcon("close", Qt::gray), .isOutline = true}),
                                             dialogButton(ctx, QStringLiteral("Ok"), submit,
                                                          {.icon = buttonIcon("check_circle", Qt::white)})},
                  .onSubmit = submit,
                  .onCancel = cancel});
    };
    // show is a coroutine; runDetached starts it and reports a failure to open the dialog.
    runDetached(dm->show<bool>(builder), QStringLiteral("Failed to show the Create Folder dialog: "));
}
