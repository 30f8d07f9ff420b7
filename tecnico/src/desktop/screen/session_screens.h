// The root page of a session window kind without pages of its own: a tab host of its kind with
// one placeholder tab per session, and the window's handler of the calls of the main window.
#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

#include "common/window_kinds.h"
#include "common/widgets/tab_controller.h"
#include "models/session_dialogs.h"

class DesktopTab;
class FFI;
class WindowContext;

// A session tab's page until the session windows of its kind exist: the kind, the peer and
// "Connecting...".
class SessionPlaceholderPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionPlaceholderPage)

public:
    SessionPlaceholderPage(WindowContext& ctx, WindowType type, QJsonObject arguments, QWidget* parent = nullptr);

    const QJsonObject& arguments() const { return m_arguments; }
    QString peerId() const;

private:
    QJsonObject m_arguments;
};

// The root of a session window as the window's tests and callers see it: its start argument
// (with "windowId") and its tabs.
class SessionWindowRoot {
public:
    virtual ~SessionWindowRoot() = default;
    virtual const QJsonObject& startObject() const = 0;
    virtual DesktopTabController& controller() const = 0;
};

class SessionScreen final : public QWidget, public SessionWindowRoot {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionScreen)

public:
    SessionScreen(WindowContext& ctx, WindowType type, QJsonObject startObject, QWidget* parent = nullptr);

    // The start argument, with "windowId" added.
    const QJsonObject& startObject() const override { return m_startObject; }
    DesktopTabController& controller() const override { return *m_controller; }
    DesktopTab* tabHost() const { return m_tab; }
    WindowType type() const { return m_type; }

    // The window's handler of calls.
    QCoro::Task<QVariant> handleCall(QString method, QVariant argument, int fromWindowId);

private:
    QString logPrefix() const;
    int ownId() const;
    // A session tab from a start argument; terminals are keyed "<peer>_<terminal>".
    void addSessionTab(const QJsonObject& arguments, const QString& key);

    WindowContext& m_ctx;
    WindowType m_type;
    QJsonObject m_startObject;
    DesktopTabController* m_controller;
    DesktopTab* m_tab;
};

