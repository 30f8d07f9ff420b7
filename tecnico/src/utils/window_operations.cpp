/*
 * Window actions for one window, carried out on the top-level widget that its context is attached
 * to; the window id is ignored throughout. Each method looks the widget up again and does nothing,
 * or answers false, while there is none. State changes add or remove single flags on the current
 * state, so the other flags survive.
 */
#include "utils/window_operations.h"

#include <QWindow>

#include "common/window_context.h"

void OwnWindowOperations::setFullscreen(int /*windowId*/, bool fullscreen)
{
    QWidget* window = m_ctx.topLevel();
    if (!window) {
        return;
    }
    // Leaving full screen returns to maximised or normal, whichever the window was.
    const Qt::WindowStates state = window->windowState();
    window->setWindowState(fullscreen ? state | Qt::WindowFullScreen : state & ~Qt::WindowFullScreen);
}

void OwnWindowOperations::startDragging(int /*windowId*/)
{
    // Moving is handed to the platform through the native window, which may not exist yet; in that
    // case nothing happens.
    if (QWidget* window = m_ctx.topLevel(); window && window->windowHandle()) {
        window->windowHandle()->startSystemMove();
    }
}

void OwnWindowOperations::startResizing(int /*windowId*/, Qt::Edges edges)
{
    if (QWidget* window = m_ctx.topLevel(); window && window->windowHandle()) {
        window->windowHandle()->startSystemResize(edges);
    }
}

void OwnWindowOperations::minimize(int /*windowId*/)
{
    if (QWidget* window = m_ctx.topLevel()) {
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
    }
}

void OwnWindowOperations::maximize(int /*windowId*/)
{
    if (QWidget* window = m_ctx.topLevel()) {
        // Clearing the minimised flag first brings a minimised window back maximised.
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    }
}

void OwnWindowOperations::unmaximize(int /*windowId*/)
{
    if (QWidget* window = m_ctx.topLevel()) {
        // Only the maximised flag is removed, so full screen is kept.
        window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
    }
}

bool OwnWindowOperations::isMaximized(int /*windowId*/)
{
    const QWidget* window = m_ctx.topLevel();
    return window && window->isMaximized();
}

bool OwnWindowOperations::isMinimized(int /*windowId*/)
{
    const QWidget* window = m_ctx.topLevel();
    return window && window->isMinimized();
}

void OwnWindowOperations::show(int /*windowId*/)
{
    if (QWidget* window = m_ctx.topLevel()) {
        // The minimised flag is cleared first so that a minimised window, and not only a hidden
        // one, comes back.
        if (window->isMinimized()) {
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        }
        window->show();
    }
}

void OwnWindowOperations::hide(int /*windowId*/)
{
    if (QWidget* window = m_ctx.topLevel()) {
        window->hide();
    }
}

void OwnWindowOperations::focus(int /*windowId*/)
{
    if (QWidget* window = m_ctx.topLevel()) {
        // The window is raised first and then activated, so it comes to the front and takes the
        // keyboard focus.
        window->raise();
        window->activateWindow();
    }
}

void OwnWindowOperations::close(int /*windowId*/)
{
    if (QWidget* window = m_ctx.topLevel()) {
        window->close();
    }
}
