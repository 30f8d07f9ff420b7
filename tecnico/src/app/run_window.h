// The start-up of one window: the routine `main` runs for its launch and the multi-window
// facility runs for every session window, each with its own WindowContext.
#pragma once

#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

#include "common/launch_route.h"
#include "utils/hosted_window.h"

Q_DECLARE_LOGGING_CATEGORY(lcStartup)

class ShellWindow;
class WindowContext;

// One running window, started by runWindow.
class RunningWindow final : public HostedWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunningWindow)

public:
    RunningWindow(QStringList args, RunOptions options);
    ~RunningWindow() override;

    WindowContext& context() const override { return *m_ctx; }
    ShellWindow* window() const override { return m_window; }
    const LaunchRoute& route() const override { return m_route; }
    bool finished() const override { return m_finished; }
    const QString& error() const override { return m_error; }

private:
    friend std::unique_ptr<RunningWindow> runWindow(QStringList args, RunOptions options);
    QCoro::Task<void> start();
    void finish(const QString& error);

    QStringList m_args;
    RunOptions m_options;
    LaunchRoute m_route;
    std::unique_ptr<WindowContext> m_ctx;
    QPointer<ShellWindow> m_window;
    bool m_finished = false;
    QString m_error;
};

// Starts the window the arguments ask for (the program path left out) on the event loop. A bad
// window id or start object stops that window only.
std::unique_ptr<RunningWindow> runWindow(QStringList args, RunOptions options = {});

// The common start-up of every window kind: engine, global bundle, and, in every window but
// the main window, the "theme" and "language" handlers.
QCoro::Task<void> initEnv(WindowContext& ctx, QString kind);
// Creates the window's global session bundle and registers it for the window's life.
void initGlobalFFI(WindowContext& ctx);

QCoro::Task<void> runMainApp(WindowContext& ctx, ShellWindow& window);
QCoro::Task<void> runMultiWindow(WindowContext& ctx, ShellWindow& window, QJsonObject startObject, QString kind);
QCoro::Task<void> runConnectionManagerScreen(WindowContext& ctx, ShellWindow& window);
QCoro::Task<void> runInstallPage(WindowContext& ctx, ShellWindow& window);
