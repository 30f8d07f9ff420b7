// The input model against the stand-in: keys through every gate of the key path, entering and
// leaving the view, the HID taps, the wheel, trackpad pans and pinches and their fling.
#include <gtest/gtest.h>

#include "input_fixture.h"
#include "models/ffi_bundle.h"
#include "qt_printers.h"

using namespace inputtest;
using Kind = UiKeyEvent::Kind;
using Calls = std::vector<std::vector<std::string>>;

namespace {
// The low 16 bits of these usages are what the key path sends as the usage, so kA goes as 4 and
// kVolumeUp as 0xE9, that is 233.
constexpr PhysicalKey kA = 0x70004;
constexpr PhysicalKey kVolumeUp = 0xC00E9;
} // namespace

TEST(InputModelKeys, KeysGoAsCharacterUsageAndLockModes)
{
    Fixture f;
    // Caps and Num Lock together give lock mode 6, the third argument of every key sent here.
    f.locks = {.capsLock = true, .numLock = true};
    f.input->handleKeyEvent(key(Kind::down, kA, QStringLiteral("a")));
    f.input->handleKeyEvent(key(Kind::repeat, kA, QStringLiteral("a")));
    f.input->handleKeyEvent(key(Kind::up, kA, QStringLiteral("a")));
    f.input->handleKeyEvent(key(Kind::down, kVolumeUp));
    // Either GUI key is never sent, neither down nor up.
    f.input->handleKeyEvent(key(Kind::down, hid::kMetaLeft, {}, LogicalKey::metaLeft));
    f.input->handleKeyEvent(key(Kind::up, hid::kMetaLeft, {}, LogicalKey::metaLeft));
    f.input->handleKeyEvent(key(Kind::down, hid::kMetaRight, {}, LogicalKey::metaRight));
    // Each call is character, usage, lock modes and down flag; the repeat goes as a second press,
    // the up with false, and the character-less volume key with an empty character and usage 233.
    EXPECT_EQ(f.calls("session_handle_ui_key_event"), (Calls{{"a", "4", "6", "true"},
                                                              {"a", "4", "6", "true"},
                                                              {"a", "4", "6", "false"},
                                                              {"", "233", "6", "true"}}));
}

TEST(InputModelKeys, NoKeyReachesThePeerPastAClosedGate)
{
    struct Case {
        const char* name;
        bool viewOnly;
        bool camera;
        const char* inputSource;
    };
    // Each case closes one gate while keyboard permission is off; the open fixture after the loop
    // shows the same key with permission off still gets through, so only the closed gate stops it.
    const Case cases[] = {
        {"view-only", true, false, "Input source 2"},
        {"camera view", false, true, "Input source 2"},
        {"another input source", false, false, "Input source 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(QString::fromUtf8(c.inputSource));
        f.bundle->viewOnlyFlag = c.viewOnly;
        f.bundle->camera = c.camera;
        // The keyboard permission is not tested on the key path.
        f.bundle->keyboard = false;
        f.input->handleKeyEvent(key(Kind::down, kA, QStringLiteral("a")));
        f.input->handleKeyEvent(key(Kind::up, kA, QStringLiteral("a")));
        EXPECT_TRUE(f.calls("session_handle_ui_key_event").empty());
    }
    Fixture open;
    open.bundle->keyboard = false;
    open.input->handleKeyEvent(key(Kind::down, kA, QStringLiteral("a")));
    EXPECT_EQ(open.calls("session_handle_ui_key_event").size(), 1u);
}

TEST(InputModelKeys, ViewOnlySessionsFireTheirShortcutsLocally)
{
    Fixture f;
    f.bundle->viewOnlyFlag = true;
    // waitForTask blocks until the engine has stored the binding of toggle_chat, so the key
    // presses below see it.
    testsupport::waitForTask(f.window.engine().mainSetLocalOption(
        QStringLiteral("keyboard-shortcuts"),
        QStringLiteral(R"({"enabled":true,"bindings":[{"action":"toggle_chat","key":"tab","mods":["primary"]}]})")));
    // Pressing Ctrl on the shared hardware keyboard, not through the model, is enough for the
    // binding's primary modifier here.
    HardwareKeyboard::of(f.window.ctx).onKeyEvent(key(Kind::down, hid::kControlLeft, {}, LogicalKey::controlLeft));
    f.input->handleKeyEvent(key(Kind::down, 0x7002B));
    f.input->handleKeyEvent(key(Kind::up, 0x7002B));
    // The shortcut fires asynchronously, so the test spins until an action is recorded.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !f.bundle->triggered.isEmpty(); }));
    EXPECT_EQ(f.bundle->triggered, QStringList{QStringLiteral("toggle_chat")});
    EXPECT_TRUE(f.calls("session_handle_ui_key_event").empty());
    // Resets the option so later tests start without the binding.
    testsupport::waitForTask(f.window.engine().mainSetLocalOption(QStringLiteral("keyboard-shortcuts"), QString()));
}

TEST(InputModelKeys, EnteringAndLeavingReleasesHeldModifiers)
{
    Fixture f;
    f.input->handleKeyEvent(key(Kind::down, hid::kControlLeft, {}, LogicalKey::controlLeft));
    EXPECT_TRUE(f.input->modifiers.ctrl);
    f.clear();
    // Leaving sends one up event for the held left Control: usage 224, the low bits of 0x700E0,
    // with lock modes 0. It also empties the modifier state and the release list.
    f.input->enterOrLeave(false);
    EXPECT_FALSE(f.input->modifiers.ctrl);
    EXPECT_TRUE(f.input->modifiers.toReleaseKeys.isEmpty());
    EXPECT_EQ(f.calls("session_handle_ui_key_event"), (Calls{{"", "224", "0", "false"}}));
    // With input source 2 the view is not reported; entering makes the session current.
    EXPECT_TRUE(f.calls("session_enter_or_leave").empty());
    f.input->enterOrLeave(true);
    EXPECT_TRUE(f.input->isPointerInsideImage);
    EXPECT_EQ(f.calls("set_cur_session_id").size(), 1u);
}

TEST(InputModelKeys, OtherInputSourcesReportTheView)
{
    Fixture other(QStringLiteral("Input source 1"));
    // With input source 1 both enter and leave are reported with their direction, while only
    // entering sets the current session.
    other.input->enterOrLeave(true);
    other.input->enterOrLeave(false);
    EXPECT_EQ(other.calls("session_enter_or_leave"), (Calls{{"true"}, {"false"}}));
    EXPECT_EQ(other.calls("set_cur_session_id").size(), 1u);
}

TEST(InputModelKeys, KeyboardModeAndHidTaps)
{
    Fixture f;
    // An empty answer from the engine falls back to the legacy mode.
    f.window.overrides.answer("session_get_keyboard_mode", [](const auto&) { return dz::Value(); });
    testsupport::waitForTask(f.input->updateKeyboardMode());
    EXPECT_EQ(f.input->keyboardMode, QStringLiteral("legacy"));

    // Android "Power": a press and, 100 ms later, a release, even in a view-only session.
    f.bundle->viewOnlyFlag = true;
    f.bundle->keyboard = false;
    auto tap = f.input->onMobilePower();
    EXPECT_EQ(f.calls("session_handle_ui_key_event"), (Calls{{"ui_key", "102", "0", "true"}}));
    // The press is sent at once; the release waits on the virtual clock, so 99 ms sends nothing
    // and the hundredth millisecond does.
    f.advance(99);
    EXPECT_EQ(f.calls("session_handle_ui_key_event").size(), 1u);
    f.advance(1);
    // spinUntil lets the release, queued when the timer fired, reach the record.
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.calls("session_handle_ui_key_event").size() == 2; }));
    EXPECT_EQ(f.calls("session_handle_ui_key_event"),
              (Calls{{"ui_key", "102", "0", "true"}, {"ui_key", "102", "0", "false"}}));
}

TEST(InputModelWheel, OneStepPerEventAndBurstsOnlyForMacPeers)
{
    Fixture f;
    // A 120 delta down gives y -1 and the x-dominant (-40, 10) gives x 1, one step per event on a
    // Windows peer.
    f.input->onPointerSignalImage({0, 120});
    f.input->onPointerSignalImage({-40, 10});
    // The platform is read at each event, so the next events burst as for a Mac OS peer. A 150
    // delta 30 ms after the last wheel event gives -3, and -150 after 60 ms more gives 2.
    f.bundle->platform = QStringLiteral("Mac OS");
    f.advance(30);
    f.input->onPointerSignalImage({0, 150});
    f.advance(60);
    f.input->onPointerSignalImage({0, -150});
    // Entering forgets the last wheel time: no burst after it.
    f.input->enterOrLeave(true);
    f.advance(30);
    f.input->onPointerSignalImage({0, 150});
    EXPECT_EQ(f.mouse(), (std::vector<std::string>{R"({"type": "wheel", "x": "0", "y": "-1"})",
                                                    R"({"type": "wheel", "x": "1", "y": "0"})",
                                                    R"({"type": "wheel", "x": "0", "y": "-3"})",
                                                    R"({"type": "wheel", "x": "0", "y": "2"})",
                                                    R"({"type": "wheel", "x": "0", "y": "-1"})"}));
    f.clear();
    f.bundle->viewOnlyFlag = true;
    // View-only drops wheel events entirely.
    f.input->onPointerSignalImage({0, 120});
    EXPECT_TRUE(f.mouse().empty());
}

TEST(InputModelTrackpad, SpeedFromTheEngine)
{
    Fixture f;
    // The engine's 250 becomes trackpadSpeed 250 and an inner factor of 2.5, the speed over 100.
    f.window.overrides.answer("session_get_trackpad_speed", [](const auto&) { return dz::Value(int32_t(250)); });
    testsupport::waitForTask(f.input->updateTrackpadSpeed());
    EXPECT_EQ(f.input->trackpadSpeed, 250);
    EXPECT_DOUBLE_EQ(f.input->trackpadSpeedInner, 2.5);
}

TEST(InputModelTrackpad, PansAndPinches)
{
    Fixture g;
    g.input->onPointerPanZoomStart({10, 10});
    // (3, 10) is locked to the y axis and sends (0, 10); (0.1, 0.15) sends the minimum step (0,
    // 1); (0.05, 0.08) is below the threshold and sends nothing.
    g.input->onPointerPanZoomUpdate({3, 10}, 1.0);
    g.input->onPointerPanZoomUpdate({0.1, 0.15}, 1.0);
    g.input->onPointerPanZoomUpdate({0.05, 0.08}, 1.0);
    // A pinch step replaces the pan.
    g.input->onPointerPanZoomUpdate({0, 50}, 1.0125);
    EXPECT_EQ(g.mouse(), (std::vector<std::string>{R"({"type": "trackpad", "x": "0", "y": "10"})",
                                                    R"({"type": "trackpad", "x": "0", "y": "1"})"}));
    // The 0.0125 scale change goes on the pointer path as a touch scale of 12, not as a mouse
    // message.
    EXPECT_EQ(g.pointer(), std::vector<std::string>{R"({"k":"touch","v":{"t":"scale","v":12}})"});

    // The end sends pinch 0 even in view-only, and nothing more.
    g.clear();
    g.bundle->viewOnlyFlag = true;
    // In view-only this update sends nothing, so the only message is the end's scale 0.
    g.input->onPointerPanZoomUpdate({0, 50}, 1.0);
    g.input->onPointerPanZoomEnd({0, 0});
    EXPECT_EQ(g.pointer(), std::vector<std::string>{R"({"k":"touch","v":{"t":"scale","v":0}})"});
    EXPECT_TRUE(g.mouse().empty());
}

TEST(InputModelTrackpad, AndroidPeersGetTouchPansOnly)
{
    Fixture f;
    f.bundle->platform = QStringLiteral("Android");
    // Held Ctrl is copied into each touch message.
    f.input->modifiers.ctrl = true;
    f.input->onPointerPanZoomStart({10.7, 20.2});
    // The update is axis-locked to (0, 10) like any other, the 1.5 scale sends no pinch for this
    // peer, and positions are truncated: 10.7 to 10, 20.2 to 20.
    f.input->onPointerPanZoomUpdate({3, 10}, 1.5);
    f.input->onPointerPanZoomEnd({11, 22});
    EXPECT_TRUE(f.mouse().empty());
    EXPECT_EQ(f.pointer(),
              (std::vector<std::string>{R"({"ctrl":"true","k":"touch","v":{"t":"pan_start","v":{"x":10,"y":20}}})",
                                        R"({"ctrl":"true","k":"touch","v":{"t":"pan_update","v":{"x":0,"y":10}}})",
                                        R"({"ctrl":"true","k":"touch","v":{"t":"pan_end","v":{"x":11,"y":22}}})"}));
}

TEST(InputModelTrackpad, FlingDecaysEvery30MsAndStopsWhenAsked)
{
    Fixture f;
    f.input->onPointerPanZoomStart({0, 0});
    // One update of 30 on y sets the velocity the fling starts from; clear drops that update's own
    // step so only fling steps are counted.
    f.input->onPointerPanZoomUpdate({0, 30}, 1.0);
    f.clear();
    f.input->onPointerPanZoomEnd({0, 0});
    EXPECT_TRUE(f.input->flingActive);
    EXPECT_TRUE(f.mouse().empty());
    // No step comes before the first 30 ms tick; the first sends 29 and the next 28, each from the
    // decayed velocity of the step before.
    f.advance(29);
    EXPECT_TRUE(f.mouse().empty());
    f.advance(1);
    EXPECT_EQ(f.mouse(), std::vector<std::string>{R"({"type": "trackpad", "x": "0", "y": "29"})"});
    f.advance(30);
    EXPECT_EQ(f.mouse().back(), R"({"type": "trackpad", "x": "0", "y": "28"})");
    // A hover stops it at the following step, which sends nothing.
    f.input->stopFling = true;
    f.clear();
    f.advance(300);
    EXPECT_TRUE(f.mouse().empty());
    EXPECT_FALSE(f.input->flingActive);

    // A new gesture's end stops the running fling at once, without the clock moving.
    f.input->onPointerPanZoomStart({0, 0});
    f.input->onPointerPanZoomUpdate({0, 30}, 1.0);
    f.input->onPointerPanZoomEnd({0, 0});
    ASSERT_TRUE(f.input->flingActive);
    // Waits out the fling started by the end above; afterwards the flag is down and no further
    // step is sent.
    f.input->waitLastFlingDone();
    EXPECT_FALSE(f.input->flingActive);
    f.clear();
    f.advance(300);
    EXPECT_TRUE(f.mouse().empty());

    // Below 2 × the speed factor no fling starts.
    f.input->onPointerPanZoomStart({0, 0});
    // An update of only 2 on y leaves too little velocity for a fling to start.
    f.input->onPointerPanZoomUpdate({0, 2}, 1.0);
    f.input->onPointerPanZoomEnd({0, 0});
    EXPECT_FALSE(f.input->flingActive);
}

TEST(InputModelBundle, ReadsItsSessionBundle)
{
    testsupport::StandInWindow window;
    // A real session bundle whose inputModel reads session facts from the bundle itself instead of
    // from fakes.
    auto bundle = std::make_unique<FFI>(window.ctx);
    InputModel& input = bundle->inputModel;
    EXPECT_EQ(input.sessionId, bundle->sessionId());
    // A permission the peer has not reported counts as granted.
    EXPECT_TRUE(input.keyboardPerm());
    // Once the peer reports false, the permission is denied.
    bundle->ffiModel.permissions->insert(QStringLiteral("keyboard"), false);
    EXPECT_FALSE(input.keyboardPerm());
    bundle->ffiModel.viewOnly = true;
    bundle->ffiModel.pi.platform = QStringLiteral("Mac OS");
    bundle->ffiModel.pi.version = QStringLiteral("1.4.6");
    // A camera connection type makes isViewCamera true.
    bundle->connType = ConnType::viewCamera;
    EXPECT_TRUE(input.isViewOnly());
    EXPECT_TRUE(input.isViewCamera());
    EXPECT_EQ(input.peerPlatform(), std::optional<QString>(QStringLiteral("Mac OS")));
    EXPECT_EQ(input.peerVersion(), QStringLiteral("1.4.6"));
    // Relative mode mirrors into the window state under the peer id.
    bundle->id = QStringLiteral("777");
    input.relativeMouseMode.setValue(true);
    EXPECT_TRUE(window.ctx.stateGlobal().relativeMouseMode(QStringLiteral("777")));
    // Disposing removes the peer's entry rather than setting it to false.
    input.disposeRelativeMouseMode();
    EXPECT_FALSE(window.ctx.stateGlobal().relativeMouseModeByPeer().contains(QStringLiteral("777")));
}
