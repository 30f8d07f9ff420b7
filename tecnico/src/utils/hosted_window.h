// What the multi-window facility knows of a window it runs. The start-up that makes a window
// lives above this layer, so the facility is handed it as a WindowStarter.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct LaunchRoute;
class ShellWindow;
class WindowContext;

struct RunOptions {
    // Runs before the start-up touches the engine: tests choose the engine's library, the
    // window operations or the system theme here.
    std::function<void(WindowContext&)> prepare{};
};

// One running window: its context, its top-level widget and how its start-up went.
class HostedWindow : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HostedWindow)

public:
    using QObject::QObject;

    virtual WindowContext& context() const = 0;
    virtual ShellWindow* window() const = 0;
    virtual const LaunchRoute& route() const = 0;
    virtual bool finished() const = 0;
    // Why the start-up stopped; empty when it did not.
    virtual const QString& error() const = 0;

Q_SIGNALS:
    // The start-up ran to its end; a failure has its error set.
    void startupFinished();
};

// Starts the window the arguments ask for (the program path left out) on the event loop.
using WindowStarter = std::function<std::unique_ptr<HostedWindow>(QStringList args, RunOptions options)>;
