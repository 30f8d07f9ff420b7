#pragma once

#include <QWidget>

class DesktopTabController;
class WindowContext;

// The install launch's root: a main-kind tab host with the single tab "install". Until the
// installation page exists its page only names the product to be installed.
class InstallPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallPage)

public:
    explicit InstallPage(WindowContext& ctx, QWidget* parent = nullptr);
    DesktopTabController& controller() const { return *m_controller; }

private:
    DesktopTabController* m_controller;
};
