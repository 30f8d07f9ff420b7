// The tab host of every window: a 28-pixel bar with the application icon, the strip of tabs and
// the window's buttons, the page area under it, the window's events and its close flow.
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "common/widgets/tab_controller.h"

class ObservableText;
class ShellWindow;
class TabStrip;
class WindowActionPanel;
class WindowContext;

// What a custom tab builder should use.
struct TabThemeConf {
    int iconSize = 18;
};

struct DesktopTabOptions {
    bool showMaximize = true;
    // Builds a tab's content from its key, icon and label, instead of the icon-and-label row. It
    // places what it uses; the tab item frees what it leaves without a parent, so never delete them.
    std::function<QWidget*(const QString& key, QWidget* icon, QWidget* label, TabThemeConf conf)> tabBuilder{};
    // Builds a tab's context menu from its key and the function that closes the menu.
    std::function<QWidget*(const QString& key, std::function<void()> closeMenu)> tabMenuBuilder{};
    // Shown between the hidden-tabs drop-down and the window buttons; the host takes it.
    QWidget* tail = nullptr;
    // Receives the page area and returns what is shown in its place.
    std::function<QWidget*(QWidget* pageArea)> pageViewBuilder{};
    // Asked before the window closes: false keeps it open.
    std::function<QCoro::Task<std::optional<bool>>()> onWindowCloseButton{};
    // Labels computed from each tab's label (a peer id) with DesktopTab::tablabelGetter.
    bool labelGetter = false;
    std::optional<int> maxLabelWidth{};
    std::optional<QColor> selectedBorderColor{};
};

class DesktopTab final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopTab)

public:
    DesktopTab(DesktopTabController& controller, DesktopTabOptions options = {}, QWidget* parent = nullptr);
    ~DesktopTab() override;

    // The label of a peer's tab: alias or id, with the host name.
    static std::shared_ptr<ObservableText> tablabelGetter(WindowContext& ctx, const QString& peerId);

    DesktopTabController& controller() const { return m_controller; }
    WindowContext& context() const;
    const DesktopTabOptions& options() const { return m_options; }
    // main, cm and install hosts act on the process's own window.
    bool isMainWindow() const;

    // The keys of tabs less than three quarters visible in the strip.
    const QStringList& invisibleTabKeys() const { return m_invisibleTabKeys; }
    void setInvisibleTabKeys(const QStringList& keys);

    QWidget* barArea() const { return m_barArea; }
    QWidget* dragArea() const { return m_dragArea; }
    TabStrip* strip() const { return m_strip; }
    WindowActionPanel* actionPanel() const { return m_panel; }
    QStackedWidget* pageArea() const { return m_pages; }

    // A click on the bar's empty part: two within the double-click time toggle maximise.
    void barClicked();
    // The platform asked the window to close.
    QCoro::Task<void> runCloseFlow();

Q_SIGNALS:
    void invisibleTabKeysChanged(const QStringList& keys);

protected:
    bool event(QEvent* event) override;

private:
    void rebuildBarArea();
    void rebuildPages();
    void connectWindow();
    QCoro::Task<void> saveFrame(bool flush);
    void checkMaximizedAtStart();

    DesktopTabController& m_controller;
    DesktopTabOptions m_options;
    QWidget* m_barArea = nullptr;
    QWidget* m_bar = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_dragArea = nullptr;
    QWidget* m_icon = nullptr;
    TabStrip* m_strip = nullptr;
    WindowActionPanel* m_panel = nullptr;
    QStackedWidget* m_pages = nullptr;
    QList<QPointer<QWidget>> m_pageCache;
    QStringList m_invisibleTabKeys;
    QPointer<ShellWindow> m_window;
};

// Moves the window with the pointer.
void startDragging(WindowContext& ctx, bool isMainWindow);
// Restores a maximised window (false) or maximises it (true).
QCoro::Task<bool> toggleMaximize(WindowContext& ctx, bool isMainWindow);
// The window-operations id of the host's window: the own window, or the session window's id.
int hostWindowId(WindowContext& ctx, bool isMainWindow);

// The edges where a window's own resize border is active: the top corners and the top edge.
QList<Qt::Edges> windowManagerEnableResizeEdges();
QList<Qt::Edges> subWindowManagerEnableResizeEdges();
// Lays a session window's own resize edges over its page (not in the compatible UI mode); the
// window's frame offers the others.
void addSubWindowResizeEdges(WindowContext& ctx, QWidget* host);

// The window runs on Windows 10 (by the build number read at start-up).
bool isWin10(WindowContext& ctx);
// The view with Windows 10's thin top border line, shown while the window is neither
// maximised nor full screen; the view itself elsewhere.
QWidget* workaroundWindowBorder(WindowContext& ctx, QWidget* view);
