/*
 * Builds a context's top-level window. It attaches itself to the context, lays out its content in
 * a column with no margins, and adds a resize border along the sides and bottom. Pressing that
 * border asks the global window operations to start a system resize. applyOptions resets the
 * window state, applies the options, and records the resulting frame, so atPlacedFrame can tell
 * whether the window has moved or been resized since. Close, state, activation, move and resize
 * events become signals. The border is enabled only while the window is frameless and resizable
 * and neither maximised nor full screen.
 */
#include "utils/shell_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "common/platform_info.h"
#include "common/window_context.h"
#include "utils/resize_border.h"
#include "common/state_model.h"

namespace {
constexpr int kFrameEdgeWidth = 5;
}

WindowOptions getHiddenTitleBarWindowOptions(WindowContext& ctx, std::optional<QSize> size, bool center,
                                             std::optional<bool> alwaysOnTop, bool /*isMainWindow*/)
{
    WindowOptions options;
    options.size = size;
    options.center = center;
    options.alwaysOnTop = alwaysOnTop;
    // In compatible UI mode the system title bar stays; otherwise it is hidden.
    options.titleBarHidden = !kUseCompatibleUiMode(ctx);
    return options;
}

ShellWindow::ShellWindow(WindowContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("shellWindow"));
    ctx.attach(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The system frame's edges the tab pages do not offer themselves.
    m_border = new ResizeBorder(this, [this](Qt::Edges edges) {
        // A context without a window id passes -1.
        m_ctx.stateGlobal().windowOperations().startResizing(m_ctx.launch().currentWindowId.value_or(-1), edges);
    });
    m_border->setWidth(kFrameEdgeWidth);
    // Only the sides, the bottom and the two bottom corners get handles; the top edge and top
    // corners get none.
    m_border->setEdges({Qt::LeftEdge, Qt::RightEdge, Qt::BottomEdge, Qt::BottomEdge | Qt::LeftEdge,
                        Qt::BottomEdge | Qt::RightEdge});
    setTitleBarHidden(!kUseCompatibleUiMode(ctx));
}

ShellWindow::~ShellWindow() = default;

ShellWindow* ShellWindow::of(WindowContext& ctx)
{
    return qobject_cast<ShellWindow*>(ctx.topLevel());
}

void ShellWindow::applyOptions(const WindowOptions& options)
{
    // Full screen, maximised and minimised are cleared first, so the size and centring below apply
    // to a normal window.
    setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    setTitleBarHidden(options.titleBarHidden);
    if (options.alwaysOnTop) {
        setAlwaysOnTop(*options.alwaysOnTop);
    }
    // Qt::Tool is set or cleared to match skipTaskbar.
    setWindowFlag(Qt::Tool, options.skipTaskbar);
    if (options.size) {
        resize(*options.size);
    }
    if (options.center) {
        centerOnScreen();
    }
    // The frame produced by these options, which atPlacedFrame compares against.
    m_placedFrame = geometry();
}

void ShellWindow::setTitleBarHidden(bool hidden)
{
    m_titleBarHidden = hidden;
    const bool visible = isVisible();
    // Changing the window flags hides a shown widget, so it is shown again.
    setWindowFlag(Qt::FramelessWindowHint, hidden);
    if (visible) {
        show();
    }
    updateFrameBorder();
}

void ShellWindow::setAlwaysOnTop(bool onTop)
{
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) {
        show();
    }
}

void ShellWindow::setResizable(bool resizable)
{
    m_resizable = resizable;
    if (resizable) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // Fixing the current size stops resizing, and updateFrameBorder then disables the border.
        setFixedSize(size());
    }
    updateFrameBorder();
}

void ShellWindow::updateFrameBorder()
{
    const bool plain = windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    m_border->setEnabled(m_titleBarHidden && m_resizable && !plain);
}

void ShellWindow::centerOnScreen()
{
    // Uses the screen under the cursor, or else the primary screen; with neither, the window stays
    // where it is.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // Example: on an area centred at (960,540), an 800x600 window moves to (560,240).
    move(area.center() - QPoint(width() / 2, height() / 2));
    m_placedFrame = geometry();
}

bool ShellWindow::atPlacedFrame()
{
    // Once the geometry differs, the recorded frame is dropped, so later calls return false even
    // if the window returns to that frame.
    if (m_placedFrame && *m_placedFrame == geometry()) {
        return true;
    }
    m_placedFrame.reset();
    return false;
}

void ShellWindow::closeEvent(QCloseEvent* event)
{
    // While closing is prevented, the event is ignored and closeRequested is emitted instead.
    if (m_preventClose) {
        event->ignore();
        Q_EMIT closeRequested();
        return;
    }
    QWidget::closeEvent(event);
    // closed is emitted only when the base handler leaves the event accepted.
    if (event->isAccepted()) {
        Q_EMIT closed();
    }
}

void ShellWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        const Qt::WindowStates now = windowState();
        if ((now & Qt::WindowMinimized) && !(old & Qt::WindowMinimized)) {
            // The program's own change is sent to the widget; the window system's arrives from it.
            Q_EMIT minimized(event->spontaneous());
        } else if ((old & Qt::WindowMinimized) && !(now & Qt::WindowMinimized)) {
            Q_EMIT restored();
        }
        if ((now & Qt::WindowMaximized) && !(old & Qt::WindowMaximized)) {
            Q_EMIT maximized();
        } else if ((old & Qt::WindowMaximized) && !(now & Qt::WindowMaximized) && !(now & Qt::WindowMinimized)) {
            Q_EMIT unmaximized();
        }
        // Entering maximised or full screen disables the border, and leaving them can enable it
        // again.
        updateFrameBorder();
    }
    if (event->type() == QEvent::ActivationChange) {
        // The new activation state decides between focused and blurred.
        isActiveWindow() ? Q_EMIT focused() : Q_EMIT blurred();
    }
    QWidget::changeEvent(event);
}

void ShellWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    Q_EMIT moved();
}

void ShellWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Q_EMIT resized();
}

void ShellWindow::setInitialBackground(const QColor& color)
{
    m_initialBackground = color;
    // Schedules a repaint so the new colour shows even before any content is added.
    update();
}

void ShellWindow::paintEvent(QPaintEvent* event)
{
    // Only until the root page covers the window: the bar lets the window's own colour through.
    if (m_initialBackground.isValid() && layout()->isEmpty()) {
        QPainter(this).fillRect(rect(), m_initialBackground);
    }
    QWidget::paintEvent(event);
}
