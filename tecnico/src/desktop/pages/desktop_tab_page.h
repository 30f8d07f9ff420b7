#pragma once

#include <QWidget>

#include "desktop/pages/desktop_setting_page.h"

class ActionIcon;
class DesktopTab;
class DesktopTabController;
class ResizeBorder;
class WindowContext;

// The main window's page: a tab host with "Atendimentos" (in the outgoing-only build), "Home"
// and, on demand, "Settings", with the settings button at the end of the bar.
class DesktopTabPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopTabPage)

public:
    explicit DesktopTabPage(WindowContext& ctx, QWidget* parent = nullptr);
    ~DesktopTabPage() override;

    // Adds the "Settings" tab to the window's controller, or selects it; only logs in a window
    // without one.
    static void onAddSetting(WindowContext& ctx, SettingsTabKey initialPage = SettingsTabKey::general);

    DesktopTabController& controller() const { return *m_controller; }
    DesktopTab* tabHost() const { return m_tab; }
    ActionIcon* settingsButton() const { return m_settings; }
    // The drag-to-resize border; none in compatible UI mode.
    ResizeBorder* resizeBorder() const { return m_border; }

private:
    WindowContext& m_ctx;
    DesktopTabController* m_controller;
    ActionIcon* m_settings = nullptr;
    DesktopTab* m_tab = nullptr;
    ResizeBorder* m_border = nullptr;
};
