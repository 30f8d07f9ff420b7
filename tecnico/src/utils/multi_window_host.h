// The multi-window facility: every window of the process, the main window and the session
// windows it creates, each with its own context, and the named calls between them. A session
// window is made by running the program's entry routine with ("multi_window", id, JSON) in this
// same process; its start argument stays in memory.
#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <vector>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include "utils/hosted_window.h"
#include "utils/shell_window.h"

Q_DECLARE_LOGGING_CATEGORY(lcWindows)

class ShellWindow;
class WindowContext;

// A call that could not reach its window.
class WindowCallError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MultiWindowHost final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MultiWindowHost)

public:
    // A window's handler of calls: the method, its argument (a text, a boolean, an integer, a map
    // of them or nothing) and the calling window's id; it completes with the reply or nothing.
    using CallHandler = std::function<QCoro::Task<QVariant>(QString method, QVariant argument, int fromWindowId)>;

    // `start` is the program's start-up of one window; `options` are given to every window the
    // host starts (tests choose the engine there).
    explicit MultiWindowHost(WindowStarter start, RunOptions options = {}, QObject* parent = nullptr);
    ~MultiWindowHost() override;

    // The host the window belongs to; none for a window started outside one.
    static MultiWindowHost* of(const WindowContext& ctx);

    // Starts the process's own window from the program's arguments; it keeps the id it was
    // started with (0 for the main window).
    HostedWindow& startMain(QStringList args);
    // Creates a session window with the start argument's JSON text and gives its id (1, 2, ...).
    int createWindow(const QString& argument);

    HostedWindow* running(int windowId) const;
    ShellWindow* window(int windowId) const;
    WindowContext* context(int windowId) const;
    // The session windows, in creation order.
    QList<int> subWindowIds() const;
    QList<WindowContext*> contexts() const;

    // One handler per window: a new one replaces the old.
    void setCallHandler(int windowId, CallHandler handler);
    // Sends a call; the handler starts on a later turn of the event loop, never inside the
    // caller, and the caller resumes on a turn after the handler's end. A window without a
    // handler replies nothing; a window that does not exist raises WindowCallError.
    QCoro::Task<QVariant> call(int target, QString method, QVariant argument, int fromWindowId);

    // Lets a session window close and closes it; the window is destroyed on a later turn. What
    // it had not saved yet is the main window's to save.
    void closeWindow(int windowId);
    // Lets the main window close and closes it: the program ends.
    void closeMainWindow();

Q_SIGNALS:
    void windowCreated(int windowId);
    // The main window was closed for good: the program should end.
    void mainWindowClosed();

private:
    struct Entry {
        std::unique_ptr<HostedWindow> running;
        CallHandler handler;
        // Calls that arrived before the window's start-up installed its handler.
        std::vector<std::coroutine_handle<>> waiting;
    };
    struct UntilReady;
    RunOptions windowOptions();
    // The window has its handler, or will never have one: its start-up is over or it is gone.
    bool isReady(int windowId) const;
    void wakeWaiting(int windowId);
    Entry& add(int windowId, QStringList args);

    WindowStarter m_start;
    RunOptions m_options;
    std::map<int, Entry> m_windows;
    QList<int> m_order;
    int m_mainId = 0;
    int m_nextId = 1;
};
