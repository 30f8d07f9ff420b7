// The root page of each session window kind: a tab host of its kind with one tab per session,
// and the window's handler of the calls of the main window. Until the session pages exist each
// tab shows a placeholder page that answers what the calls ask of a session.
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

// A session tab's page until the session windows exist: the kind, the peer and "Connecting...".
// In remote-desktop and camera-view windows it holds the tab's session bundle, registered by the
// peer id, and starts its session; closing the page closes the session.
class SessionPlaceholderPage final : public QWidget, public TabDisplaySource {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionPlaceholderPage)

public:
    SessionPlaceholderPage(WindowContext& ctx, WindowType type, QJsonObject arguments, QWidget* parent = nullptr);
    ~SessionPlaceholderPage() override;

    const QJsonObject& arguments() const { return m_arguments; }
    QString peerId() const;
    // The "display" it was opened for; 0 (the peer's first) without one, -1 for all.
    int currentDisplay(bool isCamera) const override;
    // The session bundle of a remote-desktop or camera-view tab; null in the other kinds.
    FFI* ffi() const { return m_ffi.get(); }
    // What a tab that takes the session over is handed: the bundle's cached data.
    QString cachedSessionData() const;
    // The session outlives the page: a tab in another window took it over, so the page's closing
    // keeps the engine session.
    void setKeepSessionOnClose(bool keep) { m_keepSession = keep; }
    bool keepSessionOnClose() const { return m_keepSession; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void startSession();

    WindowContext& m_ctx;
    WindowType m_type;
    QJsonObject m_arguments;
    std::unique_ptr<FFI> m_ffi;
    // The camera's picture, shown from its first frame on.
    QPointer<QWidget> m_cameraImage;
    bool m_keepSession = false;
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
    QCoro::Task<QVariant> newConnection(QJsonObject arguments);
    QCoro::Task<void> placeAfterNewConnection(QString peerId, int tabsBefore, QJsonObject arguments);

    WindowContext& m_ctx;
    WindowType m_type;
    QJsonObject m_startObject;
    DesktopTabController* m_controller;
    DesktopTab* m_tab;
};

