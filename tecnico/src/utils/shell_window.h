// The top-level widget of every window. It draws no system title bar (the tab host draws its
// own), offers the system frame's resize edges itself, and reports the window's events.
#pragma once

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <optional>

#include "common/window_operations.h"

class ResizeBorder;
class WindowContext;

// How a launch wants its window.
struct WindowOptions {
    std::optional<QSize> size{};
    bool center = false;
    std::optional<bool> alwaysOnTop{};
    // The system title bar is hidden, or shown in compatible UI mode.
    bool titleBarHidden = true;
    bool skipTaskbar = false;
    bool transparentBackground = true;
};

// The options of a launch's window: hidden title bar except in compatible UI mode.
WindowOptions getHiddenTitleBarWindowOptions(WindowContext& ctx, std::optional<QSize> size = std::nullopt,
                                             bool center = false, std::optional<bool> alwaysOnTop = std::nullopt,
                                             bool isMainWindow = false);

class ShellWindow final : public QWidget, public TopLevelWindowControls {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShellWindow)

public:
    explicit ShellWindow(WindowContext& ctx, QWidget* parent = nullptr);
    ~ShellWindow() override;

    static ShellWindow* of(WindowContext& ctx);
    WindowContext& context() const { return m_ctx; }

    // Leaves full screen, un-maximises and restores a minimised window, then applies them.
    void applyOptions(const WindowOptions& options);
    void setTitleBarHidden(bool hidden);
    bool titleBarHidden() const { return m_titleBarHidden; }
    void setAlwaysOnTop(bool onTop);

    // While set, a close request does not close: it is reported for the close flow.
    void setPreventClose(bool prevent) override { m_preventClose = prevent; }
    bool preventClose() const { return m_preventClose; }
    void setResizable(bool resizable);
    bool isResizable() const { return m_resizable; }
    // Centred on the screen under the pointer (the primary one when none is).
    void centerOnScreen() override;

    // The connection-manager window has had its start-up placement.

    // The close flow hid the window at its user's request.
    void notifyHiddenByUser() { Q_EMIT hiddenByUser(); }

    ResizeBorder* frameBorder() const { return m_border; }

    // Painted until the window's root page is built.
    void setInitialBackground(const QColor& color) override;
    QColor initialBackground() const { return m_initialBackground; }
    // The window stands where the program itself last put it (a launch's size, centring) and
    // has not left that frame since: no move or resize of the user's brought it there.
    bool atPlacedFrame();

Q_SIGNALS:
    void closeRequested();
    // The window gained or lost the keyboard focus of the desktop.
    void focused();
    void blurred();
    void maximized();
    void unmaximized();
    // bySystem: the window system minimised it on its own (a window manager, the taskbar), not
    // the program through setWindowState.
    void minimized(bool bySystem);
    void restored();
    void moved();
    void resized();
    void hiddenByUser();
    // A close request went through, a hidden window's too (no "last window closed" follows).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateFrameBorder();

    WindowContext& m_ctx;
    bool m_preventClose = false;
    bool m_resizable = true;
    bool m_titleBarHidden = true;
    ResizeBorder* m_border = nullptr;
    QColor m_initialBackground;
    // The frame the program itself last gave the window (a launch's size, centring), until the
    // window leaves it: reaching it is no move or resize of the user's.
    std::optional<QRect> m_placedFrame;
};
