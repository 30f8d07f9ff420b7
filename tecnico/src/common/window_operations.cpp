#include "common/window_operations.h"

#include <QWindow>

#include "common/window_context.h"

OwnWindowOperations::OwnWindowOperations(const WindowContext& ctx)
    : m_target([&ctx](int) { return ctx.topLevel(); })
{
}

void OwnWindowOperations::setFullscreen(int windowId, bool fullscreen)
{
    QWidget* window = m_target(windowId);
    if (!window) {
        return;
    }
    // Leaving full screen returns to maximised or normal, whichever the window was.
    const Qt::WindowStates state = window->windowState();
    window->setWindowState(fullscreen ? state | Qt::WindowFullScreen : state & ~Qt::WindowFullScreen);
}

void OwnWindowOperations::startDragging(int windowId)
{
    if (QWidget* window = m_target(windowId); window && window->windowHandle()) {
        window->windowHandle()->startSystemMove();
    }
}

void OwnWindowOperations::startResizing(int windowId, Qt::Edges edges)
{
    if (QWidget* window = m_target(windowId); window && window->windowHandle()) {
        window->windowHandle()->startSystemResize(edges);
    }
}

void OwnWindowOperations::minimize(int windowId)
{
    if (QWidget* window = m_target(windowId)) {
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
    }
}

void OwnWindowOperations::maximize(int windowId)
{
    if (QWidget* window = m_target(windowId)) {
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    }
}

void OwnWindowOperations::unmaximize(int windowId)
{
    if (QWidget* window = m_target(windowId)) {
        window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
    }
}

bool OwnWindowOperations::isMaximized(int windowId)
{
    const QWidget* window = m_target(windowId);
    return window && window->isMaximized();
}

bool OwnWindowOperations::isMinimized(int windowId)
{
    const QWidget* window = m_target(windowId);
    return window && window->isMinimized();
}

void OwnWindowOperations::show(int windowId)
{
    if (QWidget* window = m_target(windowId)) {
        if (window->isMinimized()) {
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        }
        window->show();
    }
}

void OwnWindowOperations::hide(int windowId)
{
    if (QWidget* window = m_target(windowId)) {
        window->hide();
    }
}

void OwnWindowOperations::focus(int windowId)
{
    if (QWidget* window = m_target(windowId)) {
        window->raise();
        window->activateWindow();
    }
}

void OwnWindowOperations::close(int windowId)
{
    if (QWidget* window = m_target(windowId)) {
        window->close();
    }
}

std::optional<QRect> OwnWindowOperations::frame(int windowId)
{
    const QWidget* window = m_target(windowId);
    if (!window || !window->isVisible()) {
        return std::nullopt;
    }
    return window->geometry();
}

void OwnWindowOperations::setFrame(int windowId, const QRect& frame)
{
    QWidget* window = m_target(windowId);
    if (!window) {
        return;
    }
    // A window the user may not resize keeps that, at its new size.
    if (window->minimumSize() == window->maximumSize()) {
        window->setFixedSize(frame.size());
    }
    window->setGeometry(frame);
}

void OwnWindowOperations::center(int windowId)
{
    if (auto* window = dynamic_cast<TopLevelWindowControls*>(m_target(windowId))) {
        window->centerOnScreen();
    }
}

void OwnWindowOperations::setTitle(int windowId, const QString& title)
{
    if (QWidget* window = m_target(windowId)) {
        window->setWindowTitle(title);
    }
}

void OwnWindowOperations::setBackgroundColor(int windowId, const QColor& color)
{
    if (auto* window = dynamic_cast<TopLevelWindowControls*>(m_target(windowId))) {
        window->setInitialBackground(color);
    }
}

void OwnWindowOperations::setPreventClose(int windowId, bool prevent)
{
    if (auto* window = dynamic_cast<TopLevelWindowControls*>(m_target(windowId))) {
        window->setPreventClose(prevent);
    }
}

double OwnWindowOperations::opacity(int windowId)
{
    const QWidget* window = m_target(windowId);
    return window ? window->windowOpacity() : 1.0;
}

void OwnWindowOperations::setOpacity(int windowId, double opacity)
{
    if (QWidget* window = m_target(windowId)) {
        window->setWindowOpacity(opacity);
    }
}

void OwnWindowOperations::setAlwaysOnTop(int windowId, bool onTop)
{
    QWidget* window = m_target(windowId);
    if (!window || window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) {
        return;
    }
    // Changing a flag hides a shown window: show it again.
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) {
        window->show();
    }
}
