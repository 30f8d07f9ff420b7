// The remote-desktop window through the host, as the program runs it: its first tab,
// "Connecting...", keys that go only to the peer, held buttons released when the window or tab
// goes, the window's calls, its close button, the tab's tooltip and menu, and a peer reopened while
// its closed tab (remote or camera) still closes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QLabel>
#include <QShortcut>
#include <QTest>
#include <QHelpEvent>
#include <QToolTip>

#include "desktop/widgets/popup_menu.h"

#include "../windows/windows_fixture.h"
#include "common/observable.h"
#include "common/shared_state.h"
#include "common/state_model.h"
#include "common/widgets/blockable_overlay.h"
#include "desktop/pages/remote_page.h"
#include "desktop/pages/view_camera_page.h"
#include "desktop/screen/remote_desktop_screen.h"
#include "desktop/screen/view_camera_screen.h"
#include "desktop/widgets/input_capture.h"
#include "desktop/widgets/remote_screen_view.h"
#include "log_capture.h"
#include "session_window_helpers.h"
#include "models/ffi_bundle.h"
#include "qt_printers.h"
#include "virtual_clock.h"

using sessionwindowtest::callFrom;
using sessionwindowtest::dialogTexts;
using testsupport::spinUntil;
using testsupport::waitForTask;
using wintest::kA;
using wintest::kB;
using wintest::kC;
using wintest::Program;

namespace {


ConnectionTabPage* tabPage(Program& p, int id)
{
    // Null when the window's screen is not a ConnectionTabPage; pageOf relies on that to return
    // null as well.
    return dynamic_cast<ConnectionTabPage*>(p.screen(id));
}

RemotePage* pageOf(Program& p, int id, const QString& peer)
{
    // Null both when the window is not a tab page and when the peer has no tab in it.
    ConnectionTabPage* t = tabPage(p, id);
    return t ? t->page(peer) : nullptr;
}


// Whether the view is what the user sees at its own centre: no other layer covers it there.
bool drawnOnTop(QWidget* view)
{
    QWidget* top = view->window();
    // childAt takes the window's coordinates and returns the deepest child at that point, so the
    // view's centre is mapped into the top-level window first.
    QWidget* hit = top->childAt(view->mapTo(top, view->rect().center()));
    // A hit on one of the view's own children still counts as the view; any other widget found
    // there is a layer covering it.
    return hit && (hit == view || view->isAncestorOf(hit));
}

Program watching(std::initializer_list<const char*> functions)
{
    // Every named engine function is watched, so its calls are recorded for the test to read.
    return Program({}, wintest::kNeither, [functions](testsupport::EngineOverrides& o) {
        for (const char* f : functions) {
            o.watch(f);
        }
    });
}

TEST(RemoteWindow, OpensWithConnectingAndSendsEveryKeyToThePeerOnly)
{
    Program p({}, wintest::kNeither, [](testsupport::EngineOverrides& o) {
        o.watch("session_handle_ui_key_event");
        // The input source whose keys the application sends itself.
        o.answer("main_get_input_source", [](const auto&) { return dz::Value(std::string("Input source 2")); });
    });
    ASSERT_TRUE(p.started);
    // The session connects only once the test has seen it connecting: a loaded machine could
    // otherwise show the first image before the first look.
    testsupport::StandIn::holdFunction("session_start", 1);
    waitForTask(p.manager().newRemoteDesktop(kA));
    ASSERT_NE(p.window(1), nullptr);
    ConnectionTabPage* tabs = tabPage(p, 1);
    ASSERT_NE(tabs, nullptr) << "remote windows are built as the connection tab page";
    RemotePage* page = pageOf(p, 1, kA);
    ASSERT_TRUE(page && page->ffi());
    EXPECT_EQ(p.window(1)->context().registry().find<FFI>(kA), page->ffi());
    const bool connecting = spinUntil([&] { return dialogTexts(*page->ffi()).contains("Connecting..."); });
    // Released before the result is checked, so a failed wait still lets the session start instead
    // of leaving the function held.
    testsupport::StandIn::releaseFunction("session_start");
    ASSERT_TRUE(connecting);

    QWidget* window = p.window(1)->window();
    // Once the image shows and the connecting dialog goes, typing reaches the peer without a click.
    page->ffi()->ffiModel.pi.displays = {PeerDisplay{0, 0, 64, 32}};
    page->ffi()->ffiModel.pi.isSet = true;
    page->ffi()->ffiModel.waitForFirstImage.setValue(false);
    // The fields were set directly, so the change signal is what makes the page act on them as a
    // described peer with its first image.
    Q_EMIT page->ffi()->ffiModel.changed();
    EXPECT_TRUE(spinUntil([&] { return window->focusWidget() == page->keyFocus(); }))
        << "the remote screen has the keyboard when its first image shows";
    int shortcutFired = 0;
    // A window-level shortcut on F5 counts whether any key pressed on the remote screen escapes to
    // the window.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F5), window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutFired; });
    // The window is activated and the key-focus widget focused before typing; the wait below
    // confirms that the focus took.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    page->keyFocus()->setFocus();
    ASSERT_TRUE(spinUntil([&] { return page->keyFocus()->hasFocus(); }));
    // Calls made while connecting are dropped, so only the three key clicks are counted below.
    p.overrides.clearCalls();
    QTest::keyClick(page->keyFocus(), Qt::Key_A);
    QTest::keyClick(page->keyFocus(), Qt::Key_Tab);
    QTest::keyClick(page->keyFocus(), Qt::Key_F5);
    EXPECT_EQ(shortcutFired, 0) << "the window's shortcut never sees a key of the remote screen";
    EXPECT_TRUE(page->keyFocus()->hasFocus()) << "Tab does not move the focus";
    // Down and up of each key, in order.
    EXPECT_EQ(p.overrides.calls("session_handle_ui_key_event").size(), 6u);
}

TEST(RemoteWindow, ADuplicateNewRemoteDesktopSelectsTheTabAndStartsNothing)
{
    // session_add_sync counts the sessions started and session_close the ones ended.
    Program p = watching({"session_add_sync", "session_close"});
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    ASSERT_NE(p.window(1), nullptr);
    WindowContext& main = p.ctx();
    // B is opened first and A afterwards, so A is the duplicate: the call must select its tab
    // rather than add one.
    callFrom(main, 1, "new_remote_desktop", QString(R"({"id":"%1"})").arg(kB));
    callFrom(main, 1, "new_remote_desktop", QString(R"({"id":"%1"})").arg(kA));
    ASSERT_TRUE(spinUntil([&] { return p.tabKeys(1) == QStringList({kA, kB}); }));
    QCoreApplication::processEvents();
    // One add-sync call per peer: the duplicate starts no second session and closes none.
    EXPECT_EQ(p.overrides.calls("session_add_sync").size(), 2u);
    EXPECT_TRUE(p.overrides.calls("session_close").empty());
    EXPECT_EQ(tabPage(p, 1)->controller().selectedTab()->key, kA);
    // The window's remote count follows its tabs, two here.
    EXPECT_EQ(RemoteCountState::value(p.window(1)->context()), 2);

    // One item per tab: peer id, comma, session id.
    const QString list = callFrom(main, 1, "get_session_id_list").toString();
    // The list holds "peer,session" pairs joined by semicolons in tab order, each session id
    // printed without braces.
    EXPECT_EQ(list, QString("%1,%2;%3,%4")
                        .arg(kA, pageOf(p, 1, kA)->sessionId().toString(QUuid::WithoutBraces), kB,
                             pageOf(p, 1, kB)->sessionId().toString(QUuid::WithoutBraces)));
    // A malformed session id adds no tab.
    EXPECT_ANY_THROW(callFrom(main, 1, "new_remote_desktop", QString(R"({"id":"%1","session_id":"nope"})").arg(kC)));
    EXPECT_EQ(p.tabKeys(1), QStringList({kA, kB}));
    // After onDestroy the window reports no sessions at all.
    callFrom(main, 1, "onDestroy");
    EXPECT_EQ(callFrom(main, 1, "get_session_id_list").toString(), "");
}

TEST(RemoteWindow, CachedSessionDataWithCloseHandsTheSessionOver)
{
    Program p = watching({"session_close"});
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    waitForTask(p.manager().newRemoteDesktop(kB));
    ASSERT_TRUE(spinUntil([&] { return p.tabKeys(1).size() == 2; }));
    // close:true asks the window for A's cached session data and drops A's tab without ending its
    // session.
    const QVariant data = callFrom(p.ctx(), 1, "get_cached_session_data", QString(R"({"id":"%1","close":true})").arg(kA));
    EXPECT_FALSE(data.toString().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return p.tabKeys(1) == QStringList{kB}; }));
    // The FFI bundle leaves the window's registry once the tab goes.
    ASSERT_TRUE(spinUntil([&] { return !p.window(1)->context().registry().find<FFI>(kA); }));
    EXPECT_TRUE(p.overrides.calls("session_close").empty()) << "the session lives on in the window that asked";
    EXPECT_FALSE(closeSessionOnDispose(p.window(1)->context()).contains(kA)) << "the disposal took the entry";

    // Closing the other tab ends its session.
    tabPage(p, 1)->controller().closeBy(kB);
    // Closed from outside any event loop: the dropped page's deletion is run by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only B's close reaches the engine, so exactly one session_close call is expected.
    ASSERT_TRUE(spinUntil([&] { return p.overrides.calls("session_close").size() == 1u; }));
}

TEST(SessionWindows, APeerReopenedWhileItsClosedTabStillClosesGetsANewSessionAndTheOldOneCloses)
{
    // Each kind supplies how to open a peer from the manager, how to find A's page in window 1,
    // and how to reopen a peer through the tab page's own call.
    const struct {
        const char* name;
        std::function<QCoro::Task<MultiWindowCallResult>(Program&, QString)> open;
        std::function<SessionTabPageView*(Program&)> page;
        std::function<QCoro::Task<QVariant>(Program&, QString)> call;
    } kinds[] = {
        {"remote desktop", [](Program& p, QString peer) { return p.manager().newRemoteDesktop(peer); },
         [](Program& p) -> SessionTabPageView* { return pageOf(p, 1, kA); },
         [](Program& p, QString argument) { return tabPage(p, 1)->handleCall("new_remote_desktop", argument, 0); }},
        {"camera", [](Program& p, QString peer) { return p.manager().newViewCamera(peer); },
         [](Program& p) -> SessionTabPageView* {
             auto* t = dynamic_cast<ViewCameraTabPage*>(p.screen(1));
             return t ? t->page(kA) : nullptr;
         },
         [](Program& p, QString argument) {
             return dynamic_cast<ViewCameraTabPage*>(p.screen(1))->handleCall("new_view_camera", argument, 0);
         }},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        // Set by prepareWindow once the session window is built; if no such window is made it
        // stays null, which the assert below catches.
        testsupport::VirtualClock* clock = nullptr;
        Program p;
        ASSERT_TRUE(p.started);
        // The closing session waits on the window's clock, which moves only when the test says.
        p.prepareWindow = [&clock](WindowContext& ctx) {
            if (ctx.stateGlobal().windowId() != 0) {
                auto owned = std::make_unique<testsupport::VirtualClock>();
                clock = owned.get();
                ctx.setClock(std::move(owned));
            }
        };
        // Another peer's tab keeps the window open when the first one closes.
        waitForTask(k.open(p, kA));
        ASSERT_NE(p.window(1), nullptr);
        // Proves the hook ran for window 1 before any wait depends on the clock.
        ASSERT_NE(clock, nullptr);
        waitForTask(k.open(p, kB));
        ASSERT_TRUE(spinUntil([&] { return p.tabKeys(1) == QStringList({kA, kB}); }));
        WindowContext& ctx = p.window(1)->context();
        SessionTabPageView* first = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (first = k.page(p)) && first->ffi(); }));
        FFI* firstFfi = first->ffi();
        // A shown display's texture makes the close wait before it reaches the session.
        ASSERT_TRUE(spinUntil([&] {
            const auto& textures = firstFfi->textureModel.pixelbufferTextures;
            return !textures.empty() && textures.begin()->second->textureKey != -1;
        }));
        const QUuid firstSession = first->sessionId();

        // A's tab is closed while its session close waits on the clock, and the page's deferred
        // deletion is flushed by hand.
        p.screen(1)->controller().closeBy(kA);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Reopening A through the tab page's own call, while the old close is pending, must give A
        // a fresh session.
        waitForTask(k.call(p, QString(R"({"id":"%1"})").arg(kA)));
        SessionTabPageView* again = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (again = k.page(p)) && again->ffi(); }));
        EXPECT_NE(again->sessionId(), firstSession);

        // Advancing the clock by 1000 lets the waiting close of the old session go through.
        clock->advance(1000);
        EXPECT_TRUE(spinUntil([&] { return testsupport::StandIn::session(firstSession).isEmpty(); }))
            << "the closed tab's session stays open in the engine";
        EXPECT_FALSE(testsupport::StandIn::session(again->sessionId()).isEmpty());
        // The old bundle's end must leave the registry's entry for A on the new bundle, not remove
        // it.
        EXPECT_EQ(ctx.registry().find<FFI>(kA), again->ffi()) << "the old bundle's end took the new tab's entry";
        // The remaining tabs are cleared and the clock advanced again, so each kind's Program ends
        // with no close still pending.
        p.screen(1)->controller().clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clock->advance(1000);
    }
}

TEST(RemoteWindow, CloseButtonAsksTheAuditNoteForOneTabAndNothingForThreeWithoutConfirmation)
{
    // The connection has an audit record and no note yet; the peer exists, so no error box
    // asks for the note first.
    const QByteArray scenario = R"({"flags": {"outgoing_only": false, "incoming_only": false},
        "peers": {"111111111": {"displays": [{"width": 64, "height": 48}]}}})";
    // The audit server and guid answers give the connection an audit record; together with
    // allow-ask-for-note, that makes closing ask for a note.
    Program p({}, scenario, [](testsupport::EngineOverrides& o) {
        o.answer("session_get_audit_server_sync", [](const auto&) { return dz::Value(std::string("http://127.0.0.1:9/api/audit/conn")); });
        o.answer("session_get_audit_guid", [](const auto&) { return dz::Value(std::string("guid-1")); });
    });
    ASSERT_TRUE(p.started);
    waitForTask(p.ctx().engine().mainSetLocalOption("allow-ask-for-note", "Y"));
    waitForTask(p.manager().newRemoteDesktop(kA));
    ASSERT_NE(p.window(1), nullptr);
    WindowContext& ctx = p.window(1)->context();
    ConnectionTabPage* tabs = tabPage(p, 1);
    FFI* ffi = ctx.registry().find<FFI>(kA);
    ASSERT_NE(ffi, nullptr);
    ASSERT_TRUE(wintest::firstFrameShown(*ffi));
    // The outer optional is set once the coroutine finishes; the inner one is the close button's
    // own result.
    auto closing = std::make_shared<std::optional<std::optional<bool>>>();
    // The coroutine runs at once up to its first suspension and is not awaited. The close can
    // therefore pause on the note dialog while the test goes on, and the shared pointer keeps the
    // result slot alive for it.
    [](ConnectionTabPage* t, std::shared_ptr<std::optional<std::optional<bool>>> out) -> QCoro::Task<void> {
        *out = co_await t->handleWindowCloseButton();
    }(tabs, closing);
    ASSERT_TRUE(spinUntil([&] { return ffi->dialogManager.tags().size() == 1; }));
    QWidget* note = ffi->dialogManager.viewOf(ffi->dialogManager.tags().first());
    ASSERT_NE(note->findChild<QWidget*>("noteField"), nullptr);
    QAbstractButton* cancel = nullptr;
    // The Cancel button is found by its textKey property, not by its shown text.
    for (auto* b : note->findChildren<QAbstractButton*>()) {
        if (b->property("textKey").toString() == "Cancel") {
            cancel = b;
        }
    }
    ASSERT_NE(cancel, nullptr);
    ASSERT_EQ(p.tabKeys(1), QStringList{kA}) << "the note is asked before anything closes";
    cancel->click();
    ASSERT_TRUE(spinUntil([&] { return closing->has_value(); }));
    // A cancelled note ends the call with false.
    EXPECT_EQ(**closing, std::optional<bool>(false));
    EXPECT_EQ(p.tabKeys(1), QStringList{kA}) << "a cancelled note keeps the window and its tab";

    // With confirmation of closing tabs turned off, three tabs can close without a dialog.
    waitForTask(ctx.engine().mainSetLocalOption("enable-confirm-closing-tabs", "N"));
    callFrom(p.ctx(), 1, "new_remote_desktop", QString(R"({"id":"%1"})").arg(kB));
    callFrom(p.ctx(), 1, "new_remote_desktop", QString(R"({"id":"%1"})").arg(kC));
    ASSERT_EQ(p.tabKeys(1).size(), 3);
    // With three tabs the close button closes them all and reports true.
    EXPECT_EQ(waitForTask(tabs->handleWindowCloseButton()), std::optional<bool>(true));
    EXPECT_TRUE(p.tabKeys(1).isEmpty()) << "no audit notes for several tabs";
}

TEST(RemoteWindow, TheLastTabClosedByItsButtonClosesTheWindow)
{
    Program p;
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    ASSERT_NE(p.window(1), nullptr);
    // A QPointer, because closing the last tab may delete the window; the wait below accepts a
    // deleted window as well as a hidden one.
    QPointer<QWidget> window = p.window(1)->window();
    ASSERT_TRUE(spinUntil([&] { return window->isVisible(); }));
    // The close button of the first and only tab.
    tabPage(p, 1)->controller().tabs().first().onCloseButton();
    EXPECT_TRUE(spinUntil([&] { return !window || !window->isVisible(); }));
}

TEST(RemoteWindow, SessionDialogsSurviveRebuildsAndGoWithAReconnect)
{
    Program p;
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    RemotePage* page = pageOf(p, 1, kA);
    ASSERT_TRUE(page && page->ffi());
    FFI& ffi = *page->ffi();
    // The peer is unknown to the engine: its error box comes first, then the test's own state.
    ASSERT_TRUE(spinUntil([&] { return !ffi.dialogManager.tags().isEmpty(); }));
    // Dismissed so that the later dialog checks see only the test's own loading dialog.
    ffi.dialogManager.dismissAll();
    // The peer described and its first image shown.
    ffi.ffiModel.pi.displays = {PeerDisplay{0, 0, 64, 32}};
    ffi.ffiModel.pi.isSet = true;
    ffi.ffiModel.waitForFirstImage.setValue(false);
    Q_EMIT ffi.ffiModel.changed();
    // With the first image shown, the waiting cover is hidden.
    EXPECT_TRUE(page->waitingCover()->isHidden());

    ffi.dialogManager.showLoading("Still here");
    ASSERT_TRUE(dialogTexts(ffi).contains("Still here"));
    // Relative mouse mode hides the toolbar, and is turned off again before the rebuild.
    ffi.inputModel.relativeMouseMode.setValue(true);
    EXPECT_TRUE(page->toolbar()->isHidden()) << "relative mouse mode hides the toolbar";
    ffi.inputModel.relativeMouseMode.setValue(false);
    // A new permission set plus the change signal rebuilds the page, which must keep the loading
    // dialog.
    ffi.ffiModel.setPermissions({{"keyboard", true}});
    Q_EMIT ffi.ffiModel.changed();
    EXPECT_TRUE(dialogTexts(ffi).contains("Still here")) << "a rebuild keeps the session's dialogs";

    // A reconnect: waiting for the first image again, then the image.
    ffi.ffiModel.waitForFirstImage.setValue(true);
    // Waiting for the first image again shows the waiting cover; the image that follows then ends
    // the session's dialogs.
    EXPECT_FALSE(page->waitingCover()->isHidden());
    ffi.ffiModel.waitForFirstImage.setValue(false);
    EXPECT_FALSE(dialogTexts(ffi).contains("Still here"));
}

TEST(RemoteWindow, HeldButtonsAreReleasedWhenTheWindowIsLeftOrTheTabSwitched)
{
    Program p;
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    RemotePage* page = pageOf(p, 1, kA);
    ASSERT_TRUE(page && page->ffi());
    ShellWindow* window = p.window(1)->window();
    // Waits until the page shows and its image region has a size, so that presses land on it.
    ASSERT_TRUE(spinUntil([&] { return page->isVisible() && !page->imagePaint()->region()->size().isEmpty(); }));
    QWidget* region = page->imagePaint()->region();

    QTest::mousePress(region, Qt::LeftButton, {}, QPoint(20, 20));
    // After a left press the value is 1, which equals Qt::LeftButton.
    EXPECT_EQ(page->heldButtons(), 1);
    // Leaving the window releases every held button on the peer and marks the window blurred.
    Q_EMIT window->blurred();
    EXPECT_EQ(page->heldButtons(), 0);
    EXPECT_TRUE(page->windowBlurred());
    // The button comes up later on this side; the peer had its release already.
    QTest::mouseRelease(region, Qt::LeftButton, {}, QPoint(20, 20));
    Q_EMIT window->focused();
    EXPECT_FALSE(page->windowBlurred());

    QTest::mousePress(region, Qt::RightButton, {}, QPoint(20, 20));
    // Only the right button is down here, and the expected 2 equals Qt::RightButton, so the value
    // follows which buttons are held rather than how many presses came.
    EXPECT_EQ(page->heldButtons(), 2);
    // A second peer's tab is selected at once, hiding A's page, which must then release the right
    // button it still holds.
    callFrom(p.ctx(), 1, "new_remote_desktop", QString(R"({"id":"%1"})").arg(kB));
    ASSERT_TRUE(spinUntil([&] { return page->isHidden(); })) << "the new tab is shown";
    EXPECT_EQ(page->heldButtons(), 0);
    // The button comes up on this side too (QTest remembers it for the next test otherwise).
    QTest::mouseRelease(region, Qt::RightButton, {}, QPoint(20, 20));
}

// The peer exists: an unknown one's error box would cover the page at a moment of its own.
const QByteArray kPointerScenario = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "peers": {"111111111": {"displays": [{"width": 1920, "height": 1080}], "frame_interval_ms": 0}}})";

// The first image shown and the view's size computed (the page's resize recomputes the canvas,
// then resends the pointer); only then the canvas is set, so that the pointer can be scripted.
bool readyForPointer(RemotePage& page)
{
    FFI& ffi = *page.ffi();
    if (!wintest::firstFrameShown(ffi)) {
        return false;
    }
    // The display and rect are set to the scenario's 1920 by 1080, so the canvas maps to a known
    // image size.
    ffi.ffiModel.pi.displays = {PeerDisplay{0, 0, 1920, 1080}};
    ffi.ffiModel.rect = QRectF(0, 0, 1920, 1080);
    // Waits for the page's resize to settle: the canvas size must be set and equal to what the
    // model computes now.
    if (!spinUntil([&] {
            return page.isVisible() && !page.imagePaint()->region()->size().isEmpty() &&
                   !ffi.canvasModel.size.isEmpty() && ffi.canvasModel.size == ffi.canvasModel.getSize();
        })) {
        return false;
    }
    // The canvas sits at offset 0, 0 with scale 1, so a remote point is the window point minus the
    // view's edge distances.
    ffi.canvasModel.update(0, 0, 1.0);
    return true;
}

TEST(RemoteWindow, PressMoveAndReleaseReachThePeerInOrderAtRemotePoints)
{
    Program p({}, kPointerScenario, [](testsupport::EngineOverrides& o) { o.watch("session_send_mouse"); });
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    RemotePage* page = pageOf(p, 1, kA);
    ASSERT_TRUE(page && page->ffi());
    ShellWindow* window = p.window(1)->window();
    ASSERT_TRUE(readyForPointer(*page));
    QWidget* region = page->imagePaint()->region();
    // The region's top-left in window coordinates, used below to work out the press's remote
    // point.
    const QPoint origin = region->mapTo(window, QPoint(0, 0));
    // Drops the pointer messages sent while the page settled.
    p.overrides.clearCalls();

    QTest::mousePress(region, Qt::LeftButton, {}, QPoint(40, 30));
    QTest::mouseMove(region, QPoint(60, 50));
    QTest::mouseRelease(region, Qt::LeftButton, {}, QPoint(60, 50));
    QTest::mousePress(region, Qt::RightButton, {}, QPoint(70, 55));
    // Leaving the window with the right button still down must send its release.
    Q_EMIT window->blurred();
    QCoreApplication::processEvents();
    QStringList sent;
    for (const auto& call : p.overrides.calls("session_send_mouse")) {
        // The second argument of each call is the JSON message sent to the peer.
        sent << QString::fromStdString(call.at(1));
    }
    // QTest remembers the button for the next test otherwise.
    QTest::mouseRelease(region, Qt::RightButton, {}, QPoint(70, 55));
    SCOPED_TRACE(sent.join("\n").toStdString());
    QStringList kinds;
    QList<QJsonObject> messages;
    for (const QString& m : sent) {
        messages << QJsonDocument::fromJson(m.toUtf8()).object();
        // Each message becomes "type:buttons". A move has an empty type, so ":left" is a move with
        // the left button held and ":" one with none; the filter below drops the bare ":"
        // refreshes.
        kinds << messages.last().value("type").toString() + ":" + messages.last().value("buttons").toString();
    }
    // The press, the move with the button held and the release; the right press and, when the
    // window goes, its release. Moves without a button (the view's pointer refreshes) may come
    // in between.
    EXPECT_EQ(kinds.filter(QRegularExpression("^(down|up|:.+)")),
              QStringList({"down:left", ":left", "up:left", "down:right", "up:right"}));
    // Right before the first press, the pointer goes to the press point.
    const qsizetype press = kinds.indexOf("down:left");
    // There must be a message before the press for the pointer check below.
    ASSERT_GT(press, 0);
    EXPECT_EQ(kinds[press - 1], ":");
    const StateGlobal& state = p.window(1)->context().stateGlobal();
    // Remote x is the press point plus the region's window offset minus the canvas's left edge
    // distance. With an offset of 10 and a distance of 0, the press at 40 reaches the peer at 50.
    EXPECT_EQ(messages[press - 1].value("x").toString().toInt(), 40 + origin.x() - int(CanvasModel::leftToEdge(state)));
    // The same rule on the vertical axis, with the top edge distance.
    EXPECT_EQ(messages[press - 1].value("y").toString().toInt(), 30 + origin.y() - int(CanvasModel::topToEdge(state)));
}

TEST(RemoteWindow, ASecondButtonDuringADragReachesThePeerAsItsOwnPressAndRelease)
{
    // Each step presses (+) or releases (-) a button, or moves (m) with whatever is held.
    struct Case {
        const char* name;
        const char* steps;
        QStringList sent;
    };
    // Each list is the press and release order the peer should see; the middle button is sent as
    // "wheel".
    const Case cases[] = {
        {"right click in the middle of a left drag", "+L m +R -R m -L",
         {"down:left", ":left", "down:right", "up:right", ":left", "up:left"}},
        {"left let go before right", "+L +R -L -R", {"down:left", "down:right", "up:left", "up:right"}},
        {"right held, middle clicked", "+R +M -M -R", {"down:right", "down:wheel", "up:wheel", "up:right"}},
        {"left clicked while right is held", "+R +L -R -L", {"down:right", "down:left", "up:right", "up:left"}},
        {"middle clicked in a left drag", "+L +M -M -L", {"down:left", "down:wheel", "up:wheel", "up:left"}},
    };
    Program p({}, kPointerScenario, [](testsupport::EngineOverrides& o) { o.watch("session_send_mouse"); });
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    RemotePage* page = pageOf(p, 1, kA);
    ASSERT_TRUE(page && page->ffi());
    ASSERT_TRUE(readyForPointer(*page));
    QWidget* region = page->imagePaint()->region();
    const QHash<QChar, Qt::MouseButton> buttons = {
        {'L', Qt::LeftButton}, {'R', Qt::RightButton}, {'M', Qt::MiddleButton}};
    // x carries on from case to case: each move adds 20, and presses and releases go to the
    // current point. For "+L m +R -R m -L" from 40, the left press lands at 40, the right click at
    // 60 and the left release at 80, so the next case starts at 80.
    int x = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.overrides.clearCalls();
        // Steps are split on single spaces; a step's first character picks press, release or move,
        // and its second names the button.
        for (const QString& step : QString::fromLatin1(c.steps).split(' ')) {
            const QPoint at(x, 30);
            if (step == "m") {
                QTest::mouseMove(region, QPoint(x += 20, 30));
            } else if (step[0] == '+') {
                QTest::mousePress(region, buttons.value(step[1]), {}, at);
            } else {
                QTest::mouseRelease(region, buttons.value(step[1]), {}, at);
            }
        }
        QCoreApplication::processEvents();
        QStringList kinds;
        for (const auto& call : p.overrides.calls("session_send_mouse")) {
            const QJsonObject m = QJsonDocument::fromJson(QByteArray::fromStdString(call.at(1))).object();
            kinds << m.value("type").toString() + ":" + m.value("buttons").toString();
        }
        // Moves without a button (the view's pointer refreshes) may come in between.
        EXPECT_EQ(kinds.filter(QRegularExpression("^(down|up|:.+)")), c.sent) << kinds.join(" ").toStdString();
        // After each case no button is left held.
        EXPECT_EQ(page->heldButtons(), 0);
    }

    // Both held when the window goes: each is released on the peer, none left down.
    p.overrides.clearCalls();
    // Both buttons pressed at one point, left first; leaving the window then releases them in that
    // order.
    QTest::mousePress(region, Qt::LeftButton, {}, QPoint(40, 30));
    QTest::mousePress(region, Qt::RightButton, {}, QPoint(40, 30));
    Q_EMIT p.window(1)->window()->blurred();
    QCoreApplication::processEvents();
    QStringList kinds;
    for (const auto& call : p.overrides.calls("session_send_mouse")) {
        const QJsonObject m = QJsonDocument::fromJson(QByteArray::fromStdString(call.at(1))).object();
        kinds << m.value("type").toString() + ":" + m.value("buttons").toString();
    }
    // Only presses and releases are kept here; every move is dropped.
    EXPECT_EQ(kinds.filter(QRegularExpression("^(down|up)")),
              QStringList({"down:left", "down:right", "up:left", "up:right"}))
        << kinds.join(" ").toStdString();
    EXPECT_EQ(page->heldButtons(), 0);
    // QTest remembers the buttons for the next test otherwise.
    QTest::mouseRelease(region, Qt::RightButton, {}, QPoint(40, 30));
    QTest::mouseRelease(region, Qt::LeftButton, {}, QPoint(40, 30));
}

TEST(RemoteWindow, ASecondTabsPasswordPromptEndsAboveConnectingWhicheverComesFirst)
{
    // Peers B and C need a password, so each of their tabs asks for it; A needs none.
    const QByteArray scenario = R"({"flags": {"outgoing_only": false, "incoming_only": false},
        "peers": {"111111111": {"displays": [{"width": 640, "height": 480}]},
                  "222222222": {"password": "s3cret", "displays": [{"width": 640, "height": 480}]},
                  "333333333": {"password": "s3cret", "displays": [{"width": 640, "height": 480}]}}})";
    // set_cur_session_id calls are recorded, the sign read below that a page drew its first frame.
    Program p({}, scenario, [](testsupport::EngineOverrides& o) { o.watch("set_cur_session_id"); });
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    ASSERT_NE(p.window(1), nullptr);
    QWidget* pages = p.window(1)->window()->findChild<QWidget*>("pageArea");
    ASSERT_NE(pages, nullptr);
    ASSERT_TRUE(spinUntil([&] { return pages->isVisible(); }));
    // Once its first frame is drawn, a new tab's page makes its session the engine's current one.
    const auto firstFrameDrawn = [&p](const RemotePage& page) {
        const std::string id = page.sessionId().toString(QUuid::WithoutBraces).toStdString();
        for (const auto& call : p.overrides.calls("set_cur_session_id")) {
            if (call.at(0).find(id) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    struct Case {
        const char* name;
        QString peer;
        bool promptFirst;
    };
    // The cases order the events both ways: the prompt comes while the page is not yet drawn, or
    // after Connecting... has shown.
    for (const Case& c : {Case{"the prompt before the tab's first frame", kB, true},
                          Case{"the prompt after Connecting...", kC, false}}) {
        SCOPED_TRACE(c.name);
        p.overrides.clearCalls();
        if (c.promptFirst) {
            // The new tab's page is not drawn until its area shows again.
            pages->hide();
        } else {
            // Holding session_start keeps C at Connecting... until the test has seen it.
            testsupport::StandIn::holdFunction("session_start", 1);
        }
        callFrom(p.ctx(), 1, "new_remote_desktop", QString(R"({"id":"%1"})").arg(c.peer));
        RemotePage* page = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (page = pageOf(p, 1, c.peer)) != nullptr && page->ffi(); }));
        OverlayDialogManager& dialogs = page->ffi()->dialogManager;
        if (c.promptFirst) {
            ASSERT_TRUE(spinUntil([&] { return dialogs.existing("enterPasswordDialog"); }));
            // Not drawn yet: its area is hidden. (The session may already be the current one: the
            // window coming forward can give it the keyboard.)
            ASSERT_FALSE(page->isVisible());
            // Calls from before the area shows again are dropped, so only the drawing that follows
            // can meet the wait below.
            p.overrides.clearCalls();
            pages->show();
        } else {
            const bool connecting = spinUntil([&] { return dialogTexts(*page->ffi()).contains("Connecting..."); });
            // Released before the check, so a failed wait does not leave session_start held.
            testsupport::StandIn::releaseFunction("session_start");
            ASSERT_TRUE(connecting);
            ASSERT_TRUE(spinUntil([&] { return dialogs.existing("enterPasswordDialog"); }));
        }
        ASSERT_TRUE(spinUntil([&] { return firstFrameDrawn(*page); }));
        QWidget* prompt = dialogs.viewOf("enterPasswordDialog");
        ASSERT_NE(prompt, nullptr);
        // The password prompt must be the widget at its own centre, above any Connecting... layer.
        EXPECT_TRUE(spinUntil([&] { return drawnOnTop(prompt); })) << dialogs.tags().join(", ").toStdString();
        EXPECT_FALSE(dialogTexts(*page->ffi()).contains("Connecting..."));
    }
}

// A tab added to a window that is up is drawn once it is selected, or once a hidden window shows
// again: its picture may have come by then, and "Connecting..." must not stay over it.
TEST(RemoteWindow, ASecondTabWhosePictureCameBeforeItWasDrawnShowsNoConnecting)
{
    const QByteArray scenario = R"({"flags": {"outgoing_only": false, "incoming_only": false},
        "peers": {"111111111": {"displays": [{"width": 640, "height": 480}]},
                  "222222222": {"displays": [{"width": 640, "height": 480}]}}})";
    struct Case {
        const char* name;
        std::function<QCoro::Task<MultiWindowCallResult>(TalvorenMultiWindowManager&)> open;
        const char* method;
    };
    const Case cases[] = {
        {"remote desktop", [](TalvorenMultiWindowManager& m) { return m.newRemoteDesktop(kA); }, "new_remote_desktop"},
        {"camera", [](TalvorenMultiWindowManager& m) { return m.newViewCamera(kA); }, "new_view_camera"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p({}, scenario);
        ASSERT_TRUE(p.started);
        waitForTask(c.open(p.manager()));
        ASSERT_NE(p.window(1), nullptr);
        QWidget* pages = p.window(1)->window()->findChild<QWidget*>("pageArea");
        ASSERT_NE(pages, nullptr);
        ASSERT_TRUE(spinUntil([&] { return pages->isVisible(); }));
        // Hidden before B's tab is added, so B's picture can arrive before its page is ever drawn.
        pages->hide();
        callFrom(p.ctx(), 1, c.method, QString(R"({"id":"%1"})").arg(kB));
        SessionTabPageView* page = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            // The tab's widget comes from the controller and is cast, which serves the remote page
            // and the camera page alike.
            page = dynamic_cast<SessionTabPageView*>(p.screen(1)->controller().widget(kB));
            return page && page->ffi();
        }));
        // The engine has shown B's first frame while the page is still undrawn.
        ASSERT_TRUE(wintest::firstFrameShown(*page->ffi()));
        // Once its first frame is drawn, the page names the window after its peer.
        QWidget* window = p.window(1)->window();
        const auto drawn = [&] { return window->windowTitle().startsWith(kB); };
        // The title does not name B yet: the page has not drawn.
        ASSERT_FALSE(drawn());
        pages->show();
        ASSERT_TRUE(spinUntil(drawn)) << "the page's first frame";
        EXPECT_FALSE(dialogTexts(*page->ffi()).contains("Connecting..."));
    }
}

TEST(RemoteWindow, OnlyAndroidPeersShowTheMobileActionsWhileTheFlagIsOn)
{
    Program p;
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    RemotePage* page = pageOf(p, 1, kA);
    ASSERT_TRUE(page && page->ffi());
    FFI& ffi = *page->ffi();
    // Looked up on each call, since the bar is made and deleted as the state changes.
    const auto bar = [&] { return page->findChild<QWidget*>("mobileActionsEntry"); };
    ffi.ffiModel.pi.displays = {PeerDisplay{0, 0, 64, 32}};
    ffi.ffiModel.pi.isSet = true;
    // For each non-Android platform the first image is shown and then set back to waiting, so the
    // next platform starts from a fresh change.
    for (const char* platform : {"Windows", "Mac OS"}) {
        ffi.ffiModel.pi.platform = platform;
        ffi.ffiModel.waitForFirstImage.setValue(false);
        Q_EMIT ffi.ffiModel.changed();
        EXPECT_EQ(bar(), nullptr) << platform;
        ffi.ffiModel.waitForFirstImage.setValue(true);
    }
    // The flag is stored by the engine: an earlier hide must not decide this test.
    ffi.dialogManager.setMobileActionsOverlayVisible(true, false);
    ffi.ffiModel.pi.platform = "Android";
    ffi.ffiModel.waitForFirstImage.setValue(false);
    ASSERT_NE(bar(), nullptr);
    auto* hide = bar()->findChild<QAbstractButton*>("mobileHide");
    ASSERT_NE(hide, nullptr);
    // The hide button turns the session's flag off and schedules the bar's deletion.
    hide->click();
    EXPECT_FALSE(ffi.dialogManager.mobileActionsOverlayVisible.value());
    // Clicked from outside any event loop: the bar's deletion is run by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar(), nullptr);
}

TEST(RemoteWindow, TheTabShowsItsConnectionAndTheRelativeMouseHintFollowsTheSelectedPeer)
{
    Program p;
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    ConnectionTabPage* tabs = tabPage(p, 1);
    ASSERT_NE(tabs, nullptr);
    WindowContext& ctx = p.window(1)->context();
    auto* icon = p.window(1)->window()->findChild<QLabel*>("connectionIcon");
    ASSERT_NE(icon, nullptr);
    // The icon stays hidden until the connection type is set.
    EXPECT_TRUE(icon->isHidden()) << "no icon before the connection type is complete";
    // A 47-character fingerprint, so that the tooltip has to break it.
    FingerprintState::find(ctx, kA).setValue(QString(47, 'f'));
    pageOf(p, 1, kA)->ffi()->ffiModel.setConnectionType(kA, true, false, "tcp");
    EXPECT_FALSE(icon->isHidden());
    // The tooltip ends with the first 40 characters, a newline and the remaining 7.
    EXPECT_TRUE(icon->toolTip().endsWith(QString(40, 'f') + "\n" + QString(7, 'f'))) << icon->toolTip().toStdString();
    // The tab takes the mouse, not its label row: the icon's tooltip is shown from the tab.
    auto* item = p.window(1)->window()->findChild<QWidget*>(QStringLiteral("tab:") + kA);
    ASSERT_NE(item, nullptr);
    // The icon lies inside the tab item, so the tooltip event sent to the item covers it.
    ASSERT_TRUE(item->isAncestorOf(icon));
    const QPoint at = icon->mapTo(item, icon->rect().center());
    // A tooltip event at the icon's centre, mapped into the tab item's coordinates.
    QHelpEvent help(QEvent::ToolTip, at, item->mapToGlobal(at));
    QApplication::sendEvent(item, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), icon->toolTip());
    // Hidden again, so the tooltip does not stay up for later checks.
    QToolTip::hideText();

    EXPECT_TRUE(tabs->relativeMouseModeHint()->isHidden());
    // The hint follows the relative mouse mode of the selected peer.
    ctx.stateGlobal().setRelativeMouseMode(kA, true);
    EXPECT_FALSE(tabs->relativeMouseModeHint()->isHidden());
    callFrom(p.ctx(), 1, "new_remote_desktop", QString(R"({"id":"%1"})").arg(kB));
    EXPECT_TRUE(tabs->relativeMouseModeHint()->isHidden()) << "another peer's tab is selected";
    tabs->controller().closeBy(kA);
    // Closing A's tab removes its entry, so the lookup reads false.
    EXPECT_FALSE(ctx.stateGlobal().relativeMouseMode(kA)) << "the closed tab's peer leaves the map";
}

TEST(RemoteWindow, TheTabMenuOpensOverTheWindowAndAnEntryClosesIt)
{
    // The menu waits for the peer's description: the peer exists.
    const QByteArray scenario = R"({"flags": {"outgoing_only": false, "incoming_only": false},
        "peers": {"111111111": {"displays": [{"width": 640, "height": 480}], "frame_interval_ms": 0}}})";
    Program p({}, scenario);
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    RemotePage* page = pageOf(p, 1, kA);
    ASSERT_TRUE(page && page->ffi());
    // Ready: the page dismisses the dialogs of the connecting phase at the first image, a confirmation too.
    ASSERT_TRUE(wintest::firstFrameShown(*page->ffi()));
    ASSERT_TRUE(spinUntil([&] { return page->ffi()->dialogManager.tags().isEmpty(); }));
    QWidget* window = p.window(1)->window();
    auto* item = window->findChild<QWidget*>(QStringLiteral("tab:") + kA);
    ASSERT_NE(item, nullptr);
    // Opens the tab menu and presses one of its entries.
    const auto press = [&](const QString& text) {
        // A right press on the tab's label side opens the tab menu.
        QTest::mousePress(item, Qt::RightButton, {}, QPoint(20, item->height() / 2));
        // Released at once: QTest would otherwise hold the button for the next test.
        QTest::mouseRelease(item, Qt::RightButton, {}, QPoint(20, item->height() / 2));
        // The open one: an earlier menu may not be deleted yet.
        QWidget* menu = nullptr;
        // Of the menus with that name, the last one whose route is open is taken.
        ASSERT_TRUE(spinUntil([&] {
            for (QWidget* m : window->findChildren<QWidget*>("remoteTabMenu")) {
                const PopupMenuRoute* r = PopupMenuRoute::of(m);
                menu = r && r->isOpen() ? m : menu;
            }
            return menu != nullptr;
        }));
        // A QPointer, because clicking an entry may delete the route.
        const QPointer<PopupMenuRoute> route(PopupMenuRoute::of(menu));
        ASSERT_FALSE(route.isNull()) << "a menu of the window's own overlay";
        // The menu lives inside the session window, not in a window of its own.
        EXPECT_EQ(menu->window(), window);
        QAbstractButton* entry = nullptr;
        // Entries are found by their label's text; the clickable button is the label's parent.
        for (QLabel* label : menu->findChildren<QLabel*>()) {
            if (label->text() == text) {
                entry = qobject_cast<QAbstractButton*>(label->parentWidget());
            }
        }
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(spinUntil([&] { return entry->isVisible() && entry->height() > 0; }));
        // Each entry's text keeps off the menu's sides.
        for (QLabel* label : menu->findChildren<QLabel*>()) {
            // Each label's rect in menu coordinates must keep at least 8 px from the left side and
            // 5 px from the right.
            const QRect at(label->mapTo(menu, QPoint(0, 0)), label->size());
            EXPECT_GE(at.left(), 8) << label->text().toStdString();
            EXPECT_GE(menu->width() - 1 - at.right(), 5) << label->text().toStdString();
        }
        QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(5, entry->height() / 2));
        // The menu closes after the entry, whether its route is deleted or just closed.
        EXPECT_TRUE(spinUntil([&] { return route.isNull() || !route->isOpen(); }));
    };
    // ASSERT_NO_FATAL_FAILURE stops the test when an assertion in the lambda failed, since such an
    // assertion returns only from the lambda.
    ASSERT_NO_FATAL_FAILURE(press("Insert Lock"));
    // The stand-in records the entry's call.
    EXPECT_TRUE(spinUntil(
        [&] { return !testsupport::StandIn::sessionTexts(page->sessionId(), "lock_screen").isEmpty(); }));

    // The restart asks first.
    ASSERT_NO_FATAL_FAILURE(press("Restart remote device"));
    // Restart puts exactly one dialog on the session, the confirmation.
    ASSERT_TRUE(spinUntil([&] { return page->ffi()->dialogManager.tags().size() == 1; }))
        << page->ffi()->dialogManager.tags().join("|").toStdString();
    QWidget* confirm = page->ffi()->dialogManager.viewOf(page->ffi()->dialogManager.tags().first());
    ASSERT_NE(confirm, nullptr);
    EXPECT_NE(confirm->findChild<QWidget*>("restartText"), nullptr);
}

TEST(RemoteWindow, EachTabsRestartEntryAsksAboutItsOwnPeer)
{
    const QByteArray scenario = R"({"flags": {"outgoing_only": false, "incoming_only": false},
        "peers": {"111111111": {"platform": "Windows", "displays": [{"width": 64, "height": 32}], "frame_interval_ms": 0},
                  "222222222": {"platform": "Linux", "displays": [{"width": 64, "height": 32}], "frame_interval_ms": 0}}})";
    Program p({}, scenario);
    ASSERT_TRUE(p.started);
    waitForTask(p.manager().newRemoteDesktop(kA));
    waitForTask(p.manager().newRemoteDesktop(kB));
    ASSERT_TRUE(spinUntil([&] { return p.tabKeys(1).size() == 2; }));
    // Ready: the first image dismisses the dialogs of the connecting phase, a confirmation too.
    for (const QString& peer : {kA, kB}) {
        FFI* f = pageOf(p, 1, peer)->ffi();
        ASSERT_TRUE(wintest::firstFrameShown(*f));
        ASSERT_TRUE(spinUntil([&] { return f->dialogManager.tags().isEmpty(); }));
    }
    int closed = 0;
    bool found = false;
    // The entries built for B's tab; the callback counts how often an entry closes the menu.
    for (const RemoteTabMenuEntry& e : tabPage(p, 1)->tabMenuEntries(kB, [&] { ++closed; })) {
        if (e.textKey == "Restart remote device") {
            found = true;
            e.action();
        }
    }
    ASSERT_TRUE(found);
    // Choosing Restart closes the menu once.
    EXPECT_EQ(closed, 1);
    FFI& b = *pageOf(p, 1, kB)->ffi();
    const QString expected = "Are you sure you want to restart \nuser@remote-pc(" + kB + ") ?";
    // The question names B, not the tab opened first.
    EXPECT_TRUE(spinUntil([&] { return dialogTexts(b).contains(expected); })) << dialogTexts(b).join('|').toStdString();
    EXPECT_FALSE(dialogTexts(*pageOf(p, 1, kA)->ffi()).join('|').contains("restart")) << "the other tab asks nothing";
}

TEST(RemoteTab, FingerprintToolTipKeepsEveryCharacter)
{
    struct Case {
        const char* name;
        QString fingerprint;
        QString shown;
    };
    const QString forty(40, 'a');
    const Case cases[] = {
        {"empty", "", "N/A"},
        {"exactly forty", forty, forty},
        {"forty-seven", forty + "bcdefgh", forty + "\nbcdefgh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test itself puts "N/A" in for an empty fingerprint. breakFingerprint breaks after 40
        // characters, and exactly 40 gets no newline.
        EXPECT_EQ(c.fingerprint.isEmpty() ? QString("N/A") : breakFingerprint(c.fingerprint), c.shown);
    }
}

TEST(RemoteTab, MenuEntriesFollowTabsPermissionsAndPlatform)
{
    struct Case {
        const char* name;
        RemoteTabMenuFacts facts;
        QStringList keys;
    };
    // Every menu ends with a separator (the empty key), Copy Fingerprint and Close.
    const QStringList tail{"", "Copy Fingerprint", "Close"};
    // Going by the expectations, "Move tab to new window" shows only with two tabs, and the second
    // fact turns Hide Toolbar into Show Toolbar. View only drops both inserted keys, a false
    // restart fact drops Restart, and Linux offers Ctrl + Alt + Del although the last fact is
    // false.
    const Case cases[] = {
        {"one windows tab", {1, false, {}, {}, false, "Windows", false},
         QStringList{"Hide Toolbar", "Restart remote device", "Insert Lock"} + tail},
        {"second tab, sas", {2, true, {}, {}, false, "Windows", true},
         QStringList{"Show Toolbar", "Move tab to new window", "Restart remote device", "Insert Lock",
                     "Insert Ctrl + Alt + Del"} + tail},
        {"linux always offers ctrl alt del", {1, false, {}, true, false, "Linux", false},
         QStringList{"Hide Toolbar", "Restart remote device", "Insert Lock", "Insert Ctrl + Alt + Del"} + tail},
        {"view only", {1, false, {}, {}, true, "Linux", true}, QStringList{"Hide Toolbar", "Restart remote device"} + tail},
        {"no restart, no keyboard, android", {1, false, false, false, false, "Android", false},
         QStringList{"Hide Toolbar"} + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(remoteTabMenuTextKeys(c.facts), c.keys);
    }
}

} // namespace

namespace {

TEST(CameraPointerRegion, AHoverAboveTheScreenIsPassedOnAtTheTopEdge)
{
    // A hover above the screen keeps its x and has its y raised to 0; a point with a negative x
    // but a positive y passes unchanged.
    EXPECT_EQ(CameraRawPointerMouseRegion::hoverPosition(QPointF(120.5, -8)), QPointF(120.5, 0));
    EXPECT_EQ(CameraRawPointerMouseRegion::hoverPosition(QPointF(-3, 40)), QPointF(-3, 40));
}

} // namespace
