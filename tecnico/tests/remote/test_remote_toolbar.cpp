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
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "models/toolbar_state.h"
#include "qt_printers.h"

using testsupport::spinUntil;
using testsupport::waitForTask;
using wintest::kA;
using wintest::Program;

namespace {

RemotePage* openPage(Program& p)
{
    waitForTask(p.manager().newRemoteDesktop(kA));
    auto* tabs = dynamic_cast<ConnectionTabPage*>(p.screen(1));
    return tabs ? tabs->page(kA) : nullptr;
}

QToolButton* button(QWidget* toolbar, const char* name)
{
    return toolbar->findChild<QToolButton*>(QString::fromLatin1(name));
}

QString sessionOption(Program& p, FFI& ffi, const char* key)
{
    return waitForTask(p.engine().sessionGetOption(ffi.sessionId(), QString::fromLatin1(key))).value_or(QString());
}

TEST(RemoteToolbar, ShowsOncePlacedAndFollowsHideCollapseAndPin)
{
    Program p;
    ASSERT_TRUE(p.started);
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
    Program p;
    ASSERT_TRUE(p.started);
    RemotePage* page = openPage(p);
    ASSERT_TRUE(page && page->ffi());
    FFI& ffi = *page->ffi();
    ToolbarState& state = *page->toolbarState();
    ASSERT_TRUE(spinUntil([&] { return state.initialized.value(); }));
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

} // namespace
