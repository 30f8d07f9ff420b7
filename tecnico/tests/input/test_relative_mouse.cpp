// Relative mouse mode against the stand-in with a fake window: enabling, toggles, movement
// batching and edge recentring, the Ctrl+Alt exit, buttons, failed warps and the engine's exit.
#include <gtest/gtest.h>

#include "input_fixture.h"
#include "qt_printers.h"

using namespace inputtest;
using Kind = UiKeyEvent::Kind;
using Messages = std::vector<std::string>;

namespace {

// The marker sent on enabling: mode 1 together with a zero relative move.
const std::string kEnable = R"({"relative_mouse_mode":"1","type":"move_relative","x":"0","y":"0"})";
const std::string kOff = R"({"relative_mouse_mode":"0"})";

// Builds the move message; its spacing differs from the wheel and trackpad messages, and the tests
// compare it as an exact string.
std::string move(int x, int y)
{
    return R"({"type":"move_relative","x":")" + std::to_string(x) + R"(","y":")" + std::to_string(y) + R"("})";
}

// Relative mode on over a 400 × 300 image region whose top-left is (50, 40) in the window.
void enable(Fixture& f)
{
    // The image size must be set first, since without it enabling is refused with a not-ready
    // toast.
    f.input->updateImageWidgetSize({400, 300});
    ASSERT_TRUE(f.input->setRelativeMouseMode(true));
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.input->relativeMouseMode.value(); }));
    // Sets the region origin; from then on the lock centre is taken from it instead of from the
    // frame.
    f.input->relativeMouse().updatePointerRegionTopLeftGlobal({250, 190}, {200, 150});
    // Entering the view engages the lock, and clear then drops the enabling marker so tests see
    // only what follows.
    f.input->enterOrLeave(true);
    f.clear();
}

} // namespace

TEST(RelativeMouse, SupportAndRefusals)
{
    struct Case {
        const char* name;
        std::optional<QString> platform;
        QString version;
        bool supported;
    };
    // Windows and Mac OS peers from 1.4.5 are supported; an older or empty version, or the Linux
    // peer, is not.
    const Case cases[] = {
        {"Windows 1.4.5", QStringLiteral("Windows"), QStringLiteral("1.4.5"), true},
        {"older", QStringLiteral("Windows"), QStringLiteral("1.4.4"), false},
        {"empty version", QStringLiteral("Windows"), QString(), false},
        {"Linux", QStringLiteral("Linux"), QStringLiteral("1.4.6"), false},
        {"Mac OS", QStringLiteral("Mac OS"), QStringLiteral("1.5.0"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.bundle->platform = c.platform;
        f.bundle->version = c.version;
        EXPECT_EQ(f.input->isRelativeMouseModeSupported(), c.supported);
    }

    Fixture f;
    // No image region yet, then an unsupported peer: refused with a toast.
    EXPECT_FALSE(f.input->setRelativeMouseMode(true));
    f.input->updateImageWidgetSize({400, 300});
    f.bundle->version = QStringLiteral("1.4.4");
    // The version check comes after the region check, and each of these two refusals adds its own
    // toast.
    EXPECT_FALSE(f.input->setRelativeMouseMode(true));
    EXPECT_EQ(f.fakeWindow->toasts,
              (QStringList{QStringLiteral("Relative mouse mode is not ready yet. Try again in a moment."),
                           QStringLiteral("The remote computer does not support relative mouse mode.")}));
    // No permission, or a camera view: refused silently.
    f.bundle->version = QStringLiteral("1.4.5");
    f.bundle->keyboard = false;
    // Permission and camera refusals add no toast and send no marker.
    EXPECT_FALSE(f.input->setRelativeMouseMode(true));
    f.bundle->keyboard = true;
    f.bundle->camera = true;
    EXPECT_FALSE(f.input->setRelativeMouseMode(true));
    EXPECT_EQ(f.fakeWindow->toasts.size(), 2);
    EXPECT_TRUE(f.mouse().empty());
}

TEST(RelativeMouse, EnablingCompletesWithTipMarkerAndWindowState)
{
    Fixture f;
    f.input->updateImageWidgetSize({400, 300});
    EXPECT_TRUE(f.input->setRelativeMouseMode(true));
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.input->relativeMouseMode.value(); }));
    EXPECT_EQ(f.fakeWindow->toasts, QStringList{QStringLiteral("Press Ctrl+Alt to leave relative mouse mode.")});
    EXPECT_EQ(f.mouse(), Messages{kEnable});
    EXPECT_TRUE(f.window.ctx.stateGlobal().relativeMouseMode(f.bundle->peer));
    // Without a region origin the centre is the frame's.
    EXPECT_EQ(f.input->relativeMouse().pointerLockCenter(), QPointF(600, 450));

    // Off: the marker, and the window state follows; disposing forgets the peer.
    f.clear();
    EXPECT_TRUE(f.input->setRelativeMouseMode(false));
    EXPECT_EQ(f.mouse(), Messages{kOff});
    EXPECT_FALSE(f.window.ctx.stateGlobal().relativeMouseMode(f.bundle->peer));
    // A disable request while off still sends the marker, even without permission.
    f.bundle->keyboard = false;
    f.input->setRelativeMouseMode(false);
    EXPECT_EQ(f.mouse(), (Messages{kOff, kOff}));
    f.input->disposeRelativeMouseMode();
    EXPECT_FALSE(f.window.ctx.stateGlobal().relativeMouseModeByPeer().contains(f.bundle->peer));
}

TEST(RelativeMouse, EnablingWithoutAWindowComesOnAndTurnsOffAtTheFirstMove)
{
    Fixture f;
    f.fakeWindow->id.reset();
    f.input->updateImageWidgetSize({400, 300});
    EXPECT_TRUE(f.input->setRelativeMouseMode(true));
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.input->relativeMouseMode.value(); }));
    f.clear();
    // The move returns true, yet the mode goes off and only the off marker is sent.
    EXPECT_TRUE(f.input->relativeMouse().handleRelativeMouseMove({10, 10}));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !f.input->relativeMouseMode.value(); }));
    EXPECT_EQ(f.mouse(), Messages{kOff});
}

TEST(RelativeMouse, TogglesCloserThan150MsAreIgnored)
{
    Fixture f;
    f.input->updateImageWidgetSize({400, 300});
    // The first toggle is accepted and the second, 100 ms later, is ignored. The third, 200 ms
    // after the first, goes through, so an ignored toggle does not restart the 150 ms window.
    f.input->toggleRelativeMouseMode();
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.input->relativeMouseMode.value(); }));
    f.advance(100);
    f.input->toggleRelativeMouseMode();
    EXPECT_TRUE(f.input->relativeMouseMode.value());
    f.advance(100);
    f.input->toggleRelativeMouseMode();
    EXPECT_FALSE(f.input->relativeMouseMode.value());
}

TEST(RelativeMouse, MovementIsBatchedEvery16MsAndRecentredNearTheEdges)
{
    Fixture f;
    enable(f);
    auto& rel = f.input->relativeMouse();
    // The engage step warps the cursor; its echo only updates the position.
    ASSERT_TRUE(testsupport::spinUntil([&] { return rel.cursorClipActive(); }));
    // The lock centre is the window origin plus the region origin, with the 30-pixel title bar
    // added on y: (100 + 250, 50 + 30 + 190) = (350, 270).
    EXPECT_EQ(rel.pointerLockCenter(), QPointF(100 + 250, 50 + 30 + 190));
    // The warp's echo, then fractions carried and whole pixels batched.
    for (const QPointF p : {QPointF(200, 150), QPointF(200.5, 150), QPointF(201.25, 150), QPointF(211.25, 145),
                            QPointF(221.25, 140)}) {
        EXPECT_TRUE(rel.handleRelativeMouseMove(p));
    }
    EXPECT_TRUE(f.mouse().empty());
    f.advance(15);
    EXPECT_TRUE(f.mouse().empty());
    f.advance(1);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !f.mouse().empty(); }));
    EXPECT_EQ(f.mouse(), Messages{move(21, -10)});

    // 19 pixels from the left edge of 400 × 300 (threshold 30): recentred after the next flush,
    // and the warp's echo is not sent.
    f.clear();
    // From 221.25 to 19 is -202.25, plus the carried 0.25, giving -202; y stays at 140.
    rel.handleRelativeMouseMove({19, 140});
    f.advance(16);
    // The warp follows the send's completion.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !f.window.overrides.calls("main_set_cursor_position").empty(); }));
    EXPECT_EQ(f.mouse(), Messages{move(-202, 0)});
    // The warp goes to the lock centre (350, 270); the next move to (200, 150) is its echo, so the
    // record still holds only the one move.
    EXPECT_EQ(f.window.overrides.calls("main_set_cursor_position").back(), (std::vector<std::string>{"350", "270"}));
    rel.handleRelativeMouseMove({200, 150});
    f.advance(16);
    EXPECT_EQ(f.mouse().size(), 1u);
}

TEST(RelativeMouse, EdgeThresholdIsATenthOfTheShorterSideWithin20And100)
{
    // A tenth of the shorter side clamped to 20–100: 300 gives 30, 100 gives 10 raised to 20, and
    // 1500 gives 150 lowered to 100.
    EXPECT_EQ(relative_mouse::edgeThreshold({400, 300}), 30);
    EXPECT_EQ(relative_mouse::edgeThreshold({100, 100}), 20);
    EXPECT_EQ(relative_mouse::edgeThreshold({2000, 1500}), 100);
    // Strictly inside the threshold only.
    EXPECT_TRUE(relative_mouse::nearEdge({29.9, 150}, {400, 300}));
    EXPECT_FALSE(relative_mouse::nearEdge({30, 150}, {400, 300}));
    // (370, 270) is exactly 30 from the right and bottom edges, so not near; 270.1 is 29.9 from
    // the bottom.
    EXPECT_FALSE(relative_mouse::nearEdge({370, 270}, {400, 300}));
    EXPECT_TRUE(relative_mouse::nearEdge({200, 270.1}, {400, 300}));
}

TEST(RelativeMouse, ButtonsWithOneButtonOnly)
{
    Fixture f;
    enable(f);
    auto& rel = f.input->relativeMouse();
    f.input->modifiers.shift = true;
    // Button values 1 and 16 go as left and forward with the held Shift; 3, two buttons at once,
    // and a mousemove send nothing.
    testsupport::waitForTask(rel.sendRelativeMouseButton(QStringLiteral("mousedown"), 1));
    testsupport::waitForTask(rel.sendRelativeMouseButton(QStringLiteral("mouseup"), 16));
    testsupport::waitForTask(rel.sendRelativeMouseButton(QStringLiteral("mousedown"), 3));
    testsupport::waitForTask(rel.sendRelativeMouseButton(QStringLiteral("mousemove"), 1));
    EXPECT_EQ(f.mouse(), (Messages{R"({"type":"down","buttons":"left","shift":"true"})",
                                   R"({"type":"up","buttons":"forward","shift":"true"})"}));
}

TEST(RelativeMouse, CtrlAltInEitherOrderTurnsTheModeOff)
{
    struct Case {
        const char* name;
        PhysicalKey first;
        LogicalKey firstLogical;
        PhysicalKey second;
        LogicalKey secondLogical;
    };
    const Case cases[] = {
        {"Alt held, then Ctrl", hid::kAltLeft, LogicalKey::altLeft, hid::kControlRight, LogicalKey::controlRight},
        {"Ctrl held, then Alt", hid::kControlLeft, LogicalKey::controlLeft, hid::kAltRight, LogicalKey::altRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        enable(f);
        // The first key is sent to the peer and alone leaves the mode on. The second turns it off
        // without being sent, and the off marker carries the first key's modifier.
        f.input->handleKeyEvent(key(Kind::down, c.first, {}, c.firstLogical));
        EXPECT_TRUE(f.input->relativeMouseMode.value());
        f.input->handleKeyEvent(key(Kind::down, c.second, {}, c.secondLogical));
        EXPECT_FALSE(f.input->relativeMouseMode.value());
        // The second key was consumed; the first went to the peer and is not released.
        const auto keys = f.calls("session_handle_ui_key_event");
        ASSERT_EQ(keys.size(), 1u);
        // The usage argument is the low 16 bits of the physical key.
        EXPECT_EQ(keys[0][1], std::to_string(c.first & 0xFFFF));
        EXPECT_EQ(f.mouse().back(), R"({"relative_mouse_mode":"0",)" +
                                        std::string(c.first == hid::kAltLeft ? R"("alt":"true"})" : R"("ctrl":"true"})"));
    }
    Fixture alone;
    enable(alone);
    // Ctrl alone is sent and leaves the mode on.
    alone.input->handleKeyEvent(key(Kind::down, hid::kControlLeft, {}, LogicalKey::controlLeft));
    EXPECT_TRUE(alone.input->relativeMouseMode.value());
    EXPECT_EQ(alone.calls("session_handle_ui_key_event").size(), 1u);
}

TEST(RelativeMouse, ThreeFailedWarpsTurnTheModeOffWithATip)
{
    Fixture f;
    // Every cursor warp now reports failure.
    f.warpAnswer = false;
    enable(f);
    f.fakeWindow->toasts.clear();
    // With warps failing, the mode is still on after 100 ms and off by 200 ms, with one toast and
    // only the off marker sent.
    f.input->relativeMouse().handleRelativeMouseMove({200, 150});
    f.advance(100);
    EXPECT_TRUE(f.input->relativeMouseMode.value());
    f.advance(100);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !f.input->relativeMouseMode.value(); }));
    EXPECT_EQ(f.fakeWindow->toasts, QStringList{QStringLiteral("The cursor could not be locked; relative mouse mode was turned off.")});
    EXPECT_EQ(f.mouse(), Messages{kOff});
}

TEST(RelativeMouse, TheEnginesExitReleasesEveryModifierFirst)
{
    Fixture f;
    // Off: nothing.
    f.input->exitRelativeMouseModeWithKeyRelease();
    EXPECT_TRUE(f.calls("session_input_key").empty());
    EXPECT_TRUE(f.mouse().empty());

    enable(f);
    f.input->modifiers.ctrl = true;
    // With Control marked held, the exit sends up events for both sides of Control, Alt, Shift and
    // Meta in that order, each with six false flags. It then clears the flag, turns the mode off
    // and sends the off marker.
    f.input->exitRelativeMouseModeWithKeyRelease();
    const auto keys = f.calls("session_input_key");
    std::vector<std::string> names;
    for (const auto& k : keys) {
        names.push_back(k.at(0));
        EXPECT_EQ(std::vector<std::string>(k.begin() + 1, k.end()),
                  (std::vector<std::string>{"false", "false", "false", "false", "false", "false"}));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Control_L", "Control_R", "Alt_L", "Alt_R", "Shift_L", "Shift_R",
                                               "Meta_L", "Meta_R"}));
    EXPECT_FALSE(f.input->modifiers.ctrl);
    EXPECT_FALSE(f.input->relativeMouseMode.value());
    EXPECT_EQ(f.mouse(), Messages{kOff});
}

TEST(RelativeMouse, AFailedMovementSendTurnsTheModeOff)
{
    Fixture f;
    enable(f);
    auto& rel = f.input->relativeMouse();
    // The first move is the warp's echo; the second would be sent at the next 16 ms flush, where
    // the forced failure of session_send_mouse turns the mode off.
    rel.handleRelativeMouseMove({200, 150});
    testsupport::StandIn::failFunction("session_send_mouse", "UNAVAILABLE", "gone");
    rel.handleRelativeMouseMove({205, 150});
    f.advance(16);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !f.input->relativeMouseMode.value(); }));
    // Undoes the forced failure so it does not reach later tests.
    testsupport::StandIn::reset();
}
