#pragma once

#include <QList>
#include <QPushButton>
#include <QWidget>

class QListWidget;
class QLabel;
class WindowContext;

// The pages of the settings, in their order.
enum class SettingsTabKey { general, safety, network, display, account, printer, about };

// The "Settings" tab of the main window. Until the settings exist it lists their pages and
// shows which one is open.
class DesktopSettingPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSettingPage)

public:
    DesktopSettingPage(WindowContext& ctx, SettingsTabKey initialPage, QWidget* parent = nullptr);

    SettingsTabKey currentPage() const { return m_current; }
    // Opens the settings tab at the page, switching an open settings page to it.
    static void switch2page(WindowContext& ctx, SettingsTabKey key);
    // The pages' keys in display order.
    static QList<SettingsTabKey> tabKeys();
    void showPage(SettingsTabKey key);

protected:
    bool event(QEvent* event) override;

private:
    void retranslate();

    WindowContext& m_ctx;
    SettingsTabKey m_current;
    QListWidget* m_list;
    QLabel* m_title;
};

// The row "Configure shortcuts..." of the keyboard-shortcut card: opens the keyboard-shortcut
// page as a full page of the window.
class ShortcutsConfigureRow final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShortcutsConfigureRow)

public:
    explicit ShortcutsConfigureRow(WindowContext& ctx, QWidget* parent = nullptr);
};

// The update flow for the address: until the settings' updates exist it only records the request
// in the log ("handleUpdate <address>").
void handleUpdate(WindowContext& ctx, const QString& updateUrl);

// "General", "Security", ...: the text key of a settings page.
QString settingsTabLabel(SettingsTabKey key);
