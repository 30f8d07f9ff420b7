// The remote-desktop window: its root page and its tab page, the session tab page's core with
// the remote-desktop kind and the relative-mouse-mode hint in the tab bar.
#pragma once

#include <QJsonObject>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "desktop/screen/session_screens.h"
#include "desktop/screen/session_tab_page.h"

class DesktopTab;
class RemotePage;
class WindowContext;

class ConnectionTabPage final : public QWidget, public SessionWindowRoot {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionTabPage)

public:
    // A malformed "session_id" adds no tab.
    ConnectionTabPage(WindowContext& ctx, QJsonObject params, QWidget* parent = nullptr);

    const QJsonObject& startObject() const override { return m_core->params(); }
    DesktopTabController& controller() const override { return m_core->controller(); }
    DesktopTab* tabHost() const { return m_core->tabHost(); }
    int windowId() const { return m_core->windowId(); }
    RemotePage* page(const QString& key) const;
    // The hint in the tab bar's tail; shown for the selected peer in relative mouse mode.
    QWidget* relativeMouseModeHint() const { return m_hint; }
    QList<RemoteTabMenuEntry> tabMenuEntries(const QString& key, std::function<void()> closeMenu)
    {
        return m_core->tabMenuEntries(key, std::move(closeMenu));
    }

    QCoro::Task<QVariant> handleCall(QString method, QVariant argument, int fromWindowId)
    {
        return m_core->handleCall(std::move(method), std::move(argument), fromWindowId);
    }
    QCoro::Task<std::optional<bool>> handleWindowCloseButton() { return m_core->handleWindowCloseButton(); }
    QCoro::Task<void> loopCloseWindow() { return m_core->loopCloseWindow(); }

private:
    void updateHint();

    WindowContext& m_ctx;
    QWidget* m_hint;
    SessionTabPageCore* m_core;
};

// The window's root: the tab page, after the engine's keyboard input source was read.
class DesktopRemoteScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopRemoteScreen)

public:
    DesktopRemoteScreen(WindowContext& ctx, QJsonObject params, QWidget* parent = nullptr);

    const QJsonObject& params() const { return m_params; }
    ConnectionTabPage* tabPage() const { return m_tabPage; }

private:
    QJsonObject m_params;
    ConnectionTabPage* m_tabPage = nullptr;
};
