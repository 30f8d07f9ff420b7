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
// brought back: it would then stay minimised. For a moment, a minimise that the window system
// reports on its own is undone. The program's own (Accept, hiding the window) is meant: it is
// left alone and ends the watch.
class LateMinimizeWatch final : public QObject {
public:
    LateMinimizeWatch(WindowContext& ctx, ShellWindow& window)
        : QObject(&window)
        , m_ctx(&ctx)
    {
        connect(&window, &ShellWindow::minimized, this, &LateMinimizeWatch::onMinimized);
        QTimer::singleShot(kLateMinimizeMs, this, &QObject::deleteLater);
    }

private:
    void onMinimized(bool bySystem)
    {
        if (!bySystem) {
            m_ended = true;
            deleteLater();
            return;
        }
        // Once the window system's change is through.
        QTimer::singleShot(0, this, [this] {
            if (!m_ended && m_ctx) {
                WindowOperations& ops = m_ctx->stateGlobal().windowOperations();
                ops.show(kOwn);
                ops.focus(kOwn);
            }
        });
    }

    QPointer<WindowContext> m_ctx;
    bool m_ended = false;
};

void undoLateMinimize(WindowContext& ctx)
{
    if (ShellWindow* window = ShellWindow::of(ctx)) {
        new LateMinimizeWatch(ctx, *window);
    }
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
