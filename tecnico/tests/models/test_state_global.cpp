// The per-window state: full screen, maximised, edges, input source and per-peer memories.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "common/platform_info.h"
#include "common/window_context.h"
#include "engine_overrides.h"
#include "generated_bridge/talvoren_impl.h"
#include "log_capture.h"
#include "common/platform_model.h"
#include "common/state_model.h"
#include "qt_printers.h"
#include "standin.h"
#include "standin_window.h"
#include "wait_for.h"

using testsupport::EngineOverrides;
using testsupport::LogCapture;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

struct RecordingOperations final : WindowOperations {
    void setFullscreen(int windowId, bool fullscreen) override { requests.emplace_back(windowId, fullscreen); }
    std::vector<std::pair<int, bool>> requests;
};

class StateGlobalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto ops = std::make_unique<RecordingOperations>();
        operations = ops.get();
        state().setWindowOperations(std::move(ops));
    }
    StateGlobal& state() { return ctx.stateGlobal(); }

    std::string engineInputSource = "Input source 1";
    // The overrides make main_get_input_source answer with whatever engineInputSource holds when
    // it is called, so a test can change the engine's answer midway; main_set_input_source is only
    // watched, which records its calls. engineInputSource is declared above window, so it already
    // exists when window is constructed.
    testsupport::StandInWindow window{"{}", [this](EngineOverrides& o) {
        o.answer("main_get_input_source", [this](const auto&) { return dz::Value(engineInputSource); });
        o.watch("main_set_input_source");
    }};
    // These references bind into window's members, so they must stay declared after window.
    EngineOverrides& overrides = window.overrides;
    WindowContext& ctx = window.ctx;
    // Non-owning pointer set in SetUp, kept so tests can read the recorded requests after
    // ownership of the recorder has moved into the state.
    RecordingOperations* operations = nullptr;
};

} // namespace

// A new state has no window id (-1), is windowed, shows a 28-pixel tab bar, has a 5-pixel resize
// edge and no border, and its service is not ready yet.
TEST_F(StateGlobalTest, StartsAsAWindowedTabbedWindow)
{
    EXPECT_EQ(&ctx.stateGlobal(), &state()) << "one instance per window";
    EXPECT_EQ(state().windowId(), -1);
    EXPECT_FALSE(state().fullscreen());
    EXPECT_FALSE(state().isMaximized());
    EXPECT_FALSE(state().isMinimized());
    EXPECT_TRUE(state().showTabBar());
    EXPECT_EQ(state().tabBarHeight(), 28.0);
    EXPECT_EQ(state().resizeEdgeSize(), 5.0);
    EXPECT_EQ(state().windowBorderWidth(), 0.0);
    EXPECT_EQ(state().svcStatus(), StateGlobal::SvcStatus::notReady);
    EXPECT_EQ(state().videoConnCount(), 0);
    EXPECT_EQ(state().updateUrl(), "");
    // A second context (id 1) gets its own StateGlobal, so state is never shared between windows.
    WindowContext other(1, QStringLiteral("remote"));
    EXPECT_NE(&other.stateGlobal(), &state()) << "windows never share it";
}

// With window id 3, entering full screen hides the tab bar, sets its height and the resize edge to
// 0, sends exactly one request {3, true} and logs one line. Repeating the same value is a no-op:
// no second request, and each signal fires only once.
TEST_F(StateGlobalTest, FullscreenChangesOnceAndAsksTheWindow)
{
    state().setWindowId(3);
    QSignalSpy fullscreen(&state(), &StateGlobal::fullscreenChanged);
    QSignalSpy tabBar(&state(), &StateGlobal::showTabBarChanged);
    QSignalSpy height(&state(), &StateGlobal::tabBarHeightChanged);
    LogCapture log("ondaro.state");

    state().setFullscreen(true);
    EXPECT_TRUE(state().fullscreen());
    EXPECT_FALSE(state().showTabBar());
    EXPECT_EQ(state().resizeEdgeSize(), 0.0);
    EXPECT_EQ(state().tabBarHeight(), 0.0);
    EXPECT_EQ(operations->requests, (std::vector<std::pair<int, bool>>{{3, true}}));
    EXPECT_EQ(log.lines(), QStringList{"fullscreen: true, resizeEdgeSize: 0.0"});

    state().setFullscreen(true);
    EXPECT_EQ(operations->requests.size(), 1u) << "a second call with true does nothing";
    EXPECT_EQ(fullscreen.count(), 1);
    EXPECT_EQ(tabBar.count(), 1);
    EXPECT_EQ(height.count(), 1);

    // A caller that changed the window itself only updates the state.
    state().setFullscreen(false, /*procWnd=*/false);
    // Leaving full screen brings back the 28-pixel tab bar and the 5-pixel edge, and adds no
    // request because procWnd is false.
    EXPECT_TRUE(state().showTabBar());
    EXPECT_EQ(state().resizeEdgeSize(), 5.0);
    EXPECT_EQ(state().tabBarHeight(), 28.0);
    EXPECT_EQ(operations->requests.size(), 1u);
}

// While in full screen, setMaximized(true) is dropped: the flag stays false and no signal fires.
TEST_F(StateGlobalTest, MaximisedIsIgnoredWhileFullscreen)
{
    state().setFullscreen(true);
    QSignalSpy maximized(&state(), &StateGlobal::isMaximizedChanged);
    state().setMaximized(true);
    EXPECT_FALSE(state().isMaximized());
    EXPECT_EQ(maximized.count(), 0);

    state().setFullscreen(false);
    EXPECT_EQ(state().resizeEdgeSize(), 5.0);
    // Once windowed again, maximising takes the resize edge from 5 to 0, and the border width
    // stays 0.
    state().setMaximized(true);
    EXPECT_TRUE(state().isMaximized());
    EXPECT_EQ(state().resizeEdgeSize(), 0.0);
    EXPECT_EQ(state().windowBorderWidth(), 0.0);
    // Leaving full screen while maximised keeps the edge of the maximised window.
    state().setFullscreen(true);
    state().setFullscreen(false);
    // The edge goes back to the maximised value (0), not the windowed value (5).
    EXPECT_EQ(state().resizeEdgeSize(), 0.0);
    state().setMaximized(false);
    EXPECT_EQ(state().resizeEdgeSize(), 5.0);
    // Two signals: one for becoming maximised and one for leaving it, with none from the ignored
    // call earlier.
    EXPECT_EQ(maximized.count(), 2);
}

// The first read asks the engine and caches the answer, so a later change on the engine side stays
// unseen. Only force=true asks again, which raises the call count to 2; isInputSourceUi(ctx) is
// true only after that forced read.
TEST_F(StateGlobalTest, InputSourceIsAskedOnceUntilForced)
{
    EXPECT_EQ(state().getInputSource(), "Input source 1");
    engineInputSource = "Input source 2";
    EXPECT_EQ(state().getInputSource(), "Input source 1");
    EXPECT_EQ(overrides.calls("main_get_input_source").size(), 1u);
    EXPECT_FALSE(isInputSourceUi(ctx));
    EXPECT_EQ(state().getInputSource(/*force=*/true), "Input source 2");
    EXPECT_EQ(overrides.calls("main_get_input_source").size(), 2u);
    EXPECT_TRUE(isInputSourceUi(ctx));
}

TEST_F(StateGlobalTest, SettingTheInputSourceReadsItBack)
{
    // An empty answer lets the set call finish without error.
    overrides.answer("main_set_input_source", [](const auto&) { return dz::Value(); });
    const QUuid session = QUuid::createUuid();
    engineInputSource = "Input source 2";
    // waitForTask blocks until the returned task is done, so the call records below are complete.
    waitForTask(state().setInputSource(session, "Input source 2"));
    const auto& sets = overrides.calls("main_set_input_source");
    ASSERT_EQ(sets.size(), 1u);
    // The session goes to the engine as its UUID string without braces, followed by the source
    // name.
    EXPECT_EQ(sets[0], (std::vector<std::string>{session.toString(QUuid::WithoutBraces).toStdString(), "Input source 2"}));
    // After setting, the state reads the source back once from the engine to update inputSource().
    EXPECT_EQ(overrides.calls("main_get_input_source").size(), 1u);
    EXPECT_EQ(state().inputSource(), "Input source 2");
}

// Each setter emits only on a real change. Relative mouse mode is false for an unknown peer.
// Setting "456" to false still counts as a change and adds an entry, so the mouse spy sees 2
// signals: "123" becoming true and "456" being added.
TEST_F(StateGlobalTest, ObservableFieldsSignalOnlyChanges)
{
    QSignalSpy status(&state(), &StateGlobal::svcStatusChanged);
    QSignalSpy count(&state(), &StateGlobal::videoConnCountChanged);
    QSignalSpy url(&state(), &StateGlobal::updateUrlChanged);
    QSignalSpy mouse(&state(), &StateGlobal::relativeMouseModeChanged);
    state().setSvcStatus(StateGlobal::SvcStatus::ready);
    state().setSvcStatus(StateGlobal::SvcStatus::ready);
    state().setVideoConnCount(2);
    state().setUpdateUrl("https://example.com/release");
    state().setUpdateUrl("https://example.com/release");
    EXPECT_FALSE(state().relativeMouseMode("123"));
    state().setRelativeMouseMode("123", true);
    state().setRelativeMouseMode("123", true);
    state().setRelativeMouseMode("456", false);
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(url.count(), 1);
    EXPECT_EQ(mouse.count(), 2);
    EXPECT_TRUE(state().relativeMouseMode("123"));
    EXPECT_EQ(state().relativeMouseModeByPeer(), (QVariantMap{{"123", true}, {"456", false}}));
    // Reading through the Qt property system checks that videoConnCount is exposed as a property.
    EXPECT_EQ(state().property("videoConnCount").toInt(), 2);
}

// Resolutions are remembered per peer and per display index. Storing nullopt reads back the same
// as never storing, and a reset clears every display of that peer.
TEST_F(StateGlobalTest, ResolutionMemoryPerPeerAndDisplay)
{
    EXPECT_EQ(state().getLastResolutionGroupValue("123", 0), std::nullopt);
    state().setLastResolutionGroupValue("123", 0, "1920x1080");
    state().setLastResolutionGroupValue("123", 1, std::nullopt);
    EXPECT_EQ(state().getLastResolutionGroupValue("123", 0), std::optional<QString>("1920x1080"));
    EXPECT_EQ(state().getLastResolutionGroupValue("123", 1), std::nullopt);
    EXPECT_EQ(state().getLastResolutionGroupValue("123", 2), std::nullopt);
    EXPECT_EQ(state().getLastResolutionGroupValue("456", 0), std::nullopt);
    state().resetLastResolutionGroupValues("123");
    EXPECT_EQ(state().getLastResolutionGroupValue("123", 0), std::nullopt);
}

// OwnWindowOperations acts on whatever widget is attached to the context. With nothing attached,
// the call has no effect. After attaching, leaving full screen brings back the maximised state the
// widget had before.
TEST(OwnWindowOperations, TheAttachedWindowGoesFullscreenAndBack)
{
    WindowContext ctx(0, QStringLiteral("main"));
    OwnWindowOperations none(ctx);
    none.setFullscreen(-1, true); // nothing attached: nothing happens

    QWidget window;
    ctx.attach(&window);
    window.show();
    window.setWindowState(Qt::WindowMaximized);
    ctx.stateGlobal().setFullscreen(true);
    EXPECT_TRUE(window.windowState() & Qt::WindowFullScreen);
    ctx.stateGlobal().setFullscreen(false);
    EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
}
