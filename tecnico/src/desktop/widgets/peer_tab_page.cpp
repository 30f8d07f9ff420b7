/*
 * Builds the peer tabs page: a 36 px header stack that shows either the tab row (a movable tab bar
 * with a tools strip at its right end) or a multi-selection bar, over a body stack that holds the
 * view of the current tab. The constructor restores the card layout and the tag-panel flag from
 * local options. It then wires the shared peer tab model and several observable values so that any
 * change rebuilds the header, and model changes also rebuild the body. Clicking a tab stores its
 * number and pulls the address book or the device groups. Every action that outlives a click runs
 * detached and holds a QPointer to the window context, checked again after each await.
 */
#include "desktop/widgets/peer_tab_page.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QPainter>
#include <QUrl>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "common/detached.h"
#include "common/launcher.h"
#include "common/options.h"
#include "common/peer_card_ui.h"
#include "common/peer_directory_state.h"
#include "common/peer_matching.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/themed_icon.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "desktop/widgets/address_book.h"
#include "desktop/widgets/menu_entries.h"
#include "desktop/widgets/peer_dialogs.h"
#include "desktop/widgets/my_group.h"
#include "desktop/widgets/peers_view.h"
#include "desktop/widgets/popup_menu.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"

namespace {

// Local option keys: the tab number is written as a decimal string on each tab click, the card
// layout as an integer, and the tag-panel flag as "Y" or what bool2option gives.
const QString kTabIndex = QStringLiteral("peer-tab-index");
const QString kUiType = QStringLiteral("peer-card-ui-type");
const QString kHideTags = QStringLiteral("hideAbTagsPanel");

// The window's FFI bundle, which holds the tab, address-book, group and user models used
// throughout this page.
FFI& bundle(WindowContext& ctx)
{
    return *globalFFI(ctx);
}

// Tab numbers are those rebuildBody uses: 0 recent, 1 favourites, 2 discovered, 3 address book, 4
// groups; any other number gets the "help" icon.
QString tabIcon(int tab)
{
    switch (tab) {
    case 0: return QStringLiteral("schedule");
    case 1: return QStringLiteral("star");
    case 2: return QStringLiteral("explore");
    case 3: return QStringLiteral("contacts");
    case 4: return QStringLiteral("groups");
    default: return QStringLiteral("help");
    }
}

// The return after the switch covers a value outside the three enumerators.
QString uiTypeIcon(PeerUiType type)
{
    switch (type) {
    case PeerUiType::grid: return QStringLiteral("grid_view");
    case PeerUiType::tile: return QStringLiteral("view_agenda");
    case PeerUiType::list: return QStringLiteral("view_list");
    }
    return QStringLiteral("grid_view");
}

MenuConfig menuConfig()
{
    return {.itemHeight = 28, .dividerHeight = 3, .accentColor = QColor::fromRgba(0xFF0071FF)};
}

// A menu row of a 14 px tick column (empty when unchecked, so checked and unchecked texts start at
// the same x), an optional 18 px icon in the style's colour, and the text set as plain text so a
// key or name is never read as rich text.
QWidget* menuLabel(const QString& text, const MenuTextStyle& style, bool checked, const QString& icon = {})
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* mark = new QLabel(checked ? QStringLiteral("\u2713") : QString(), row);
    mark->setFixedWidth(14);
    mark->setStyleSheet(style.css());
    line->addWidget(mark);
    if (!icon.isEmpty()) {
        auto* glyph = new QLabel(row);
        glyph->setPixmap(app_icons::pixmap(icon, style.color, 18, row->devicePixelRatioF()));
        line->addWidget(glyph);
    }
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("menuEntryText"));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style.css());
    line->addWidget(label);
    return row;
}

// A menu's disabled heading.
MenuEntryPtr menuHeading(const QString& heading)
{
    return std::make_shared<MenuEntryButton>(
        [heading](const MenuTextStyle&) {
            auto* l = new QLabel(heading);
            setTextRole(l, TextRole::secondary);
            l->setStyleSheet(QStringLiteral("font-size: 14px;"));
            return l;
        },
        std::function<void()>{}, QMargins(12, 0, 12, 0), false, std::make_shared<ObservableBool>(false));
}

// The global position is turned into the context widget's coordinates and used as a zero-size
// anchor rect; showing runs detached, so the caller returns at once and a failure goes to
// runDetached with the given prefix.
void openMenu(QWidget* context, const QList<MenuEntryPtr>& entries, QPoint globalPosition)
{
    const QList<QWidget*> rows = buildMenuRows(entries, context, menuConfig());
    runDetached(showMenuAt(context, rows, QRect(context->mapFromGlobal(globalPosition), QSize(0, 0))),
                QStringLiteral("Failed to show a menu: "));
}

// The refresh button: its icon upside down, turning by whole turns of 200 ms: one per tap,
// one when the flag starts spinning, and one more after each while it still spins.
class RefreshWidget final : public QToolButton {
public:
    RefreshWidget(std::function<void()> onTap, ObservableBool* spinning, QWidget* parent = nullptr)
        : QToolButton(parent)
        , m_spinning(spinning)
    {
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(26, 26);
        m_animation.setDuration(200);
        m_animation.setStartValue(0.0);
        m_animation.setEndValue(360.0);
        // Each animation step stores the angle and repaints; paintEvent adds 180 degrees, so at
        // rest (angle 0) the icon is drawn upside down.
        connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_angle = v.toDouble();
            update();
        });
        // m_turns counts the turns still owed. Two quick taps give 1, then 2 while running; the
        // first finish drops it to 1 and restarts, the second drops it to 0 and stops. While the
        // flag spins, the count is raised back to 1 after each finish, so one more turn follows
        // and it stops at the first finish after the flag clears.
        connect(&m_animation, &QVariantAnimation::finished, this, [this] {
            // Resetting to 0 makes the icon rest in the same upside-down position between turns.
            m_angle = 0;
            if (--m_turns > 0 || (m_spinning && m_spinning->value())) {
                m_turns = std::max(m_turns, 1);
                m_animation.start();
            }
            update();
        });
        connect(this, &QToolButton::clicked, this, [this, onTap = std::move(onTap)] {
            addTurn();
            if (onTap) {
                onTap();
            }
        });
        if (spinning) {
            // Only a rise of the flag adds a turn; when it falls, the turn in progress is left to
            // finish.
            connect(spinning, &ObservableBool::valueChanged, this, [this](bool on) {
                if (on) {
                    addTurn();
                }
            });
        }
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QToolButton::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(180 + m_angle);
        p.drawPixmap(QRect(-9, -9, 18, 18),
                     app_icons::pixmap(QStringLiteral("refresh"), MyTheme::colors(this).text, 18, devicePixelRatioF()));
    }

private:
    // A turn added while one runs is only counted, so the icon never jumps back to 0 mid-turn.
    void addTurn()
    {
        ++m_turns;
        if (m_animation.state() != QAbstractAnimation::Running) {
            m_animation.start();
        }
    }

    // QPointer so a destroyed flag reads as null and the finished handler then stops after the
    // owed turns.
    QPointer<ObservableBool> m_spinning;
    QVariantAnimation m_animation;
    double m_angle = 0;
    int m_turns = 0;
};

} // namespace

// m_visibleFixed and m_indexFixed record whether those options are fixed; they grey the visibility
// switches and make tab clicks snap back.
PeerTabPage::PeerTabPage(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_visibleFixed(isOptionFixed(ctx, QStringLiteral("peer-tab-visible")))
    , m_indexFixed(isOptionFixed(ctx, kTabIndex))
    , m_header(new QStackedWidget(this))
    , m_tabsRow(new QWidget(m_header))
    , m_tabBar(new QTabBar(m_tabsRow))
    , m_body(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("peerTabPage"));
    // An empty stored layout leaves the card layout as it already is.
    const QString uiType = ctx.engine().getLocalUiOption(kUiType);
    if (!uiType.isEmpty()) {
        bool ok = false;
        const int n = uiType.toInt(&ok);
        // A value this page never writes keeps the grid.
        if (ok) {
            // n of 0 gives grid, 1 gives tile, and any other integer, such as 2 or 7, gives list;
            // text that is not a number changes nothing.
            peerCardUi(ctx).uiType.setValue(int(n == 0 ? PeerUiType::grid : n == 1 ? PeerUiType::tile : PeerUiType::list));
        }
    }
    // Only the exact text "Y" hides the tag panel; any other value, empty included, shows it.
    peerDirectoryState(ctx).hideAbTagsPanel.setValue(ctx.engine().mainGetLocalOption(kHideTags) == QLatin1String("Y"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header->setFixedHeight(36);
    column->addWidget(m_header);
    column->addWidget(m_body, 1);

    auto* row = new QHBoxLayout(m_tabsRow);
    // Tab bar on the left, a stretch, then the tools holder on the right; the holder layout stays
    // for the page's lifetime and rebuildHeader swaps the widget inside it.
    row->setContentsMargins(0, 0, 12, 0);
    row->setSpacing(2);
    m_tabBar->setObjectName(QStringLiteral("peerTabBar"));
    m_tabBar->setMovable(true);
    m_tabBar->setDrawBase(false);
    m_tabBar->setExpanding(false);
    m_tabBar->setIconSize(QSize(20, 20));
    // Filtered so a right press on the bar opens the tab visibility menu.
    m_tabBar->installEventFilter(this);
    row->addWidget(m_tabBar);
    row->addStretch(1);
    m_toolsHolder = new QHBoxLayout;
    m_toolsHolder->setSpacing(2);
    row->addLayout(m_toolsHolder);
    m_header->addWidget(m_tabsRow);

    // Icon colours come from the theme, so a theme change must recolour the tabs.
    connect(&m_ctx.theme(), &WindowTheme::changed, this, &PeerTabPage::rebuildTabBar);
    // Tab data holds the tab number, not its position, since tabs can be moved. A click outside
    // any tab (index -1) or while the index is fixed queues a rebuild, which puts the bar back on
    // the model's current tab after QTabBar has applied its own change.
    connect(m_tabBar, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index < 0 || m_indexFixed) {
            QTimer::singleShot(0, this, &PeerTabPage::rebuildTabBar);
            return;
        }
        const int tab = m_tabBar->tabData(index).toInt();
        handleTabSelection(tab);
        runDetached(m_ctx.engine().setLocalUiOption(kTabIndex, QString::number(tab)),
                    QStringLiteral("Failed to store the peer tab: "));
    });
    // Moves made while rebuildTabBar fills the bar are not sent back to the model. Example:
    // dragging from 1 to 3 calls reorder(1, 4), while dragging from 3 to 1 calls reorder(3, 1).
    connect(m_tabBar, &QTabBar::tabMoved, this, [this](int from, int to) {
        if (m_rebuildingBar) {
            return;
        }
        // The bar gives the final place; the model counts the moved tab still in place.
        bundle(m_ctx).peerTabModel.reorder(from, to > from ? to + 1 : to);
    });

    // A model change can switch tab, visibility, order or selection, so both parts are rebuilt.
    PeerTabModel& model = bundle(ctx).peerTabModel;
    connect(&model, &PeerTabModel::changed, this, [this] {
        rebuildHeader();
        rebuildBody();
    });
    PeerDirectoryState& state = peerDirectoryState(ctx);
    // Each of these values shows in the header: the tag toggle state, the card layout icon, the
    // sort, and the buttons that need a user name or depend on the current book.
    connect(&state.hideAbTagsPanel, &ObservableBool::valueChanged, this, &PeerTabPage::rebuildHeader);
    connect(&peerCardUi(ctx).uiType, &ObservableInt::valueChanged, this, &PeerTabPage::rebuildHeader);
    connect(&state.peerSort, &ObservableText::valueChanged, this, &PeerTabPage::rebuildHeader);
    connect(&bundle(ctx).userModel.userName, &ObservableText::valueChanged, this, &PeerTabPage::rebuildHeader);
    connect(&bundle(ctx).abModel.currentName, &ObservableText::valueChanged, this, &PeerTabPage::rebuildHeader);
    // A sort key that is none of the four becomes "Remote ID" once.
    if (!kPeerSortTypes.contains(state.peerSort.value())) {
        // The default is also stored, so the same replacement is not needed at the next start.
        state.peerSort.setValue(kPeerSortDefault);
        runDetached(ctx.engine().setLocalUiOption(QStringLiteral("peer-sorting"), kPeerSortDefault),
                    QStringLiteral("Failed to store the sort key: "));
    }
    // The first build, after all connections exist.
    rebuildHeader();
    rebuildBody();
}

PeerTabPage::~PeerTabPage() = default;

// Numbers outside 0..4 are ignored. Moving to another tab empties the cached peer list before the
// switch, so the Select button and the selection count never work on the previous tab's peers.
void PeerTabPage::handleTabSelection(int tabIndex)
{
    if (tabIndex < 0 || tabIndex >= 5) {
        return;
    }
    PeerTabModel& model = bundle(m_ctx).peerTabModel;
    if (tabIndex != model.currentTab()) {
        model.setCurrentTabCachedPeers({});
    }
    model.setCurrentTab(tabIndex);
    load(tabIndex, true, false);
}

void PeerTabPage::refreshCurrent()
{
    load(bundle(m_ctx).peerTabModel.currentTab(), false, false);
}

// Only tabs 3 and 4 load anything. From a tab click (hasHint true, hint false) the book is pulled
// without forcing and the groups with false; from refreshCurrent (hasHint false) the book pull
// forces the list and current book and the groups are pulled with true.
void PeerTabPage::load(int tabIndex, bool hasHint, bool hint)
{
    FFI& ffi = bundle(m_ctx);
    if (tabIndex == 3) {
        const std::optional<ForcePullAb> force =
            hasHint ? std::nullopt : std::optional<ForcePullAb>(ForcePullAb::listAndCurrent);
        runDetached(ffi.abModel.pullAb(force), QStringLiteral("Failed to pull the address book: "));
    } else if (tabIndex == 4) {
        runDetached(ffi.groupModel.pull(hasHint ? hint : true), QStringLiteral("Failed to pull the device groups: "));
    }
}

// Tabs are recreated only when the list of tab numbers differs from the model's order, so after a
// drag that the model already matches the bar keeps its tabs. Icons are recoloured every time: the
// current tab in the primary colour, the rest in the text colour. With no visible tab the bar is
// hidden.
void PeerTabPage::rebuildTabBar()
{
    PeerTabModel& model = bundle(m_ctx).peerTabModel;
    const QList<int> shown = model.visibleEnabledOrderedIndexs();
    QList<int> now;
    for (int i = 0; i < m_tabBar->count(); ++i) {
        now << m_tabBar->tabData(i).toInt();
    }
    const QColor selected = MyTheme::colors(m_ctx.theme().isDark()).primary;
    const QColor other = MyTheme::colors(m_ctx.theme().isDark()).text;
    // Set around the edits so tabMoved does not write this rebuild back into the model.
    m_rebuildingBar = true;
    if (now != shown) {
        while (m_tabBar->count() > 0) {
            m_tabBar->removeTab(0);
        }
        for (int tab : shown) {
            const int at = m_tabBar->addTab(QString());
            m_tabBar->setTabData(at, tab);
            m_tabBar->setTabToolTip(at, model.tabTooltip(tab));
        }
    }
    for (int i = 0; i < m_tabBar->count(); ++i) {
        const int tab = m_tabBar->tabData(i).toInt();
        m_tabBar->setTabIcon(i, QIcon(app_icons::pixmap(tabIcon(tab), tab == model.currentTab() ? selected : other, 20,
                                                        devicePixelRatioF())));
        if (tab == model.currentTab()) {
            m_tabBar->setCurrentIndex(i);
        }
    }
    m_rebuildingBar = false;
    m_tabBar->setVisible(!shown.isEmpty());
}

// Created without a parent; the caller's layout adopts it. The action is connected with the page
// as context, so it does not run once the page is gone.
QToolButton* PeerTabPage::hoverButton(const QString& icon, const QString& tooltip, std::function<void()> action,
                                      const QString& name)
{
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    setThemedIcon(m_ctx, button, icon, 18);
    button->setIconSize(QSize(18, 18));
    button->setToolTip(translate(m_ctx, tooltip));
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QToolButton::clicked, this, std::move(action));
    return button;
}

// Builds a fresh tools strip for the current tab on each header rebuild; which buttons appear
// depends on the tab, on cached peers, on the user being signed in and on the current book's
// state.
QWidget* PeerTabPage::buildTools()
{
    FFI& ffi = bundle(m_ctx);
    const int tab = ffi.peerTabModel.currentTab();
    PeerDirectoryState& state = peerDirectoryState(m_ctx);
    auto* tools = new QWidget;
    tools->setObjectName(QStringLiteral("peerTabTools"));
    auto* line = new QHBoxLayout(tools);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(2);

    // Search: collapsed to an icon, or a field over the window's search text.
    if (m_searchOpen) {
        auto* field = new QLineEdit(tools);
        field->setObjectName(QStringLiteral("peerSearchField"));
        field->setFixedWidth(140);
        // The field starts from the shared search text and writes back on textEdited only, so this
        // setText does not store anything.
        field->setText(state.peerSearchText.value());
        field->setStyleSheet(QStringLiteral("font-size: 14px;"));
        field->setPlaceholderText(translate(m_ctx, QStringLiteral("Search ID")));
        field->installEventFilter(this);
        connect(field, &QLineEdit::textEdited, this, [this](const QString& text) {
            peerDirectoryState(m_ctx).peerSearchText.setValue(text);
        });
        line->addWidget(field);
        // Focus and select-all are queued until the field sits in its layout and is shown.
        QTimer::singleShot(0, field, [field] {
            field->setFocus();
            field->selectAll();
        });
        // Closing clears the search and queues the rebuild, so the strip holding this button is
        // replaced after its click handler has returned.
        line->addWidget(hoverButton(QStringLiteral("close"), QStringLiteral("Close"), [this] {
            peerDirectoryState(m_ctx).peerSearchText.setValue(QString());
            m_searchOpen = false;
            QTimer::singleShot(0, this, &PeerTabPage::rebuildHeader);
        }, QStringLiteral("peerSearchClose")));
    } else {
        line->addWidget(hoverButton(QStringLiteral("search"), QStringLiteral("Search"), [this] {
            m_searchOpen = true;
            QTimer::singleShot(0, this, &PeerTabPage::rebuildHeader);
        }, QStringLiteral("peerSearchOpen")));
    }
    if (tab == 3 || tab == 4) {
        // The icon keeps turning while the address book or the groups are loading, according to
        // the tab.
        ObservableBool* spinning = tab == 3 ? &ffi.abModel.abLoading : &ffi.groupModel.groupLoading;
        auto* refresh = new RefreshWidget([this] { refreshCurrent(); }, spinning, tools);
        refresh->setObjectName(QStringLiteral("peerRefresh"));
        refresh->setToolTip(translate(m_ctx, QStringLiteral("Refresh")));
        line->addWidget(refresh);
    }
    if (!ffi.peerTabModel.currentTabCachedPeers().isEmpty()) {
        line->addWidget(hoverButton(QStringLiteral("check_box_outline_blank"), QStringLiteral("Select"), [this] {
            bundle(m_ctx).peerTabModel.setMultiSelectionMode(true);
        }, QStringLiteral("peerSelect")));
    }
    auto* view = hoverButton(uiTypeIcon(peerCardUi(m_ctx).type()), QStringLiteral("Change view"), {},
                             QStringLiteral("peerViewDropdown"));
    // The view and sort menus open on press, at the cursor.
    connect(view, &QToolButton::pressed, this, [this] { showViewMenu(QCursor::pos()); });
    line->addWidget(view);
    if (tab != 0) {
        auto* sort = hoverButton(QStringLiteral("sort"), QStringLiteral("Sort by"), {}, QStringLiteral("peerSortDropdown"));
        connect(sort, &QToolButton::pressed, this, [this] { showSortMenu(QCursor::pos()); });
        line->addWidget(sort);
    }
    const BaseAb& book = ffi.abModel.current();
    // The web console is offered only on the address book tab to a signed-in user, outside legacy
    // mode, for a real, writable book.
    if (tab == 3 && !ffi.userModel.userName.value().isEmpty() && !ffi.abModel.legacyMode.value() &&
        book.name() != kDummyAbName && book.canWrite()) {
        line->addWidget(hoverButton(QStringLiteral("open_in_new"), QStringLiteral("ab_web_console_tip"), [this] {
            runDetached(
                [](QPointer<WindowContext> guard) -> QCoro::Task<void> {
                    if (!guard) {
                        co_return;
                    }
                    // The API server address is fetched before opening; the guard is checked
                    // before and after the await because the window can close meanwhile.
                    const QString address = co_await guard->engine().mainGetApiServer();
                    if (guard) {
                        openWebLink(*guard, address);
                    }
                }(QPointer<WindowContext>(&m_ctx)),
                QStringLiteral("Failed to open the web console: "));
        }, QStringLiteral("peerWebConsole")));
    }
    if (tab == 3) {
        QToolButton* tags = hoverButton(QStringLiteral("tag"), QStringLiteral("Toggle Tags"), [this] {
            ObservableBool& hidden = peerDirectoryState(m_ctx).hideAbTagsPanel;
            // Stored first: "Y" when the panel is shown now.
            const QString value = hidden.value() ? bool2option(m_ctx, kHideTags, false) : QStringLiteral("Y");
            runDetached(m_ctx.engine().mainSetLocalOption(kHideTags, value),
                        QStringLiteral("Failed to store the tag panel: "));
            // Changing the flag fires rebuildHeader through the constructor's connection, so these
            // tools are replaced right away.
            hidden.setValue(!hidden.value());
        }, QStringLiteral("peerToggleTags"));
        // Checked means the tag panel is shown.
        tags->setCheckable(true);
        tags->setChecked(!state.hideAbTagsPanel.value());
        line->addWidget(tags);
    }
    return tools;
}

// Action buttons appear only while at least one peer is selected: delete on all tabs but groups,
// favourites only on recent, add to book for a signed-in user with a target book, and tag editing
// on the address book tab when the current book has tags.
QWidget* PeerTabPage::buildSelectionBar()
{
    FFI& ffi = bundle(m_ctx);
    PeerTabModel& model = ffi.peerTabModel;
    const int tab = model.currentTab();
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("peerSelectionBar"));
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(0, 0, 12, 0);
    line->setSpacing(2);
    const bool any = !model.selectedPeers().isEmpty();
    if (any) {
        if (tab != 4) {
            line->addWidget(hoverButton(QStringLiteral("delete"), QStringLiteral("Delete"), [this] { deleteSelected(); },
                                        QStringLiteral("selectionDelete")));
        }
        if (tab == 0) {
            line->addWidget(hoverButton(QStringLiteral("star"), QStringLiteral("Add to Favorites"),
                                        [this] { addSelectedToFavourites(); }, QStringLiteral("selectionAddFav")));
        }
        // On the address book tab the current book is no target. Example: writable books A and B
        // with A current gives only B; with only A writable the button is left out.
        QStringList targets = ffi.abModel.addressBooksCanWrite();
        if (tab == 3) {
            targets.removeAll(ffi.abModel.current().name());
        }
        if (!ffi.userModel.userName.value().isEmpty() && !targets.isEmpty()) {
            line->addWidget(hoverButton(QStringLiteral("contacts"), QStringLiteral("Add to address book"), [this] {
                PeerTabModel& m = bundle(m_ctx).peerTabModel;
                addPeersToAbDialog(m_ctx, m.selectedPeers());
                m.setMultiSelectionMode(false);
            }, QStringLiteral("selectionAddAb")));
        }
        if (!ffi.userModel.userName.value().isEmpty() && tab == 3 && !ffi.abModel.current().tags.isEmpty()) {
            line->addWidget(hoverButton(QStringLiteral("tag"), QStringLiteral("Edit Tag"), [this] { editSelectedTags(); },
                                        QStringLiteral("selectionEditTag")));
        }
    }
    line->addStretch(1);
    // The count reads like "3 Selected", the word translated.
    auto* count = new QLabel(QString::number(model.selectedPeers().size()) + QStringLiteral(" ") +
                                 translate(m_ctx, QStringLiteral("Selected")),
                             bar);
    count->setObjectName(QStringLiteral("selectionCount"));
    line->addWidget(count);
    // Select All is offered only while fewer peers are selected than the tab holds.
    if (model.selectedPeers().size() < model.currentTabCachedPeers().size()) {
        line->addWidget(hoverButton(QStringLiteral("select_all"), QStringLiteral("Select All"),
                                    [this] { bundle(m_ctx).peerTabModel.selectAll(); }, QStringLiteral("selectionAll")));
    }
    line->addWidget(hoverButton(QStringLiteral("close"), QStringLiteral("Close"),
                                [this] { bundle(m_ctx).peerTabModel.setMultiSelectionMode(false); },
                                QStringLiteral("selectionClose")));
    return bar;
}

// In multi-selection mode a new selection bar replaces the old one and is shown, leaving the tab
// row and its tools untouched. Otherwise any selection bar is dropped, the tab row is shown, the
// tab bar is refreshed and the tools are replaced.
void PeerTabPage::rebuildHeader()
{
    PeerTabModel& model = bundle(m_ctx).peerTabModel;
    if (model.multiSelectionMode()) {
        if (m_selectionBar) {
            m_header->removeWidget(m_selectionBar);
            m_selectionBar->deleteLater();
        }
        m_selectionBar = buildSelectionBar();
        m_header->addWidget(m_selectionBar);
        m_header->setCurrentWidget(m_selectionBar);
        return;
    }
    if (m_selectionBar) {
        m_header->removeWidget(m_selectionBar);
        m_selectionBar->deleteLater();
    }
    m_header->setCurrentWidget(m_tabsRow);
    rebuildTabBar();
    if (m_tools) {
        // The old tools are hidden and taken out of the holder at once, while deletion waits for
        // the event loop because one of their buttons may still be running its handler.
        m_tools->hide();
        m_tools->setParent(nullptr);
        m_tools->deleteLater();
    }
    m_tools = buildTools();
    m_toolsHolder->addWidget(m_tools);
}

// -2 stands for no visible tab. When the current tab is not visible, making the first visible tab
// current is queued and the recent view (0) is built meanwhile. Example: visible [2, 3] with
// current 0 builds the recent view now and queues setCurrentTab(2).
void PeerTabPage::rebuildBody()
{
    PeerTabModel& model = bundle(m_ctx).peerTabModel;
    const QList<int> shown = model.visibleEnabledOrderedIndexs();
    int tab = model.currentTab();
    if (shown.isEmpty()) {
        tab = -2;
    } else if (!shown.contains(tab)) {
        qDebug("should not happen! currentTab not in visibleIndexs");
        const int first = shown.first();
        QTimer::singleShot(0, this, [this, first] { bundle(m_ctx).peerTabModel.setCurrentTab(first); });
        tab = 0;
    }
    // A rebuild that does not change the tab keeps the existing view and its state.
    if (tab == m_viewTab && m_view) {
        return;
    }
    if (m_view) {
        m_body->removeWidget(m_view);
        m_view->deleteLater();
    }
    m_viewTab = tab;
    switch (tab) {
    case 0: m_view = new RecentPeersView(m_ctx); break;
    case 1: m_view = new FavoritePeersView(m_ctx); break;
    case 2: m_view = new DiscoveredPeersView(m_ctx); break;
    case 3: m_view = new AddressBook(m_ctx); break;
    case 4: m_view = new MyGroup(m_ctx); break;
    // With no visible tab a blank placeholder is shown; it is filtered so a right press on it
    // still opens the visibility menu and tabs can be brought back.
    default: {
        m_view = new QWidget;
        m_view->setObjectName(QStringLiteral("peerTabsNone"));
        m_view->installEventFilter(this);
        break;
    }
    }
    m_body->addWidget(m_view);
    m_body->setCurrentWidget(m_view);
}

bool PeerTabPage::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* field = qobject_cast<QLineEdit*>(watched);
        field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The hint only while the field is not focused; the whole text selected either way.
        field->setPlaceholderText(event->type() == QEvent::FocusIn ? QString()
                                                                   : translate(m_ctx, QStringLiteral("Search ID")));
        // The select-all is queued so it comes after the field has handled the focus change; the
        // event is not consumed, so the field still gets it.
        QTimer::singleShot(0, field, [f = QPointer<QLineEdit>(field)] {
            if (f) {
                f->selectAll();
            }
        });
    }
    // A right press on the tab bar or on the placeholder is consumed and opens the visibility
    // menu; other presses pass on.
    if ((watched == m_tabBar || (watched == m_view && m_viewTab == -2)) && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::RightButton) {
            showVisibilityMenu(press->globalPosition().toPoint());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// One switch per enabled tab, in the model's order; tabs not enabled are left out. Each switch
// holds a guard on the window context, since the menu runs detached, and gets false as its last
// flag when tab visibility is fixed.
void PeerTabPage::showVisibilityMenu(QPoint globalPosition)
{
    PeerTabModel& model = bundle(m_ctx).peerTabModel;
    QList<MenuEntryPtr> entries;
    const auto visible = model.isVisibleEnabled();
    for (int tab : model.tabOrder()) {
        if (!model.tabEnabled()[tab]) {
            continue;
        }
        QPointer<WindowContext> guard(&m_ctx);
        auto entry = std::make_shared<MenuEntrySwitchSync>(
            model.tabTooltip(tab), visible[tab],
            [guard, tab](bool on) -> QCoro::Task<void> {
                if (guard) {
                    bundle(*guard).peerTabModel.setTabVisible(tab, on);
                }
                co_return;
            },
            false, std::make_shared<ObservableBool>(!m_visibleFixed));
        entries << entry;
    }
    openMenu(this, entries, globalPosition);
}

// A heading, then the three layouts with the current one ticked; picking one sets the card layout
// and stores it. The entries get false as their last flag when the layout option is fixed.
void PeerTabPage::showViewMenu(QPoint globalPosition)
{
    const bool fixed = isOptionFixed(m_ctx, kUiType);
    const PeerUiType current = peerCardUi(m_ctx).type();
    QList<MenuEntryPtr> entries;
    entries << menuHeading(translate(m_ctx, QStringLiteral("Change view")));
    const std::pair<PeerUiType, const char*> kinds[] = {
        {PeerUiType::grid, "Big tiles"}, {PeerUiType::tile, "Small tiles"}, {PeerUiType::list, "List"}};
    for (const auto& [type, name] : kinds) {
        const QString text = translate(m_ctx, QString::fromLatin1(name));
        QPointer<WindowContext> guard(&m_ctx);
        entries << std::make_shared<MenuEntryButton>(
            [text, type, current](const MenuTextStyle& style) {
                return menuLabel(text, style, type == current, uiTypeIcon(type));
            },
            [guard, type] {
                if (guard) {
                    peerCardUi(*guard).uiType.setValue(int(type));
                    runDetached(guard->engine().setLocalUiOption(kUiType, QString::number(int(type))),
                                QStringLiteral("Failed to store the card layout: "));
                }
            },
            QMargins(12, 0, 12, 0), true, std::make_shared<ObservableBool>(!fixed));
    }
    openMenu(this, entries, globalPosition);
}

// One entry per sort key, ticked when it is the current key; the label is the translated key while
// the untranslated key is set and stored.
void PeerTabPage::showSortMenu(QPoint globalPosition)
{
    const QString current = peerDirectoryState(m_ctx).peerSort.value();
    QList<MenuEntryPtr> entries;
    entries << menuHeading(translate(m_ctx, QStringLiteral("Sort by")));
    for (const QString& key : kPeerSortTypes) {
        const QString text = translate(m_ctx, key);
        QPointer<WindowContext> guard(&m_ctx);
        entries << std::make_shared<MenuEntryButton>(
            [text, checked = key == current](const MenuTextStyle& style) { return menuLabel(text, style, checked); },
            [guard, key] {
                if (guard) {
                    peerDirectoryState(*guard).peerSort.setValue(key);
                    runDetached(guard->engine().setLocalUiOption(QStringLiteral("peer-sorting"), key),
                                QStringLiteral("Failed to store the sort key: "));
                }
            },
            QMargins(12, 0, 12, 0), true);
    }
    openMenu(this, entries, globalPosition);
}

namespace {

// Deletes by tab: recent and discovered peers one id at a time, favourites by rewriting the stored
// list, address book entries through the book model; other tabs delete nothing but still end
// selection mode. The guard is checked after every await. Reloads run detached, so the toast can
// show before they finish; the address book tab shows no toast.
QCoro::Task<void> deletePeersOfTab(QPointer<WindowContext> guard, int tab, QList<Peer> peers)
{
    if (!guard) {
        co_return;
    }
    talvoren::TalvorenImpl& engine = guard->engine();
    QStringList ids;
    for (const Peer& p : peers) {
        ids << p.id;
    }
    switch (tab) {
    case 0:
        for (const QString& id : ids) {
            co_await engine.mainRemovePeer(id);
            if (!guard) {
                co_return;
            }
        }
        runDetached(engine.mainLoadRecentPeers(), QStringLiteral("Failed to reload the recent peers: "));
        break;
    case 1: {
        // Read, change and store the whole list: favourites [a, b, c] with b deleted are stored as
        // [a, c]; removeAll also drops repeated ids.
        QStringList favs = co_await engine.mainGetFav();
        if (!guard) {
            co_return;
        }
        for (const QString& id : ids) {
            favs.removeAll(id);
        }
        co_await engine.mainStoreFav(favs);
        if (!guard) {
            co_return;
        }
        runDetached(engine.mainLoadFavPeers(), QStringLiteral("Failed to reload the favourite peers: "));
        break;
    }
    case 2:
        for (const QString& id : ids) {
            co_await engine.mainRemoveDiscovered(id);
            if (!guard) {
                co_return;
            }
        }
        runDetached(engine.mainLoadLanPeers(), QStringLiteral("Failed to reload the discovered peers: "));
        break;
    case 3:
        co_await bundle(*guard).abModel.deletePeers(ids);
        if (!guard) {
            co_return;
        }
        break;
    default:
        break;
    }
    bundle(*guard).peerTabModel.setMultiSelectionMode(false);
    if (tab != 3) {
        showToast(*guard, translate(*guard, QStringLiteral("Successful")));
    }
}

// Appends the selected ids that are missing, keeping the stored order: favourites [a] with a and b
// selected become [a, b].
QCoro::Task<void> addToFavourites(QPointer<WindowContext> guard, QList<Peer> peers)
{
    if (!guard) {
        co_return;
    }
    QStringList favs = co_await guard->engine().mainGetFav();
    if (!guard) {
        co_return;
    }
    for (const Peer& p : peers) {
        if (!favs.contains(p.id)) {
            favs << p.id;
        }
    }
    co_await guard->engine().mainStoreFav(favs);
    if (!guard) {
        co_return;
    }
    bundle(*guard).peerTabModel.setMultiSelectionMode(false);
    showToast(*guard, translate(*guard, QStringLiteral("Successful")));
}

} // namespace

// Tab and selection are captured now, so changes made while the dialog is open do not change what
// gets deleted; the dialog awaits the returned task when OK is pressed.
void PeerTabPage::deleteSelected()
{
    PeerTabModel& model = bundle(m_ctx).peerTabModel;
    QPointer<WindowContext> guard(&m_ctx);
    const int tab = model.currentTab();
    const QList<Peer> peers = model.selectedPeers();
    runDetached(deleteConfirmDialog(
                    m_ctx, [guard, tab, peers]() -> QCoro::Task<void> { return deletePeersOfTab(guard, tab, peers); },
                    translate(m_ctx, QStringLiteral("Delete"))),
                QStringLiteral("Failed to delete: "));
}

void PeerTabPage::addSelectedToFavourites()
{
    // The selection is read once, when the action starts.
    runDetached(addToFavourites(QPointer<WindowContext>(&m_ctx), bundle(m_ctx).peerTabModel.selectedPeers()),
                QStringLiteral("Failed to add favourites: "));
}

// The dialog starts with no tag chosen whatever the selected peers carry, and the chosen list goes
// to every selected id.
void PeerTabPage::editSelectedTags()
{
    QPointer<WindowContext> guard(&m_ctx);
    QStringList ids;
    for (const Peer& p : bundle(m_ctx).peerTabModel.selectedPeers()) {
        ids << p.id;
    }
    editAbTagDialog(m_ctx, {}, [guard, ids](QStringList tags) -> QCoro::Task<void> {
        if (!guard) {
            co_return;
        }
        // The guard is checked again after the await, since the window may close while the book
        // saves.
        const bool changed = co_await bundle(*guard).abModel.changeTagForPeers(ids, tags);
        if (!guard) {
            co_return;
        }
        bundle(*guard).peerTabModel.setMultiSelectionMode(false);
        // Success only when the book took the tags.
        if (changed) {
            showToast(*guard, translate(*guard, QStringLiteral("Successful")));
        } else {
            showFailedToast(*guard);
        }
    });
}
