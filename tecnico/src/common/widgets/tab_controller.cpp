/*
 * Keeps a window's list of tabs and its selected index, and turns adds, selections and removals
 * into signals and callbacks for the views. `add` and `remove` both end in `jumpTo`. It stores the
 * selection and emits `stateChanged` at once, runs `onSelected` synchronously, and 100 ms later
 * asks the page area and the strip to follow. The controller owns the pages from `add` on and
 * drops them by hiding them and deleting them later. Free functions build a peer's tab label from
 * its stored alias and host name.
 */
#include "common/widgets/tab_controller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "common/object_registry.h"
#include "common/observable.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

Q_LOGGING_CATEGORY(lcTabs, "ondaro.tabs")

namespace {
constexpr int kPageSwitchDelayMs = 100;
// The order must match `DesktopTabType`, since `desktopTabTypeText` indexes this array by the
// enumerator's value.
constexpr std::array kTypeNames = {"main", "cm", "remoteScreen", "fileTransfer", "viewCamera", "portForward", "terminal", "install"};
} // namespace

QString desktopTabTypeText(DesktopTabType type)
{
    // For example, `DesktopTabType::terminal` gives "DesktopTabType.terminal".
    return QStringLiteral("DesktopTabType.") + QString::fromLatin1(kTypeNames[static_cast<size_t>(type)]);
}

bool isOwnWindowTabType(DesktopTabType type)
{
    return type == DesktopTabType::main || type == DesktopTabType::cm || type == DesktopTabType::install;
}

DesktopTabController::DesktopTabController(WindowContext& ctx, DesktopTabType type, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_type(type)
{
}

// Pages that never reached a page area have no parent to delete them.
DesktopTabController::~DesktopTabController()
{
    for (const TabInfo& tab : std::as_const(m_tabs)) {
        if (tab.page && !tab.page->parent()) {
            delete tab.page.data();
        }
    }
}

std::optional<int> DesktopTabController::selectedIndex() const
{
    // `m_selected` is left as is by `clear`, so it can point past the end; with selected 2 and an
    // empty list, this yields nullopt.
    if (m_selected >= 0 && m_selected < length()) {
        return m_selected;
    }
    return std::nullopt;
}

const TabInfo* DesktopTabController::selectedTab() const
{
    const std::optional<int> i = selectedIndex();
    // The pointer is into `m_tabs` and stays valid only until the list changes.
    return i ? &m_tabs[*i] : nullptr;
}

int DesktopTabController::indexOfKey(const QString& key) const
{
    for (int i = 0; i < length(); ++i) {
        if (m_tabs[i].key == key) {
            return i;
        }
    }
    // A missing key gives -1, which `jumpTo` and `remove` both refuse.
    return -1;
}

void DesktopTabController::dropPage(QPointer<QWidget> page)
{
    if (page) {
        // Hiding takes the page off screen at once; `deleteLater` frees it only once control
        // returns to the event loop, so code still running on the page's behalf can finish.
        page->hide();
        page->deleteLater();
    }
}

void DesktopTabController::add(TabInfo tab)
{
    // Keys stay unique: a tab whose key is already present is not appended, and the existing tab
    // is selected instead.
    int index = indexOfKey(tab.key);
    if (index < 0) {
        m_tabs.append(std::move(tab));
        Q_EMIT stateChanged();
        m_itemCount = length();
        index = length() - 1;
    } else if (tab.page && tab.page != m_tabs[index].page) {
        dropPage(tab.page);
    }
    try {
        // A throwing slot or `onSelected` callback is logged; the tab stays added. `onSelected`
        // runs here only in incoming-only or outgoing-only mode.
        jumpTo(index, false);
    } catch (const std::exception& e) {
        qCWarning(lcTabs).noquote() << QStringLiteral("Failed to jumpTo: ") + QString::fromUtf8(e.what());
    }
}

bool DesktopTabController::jumpTo(int index, bool callOnSelected)
{
    // An index past the end would be read out of bounds later: refused like a negative one.
    if (index < 0 || index >= length()) {
        return false;
    }
    m_selected = index;
    Q_EMIT stateChanged();
    // A slot of `stateChanged` may delete the controller; `self` turns null then, and the timer,
    // whose context is `this`, is dropped with it.
    QPointer<DesktopTabController> self(this);
    QTimer::singleShot(kPageSwitchDelayMs, this, [this, index] {
        Q_EMIT pageJumpRequested(index);
        // Tabs may have been removed during the delay, so the count is read again and the strip
        // scrolls only to an index that still exists.
        m_itemCount = length();
        if (m_itemCount > index) {
            Q_EMIT scrollToItemRequested(index);
        }
    });
    const bool report =
        callOnSelected || m_ctx.engine().isIncomingOnly() || m_ctx.engine().isOutgoingOnly();
    // `index < length()` is checked again because a `stateChanged` slot may have removed tabs.
    if (self && report && index < length() && onSelected) {
        onSelected(m_tabs[index].key);
    }
    return true;
}

bool DesktopTabController::jumpToByKey(const QString& key)
{
    return jumpTo(indexOfKey(key), true);
}

bool DesktopTabController::jumpToByKeyAndDisplay(const QString& key, int display, bool isCamera)
{
    for (int i = 0; i < length(); ++i) {
        if (m_tabs[i].key != key) {
            continue;
        }
        // Pages that do not implement `TabDisplaySource` give null here and never match.
        const auto* source = dynamic_cast<const TabDisplaySource*>(m_tabs[i].page.data());
        if (source && source->currentDisplay(isCamera) == display) {
            return jumpTo(i, true);
        }
    }
    return false;
}

void DesktopTabController::remove(int index)
{
    const int n = length();
    if (index < 0 || index > n - 1) {
        return;
    }
    const QString key = m_tabs[index].key;
    const int s = m_selected;
    int next;
    // Worked example with three tabs and selected 1: removing 0 selects 0, and removing 2 keeps 1.
    // Removing 1 selects 0, the first tab. With selected 2, removing 2, the last tab, selects 1.
    if (index < s) {
        next = s - 1;
    } else if (index > s) {
        // A background tab went: the user's page stays.
        next = s;
    } else if (index == n - 1) {
        next = std::max(0, s - 1);
    } else {
        next = 0;
    }
    // The page pointer is copied before `removeAt` destroys its `TabInfo`.
    const QPointer<QWidget> page = m_tabs[index].page;
    m_tabs.removeAt(index);
    m_itemCount = length();
    dropPage(page);
    QPointer<DesktopTabController> self(this);
    // The clamp keeps `next` inside the shrunk list. On an empty list `jumpTo(0)` fails. Otherwise
    // `onSelected` runs for the new selection before `onRemoved`.
    if (!jumpTo(std::clamp(next, 0, std::max(0, length() - 1)))) {
        // Nothing left to select: observers still see the removal.
        Q_EMIT stateChanged();
    }
    // `onSelected` or a slot may have deleted the controller, so `onRemoved` runs only if it is
    // still alive.
    if (self && onRemoved) {
        onRemoved(index, key);
    }
}

void DesktopTabController::closeBy(const std::optional<QString>& key)
{
    int index;
    if (!key) {
        // A stale selected index, as left by `clear`, closes nothing.
        if (m_selected >= length()) {
            return;
        }
        index = m_selected;
    } else {
        index = indexOfKey(*key);
    }
    remove(index);
}

void DesktopTabController::clear()
{
    // The list is emptied before the pages are dropped. `m_selected` is left untouched, so
    // `selectedIndex` gives nullopt until the next jump.
    const QList<TabInfo> gone = std::exchange(m_tabs, {});
    for (const TabInfo& tab : gone) {
        dropPage(tab.page);
    }
    Q_EMIT stateChanged();
}

QWidget* DesktopTabController::widget(const QString& key) const
{
    const int i = indexOfKey(key);
    return i < 0 ? nullptr : m_tabs[i].page.data();
}

QString getDesktopTabLabel(WindowContext& ctx, const QString& peerId, const QString& alias)
{
    // The alias, when set, replaces the id in the label.
    const QString label = alias.isEmpty() ? peerId : alias;
    try {
        QJsonParseError error{};
        // Any parse failure, a missing info object or a non-text host name throws below and falls
        // back to the bare label.
        const QJsonDocument doc = QJsonDocument::fromJson(ctx.engine().mainGetPeerSync(peerId).toUtf8(), &error);
        if (!doc.isObject()) {
            throw std::runtime_error(error.error != QJsonParseError::NoError ? error.errorString().toStdString()
                                                                           : "the peer record is not an object");
        }
        const QJsonValue info = doc.object().value(QStringLiteral("info"));
        if (!info.isObject()) {
            throw std::runtime_error("the peer record has no info object");
        }
        const QJsonValue host = info.toObject().value(QStringLiteral("hostname"));
        // A missing or null host name counts as empty and adds nothing.
        if (!host.isUndefined() && !host.isNull() && !host.isString()) {
            throw std::runtime_error("the host name is not a text");
        }
        const QString hostname = host.toString();
        // For example, alias "Office-PC" with host "office-pc" stays "Office-PC", while id "123"
        // with host "laptop" gives "123@laptop".
        if (!hostname.isEmpty() && !label.contains(hostname, Qt::CaseInsensitive)) {
            return label + QLatin1Char('@') + hostname;
        }
    } catch (const std::exception& e) {
        qCWarning(lcTabs).noquote() << QStringLiteral("Failed to get hostname:") + QString::fromUtf8(e.what());
    }
    return label;
}

std::shared_ptr<ObservableText> tablabelGetter(WindowContext& ctx, const QString& peerId)
{
    // The alias is read once; this function never updates the returned text later.
    const QString alias = ctx.engine().mainGetPeerOptionSync(peerId, QStringLiteral("alias"));
    return std::make_shared<ObservableText>(getDesktopTabLabel(ctx, peerId, alias));
}

bool isInHomePage(WindowContext& ctx)
{
    const DesktopTabController* controller = ctx.registry().find<DesktopTabController>();
    // This is true when the registered controller has tabs and its stored selection is the first
    // one.
    return controller && controller->length() > 0 && controller->selected() == 0;
}
