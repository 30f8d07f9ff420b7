// The root page of each session window kind. Until the session windows exist each is a tab host
// of its kind with the start object's peer as its one tab.
#pragma once

#include <QJsonObject>
#include <QWidget>

#include "common/window_kinds.h"

class DesktopTab;
class DesktopTabController;
class WindowContext;

class SessionScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionScreen)

public:
    SessionScreen(WindowContext& ctx, WindowType type, QJsonObject startObject, QWidget* parent = nullptr);

    // The start argument, with "windowId" added.
    const QJsonObject& startObject() const { return m_startObject; }
    DesktopTabController& controller() const { return *m_controller; }
    DesktopTab* tabHost() const { return m_tab; }

private:
    QJsonObject m_startObject;
    DesktopTabController* m_controller;
    DesktopTab* m_tab;
};
