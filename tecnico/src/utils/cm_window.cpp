#include "utils/cm_window.h"

#include <QPointer>
#include <QSize>
#include <QTimer>

#include "common/state_model.h"
#include "common/window_context.h"
#include "common/window_operations.h"
#include "generated_bridge/talvoren_impl.h"
#include "utils/shell_window.h"
#include "utils/window_frame.h"

namespace {

constexpr QSize kCmSize(300, 490);
// The own window.
constexpr int kOwn = -1;
// How long after being brought to the front a minimise of the window is undone.
constexpr int kLateMinimizeMs = 1000;

// A window manager applies a minimise when it gets to it, which can be after the window was
// brought back: it would then stay minimised. For a moment, a minimise that lands is undone.
void undoLateMinimize(WindowContext& ctx)
{
    ShellWindow* window = ShellWindow::of(ctx);
    if (!window) {
        return;
    }
    auto* watch = new QObject(window);
    QPointer<WindowContext> guard(&ctx);
    QObject::connect(
        window, &ShellWindow::minimized, watch,
        [guard] {
            if (guard) {
                WindowOperations& ops = guard->stateGlobal().windowOperations();
                ops.show(kOwn);
                ops.focus(kOwn);
            }
        },
        Qt::QueuedConnection);
    QTimer::singleShot(kLateMinimizeMs, watch, &QObject::deleteLater);
}

} // namespace

QCoro::Task<void> showCmWindow(WindowContext& ctx, bool isStartup)
{
    StateGlobal& state = ctx.stateGlobal();
    WindowOperations& ops = state.windowOperations();
    if (isStartup) {
        if (ShellWindow* window = ShellWindow::of(ctx)) {
            window->applyOptions(getHiddenTitleBarWindowOptions(ctx, kCmSize, false, true));
        }
        ctx.engine().mainHideDock();
        ops.setAlwaysOnTop(kOwn, true);
        ops.show(kOwn);
        ops.focus(kOwn);
        ops.setOpacity(kOwn, 1.0);
        setWindowsCmWindowBounds(ctx, kCmSize);
        state.setCmReadyToShow(true);
        co_return;
    }
    if (!state.cmReadyToShow() || ops.opacity(kOwn) == 1.0) {
        co_return;
    }
    ops.setOpacity(kOwn, 1.0);
    ops.focus(kOwn);
    // Minimised first, so bringing it back puts it in front of the others.
    ops.minimize(kOwn);
    setWindowsCmWindowBounds(ctx, kCmSize);
    ops.show(kOwn);
    ops.focus(kOwn);
    undoLateMinimize(ctx);
}

QCoro::Task<void> hideCmWindow(WindowContext& ctx, bool isStartup)
{
    StateGlobal& state = ctx.stateGlobal();
    WindowOperations& ops = state.windowOperations();
    if (isStartup) {
        ops.setOpacity(kOwn, 0.0);
        if (ShellWindow* window = ShellWindow::of(ctx)) {
            window->applyOptions(getHiddenTitleBarWindowOptions(ctx, kCmSize));
        }
        ctx.engine().mainHideDock();
        ops.minimize(kOwn);
        ops.hide(kOwn);
        state.setCmReadyToShow(true);
        co_return;
    }
    if (!state.cmReadyToShow() || ops.opacity(kOwn) == 0.0) {
        co_return;
    }
    ops.setOpacity(kOwn, 0.0);
    ctx.engine().mainHideDock();
    ops.minimize(kOwn);
    ops.hide(kOwn);
}
