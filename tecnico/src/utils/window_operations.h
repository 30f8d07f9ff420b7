#pragma once

#include <QPointer>
#include <QWidget>

class WindowContext;

// What a window asks of the window system, for its own window or for the session window of an
// id. The multi-window manager answers for every window of the process; until then each window
// acts on itself. Tests put a recording one in its place.
class WindowOperations {
public:
    virtual ~WindowOperations() = default;
    // Puts the window into full screen or takes it out; does not wait for the window.
    virtual void setFullscreen(int windowId, bool fullscreen) = 0;

    // Moving and resizing with the pointer, handed to the system.
    virtual void startDragging(int /*windowId*/) {}
    virtual void startResizing(int /*windowId*/, Qt::Edges /*edges*/) {}
    virtual void minimize(int /*windowId*/) {}
    virtual void maximize(int /*windowId*/) {}
    virtual void unmaximize(int /*windowId*/) {}
    virtual bool isMaximized(int /*windowId*/) { return false; }
    virtual bool isMinimized(int /*windowId*/) { return false; }
    virtual void show(int /*windowId*/) {}
    virtual void hide(int /*windowId*/) {}
    virtual void focus(int /*windowId*/) {}
    // Asks the window to close: a window that intercepts close requests runs its close flow.
    virtual void close(int /*windowId*/) {}
};

// Acts on the top-level widget the context is attached to; does nothing before it is.
class OwnWindowOperations final : public WindowOperations {
public:
    explicit OwnWindowOperations(const WindowContext& ctx)
        : m_ctx(ctx)
    {
    }
    void setFullscreen(int windowId, bool fullscreen) override;
    void startDragging(int windowId) override;
    void startResizing(int windowId, Qt::Edges edges) override;
    void minimize(int windowId) override;
    void maximize(int windowId) override;
    void unmaximize(int windowId) override;
    bool isMaximized(int windowId) override;
    bool isMinimized(int windowId) override;
    void show(int windowId) override;
    void hide(int windowId) override;
    void focus(int windowId) override;
    void close(int windowId) override;

private:
    const WindowContext& m_ctx;
};
