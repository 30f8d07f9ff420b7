// GoogleTest main for tests that need Qt: one offscreen QApplication for the whole binary, and
// a private config folder for the stand-in engine.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The stand-in engine keeps its stores here, never in the user's own folder.
    QTemporaryDir engineConfig;
    qputenv("ONDARO_CONFIG_DIR", engineConfig.path().toUtf8());
    qunsetenv("ONDARO_ENGINE_SCENARIO");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
