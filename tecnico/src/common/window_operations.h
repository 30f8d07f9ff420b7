#pragma once

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class WindowContext;

// What a window asks of the window system, for its own window or for the session window of an
// id. The multi-window facility answers for every window of the process; a window outside it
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

    // The window's frame in desktop coordinates; none while it is hidden.
    virtual std::optional<QRect> frame(int /*windowId*/) { return std::nullopt; }
    virtual void setFrame(int /*windowId*/, const QRect& /*frame*/) {}
    // Centred on the screen under the pointer.
    virtual void center(int /*windowId*/) {}
    virtual void setTitle(int /*windowId*/, const QString& /*title*/) {}
    virtual void setBackgroundColor(int /*windowId*/, const QColor& /*color*/) {}
    // While set, a close request runs the window's close flow instead of closing it.
    virtual void setPreventClose(int /*windowId*/, bool /*prevent*/) {}
    // 0 (invisible) to 1.
    virtual double opacity(int /*windowId*/) { return 1.0; }
    virtual void setOpacity(int /*windowId*/, double /*opacity*/) {}
    virtual void setAlwaysOnTop(int /*windowId*/, bool /*onTop*/) {}
};

// What the window layer's top-level widget adds to a plain QWidget. That widget sits in a layer
// above this one, so OwnWindowOperations reaches it through this interface.
class TopLevelWindowControls {
public:
    virtual void centerOnScreen() = 0;
    // Painted until the window's root page is built.
    virtual void setInitialBackground(const QColor& color) = 0;
    // While set, a close request runs the window's close flow instead of closing it.
    virtual void setPreventClose(bool prevent) = 0;

protected:
    ~TopLevelWindowControls() = default;
};

// Acts on the top-level widget an id names: by default the one the context is attached to,
// whatever the id; does nothing before there is one.
class OwnWindowOperations final : public WindowOperations {
public:
    using Target = std::function<QWidget*(int windowId)>;

    explicit OwnWindowOperations(const WindowContext& ctx);
    explicit OwnWindowOperations(Target target)
        : m_target(std::move(target))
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
    std::optional<QRect> frame(int windowId) override;
    void setFrame(int windowId, const QRect& frame) override;
    void center(int windowId) override;
    void setTitle(int windowId, const QString& title) override;
    void setBackgroundColor(int windowId, const QColor& color) override;
    void setPreventClose(int windowId, bool prevent) override;
    double opacity(int windowId) override;
    void setOpacity(int windowId, double opacity) override;
    void setAlwaysOnTop(int windowId, bool onTop) override;

private:
    Target m_target;
};
