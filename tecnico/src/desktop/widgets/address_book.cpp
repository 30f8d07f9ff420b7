/*
 * Shows the address book pane as a stack of pages chosen by the user model: a login page, a
 * network error page, or the book column. The column holds a loading bar, pull and push error
 * banners, a tag panel and the peers view. The tag panel contains the book selector, a tag header
 * with a menu button, tag chips and permission icons. The constructor ties each AbModel and
 * UserModel signal to the builders that read it, then runs every builder once. followBook moves
 * the connections on the current book's errors whenever the book changes. Without a bundle only
 * the empty stack is built.
 */
#include "desktop/widgets/address_book.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "common/detached.h"
#include "common/launcher.h"
#include "common/options.h"
#include "common/outside_text.h"
#include "common/peer_directory_state.h"
#include "common/state_model.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/window_context.h"
#include "desktop/widgets/address_book_tag.h"
#include "desktop/widgets/error_banner.h"
#include "desktop/widgets/login.h"
#include "desktop/widgets/menu_entries.h"
#include "desktop/widgets/peer_card.h"
#include "desktop/widgets/peers_view.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/searchable_dropdown.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"

namespace {

// This is the tag panel's fixed width in the wide arrangement; arrange lifts it in compact mode.
constexpr int kPanelWidth = 200;
// pickBook stores the chosen book under this key, and the selector is disabled while the option is
// fixed.
const QString kCurrentAbName = QStringLiteral("current-ab-name");
const QString kSortTags = QStringLiteral("sync-ab-tags");
const QString kSyncAb = QStringLiteral("sync-ab-with-recent-sessions");
const QString kIntersection = QStringLiteral("filter-ab-by-intersection");

// A switch's stored form: "Y" on; off "N" in a custom client, else empty.
QString switchValue(WindowContext& ctx, bool on)
{
    // For example, on gives "Y", off in a custom client gives "N", and off otherwise gives an
    // empty string.
    return on ? QStringLiteral("Y") : isCustomClient(ctx) ? QStringLiteral("N") : QString();
}

QLabel* permissionIcon(const QString& icon, const QString& tooltip, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // The icon is drawn in grey at 16 pixels, scaled to the parent's device pixel ratio so it
    // stays sharp on high-density screens.
    label->setPixmap(app_icons::pixmap(icon, QColor(0x75, 0x75, 0x75), 16, parent->devicePixelRatioF()));
    label->setToolTip(plainToolTip(tooltip));
    // Shown at once on hover.
    label->setToolTipDuration(-1);
    return label;
}

// A switch over a local option read as "Y"; disabled while the build fixes the key.
MenuEntryPtr optionSwitch(WindowContext& ctx, const QString& text, const QString& key,
                          std::function<QCoro::Task<void>(bool)> write)
{
    QPointer<WindowContext> guard(&ctx);
    return std::make_shared<MenuEntrySwitch>(
        text,
        [guard, key]() -> QCoro::Task<bool> {
            // Only "Y" reads as on. "N", an empty value, or a context that is gone all read as
            // off.
            co_return guard && guard->engine().mainGetLocalOption(key) == QLatin1String("Y");
        },
        std::move(write), QMargins(12, 0, 12, 0), true, std::make_shared<ObservableBool>(!isOptionFixed(ctx, key)));
}

// Its own coroutine: the menu that calls it may go while it waits.
QCoro::Task<void> setShouldSync(QPointer<AbModel> ab, bool on)
{
    // If the model is gone by the time the switch fires, nothing is written.
    if (ab) {
        co_await ab->setShouldAsync(on);
    }
}

} // namespace

AddressBook::AddressBook(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("addressBook"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);
    // Without a bundle m_ab and m_user stay null and no signal is connected. The slots that check
    // them then do nothing.
    FFI* ffi = globalFFI(ctx);
    if (!ffi) {
        return;
    }
    m_ab = &ffi->abModel;
    m_user = &ffi->userModel;

    m_loggedOut = loginButtonPage(ctx, QStringLiteral("abLogin"), m_stack);
    m_stack->addWidget(m_loggedOut);

    m_network = netWorkErrorWidget(ctx, m_stack);
    m_stack->addWidget(m_network);

    m_column = new QWidget(m_stack);
    m_column->setObjectName(QStringLiteral("abColumn"));
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_progress = new QProgressBar(m_column);
    m_progress->setObjectName(QStringLiteral("abProgress"));
    // A range of 0 to 0 turns the bar into a busy indicator with no percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(3);
    column->addWidget(m_progress);
    QPointer<AbModel> ab = m_ab;
    // The pull banner shows m_pullError, which updateErrors fills. Dismissing it clears the
    // model's pull errors.
    QWidget* pullBanner = buildErrorBanner(ctx, &m_ab->abLoading, &m_pullError,
                                           [ab] {
                                               if (ab) {
                                                   ab->clearPullErrors();
                                               }
                                           },
                                           m_column);
    pullBanner->setProperty("banner", QStringLiteral("pull"));
    column->addWidget(pullBanner);
    // The push banner clears the push error of whichever book is current at the moment of the
    // click.
    QWidget* pushBanner = buildErrorBanner(ctx, &m_ab->abLoading, &m_pushError,
                                           [ab] {
                                               if (ab) {
                                                   ab->current().pushError.setValue({});
                                               }
                                           },
                                           m_column);
    pushBanner->setProperty("banner", QStringLiteral("push"));
    column->addWidget(pushBanner);

    // arrange switches this row between left-to-right and top-to-bottom.
    m_body = new QBoxLayout(QBoxLayout::LeftToRight);
    column->addLayout(m_body, 1);
    m_panel = new QFrame(m_column);
    m_panel->setObjectName(QStringLiteral("abTagsPanel"));
    m_panel->setFrameShape(QFrame::StyledPanel);
    auto* panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(6, 6, 6, 6);
    m_dropdown = new SearchableDropdown(ctx, SearchableDropdown::Mode::selector, m_panel);
    m_dropdown->setObjectName(QStringLiteral("abSelector"));
    connect(m_dropdown, &SearchableDropdown::picked, this, &AddressBook::pickBook);
    panel->addWidget(m_dropdown);
    panel->addWidget(_buildTagHeader(m_panel));
    m_tagScroll = new QScrollArea(m_panel);
    m_tagScroll->setObjectName(QStringLiteral("abTagScroll"));
    m_tagScroll->setWidgetResizable(true);
    m_tagScroll->setFrameShape(QFrame::NoFrame);
    m_tagScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel->addWidget(m_tagScroll, 1);
    m_permission = new QWidget(m_panel);
    m_permission->setObjectName(QStringLiteral("abPermission"));
    m_permissionRow = new QHBoxLayout(m_permission);
    m_permissionRow->setContentsMargins(0, 4, 0, 0);
    m_permissionRow->setSpacing(6);
    panel->addWidget(m_permission);
    m_body->addWidget(m_panel);
    _buildPeersViews();
    m_stack->addWidget(m_column);

    // Each part follows what it reads.
    connect(&m_user->userName, &ObservableText::valueChanged, this, &AddressBook::showState);
    connect(&m_user->networkError, &ObservableText::valueChanged, this, &AddressBook::showState);
    connect(&m_ab->abLoading, &ObservableBool::valueChanged, this, &AddressBook::updateProgress);
    connect(&m_ab->listPullError, &ObservableText::valueChanged, this, &AddressBook::updateErrors);
    // A book switch refollows the new book's errors and refreshes the loading bar, the tag chips
    // and the permission icons.
    connect(m_ab, &AbModel::currentBookChanged, this, [this] {
        followBook();
        updateProgress();
        _buildTags();
        _buildAbPermission();
    });
    connect(m_ab, &AbModel::booksChanged, this, [this] {
        _buildAbDropdown();
        _buildAbPermission();
    });
    connect(&m_ab->currentName, &ObservableText::valueChanged, this, [this] {
        followBook();
        _buildAbDropdown();
        _buildTags();
        _buildAbPermission();
    });
    connect(&m_ab->legacyMode, &ObservableBool::valueChanged, this, [this] {
        _buildAbDropdown();
        _buildAbPermission();
    });
    connect(&m_ab->sortTags, &ObservableBool::valueChanged, this, &AddressBook::_buildTags);
    // A filter change only repaints the chip selection instead of rebuilding the grid.
    connect(m_ab, &AbModel::tagFilterChanged, this, [this] {
        if (m_tags) {
            m_tags->refreshSelection();
        }
    });
    connect(&peerDirectoryState(ctx).hideAbTagsPanel, &ObservableBool::valueChanged, this, &AddressBook::arrange);
    connect(&ctx.stateGlobal(), &StateGlobal::layoutFlagChanged, this, &AddressBook::arrange);

    // Every builder runs once so the pane matches the model before any signal fires.
    followBook();
    updateProgress();
    _buildAbDropdown();
    _buildTags();
    _buildAbPermission();
    arrange();
    showState();
}

AddressBook::~AddressBook()
{
    // These are the connections that followBook made on the current book's error signals.
    for (const QMetaObject::Connection& c : std::as_const(m_bookConnections)) {
        disconnect(c);
    }
}

void AddressBook::showState()
{
    if (!m_user || !m_ab) {
        return;
    }
    // A logged-out user wins over a network error. With an empty name and an error set, the login
    // page is still shown.
    if (m_user->userName.value().isEmpty()) {
        m_stack->setCurrentWidget(m_loggedOut);
    } else if (!m_user->networkError.value().isEmpty()) {
        m_stack->setCurrentWidget(m_network);
    } else {
        m_stack->setCurrentWidget(m_column);
    }
}

void AddressBook::followBook()
{
    BaseAb* book = &m_ab->current();
    // The comparison is by pointer. The same book keeps its connections and only its errors are
    // read again.
    if (m_book != book) {
        for (const QMetaObject::Connection& c : std::as_const(m_bookConnections)) {
            disconnect(c);
        }
        m_bookConnections.clear();
        m_book = book;
        m_bookConnections << connect(&book->pullError, &ObservableText::valueChanged, this, &AddressBook::updateErrors)
                          << connect(&book->pushError, &ObservableText::valueChanged, this, &AddressBook::updateErrors);
    }
    updateErrors();
}

void AddressBook::updateErrors()
{
    if (!m_ab) {
        return;
    }
    m_pullError.setValue(m_ab->abPullError());
    m_pushError.setValue(m_ab->current().pushError.value());
}

void AddressBook::updateProgress()
{
    if (m_ab) {
        // The bar shows only while loading and the current book is still empty. Reloading a book
        // that already has entries shows no bar.
        m_progress->setVisible(m_ab->abLoading.value() && m_ab->currentAbEmpty());
    }
}

void AddressBook::_buildAbDropdown()
{
    const QStringList names = m_ab->addressBookNames();
    const QString current = m_ab->currentName.value();
    // The selector is hidden in legacy mode, and also when the current name is not among the
    // books.
    const bool shown = !m_ab->legacyMode.value() && names.contains(current);
    m_dropdown->setVisible(shown);
    if (!shown) {
        return;
    }
    QStringList rest = names;
    // The personal book goes first and the other books follow in case-insensitive order. For
    // example, "zeta", the personal book and "Alpha" are listed as the personal book, then Alpha,
    // then zeta.
    const bool hasPersonal = rest.removeAll(kPersonalAbName) > 0;
    std::sort(rest.begin(), rest.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    QList<DropdownItem> items;
    if (hasPersonal) {
        items << DropdownItem{kPersonalAbName, m_ab->translatedName(kPersonalAbName)};
        if (!rest.isEmpty()) {
            // An empty item with its third field set goes between the personal book and the rest,
            // and only when both exist.
            items << DropdownItem{{}, {}, true};
        }
    }
    for (const QString& name : rest) {
        items << DropdownItem{name, m_ab->translatedName(name)};
    }
    m_dropdown->setItems(items);
    m_dropdown->setCurrentValue(current);
    m_dropdown->setEnabled(!isOptionFixed(m_ctx, kCurrentAbName));
}

void AddressBook::pickBook(const QString& name)
{
    if (!m_ab) {
        return;
    }
    // The model switch and the stored option run as two separate detached tasks, and neither waits
    // for the other.
    runDetached(m_ab->setCurrentName(name), QStringLiteral("Failed to switch the address book: "));
    runDetached(m_ctx.engine().setLocalUiOption(kCurrentAbName, name), QStringLiteral("Failed to store the address book: "));
}

QWidget* AddressBook::_buildTagHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("abTagHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 4, 0, 4);
    auto* title = new QLabel(translate(m_ctx, QStringLiteral("Tags")), header);
    title->setObjectName(QStringLiteral("abTagsTitle"));
    row->addWidget(title, 1);
    m_more = build_more(header);
    m_more->setObjectName(QStringLiteral("abMore"));
    // The press records the global press position. The release opens the menu there, or, when no
    // position was recorded, against the whole window mapped into this widget.
    connect(m_more, &QAbstractButton::pressed, this, [this] { m_menuAnchor = m_more->pressGlobalPosition(); });
    connect(m_more, &QAbstractButton::released, this, [this] {
        QWidget* top = window();
        _showMenu(m_menuAnchor ? QRect(mapFromGlobal(*m_menuAnchor), QSize(0, 0))
                               : QRect(mapFrom(top, QPoint(0, 0)), top->size()));
    });
    row->addWidget(m_more);
    return header;
}

void AddressBook::_buildTags()
{
    if (!m_ab) {
        return;
    }
    QStringList names = m_ab->currentAbTags();
    if (m_ab->sortTags.value()) {
        std::sort(names.begin(), names.end());
    }
    // The untagged entry is added after sorting, so it always stays first.
    names.prepend(kUntagged);
    QPointer<AbModel> ab = m_ab;
    // A new grid is built on each call. Its selection test reads the model's selected tags every
    // time, so refreshSelection reflects the current filter.
    m_tags = new TagChipGrid(
        m_ctx, names, [ab](const QString& name) { return ab && ab->selectedTags().contains(name); },
        m_ab->current().canWrite());
    connect(m_tags, &TagChipGrid::tapped, this, [ab](const QString& name) {
        if (!ab) {
            return;
        }
        QStringList selected = ab->selectedTags();
        // removeOne returns false when the tag was not selected, so a tap toggles the tag in the
        // model's filter.
        if (!selected.removeOne(name)) {
            selected << name;
        }
        ab->setSelectedTags(selected);
    });
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_tags);
    column->addStretch(1);
    // takeWidget hands back the previous holder, which is deleted together with the old grid. On
    // the first build it returns null, and deleting null does nothing.
    delete m_tagScroll->takeWidget();
    m_tagScroll->setWidget(holder);
}

void AddressBook::_buildAbPermission()
{
    // Every item is removed, the stretch included, so the row is rebuilt from empty.
    while (QLayoutItem* item = m_permissionRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_ab || m_ab->legacyMode.value()) {
        m_permission->hide();
        return;
    }
    m_permissionRow->addStretch(1);
    const BaseAb& book = m_ab->current();
    // profiled is non-null only when the current book is an Ab, which is the type that carries a
    // profile.
    const auto* profiled = qobject_cast<const Ab*>(&book);
    // The personal book shows the cloud_off icon. Any other Ab shows an icon for its share rule,
    // and only when the rule is read, read-write or full control.
    if (book.isPersonal()) {
        m_permissionRow->addWidget(permissionIcon(QStringLiteral("cloud_off"), translate(m_ctx, QStringLiteral("Personal")),
                                                  QStringLiteral("abPersonalIcon"), m_permission));
    } else if (profiled) {
        static const QHash<int, QString> kIcons{{ShareRule::read, QStringLiteral("visibility")},
                                                 {ShareRule::readWrite, QStringLiteral("edit")},
                                                 {ShareRule::fullControl, QStringLiteral("shield")}};
        const int rule = profiled->profile().rule;
        if (kIcons.contains(rule)) {
            m_permissionRow->addWidget(permissionIcon(kIcons.value(rule), ShareRule::desc(m_ctx, rule),
                                                      QStringLiteral("abRuleIcon"), m_permission));
        }
    }
    // The owner icon is independent of the branch above, so any Ab whose profile has an owner gets
    // one.
    if (profiled && !profiled->profile().owner.isEmpty()) {
        m_permissionRow->addWidget(permissionIcon(QStringLiteral("person"),
                                                  translate(m_ctx, QStringLiteral("Owner")) + QStringLiteral(": ") +
                                                      outsideText(profiled->profile().owner),
                                                  QStringLiteral("abOwnerIcon"), m_permission));
    }
    // Compact mode keeps the icons hidden. arrange applies the same rule when the arrangement
    // changes.
    m_permission->setVisible(!m_compact);
}

void AddressBook::_buildPeersViews()
{
    m_peers = new AddressBookPeersView(m_ctx, m_column);
    // The pane fills the rest of the row; its cards stay at its top left.
    m_body->addWidget(m_peers, 1);
}

void AddressBook::arrange()
{
    m_compact = m_ctx.stateGlobal().layoutFlag();
    m_panel->setVisible(!peerDirectoryState(m_ctx).hideAbTagsPanel.value());
    if (m_compact) {
        m_body->setDirection(QBoxLayout::TopToBottom);
        m_panel->setMinimumWidth(0);
        m_panel->setMaximumWidth(QWIDGETSIZE_MAX);
        m_panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        const QWidget* top = window();
        // The tag list is capped at a sixth of the window height, with a floor of 100. A 900-pixel
        // window gives 150; a 480-pixel one gives 80, which is raised to 100.
        m_tagScroll->setMaximumHeight(std::max(100, (top ? top->height() : height()) / 6));
        m_body->setAlignment(m_peers, {});
        m_permission->hide();
    } else {
        m_body->setDirection(QBoxLayout::LeftToRight);
        m_panel->setFixedWidth(kPanelWidth);
        m_panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        m_tagScroll->setMaximumHeight(QWIDGETSIZE_MAX);
        m_body->setAlignment(m_peers, {});
        // Leaving compact mode shows the icons again unless the model is missing or in legacy
        // mode.
        m_permission->setVisible(m_ab && !m_ab->legacyMode.value());
    }
}

void AddressBook::_showMenu(const QRect& anchor)
{
    if (!m_ab) {
        return;
    }
    const BaseAb& book = m_ab->current();
    // Entries that change the book (Add ID, Add Tag, sync) appear only when the current book can
    // be written.
    const bool writable = book.canWrite();
    const bool legacy = m_ab->legacyMode.value();
    QPointer<WindowContext> guard(&m_ctx);
    QPointer<AbModel> ab = m_ab;
    QList<MenuEntryPtr> entries;
    if (writable) {
        entries << getEntry(translate(m_ctx, QStringLiteral("Add ID")), [guard] {
            if (guard) {
                addIdToCurrentAb(*guard);
            }
        });
        entries << getEntry(translate(m_ctx, QStringLiteral("Add Tag")), [guard] {
            if (guard) {
                abAddTag(*guard);
            }
        });
    }
    entries << getEntry(translate(m_ctx, QStringLiteral("Unselect all tags")), [ab] {
        if (ab) {
            ab->unsetSelectedTags();
        }
    });
    // The sort switch appears only in legacy mode.
    if (legacy) {
        entries << optionSwitch(m_ctx, translate(m_ctx, QStringLiteral("Sort tags")), kSortTags,
                                [guard, ab](bool on) -> QCoro::Task<void> {
                                    if (guard && ab) {
                                        // The option is stored by a detached task, and the model
                                        // is updated straight away without waiting for the store.
                                        runDetached(guard->engine().mainSetLocalOption(kSortTags, switchValue(*guard, on)),
                                                    QStringLiteral("Failed to store the tag order: "));
                                        ab->setSortTags(on);
                                    }
                                    co_return;
                                });
    }
    if (writable) {
        entries << optionSwitch(m_ctx, translate(m_ctx, QStringLiteral("Sync with recent sessions")), kSyncAb,
                                [ab](bool on) { return setShouldSync(ab, on); });
    }
    entries << optionSwitch(m_ctx, translate(m_ctx, QStringLiteral("Filter by intersection")), kIntersection,
                            [guard, ab](bool on) -> QCoro::Task<void> {
                                if (guard && ab) {
                                    runDetached(guard->engine().mainSetLocalOption(kIntersection, switchValue(*guard, on)),
                                                QStringLiteral("Failed to store the tag filter: "));
                                    ab->setFilterByIntersection(on);
                                }
                                co_return;
                            });
    // The web console entry appears only for a writable book outside legacy mode.
    if (!legacy && writable) {
        entries << std::make_shared<MenuEntryDivider>();
        entries << getEntry(translate(m_ctx, QStringLiteral("ab_web_console_tip")), [guard] {
            if (!guard) {
                return;
            }
            runDetached(
                [](QPointer<WindowContext> ctx) -> QCoro::Task<void> {
                    // The engine's API server address is fetched asynchronously, and the context
                    // is checked again once it arrives.
                    const QString address = co_await ctx->engine().mainGetApiServer();
                    // Only an http or https address goes to the system.
                    if (ctx) {
                        openWebLink(*ctx, address);
                    }
                }(guard),
                QStringLiteral("Failed to open the web console: "));
        });
    }
    // The rows are built from the entries and shown as a menu placed against the given anchor
    // rectangle.
    const QList<QWidget*> rows = buildMenuRows(entries, this, abMenuConfig());
    runDetached(showMenuAt(this, rows, anchor, 8.0), QStringLiteral("Failed to show the address book menu: "));
}
