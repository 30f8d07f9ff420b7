/*
 * Holds back a window's close until a page's async work is done. The filter sits on the window
 * watch() finds, swallows every close while the stage is open or working, and starts run() only on
 * the first; run() awaits the work, marks the hook released and closes the window through the
 * window operations, which this filter then lets pass.
 */
#include "utils/window_close_hook.h"

#include <QEvent>
#include <QWidget>

#include "common/detached.h"
#include "common/state_model.h"
#include "common/window_context.h"
#include "common/window_operations.h"

WindowCloseHook::WindowCloseHook(WindowContext& ctx, QWidget* page, Work work, QString failure)
    : QObject(page)
    , m_ctx(ctx)
    , m_page(page)
    , m_work(std::move(work))
    , m_failure(std::move(failure))
{
    watch();
}

WindowCloseHook::~WindowCloseHook()
{
    if (m_window) {
        m_window->removeEventFilter(this);
    }
}

void WindowCloseHook::watch()
{
    // The context's top-level window wins; the page's own window counts only when the page has one
    // above itself, since a page not yet parented is its own window.
    QWidget* top = m_ctx.topLevel();
    if (!top && m_page && m_page->window() != m_page) {
        top = m_page->window();
    }
    // Re-watching the same window is a no-op, so calling watch() on every show installs the filter
    // only once.
    if (!top || top == m_window) {
        return;
    }
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    m_window = top;
    top->installEventFilter(this);
}

bool WindowCloseHook::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_stage != Stage::released) {
        event->ignore();
        if (m_stage == Stage::open) {
            m_stage = Stage::working;
            runDetached(run(), m_failure);
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<void> WindowCloseHook::run()
{
    QPointer<WindowCloseHook> self(this);
    QPointer<WindowContext> ctx(&m_ctx);
    // The window closes even when the work fails.
    std::exception_ptr failed;
    try {
        co_await m_work();
    } catch (...) {
        failed = std::current_exception();
    }
    // The hook or context may be gone after the await; then nothing is closed. The stage must be
    // released before close() so this filter lets the repeated close through.
    if (self && ctx) {
        m_stage = Stage::released;
        WindowOperations& ops = ctx->stateGlobal().windowOperations();
        // -1 stands for the window when the launch has no window id.
        const int id = ctx->launch().currentWindowId.value_or(-1);
        ops.setPreventClose(id, false);
        ops.close(id);
    }
    // Rethrown after the close so runDetached logs the failure with m_failure.
    if (failed) {
        std::rethrow_exception(failed);
    }
}
