// The session's shortcut registry and its triggers.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "models/ffi_bundle.h"
#include "models/key_modifiers.h"
#include "models/local_ui_shortcuts.h"
#include "models/shortcut_model.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "wait_for.h"

namespace {

using testsupport::spinUntil;
using testsupport::waitForTask;

// model is a reference into the bundle built for the window's context. ran records the labels of
// the handlers that ran, in order.
struct Registry : ::testing::Test {
    testsupport::StandInWindow w;
    FFI ffi{w.ctx};
    ShortcutModel& model = ffi.shortcutModel;
    QStringList ran;

    // Each handler made here appends its label and finishes at once, without suspending.
    ShortcutModel::Handler note(const char* what)
    {
        return [this, what]() -> QCoro::Task<void> {
            ran << QString::fromLatin1(what);
            co_return;
        };
    }
    // Five passes of the event loop give queued triggers and their coroutines a chance to
    // complete.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
};

} // namespace

TEST_F(Registry, ATriggerRunsTheHandlerItsRefresherRegistered)
{
    model.register_("toggle_mute", note("old"));
    // The refresher registers a new handler for toggle_mute. Because the trigger runs the
    // refresher before it looks up the handler, "new" runs and "old" never does.
    auto refresher = std::make_shared<const std::function<QCoro::Task<void>()>>([this]() -> QCoro::Task<void> {
        model.register_("toggle_mute", note("new"));
        co_return;
    });
    // One refresher serves both listed actions.
    model.registerRefresher({"toggle_mute", "toggle_chat"}, refresher);
    model.onTriggered("toggle_mute");
    ASSERT_TRUE(spinUntil([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{"new"});
}

TEST_F(Registry, ATriggerWhoseRefresherWasReplacedOrClearedRunsNothing)
{
    // The refresher waits on the window clock's next turn, while the registry changes.
    auto slow = std::make_shared<const std::function<QCoro::Task<void>()>>([this]() -> QCoro::Task<void> {
        // sleep(0) suspends until a later turn of the window clock, which leaves room for the
        // registry to change before the handler is looked up.
        co_await w.ctx.clock().sleep(0);
    });
    model.register_("refresh", note("refresh"));
    model.registerRefresher({"refresh"}, slow);
    model.onTriggered("refresh");
    // The first round clears the registry while the refresher waits, so the pending trigger runs
    // nothing.
    model.clear();
    settle();
    model.register_("refresh", note("refresh"));
    model.registerRefresher({"refresh"}, slow);
    model.onTriggered("refresh");
    // The second round replaces the waiting refresher with a new object of the same content, and
    // that alone voids the pending trigger.
    model.registerRefresher({"refresh"}, std::make_shared<const std::function<QCoro::Task<void>()>>(*slow));
    settle();
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(Registry, NothingIsRegisteredOrRunOnceTheBundleClosed)
{
    testsupport::LogCapture log("ondaro.session");
    model.onTriggered("nope");
    settle();
    // An action with no handler only produces a log line under the captured category.
    EXPECT_EQ(log.startingWith("shortcut_triggered"), QStringList{"shortcut_triggered: no handler for nope"});

    // A throwing handler is caught and logged once, with its what() text.
    model.register_("boom", ShortcutModel::Handler([]() -> QCoro::Task<void> {
                        throw std::runtime_error("bad");
                        co_return;
                    }));
    model.onTriggered("boom");
    settle();
    EXPECT_TRUE(log.startingWith("shortcut_triggered: handler failed for boom: bad").size() == 1);

    model.register_("refresh", note("refresh"));
    // Once closed, onTriggered runs nothing and register_ is ignored, as hasHandler shows.
    ffi.closed = true;
    model.onTriggered("refresh");
    model.register_("later", note("later"));
    settle();
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_FALSE(model.hasHandler("later"));
}

TEST_F(Registry, AViewOnlyControlTabReachesTheBundleThroughTheDispatcherAtKeyUp)
{
    // Binds primary+tab to switch_tab_next in the option that the UI shortcut matching reads.
    waitForTask(w.engine().mainSetLocalOption(
        "keyboard-shortcuts", R"({"enabled":true,"bindings":[{"action":"switch_tab_next","key":"tab","mods":["primary"]}]})"));
    model.register_("switch_tab_next", note("next"));
    // localShortcutActionCallback sends what the dispatcher fires to the bundle's model.
    LocalUiShortcutDispatcher dispatcher(w.ctx, localShortcutActionCallback(&ffi));
    // Left Control plus the same code used as the event's key, so the key being dispatched is
    // itself in the held set.
    const HardwareKeyboardState ctrl{{hid::kControlLeft, 0x7002B}, false};
    UiKeyEvent tab;
    tab.physicalKey = 0x7002B;
    // The down is consumed, but switch_tab_next is a key-up action, so nothing runs until the up.
    tryDispatchUiShortcut(w.ctx, dispatcher, tab, ctrl, false, true);
    settle();
    EXPECT_TRUE(ran.isEmpty()) << "a tab switch fires at the key-up";
    tab.kind = UiKeyEvent::Kind::up;
    EXPECT_TRUE(dispatcher.tryDispatch(tab));
    ASSERT_TRUE(spinUntil([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{"next"});

    // Leaving the view of a closed bundle voids what the dispatcher still had.
    tab.kind = UiKeyEvent::Kind::down;
    tryDispatchUiShortcut(w.ctx, dispatcher, tab, ctrl, false, true);
    KeyModifiers modifiers;
    modifiers.ctrl = true;
    ffi.closed = true;
    // resetModifiers on a closed bundle clears ctrl and voids the key-up that the dispatcher
    // recorded. The up is still consumed, but "next" does not run a second time.
    resetModifiers(modifiers, &dispatcher, ffi.closed);
    EXPECT_FALSE(modifiers.ctrl);
    tab.kind = UiKeyEvent::Kind::up;
    EXPECT_TRUE(dispatcher.tryDispatch(tab));
    settle();
    EXPECT_EQ(ran, QStringList{"next"});
}
