// The toolbar's pin, collapse and hide: the stored pin's decoding, the pin's stored text, and
// the session's toggles read once.
#include <gtest/gtest.h>

#include "../session_model/bundle_fixture.h"
#include "log_capture.h"
#include "models/session_log.h"
#include "models/toolbar_state.h"

using bundletest::BundleTest;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

class ToolbarStateTest : public BundleTest {
protected:
    void SetUp() override
    {
        // Watched before the first call, so a test can hold it.
        overrides.watch("session_get_toggle_option");
        BundleTest::SetUp();
    }
    void setStoredPin(const QString& text) { waitForTask(ctx().engine().setLocalUiOption(ToolbarState::kPinOption, text)); }
    QString storedPin() { return ctx().engine().getLocalUiOption(ToolbarState::kPinOption); }
};

TEST_F(ToolbarStateTest, StoredPinDecoding)
{
    struct Case {
        const char* name;
        const char* stored;
        bool pin;
        bool logged;
    };
    const Case cases[] = {
        {"empty text", "", false, false},
        {"empty object", "{}", false, false},
        {"pinned", R"({"pin":true})", true, false},
        {"unpinned", R"({"pin":false})", false, false},
        {"pin is a text", R"({"pin":"true"})", false, true},
        {"not JSON", "pin=true", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setStoredPin(QString::fromUtf8(c.stored));
        testsupport::LogCapture log;
        ToolbarState state(ctx().engine());
        EXPECT_EQ(state.pin(), c.pin);
        EXPECT_EQ(log.startingWith("Failed to decode toolbar state ").size(), c.logged ? 1 : 0);
        // Decoding never rewrites what is stored.
        EXPECT_EQ(storedPin(), QString::fromUtf8(c.stored));
    }
}

TEST_F(ToolbarStateTest, SwitchPinStoresTheCompactObjectAndTogglesBack)
{
    setStoredPin(QString());
    ToolbarState state(ctx().engine());
    waitForTask(state.switchPin());
    EXPECT_TRUE(state.pin());
    EXPECT_EQ(storedPin(), R"({"pin":true})");
    waitForTask(state.switchPin());
    EXPECT_FALSE(state.pin());
    EXPECT_EQ(storedPin(), R"({"pin":false})");
    // Another tab's state reads the choice for every session.
    waitForTask(state.switchPin());
    EXPECT_TRUE(ToolbarState(ctx().engine()).pin());
}

TEST_F(ToolbarStateTest, InitReadsTheSessionTogglesOnceAndSwitchesWriteThem)
{
    FFI& ffi = bundle();
    ffi.start("111");
    drain();
    const QUuid sid = ffi.sessionId();
    waitForTask(ctx().engine().sessionToggleOption(sid, QStringLiteral("hide-toolbar")));

    ToolbarState state(ctx().engine());
    overrides.clearCalls();
    QCoro::Task<void> first = state.init(sid);
    // The engine answers on a later turn: the first read is still waiting here.
    EXPECT_TRUE(state.initializing);
    EXPECT_FALSE(state.initialized.value());
    // A second init while the first waits asks nothing.
    waitForTask(state.init(sid));
    waitForTask(std::move(first));
    EXPECT_TRUE(state.initialized.value());
    EXPECT_FALSE(state.initializing);
    EXPECT_FALSE(state.collapse.value());
    EXPECT_TRUE(state.hide.value());
    EXPECT_EQ(overrides.calls("session_get_toggle_option").size(), 2u);
    waitForTask(state.init(sid));
    EXPECT_EQ(overrides.calls("session_get_toggle_option").size(), 2u);

    state.switchHide(sid);
    state.switchCollapse(sid);
    EXPECT_FALSE(state.hide.value());
    EXPECT_TRUE(state.collapse.value());
    ASSERT_TRUE(spinUntil([&] {
        return !ctx().engine().sessionGetToggleOptionSync(sid, QStringLiteral("hide-toolbar")) &&
               ctx().engine().sessionGetToggleOptionSync(sid, QStringLiteral("collapse_toolbar"));
    }));
}

} // namespace
