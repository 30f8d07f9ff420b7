#include <QApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

#include "common/window_context.h"
#include "desktop/pages/ondaro/od_api.h"
#include "desktop/pages/ondaro/od_painel_page.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/platform_model.h"

Q_LOGGING_CATEGORY(lcMain, "ondaro.main")

namespace {

// A placeholder main window until the application shell exists.
std::unique_ptr<QWidget> buildWindow(WindowContext& ctx)
{
    auto window = std::make_unique<QWidget>();
    ctx.attach(window.get());
    QString title = QStringLiteral("Ondaro-Tecnico");
    QString text;
    try {
        title = ctx.engine().mainGetAppNameSync();
        text = ctx.platformFFI().translate(QStringLiteral("engine_ready_tip"), ctx.localeName());
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    }
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(new QLabel(text, window.get()));
    // The "Atendimentos" console, shown here until the main window's tab host takes it.
    layout->addWidget(new OndaroPainelPage(ctx.odApi(), window.get()), 1);
    window->resize(1000, 680);
    return window;
}

QCoro::Task<void> start(WindowContext& ctx, std::unique_ptr<QWidget>& window, bool quitAtOnce)
{
    try {
        co_await ctx.platformFFI().init(QStringLiteral("main"));
    } catch (const std::exception& e) {
        qCCritical(lcMain) << "cannot open the engine:" << e.what();
        QCoreApplication::exit(1);
        co_return;
    }
    window = buildWindow(ctx);
    window->show();
    if (quitAtOnce) {
        QCoreApplication::quit();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool quitAtOnce = app.arguments().contains(QStringLiteral("--smoke-test"));

    WindowContext ctx(0, QStringLiteral("main"));
    std::unique_ptr<QWidget> window;
    // Started from the event loop, so quitting works however quickly the start-up ends.
    QTimer::singleShot(0, &app, [&] { start(ctx, window, quitAtOnce); });
    return app.exec();
}
