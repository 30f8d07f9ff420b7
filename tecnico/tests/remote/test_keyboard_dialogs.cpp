// The Wayland keyboard consent before the clipboard is typed on a Wayland peer, the entry that
// forgets it, and the keyboard layout chooser a "Mac OS" peer's first image opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "../windows/windows_fixture.h"
#include "common/launcher.h"
#include "common/options.h"
#include "common/observable.h"
#include "common/widgets/dialog_manager.h"
#include "desktop/pages/remote_page.h"
#include "desktop/screen/remote_desktop_screen.h"
#include "desktop/widgets/kb_layout_type_chooser.h"
#include "desktop/widgets/session_menu_model.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "qt_printers.h"

using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::waitForTask;
using wintest::kA;
using wintest::kB;
using wintest::Program;

namespace {

// Two peers, both at version 1.3.0 with one 1920×1080 display each: a Linux peer flagged
// is_wayland and a "Mac OS" peer. The consent test opens kA and expects Wayland behaviour, and the
// chooser test opens kB and expects the chooser.
const QByteArray kScenario = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "peers": {"111111111": {"platform": "Linux", "version": "1.3.0", "platform_additions": {"is_wayland": true},
                            "displays": [{"width": 1920, "height": 1080}]},
              "222222222": {"platform": "Mac OS", "version": "1.3.0", "displays": [{"width": 1920, "height": 1080}]}}})";

// Always answers "typed text", the value the consent test expects in every input_string action;
// the test puts it in the window's registry under Clipboard and removes it at the end.
class FakeClipboard final : public Clipboard {
public:
    std::optional<QString> text() const override { return QStringLiteral("typed text"); }
};

// The opened tab's page and its FFI; open() leaves ffi null when the page is missing or has shown
// no first frame.
struct Page {
    RemotePage* page = nullptr;
    FFI* ffi = nullptr;
};

// Waits for the new tab's task, then looks the page up on the ConnectionTabPage of screen 1. A
// missing tab page, a missing page and a missing first frame all end with a null ffi, so one
// ASSERT_TRUE(s.ffi) covers all three.
Page open(Program& p, const QString& peer)
{
    waitForTask(p.manager().newRemoteDesktop(peer));
    auto* tabs = dynamic_cast<ConnectionTabPage*>(p.screen(1));
    Page out;
    out.page = tabs ? tabs->page(peer) : nullptr;
    out.ffi = out.page ? out.page->ffi() : nullptr;
    if (out.ffi && !wintest::firstFrameShown(*out.ffi)) {
        out.ffi = nullptr;
    }
    return out;
}

QList<QJsonObject> actions(FFI& ffi, const char* fn)
{
    QList<QJsonObject> out;
    for (const QJsonValue& a : StandIn::session(ffi.sessionId()).value("actions").toArray()) {
        if (a.toObject().value("fn").toString() == QLatin1String(fn)) {
            out << a.toObject();
        }
    }
    return out;
}

// Returns the onPressed of the toolbar entry whose child text equals label, or an empty
// std::function, which converts to false, so callers test whether an entry is offered with bool or
// EXPECT_FALSE.
std::function<void()> entry(RemotePage* page, FFI& ffi, const QString& label)
{
    for (const TTextMenu& e : toolbarControls(page, ffi.id, ffi)) {
        if (e.child == label) {
            return e.onPressed;
        }
    }
    return {};
}

// The entry once the menu offers it: the peer's keyboard permission can come after its first image.
std::function<void()> waitEntry(RemotePage* page, FFI& ffi, const QString& label)
{
    // The lambda assigns on every poll, so found holds the callback from the last lookup when
    // spinUntil stops. If it never appears, the returned lambda records a failure when called,
    // because calling an empty std::function would throw.
    std::function<void()> found;
    // A loaded machine (the whole suite in parallel) took longer than the usual 5 s for it.
    spinUntil([&] { return bool(found = entry(page, ffi, label)); }, 20000);
    return found ? found : [] { ADD_FAILURE() << "no such menu entry"; };
}

// The visible widget of that name in the window (a rebuild replaces the dialog's widgets).
template <typename T>
T* shown(QWidget* window, const char* name)
{
    // Several widgets can share the name after a rebuild; the first visible one wins, and null
    // means none is visible.
    for (T* w : window->findChildren<T*>(QString::fromLatin1(name))) {
        if (w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

bool toastSays(QWidget* window, const QString& text)
{
    // Matches the text exactly on any QLabel named toastText, without checking whether it is
    // visible.
    for (QLabel* l : window->findChildren<QLabel*>(QStringLiteral("toastText"))) {
        if (l->text() == text) {
            return true;
        }
    }
    return false;
}

TEST(WaylandKeyboardConsent, AskedOncePerConnectionRememberedOnRequestAndForgotten)
{
    Program p({}, kScenario);
    ASSERT_TRUE(p.started);
    Page s = open(p, kA);
    ASSERT_TRUE(s.ffi);
    FFI& ffi = *s.ffi;
    WindowContext& ctx = *WindowContext::of(s.page);
    FakeClipboard clipboard;
    // Must be registered before any "Send clipboard keystrokes" press, since that press reads the
    // clipboard typed into input_string.
    ctx.registry().put<Clipboard>(&clipboard);
    QWidget* window = s.page->window();
    // Clears the stored choice, so the first press asks and there is nothing to forget yet.
    waitForTask(p.engine().mainSetPeerOption(kA, "allow-wayland-keyboard", ""));
    EXPECT_FALSE(entry(s.page, ffi, "Forget the Wayland keyboard choice")) << "nothing to forget yet";

    // Cancel types nothing; the next attempt asks again.
    waitEntry(s.page, ffi, "Send clipboard keystrokes")();
    ASSERT_TRUE(spinUntil([&] { return shown<QWidget>(window, "waylandKeyboardConsent"); }));
    // Escape cancels; the wait after it needs the dialog gone before the second press.
    QTest::keyClick(shown<QWidget>(window, "waylandKeyboardConsent"), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !shown<QWidget>(window, "waylandKeyboardConsent"); }));
    waitEntry(s.page, ffi, "Send clipboard keystrokes")();
    ASSERT_TRUE(spinUntil([&] { return shown<QWidget>(window, "waylandKeyboardConsent"); }));
    // Lets queued events run, so typing started by the cancel would already be recorded when the
    // empty list is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(actions(ffi, "input_string").isEmpty());

    // OK, then Enter while the first is still typing: typed once, and not asked again.
    QPushButton* ok = nullptr;
    // Finds the dialog's OK button by its text; if several match, the last one is kept.
    for (QPushButton* b : shown<QWidget>(window, "waylandKeyboardConsent")->findChildren<QPushButton*>()) {
        if (b->text() == "OK") {
            ok = b;
        }
    }
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    // The consent must still be open after OK while typing runs; Return on it must not type a
    // second time, so the count stays 1.
    QWidget* still = shown<QWidget>(window, "waylandKeyboardConsent");
    ASSERT_TRUE(still) << "open while the clipboard is being typed";
    QTest::keyClick(still, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !shown<QWidget>(window, "waylandKeyboardConsent"); }));
    ASSERT_TRUE(spinUntil([&] { return !actions(ffi, "input_string").isEmpty(); }));
    EXPECT_EQ(actions(ffi, "input_string").size(), 1);
    EXPECT_EQ(actions(ffi, "input_string").first().value("value").toString(), "typed text");
    EXPECT_EQ(p.engine().mainGetPeerOptionSync(kA, "allow-wayland-keyboard"), "") << "remember was not ticked";
    // No dialog this time: the consent given on this connection holds, so the press types straight
    // away and the count reaches 2.
    waitEntry(s.page, ffi, "Send clipboard keystrokes")();
    ASSERT_TRUE(spinUntil([&] { return actions(ffi, "input_string").size() == 2; }));
    EXPECT_FALSE(shown<QWidget>(window, "waylandKeyboardConsent"));

    // Forgetting asks again on this connection; remember stores "Y", forgetting the false value.
    const QString no = bool2option(ctx, "allow-wayland-keyboard", false);
    auto forget = entry(s.page, ffi, "Forget the Wayland keyboard choice");
    ASSERT_TRUE(forget);
    forget();
    ASSERT_TRUE(spinUntil([&] { return toastSays(window, "Successful"); }));
    waitEntry(s.page, ffi, "Send clipboard keystrokes")();
    // Ticking waylandRemember before Return makes the consent store "Y" as well as type, so the
    // count reaches 3.
    ASSERT_TRUE(spinUntil([&] { return shown<QCheckBox>(window, "waylandRemember"); }));
    shown<QCheckBox>(window, "waylandRemember")->click();
    QTest::keyClick(shown<QWidget>(window, "waylandKeyboardConsent"), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return p.engine().mainGetPeerOptionSync(kA, "allow-wayland-keyboard") == "Y"; }));
    ASSERT_TRUE(spinUntil([&] { return actions(ffi, "input_string").size() == 3; }));
    waitEntry(s.page, ffi, "Forget the Wayland keyboard choice")();
    ASSERT_TRUE(spinUntil([&] { return p.engine().mainGetPeerOptionSync(kA, "allow-wayland-keyboard") == no; }));
    // The connection leaves the suppression set once the store has answered.
    ASSERT_TRUE(spinUntil([&] { return !entry(s.page, ffi, "Forget the Wayland keyboard choice"); }));

    // A failed store: the choice is still forgotten for the connection, and the toast says so.
    // The consent of this connection first, so there is something to forget.
    waitEntry(s.page, ffi, "Send clipboard keystrokes")();
    ASSERT_TRUE(spinUntil([&] { return shown<QWidget>(window, "waylandKeyboardConsent"); }));
    QTest::keyClick(shown<QWidget>(window, "waylandKeyboardConsent"), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return actions(ffi, "input_string").size() == 4; }));
    auto forgetFailing = waitEntry(s.page, ffi, "Forget the Wayland keyboard choice");
    // From here on main_set_peer_option fails with INTERNAL, so the forget below cannot store its
    // value and its toast says "Failed".
    StandIn::failFunction("main_set_peer_option", "INTERNAL", "disk full");
    forgetFailing();
    ASSERT_TRUE(spinUntil([&] { return toastSays(window, "Failed"); }));
    EXPECT_TRUE(spinUntil([&] { return !entry(s.page, ffi, "Forget the Wayland keyboard choice"); }))
        << "forgotten for the connection all the same";
    StandIn::reset();
    ctx.registry().remove<Clipboard>();
}

TEST(KbLayoutTypeChooser, AMacPeerWithoutAStoredTypeGetsItAndAChoiceStaysOpen)
{
    Program p({}, kScenario);
    ASSERT_TRUE(p.started);
    // No stored layout type, which is the case where a Mac OS peer's first image opens the
    // chooser.
    waitForTask(p.engine().setLocalKbLayoutType(""));
    Page linux = open(p, kA);
    ASSERT_TRUE(linux.ffi);
    QWidget* window = linux.page->window();
    // Gives any chooser the Linux page might open a chance to appear before its absence is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown<QWidget>(window, "kbLayoutTypeChooser")) << "only for Mac OS peers";

    // The chooser is looked for in the Linux page's window, so this test expects the Mac tab to
    // open in that same window.
    Page mac = open(p, kB);
    ASSERT_TRUE(mac.ffi);
    ASSERT_TRUE(spinUntil([&] { return shown<QWidget>(window, "kbLayoutTypeChooser"); }));
    QWidget* dialog = shown<QWidget>(window, "kbLayoutTypeChooser");
    auto* iso = dialog->findChild<QToolButton*>("kbIsoPicture");
    ASSERT_TRUE(iso);
    // Clicking the ISO picture must store "ISO" both in the engine and in the context's
    // kbLayoutType, mark the ISO radio and highlight only the ISO picture, while the dialog stays
    // open.
    QTest::mouseClick(iso, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return p.engine().getLocalKbLayoutType() == "ISO"; }));
    WindowContext& ctx = *WindowContext::of(mac.page);
    EXPECT_TRUE(spinUntil([&] { return kbLayoutType(ctx).value() == "ISO"; }));
    EXPECT_TRUE(shown<QWidget>(window, "kbLayoutTypeChooser")) << "stays open after a choice";
    EXPECT_TRUE(dialog->findChild<QRadioButton*>("kbIsoRadio")->isChecked());
    EXPECT_FALSE(dialog->findChild<QRadioButton*>("kbNotIsoRadio")->isChecked());
    EXPECT_TRUE(iso->property("highlighted").toBool());
    EXPECT_FALSE(dialog->findChild<QToolButton*>("kbNotIsoPicture")->property("highlighted").toBool());
    // Leaves the local type empty again for the next test.
    waitForTask(p.engine().setLocalKbLayoutType(""));
}

TEST(WaylandKeyboardMode, AWaylandPeerIsSwitchedToMapOnceAndOthersAreLeftAlone)
{
    struct Case {
        const char* name;
        QString peer;
        const char* stored;
        // The number of session_set_keyboard_mode calls the case expects: one for a Wayland peer
        // stored as legacy, none otherwise.
        size_t writes;
    };
    const Case cases[] = {
        {"Wayland peer in legacy mode", kA, "legacy", 1},
        {"Wayland peer already in map mode", kA, "map", 0},
        {"Mac peer", kB, "legacy", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Watching records each call with its arguments, so writes() can count them and read the
        // mode.
        Program p({}, kScenario, [](testsupport::EngineOverrides& o) { o.watch("session_set_keyboard_mode"); });
        ASSERT_TRUE(p.started);
        // The Mac peer gets a stored layout type, so the chooser from the previous test stays
        // shut.
        waitForTask(p.engine().setLocalKbLayoutType("ISO"));
        waitForTask(p.engine().mainSetPeerOption(c.peer, "keyboard-mode", c.stored));
        Page s = open(p, c.peer);
        ASSERT_TRUE(s.ffi);
        const auto writes = [&] { return p.overrides.calls("session_set_keyboard_mode"); };
        if (c.writes > 0) {
            ASSERT_TRUE(spinUntil([&] { return writes().size() == c.writes; }));
            // Argument 1 of the recorded call is the mode written.
            EXPECT_EQ(writes().front().at(1), "map");
            EXPECT_TRUE(spinUntil([&] { return s.ffi->inputModel.keyboardMode == "map"; }));
            // Later updates of the page write nothing more, even when the mode changed since.
            waitForTask(p.engine().mainSetPeerOption(c.peer, "keyboard-mode", "legacy"));
        }
        // A permission event makes the page update again; the wait on the next line confirms it
        // arrived before the write count is checked.
        ASSERT_TRUE(StandIn::postSessionEvent(s.ffi->sessionId(), R"({"name": "permission", "keyboard": "false"})"));
        ASSERT_TRUE(spinUntil([&] { return !s.ffi->ffiModel.keyboard(); }));
        // A round trip: a write the update started would be sent before its answer comes back.
        (void)waitForTask(p.engine().sessionGetKeyboardMode(s.ffi->sessionId()));
        EXPECT_EQ(writes().size(), c.writes);
        // Clears the per-peer mode and the layout type so each case starts from the same store.
        waitForTask(p.engine().mainSetPeerOption(c.peer, "keyboard-mode", ""));
        waitForTask(p.engine().setLocalKbLayoutType(""));
    }
}

} // namespace
