#pragma once

#include <QPointer>
#include <QWidget>

class WindowContext;

// What the window state asks of the window system. The multi-window manager answers for
// every window of the process; until then each window acts on itself.
class WindowOperations {
public:
    virtual ~WindowOperations() = default;
    // Puts the window into full screen or takes it out; does not wait for the window.
    virtual void setFullscreen(int windowId, bool fullscreen) = 0;
};

// Acts on the top-level widget the context is attached to; does nothing before it is.
class OwnWindowOperations final : public WindowOperations {
public:
    explicit OwnWindowOperations(const WindowContext& ctx)
        : m_ctx(ctx)
    {
    }
    void setFullscreen(int windowId, bool fullscreen) override;

private:
    const WindowContext& m_ctx;
};
