#include <QApplication>
#include <QTimer>

#include "app/run_window.h"
#include "common/detached.h"
#include "utils/shell_window.h"
#include "utils/multi_window_host.h"

namespace {

bool anyShellWindowShown()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<ShellWindow*>(w) && w->isVisible()) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The main window ends the program itself (with its last window); the others end it when
    // their user closed every window they show.
    app.setQuitOnLastWindowClosed(false);
    QStringList args = app.arguments().mid(1);
    // The test suite's start-up check: start the window, then quit.
    const bool smokeTest = args.removeAll(QStringLiteral("--smoke-test")) > 0;

    int exitCode = 0;
    {
        MultiWindowHost host(runWindow);
        QObject::connect(&host, &MultiWindowHost::mainWindowClosed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        // Started from the event loop, so quitting works however quickly the start-up ends.
        QTimer::singleShot(0, &app, [&] {
            HostedWindow* w = &host.startMain(args);
            const bool ownExit = w->route().kind == LaunchRoute::Kind::main;
            const auto finished = [w, smokeTest, ownExit] {
                if (!w->error().isEmpty()) {
                    QCoreApplication::exit(1);
                } else if (smokeTest || (!ownExit && !anyShellWindowShown())) {
                    QCoreApplication::quit();
                }
            };
            if (w->finished()) {
                finished();
            } else {
                QObject::connect(w, &HostedWindow::startupFinished, &app, finished);
            }
            if (ShellWindow* window = w->window(); window && !ownExit) {
                QObject::connect(window, &ShellWindow::hiddenByUser, &app, [] {
                    if (!anyShellWindowShown()) {
                        QCoreApplication::quit();
                    }
                });
                // A connection-manager or install window closed by its user, or closed while hidden
                // (the connection manager once its clients are gone).
                QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QCoreApplication::quit);
                QObject::connect(window, &ShellWindow::closed, &app, &QCoreApplication::quit);
            }
        });
        exitCode = app.exec();
    }
    // Calls and dialogs that waited on the windows end now that they went, and unwind.
    finishQueuedWork();
    return exitCode;
}
