// Toasts, error banners, the network notice, the blockable overlay and the remote-mouse block.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QToolButton>

#include "common/observable.h"
#include "common/widgets/blockable_overlay.h"
#include "desktop/widgets/error_banner.h"
#include "common/widgets/toast.h"
#include "dialog_fixture.h"
#include "qt_printers.h"
#include "shown_text.h"

using dialogtest::collect;
using dialogtest::DialogWindow;
using testsupport::spinUntil;

namespace {

// Counts the presses that reach it.
class PressCounter final : public QWidget {
public:
    using QWidget::QWidget;
    // Counts only presses that reach this widget, so a swallowed click leaves it at zero.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        ++presses;
        // Accepting keeps the press from going on to the parent.
        e->accept();
    }
};

// Collects the label named toastText from each overlay entry, in entry order; entries without that
// label are skipped.
QStringList toastTexts(Overlay* overlay)
{
    QStringList out;
    for (QWidget* e : overlay->entries()) {
        if (auto* l = e->findChild<QLabel*>("toastText")) {
            out << l->text();
        }
    }
    return out;
}

void enter(QWidget* w)
{
    // The global point is mapped from the same local point, so both positions agree.
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(w, &e);
}

void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

TEST(Toast, ToastsOverlapTakeNoInputAndEachGoesThreeSecondsAfterItCame)
{
    DialogWindow w;
    QElapsedTimer clock;
    clock.start();
    QLabel* first = showToast(w.ctx(), "first");
    ASSERT_NE(first, nullptr);
    // The toast's parent lets mouse events pass through, so toasts take no input.
    EXPECT_TRUE(first->parentWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The predicate never holds, so this only lets about 1000 ms of real time pass before the
    // second toast.
    spinUntil([] { return false; }, 1000);
    showToast(w.ctx(), "second", QPointF(-1, -1));
    EXPECT_EQ(toastTexts(w.root), (QStringList{"first", "second"}));
    // The first goes first (the second is still there), and not before its lifetime ran out.
    ASSERT_TRUE(spinUntil([&] { return toastTexts(w.root) == QStringList{"second"}; }, 4000));
    // The first toast appeared at about 0 ms and the second about 1000 ms later. A three-second
    // lifetime therefore ends them no sooner than 3000 and 4000 ms.
    EXPECT_GE(clock.elapsed(), 3000);
    ASSERT_TRUE(spinUntil([&] { return toastTexts(w.root).isEmpty(); }, 4000));
    EXPECT_GE(clock.elapsed(), 4000);
}

TEST(Toast, WithoutARootOverlayNothingShows)
{
    testsupport::StandInWindow standIn;
    // With no root overlay set for the window, showToast returns null instead of a label.
    EXPECT_EQ(showToast(standIn.ctx, "lost"), nullptr);
}

TEST(Toast, FingerprintIsCopiedAndConfirmedOrReportedMissing)
{
    DialogWindow w;
    // An empty fingerprint copies nothing but still shows the "no fingerprints" toast checked
    // below.
    onCopyFingerprint(w.ctx(), "");
    EXPECT_TRUE(w.clipboard.copied.isEmpty());
    onCopyFingerprint(w.ctx(), "ab:cd");
    EXPECT_EQ(w.clipboard.copied, QStringList{"ab:cd"});
    EXPECT_EQ(toastTexts(w.root), (QStringList{"no fingerprints", "ab:cd\nCopied"}));
}

TEST(ErrorBanner, ShowsTheErrorOnlyWhileNotLoadingAndClosesThroughItsIcon)
{
    DialogWindow w;
    ObservableBool loading(true);
    ObservableText err("Failed to load");
    int closes = 0;
    // The banner follows both observables. It is hidden while loading is true or the error text is
    // empty.
    QWidget* banner = buildErrorBanner(w.ctx(), &loading, &err, [&] { ++closes; }, w.page);
    EXPECT_TRUE(banner->isHidden()) << "hidden while loading";
    loading.setValue(false);
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->findChild<QLabel*>("errorBannerText")->text(), "Failed to load");
    EXPECT_EQ(banner->findChild<QLabel*>("errorBannerText")->toolTip(), "Failed to load");
    banner->findChild<QToolButton*>("errorBannerClose")->click();
    EXPECT_EQ(closes, 1);
    err.setValue("");
    EXPECT_TRUE(banner->isHidden()) << "hidden without an error";
}

TEST(ErrorBanner, AnErrorThatLooksLikeMarkupReadsAsItCame)
{
    DialogWindow w;
    ObservableBool loading(false);
    const QString error = QStringLiteral("<b>Server</b> said <a href=\"https://x.example\">no</a>");
    ObservableText err(error);
    QWidget* banner = buildErrorBanner(w.ctx(), &loading, &err, {}, w.page);
    const auto* text = banner->findChild<QLabel*>("errorBannerText");
    // The text as shown, given the label's format, and the tooltip must both equal the raw string.
    // So tags and the link must not be read as markup.
    EXPECT_EQ(testsupport::shownText(text->text(), text->textFormat()), error);
    EXPECT_EQ(testsupport::shownText(text->toolTip()), error);
}

TEST(ErrorBanner, NetworkNoticeFollowsTheAccountModelAndRetries)
{
    DialogWindow w;
    QWidget* notice = netWorkErrorWidget(w.ctx(), w.page);
    notice->show();
    int refreshes = 0;
    // Counts refreshes so the retry button can be checked below.
    QObject::connect(&w.ffi->userModel, &UserModel::refreshStarted, [&] { ++refreshes; });
    w.ffi->userModel.networkError.setValue("connection refused");
    EXPECT_EQ(notice->findChild<QLabel*>("networkErrorText")->text(), "connection refused");
    EXPECT_TRUE(notice->findChild<QLabel*>("networkErrorTip")->isVisible());
    // A server error hides the tip while the error text stays.
    w.ffi->userModel.serverError.setValue(true);
    EXPECT_FALSE(notice->findChild<QLabel*>("networkErrorTip")->isVisible());
    notice->findChild<QPushButton*>("networkErrorRetry")->click();
    EXPECT_EQ(refreshes, 1);
}

TEST(BlockableOverlay, ListenersHearRealChangesOnly)
{
    testsupport::StandInWindow standIn;
    BlockableOverlayState state(standIn.ctx);
    QList<bool> heard;
    state.addMiddleBlockedListener(&state, [&](bool b) { heard << b; });
    state.setMiddleBlocked(true);
    // Setting the same value again is not a change, so listeners hear true once and then false
    // once.
    state.setMiddleBlocked(true);
    state.setMiddleBlocked(false);
    EXPECT_EQ(heard, (QList<bool>{true, false}));
}

TEST(BlockableOverlay, ABlockedMiddleLayerSwallowsOnePressAndSessionDialogsGoAboveThePage)
{
    DialogWindow w;
    auto* page = new PressCounter;
    BlockableOverlayState state(w.ctx());
    auto* overlay = new BlockableOverlay(page, &state, w.page);
    overlay->setGeometry(0, 0, 400, 300);
    overlay->show();
    FFI session(w.ctx());
    // Binding the state into the session lets its chat model reach the overlay state, as the next
    // check shows.
    state.applyFfi(session);
    EXPECT_EQ(session.chatModel.overlayState(), &state);

    session.chatModel.setChatWindowActive(true);
    state.setMiddleBlocked(true);
    const QPoint inPage = overlay->mapTo(w.window.get(), QPoint(50, 50));
    // The click goes through the window handle at window coordinates. This way it passes the
    // normal hit-testing and reaches the overlay first.
    QTest::mouseClick(w.window->windowHandle(), Qt::LeftButton, {}, inPage);
    EXPECT_EQ(page->presses, 0);
    // The first click is swallowed: the page sees no press, the block clears and the chat window
    // turns inactive. The second click then reaches the page.
    EXPECT_FALSE(state.middleBlocked());
    EXPECT_FALSE(session.chatModel.chatWindowActive()) << "the chat window turns inactive";
    QTest::mouseClick(w.window->windowHandle(), Qt::LeftButton, {}, inPage);
    EXPECT_EQ(page->presses, 1);

    auto result = collect(session.dialogManager.show<bool>(
        [](const DialogSetState&, const DialogClose<bool>&, QWidget*) -> QWidget* { return new QLabel("s"); }));
    // The session's dialog goes into the blockable overlay's own overlay, not the window's root
    // overlay.
    EXPECT_EQ(overlay->overlay()->entries().size(), 1);
    EXPECT_TRUE(w.root->entries().isEmpty());
    session.dialogManager.dismissAll();
    // Dismissing all dialogs ends the pending result, which the spin waits for.
    EXPECT_TRUE(spinUntil([&] { return result->done; }));
}

TEST(RemoteBlock, EnteringBlocksOnlyAfterRecentRemoteMouseInputAndLeavingUnblocks)
{
    // The engine's last mouse input, this many ms before the block check.
    auto ago = std::make_shared<qint64>(0);
    // The engine reports the last mouse input as now - 120 - ago. The lambda holds the shared
    // pointer, so each case can change ago after the window is built.
    DialogWindow w("{}", [ago](testsupport::EngineOverrides& o) {
        o.answer("main_check_mouse_time", [](const std::vector<std::string>&) { return dz::Value(); });
        o.answer("main_get_mouse_time", [ago](const std::vector<std::string>&) {
            // Asked 120 ms after the check was recorded.
            return dz::Value(double(QDateTime::currentMSecsSinceEpoch() - 120 - *ago));
        });
    });
    struct Case {
        const char* name;
        qint64 ago;
        std::optional<bool> use;
        bool blocked;
    };
    // Input 50 ms before the check blocks and input 200 ms before does not. When a use function is
    // given, a false answer keeps the region unblocked even after recent input.
    const Case cases[] = {
        {"input 50 ms before", 50, std::nullopt, true},
        {"input 200 ms before", 200, std::nullopt, false},
        {"use answers true", 50, true, true},
        {"use answers false", 50, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *ago = c.ago;
        // Starts at the other value, so the check's answer is always a change.
        ObservableBool block(!c.blocked);
        auto* child = new QPushButton("settings");
        std::function<QCoro::Task<bool>()> use;
        if (c.use) {
            use = [answer = *c.use]() -> QCoro::Task<bool> { co_return answer; };
        }
        QWidget* region = buildRemoteBlock(w.ctx(), &block, child, true, use);
        region->setParent(w.page);
        region->setGeometry(0, 0, 200, 100);
        region->show();
        enter(region);
        ASSERT_TRUE(spinUntil([&] { return block.value() == c.blocked; }, 2000));
        auto* mask = region->findChild<QWidget*>("remoteBlockMask");
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(mask->isVisible(), c.blocked);
        // While blocked the mask shows and the child cannot take focus.
        EXPECT_EQ(child->focusPolicy() == Qt::NoFocus, c.blocked);
        leave(region);
        // Leaving clears the block, hides the mask and gives the child back its focus.
        EXPECT_FALSE(block.value());
        EXPECT_FALSE(mask->isVisible());
        EXPECT_NE(child->focusPolicy(), Qt::NoFocus);
        // Each case builds its own region, so the previous one is deleted first.
        delete region;
    }
}

TEST(RemoteBlock, PreventMouseKeyDropsPressesWhileBlocked)
{
    DialogWindow w;
    ObservableBool block(true);
    auto* child = new PressCounter;
    QWidget* wrapped = preventMouseKeyBuilder(&block, child);
    wrapped->setParent(w.page);
    wrapped->setGeometry(0, 0, 200, 100);
    wrapped->show();
    const QPoint at = wrapped->mapTo(w.window.get(), QPoint(20, 20));
    // The click goes through the window, as a real press would, so the wrapper sees it before the
    // child does.
    QTest::mouseClick(w.window->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(child->presses, 0);
    block.setValue(false);
    QTest::mouseClick(w.window->windowHandle(), Qt::LeftButton, {}, at);
    // Once block is false, presses reach the child again.
    EXPECT_EQ(child->presses, 1);
}
