// The session menu model on a real remote page: which control entries a session gets, the
// shortcut handlers that follow them, the OS password actions and the privacy-mode display rule.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "remote_session_fixture.h"
#include "common/shared_state.h"
#include "common/widgets/dialog_manager.h"
#include "desktop/pages/remote_page.h"
#include "desktop/screen/remote_desktop_screen.h"
#include "desktop/widgets/session_menu_model.h"
#include "generated_bridge/talvoren_impl.h"
#include "log_capture.h"
#include "models/ffi_bundle.h"
#include "models/session_shortcut_actions.h"
#include "qt_printers.h"

using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::waitForTask;
using wintest::kA;
using wintest::Program;

namespace {

// One peer with two 1920x1080 displays; the cursor test below relies on there being at least two,
// and both connection-direction flags are left off.
const QByteArray kScenario = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "peers": {"111111111": {"displays": [{"width": 1920, "height": 1080}, {"width": 1920, "height": 1080}]}}})";

// A page whose session showed its first image (the page registered the shortcuts then).
struct Session : remotetest::RemoteSession {
    // Each test builds its own Session. The ffi fields it overwrites belong to that object, but
    // toggle options stored through the engine can outlive it.
    Session() : RemoteSession(kScenario) {}
};

// Flattens a menu to its visible texts, with each divider as "---", so a whole menu can be checked
// in a single EXPECT_EQ and a wrong order shows as a list diff.
QStringList labels(const QList<TTextMenu>& entries)
{
    QStringList out;
    for (const TTextMenu& e : entries) {
        out << (e.divider ? QStringLiteral("---") : e.child);
    }
    return out;
}

// Every case overwrites the same platform, version, SAS, view-only, keyboard, elevation and kind
// fields before rebuilding. So no case inherits another's settings, and the table order does not
// matter.
TEST(SessionMenuModel, ControlEntriesFollowPlatformVersionPermissionsAndKind)
{
    Session s;
    ASSERT_TRUE(s.ffi);
    FFI& ffi = *s.ffi;
    // "Note" is offered only while the engine's account is not disabled. The expected lists ask
    // the same engine instead of fixing the entry either way.
    const bool note = !s.p.engine().isDisableAccount();
    // These are the entries every non-camera case shares, in their shown order, closed by a
    // divider.
    const QStringList open = QStringList{"Transfer file", "View camera", "Terminal (beta)", "TCP tunneling"} +
                             (note ? QStringList{"Note"} : QStringList{}) + QStringList{"---"};
    struct Case {
        const char* name;
        const char* platform;
        const char* version;
        bool viewOnly;
        bool keyboard;
        bool canElevate;
        ConnType kind;
        QStringList expected;
    };
    // Read against the first case: view-only without elevation loses "Request Elevation" and
    // "Insert Lock"; Linux gains ctrl+alt+del but loses blocking; Android 1.1.9 keeps only OS
    // Password, Lock, Refresh and screenshot; no keyboard removes every typing entry; an empty
    // version drops blocking, Switch Sides and Refresh.
    const Case cases[] = {
        {"windows", "Windows", "1.3.0", false, true, true, ConnType::defaultConn,
         QStringList{"Request Elevation", "OS Password", "Send clipboard keystrokes"} + open +
             QStringList{"Restart remote device", "Insert Lock", "Block user input", "Switch Sides", "Refresh",
                         "Take screenshot"}},
        {"view-only keeps restart, block and switch sides", "Windows", "1.3.0", true, true, false, ConnType::defaultConn,
         QStringList{"OS Password", "Send clipboard keystrokes"} + open +
             QStringList{"Restart remote device", "Block user input", "Switch Sides", "Refresh", "Take screenshot"}},
        {"linux gets ctrl+alt+del", "Linux", "1.3.0", false, true, false, ConnType::defaultConn,
         QStringList{"OS Password", "Send clipboard keystrokes"} + open +
             QStringList{"Insert Ctrl + Alt + Del", "Restart remote device", "Insert Lock", "Switch Sides", "Refresh",
                         "Take screenshot"}},
        {"android before 1.2.0", "Android", "1.1.9", false, true, false, ConnType::defaultConn,
         QStringList{"OS Password"} + open + QStringList{"Insert Lock", "Refresh", "Take screenshot"}},
        {"no keyboard", "Windows", "1.3.0", false, false, true, ConnType::defaultConn,
         open + QStringList{"Restart remote device", "Refresh", "Take screenshot"}},
        {"no peer version yet", "Mac OS", "", false, true, false, ConnType::defaultConn,
         QStringList{"OS Password", "Send clipboard keystrokes"} + open +
             QStringList{"Restart remote device", "Insert Lock", "Take screenshot"}},
        {"camera", "Windows", "1.3.0", false, true, true, ConnType::viewCamera, {"Refresh", "Take screenshot"}},
    };
    // The kind is saved because the camera case changes it. It is put back after the loop so the
    // SAS check below builds a normal control menu.
    const ConnType kind = ffi.connType;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ffi.ffiModel.pi.platform = c.platform;
        ffi.ffiModel.pi.version = c.version;
        // SAS is forced off here so that ctrl+alt+del in the table depends on the platform alone;
        // the block after the loop turns it on.
        ffi.ffiModel.pi.sasEnabled = false;
        ffi.ffiModel.viewOnly = c.viewOnly;
        ffi.ffiModel.setPermissions({{"keyboard", c.keyboard}});
        ffi.elevationModel.canElevate = c.canElevate;
        ffi.connType = c.kind;
        // Building the menu also re-registers the session's shortcut handlers. The hasHandler
        // checks below therefore reflect this very build, not an earlier one.
        const QList<TTextMenu> entries = toolbarControls(s.page, kA, ffi);
        EXPECT_EQ(labels(entries), c.expected);
        // Handlers follow the entries: a hidden entry's shortcut has none, "reset_canvas" never.
        EXPECT_EQ(ffi.shortcutModel.hasHandler("switch_sides"), c.expected.contains("Switch Sides"));
        EXPECT_EQ(ffi.shortcutModel.hasHandler("refresh"), c.expected.contains("Refresh"));
        EXPECT_EQ(ffi.shortcutModel.hasHandler("send_ctrl_alt_del"), c.expected.contains("Insert Ctrl + Alt + Del"));
        EXPECT_FALSE(ffi.shortcutModel.hasHandler("reset_canvas"));
    }
    ffi.connType = kind;

    // A peer with secure attention support gets ctrl+alt+del on Windows too; blocking relabels.
    ffi.ffiModel.pi.platform = "Windows";
    // The version stays "1.3.0" from the last case and the kind was just restored, so only SAS and
    // the block state differ from the plain Windows case.
    ffi.ffiModel.pi.sasEnabled = true;
    ffi.ffiModel.viewOnly = false;
    ffi.ffiModel.setPermissions({});
    // The block state is looked up in the page window's context when the page has a window,
    // otherwise in the program's. Setting it true is what makes the entry read "Unblock user
    // input".
    BlockInputState::find(s.page->window() ? *WindowContext::of(s.page) : s.p.ctx(), kA).setValue(true);
    const QStringList withSas = labels(toolbarControls(s.page, kA, ffi));
    EXPECT_TRUE(withSas.contains("Insert Ctrl + Alt + Del"));
    EXPECT_TRUE(withSas.contains("Unblock user input"));
}

TEST(SessionMenuModel, ShortcutsRunWhatTheMenuOffersNowAndOnlyThat)
{
    Session s;
    ASSERT_TRUE(s.ffi);
    FFI& ffi = *s.ffi;
    talvoren::TalvorenImpl& engine = s.p.engine();
    ffi.ffiModel.pi.platform = "Windows";
    ffi.ffiModel.pi.version = "1.3.0";
    ffi.ffiModel.pi.currentDisplay = 0;

    // "toggle_mute" flips the current value, also after a change made elsewhere.
    ASSERT_TRUE(spinUntil([&] { return ffi.shortcutModel.hasHandler("toggle_mute"); }));
    // This engine-side toggle is the "change made elsewhere". The shortcut must read the live
    // value at trigger time, not one cached when it was registered.
    waitForTask(engine.sessionToggleOption(ffi.sessionId(), "disable-audio"));
    const bool before = engine.sessionGetToggleOptionSync(ffi.sessionId(), "disable-audio");
    s.trigger("toggle_mute");
    EXPECT_TRUE(spinUntil([&] { return engine.sessionGetToggleOptionSync(ffi.sessionId(), "disable-audio") != before; }));

    // Two quick screenshots send one request: the second finds the first pending.
    s.trigger("screenshot");
    s.trigger("screenshot");
    ASSERT_TRUE(spinUntil([&] { return !s.actions("take_screenshot").isEmpty(); }));
    // Triggers are handled in order. This toggle returning the value to `before` proves both
    // screenshot triggers were already processed when the count is checked.
    s.trigger("toggle_mute");
    EXPECT_TRUE(spinUntil([&] { return engine.sessionGetToggleOptionSync(ffi.sessionId(), "disable-audio") == before; }))
        << "a later trigger ran, so both screenshots were handled";
    EXPECT_EQ(s.actions("take_screenshot").size(), 1);

    // Switch Sides is not offered to an Android peer: its shortcut runs nothing and says so.
    ffi.ffiModel.pi.platform = "Android";
    {
        // The capture listens on the "ondaro.session" log category for the line the trigger writes
        // when it finds no handler.
        testsupport::LogCapture log("ondaro.session");
        s.trigger("switch_sides");
        EXPECT_TRUE(spinUntil([&] {
            return log.lines().contains("shortcut_triggered: no handler for switch_sides");
        }));
    }
    // The refused shortcut must also open no confirmation dialog.
    EXPECT_FALSE(ffi.dialogManager.tags().contains("showConfirmSwitchSidesDialog"));

    // Registered for a page that is gone: the next trigger clears every handler and runs nothing.
    auto* gone = new QWidget;
    registerToolbarShortcuts(gone, kA, ffi);
    delete gone;
    ASSERT_TRUE(ffi.shortcutModel.hasHandler("toggle_mute"));
    // The current mute value is kept so the test can show the trigger below left it untouched.
    const bool muted = engine.sessionGetToggleOptionSync(ffi.sessionId(), "disable-audio");
    s.trigger("toggle_mute");
    // Instead of running, the trigger clears every handler. The mute value staying equal to
    // `muted` proves nothing ran.
    EXPECT_TRUE(spinUntil([&] { return !ffi.shortcutModel.hasHandler("toggle_mute"); }));
    EXPECT_EQ(engine.sessionGetToggleOptionSync(ffi.sessionId(), "disable-audio"), muted);
}

TEST(SessionMenuModel, OsPasswordTypesTheStoredOneAndItsEditButtonOnlyOpensTheDialog)
{
    Session s;
    ASSERT_TRUE(s.ffi);
    FFI& ffi = *s.ffi;
    // A stored password is needed so the row press later has something to type. The test waits for
    // the store to finish before building the menu.
    waitForTask(s.p.engine().sessionPeerOption(ffi.sessionId(), "os-password", "secret"));
    ffi.ffiModel.setPermissions({});
    const QList<TTextMenu> entries = toolbarControls(s.page, kA, ffi);
    const auto it = std::find_if(entries.begin(), entries.end(), [](const TTextMenu& e) { return e.child == "OS Password"; });
    ASSERT_NE(it, entries.end());
    // The row and its trailing edit button are separate callbacks, and both must exist for the
    // checks that follow.
    ASSERT_TRUE(it->onPressed && it->onTrailingPressed);

    // The edit button: the dialog, nothing typed; a row press while it is pending only clears.
    WindowContext& ctx = *WindowContext::of(s.page);
    // The edit button sets a pending flag in the window context and opens the set-password dialog.
    it->onTrailingPressed();
    EXPECT_TRUE(osPasswordEditPending(ctx));
    ASSERT_TRUE(spinUntil([&] { return ffi.dialogManager.tags().contains("showSetOSPassword"); }));
    // A row press while the edit is pending only clears the flag. The processEvents call lets any
    // queued typing happen before the test asserts there was none.
    it->onPressed();
    EXPECT_FALSE(osPasswordEditPending(ctx));
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.actions("input_os_password").isEmpty());
    // The dialog is dismissed so the next press starts with no edit pending and no dialog open.
    ffi.dialogManager.dismissByTag("showSetOSPassword");

    // The row itself with a stored password: typed, no dialog.
    it->onPressed();
    ASSERT_TRUE(spinUntil([&] { return !s.actions("input_os_password").isEmpty(); }));
    // The recorded action carries value_given true, meaning the stored password was sent rather
    // than an empty one.
    EXPECT_TRUE(s.actions("input_os_password").first().value("value_given").toBool());
    EXPECT_FALSE(ffi.dialogManager.tags().contains("showSetOSPassword"));
}

TEST(SessionMenuModel, PrivacyModeNeedsTheFirstDisplayUnlessTheImplementationAllowsSwitching)
{
    Session s;
    ASSERT_TRUE(s.ffi);
    FFI& ffi = *s.ffi;
    WindowContext& ctx = *WindowContext::of(s.page);
    ffi.ffiModel.setPermissions({});
    ffi.ffiModel.pi.platform = "Windows";
    ffi.ffiModel.pi.version = "1.3.0";
    // The list holds key/label pairs, here only the virtual-display implementation, which the
    // display-switch rule tested below refuses on Windows.
    ffi.ffiModel.pi.platformAdditions.insert(
        "supported_privacy_mode_impl", QJsonArray{QJsonArray{"privacy_mode_impl_virtual_display", "Privacy mode 2"}});
    // The stored toggle time is kept so the test can show that a refused switch leaves it alone
    // while an accepted one advances it.
    const qint64 stamp = togglePrivacyModeTime(ctx);

    // Index 1 is the second display. The refusal asks the user to go to "Display 1", the display
    // at index 0 that the later part of the test accepts.
    ffi.ffiModel.pi.currentDisplay = 1;
    QList<TToggleMenu> entries = toolbarPrivacyMode(QString(), ffi);
    ASSERT_EQ(entries.size(), 1);
    // With a single implementation the entry carries the generic "Privacy mode" label, not that
    // implementation's own label.
    EXPECT_EQ(entries[0].child, "Privacy mode");
    ASSERT_TRUE(entries[0].onChanged);
    entries[0].onChanged(true);
    EXPECT_TRUE(spinUntil([&] {
        // The refusal's dialog tag contains the message text, so the tags are searched by
        // substring rather than compared exactly.
        for (const QString& t : ffi.dialogManager.tags()) {
            if (t.contains("Please switch to Display 1 first")) {
                return true;
            }
        }
        return false;
    }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.actions("toggle_privacy_mode").isEmpty());
    EXPECT_EQ(togglePrivacyModeTime(ctx), stamp) << "a refused switch does not move the time";

    ffi.ffiModel.pi.currentDisplay = 0;
    entries = toolbarPrivacyMode(QString(), ffi);
    entries[0].onChanged(true);
    ASSERT_TRUE(spinUntil([&] { return !s.actions("toggle_privacy_mode").isEmpty(); }));
    // The toggle sends the key of the only listed implementation.
    EXPECT_EQ(s.actions("toggle_privacy_mode").first().value("impl_key").toString(), "privacy_mode_impl_virtual_display");
    EXPECT_GT(togglePrivacyModeTime(ctx), stamp);

    // Without the permission and with privacy mode off there is nothing; an empty list gives nothing.
    ffi.ffiModel.setPermissions({{"privacy_mode", false}});
    EXPECT_TRUE(toolbarPrivacyMode(QString(), ffi).isEmpty());
    ffi.ffiModel.setPermissions({});
    // An empty implementation list yields no entry even with default permissions.
    ffi.ffiModel.pi.platformAdditions.insert("supported_privacy_mode_impl", QJsonArray{});
    EXPECT_TRUE(toolbarPrivacyMode(QString(), ffi).isEmpty());
}

// This is a pure rule on platform, version and implementation key; the Program only supplies a
// context. Mac is allowed for anything; Windows needs at least 1.4.8 and either
// exclude-from-capture or mag; the virtual display, Linux and an empty key are refused.
TEST(SessionMenuModel, DisplaySwitchInPrivacyModeByPlatformVersionAndImplementation)
{
    Program p;
    ASSERT_TRUE(p.started);
    struct Case {
        const char* platform;
        const char* version;
        const char* impl;
        bool allowed;
    };
    const Case cases[] = {
        {"Mac OS", "1.0.0", "anything", true},
        {"Windows", "1.4.8", "privacy_mode_impl_exclude_from_capture", true},
        {"Windows", "1.4.8", "privacy_mode_impl_mag", true},
        {"Windows", "1.4.8", "privacy_mode_impl_virtual_display", false},
        {"Windows", "1.4.7", "privacy_mode_impl_mag", false},
        {"Linux", "1.4.8", "privacy_mode_impl_mag", false},
        {"Windows", "1.4.8", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.version + " " + c.impl);
        EXPECT_EQ(allowDisplaySwitchInPrivacyMode(p.ctx(), c.platform, c.version, c.impl), c.allowed);
    }
}

TEST(SessionMenuModel, CursorEntriesFollowTheRemoteCursorAndTheViewStyle)
{
    Session s;
    ASSERT_TRUE(s.ffi);
    FFI& ffi = *s.ffi;
    talvoren::TalvorenImpl& engine = s.p.engine();
    WindowContext& ctx = *WindowContext::of(s.page);
    const QUuid sid = ffi.sessionId();
    ffi.ffiModel.pi.platform = "Windows";
    ffi.ffiModel.pi.version = "1.3.0";
    ffi.ffiModel.pi.currentDisplay = 0;
    ASSERT_GE(ffi.ffiModel.pi.displays.size(), 2);
    // Entries without an onChanged handler are marked "(disabled)", so a locked entry shows in the
    // compared list.
    const auto names = [](const QList<TToggleMenu>& entries) {
        QStringList out;
        for (const TToggleMenu& e : entries) {
            out << e.child + (e.onChanged ? "" : " (disabled)");
        }
        return out;
    };
    // Following the remote cursor while it is hidden: building shows it and locks its entry.
    if (engine.sessionGetToggleOptionSync(sid, "show-remote-cursor")) {
        waitForTask(engine.sessionToggleOption(sid, "show-remote-cursor"));
    }
    if (!engine.sessionGetToggleOptionSync(sid, "follow-remote-cursor")) {
        waitForTask(engine.sessionToggleOption(sid, "follow-remote-cursor"));
    }
    waitForTask(engine.sessionSetViewStyle(sid, "adaptive"));
    // The first build turns the remote cursor on in the engine and in the window's state, and
    // locks its entry; the second build is the one whose entries are compared.
    QList<TToggleMenu> entries = waitForTask(toolbarCursor(kA, &ffi));
    EXPECT_TRUE(engine.sessionGetToggleOptionSync(sid, "show-remote-cursor"));
    EXPECT_TRUE(ShowRemoteCursorState::find(ctx, kA).value());
    entries = waitForTask(toolbarCursor(kA, &ffi));
    EXPECT_EQ(names(entries), QStringList({"Show remote cursor (disabled)", "Follow remote cursor",
                                           "Follow remote window focus", "Zoom cursor"}));
    // All displays shown: no follow entries, and the lock is cleared.
    ffi.ffiModel.pi.currentDisplay = -1;
    entries = waitForTask(toolbarCursor(kA, &ffi));
    EXPECT_EQ(names(entries), QStringList({"Show remote cursor", "Zoom cursor"}));
    // The original view style has no zoom; an Android peer has no cursor entries.
    waitForTask(engine.sessionSetViewStyle(sid, "original"));
    EXPECT_EQ(names(waitForTask(toolbarCursor(kA, &ffi))), QStringList({"Show remote cursor"}));
    // Removing the zoom entry also removes its shortcut handler.
    EXPECT_FALSE(ffi.shortcutModel.hasHandler("toggle_zoom_cursor"));
    ffi.ffiModel.pi.platform = "Android";
    EXPECT_TRUE(waitForTask(toolbarCursor(kA, &ffi)).isEmpty());
    // An Android peer gets no cursor entries and loses the cursor shortcut handlers too.
    EXPECT_FALSE(ffi.shortcutModel.hasHandler("toggle_show_remote_cursor"));
    // The peer's options outlive the test in the shared stores.
    waitForTask(engine.sessionToggleOption(sid, "follow-remote-cursor"));
    waitForTask(engine.sessionSetViewStyle(sid, "adaptive"));
}

} // namespace
