// The peer directory under the connect box: the tab bar with its tools (or the multi-selection
// bar) over the view of the current tab.
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QHBoxLayout;
class QLineEdit;
class QStackedWidget;
class QTabBar;
class QToolButton;
class WindowContext;

class PeerTabPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerTabPage)

public:
    explicit PeerTabPage(WindowContext& ctx, QWidget* parent = nullptr);
    ~PeerTabPage() override;

    QTabBar* tabBar() const { return m_tabBar; }
    // The view of the current tab.
    QWidget* currentView() const { return m_view; }

    // A tab picked by the user: empties the cached peers on a real change, makes it current and
    // loads it quietly.
    void handleTabSelection(int tabIndex);
    // The refresh button's load of the current tab.
    void refreshCurrent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildHeader();
    void rebuildTabBar();
    void rebuildBody();
    QWidget* buildTools();
    QWidget* buildSelectionBar();
    QToolButton* hoverButton(const QString& icon, const QString& tooltip, std::function<void()> action,
                             const QString& name);
    void load(int tabIndex, bool hasHint, bool hint);
    void showVisibilityMenu(QPoint globalPosition);
    void showViewMenu(QPoint globalPosition);
    void showSortMenu(QPoint globalPosition);
    void deleteSelected();
    void addSelectedToFavourites();
    void editSelectedTags();

    WindowContext& m_ctx;
    bool m_visibleFixed;
    bool m_indexFixed;
    bool m_searchOpen = false;
    QStackedWidget* m_header;
    QWidget* m_tabsRow;
    QTabBar* m_tabBar;
    QHBoxLayout* m_toolsHolder;
    QPointer<QWidget> m_tools;
    QPointer<QWidget> m_selectionBar;
    QStackedWidget* m_body;
    QPointer<QWidget> m_view;
    int m_viewTab = -1;
    bool m_rebuildingBar = false;
};
