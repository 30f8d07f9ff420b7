/*
 * Builds the settings area of the main window: a fixed-width list of tab entries on the left and
 * one stacked page per tab on the right, wrapped in two blocking layers. The tab list is computed
 * once per window from build options and cached in the window's registry. The constructor also
 * registers a SettingsSelectedTab and a SettingPageController there, so switch2page can reach a
 * live page from outside. A click on the list goes through selectEntry to the controller and the
 * stack; the stack's currentChanged comes back as pageSettled, which updates the selected key, and
 * a key change rebuilds the list entries. A poll every second and application activation refresh
 * the flags that drive the blocking layers.
 */
#include "desktop/pages/desktop_setting_page.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>
#include <memory>

#include "common/checks.h"
#include "common/detached.h"
#include "common/object_registry.h"
#include "common/options.h"
#include "common/state_model.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/blockable_overlay.h"
#include "common/widgets/page_stack.h"
#include "common/widgets/themed_icon.h"
#include "common/widgets/tab_controller.h"
#include "common/window_context.h"
#include "desktop/pages/desktop_keyboard_shortcuts_page.h"
#include "desktop/pages/desktop_setting_display.h"
#include "desktop/pages/desktop_setting_general.h"
#include "desktop/pages/desktop_setting_rows.h"
#include "desktop/pages/desktop_setting_security.h"
#include "desktop/pages/desktop_setting_tabs.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/widgets/setting_controls.h"
#include "models/shortcut_settings.h"
#include "generated_bridge/talvoren_impl.h"
#include "utils/refresh_wrapper.h"

Q_LOGGING_CATEGORY(lcSettings, "ondaro.settings")

namespace {

// Registry tags under which the constructor publishes its selected-tab object and its controller;
// the destructor and switch2page look them up by the same tags.
const QString kTabKeyTag = QStringLiteral("settingPageTabKey");
const QString kControllerTag = QStringLiteral("settingPageController");
// Interval between canBeBlocked checks after the first one, which the constructor schedules at 0
// ms.
constexpr int kPollMs = 1000;

// The tabs of this window's build, computed once.
class SettingsTabKeys final : public QObject {
public:
    // Held in the registry by type, so the first tabKeys call in a window stores it and later
    // calls copy it.
    QList<SettingsTabKey> keys;
};

// Keeps the enum's order; a build option whose value is exactly "Y" hides its tab. About is always
// appended, so the list is never empty. Example: an outgoing-only build with no hide options and
// no other restrictions gets general, network, display, account, printer and about, but no
// security tab.
QList<SettingsTabKey> computeTabKeys(WindowContext& ctx)
{
    auto& engine = ctx.engine();
    const auto hidden = [&engine](const char* option) {
        return engine.mainGetBuildinOption(QString::fromLatin1(option)) == u"Y";
    };
    // Disabled settings drop the security, network and printer tabs but leave general, display,
    // account and about to their own checks.
    const bool disableSettings = engine.isDisableSettings();
    QList<SettingsTabKey> keys;
    if (!hidden("hide-general-settings")) {
        keys << SettingsTabKey::general;
    }
    if (!engine.isOutgoingOnly() && !disableSettings && !hidden("hide-security-settings")) {
        keys << SettingsTabKey::safety;
    }
    if (!disableSettings && !hidden("hide-network-settings")) {
        keys << SettingsTabKey::network;
    }
    if (!engine.isIncomingOnly()) {
        keys << SettingsTabKey::display;
    }
    if (!engine.isDisableAccount()) {
        keys << SettingsTabKey::account;
    }
    if (!disableSettings && !hidden("hide-remote-printer-settings")) {
        keys << SettingsTabKey::printer;
    }
    keys << SettingsTabKey::about;
    return keys;
}

// Icon names for the unselected and the selected state; about, and any value outside the named
// enumerators, falls through to the info icon.
SettingsTabInfo infoOf(SettingsTabKey key)
{
    switch (key) {
    case SettingsTabKey::general:
        return {key, settingsTabLabel(key), QStringLiteral("build_outlined"), QStringLiteral("build_sharp")};
    case SettingsTabKey::safety:
        return {key, settingsTabLabel(key), QStringLiteral("shield"), QStringLiteral("shield")};
    case SettingsTabKey::network:
        return {key, settingsTabLabel(key), QStringLiteral("link"), QStringLiteral("link")};
    case SettingsTabKey::display:
        return {key, settingsTabLabel(key), QStringLiteral("screen_outlined"), QStringLiteral("screen")};
    case SettingsTabKey::account:
        return {key, settingsTabLabel(key), QStringLiteral("person"), QStringLiteral("person")};
    case SettingsTabKey::printer:
        return {key, settingsTabLabel(key), QStringLiteral("file"), QStringLiteral("file")};
    case SettingsTabKey::about:
        break;
    }
    return {key, settingsTabLabel(key), QStringLiteral("info"), QStringLiteral("info")};
}

// Reached only from buildTab's default, that is for a key outside the named enumerators: a page
// holding just the tab's translated title.
QWidget* placeholderTab(WindowContext& ctx, SettingsTabKey key)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* title = new QLabel(translate(ctx, settingsTabLabel(key)), page);
    title->setProperty("textStyle", QStringLiteral("titleLarge"));
    layout->addWidget(title);
    layout->addStretch(1);
    return page;
}

// Each tab is created without a parent; the constructor's addWidget hands it to the stack.
QWidget* buildTab(WindowContext& ctx, SettingsTabKey key)
{
    switch (key) {
    case SettingsTabKey::safety:
        return new SafetyTab(ctx);
    case SettingsTabKey::network:
        return new NetworkTab(ctx);
    case SettingsTabKey::account:
        return new AccountTab(ctx);
    case SettingsTabKey::printer:
        return new PrinterTab(ctx);
    case SettingsTabKey::about:
        return new AboutTab(ctx);
    case SettingsTabKey::display:
        return new DisplayTab(ctx);
    case SettingsTabKey::general:
        return new GeneralTab(ctx);
    default:
        return placeholderTab(ctx, key);
    }
}

// The check can finish after the page or its flag has been destroyed, so both are held as
// QPointers and tested after the await.
QCoro::Task<void> refreshCanBeBlocked(WindowContext& ctx, QPointer<DesktopSettingPage> page, ObservableBool* flag)
{
    QPointer<ObservableBool> target(flag);
    const bool value = co_await canBeBlocked(ctx);
    // An answer that comes after the page went is dropped.
    if (page && target) {
        target->setValue(value);
    }
}

} // namespace

// These strings are text keys passed to translate, not display text; a value outside the named
// enumerators yields "About".
QString settingsTabLabel(SettingsTabKey key)
{
    switch (key) {
    case SettingsTabKey::general:
        return QStringLiteral("General");
    case SettingsTabKey::safety:
        return QStringLiteral("Security");
    case SettingsTabKey::network:
        return QStringLiteral("Network");
    case SettingsTabKey::display:
        return QStringLiteral("Display");
    case SettingsTabKey::account:
        return QStringLiteral("Account");
    case SettingsTabKey::printer:
        return QStringLiteral("Printer");
    case SettingsTabKey::about:
        break;
    }
    return QStringLiteral("About");
}

// Emits only on a real change, which keeps the chain pageSettled, setValue, retranslate from
// repeating for the same key.
void SettingsSelectedTab::setValue(SettingsTabKey value)
{
    if (value == m_value) {
        return;
    }
    m_value = value;
    Q_EMIT valueChanged(value);
}

// The initial index is set before the connection, so showing the initial page emits no
// pageSettled.
SettingPageController::SettingPageController(QStackedWidget* pages, int initialIndex, QObject* parent)
    : QObject(parent)
    , m_pages(pages)
{
    pages->setCurrentIndex(initialIndex);
    connect(pages, &QStackedWidget::currentChanged, this, &SettingPageController::pageSettled);
}

// Gives -1 once the stack widget has been destroyed.
int SettingPageController::index() const
{
    return m_pages ? m_pages->currentIndex() : -1;
}

// Ignores out-of-range indices and a destroyed stack; a valid new index emits pageSettled through
// currentChanged, while the index already shown emits nothing.
void SettingPageController::jumpToPage(int index)
{
    if (m_pages && index >= 0 && index < m_pages->count()) {
        m_pages->setCurrentIndex(index);
    }
}

// Returns the cached list if this window's registry already holds one; otherwise computes it,
// hands ownership to the registry and returns a copy of the stored keys.
QList<SettingsTabKey> DesktopSettingPage::tabKeys(WindowContext& ctx)
{
    if (auto* known = ctx.registry().find<SettingsTabKeys>()) {
        return known->keys;
    }
    auto computed = std::make_unique<SettingsTabKeys>();
    computed->keys = computeTabKeys(ctx);
    return ctx.registry().adopt(std::move(computed))->keys;
}

// Always derived from tabKeys, so its entries line up with m_keys and with the stack's indices.
QList<SettingsTabInfo> DesktopSettingPage::tabInfos(WindowContext& ctx)
{
    QList<SettingsTabInfo> out;
    for (SettingsTabKey key : tabKeys(ctx)) {
        out << infoOf(key);
    }
    return out;
}

DesktopSettingPage::DesktopSettingPage(WindowContext& ctx, SettingsTabKey initialPage, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_keys(tabKeys(ctx))
    , m_list(new QListWidget)
    , m_pages(new QStackedWidget)
{
    setObjectName(QStringLiteral("settingsPage"));
    // indexOf gives -1 for a tab this build does not offer, and clamping it to 0 opens the first
    // tab; value(0) always exists because about is always in the list.
    const int initialIndex = std::max(0, int(m_keys.indexOf(initialPage)));
    m_selected = new SettingsSelectedTab(m_keys.value(initialIndex), this);
    // Pages are added in m_keys order, so a key's index in m_keys is its page's stack index;
    // pageOf, selectEntry and the pageSettled handler rely on this.
    for (SettingsTabKey key : m_keys) {
        m_pages->addWidget(buildTab(ctx, key));
    }
    m_controller = new SettingPageController(m_pages, initialIndex, this);
    // Published so switch2page can reach this page; the destructor removes them only while they
    // are still this page's objects.
    ctx.registry().put(m_selected, kTabKeyTag);
    ctx.registry().put(m_controller, kControllerTag);
    // Any page change, from the list or from switch2page, updates the selected key; indices
    // outside m_keys are ignored.
    connect(m_controller, &SettingPageController::pageSettled, this, [this](int index) {
        if (index >= 0 && index < m_keys.size()) {
            m_selected->setValue(m_keys[index]);
        }
    });
    // A selection change rebuilds the list so that the new entry gets the accent colour and its
    // selected icon.
    connect(m_selected, &SettingsSelectedTab::valueChanged, this, &DesktopSettingPage::retranslate);
    // The entries' colours and icons are the theme's.
    connect(&ctx.theme(), &WindowTheme::changed, this, &DesktopSettingPage::retranslate);

    // The content: the list with its header, a divider, the pages.
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* left = new QWidget(content);
    left->setFixedWidth(200);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    auto* header = new QLabel(translate(ctx, QStringLiteral("Settings")), left);
    header->setObjectName(QStringLiteral("settingsHeader"));
    QFont hf = header->font();
    hf.setPixelSize(20);
    header->setFont(hf);
    header->setContentsMargins(20, 16, 0, 8);
    // The accent is the same in both themes; a palette would lose to the window's style sheet.
    header->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::colors(false).accent.name()));
    leftColumn->addWidget(header);
    m_list->setParent(left);
    m_list->setObjectName(QStringLiteral("settingsTabList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(20, 20));
    // The selected entry: a bar in the accent at its left edge, no selection fill (the accent is
    // the same in both themes).
    m_list->setStyleSheet(QStringLiteral("QListWidget#settingsTabList { background: transparent; }"
                                         "QListWidget#settingsTabList::item { border-left: 3px solid transparent; }"
                                         "QListWidget#settingsTabList::item:selected { background: transparent;"
                                         " color: %1; border-left: 3px solid %1; }")
                              .arg(MyTheme::colors(false).accent.name()));
    leftColumn->addWidget(m_list, 1);
    row->addWidget(left);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    row->addWidget(divider);
    m_pages->setParent(content);
    row->addWidget(m_pages, 1);
    // Only user changes of the list's row reach selectEntry, because retranslate blocks this
    // signal while it rebuilds the list.
    connect(m_list, &QListWidget::currentRowChanged, this, &DesktopSettingPage::selectEntry);

    // Inner wrap: a peer's recent mouse movement; outer wrap: a peer with video.
    QWidget* inner = buildRemoteBlock(ctx, &m_block, content, false, [&ctx]() { return canBeBlocked(ctx); });
    // The inner layer gets m_block by pointer and a closure that queries canBeBlocked; the outer
    // layer is driven by m_outerBlocked, which updateOuterBlock derives from the polled flag and
    // the video connection count.
    QWidget* host = dimmedBlockBuilder(&m_outerBlocked, inner);
    host->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host);
    // A change of either input recomputes the outer block.
    connect(&m_canBeBlocked, &ObservableBool::valueChanged, this, &DesktopSettingPage::updateOuterBlock);
    connect(&ctx.stateGlobal(), &StateGlobal::videoConnCountChanged, this, &DesktopSettingPage::updateOuterBlock);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &DesktopSettingPage::onApplicationStateChanged);

    // Fills the list once, then runs the first check at once instead of after a full interval.
    retranslate();
    schedulePoll(0);
}

// Cancels the pending poll so that its callback does not run against this page; the registry
// checks leave a newer page's objects registered if they replaced this page's.
DesktopSettingPage::~DesktopSettingPage()
{
    if (m_poll) {
        m_poll->cancel();
    }
    ObjectRegistry& registry = m_ctx.registry();
    if (registry.find<SettingsSelectedTab>(kTabKeyTag) == m_selected) {
        registry.remove<SettingsSelectedTab>(kTabKeyTag);
    }
    if (registry.find<SettingPageController>(kControllerTag) == m_controller) {
        registry.remove<SettingPageController>(kControllerTag);
    }
}

// Null for a tab this build does not offer.
QWidget* DesktopSettingPage::pageOf(SettingsTabKey key) const
{
    const qsizetype at = m_keys.indexOf(key);
    return at < 0 ? nullptr : m_pages->widget(int(at));
}

// Jumps only when the key differs; the jump's pageSettled already sets the key, so the setValue
// that follows is then a no-op, and for an unchanged key it emits nothing.
void DesktopSettingPage::selectEntry(int row)
{
    if (row < 0 || row >= m_keys.size()) {
        return;
    }
    const SettingsTabKey key = m_keys[row];
    if (key != m_selected->value()) {
        m_controller->jumpToPage(row);
    }
    m_selected->setValue(key);
}

void DesktopSettingPage::updateOuterBlock()
{
    // Set only when blocking applies and at least one video connection exists; for example
    // canBeBlocked true with 0 video connections clears it.
    m_outerBlocked.setValue(m_canBeBlocked.value() && m_ctx.stateGlobal().videoConnCount() > 0);
}

// Reschedules itself on every tick, so checks run after delayMs and then every kPollMs; the handle
// is kept so that the destructor can cancel the next tick. A tick that finds the page gone does
// nothing and ends the chain.
void DesktopSettingPage::schedulePoll(int delayMs)
{
    QPointer<DesktopSettingPage> self(this);
    m_poll = m_ctx.clock().singleShot(delayMs, [self] {
        if (!self) {
            return;
        }
        runDetached(refreshCanBeBlocked(self->m_ctx, self, &self->m_canBeBlocked),
                    QStringLiteral("Failed to check whether the settings can be blocked: "));
        self->schedulePoll(kPollMs);
    });
}

// Acts only when the application becomes active: the inner block flag is rechecked in a detached
// task, whose failures are logged with the given prefix.
void DesktopSettingPage::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive) {
        return;
    }
    WindowContext& ctx = m_ctx;
    runDetached(shouldBeBlocked(ctx, &m_block, [&ctx]() { return canBeBlocked(ctx); }),
                QStringLiteral("Failed to check the remote mouse: "));
}

// Needs only the window context: the key must be in this window's tab list, and the selection and
// the page are set only when a page has published both registry objects. Any std::exception is
// logged at debug level and not rethrown.
void DesktopSettingPage::switch2page(WindowContext& ctx, SettingsTabKey key)
{
    try {
        const qsizetype index = tabKeys(ctx).indexOf(key);
        if (index < 0) {
            return;
        }
        auto* controller = ctx.registry().find<SettingPageController>(kControllerTag);
        auto* selected = ctx.registry().find<SettingsSelectedTab>(kTabKeyTag);
        DesktopTabPage::onAddSetting(ctx, key);
        if (controller && selected) {
            // The key is set before the jump, so the pageSettled handler's setValue finds it
            // unchanged and the list is rebuilt only once.
            selected->setValue(key);
            controller->jumpToPage(int(index));
        }
    } catch (const std::exception& e) {
        qCDebug(lcSettings).noquote() << "switch2page: " << e.what();
    }
}

bool DesktopSettingPage::event(QEvent* event)
{
    // Rebuilds the list on the custom rebuild event, then lets QWidget handle the event as usual.
    if (event->type() == RefreshWrapper::rebuildEventType()) {
        retranslate();
    }
    return QWidget::event(event);
}

// Rebuilds every entry from scratch with the list's signals blocked, so clear() and
// setCurrentRow() never call selectEntry back. Colours follow the current theme: the selected
// entry gets the accent colour and its selected icon, the others the text colour and their
// unselected icon.
void DesktopSettingPage::retranslate()
{
    const QSignalBlocker block(m_list);
    m_list->clear();
    const bool dark = m_ctx.theme().isDark();
    const QColor accent = MyTheme::colors(dark).accent;
    const QColor text = MyTheme::colors(dark).text;
    for (const SettingsTabInfo& info : tabInfos(m_ctx)) {
        const bool selected = info.key == m_selected->value();
        auto* item = new QListWidgetItem(translate(m_ctx, info.label), m_list);
        item->setSizeHint(QSize(200, 42));
        item->setIcon(QIcon(app_icons::pixmap(selected ? info.selectedIcon : info.unselectedIcon, selected ? accent : text,
                                              20, devicePixelRatioF())));
        QFont f = item->font();
        f.setPixelSize(15);
        item->setFont(f);
        item->setForeground(selected ? accent : text);
    }
    // Restores the list's current row from the selected key, since clear() dropped it.
    m_list->setCurrentRow(int(m_keys.indexOf(m_selected->value())));
}

// Every click pushes a new keyboard-shortcut page onto the window's page stack.
ShortcutsConfigureRow::ShortcutsConfigureRow(WindowContext& ctx, QWidget* parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("shortcutsConfigureRow"));
    setFlat(true);
    // A row of the card, not a filled button (the window's sheet fills push buttons with the accent).
    setProperty("buttonStyle", QStringLiteral("plain"));
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 0, 6);
    auto* text = new QLabel(translate(ctx, QStringLiteral("Configure shortcuts...")), this);
    // Both labels let mouse events through, so the button itself receives the clicks.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(text, 1);
    auto* arrow = new QLabel(this);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    setThemedPixmap(ctx, arrow, QStringLiteral("arrow_right"), 16);
    layout->addWidget(arrow);
    connect(this, &QPushButton::clicked, this,
            [&ctx] { PageStack::of(ctx).pushPage(new DesktopKeyboardShortcutsPage(ctx)); });
}
