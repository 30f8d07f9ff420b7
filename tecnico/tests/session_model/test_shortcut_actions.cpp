// The session's own shortcut actions on the simulated peer.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "bundle_fixture.h"
#include "common/shared_state.h"
#include "common/state_model.h"
#include "common/widgets/tab_controller.h"
#include "models/chat_model.h"
#include "models/session_shortcut_actions.h"
#include "models/toolbar_state.h"
#include "qt_printers.h"

using bundletest::BundleTest;
using testsupport::spinUntil;
using testsupport::waitForTask;
using testsupport::StandIn;

namespace {

// Each test starts the peer "111". The privacy mode and chat checks look it up by that same id.
class ShortcutActions : public BundleTest {
protected:
    FFI& started() { return BundleTest::started(QStringLiteral("111")); }

    // Triggers the action and lets the engine answer each call of its chain.
    void trigger(FFI& ffi, const char* action)
    {
        ffi.shortcutModel.onTriggered(QString::fromLatin1(action));
        // The engine gets a fixed eight rounds. An action whose chain needs more rounds would
        // leave its last effects unfinished when the assertions run.
        for (int i = 0; i < 8; ++i) {
            drain();
        }
    }

    bool toggle(FFI& ffi, const char* option)
    {
        // Reads the option from the engine synchronously, so it checks what the session reached
        // and not the copy kept in ffiModel.
        return ctx().engine().sessionGetToggleOptionSync(ffi.sessionId(), QString::fromLatin1(option));
    }
};

} // namespace

TEST_F(ShortcutActions, SwitchingDisplaysStepsRoundAndAllGoesToEveryDisplay)
{
    FFI& ffi = started();
    registerSessionShortcutActions(ffi);
    // Three displays at x 0, 16 and 24, so valid indexes run from 0 to 2.
    ffi.ffiModel.pi.displays = {PeerDisplay{0, 0, 16, 8}, PeerDisplay{16, 0, 8, 8}, PeerDisplay{24, 0, 8, 8}};
    ffi.ffiModel.pi.isSupportMultiUiSession = false;
    struct Case {
        const char* action;
        int from;
        int want;
    };
    // next from the last display wraps to 0, and next from -1 (all displays) goes to 0. prev from
    // -1 goes to the last display, 2, and prev from 0 wraps round to 2.
    const Case cases[] = {
        {"switch_display_next", 2, 0},
        {"switch_display_next", -1, 0},
        {"switch_display_prev", -1, 2},
        {"switch_display_prev", 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " from " + std::to_string(c.from));
        ffi.ffiModel.pi.currentDisplay = c.from;
        trigger(ffi, c.action);
        EXPECT_EQ(ffi.ffiModel.pi.currentDisplay, c.want);
        // Each switch also records the chosen index as the user's last selection.
        EXPECT_EQ(ffi.ffiModel.lastSelectedDisplay, std::optional<int>(c.want)) << "the user's choice";
    }
    // "all" needs several UI sessions; one display never switches.
    ffi.ffiModel.pi.currentDisplay = 1;
    // Without multi UI session support, "all" leaves display 1 selected.
    trigger(ffi, "switch_display_all");
    EXPECT_EQ(ffi.ffiModel.pi.currentDisplay, 1);
    ffi.ffiModel.pi.isSupportMultiUiSession = true;
    // With support, "all" selects -1, which is every display.
    trigger(ffi, "switch_display_all");
    EXPECT_EQ(ffi.ffiModel.pi.currentDisplay, -1);
    // With a single display, next has nowhere to go and stays on 0.
    ffi.ffiModel.pi.displays.resize(1);
    ffi.ffiModel.pi.currentDisplay = 0;
    trigger(ffi, "switch_display_next");
    EXPECT_EQ(ffi.ffiModel.pi.currentDisplay, 0);

    // Privacy mode that does not allow switching on this peer holds the display.
    ffi.ffiModel.pi.displays.resize(2);
    // With the virtual display privacy mode set, next on two displays leaves display 0 selected.
    PrivacyModeState::find(ctx(), "111").setValue("privacy_mode_impl_virtual_display");
    trigger(ffi, "switch_display_next");
    EXPECT_EQ(ffi.ffiModel.pi.currentDisplay, 0);
}

TEST_F(ShortcutActions, TabsStepRoundAndTheTabActionsNeedAController)
{
    FFI& ffi = started();
    registerSessionShortcutActions(ffi);
    // Without a tab controller the tab actions are not registered. toggle_toolbar is absent too,
    // because it needs a toolbar, as the toolbar test shows.
    EXPECT_FALSE(ffi.shortcutModel.hasHandler("switch_tab_next"));
    EXPECT_FALSE(ffi.shortcutModel.hasHandler("toggle_toolbar")) << "registered by the toolbar";

    DesktopTabController controller(ctx(), DesktopTabType::remoteScreen);
    for (const char* key : {"111", "222", "333"}) {
        controller.add(TabInfo{.key = key, .label = key});
    }
    // Registering again with a controller adds the tab handlers for the same session.
    registerSessionShortcutActions(ffi, &controller);
    controller.jumpTo(0);
    // prev from the first of three tabs wraps round to index 2.
    trigger(ffi, "switch_tab_prev");
    EXPECT_EQ(controller.selected(), 2);
    // close_tab removes one tab, leaving 2 of 3.
    trigger(ffi, "close_tab");
    EXPECT_EQ(controller.tabs().size(), 2);
}

TEST_F(ShortcutActions, ShowMyCursorAndViewOnly)
{
    FFI& ffi = started();
    registerSessionShortcutActions(ffi);
    // One action turns on both showMyCursor and view-only, and view-only is set both in the model
    // and in the engine's toggle option.
    trigger(ffi, "toggle_show_my_cursor");
    EXPECT_TRUE(ffi.ffiModel.showMyCursor);
    EXPECT_TRUE(toggle(ffi, "view-only")) << "showing my cursor in a controlled session turns view-only on";
    EXPECT_TRUE(ffi.ffiModel.viewOnly);
    // Turning view-only off again does not undo showing my cursor.
    trigger(ffi, "toggle_view_only");
    EXPECT_FALSE(ffi.ffiModel.viewOnly);
    EXPECT_TRUE(ffi.ffiModel.showMyCursor);
}

TEST_F(ShortcutActions, KeyboardModes)
{
    FFI& ffi = started();
    registerSessionShortcutActions(ffi);
    // Reads the session's keyboard mode back from the engine after each action.
    const auto mode = [&] { return waitForTask(ctx().engine().sessionGetKeyboardMode(ffi.sessionId())); };
    waitForTask(ctx().engine().mainSetInputSource(ffi.sessionId(), "Input source 1"));
    // The input source is read back into the global state before any action runs, so the actions
    // see the new source.
    ctx().stateGlobal().getInputSource(true);
    trigger(ffi, "keyboard_mode_translate");
    EXPECT_EQ(mode(), std::optional<QString>("translate"));

    // With the keyboard permission denied, the legacy request is ignored and the mode stays
    // translate.
    ffi.ffiModel.permissions->insert("keyboard", false);
    trigger(ffi, "keyboard_mode_legacy");
    EXPECT_EQ(mode(), std::optional<QString>("translate")) << "without keyboard permission";
    // Cleared so the later cases run with no permission entries.
    ffi.ffiModel.permissions->clear();

    waitForTask(ctx().engine().mainSetInputSource(ffi.sessionId(), "Input source 2"));
    ctx().stateGlobal().getInputSource(true);
    // Under the second input source legacy is refused too, while map is accepted below.
    trigger(ffi, "keyboard_mode_legacy");
    EXPECT_EQ(mode(), std::optional<QString>("translate")) << "toolkit keys take only map here";
    trigger(ffi, "keyboard_mode_map");
    EXPECT_EQ(mode(), std::optional<QString>("map"));
}

TEST_F(ShortcutActions, ReverseWheelAndRelativeMouse)
{
    FFI& ffi = started();
    registerSessionShortcutActions(ffi);
    // Each press flips the engine's value between "Y" and "N".
    trigger(ffi, "toggle_reverse_mouse_wheel");
    EXPECT_EQ(ctx().engine().sessionGetReverseMouseWheelSync(ffi.sessionId()), std::optional<QString>("Y"));
    trigger(ffi, "toggle_reverse_mouse_wheel");
    EXPECT_EQ(ctx().engine().sessionGetReverseMouseWheelSync(ffi.sessionId()), std::optional<QString>("N"));
    // In view-only the toggle is ignored and the value stays "N".
    ffi.ffiModel.viewOnly = true;
    trigger(ffi, "toggle_reverse_mouse_wheel");
    EXPECT_EQ(ctx().engine().sessionGetReverseMouseWheelSync(ffi.sessionId()), std::optional<QString>("N"));
    // These two are only checked for registration, not triggered.
    EXPECT_TRUE(ffi.shortcutModel.hasHandler("toggle_relative_mouse_mode"));
    EXPECT_TRUE(ffi.shortcutModel.hasHandler("toggle_recording"));
}

TEST_F(ShortcutActions, TheVirtualDisplayMenuNeedsAnInstalledWindowsPeerWithADriver)
{
    // A bundle that is not started is enough, since only the peer info's platform and additions
    // are set here.
    FFI& ffi = bundle();
    struct Case {
        const char* name;
        const char* platform;
        QJsonObject additions;
        bool want;
    };
    // The menu shows only for a Windows peer with is_installed true and an idd_impl of either
    // listed driver. Missing is_installed (portable), missing idd_impl, or another platform each
    // hide it.
    const Case cases[] = {
        {"amyuni", "Windows", {{"is_installed", true}, {"idd_impl", "amyuni_idd"}}, true},
        {"our own driver", "Windows", {{"is_installed", true}, {"idd_impl", "talvoren_idd"}}, true},
        {"portable", "Windows", {{"idd_impl", "amyuni_idd"}}, false},
        {"no driver", "Windows", {{"is_installed", true}}, false},
        {"not Windows", "Linux", {{"is_installed", true}, {"idd_impl", "amyuni_idd"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ffi.ffiModel.pi.platform = c.platform;
        ffi.ffiModel.pi.platformAdditions = c.additions;
        EXPECT_EQ(showVirtualDisplayMenu(ffi), c.want);
    }
}

TEST_F(ShortcutActions, ToolbarChatAndVoiceCall)
{
    FFI& ffi = started();
    ToolbarState toolbar(ctx().engine());
    // No tab controller but a toolbar, so toggle_toolbar and pin_toolbar get handlers.
    registerSessionShortcutActions(ffi, nullptr, &toolbar);
    trigger(ffi, "toggle_toolbar");
    EXPECT_TRUE(toolbar.hide.value());
    // The session's hide-toolbar toggle changes asynchronously, so it is polled.
    EXPECT_TRUE(spinUntil([&] { return toggle(ffi, "hide-toolbar"); })) << "the session's own toggle";
    trigger(ffi, "pin_toolbar");
    EXPECT_TRUE(toolbar.pin());
    // Pinning is also stored as a local UI option, in the text toolbarPinText gives for true.
    EXPECT_EQ(ctx().engine().getLocalUiOption(ToolbarState::kPinOption), toolbarPinText(true));

    trigger(ffi, "toggle_chat");
    EXPECT_EQ(ffi.chatModel.currentKey().peerId, "111");
    // The chat opened is keyed by this peer and ChatModel::clientModeID.
    EXPECT_EQ(ffi.chatModel.currentKey().connId, ChatModel::clientModeID) << "the session's own chat";

    // The stand-in answers a request with waiting, then started; a second press hangs up.
    const auto actions = [&] {
        QStringList out;
        for (const QJsonValue& a : StandIn::session(ffi.sessionId()).value("actions").toArray()) {
            const QString fn = a.toObject().value("fn").toString();
            if (fn.endsWith("voice_call")) {
                out << fn;
            }
        }
        return out;
    };
    trigger(ffi, "toggle_voice_call");
    // The first press requests a call and waits for the status to reach connected.
    ASSERT_TRUE(spinUntil([&] { return ffi.chatModel.voiceCallStatus() == VoiceCallStatus::connected; }));
    trigger(ffi, "toggle_voice_call");
    ASSERT_TRUE(spinUntil([&] { return ffi.chatModel.voiceCallStatus() == VoiceCallStatus::notStarted; }));
    // Exactly one request and one close reach the session, so neither press sent twice.
    EXPECT_EQ(actions(), (QStringList{"request_voice_call", "close_voice_call"}));
}

TEST_F(ShortcutActions, PrivacyModesAskTheEngineOnlyWhenTheCheckAllows)
{
    FFI& ffi = started();
    registerSessionShortcutActions(ffi);
    const QString virtualDisplay = "privacy_mode_impl_virtual_display";
    // Each supported implementation is a [key, tip] pair. privacy_mode_1 and privacy_mode_2 pick
    // the first and second pair, as the last check and the cases show.
    ffi.ffiModel.pi.platformAdditions.insert(
        "supported_privacy_mode_impl",
        QJsonArray{QJsonArray{"privacy_mode_impl_mag", "privacy_mode_impl_mag_tip"},
                   QJsonArray{virtualDisplay, "privacy_mode_impl_virtual_display_tip"}});
    ffi.ffiModel.pi.features.privacyMode = true;
    // Formats each recorded toggle_privacy_mode call as its implementation key plus " on" or "
    // off".
    const auto toggles = [&] {
        QStringList out;
        for (const QJsonValue& a : StandIn::session(ffi.sessionId()).value("actions").toArray()) {
            const QJsonObject o = a.toObject();
            if (o.value("fn").toString() == "toggle_privacy_mode") {
                out << o.value("impl_key").toString() + (o.value("on").toBool() ? " on" : " off");
            }
        }
        return out;
    };
    struct Case {
        const char* name;
        QString state;
        int display;
        bool viewOnly;
        QStringList sent;
    };
    // When the state already holds the implementation, the action turns it off from any display.
    // View-only sends nothing. An empty state turns it on only from display 0, and from display 1
    // nothing is sent.
    const Case cases[] = {
        {"turning off goes from any display", virtualDisplay, 1, false, {virtualDisplay + " off"}},
        {"view-only does nothing", virtualDisplay, 0, true, {}},
        {"turning on from the first display", "", 0, false, {virtualDisplay + " on"}},
        {"turning on from another display asks to switch first", "", 1, false, {}},
    };
    auto& state = PrivacyModeState::find(ctx(), "111");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the toggles added by this case are compared, by skipping the ones recorded before
        // it.
        const QStringList before = toggles();
        state.setValue(c.state);
        ffi.ffiModel.pi.currentDisplay = c.display;
        ffi.ffiModel.viewOnly = c.viewOnly;
        trigger(ffi, "privacy_mode_2");
        EXPECT_EQ(toggles().mid(before.size()), c.sent);
    }
    ffi.ffiModel.viewOnly = false;
    state.setValue("");
    ffi.ffiModel.pi.currentDisplay = 0;
    // The first listed pair is the mag implementation, so privacy_mode_1 turns that one on.
    trigger(ffi, "privacy_mode_1");
    EXPECT_EQ(toggles().last(), "privacy_mode_impl_mag on") << "the implementation its tip names";
}
