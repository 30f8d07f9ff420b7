// The "Settings" tab of the main window: the list of settings tabs this build offers, one page
// per tab, and the protection against a controlling peer.
#pragma once

#include <QList>
#include <QPointer>
#include <QLayout>
#include <QPushButton>
#include <QWidget>

#include "common/observable.h"
#include "common/window_clock.h"

class QListWidget;
class QStackedWidget;
class WindowContext;

// The tabs in their fixed order.
enum class SettingsTabKey { general, safety, network, display, account, printer, about };

// "General", "Security", ...: the text key of a settings tab.
QString settingsTabLabel(SettingsTabKey key);

// One entry of the tab list.
struct SettingsTabInfo {
    SettingsTabKey key;
    QString label;
    QString unselectedIcon;
    QString selectedIcon;
};

// The selected tab, registered in the window's registry as "settingPageTabKey".
class SettingsSelectedTab final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsSelectedTab)

public:
    explicit SettingsSelectedTab(SettingsTabKey value, QObject* parent = nullptr)
        : QObject(parent)
        , m_value(value)
    {
    }
    SettingsTabKey value() const { return m_value; }
    void setValue(SettingsTabKey value);

Q_SIGNALS:
    void valueChanged(SettingsTabKey value);

private:
    SettingsTabKey m_value;
};

// The page area's controller, registered as "settingPageController": which page shows, and a
// signal each time the area comes to rest on one.
class SettingPageController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingPageController)

public:
    SettingPageController(QStackedWidget* pages, int initialIndex, QObject* parent = nullptr);
    int index() const;
    // At once, no animation.
    void jumpToPage(int index);

Q_SIGNALS:
    void pageSettled(int index);

private:
    QPointer<QStackedWidget> m_pages;
};

class DesktopSettingPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSettingPage)

public:
    // An initial tab this build does not offer opens the first one.
    DesktopSettingPage(WindowContext& ctx, SettingsTabKey initialPage, QWidget* parent = nullptr);
    ~DesktopSettingPage() override;

    SettingsTabKey currentPage() const { return m_selected->value(); }
    // Shows the settings on the tab, opening the "Settings" tab when needed; a tab this build
    // does not offer does nothing.
    static void switch2page(WindowContext& ctx, SettingsTabKey key);
    // The tabs this build offers, computed at the first use in a window and kept.
    static QList<SettingsTabKey> tabKeys(WindowContext& ctx);
    static QList<SettingsTabInfo> tabInfos(WindowContext& ctx);

    // The page of a tab; null when the build does not offer it.
    QWidget* pageOf(SettingsTabKey key) const;
    // Set while a peer with video may not change settings (the page is covered), and while a
    // peer moved the mouse within 120 ms of the pointer entering.
    const ObservableBool& outerBlocked() const { return m_outerBlocked; }
    const ObservableBool& block() const { return m_block; }
    const ObservableBool& canBeBlockedFlag() const { return m_canBeBlocked; }

protected:
    bool event(QEvent* event) override;

private:
    void retranslate();
    void selectEntry(int row);
    void updateOuterBlock();
    void schedulePoll(int delayMs);
    void onApplicationStateChanged(Qt::ApplicationState state);

    WindowContext& m_ctx;
    QList<SettingsTabKey> m_keys;
    SettingsSelectedTab* m_selected;
    SettingPageController* m_controller;
    QListWidget* m_list;
    QStackedWidget* m_pages;
    ObservableBool m_block;
    ObservableBool m_canBeBlocked;
    ObservableBool m_outerBlocked;
    ClockTimerHandle m_poll;
};

// The row "Configure shortcuts..." of the keyboard-shortcut card: opens the keyboard-shortcut
// page as a full page of the window.
class ShortcutsConfigureRow final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShortcutsConfigureRow)

public:
    explicit ShortcutsConfigureRow(WindowContext& ctx, QWidget* parent = nullptr);
    // As big as its text and arrow ask once their style applies (a push button's own size
    // knows neither).
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
};

