// Menus described as entries: buttons, check-box switches bound to a setting, submenus that
// open on hover, and dividers. Each entry builds its rows of the popup menu.
#pragma once

#include <QColor>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "common/observable.h"
#include "desktop/widgets/popup_menu.h"

class QCheckBox;

struct MenuConfig {
    double itemHeight = 20;
    double dividerHeight = 3;
    // Every button and switch row exactly this wide; the menu's width when absent.
    std::optional<double> boxWidth{};
    QColor accentColor{};
};

// A row's text style: size 14, weight 400, in a colour.
struct MenuTextStyle {
    int pixelSize = 14;
    int weight = 400;
    QColor color{};
    QString css() const;
};

class MenuEntryBase : public std::enable_shared_from_this<MenuEntryBase> {
public:
    MenuEntryBase(const MenuEntryBase&) = delete;
    MenuEntryBase& operator=(const MenuEntryBase&) = delete;
    virtual ~MenuEntryBase() = default;

    virtual QList<QWidget*> build(QWidget* context, const MenuConfig& config) = 0;
    // The theme's title text colour; the standard mid grey when disabled.
    MenuTextStyle enabledStyle(const QWidget* context) const;
    MenuTextStyle disabledStyle() const;

    bool dismissOnClicked = false;
    std::function<void()> onDismissed{};
    // Absent means enabled.
    std::shared_ptr<ObservableBool> enabled{};

protected:
    MenuEntryBase() = default;
    // Closes the menu of the row for an entry that dismisses on click (the submenu first when
    // the row is in one), then tells onDismissed.
    void tryPop(QWidget* row);
};

using MenuEntryPtr = std::shared_ptr<MenuEntryBase>;

class MenuEntryButton final : public MenuEntryBase {
public:
    MenuEntryButton(std::function<QWidget*(const MenuTextStyle&)> childBuilder, std::function<void()> proc,
                    std::optional<QMargins> padding = std::nullopt, bool dismissOnClicked = false,
                    std::shared_ptr<ObservableBool> enabled = {}, std::function<void()> onDismissed = {});
    QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;

    std::function<QWidget*(const MenuTextStyle&)> childBuilder;
    std::function<void()> proc;
    std::optional<QMargins> padding;
};

class MenuEntrySwitchBase : public MenuEntryBase {
public:
    QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;
    bool isEnabled() const { return !enabled || enabled->value(); }
    virtual QCoro::Task<void> setOption(std::optional<bool> value) = 0;

    QString text;
    std::optional<QMargins> padding;
    ObservableBool currentValue{false};

protected:
    MenuEntrySwitchBase() = default;
    std::optional<MenuTextStyle> m_textStyle;
};

// A switch over an asynchronous store: it shows what the store reports after each write.
class MenuEntrySwitch final : public MenuEntrySwitchBase {
public:
    MenuEntrySwitch(QString text, std::function<QCoro::Task<bool>()> readValue,
                    std::function<QCoro::Task<void>(bool)> writeValue, std::optional<QMargins> padding = std::nullopt,
                    bool dismissOnClicked = false, std::shared_ptr<ObservableBool> enabled = {});
    QCoro::Task<void> setOption(std::optional<bool> value) override;

    std::function<QCoro::Task<bool>()> readValue;
    std::function<QCoro::Task<void>(bool)> writeValue;
};

// A switch whose value is known when the menu is built.
class MenuEntrySwitchSync final : public MenuEntrySwitchBase {
public:
    MenuEntrySwitchSync(QString text, bool current, std::function<QCoro::Task<void>(bool)> writeValue,
                        bool dismissOnClicked = false, std::shared_ptr<ObservableBool> enabled = {});
    QCoro::Task<void> setOption(std::optional<bool> value) override;

    std::function<QCoro::Task<void>(bool)> writeValue;
};

class MenuEntrySubMenu final : public MenuEntryBase {
public:
    MenuEntrySubMenu(QString text, QList<MenuEntryPtr> entries, std::optional<QMargins> padding = std::nullopt,
                     double arrowScale = 1.0, std::shared_ptr<ObservableBool> enabled = {});
    QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;

    QString text;
    QList<MenuEntryPtr> entries;
    std::optional<QMargins> padding;
    double arrowScale;
};

class MenuEntryDivider final : public MenuEntryBase {
public:
    QList<QWidget*> build(QWidget* context, const MenuConfig& config) override;
};

// The rows of the entries, in order.
QList<QWidget*> buildMenuRows(const QList<MenuEntryPtr>& entries, QWidget* context, const MenuConfig& config);

// A row with a submenu: opens after 200 ms of hover or on a click; closes after 400 ms over
// another part of its menu, at once on a press there, and with the whole menu on Escape or a
// dismissing entry inside.
class PopupSubMenuItem final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PopupSubMenuItem)

public:
    PopupSubMenuItem(std::shared_ptr<MenuEntrySubMenu> entry, const MenuConfig& config, QWidget* content,
                     QWidget* parent = nullptr);
    ~PopupSubMenuItem() override;

    bool submenuOpen() const { return m_panel != nullptr; }
    PopupMenuOverlay* panel() const { return m_panel; }
    void openSubmenu();
    void closeSubmenu();
    void dismissSubmenu();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hoverTrigger(bool entered);
    bool isEnabled() const;

    std::shared_ptr<MenuEntrySubMenu> m_entry;
    MenuConfig m_config;
    QTimer m_timer;
    QPointer<PopupMenuOverlay> m_panel;
    bool m_hovered = false;
};

// Closes the submenu that holds the widget together with its menu; false when the widget is
// in no submenu or its menu is not the newest.
bool submenuScopeDismiss(const QWidget* widget);
