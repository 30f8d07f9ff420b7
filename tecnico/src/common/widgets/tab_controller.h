// The data side of every window's tab host: one tab's description, the window's tab state and
// the controller through which pages add, select and remove tabs.
#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcTabs)

class ObservableText;
class WindowContext;

// The kind of a tab host, fixed when its controller is made.
enum class DesktopTabType { main, cm, remoteScreen, fileTransfer, viewCamera, portForward, terminal, install };

// "DesktopTabType.main".
QString desktopTabTypeText(DesktopTabType type);
// main, cm and install hosts act on the process's own window.
bool isOwnWindowTabType(DesktopTabType type);

// One tab. The controller owns its page from `add` on.
struct TabInfo {
    QString key{};
    QString label{};
    // Icon names of the application's icon set; the icon shows only when both are given.
    QString selectedIcon{};
    QString unselectedIcon{};
    bool closable = true;
    // Run by the tab's close button (and the drop-down's close entry) instead of removing it.
    std::function<void()> onCloseButton{};
    // Run after a click selected the tab.
    std::function<void()> onTap{};
    QPointer<QWidget> page{};
};

// What a session tab's page tells the controller about the display it shows.
class TabDisplaySource {
public:
    virtual ~TabDisplaySource() = default;
    // The index of the display the session shows, -1 while it shows all.
    virtual int currentDisplay(bool isCamera) const = 0;
};

class DesktopTabController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopTabController)

public:
    DesktopTabController(WindowContext& ctx, DesktopTabType type, QObject* parent = nullptr);
    ~DesktopTabController() override;

    WindowContext& context() const { return m_ctx; }
    DesktopTabType tabType() const { return m_type; }
    const QList<TabInfo>& tabs() const { return m_tabs; }
    int length() const { return static_cast<int>(m_tabs.size()); }
    // The stored selected index; it may name no tab (after clear, or on an empty list).
    int selected() const { return m_selected; }
    // The selected index when it names a tab.
    std::optional<int> selectedIndex() const;
    const TabInfo* selectedTab() const;
    int indexOfKey(const QString& key) const;
    // The strip's item count, kept equal to the number of tabs by the operations.
    int itemCount() const { return m_itemCount; }

    // Adds the tab, or selects the tab with the same key and drops the given one.
    void add(TabInfo tab);
    // Selects the tab at the index; false, changing nothing, when no tab has it.
    bool jumpTo(int index, bool callOnSelected = true);
    bool jumpToByKey(const QString& key);
    // Selects the first tab of the key whose page shows the display.
    bool jumpToByKeyAndDisplay(const QString& key, int display, bool isCamera = false);
    void remove(int index);
    // The tab of the key, or the selected tab without one.
    void closeBy(const std::optional<QString>& key = std::nullopt);
    // Removes every tab; no callbacks, the selected index stays.
    void clear();
    QWidget* widget(const QString& key) const;

    // Called after a removal with the index the tab had and its key.
    std::function<void(int index, const QString& key)> onRemoved;
    // Called when a selection is reported, with the selected key.
    std::function<void(const QString& key)> onSelected;
    // The terminal window's handling of a session close.
    std::function<void()> onCloseConnection;

Q_SIGNALS:
    // The tab list or the selected index changed.
    void stateChanged();
    // 100 ms after a selection: the page area shows this page and the strip shows this item.
    void pageJumpRequested(int index);
    void scrollToItemRequested(int index);

private:
    void dropPage(QPointer<QWidget> page);

    WindowContext& m_ctx;
    DesktopTabType m_type;
    QList<TabInfo> m_tabs;
    int m_selected = 0;
    int m_itemCount = 0;
};

// The tab label of a peer: the alias (else the id), followed by "@" and the stored host name
// when the label does not already hold it.
QString getDesktopTabLabel(WindowContext& ctx, const QString& peerId, const QString& alias);

// A new observable label of the peer, from its stored alias.
std::shared_ptr<ObservableText> tablabelGetter(WindowContext& ctx, const QString& peerId);

// The main window shows its first tab.
bool isInHomePage(WindowContext& ctx);
