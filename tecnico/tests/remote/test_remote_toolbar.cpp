// The session toolbar on a real remote page: shown once placed and initialised, hide and
// collapse as the tab's state says, the stored pin, the full-screen switch, and auto-collapse.
#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "../windows/windows_fixture.h"
#include "common/state_model.h"
#include "desktop/pages/remote_page.h"
#include "desktop/screen/remote_desktop_screen.h"
#include "desktop/widgets/remote_toolbar.h"
#include "models/toolbar_docking.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/toolbar_state.h"
#include "qt_printers.h"

using testsupport::spinUntil;
using testsupport::waitForTask;
using wintest::kA;
using wintest::Program;

namespace {

// A peer that describes itself: the toolbar is placed only once its information arrived.
const QByteArray kScenario = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "peers": {"111111111": {"displays": [{"width": 1920, "height": 1080}]}}})";

// A page past its first image, whose steps would otherwise overlap what a test does.
RemotePage* openPage(Program& p)
{
    waitForTask(p.manager().newRemoteDesktop(kA));
    auto* tabs = dynamic_cast<ConnectionTabPage*>(p.screen(1));
    RemotePage* page = tabs ? tabs->page(kA) : nullptr;
    return page && page->ffi() && wintest::firstFrameShown(*page->ffi()) ? page : nullptr;
}

QToolButton* button(QWidget* toolbar, const char* name)
{
    return toolbar->findChild<QToolButton*>(QString::fromLatin1(name));
}

QString sessionOption(Program& p, FFI& ffi, const char* key)
{
    return waitForTask(p.engine().sessionGetOption(ffi.sessionId(), QString::fromLatin1(key))).value_or(QString());
}

// The tests of one binary share the stand-in's stores: each drag test starts from nothing
// stored for the peer and single-edge docking.
void forgetToolbarPlace(Program& p)
{
    for (const char* key : {"remote-menubar-edge", "remote-menubar-frac", "remote-menubar-drag-x"}) {
        waitForTask(p.engine().mainSetPeerOption(kA, QString::fromLatin1(key), QString()));
    }
    for (const char* key : {"allow-multi-edge-toolbar-dock", "remote-menubar-drag-left", "remote-menubar-drag-right"}) {
        waitForTask(p.engine().mainSetLocalOption(QString::fromLatin1(key), QString()));
    }
}

void setLocal(Program& p, const char* key, const char* value)
{
    waitForTask(p.engine().mainSetLocalOption(QString::fromLatin1(key), QString::fromLatin1(value)));
}

ToolbarDragHandle* grip(RemoteToolbar* bar)
{
    return bar->findChild<ToolbarDragHandle*>(QStringLiteral("toolbarDragHandle"));
}

// A drag of the grip to a point of the page: press at the grip's middle, one move, release.
void dragGripTo(RemotePage* page, RemoteToolbar* bar, QPoint pagePoint)
{
    ToolbarDragHandle* g = grip(bar);
    const QPoint at = g->rect().center();
    QTest::mousePress(g, Qt::LeftButton, {}, at);
    QTest::mouseMove(g, g->mapFrom(page, pagePoint));
    QTest::mouseRelease(g, Qt::LeftButton, {}, g->mapFrom(page, pagePoint));
}

// The page's toolbar once it shows.
RemoteToolbar* shownToolbar(RemotePage* page)
{
    RemoteToolbar* bar = page ? page->toolbar() : nullptr;
    if (!bar || !spinUntil([&] { return !bar->isHidden() && bar->width() > 0; })) {
        return nullptr;
    }
    return bar;
}

TEST(RemoteToolbar, ShowsOncePlacedAndFollowsHideCollapseAndPin)
{
    Program p({}, kScenario);
    ASSERT_TRUE(p.started);
    forgetToolbarPlace(p);
    RemotePage* page = openPage(p);
    ASSERT_TRUE(page && page->ffi() && page->toolbar());
    FFI& ffi = *page->ffi();
    RemoteToolbar* bar = page->toolbar();
    ToolbarState& state = *page->toolbarState();
    ASSERT_TRUE(spinUntil([&] { return !bar->isHidden(); })) << "the first sync and init show the toolbar ";
    EXPECT_EQ(bar->dockEdge(), ToolbarEdge::top);
    EXPECT_EQ(bar->y(), 0);
    EXPECT_NEAR(bar->x() + bar->width() / 2.0, page->width() / 2.0, 1.0) << "centred on the top edge";
    // A single-edge sync stores what it applied.
    EXPECT_TRUE(spinUntil([&] { return sessionOption(p, ffi, "remote-menubar-edge") == "top"; }));
    EXPECT_EQ(sessionOption(p, ffi, "remote-menubar-frac"), "0.5");

    // Pin: stored for every session of this machine.
    QTest::mouseClick(button(bar, "toolbarPin"), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return p.engine().getLocalUiOption(ToolbarState::kPinOption) == R"({"pin":true})"; }));
    EXPECT_EQ(button(bar, "toolbarPin")->toolTip(), "Unpin Toolbar");
    QTest::mouseClick(button(bar, "toolbarPin"), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return p.engine().getLocalUiOption(ToolbarState::kPinOption) == R"({"pin":false})"; }));

    // Collapse: the row goes, the show/hide bar stays, and the session's toggle flips.
    const bool toggleBefore = p.engine().sessionGetToggleOptionSync(ffi.sessionId(), "collapse_toolbar");
    QWidget* row = bar->findChild<QWidget*>("toolbarRow");
    QWidget* showHide = bar->findChild<QWidget*>("showHideBar");
    ASSERT_TRUE(row && showHide);
    EXPECT_EQ(button(bar, "toolbarCollapse")->toolTip(), "Hide Toolbar");
    QTest::mouseClick(button(bar, "toolbarCollapse"), Qt::LeftButton);
    EXPECT_TRUE(state.collapse.value());
    EXPECT_TRUE(row->isHidden());
    EXPECT_FALSE(showHide->isHidden());
    EXPECT_EQ(button(bar, "toolbarCollapse")->toolTip(), "Show Toolbar");
    EXPECT_TRUE(spinUntil([&] {
        return p.engine().sessionGetToggleOptionSync(ffi.sessionId(), "collapse_toolbar") != toggleBefore;
    }));

    // Hide beats collapse: nothing of the toolbar shows.
    state.hide.setValue(true);
    EXPECT_TRUE(bar->isHidden());
    state.hide.setValue(false);
    EXPECT_FALSE(bar->isHidden());

    // The full-screen switch flips its tooltip, and minimise shows only in full screen.
    EXPECT_EQ(button(bar, "toolbarFullscreen")->toolTip(), "Fullscreen");
    EXPECT_TRUE(button(bar, "toolbarMinimize")->isHidden());
    QTest::mouseClick(button(bar, "toolbarFullscreen"), Qt::LeftButton);
    EXPECT_TRUE(p.window(1)->context().stateGlobal().fullscreen());
    EXPECT_EQ(button(bar, "toolbarFullscreen")->toolTip(), "Exit Fullscreen");
    EXPECT_FALSE(button(bar, "toolbarMinimize")->isHidden());
    // The mobile-actions button takes no room for a peer that is not Android.
    EXPECT_TRUE(button(bar, "toolbarMobileActions")->isHidden());
}

TEST(RemoteToolbar, CollapsesByItselfOnlyOverTheImageAndUnpinned)
{
    Program p({}, kScenario);
    ASSERT_TRUE(p.started);
    RemotePage* page = openPage(p);
    ASSERT_TRUE(page && page->ffi());
    FFI& ffi = *page->ffi();
    ToolbarState& state = *page->toolbarState();
    // The toggles may be read before the peer described itself, when no place is known yet: the
    // page's own toolbar is placed first, so the second host starts from the place it found.
    ASSERT_TRUE(spinUntil([&] { return state.initialized.value() && page->toolbar() && page->toolbar()->dockingReady(); }));
    // A second host with a short countdown, hearing the image hover through our own handler.
    std::function<void(bool)> hover;
    RemoteToolbar::ImageHover h;
    h.registerHandler = [&hover](const QString&, std::function<void(bool)> handler) { hover = std::move(handler); };
    auto* bar = new RemoteToolbar(p.ctx(), ffi, state, page, h, 20);
    ASSERT_TRUE(hover);
    ASSERT_TRUE(spinUntil([&] { return bar->shown(); }));
    const bool toggleBefore = p.engine().sessionGetToggleOptionSync(ffi.sessionId(), "collapse_toolbar");
    // Expanded to begin with, whatever an earlier session left in the peer's toggle.
    state.collapse.setValue(false);

    // Off the image the countdown runs out and the toolbar stays open.
    hover(false);
    bar->triggerAutoHide();
    ASSERT_TRUE(spinUntil([&] { return !bar->autoHidePending(); }));
    EXPECT_FALSE(state.collapse.value());

    // Pinned, it stays open over the image too.
    waitForTask(state.switchPin());
    hover(true);
    ASSERT_TRUE(spinUntil([&] { return !bar->autoHidePending(); }));
    EXPECT_FALSE(state.collapse.value());

    // Unpinned over the image: it collapses, and the session's toggle is left alone.
    waitForTask(state.switchPin());
    hover(true);
    EXPECT_TRUE(spinUntil([&] { return state.collapse.value(); }));
    EXPECT_EQ(p.engine().sessionGetToggleOptionSync(ffi.sessionId(), "collapse_toolbar"), toggleBefore);
    delete bar;
}

TEST(RemoteToolbarDrag, AlongTheTopStoresTheFractionInFracAndDragX)
{
    Program p({}, kScenario);
    ASSERT_TRUE(p.started);
    forgetToolbarPlace(p);
    RemotePage* page = openPage(p);
    RemoteToolbar* bar = shownToolbar(page);
    ASSERT_TRUE(bar);
    FFI& ffi = *page->ffi();
    const double room = page->width() - bar->width();
    ASSERT_GT(room, 200);
    const int x0 = bar->x();
    const QPoint start = grip(bar)->mapTo(page, grip(bar)->rect().center());

    // 120 px to the left and some down: without all edges only the place along the top moves.
    ToolbarDragHandle* g = grip(bar);
    QTest::mousePress(g, Qt::LeftButton, {}, g->rect().center());
    EXPECT_TRUE(bar->dragging());
    EXPECT_EQ(bar->previewEdge(), ToolbarEdge::top);
    QWidget* preview = page->findChild<QWidget*>(QStringLiteral("toolbarDragPreview"));
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    QTest::mouseMove(g, g->mapFrom(page, start + QPoint(-120, 60)));
    EXPECT_EQ(bar->previewEdge(), ToolbarEdge::top);
    EXPECT_EQ(preview->y(), 0);
    EXPECT_NEAR(preview->x(), x0 - 120, 1.0) << "the grabbed point stays under the pointer";
    QTest::mouseRelease(g, Qt::LeftButton, {}, g->mapFrom(page, start + QPoint(-120, 60)));

    EXPECT_FALSE(bar->dragging());
    EXPECT_FALSE(preview->isVisible());
    const double expected = (x0 - 120) / room;
    EXPECT_EQ(bar->dockEdge(), ToolbarEdge::top);
    EXPECT_NEAR(bar->dockFraction(), expected, 1e-9);
    EXPECT_EQ(bar->y(), 0);
    EXPECT_NEAR(bar->x(), x0 - 120, 1.0);
    const QString text = fractionText(bar->dockFraction());
    EXPECT_TRUE(spinUntil([&] { return sessionOption(p, ffi, "remote-menubar-drag-x") == text; }));
    EXPECT_EQ(sessionOption(p, ffi, "remote-menubar-frac"), text);
    EXPECT_EQ(sessionOption(p, ffi, "remote-menubar-edge"), "top");

    // Far beyond the right end the toolbar meets the bound; Escape ends a drag like a release.
    QTest::mousePress(g, Qt::LeftButton, {}, g->rect().center());
    QTest::mouseMove(g, g->mapFrom(page, QPoint(page->width() * 3, 5)));
    QTest::keyClick(g, Qt::Key_Escape);
    EXPECT_FALSE(bar->dragging());
    EXPECT_DOUBLE_EQ(bar->dockFraction(), 1.0);
    EXPECT_TRUE(spinUntil([&] { return sessionOption(p, ffi, "remote-menubar-drag-x") == "1.0"; }));
    QTest::mouseRelease(g, Qt::LeftButton);
}

TEST(RemoteToolbarDrag, AllEdgesAllowedDocksToTheRightAsAColumnAndBackToTheTopWhenTurnedOff)
{
    Program p({}, kScenario);
    ASSERT_TRUE(p.started);
    forgetToolbarPlace(p);
    setLocal(p, "allow-multi-edge-toolbar-dock", "Y");
    RemotePage* page = openPage(p);
    RemoteToolbar* bar = shownToolbar(page);
    ASSERT_TRUE(bar);
    FFI& ffi = *page->ffi();
    EXPECT_EQ(bar->dockEdge(), ToolbarEdge::top) << "nothing stored";

    dragGripTo(page, bar, QPoint(page->width() - 4, page->height() / 2));
    EXPECT_EQ(bar->dockEdge(), ToolbarEdge::right);
    EXPECT_GT(bar->height(), bar->width()) << "a column on a vertical edge";
    EXPECT_EQ(bar->x() + bar->width(), page->width());
    EXPECT_TRUE(spinUntil([&] { return sessionOption(p, ffi, "remote-menubar-edge") == "right"; }));
    EXPECT_EQ(sessionOption(p, ffi, "remote-menubar-frac"), fractionText(bar->dockFraction()));
    EXPECT_EQ(sessionOption(p, ffi, "remote-menubar-drag-x"), "") << "only single-edge drags write it";

    // Turned off in the settings: the next page update moves it to the top and stores that.
    setLocal(p, "allow-multi-edge-toolbar-dock", "N");
    bar->pageUpdated();
    EXPECT_TRUE(spinUntil([&] { return bar->dockEdge() == ToolbarEdge::top; }));
    EXPECT_DOUBLE_EQ(bar->dockFraction(), 0.5) << "no drag-x stored";
    EXPECT_GT(bar->width(), bar->height());
    EXPECT_TRUE(spinUntil([&] { return sessionOption(p, ffi, "remote-menubar-edge") == "top"; }));
    setLocal(p, "allow-multi-edge-toolbar-dock", "");
}

TEST(RemoteToolbarDrag, ASecondHostShowsAtOnceAtTheCachedPlaceWithoutAskingThePeer)
{
    Program p({}, kScenario, [](testsupport::EngineOverrides& o) { o.watch("session_get_option"); });
    ASSERT_TRUE(p.started);
    forgetToolbarPlace(p);
    RemotePage* page = openPage(p);
    RemoteToolbar* bar = shownToolbar(page);
    ASSERT_TRUE(bar);
    FFI& ffi = *page->ffi();
    dragGripTo(page, bar, grip(bar)->mapTo(page, grip(bar)->rect().center()) + QPoint(-80, 0));
    const double placed = bar->dockFraction();
    ASSERT_NE(placed, 0.5);
    // Bounds that are not numbers are rewritten when a bar is made.
    setLocal(p, "remote-menubar-drag-left", "abc");
    setLocal(p, "remote-menubar-drag-right", "");

    p.overrides.clearCalls();
    p.overrides.hold("session_get_option");
    WindowContext& ctx = *WindowContext::of(page);
    auto* second = new RemoteToolbar(ctx, ffi, *page->toolbarState(), page, {});
    EXPECT_TRUE(second->shown()) << "shown before any read";
    EXPECT_EQ(second->dockEdge(), ToolbarEdge::top);
    EXPECT_DOUBLE_EQ(second->dockFraction(), placed);
    EXPECT_TRUE(spinUntil([&] {
        return p.engine().mainGetLocalOption("remote-menubar-drag-left") == "0.0" &&
               p.engine().mainGetLocalOption("remote-menubar-drag-right") == "1.0";
    }));
    // Its first sync ran by now (the bounds were written after it was queued) and asked nothing.
    for (const auto& call : p.overrides.calls("session_get_option")) {
        EXPECT_EQ(call.back().find("remote-menubar"), std::string::npos) << call.back();
    }
    EXPECT_DOUBLE_EQ(second->dockFraction(), placed);
    p.overrides.release("session_get_option");
    delete second;
}

TEST(RemoteToolbarDrag, ASyncOverlappingADragDropsItsResultAndStoresNothing)
{
    Program p({}, kScenario, [](testsupport::EngineOverrides& o) {
        o.watch("session_get_option");
        o.watch("session_peer_option");
    });
    ASSERT_TRUE(p.started);
    forgetToolbarPlace(p);
    RemotePage* page = openPage(p);
    RemoteToolbar* bar = shownToolbar(page);
    ASSERT_TRUE(bar);
    FFI& ffi = *page->ffi();

    // All edges allowed now: the next update reads the peer's place, and waits. Held first: a
    // sync queued earlier may run while the option is written, and must not read past the hold.
    p.overrides.hold("session_get_option");
    setLocal(p, "allow-multi-edge-toolbar-dock", "Y");
    bar->pageUpdated();
    ASSERT_TRUE(spinUntil([&] { return p.overrides.heldCount("session_get_option") > 0; }));
    dragGripTo(page, bar, grip(bar)->mapTo(page, grip(bar)->rect().center()) + QPoint(-90, 0));
    const double dragged = bar->dockFraction();
    ASSERT_NE(dragged, 0.5);
    const QString text = fractionText(dragged);
    // Back to single-edge, so that the sync put off by the drag finds nothing to do.
    setLocal(p, "allow-multi-edge-toolbar-dock", "N");
    const size_t writes = p.overrides.calls("session_peer_option").size();
    p.overrides.release("session_get_option");
    ASSERT_TRUE(spinUntil([&] { return p.overrides.heldCount("session_get_option") == 0; }));
    // Let the released reads and the deferred sync run their course.
    EXPECT_TRUE(spinUntil([&] { return sessionOption(p, ffi, "remote-menubar-frac") == text; }));
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(p.overrides.calls("session_peer_option").size(), writes);
    EXPECT_EQ(bar->dockEdge(), ToolbarEdge::top);
    EXPECT_DOUBLE_EQ(bar->dockFraction(), dragged);
    EXPECT_EQ(sessionOption(p, ffi, "remote-menubar-drag-x"), text);
}

} // namespace
