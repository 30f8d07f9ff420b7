#include <QApplication>
#include <QLabel>
#include <QLibrary>
#include <QLoggingCategory>
#include <QVBoxLayout>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/native_model.h"

Q_LOGGING_CATEGORY(lcMain, "ondaro.main")

namespace {

QCoro::Task<void> startEngine(WindowContext& ctx, const QString& documents)
{
    auto& engine = ctx.engine();
    co_await engine.mainDeviceId(QStringLiteral("unknown"));
    co_await engine.mainDeviceName(QStringLiteral("unknown"));
    co_await engine.mainSetHomeDir();
    co_await engine.mainInit(documents);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool quitAtOnce = app.arguments().contains(QStringLiteral("--smoke-test"));

    std::shared_ptr<QLibrary> library;
    try {
        library = openEngineLibrary();
    } catch (const std::exception& e) {
        qCCritical(lcMain) << "cannot open the engine:" << e.what();
        return 1;
    }

    WindowContext ctx(0, QStringLiteral("main"));
    auto& engine = ctx.createEngineApi(talvoren::TalvorenWire::libraryLookup(library));

    QWidget window;
    ctx.attach(&window);
    window.setWindowTitle(engine.mainGetAppNameSync());
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(engine.translate(QStringLiteral("engine_ready_tip"), QStringLiteral("en")), &window);
    layout->addWidget(label);
    window.resize(480, 200);
    window.show();

    startEngine(ctx, QString()).then([] {}, [](const std::exception& e) {
        qCWarning(lcMain) << "initialize failed:" << e.what();
    });

    if (quitAtOnce) {
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return app.exec();
}
