// The dialog manager, the dialog frame's keys, the loading dialog and closeConnection.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>

#include "common/back_interceptors.h"
#include "common/options.h"
#include "common/widgets/custom_alert_dialog.h"
#include "desktop/widgets/close_confirm_dialog.h"
#include "common/widgets/tab_controller.h"
#include "dialog_fixture.h"
#include "generated_bridge/talvoren_impl.h"
#include "qt_printers.h"

using dialogtest::buttonText;
using dialogtest::collect;
using dialogtest::DialogWindow;
using testsupport::spinUntil;

namespace {

// A dialog with a text, OK (close true) and Cancel (close none).
DialogBuilder<bool> plainDialog(WindowContext& ctx, const QString& text, int* builds = nullptr)
{
    // Each call of the returned builder counts itself in builds, when given, and makes a new view.
    // ctx is captured by reference, so it must outlive every dialog built.
    return [&ctx, text, builds](const DialogSetState&, const DialogClose<bool>& close, QWidget*) -> QWidget* {
        if (builds) {
            ++*builds;
        }
        auto* label = new QLabel(text);
        // Only OK and submit close with true. Cancel and onCancel close with no value through
        // close.asAction().
        auto ok = [close] { close(true); };
        return new CustomAlertDialog(ctx, {.content = label,
                                           .actions = QList<QWidget*>{dialogButton(ctx, "Cancel", close.asAction(),
                                                                                   {.isOutline = true}),
                                                                      dialogButton(ctx, "OK", ok)},
                                           .onSubmit = ok,
                                           .onCancel = close.asAction()});
    };
}

// Returns the overlay's last entry by default, or the one at index. Gives nullptr for an empty
// overlay, or when the entry is not a DialogEntry.
DialogEntry* entryOf(Overlay* overlay, int index = -1)
{
    const auto entries = overlay->entries();
    if (entries.isEmpty()) {
        return nullptr;
    }
    return qobject_cast<DialogEntry*>(entries.at(index < 0 ? entries.size() - 1 : index));
}

} // namespace

// Untagged dialogs and loading dialogs draw numbers from one counter: "a" gets "0", the loading
// dialog "1", "c" "2". A given tag draws none. Dismissing everything answers every waiter, but
// entries leave the overlay only on later turns.
TEST(DialogManager, UntaggedDialogsAndLoadingDialogsShareOneCounter)
{
    DialogWindow w;
    auto first = collect(w.dm().show<bool>(plainDialog(w.ctx(), "a")));
    const QString loading = w.dm().showLoading("Connecting...");
    auto third = collect(w.dm().show<bool>(plainDialog(w.ctx(), "c")));
    EXPECT_EQ(w.dm().tags(), (QList<QString>{"0", "1", "2"}));
    EXPECT_EQ(loading, "1");
    EXPECT_EQ(w.dm().tagCount(), 3);
    auto tagged = collect(w.dm().show<bool>(plainDialog(w.ctx(), "d"), {.tag = "mine"}));
    EXPECT_EQ(w.dm().tagCount(), 3) << "a given tag takes no number";
    EXPECT_EQ(w.root->entries().size(), 4);
    w.dm().dismissAll();
    EXPECT_TRUE(spinUntil([&] { return first->done && third->done && tagged->done; }));
    EXPECT_TRUE(w.dm().tags().isEmpty());
    EXPECT_TRUE(spinUntil([&] { return w.root->entries().isEmpty(); }));
}

// Destroying the manager answers an open dialog with no value, but only after the destructor
// returns. The coroutine waiting on it then finishes and drops its share of the result.
TEST(DialogManager, ADialogOpenWhenItsManagerGoesAnswersNoneOnALaterTurnAndFreesItsWaiter)
{
    DialogWindow w;
    auto dm = std::make_unique<OverlayDialogManager>(w.ctx());
    auto answer = collect(dm->show<bool>(plainDialog(w.ctx(), "a")));
    ASSERT_EQ(w.root->entries().size(), 1);
    dm.reset();
    EXPECT_FALSE(answer->done) << "the waiter does not run inside the manager's destruction";
    ASSERT_TRUE(spinUntil([&] { return answer->done; }));
    EXPECT_FALSE(answer->failed) << answer->error.toStdString();
    EXPECT_EQ(answer->value, std::nullopt);
    // A use count of one means only the test still holds the result; the awaiting frame has
    // released its copy.
    EXPECT_TRUE(spinUntil([&] { return answer.use_count() == 1; })) << "the awaiting frame is freed";
}

// Three dialogs: a is closed by value, b by tag, c by dismissAll. Only the first close of a
// counts.
TEST(DialogManager, CloseGivesItsValueDismissalsGiveNoneAndASecondCloseChangesNothing)
{
    DialogWindow w;
    DialogClose<int> closeA;
    auto a = collect(w.dm().show<int>([&](const DialogSetState&, const DialogClose<int>& c, QWidget*) -> QWidget* {
        closeA = c;
        return new QLabel("a");
    }));
    auto b = collect(w.dm().show<int>([](const DialogSetState&, const DialogClose<int>&, QWidget*) -> QWidget* {
        return new QLabel("b");
    }, {.tag = "b"}));
    auto c = collect(w.dm().show<int>([](const DialogSetState&, const DialogClose<int>&, QWidget*) -> QWidget* {
        return new QLabel("c");
    }));

    // Both closes happen before the caller resumes. The first value, 7, is delivered, and the
    // second close is ignored.
    closeA(7);
    EXPECT_FALSE(a->done) << "the caller resumes on a later turn, not inside close";
    closeA(9);
    ASSERT_TRUE(spinUntil([&] { return a->done; }));
    EXPECT_EQ(a->value, 7);
    // a was the first untagged dialog, so its tag was "0", and closing it removed that tag.
    EXPECT_FALSE(w.dm().existing("0"));

    w.dm().dismissByTag("b");
    ASSERT_TRUE(spinUntil([&] { return b->done; }));
    EXPECT_EQ(b->value, std::nullopt);
    w.dm().dismissAll();
    ASSERT_TRUE(spinUntil([&] { return c->done; }));
    EXPECT_EQ(c->value, std::nullopt);
    // Closing a after it was already closed neither errors nor brings any tag back.
    closeA(11);
    EXPECT_TRUE(w.dm().tags().isEmpty());
}

// A press and a release on the mask dismiss only with clickMaskDismiss set. A press that starts on
// the dialog never dismisses, even if the release lands on the mask.
TEST(DialogManager, MaskClicksDismissOnlyWhenAskedAndNeverFromAPressOnTheDialog)
{
    struct Case {
        const char* name;
        bool clickMaskDismiss;
        bool pressOnDialog;
        bool closes;
    };
    const Case cases[] = {
        {"mask press and release, dismissable", true, false, true},
        {"mask press and release, not dismissable", false, false, false},
        {"press on the dialog, release on the mask", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogWindow w;
        auto result = collect(w.dm().show<bool>(plainDialog(w.ctx(), "text"), {.clickMaskDismiss = c.clickMaskDismiss}));
        DialogEntry* entry = entryOf(w.root);
        ASSERT_NE(entry, nullptr);
        QWidget* view = entry->view();
        ASSERT_TRUE(spinUntil([&] { return view->isVisible(); }));
        // Through the window, so each press and release finds its receiver as a user's would.
        QWindow* window = w.window->windowHandle();
        const QPoint onMask(5, 5);
        // (5, 5) lies on the mask, outside the dialog. onDialog is the dialog's own point (10, 10)
        // mapped into window coordinates.
        const QPoint onDialog = view->mapTo(w.window.get(), QPoint(10, 10));
        QTest::mousePress(window, Qt::LeftButton, {}, c.pressOnDialog ? onDialog : onMask);
        QTest::mouseRelease(window, Qt::LeftButton, {}, onMask);
        // Waits a bounded time for a close that may never come, then checks whether it did.
        spinUntil([&] { return result->done; }, 200);
        EXPECT_EQ(result->done, c.closes);
        // The only untagged dialog in a fresh window is "0", so it exists exactly when no
        // dismissal happened.
        EXPECT_EQ(w.dm().existing("0"), !c.closes);
        w.dm().dismissAll();
    }
}

// Showing a second dialog under a used tag dismisses the first with no value. The tag and its back
// interceptor then belong to the newer one, whatever the older one's close does later.
TEST(DialogManager, AReusedTagDismissesTheOlderDialogWhoseLaterCloseLeavesTheNewerOne)
{
    DialogWindow w;
    DialogClose<bool> closeOld;
    auto older = collect(w.dm().show<bool>([&](const DialogSetState&, const DialogClose<bool>& c, QWidget*) -> QWidget* {
        closeOld = c;
        return new QLabel("old");
    }, {.tag = "t"}));
    auto newer = collect(w.dm().show<bool>(plainDialog(w.ctx(), "new"), {.tag = "t"}));
    ASSERT_TRUE(spinUntil([&] { return older->done; }));
    EXPECT_EQ(older->value, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return w.root->entries().size() == 1; })) << "only the newer dialog is on screen";
    EXPECT_TRUE(w.dm().existing("t"));

    // Closing the replaced dialog must not remove the newer dialog's tag or interceptor.
    closeOld(true);
    EXPECT_TRUE(w.dm().existing("t")) << "the tag names the newer dialog";
    EXPECT_TRUE(BackButtonInterceptors::of(w.ctx()).has("t"));
    w.dm().dismissByTag("t");
    ASSERT_TRUE(spinUntil([&] { return newer->done; }));
    EXPECT_FALSE(w.dm().existing("t"));
    EXPECT_FALSE(BackButtonInterceptors::of(w.ctx()).has("t"));

    // Dismissing a tag that was never filed does nothing.
    w.dm().dismissByTag("never-filed");
    EXPECT_TRUE(w.dm().tags().isEmpty());
}

// The loading dialog's Cancel first dismisses every dialog, itself included, and only then runs
// onCancel. The recorded count of open tags proves this order: zero.
TEST(DialogManager, LoadingCancelClosesEveryDialogThenRunsOnCancel)
{
    DialogWindow w;
    auto other = collect(w.dm().show<bool>(plainDialog(w.ctx(), "other")));
    QStringList order;
    const QString tag = w.dm().showLoading("Waiting", [&] {
        order << QString("onCancel with %1 open").arg(w.dm().tags().size());
    });
    QWidget* view = w.dm().viewOf(tag);
    ASSERT_NE(view, nullptr);
    auto* text = view->findChild<QLabel*>("loadingText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Waiting");
    QPushButton* cancel = buttonText(view, "Cancel");
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_EQ(order, QStringList{"onCancel with 0 open"});
    ASSERT_TRUE(spinUntil([&] { return other->done; }));
    EXPECT_EQ(other->value, std::nullopt);
}

// With no overlay to show on, show fails with kNoOverlay and draws no number. showLoading still
// draws "0" and advances the counter, but files no tag.
TEST(DialogManager, WithoutAnOverlayShowFailsAndShowLoadingStillGivesItsTag)
{
    testsupport::StandInWindow standIn;
    OverlayDialogManager dm(standIn.ctx);
    auto result = collect(dm.show<bool>(plainDialog(standIn.ctx, "x")));
    ASSERT_TRUE(spinUntil([&] { return result->done; }));
    EXPECT_TRUE(result->failed);
    EXPECT_EQ(result->error, OverlayDialogManager::kNoOverlay);
    EXPECT_EQ(dm.tagCount(), 0) << "a failed show changes nothing";
    EXPECT_EQ(dm.showLoading("Waiting"), "0");
    EXPECT_EQ(dm.tagCount(), 1);
    EXPECT_TRUE(dm.tags().isEmpty());
}

// After setOverlayState, new dialogs go to the page's overlay. The dialog already shown stays on
// the root.
TEST(DialogManager, SetOverlayStateSendsLaterDialogsToThatOverlay)
{
    DialogWindow w;
    auto first = collect(w.dm().show<bool>(plainDialog(w.ctx(), "root")));
    OverlayKeyState pageKey(w.ctx());
    auto* pageOverlay = new Overlay(w.page);
    pageKey.attach(pageOverlay);
    w.dm().setOverlayState(&pageKey);
    auto second = collect(w.dm().show<bool>(plainDialog(w.ctx(), "page")));
    EXPECT_EQ(w.root->entries().size(), 1);
    EXPECT_EQ(pageOverlay->entries().size(), 1);
    w.dm().dismissAll();
    EXPECT_TRUE(spinUntil([&] { return first->done && second->done; }));
}

// A back request is consumed while any dialog is open, but it closes only dialogs shown with
// backDismiss. With none open, dispatch reports it was not handled.
TEST(DialogManager, BackRequestsAreConsumedAndCloseOnlyBackDismissableDialogs)
{
    DialogWindow w;
    auto kept = collect(w.dm().show<bool>(plainDialog(w.ctx(), "kept"), {.tag = "kept"}));
    EXPECT_TRUE(BackButtonInterceptors::of(w.ctx()).dispatch());
    EXPECT_TRUE(w.dm().existing("kept"));
    auto closing = collect(w.dm().show<bool>(plainDialog(w.ctx(), "closing"), {.tag = "closing", .backDismiss = true}));
    EXPECT_TRUE(BackButtonInterceptors::of(w.ctx()).dispatch());
    ASSERT_TRUE(spinUntil([&] { return closing->done; }));
    EXPECT_FALSE(w.dm().existing("closing"));
    EXPECT_TRUE(w.dm().existing("kept"));
    w.dm().dismissAll();
    EXPECT_FALSE(BackButtonInterceptors::of(w.ctx()).dispatch());
}

// Return and Enter call onSubmit, and Escape calls onCancel, until Tab moves the focus. After
// that, Return goes to the focused button. A rebuild clears the Tab note again.
TEST(CustomAlertDialog, EnterSubmitsUntilTabMovesTheFocusAndEscapeCancels)
{
    DialogWindow w;
    int builds = 0;
    DialogSetState rebuild;
    QStringList seen;
    auto result = collect(w.dm().show<bool>([&](const DialogSetState& setState, const DialogClose<bool>&, QWidget*) -> QWidget* {
        ++builds;
        rebuild = setState;
        return new CustomAlertDialog(
            w.ctx(), {.content = new QLabel("keys"),
                      .actions = QList<QWidget*>{dialogButton(w.ctx(), "Cancel", [&] { seen << "cancel button"; }),
                                                 dialogButton(w.ctx(), "OK", [&] { seen << "ok button"; })},
                      .onSubmit = [&] { seen << "submit"; },
                      .onCancel = [&] { seen << "cancel"; }});
    }));
    auto frame = [&] { return qobject_cast<CustomAlertDialog*>(w.dm().viewOf("0")); };
    ASSERT_NE(frame(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return frame()->hasFocus(); }));

    QTest::keyClick(frame(), Qt::Key_Return);
    QTest::keyClick(frame(), Qt::Key_Enter);
    QTest::keyClick(frame(), Qt::Key_Escape);
    // The keys reach the frame's handlers and never click the buttons: neither button label was
    // recorded.
    EXPECT_EQ(seen, (QStringList{"submit", "submit", "cancel"}));

    seen.clear();
    QTest::keyClick(frame(), Qt::Key_Tab);
    EXPECT_TRUE(frame()->tabPressed());
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // Tab moves the focus to the first action, the Cancel button.
    EXPECT_EQ(qobject_cast<QPushButton*>(focused), buttonText(frame(), "Cancel"));
    QTest::keyClick(focused, Qt::Key_Return);
    EXPECT_EQ(seen, QStringList{"cancel button"}) << "Enter reaches the focused button once Tab was pressed";

    seen.clear();
    // Calling setState with an empty change runs the builder again and puts a new frame in place
    // of the old one.
    rebuild({});
    EXPECT_EQ(builds, 2);
    ASSERT_TRUE(spinUntil([&] { return frame() && frame()->isVisible(); }));
    EXPECT_FALSE(frame()->tabPressed()) << "a rebuild starts the Tab note again";
    QTest::keyClick(frame(), Qt::Key_Return);
    EXPECT_EQ(seen, QStringList{"submit"});
    w.dm().dismissAll();
    EXPECT_TRUE(spinUntil([&] { return result->done; }));
}

// With no onSubmit, Return goes through to the focused line edit, while Escape still calls
// onCancel.
TEST(CustomAlertDialog, WithoutOnSubmitEnterIsLeftToTheControls)
{
    DialogWindow w;
    int cancels = 0;
    QLineEdit* edit = nullptr;
    int returns = 0;
    auto result = collect(w.dm().show<bool>([&](const DialogSetState&, const DialogClose<bool>&, QWidget*) -> QWidget* {
        edit = new QLineEdit;
        QObject::connect(edit, &QLineEdit::returnPressed, [&] { ++returns; });
        return new CustomAlertDialog(w.ctx(), {.content = edit, .onCancel = [&] { ++cancels; }});
    }));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(returns, 1);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    w.dm().dismissAll();
    EXPECT_TRUE(spinUntil([&] { return result->done; }));
}

// Only a stored "N" hides the overlay. Empty, "Y", lowercase "n" and "yes" all count as visible,
// so the check is case-sensitive.
TEST(DialogManager, MobileActionsFlagIsFalseOnlyForAStoredN)
{
    struct Case {
        const char* stored;
        bool visible;
    };
    const Case cases[] = {{"", true}, {"Y", true}, {"n", true}, {"yes", true}, {"N", false}};
    DialogWindow w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        testsupport::waitForTask(w.ctx().engine().setLocalUiOption("showMobileActions", c.stored));
        // The opposite value is set first, so a load that left the flag alone would fail.
        w.dm().mobileActionsOverlayVisible.setValue(!c.visible);
        w.dm().loadMobileActionsOverlayVisible();
        EXPECT_EQ(w.dm().mobileActionsOverlayVisible.value(), c.visible);
    }
    // Setting the flag to true stores "Y".
    w.dm().setMobileActionsOverlayVisible(true);
    EXPECT_TRUE(spinUntil([&] { return w.ctx().engine().getLocalUiOption("showMobileActions") == "Y"; }));
    // With no overlay entry open, hiding leaves the flag unchanged.
    w.dm().hideMobileActionsOverlay();
    EXPECT_TRUE(w.dm().mobileActionsOverlayVisible.value()) << "no entry: nothing happens";
}

// With a name, closeConnection closes that tab; without one, it closes the selected tab. A
// terminal controller instead runs its onCloseConnection handler and closes no tab itself.
TEST(CloseConnection, ClosesTheNamedOrSelectedTabOrLetsTheTerminalWindowCloseItself)
{
    testsupport::StandInWindow standIn;
    DesktopTabController controller(standIn.ctx, DesktopTabType::remoteScreen);
    standIn.ctx.registry().put(&controller);
    for (const char* key : {"a", "b", "c"}) {
        controller.add(TabInfo{.key = key, .label = key, .page = new QWidget});
    }
    closeConnection(standIn.ctx, QString("a"));
    ASSERT_TRUE(spinUntil([&] { return controller.indexOfKey("a") < 0; }));
    const QString selected = controller.selectedTab()->key;
    closeConnection(standIn.ctx);
    // From "a", "b", "c", closing "a" and then the selected tab leaves one tab.
    ASSERT_TRUE(spinUntil([&] { return controller.indexOfKey(selected) < 0; }));
    EXPECT_EQ(controller.length(), 1);

    WindowContext terminalWindow(5, "terminal");
    DesktopTabController terminal(terminalWindow, DesktopTabType::terminal);
    terminalWindow.registry().put(&terminal);
    terminal.add(TabInfo{.key = "t", .label = "t", .page = new QWidget});
    int closedAll = 0;
    terminal.onCloseConnection = [&] { ++closedAll; };
    closeConnection(terminalWindow, QString("t"));
    EXPECT_EQ(closedAll, 1);
    EXPECT_EQ(terminal.length(), 1);
    // A throwing handler is caught: closeConnection returns normally, and the tab count stays one.
    terminal.onCloseConnection = [] { throw std::runtime_error("gone"); };
    closeConnection(terminalWindow);
    EXPECT_EQ(terminal.length(), 1) << "a failing handler is logged, nothing else closes";
}

TEST(CloseConfirmDialog, OpensCheckedStoresTheBoxOnOkAndNothingOnCancel)
{
    // Calls to main_set_local_option are recorded. They are cleared after the setup write, so only
    // the dialog's own writes are counted.
    DialogWindow w({}, [](testsupport::EngineOverrides& o) { o.watch("main_set_local_option"); });
    testsupport::waitForTask(mainSetLocalBoolOption(w.ctx(), "enable-confirm-closing-tabs", true));
    w.standIn.overrides.clearCalls();

    auto cancelled = std::make_shared<std::optional<bool>>();
    // The coroutine lambda is called at once and runs until its co_await. The shared pointer keeps
    // the result slot alive for the test to poll.
    [](WindowContext& ctx, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
        *out = co_await closeConfirmDialog(ctx);
    }(w.ctx(), cancelled);
    // The dialog is already on screen without any spin, under the counter's first number.
    QWidget* view = w.dm().viewOf("0");
    ASSERT_NE(view, nullptr);
    auto* box = view->findChild<QCheckBox*>("closeConfirmCheck");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(view->findChild<QLabel*>("dialogTitleText")->text(), "Warning");
    buttonText(view, "Cancel")->click();
    ASSERT_TRUE(spinUntil([&] { return cancelled->has_value(); }));
    // Cancel answers false and stores nothing, even though the box stayed checked.
    EXPECT_FALSE(**cancelled);
    EXPECT_TRUE(w.standIn.overrides.calls("main_set_local_option").empty());

    auto confirmed = std::make_shared<std::optional<bool>>();
    [](WindowContext& ctx, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
        *out = co_await closeConfirmDialog(ctx);
    }(w.ctx(), confirmed);
    // The second dialog draws the next number, "1".
    view = w.dm().viewOf("1");
    ASSERT_NE(view, nullptr);
    view->findChild<QCheckBox*>("closeConfirmCheck")->setChecked(false);
    // Return submits: the answer is true, and the unchecked box is stored as false under the same
    // option key.
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return confirmed->has_value(); }));
    EXPECT_TRUE(**confirmed);
    ASSERT_EQ(w.standIn.overrides.calls("main_set_local_option").size(), 1u);
    EXPECT_EQ(w.standIn.overrides.calls("main_set_local_option")[0][0], "enable-confirm-closing-tabs");
    EXPECT_FALSE(mainGetLocalBoolOptionSync(w.ctx(), "enable-confirm-closing-tabs"));
}
