/*
 * Starts and keeps the windows of one process, each entry holding a HostedWindow keyed by its
 * window id, while m_order lists the sub-windows in creation order. Calls between windows always
 * resume on a later event-loop turn, then wait until the target is ready: it has a handler, its
 * start-up has finished, it has no running window, or it is unknown. Waiters are parked on the
 * target's entry and woken through wakeWaiting by startupFinished, setCallHandler, closing and
 * destruction. windowOptions puts the host into every window's registry, so MultiWindowHost::of
 * can find it.
 */
#include "utils/multi_window_host.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <coroutine>

#include "utils/shell_window.h"
#include "common/launch_route.h"
#include "common/object_registry.h"
#include "common/window_context.h"
#include "common/state_model.h"
#include "common/window_operations.h"

Q_LOGGING_CATEGORY(lcWindows, "ondaro.windows")

namespace {

// Resumes the awaiting coroutine on a later turn of the event loop.
struct NextTurn {
    // Always suspends, and resumption is queued on the application object, so the caller's stack
    // unwinds first.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

} // namespace

struct MultiWindowHost::UntilReady {
    MultiWindowHost* host;
    int windowId;
    // An unknown id counts as ready, so await_suspend only runs for an existing entry and
    // operator[] adds none here.
    bool await_ready() const { return host->isReady(windowId); }
    void await_suspend(std::coroutine_handle<> waiter) const { host->m_windows[windowId].waiting.push_back(waiter); }
    void await_resume() const noexcept {}
};

MultiWindowHost::MultiWindowHost(WindowStarter start, RunOptions options, QObject* parent)
    : QObject(parent)
    , m_start(std::move(start))
    , m_options(std::move(options))
{
}

// Session windows go before the main window, newest first.
MultiWindowHost::~MultiWindowHost()
{
    for (const auto& [id, e] : m_windows) {
        // Waiters are woken first; they resume on a later turn, find self null and throw "the
        // windows are gone".
        wakeWaiting(id);
    }
    // Reverse creation order erases the newest sub-window first; clear then removes the main
    // window.
    for (auto it = m_order.crbegin(); it != m_order.crend(); ++it) {
        m_windows.erase(*it);
    }
    m_windows.clear();
}

MultiWindowHost* MultiWindowHost::of(const WindowContext& ctx)
{
    return const_cast<WindowContext&>(ctx).registry().find<MultiWindowHost>();
}

RunOptions MultiWindowHost::windowOptions()
{
    QPointer<MultiWindowHost> self(this);
    RunOptions options;
    // self is captured weakly, and the host's own prepare runs after this one, so a test can
    // replace what is set here.
    options.prepare = [self, prepare = m_options.prepare](WindowContext& ctx) {
        if (self) {
            ctx.registry().put(self.data());
            const int own = ctx.windowId();
            QPointer<WindowContext> guard(&ctx);
            // -1 and the window's own id are this window; other ids are the host's windows.
            ctx.stateGlobal().setWindowOperations(std::make_unique<OwnWindowOperations>([self, guard, own](int id) {
                // With own 3: an id of -1 or 3 gives this window's top level, while an id of 5
                // gives the host's window 5, or null once that window is gone.
                if (id < 0 || id == own) {
                    return guard ? guard->topLevel() : nullptr;
                }
                return self ? static_cast<QWidget*>(self->window(id)) : nullptr;
            }));
        }
        if (prepare) {
            prepare(ctx);
        }
    };
    return options;
}

MultiWindowHost::Entry& MultiWindowHost::add(int windowId, QStringList args)
{
    Entry& e = m_windows[windowId];
    e.running = m_start(std::move(args), windowOptions());
    // startupFinished wakes calls parked on this window, since finished() now makes it ready.
    connect(e.running.get(), &HostedWindow::startupFinished, this, [this, windowId] { wakeWaiting(windowId); });
    return e;
}

HostedWindow& MultiWindowHost::startMain(QStringList args)
{
    const LaunchRoute route = routeLaunch(args);
    m_mainId = route.windowId;
    // The main id comes from the route and the next id moves past it: main 0 gives next 1, and
    // main 7 makes next at least 8.
    m_nextId = std::max(m_nextId, m_mainId + 1);
    return *add(m_mainId, std::move(args)).running;
}

int MultiWindowHost::createWindow(const QString& argument)
{
    const int id = m_nextId++;
    m_order << id;
    add(id, {QStringLiteral("multi_window"), QString::number(id), argument});
    Q_EMIT windowCreated(id);
    return id;
}

bool MultiWindowHost::isReady(int windowId) const
{
    const auto it = m_windows.find(windowId);
    // An unknown window counts as ready, so a call does not wait forever; call then reports it as
    // missing.
    return it == m_windows.end() || it->second.handler || !it->second.running || it->second.running->finished();
}

void MultiWindowHost::wakeWaiting(int windowId)
{
    const auto it = m_windows.find(windowId);
    if (it == m_windows.end()) {
        return;
    }
    // The list is emptied before resuming, so waiters that park again are not lost; each resume is
    // queued.
    for (std::coroutine_handle<> waiter : std::exchange(it->second.waiting, {})) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

HostedWindow* MultiWindowHost::running(int windowId) const
{
    const auto it = m_windows.find(windowId);
    return it == m_windows.end() ? nullptr : it->second.running.get();
}

ShellWindow* MultiWindowHost::window(int windowId) const
{
    const HostedWindow* r = running(windowId);
    return r ? r->window() : nullptr;
}

WindowContext* MultiWindowHost::context(int windowId) const
{
    const HostedWindow* r = running(windowId);
    return r ? &r->context() : nullptr;
}

QList<int> MultiWindowHost::subWindowIds() const
{
    // Only windows made by createWindow and not yet closed; the main window is never listed.
    return m_order;
}

QList<WindowContext*> MultiWindowHost::contexts() const
{
    QList<WindowContext*> out;
    for (const auto& [id, e] : m_windows) {
        if (e.running) {
            out << &e.running->context();
        }
    }
    return out;
}

void MultiWindowHost::setCallHandler(int windowId, CallHandler handler)
{
    const auto it = m_windows.find(windowId);
    if (it != m_windows.end()) {
        it->second.handler = std::move(handler);
        wakeWaiting(windowId);
    }
}

QCoro::Task<QVariant> MultiWindowHost::call(int target, QString method, QVariant argument, int fromWindowId)
{
    QPointer<MultiWindowHost> self(this);
    co_await NextTurn{};
    if (!self) {
        throw WindowCallError("the windows are gone");
    }
    co_await UntilReady{this, target};
    if (!self) {
        throw WindowCallError("the windows are gone");
    }
    const auto it = self->m_windows.find(target);
    if (it == self->m_windows.end()) {
        throw WindowCallError(QStringLiteral("window %1 does not exist").arg(target).toStdString());
    }
    // A copy: the handler may be replaced, or its window closed, while it runs.
    const CallHandler handler = it->second.handler;
    if (!handler) {
        // A window that is ready without a handler answers with an empty QVariant.
        co_return QVariant();
    }
    const QVariant reply = co_await handler(std::move(method), std::move(argument), fromWindowId);
    // The reply is delivered on a later turn too.
    co_await NextTurn{};
    co_return reply;
}

void MultiWindowHost::closeWindow(int windowId)
{
    // The main window is closed only through closeMainWindow.
    if (!running(windowId) || windowId == m_mainId) {
        return;
    }
    if (ShellWindow* w = window(windowId)) {
        // Prevent-close is turned off first, so close() actually closes the window.
        w->setPreventClose(false);
        w->close();
    }
    m_order.removeAll(windowId);
    // Destroyed on a later turn: the caller may still be inside one of the window's objects.
    QTimer::singleShot(0, this, [this, windowId] {
        const auto it = m_windows.find(windowId);
        if (it != m_windows.end()) {
            wakeWaiting(windowId);
            // Moved out first, so the HostedWindow is destroyed at the end of this lambda, after
            // its entry is erased.
            std::unique_ptr<HostedWindow> gone = std::move(it->second.running);
            m_windows.erase(it);
        }
    });
}

void MultiWindowHost::closeMainWindow()
{
    if (ShellWindow* w = window(m_mainId)) {
        w->setPreventClose(false);
        w->close();
    }
    // Emitted even when no main window is running.
    Q_EMIT mainWindowClosed();
}
