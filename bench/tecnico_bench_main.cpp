// One offscreen QApplication for every benchmark, and a private config folder for the stand-in
// engine, as the Qt tests have.
#include <QApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir engineConfig;
    qputenv("ONDARO_CONFIG_DIR", engineConfig.path().toUtf8());
    qunsetenv("ONDARO_ENGINE_SCENARIO");
    // Debug lines per call would be measured with the call.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
