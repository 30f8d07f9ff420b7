#include <QApplication>
#include <QTimer>

#include <memory>

#include "app/run_window.h"
#include "app/shell_window.h"

namespace {

// Until the multi-window manager closes the program with its last window, the process ends
// when its user closed every window it shows.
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
    QStringList args = app.arguments().mid(1);
    // The test suite's start-up check: start the window, then quit.
    const bool smokeTest = args.removeAll(QStringLiteral("--smoke-test")) > 0;

    std::unique_ptr<RunningWindow> running;
    // Started from the event loop, so quitting works however quickly the start-up ends.
    QTimer::singleShot(0, &app, [&] {
        running = runWindow(args);
        RunningWindow* w = running.get();
        const auto finished = [w, smokeTest] {
            if (!w->error().isEmpty()) {
                QCoreApplication::exit(1);
            } else if (smokeTest || (w->route().kind == LaunchRoute::Kind::sessionWindow && !anyShellWindowShown())) {
                QCoreApplication::quit();
            }
        };
        if (w->finished()) {
            finished();
        } else {
            QObject::connect(w, &RunningWindow::startupFinished, &app, finished);
        }
        if (ShellWindow* window = w->window()) {
            QObject::connect(window, &ShellWindow::hiddenByUser, &app, [] {
                if (!anyShellWindowShown()) {
                    QCoreApplication::quit();
                }
            });
        }
    });
    return app.exec();
}
