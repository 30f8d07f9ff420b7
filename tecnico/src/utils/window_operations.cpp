#include "utils/window_operations.h"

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
