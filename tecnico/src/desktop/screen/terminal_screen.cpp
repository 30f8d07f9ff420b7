/*
 * Hosts a terminal window whose tabs each show one terminal of a peer, keyed
 * "<peer>_<terminalId>", and all of a peer's tabs share one connection that
 * TerminalConnectionManager looks up by peer. TerminalTabPage wires the tab controller's
 * callbacks, answers other windows' calls through handleCall, and takes the window's shortcuts
 * through an application-wide event filter. Closing goes through closeTab for one tab,
 * closeAllTabs for the window, or handleWindowCloseButton, which first asks mayCloseAllTabs. Each
 * of these decides through closeTerminalSessionIfNeeded whether the remote terminal ends or stays
 * for the persistence option. Blocked clipboard writes become an overlay notice whose state
 * NoticeCoordinator holds and whose buttons persist or answer the permission.
 * DesktopTerminalScreen only lays the tab page out.
 */
#include "desktop/screen/terminal_screen.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "common/clock_timeout.h"
#include "common/detached.h"
#include "common/object_registry.h"
#include "common/options.h"
#include "common/outside_text.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/overlay.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "desktop/pages/terminal_page.h"
#include "desktop/screen/tab_window_close.h"
#include "desktop/screen/window_arguments.h"
#include "desktop/widgets/terminal_mouse_interaction.h"
#include "desktop/widgets/menu_entries.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/window_action_panel.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/session_dialogs.h"
#include "models/terminal/terminal_connection_manager.h"
#include "models/terminal/terminal_model.h"
#include "utils/multi_window_host.h"
#include "utils/multi_window_manager.h"
#include "utils/window_frame.h"
#include "utils/window_reload.h"

using window_args::optBool;
using window_args::optText;

namespace {

// Pause after each terminal that restoreSessions reopens, before the next one is added.
constexpr int kRestoreGapMs = 300;
// Upper bound on waiting for all session cleanups in closeAllTabs; when it passes, the wait ends
// with a warning and the remaining cleanups are not awaited further.
constexpr int kCloseAllTimeoutMs = 4000;
// Session toggle of the peer's shared connection: while on, closing the peer's last tab, or
// closing every tab at once, leaves the remote terminals running.
const QString kPersistent = QStringLiteral("terminal-persistent");
// Local option for terminal clipboard writes; the notice's Enable button stores "Y" and its
// Decline button stores "N".
const QString kClipboardOption = QStringLiteral("allow-terminal-clipboard-write");
// Preview length in UTF-16 units, before the ellipsis.
constexpr int kPreviewChars = 200;

// Fills its overlay entry but takes the pointer only over the banner at its top.
class ClipboardNoticeEntry final : public QWidget {
public:
    // Reparents the banner, so the entry owns it and deleting the entry deletes the banner.
    explicit ClipboardNoticeEntry(QWidget* banner)
        : m_banner(banner)
    {
        setObjectName(QStringLiteral("terminalClipboardNoticeEntry"));
        banner->setParent(this);
    }

    void relayout()
    {
        // Banner width is at least 360 or its own hint, but at most the entry's width less 8 px
        // per side; e.g. a 1000 px entry with a 300 px hint gives 360, a 300 px entry gives 284.
        const int w = std::min(width() - 16, std::max(360, m_banner->sizeHint().width()));
        // Word-wrapped labels report a height for the chosen width; without one the plain size
        // hint is used.
        const int h = m_banner->heightForWidth(w) > 0 ? m_banner->heightForWidth(w) : m_banner->sizeHint().height();
        // Centred horizontally, 8 px below the entry's top.
        m_banner->setGeometry((width() - w) / 2, 8, w, h);
        // Only the banner's rectangle takes mouse input; clicks anywhere else fall through to the
        // terminal below the overlay.
        setMask(QRegion(m_banner->geometry()));
    }

protected:
    // The overlay sizes the entry, so every resize places the banner again.
    void resizeEvent(QResizeEvent*) override { relayout(); }

private:
    QWidget* m_banner;
};

// An already finished task, for call paths that have nothing to await, such as the call handler
// once the page is gone.
QCoro::Task<QVariant> reply(QVariant v = {})
{
    co_return v;
}

// Turns a caught exception into log text: the message of a std::exception, otherwise a fixed
// "unknown error".
QString thrownText(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

// Example: 250 characters give the first 200 plus "…"; if unit 199 is a high surrogate, 199 units
// are kept so no broken character is shown.
QString terminalClipboardPreview(const QString& text)
{
    qsizetype cut = std::min(text.size(), qsizetype(kPreviewChars));
    // Never half of a surrogate pair.
    if (cut < text.size() && cut > 0 && text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    // Every mark, and "\" doubled: what the user allows is exactly what goes to the clipboard.
    QString out = outsideTextExact(text.left(cut));
    // The ellipsis marks truncation only; a text of 200 units or fewer is shown whole.
    if (cut < text.size()) {
        out += QChar(0x2026);
    }
    return out;
}

// Splits at the last '_' so peer ids containing '_' still parse: "ab_cd_3" gives ("ab_cd", 3).
std::optional<std::pair<QString, int>> parseTerminalTabKey(const QString& key)
{
    const qsizetype cut = key.lastIndexOf(QLatin1Char('_'));
    // No '_' at all (-1) or a key starting with '_' (0) leaves no peer part.
    if (cut <= 0) {
        qCDebug(lcWindows).noquote() << "[TerminalTabPage] Invalid tabKey format: " + key;
        return std::nullopt;
    }
    bool ok = false;
    // An empty or non-numeric suffix, as in "ab_" or "ab_x", fails here.
    const int id = key.mid(cut + 1).toInt(&ok);
    if (!ok) {
        qCDebug(lcWindows).noquote() << "[TerminalTabPage] Invalid terminalId in tabKey: " + key;
        return std::nullopt;
    }
    return std::make_pair(key.left(cut), id);
}

// Takes the connection settings a tab needs from a call's or the window's JSON; a missing
// "loginMethod" becomes an empty string.
TerminalTabPage::ConnectionArgs TerminalTabPage::ConnectionArgs::fromJson(const QJsonObject& o)
{
    return ConnectionArgs{.password = optText(o, QStringLiteral("password")),
                          .loginMethod = o.value(QStringLiteral("loginMethod")).toString(),
                          .isSharedPassword = optBool(o, QStringLiteral("isSharedPassword")),
                          .forceRelay = optBool(o, QStringLiteral("forceRelay")),
                          .connToken = optText(o, QStringLiteral("connToken"))};
}

TerminalTabPage::TerminalTabPage(WindowContext& ctx, QJsonObject params, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_params(std::move(params))
    , m_controller(new DesktopTabController(ctx, DesktopTabType::terminal, this))
    , m_coordinator(new NoticeCoordinator(this))
{
    setObjectName(QStringLiteral("terminalTabPage"));
    // The controller goes into the window's registry, where other code of this window can find it.
    ctx.registry().put(m_controller);
    // The window title follows the selected tab.
    m_controller->onSelected = [this](const QString& key) {
        m_ctx.stateGlobal().windowOperations().setTitle(windowId(), getWindowNameWithId(m_ctx, key));
    };
    // Drops the removed tab's stored connection settings, label and any clipboard notice raised by
    // it, then closes the window if no tab is left.
    m_controller->onRemoved = [this](int, const QString& key) {
        m_connectionArgs.remove(key);
        m_labels.remove(key);
        closeClipboardNoticeForTab(key);
        onRemoveId();
    };
    // Any change in the coordinator's request or state redraws the shown notice.
    connect(m_coordinator, &TerminalClipboardNoticeSignals::changed, this, &TerminalTabPage::refreshClipboardNotice);
    QPointer<TerminalTabPage> self(this);
    // A lost connection closes every tab and then the window itself.
    m_controller->onCloseConnection = [self] {
        if (self) {
            runDetached(self->closeWindowFromConnection(), QStringLiteral("Failed to close the window: "));
        }
    };

    // A window opened without a peer id starts with no tab.
    const QString peer = m_params.value(QStringLiteral("id")).toString();
    if (!peer.isEmpty()) {
        int terminalId = m_nextTerminalId;
        // A terminal id from the parameters is used as given; otherwise the next free counter
        // value is taken and the counter advances.
        if (const std::optional<int> given = wholeInt(m_params.value(QStringLiteral("terminalId")))) {
            terminalId = *given;
        } else {
            ++m_nextTerminalId;
        }
        m_controller->add(createTerminalTab(peer, terminalId, ConnectionArgs::fromJson(m_params)));
    }

    // The tab bar's new-tab button opens another terminal for the selected tab's peer.
    auto* add = new ActionIcon(QStringLiteral("New tab"), app_icons::tabbarGlyph(app_icons::kNewConnection), [self] {
        if (self) {
            self->addNewTerminalForCurrentPeer();
        }
    });
    add->setObjectName(QStringLiteral("terminalNewTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tab = new DesktopTab(
        *m_controller,
        DesktopTabOptions{
            .tabMenuBuilder = [self](const QString& key, std::function<void()> close) -> QWidget* {
                // With the page gone, no menu is built.
                return self ? self->buildTabMenu(key, std::move(close)) : nullptr;
            },
            .tail = add,
            .onWindowCloseButton = windowCloseButtonHandler(this),
        });
    m_tab->setAutoFillBackground(true);
    layout->addWidget(workaroundWindowBorder(ctx, m_tab));
    addSubWindowResizeEdges(ctx, layout->parentWidget());

    // Every key of the window, whichever control has the focus.
    qApp->installEventFilter(this);
    // Calls from other windows reach handleCall only when a multi-window host exists; after the
    // page is gone they get an empty reply.
    if (MultiWindowHost* windows = MultiWindowHost::of(ctx)) {
        windows->setCallHandler(windowId(), [self](QString method, QVariant argument, int from) {
            return self ? self->handleCall(std::move(method), std::move(argument), from) : reply();
        });
    }
    restoreWindowPositionSoon(this, ctx, WindowType::Terminal, windowId());
}

TerminalTabPage::~TerminalTabPage()
{
    // Stops key events reaching this page first, before its members are torn down.
    qApp->removeEventFilter(this);
    dropClipboardNotice();
    // The controller is a child of this page and lives on into QObject's own destruction; clearing
    // the callbacks keeps them from reaching this page's members after its destructor body.
    m_controller->onRemoved = {};
    m_controller->onSelected = {};
    m_controller->onCloseConnection = {};
}

// A numeric "windowId" parameter wins; otherwise the context's own window id is used.
int TerminalTabPage::windowId() const
{
    const QJsonValue id = m_params.value(QStringLiteral("windowId"));
    return id.isDouble() ? id.toInt() : ownWindowId(m_ctx);
}

// Example: peer "123" with no alias and terminal 2 gives key "123_2" and label "123 #2"; an alias
// replaces the peer id in the label only.
TabInfo TerminalTabPage::createTerminalTab(const QString& peerId, int terminalId, const ConnectionArgs& args)
{
    const QString key = peerId + QLatin1Char('_') + QString::number(terminalId);
    const QString alias = m_ctx.engine().mainGetPeerOptionSync(peerId, QStringLiteral("alias"));
    const QString label = (alias.isEmpty() ? peerId : alias) + QStringLiteral(" #") + QString::number(terminalId);
    QPointer<TerminalTabPage> guard(this);
    const TerminalTabSource source{peerId, key, terminalId};
    // Stays empty when blocked writes cannot be offered to the user, which the page then receives
    // as a refusal.
    std::function<void(const QString&)> blocked;
    // Without it the emulator treats an undecided permission as refused.
    if (canHandleClipboardWriteRequest()) {
        blocked = [guard, source](const QString& text) {
            if (guard) {
                guard->handleClipboardWriteBlocked(source, text);
            }
        };
    }
    // Every tab reports successful writes, so a notice for the same terminal can go away.
    auto succeeded = [guard, source](const QString&) {
        if (guard) {
            guard->handleClipboardWriteSucceeded(source);
        }
    };
    // Stored so the clipboard notice can name its source by label.
    m_labels.insert(key, label);
    auto* page = new TerminalPage(m_ctx, TerminalPageArgs{.id = peerId,
                                                          .password = args.password,
                                                          .loginMethod = args.loginMethod,
                                                          .isSharedPassword = args.isSharedPassword,
                                                          .forceRelay = args.forceRelay,
                                                          .connToken = args.connToken,
                                                          .tabController = m_controller,
                                                          .tabKey = key,
                                                          .terminalId = terminalId,
                                                          .onClipboardWriteBlocked = std::move(blocked),
                                                          .onClipboardWriteSucceeded = std::move(succeeded)});
    TabInfo tab{.key = key,
                .label = label,
                .selectedIcon = QStringLiteral("terminal"),
                .unselectedIcon = QStringLiteral("terminal_outlined"),
                .page = page};
    QPointer<TerminalTabPage> self(this);
    // The tab's close button runs the full closeTab path with its audit dialog and session
    // cleanup.
    tab.onCloseButton = [self, key] {
        if (self) {
            runDetached(self->closeTab(key), QStringLiteral("Failed to close the tab: "));
        }
    };
    // Kept per tab so further terminals for the same peer reuse these settings.
    m_connectionArgs.insert(key, args);
    return tab;
}

// A new terminal needs an existing tab of the same peer as its seed, whose stored connection
// settings it copies; with no such tab, or a seed whose page is not a TerminalPage, nothing
// happens.
void TerminalTabPage::addNewTerminal(const QString& peerId, std::optional<int> terminalId)
{
    const TabInfo* seed = nullptr;
    for (const TabInfo& t : m_controller->tabs()) {
        const qsizetype cut = t.key.lastIndexOf(QLatin1Char('_'));
        if (cut >= 1 && t.key.left(cut) == peerId) {
            seed = &t;
            break;
        }
    }
    if (!seed || !qobject_cast<TerminalPage*>(seed->page.data())) {
        return;
    }
    const ConnectionArgs args = m_connectionArgs.value(seed->key);
    int id = 0;
    // A given id pushes the counter past it: counter 3 and id 7 leave the counter at 8, while id 2
    // leaves it at 3.
    if (terminalId) {
        id = *terminalId;
        if (id >= m_nextTerminalId) {
            m_nextTerminalId = id + 1;
        }
    } else {
        // Without an id the counter's current value is used, then increased.
        id = m_nextTerminalId++;
    }
    addOrSelect(peerId, id, args);
}

void TerminalTabPage::addOrSelect(const QString& peerId, int terminalId, const ConnectionArgs& args)
{
    // A second page for a shown terminal would take over its model on the shared connection.
    if (m_controller->jumpToByKey(peerId + QLatin1Char('_') + QString::number(terminalId))) {
        return;
    }
    m_controller->add(createTerminalTab(peerId, terminalId, args));
}

// Does nothing when no tab is selected or the selected key does not parse.
void TerminalTabPage::addNewTerminalForCurrentPeer()
{
    const TabInfo* tab = m_controller->selectedTab();
    if (!tab) {
        return;
    }
    if (const auto parsed = parseTerminalTabKey(tab->key)) {
        addNewTerminal(parsed->first);
    }
}

// Counts only tabs whose key is exactly this peer, '_' and a number; the comma expression runs
// toInt and then tests its ok flag.
int TerminalTabPage::peerTabCount(const QString& peerId) const
{
    int n = 0;
    for (const TabInfo& t : m_controller->tabs()) {
        const qsizetype cut = t.key.lastIndexOf(QLatin1Char('_'));
        bool ok = false;
        if (cut > 0 && t.key.left(cut) == peerId && (t.key.mid(cut + 1).toInt(&ok), ok)) {
            ++n;
        }
    }
    return n;
}

// The argument is a JSON object with "persistent_sessions", an array of terminal ids, and an
// optional "peer_id"; entries that are not whole numbers are skipped.
QCoro::Task<void> TerminalTabPage::restoreSessions(QString argument)
{
    QPointer<TerminalTabPage> self(this);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(argument.toUtf8(), &error);
    if (!doc.isObject()) {
        qCDebug(lcWindows).noquote() << "Error parsing JSON arguments in _restoreSessions: " +
                                            (error.error != QJsonParseError::NoError ? error.errorString()
                                                                                      : QStringLiteral("not an object"));
        co_return;
    }
    const QJsonObject args = doc.object();
    std::vector<int> ids;
    for (const QJsonValue& v : args.value(QStringLiteral("persistent_sessions")).toArray()) {
        if (const std::optional<int> id = wholeInt(v)) {
            ids.push_back(*id);
        }
    }
    // Sorted so the tabs open in ascending id order.
    std::sort(ids.begin(), ids.end());
    QString peer = args.value(QStringLiteral("peer_id")).toString();
    // Without "peer_id" the selected tab's peer is restored.
    if (peer.isEmpty()) {
        const TabInfo* tab = m_controller->selectedTab();
        if (!tab) {
            qCDebug(lcWindows).noquote() << "[TerminalTabPage] Skip restore: no selected tab";
            co_return;
        }
        const auto parsed = parseTerminalTabKey(tab->key);
        if (!parsed) {
            co_return;
        }
        peer = parsed->first;
    }
    // Ids of this peer's open tabs, so terminals already shown are not opened twice.
    QSet<int> open;
    for (const TabInfo& t : m_controller->tabs()) {
        const qsizetype cut = t.key.lastIndexOf(QLatin1Char('_'));
        bool ok = false;
        const int id = cut > 0 ? t.key.mid(cut + 1).toInt(&ok) : 0;
        if (ok && t.key.left(cut) == peer) {
            open.insert(id);
        }
    }
    // Without any tab of the peer there is no seed for addNewTerminal, so nothing could be added.
    if (open.isEmpty()) {
        qCDebug(lcWindows).noquote() << "[TerminalTabPage] Skip restore: no seed tab for peer " + peer;
        co_return;
    }
    WindowClock& clock = m_ctx.clock();
    // Example: ids [5, 1, 3] with terminal 1 open add terminal 3, wait 300 ms, add 5, wait 300 ms.
    for (const int id : ids) {
        if (open.contains(id)) {
            continue;
        }
        // Marked open at once, so a repeated id in the list adds just one tab.
        open.insert(id);
        addNewTerminal(peer, id);
        co_await clock.sleep(kRestoreGapMs);
        // The page may have been destroyed during the pause; it stops before touching it.
        if (!self) {
            co_return;
        }
    }
}

// Ends the remote terminal behind a tab unless the persistence option says to keep it. tabCount is
// the peer's tab count when the close began; without one the current count is used.
QCoro::Task<void> TerminalTabPage::closeTerminalSessionIfNeeded(QString key, std::optional<int> tabCount,
                                                                bool persistAll)
{
    // During a window-wide close every terminal is kept when the option is on.
    if (m_isClosingAllTabs) {
        persistAll = true;
    }
    const auto parsed = parseTerminalTabKey(key);
    if (!parsed) {
        co_return;
    }
    // Without an open connection to the peer there is nothing to end.
    FFI* connection = TerminalConnectionManager::of(m_ctx).getExistingConnection(parsed->first);
    if (!connection) {
        co_return;
    }
    // Example with the option on: of two tabs, closing one ends its terminal (count 2), while
    // closing the last one (count 1) keeps it. With the option off the terminal always ends.
    if (m_ctx.engine().sessionGetToggleOptionSync(connection->sessionId(), kPersistent)) {
        if (persistAll) {
            co_return;
        }
        if (tabCount.value_or(peerTabCount(parsed->first)) <= 1) {
            co_return;
        }
    }
    // A terminal id with no model on the connection is left alone.
    const QPointer<TerminalModel> model = connection->terminalModels().value(parsed->second);
    if (model) {
        co_await model->closeTerminal();
    }
}

QCoro::Task<void> TerminalTabPage::closeTab(QString key)
{
    // Keys in m_closingTabKeys are mid-close; a second request for the same key returns, and
    // closeAllTabs skips their cleanup.
    if (m_closingTabKeys.contains(key)) {
        co_return;
    }
    m_closingTabKeys.insert(key);
    QPointer<TerminalTabPage> self(this);
    std::exception_ptr failure;
    try {
        std::optional<int> count;
        if (const auto parsed = parseTerminalTabKey(key)) {
            // Counted before the audit dialog awaits, so the decision in
            // closeTerminalSessionIfNeeded sees the tabs as they were at the click.
            count = peerTabCount(parsed->first);
        }
        // The user may cancel the close in the audit dialog; the tab then stays.
        const bool cancelled = co_await desktopTryShowTabAuditDialogCloseCancelled(key, *m_controller);
        if (!self) {
            co_return;
        }
        if (!cancelled) {
            std::exception_ptr cleanup;
            // A failed session cleanup is logged but the tab still closes.
            try {
                co_await closeTerminalSessionIfNeeded(key, count);
            } catch (...) {
                cleanup = std::current_exception();
            }
            // Each await may outlive the page; after one, members are only touched when it still
            // exists.
            if (!self) {
                co_return;
            }
            if (cleanup) {
                qCWarning(lcWindows).noquote()
                    << "[TerminalTabPage] Session cleanup failed for " + key + ": " + thrownText(cleanup);
            }
            m_controller->closeBy(key);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        qCWarning(lcWindows).noquote() << "[TerminalTabPage] Error closing tab " + key + ": " + thrownText(failure);
    }
    // Lets the same key be closed again later, as when the user cancelled the dialog.
    m_closingTabKeys.remove(key);
}

QCoro::Task<void> TerminalTabPage::closeAllTabs()
{
    // Set before the tabs go, so cleanups started from here and any still running keep persistent
    // terminals.
    m_isClosingAllTabs = true;
    // Keys are taken before clear empties the controller.
    QStringList keys;
    for (const TabInfo& t : m_controller->tabs()) {
        keys << t.key;
    }
    dropClipboardNotice();
    m_controller->clear();
    // Each cleanup reports its own failure, so waiting for all of them cannot throw.
    auto cleanup = [](QPointer<TerminalTabPage> self, QString key) -> QCoro::Task<void> {
        if (!self) {
            co_return;
        }
        try {
            co_await self->closeTerminalSessionIfNeeded(key, std::nullopt, true);
        } catch (const std::exception& e) {
            qCWarning(lcWindows).noquote()
                << "[TerminalTabPage] Session cleanup failed for " + key + ": " + QString::fromUtf8(e.what());
        }
    };
    std::vector<QCoro::Task<void>> started;
    for (const QString& key : keys) {
        // Tabs already in closeTab run their own cleanup.
        if (!m_closingTabKeys.contains(key)) {
            started.push_back(cleanup(QPointer<TerminalTabPage>(this), key));
        }
    }
    if (started.empty()) {
        co_return;
    }
    // Awaits the cleanups one after another; each catches its own errors.
    auto all = [](std::vector<QCoro::Task<void>> tasks) -> QCoro::Task<void> {
        for (auto& t : tasks) {
            co_await t;
        }
    };
    // Named first: temporaries inside a co_await expression are not safe with this compiler.
    QCoro::Task<void> batch = withClockTimeout(m_ctx.clock(), all(std::move(started)), kCloseAllTimeoutMs,
                                               QStringLiteral("batch close"));
    try {
        co_await std::move(batch);
    } catch (const ClockTimeoutError&) {
        qCWarning(lcWindows).noquote() << "[TerminalTabPage] Session cleanup timed out for batch close";
    }
}

// Closes every tab and then the window; the id is read before awaiting and the context is guarded,
// so the window closes even if the page is destroyed meanwhile.
QCoro::Task<void> TerminalTabPage::closeWindowFromConnection()
{
    QPointer<TerminalTabPage> self(this);
    QPointer<WindowContext> ctx(&m_ctx);
    const int id = windowId();
    co_await closeAllTabs();
    if (ctx) {
        ctx->stateGlobal().windowOperations().close(id);
    }
}

// Called after each removal: the window closes once its last tab went.
void TerminalTabPage::onRemoveId()
{
    if (m_controller->length() == 0) {
        m_ctx.stateGlobal().windowOperations().close(windowId());
    }
}

// The answer for the tab bar's close button: false when the user declined or the page went during
// the question; otherwise every tab is closed first and the window may close.
QCoro::Task<std::optional<bool>> TerminalTabPage::handleWindowCloseButton()
{
    QPointer<TerminalTabPage> self(this);
    const bool close = co_await mayCloseAllTabs(m_ctx, *m_controller);
    if (!self || !close) {
        co_return std::optional<bool>(false);
    }
    co_await closeAllTabs();
    co_return std::optional<bool>(true);
}

// The filter sees all key presses of the application; only those aimed at widgets of this page's
// window while the page is visible are handled, and a handled key is consumed.
bool TerminalTabPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window() && isVisible()) {
        if (handleKeyEvent(*static_cast<QKeyEvent*>(event))) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TerminalTabPage::handleKeyEvent(const QKeyEvent& event)
{
    if (event.type() != QEvent::KeyPress) {
        return false;
    }
    // A held shortcut acts once. Its repeats are still the window's, so the terminal does not
    // receive them as typing either.
    const bool act = !event.isAutoRepeat();
    const Qt::KeyboardModifiers mods = event.modifiers();
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const bool alt = mods.testFlag(Qt::AltModifier);
    const int key = event.key();
    // Ctrl+Shift+T opens another terminal for the selected tab's peer.
    if (ctrl && shift && key == Qt::Key_T) {
        if (act) {
            addNewTerminalForCurrentPeer();
        }
        return true;
    }
    // Ctrl+Shift+W closes the selected tab only while two or more exist; with one tab the key is
    // not taken and reaches the terminal.
    if (ctrl && shift && key == Qt::Key_W) {
        if (m_controller->length() < 2) {
            return false;
        }
        if (const TabInfo* tab = m_controller->selectedTab(); tab && act) {
            runDetached(closeTab(tab->key), QStringLiteral("Failed to close the tab: "));
        }
        return true;
    }
    // Alt+Left and Alt+Right are consumed even at the first or last tab, where they do nothing.
    if (alt && key == Qt::Key_Left) {
        const std::optional<int> i = m_controller->selectedIndex();
        if (i && *i > 0 && act) {
            m_controller->jumpTo(*i - 1);
        }
        return true;
    }
    if (alt && key == Qt::Key_Right) {
        const std::optional<int> i = m_controller->selectedIndex();
        if (i && *i + 1 < m_controller->length() && act) {
            m_controller->jumpTo(*i + 1);
        }
        return true;
    }
    // Ctrl+1 to Ctrl+9 select tab 1 to 9 (Ctrl+3 gives index 2); a digit beyond the tab count is
    // not taken, and keypad digits are left to the terminal.
    if (ctrl && !mods.testFlag(Qt::KeypadModifier) && key >= Qt::Key_1 && key <= Qt::Key_9) {
        const int index = key - Qt::Key_1;
        if (index < m_controller->length()) {
            if (act) {
                m_controller->jumpTo(index);
            }
            return true;
        }
    }
    return false;
}

// The right-click menu of one tab: a new terminal for that tab's peer, then the persistence
// switch; a key that does not parse gives no menu.
QWidget* TerminalTabPage::buildTabMenu(const QString& key, std::function<void()> closeMenu)
{
    const auto parsed = parseTerminalTabKey(key);
    if (!parsed) {
        return nullptr;
    }
    const QString peer = parsed->first;
    auto* menu = new QWidget();
    menu->setObjectName(QStringLiteral("terminalTabMenu"));
    auto* column = new QVBoxLayout(menu);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    QPointer<TerminalTabPage> self(this);
    const QString newTab = translate(m_ctx, QStringLiteral("New tab"));
    const QString keep = translate(m_ctx, QStringLiteral("Keep terminal sessions on disconnect"));
    auto textRow = [](const QString& text) {
        return [text](const MenuTextStyle& style) -> QWidget* {
            auto* label = new QLabel(text);
            label->setTextFormat(Qt::PlainText);
            label->setStyleSheet(style.css());
            return label;
        };
    };
    // The peer's shared connection session holds the option for all its tabs.
    auto sessionOf = [self, peer]() -> std::optional<QUuid> {
        if (!self) {
            return std::nullopt;
        }
        auto* ffi = self->m_ctx.registry().find<FFI>(TerminalConnectionManager::registryTag(peer));
        return ffi ? std::optional<QUuid>(ffi->sessionId()) : std::nullopt;
    };
    const std::optional<QUuid> session = sessionOf();
    // The switch starts from the option's state when the menu is built; without a connection it
    // shows off.
    const bool current = session && m_ctx.engine().sessionGetToggleOptionSync(*session, kPersistent);
    // Like the other session windows' tab menus, the rows keep their texts off the sides.
    const QMargins kTabMenuPadding(8, 0, 5, 0);
    auto keepSwitch =
        std::make_shared<MenuEntrySwitchSync>(keep, current, [self, sessionOf](bool) -> QCoro::Task<void> {
            const std::optional<QUuid> s = sessionOf();
            if (self && s) {
                co_await self->m_ctx.engine().sessionToggleOption(*s, kPersistent);
            }
        });
    keepSwitch->padding = kTabMenuPadding;
    const QList<MenuEntryPtr> entries = {
        std::make_shared<MenuEntryButton>(textRow(newTab),
                                          [self, peer, closeMenu] {
                                              if (self) {
                                                  self->addNewTerminal(peer);
                                              }
                                              closeMenu();
                                              // Every transient overlay of the window goes with the
                                              // menu, a shown clipboard notice too.
                                              if (self) {
                                                  self->dropClipboardNotice();
                                              }
                                          },
                                          kTabMenuPadding),
        std::make_shared<MenuEntryDivider>(),
        keepSwitch,
    };
    // Built by the page, which is in its window: the menu itself is not yet, and would take the
    // light theme's text colour.
    for (QWidget* row : buildMenuRows(entries, this, MenuConfig{})) {
        column->addWidget(row);
    }
    return menu;
}

// The permission can be set only while settings are enabled and the option is not fixed.
bool TerminalTabPage::canConfigureClipboardPermission() const
{
    if (m_ctx.engine().isDisableSettings()) {
        return false;
    }
    return !isOptionFixed(m_ctx, kClipboardOption);
}

// Whether a blocked write may be offered to the user at all, from configurability and the option's
// current value.
bool TerminalTabPage::canHandleClipboardWriteRequest() const
{
    return canHandleTerminalClipboardWriteRequest(canConfigureClipboardPermission(),
                                                  m_ctx.engine().mainGetLocalOption(kClipboardOption));
}

// Rechecked when writing: the peer's connection must be open, its "clipboard" permission not
// explicitly false (absent counts as allowed), and the source tab and its terminal model must
// still exist.
bool TerminalTabPage::canWriteClipboard(const TerminalTabSource& source) const
{
    if (!canHandleClipboardWriteRequest()) {
        return false;
    }
    FFI* connection = TerminalConnectionManager::of(m_ctx).getExistingConnection(source.peerId);
    if (!connection || connection->closed) {
        return false;
    }
    const auto& permissions = *connection->ffiModel.permissions;
    if (permissions.contains(QStringLiteral("clipboard")) && !permissions.value(QStringLiteral("clipboard"))) {
        return false;
    }
    return m_controller->indexOfKey(source.tabKey) >= 0 && connection->terminalModels().value(source.terminalId);
}

// Hidden pages show no notice; the coordinator decides from the option and canWriteClipboard
// whether this blocked write becomes a notice request.
void TerminalTabPage::handleClipboardWriteBlocked(const TerminalTabSource& source, const QString& text)
{
    if (!isVisible()) {
        return;
    }
    const QString option = m_ctx.engine().mainGetLocalOption(kClipboardOption);
    const auto request = m_coordinator->recordBlocked(
        [this](const TerminalTabSource& s) { return canWriteClipboard(s); }, option, source, text);
    if (request) {
        showClipboardNotice(*request);
    }
}

// A successful write from the notice's own source makes the notice pointless.
void TerminalTabPage::handleClipboardWriteSucceeded(const TerminalTabSource& source)
{
    if (m_coordinator->currentForSource(source)) {
        closeClipboardNotice();
    }
}

void TerminalTabPage::closeClipboardNoticeForTab(const QString& key)
{
    const auto& current = m_coordinator->currentRequest();
    if (current && current->source.tabKey == key) {
        closeClipboardNotice();
    }
}

// The coordinator's beginClose gates each close; with no cancel handler stored, only the
// coordinator's state is cleared.
void TerminalTabPage::closeClipboardNotice()
{
    if (!m_coordinator->beginClose()) {
        return;
    }
    if (!m_noticeCancel) {
        qCDebug(lcWindows).noquote() << "[TerminalTabPage] Clipboard notice controller is missing";
        m_coordinator->clear();
        return;
    }
    // Runs the closed handler, which forgets the cancel.
    const std::function<void()> cancel = m_noticeCancel;
    // Called through a copy because the handler empties m_noticeCancel while running.
    cancel();
}

// Reached from the cancel handler or the entry's destruction; both paths reset the page and the
// coordinator.
void TerminalTabPage::handleClipboardNoticeClosed()
{
    m_noticeCancel = {};
    m_notice = nullptr;
    m_coordinator->clear();
}

// Unlike closeClipboardNotice, it clears the coordinator first and removes the notice without the
// beginClose gate.
void TerminalTabPage::dropClipboardNotice()
{
    m_coordinator->clear();
    if (m_noticeCancel) {
        const std::function<void()> cancel = m_noticeCancel;
        cancel();
    }
}

// Builds the banner for one request and hands it to the window's overlay; without an overlay the
// request is dropped. The preview and source labels stay empty here and are filled by
// refreshClipboardNotice.
void TerminalTabPage::showClipboardNotice(const NoticeCoordinator::Request& request)
{
    Overlay* overlay = Overlay::root(m_ctx);
    if (!overlay) {
        m_coordinator->clear();
        return;
    }
    m_noticeNeedsConsent = request.needsConsent;
    auto* banner = new QFrame();
    banner->setObjectName(QStringLiteral("terminalClipboardNotice"));
    banner->setFrameShape(QFrame::StyledPanel);
    banner->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(banner);
    auto* icon = new QLabel(banner);
    icon->setPixmap(app_icons::pixmap(QStringLiteral("copy"), palette().color(QPalette::WindowText), 20,
                                      devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    auto* tip = new QLabel(translate(m_ctx, QStringLiteral("terminal-clipboard-write-tip")), banner);
    tip->setWordWrap(true);
    column->addWidget(tip);
    for (const char* name : {"terminalClipboardPreview", "terminalClipboardSource"}) {
        auto* label = new QLabel(banner);
        label->setObjectName(QString::fromLatin1(name));
        // Remote text: never markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    row->addLayout(column, 1);
    QPointer<TerminalTabPage> self(this);
    // A consent request offers Decline and Enable; otherwise Dismiss and Copy to clipboard.
    const bool consent = request.needsConsent;
    auto* negative = new QPushButton(translate(m_ctx, consent ? QStringLiteral("Decline") : QStringLiteral("Dismiss")), banner);
    negative->setObjectName(QStringLiteral("terminalClipboardNegative"));
    auto* positive = new QPushButton(
        translate(m_ctx, consent ? QStringLiteral("Enable") : QStringLiteral("Copy to clipboard")), banner);
    positive->setObjectName(QStringLiteral("terminalClipboardPositive"));
    connect(negative, &QPushButton::clicked, this, [self] {
        if (self) {
            runDetached(self->clipboardNegativeAction(), QStringLiteral("Failed to answer the clipboard notice: "));
        }
    });
    connect(positive, &QPushButton::clicked, this, [self] {
        if (self) {
            runDetached(self->clipboardPositiveAction(), QStringLiteral("Failed to answer the clipboard notice: "));
        }
    });
    row->addWidget(negative, 0, Qt::AlignVCenter);
    row->addWidget(positive, 0, Qt::AlignVCenter);

    auto* entry = new ClipboardNoticeEntry(banner);
    m_notice = entry;
    QPointer<Overlay> host(overlay);
    QPointer<QWidget> shown(entry);
    // Removes the entry from the overlay if both still exist, then resets the page's notice state.
    m_noticeCancel = [self, host, shown] {
        if (host && shown) {
            host->remove(shown);
        }
        if (self) {
            self->handleClipboardNoticeClosed();
        }
    };
    // Also gone when something else takes the window's overlay entries away.
    connect(entry, &QObject::destroyed, this, [self, entry] {
        if (self && self->m_notice == entry) {
            self->handleClipboardNoticeClosed();
        }
    });
    // Inserted before the refresh so the banner is laid out with its texts and button states.
    overlay->insert(entry);
    refreshClipboardNotice();
}

void TerminalTabPage::refreshClipboardNotice()
{
    if (!m_notice) {
        return;
    }
    const auto& current = m_coordinator->currentRequest();
    if (current) {
        if (auto* preview = m_notice->findChild<QLabel*>(QStringLiteral("terminalClipboardPreview"))) {
            preview->setText(terminalClipboardPreview(current->text));
        }
        if (auto* from = m_notice->findChild<QLabel*>(QStringLiteral("terminalClipboardSource"))) {
            // The source appears as the tab's label, falling back to its key once the label is
            // gone.
            from->setText(outsideText(m_labels.value(current->source.tabKey, current->source.tabKey)));
        }
    }
    // Buttons are enabled only while a request is current, the notice is visible and no answer is
    // running, so one click is handled at a time.
    const bool enabled = current && m_coordinator->noticeVisible() && !m_coordinator->actionInProgress();
    for (QPushButton* b : m_notice->findChildren<QPushButton*>()) {
        b->setEnabled(enabled);
    }
    // The text may have grown.
    static_cast<ClipboardNoticeEntry*>(m_notice)->relayout();
}

QCoro::Task<void> TerminalTabPage::clipboardPositiveAction()
{
    // The claim fails when another answer is running or no request is current.
    const auto request = m_coordinator->claimCurrentAction();
    if (!request) {
        co_return;
    }
    QPointer<TerminalTabPage> self(this);
    QPointer<WindowContext> ctx(&m_ctx);
    bool ok = false;
    try {
        std::function<QCoro::Task<void>()> persist;
        // For consent requests the write also stores "Y", so later writes go through without a
        // notice.
        if (request->needsConsent) {
            persist = [ctx]() -> QCoro::Task<void> {
                if (ctx) {
                    const QString yes = QStringLiteral("Y");
                    co_await ctx->engine().mainSetLocalOption(kClipboardOption, yes);
                }
            };
        }
        // A copy, so the request stays valid across the await.
        const TerminalClipboardNoticeRequest<TerminalTabSource> r = *request;
        // Named first: a lambda written inside a co_await expression is not safe with this compiler.
        std::function<bool()> canWrite = [self, source = r.source] {
            return self && self->canWriteClipboard(source);
        };
        QCoro::Task<bool> write = completeTerminalClipboardWrite(m_ctx, std::move(canWrite), r.text, persist);
        ok = co_await std::move(write);
    } catch (const std::exception& e) {
        qCDebug(lcWindows).noquote() << "[TerminalTabPage] Failed to complete terminal clipboard write: " +
                                            QString::fromUtf8(e.what());
        ok = false;
    }
    if (!self) {
        co_return;
    }
    // The action is released when the page still exists; the notice closes only on a successful
    // write.
    m_coordinator->releaseAction();
    if (ok) {
        closeClipboardNotice();
    }
}

// Dismiss just closes the notice; Decline stores "N" first and closes only if that was saved.
QCoro::Task<void> TerminalTabPage::clipboardNegativeAction()
{
    const auto request = m_coordinator->claimCurrentAction();
    if (!request) {
        co_return;
    }
    if (!request->needsConsent) {
        closeClipboardNotice();
        co_return;
    }
    QPointer<TerminalTabPage> self(this);
    try {
        const QString no = QStringLiteral("N");
        co_await m_ctx.engine().mainSetLocalOption(kClipboardOption, no);
    } catch (const std::exception& e) {
        if (self) {
            qCDebug(lcWindows).noquote() << "[TerminalTabPage] Failed to save terminal clipboard permission: " +
                                                QString::fromUtf8(e.what());
            // After a failed save the notice stays and its buttons can be used again.
            m_coordinator->releaseAction();
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    m_coordinator->releaseAction();
    closeClipboardNotice();
}

QCoro::Task<QVariant> TerminalTabPage::handleCall(QString method, QVariant argument, int fromWindowId)
{
    qCInfo(lcWindows).noquote() << windowCallLogLine(QStringLiteral("[Remote Terminal]"), method, argument,
                                                     fromWindowId);
    QPointer<TerminalTabPage> self(this);
    // The argument is a JSON string; the window comes to the front even if the call carries no
    // peer id. Unlike the tab menu, no seed tab is needed because the call brings its own
    // connection settings.
    if (method == QLatin1String("new_terminal")) {
        const QJsonObject args = QJsonDocument::fromJson(argument.toString().toUtf8()).object();
        windowOnTop(m_ctx, windowId());
        const QString peer = args.value(QStringLiteral("id")).toString();
        if (peer.isEmpty()) {
            qCWarning(lcWindows) << "[Remote Terminal] new_terminal without a peer id";
            co_return QVariant();
        }
        int id = 0;
        if (const std::optional<int> given = wholeInt(args.value(QStringLiteral("terminalId")))) {
            id = *given;
        } else {
            id = m_nextTerminalId++;
        }
        addOrSelect(peer, id, ConnectionArgs::fromJson(args));
    } else if (method == QLatin1String("restore_terminal_sessions")) {
        // Runs detached, so the call returns before the terminals are restored.
        runDetached(restoreSessions(argument.toString()), QStringLiteral("Failed to restore terminals: "));
    } else if (method == QLatin1String("onDestroy")) {
        // The caller waits until every tab and its cleanup are done.
        co_await closeAllTabs();
    } else if (method == QLatin1String("rebuild")) {
        reloadCurrentWindow(m_ctx);
    } else if (method == QLatin1String("active_session")) {
        bool found = false;
        if (const TabInfo* tab = m_controller->selectedTab()) {
            const qsizetype cut = tab->key.lastIndexOf(QLatin1Char('_'));
            found = cut > 0 && tab->key.left(cut) == argument.toString();
        }
        if (found) {
            windowOnTop(m_ctx, windowId());
        }
        co_return found;
    }
    // Unknown methods and the others answer with an empty value.
    co_return QVariant();
}

// Keeps its own copy of the parameters and fills itself with the tab page alone.
DesktopTerminalScreen::DesktopTerminalScreen(WindowContext& ctx, QJsonObject params, QWidget* parent)
    : QWidget(parent)
    , m_params(params)
    , m_tabPage(new TerminalTabPage(ctx, std::move(params), this))
{
    setObjectName(QStringLiteral("desktopTerminalScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabPage);
}
