// The camera window: its root page and its tab page, the session tab page's core with the
// camera kind (no relative-mouse hint, no device entries in the tab menu).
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
class ViewCameraPage;
class WindowContext;

class ViewCameraTabPage final : public QWidget, public SessionWindowRoot {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ViewCameraTabPage)

public:
    // A malformed "session_id" adds no tab.
    ViewCameraTabPage(WindowContext& ctx, QJsonObject params, QWidget* parent = nullptr);

    const QJsonObject& startObject() const override { return m_core->params(); }
    DesktopTabController& controller() const override { return m_core->controller(); }
    DesktopTab* tabHost() const { return m_core->tabHost(); }
    int windowId() const { return m_core->windowId(); }
    ViewCameraPage* page(const QString& key) const;
    QList<RemoteTabMenuEntry> tabMenuEntries(const QString& key, std::function<void()> closeMenu)
    {
        return m_core->tabMenuEntries(key, std::move(closeMenu));
    }

    QCoro::Task<QVariant> handleCall(QString method, QVariant argument, int fromWindowId)
    {
        return m_core->handleCall(std::move(method), std::move(argument), fromWindowId);
    }
    QCoro::Task<std::optional<bool>> handleWindowCloseButton() { return m_core->handleWindowCloseButton(); }

private:
    SessionTabPageCore* m_core;
};

// The window's root: the tab page, after the engine's keyboard input source was read.
class DesktopViewCameraScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopViewCameraScreen)

public:
    DesktopViewCameraScreen(WindowContext& ctx, QJsonObject params, QWidget* parent = nullptr);

    const QJsonObject& params() const { return m_params; }
    ViewCameraTabPage* tabPage() const { return m_tabPage; }

private:
    QJsonObject m_params;
    ViewCameraTabPage* m_tabPage = nullptr;
};
