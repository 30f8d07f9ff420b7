// The port-forward window: one tab per peer, each a port-forward page with its own session.
#pragma once

#include <QJsonObject>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

#include "common/widgets/tab_controller.h"
#include "desktop/screen/session_screens.h"

// Forward declarations suffice here: the header only holds pointers and references to these types.
class DesktopTab;
class WindowContext;

// Root page of the port-forward window, seen by callers through SessionWindowRoot as its start
// parameters and its tab controller.
class PortForwardTabPage final : public QWidget, public SessionWindowRoot {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PortForwardTabPage)

public:
    PortForwardTabPage(WindowContext& ctx, QJsonObject params, QWidget* parent = nullptr);
    ~PortForwardTabPage() override;

    // Returns the start parameters exactly as given to the constructor.
    const QJsonObject& startObject() const override { return m_params; }
    DesktopTabController& controller() const override { return *m_controller; }
    DesktopTab* tabHost() const { return m_tab; }
    int windowId() const;

    // Runs for calls routed to this window by the multi-window host.
    QCoro::Task<QVariant> handleCall(QString method, QVariant argument, int fromWindowId);
    // Removes every tab without asking.
    QCoro::Task<std::optional<bool>> handleWindowCloseButton();

private:
    void addTab(const QJsonObject& arguments, bool isRDP);

    WindowContext& m_ctx;
    QJsonObject m_params;
    // Read from "isRDP" in the start parameters; it applies only to the tab opened at
    // construction.
    bool m_isRDP;
    // Child of this widget, so Qt's parent chain deletes it.
    DesktopTabController* m_controller;
    DesktopTab* m_tab = nullptr;
};

// Window root holding a copy of the start parameters and the port-forward tab page.
class DesktopPortForwardScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopPortForwardScreen)

public:
    DesktopPortForwardScreen(WindowContext& ctx, QJsonObject params, QWidget* parent = nullptr);

    const QJsonObject& params() const { return m_params; }
    PortForwardTabPage* tabPage() const { return m_tabPage; }

private:
    QJsonObject m_params;
    PortForwardTabPage* m_tabPage;
};
