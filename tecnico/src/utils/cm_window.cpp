#include "utils/cm_window.h"

#include <QSize>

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
