// GoogleTest main for tests that need Qt: one offscreen QApplication for the whole binary, and
// a private config folder for the stand-in engine.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/detached.h"

namespace {

// What a test left queued (a call or dialog of a window it closed ends on a later turn) runs
// before the next test starts, not inside it, and not never.
class FinishQueuedWork final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { finishQueuedWork(); }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The stand-in engine keeps its stores here, never in the user's own folder.
    QTemporaryDir engineConfig;
    qputenv("ONDARO_CONFIG_DIR", engineConfig.path().toUtf8());
    qunsetenv("ONDARO_ENGINE_SCENARIO");
    // The console keeps its login and reports under these: a user's own (a try-out's login) must
    // not reach a test.
    QTemporaryDir userState;
    qputenv("XDG_STATE_HOME", userState.filePath(QStringLiteral("state")).toUtf8());
    qputenv("XDG_CACHE_HOME", userState.filePath(QStringLiteral("cache")).toUtf8());
    qunsetenv("LOCALAPPDATA");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FinishQueuedWork);
    return RUN_ALL_TESTS();
}
