// The terminal page in a tab host of a terminal window, offscreen on the stand-in: connecting,
// shared connections, padding, focus, right click and closing; and the mouse interaction
// around the view: auto-scroll on the window clock, tracked drags, wheel reports and handlers.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "../dialogs/dialog_fixture.h"
#include "common/widgets/overlay.h"
#include "common/widgets/tab_controller.h"
#include "desktop/pages/terminal_page.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/terminal_mouse_interaction.h"
#include "models/terminal/terminal_controller.h"
#include "terminal_model_fixture.h"
#include "terminal_test_util.h"

using terminaltest::screenText;
using terminaltest::TerminalWindowTest;
using terminaltest::visible;
using testsupport::spinUntil;

namespace {

// Collects the text of every label under root that would be shown if root were, so hidden states
// like a finished connecting screen are not counted.
QStringList shownTexts(const QWidget* root)
{
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root)) {
            out << label->text();
        }
    }
    return out;
}

// Returns the first button under root whose text matches exactly and that is visible relative to
// root, or nullptr when there is none.
QAbstractButton* buttonWithText(const QWidget* root, const QString& text)
{
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (b->text() == text && b->isVisibleTo(root)) {
            return b;
        }
    }
    return nullptr;
}

// Maps the local point to global coordinates and delivers the event synchronously with no
// modifiers, so its handlers have run by the time this returns.
void sendMouse(QWidget* target, QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
}

// A terminal window's tab host with pages of the password peer "pw", the open peer "111" and "far", never reached.
class TerminalPageTest : public TerminalWindowTest {
protected:
    // Watching the two engine calls records their arguments for overrides.calls. The peer table
    // gives "pw" a password, "111" none and makes "far" never answer.
    void SetUp() override
    {
        env.set("SHELL", "/bin/sh");
        TerminalWindowTest::SetUpWindow([](testsupport::EngineOverrides& o) {
            o.watch("session_send_terminal_input");
            o.watch("session_open_terminal");
        },
                                        R"({"peers": {"111": {"platform": "Linux"}, "pw": {"password": "s3cret"},
                                                      "far": {"never_answers": true}}})");
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The controller and the clipboard are put in the registry before the DesktopTab is built
        // from the controller.
        controller = std::make_unique<DesktopTabController>(ctx(), DesktopTabType::terminal);
        ctx().registry().put<DesktopTabController>(controller.get());
        ctx().registry().put<Clipboard>(&clipboard);
        // Counts closes asked of the window, which CancelWhileConnectingClosesTheWindow checks.
        controller->onCloseConnection = [this] { ++windowCloses; };
        tabs = new DesktopTab(*controller);
        layout->addWidget(tabs);
        // The overlay root hangs on the window, so dialogs such as the password prompt appear
        // inside it.
        Overlay::setRoot(ctx(), new Overlay(window.get()));
        window->resize(820, 600);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    // Tabs are cleared while the window still exists, and deferred deletions are flushed before
    // the base teardown so no page outlives the context.
    void TearDown() override
    {
        controller->clear();
        window.reset();
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TerminalWindowTest::TearDown();
    }

    TerminalPage* addPage(const QString& peer, int terminalId)
    {
        // Keys take the form peer_terminalId, for example "pw_1"; closeBy and jumpToByKey look
        // tabs up by these keys.
        const QString key = peer + "_" + QString::number(terminalId);
        auto* page = new TerminalPage(ctx(), {.id = peer, .tabController = controller.get(), .tabKey = key,
                                              .terminalId = terminalId});
        controller->add(TabInfo{.key = key, .label = key, .page = page});
        settle();
        return page;
    }
    // Lets queued work and the tab host's timers run.
    void settle()
    {
        // Three rounds, each draining queued work, advancing the virtual clock 200 ms and flushing
        // deferred deletes, so that follow-up steps that depend on each other can run.
        for (int i = 0; i < 3; ++i) {
            drain();
            clock().advance(200);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    bool connectingShown() const { return shownTexts(window.get()).contains("Connecting..."); }
    // The peer asks for its password; the user types it into the prompt.
    void answerPasswordPrompt(TerminalPage* page)
    {
        // The prompt belongs to the page's shared connection, so it is looked up through the
        // page's ffi.
        auto& dialogs = page->ffi()->dialogManager;
        ASSERT_TRUE(spinUntil([&] { settle(); return dialogs.existing("enterPasswordDialog"); }));
        QWidget* prompt = dialogs.viewOf("enterPasswordDialog");
        // The widget named "password" wraps the QLineEdit that takes the keys.
        auto* field = prompt->findChild<QWidget*>("password");
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field->findChild<QLineEdit*>(), "s3cret");
        QAbstractButton* ok = buttonWithText(prompt, "OK");
        ASSERT_NE(ok, nullptr);
        ok->click();
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<DesktopTabController> controller;
    DesktopTab* tabs = nullptr;
    dialogtest::FakeClipboard clipboard;
    // Incremented by the controller's onCloseConnection handler.
    int windowCloses = 0;
};

} // namespace

TEST_F(TerminalPageTest, TheFirstTabConnectsTheSecondOpensAtOnce)
{
    TerminalPage* first = addPage("pw", 1);
    EXPECT_FALSE(first->terminalModel().isTerminalOpened());
    // The peer's information arrives after the login: the dialogs go and the terminal opens.
    ASSERT_NO_FATAL_FAILURE(answerPasswordPrompt(first));
    ASSERT_TRUE(spinUntil([&] { settle(); return first->terminalModel().isTerminalOpened(); }));
    EXPECT_TRUE(spinUntil([&] { settle(); return !connectingShown(); }));

    TerminalPage* second = addPage("pw", 2);
    // Both tabs of one peer share the connection object, and the second neither shows
    // "Connecting..." nor brings up another dialog.
    EXPECT_EQ(second->ffi(), first->ffi());
    EXPECT_FALSE(connectingShown());
    EXPECT_TRUE(first->ffi()->dialogManager.tags().isEmpty());
    EXPECT_TRUE(spinUntil([&] { settle(); return second->terminalModel().isTerminalOpened(); }));

    // The ffi of each page is what the tab-close dialog reads.
    controller->closeBy("pw_1");
    // Closing one of two tabs leaves the connection up with one terminal.
    settle();
    EXPECT_EQ(TerminalConnectionManager::of(ctx()).getTerminalCount("pw"), 1);
    EXPECT_TRUE(TerminalConnectionManager::of(ctx()).hasConnection("pw"));
}

TEST_F(TerminalPageTest, ASecondTabWhileThePeerStillConnectsOpensWithTheFirst)
{
    // Counts session_open_terminal calls whose second argument is the given terminal id.
    const auto opensOf = [&](const std::string& terminalId) {
        int n = 0;
        for (const auto& call : overrides.calls("session_open_terminal")) {
            n += call.at(1) == terminalId ? 1 : 0;
        }
        return n;
    };
    TerminalPage* first = addPage("pw", 1);
    ASSERT_TRUE(spinUntil([&] { settle(); return first->ffi()->dialogManager.existing("enterPasswordDialog"); }));
    // The connection is shared but not up yet: asked now, the terminal could only fail to open.
    TerminalPage* second = addPage("pw", 2);
    ASSERT_EQ(second->ffi(), first->ffi());
    settle();
    // While the login is still pending, no open is sent for the second tab.
    EXPECT_EQ(opensOf("2"), 0);
    ASSERT_NO_FATAL_FAILURE(answerPasswordPrompt(first));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return first->terminalModel().isTerminalOpened() && second->terminalModel().isTerminalOpened();
    }));
    // After the login each terminal is opened exactly once, the second one included.
    EXPECT_EQ(opensOf("1"), 1);
    EXPECT_EQ(opensOf("2"), 1);
    EXPECT_TRUE(spinUntil([&] { settle(); return !connectingShown(); }));
}

TEST_F(TerminalPageTest, CancelWhileConnectingClosesTheWindow)
{
    addPage("far", 1);
    ASSERT_TRUE(spinUntil([&] { settle(); return connectingShown(); }));
    // Several widgets may contain both the connecting label and a Cancel button. Taking the one
    // with the fewest descendants picks the innermost, whose Cancel belongs to the connecting
    // view.
    QAbstractButton* cancel = nullptr;
    qsizetype smallest = -1;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QAbstractButton* b = shownTexts(w).contains("Connecting...") ? buttonWithText(w, "Cancel") : nullptr;
        const qsizetype size = w->findChildren<QWidget*>().size();
        if (b && (smallest < 0 || size < smallest)) {
            cancel = b;
            smallest = size;
        }
    }
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    settle();
    // The window is asked to close once, and the tab is left for the window to remove.
    EXPECT_EQ(windowCloses, 1);
    EXPECT_EQ(controller->length(), 1) << "the window closes its tabs itself";
}

TEST_F(TerminalPageTest, OnlyWholeRowsAreShown)
{
    struct Case {
        const char* name;
        double height;
        std::optional<double> cell;
        QMargins want;
    };
    const QMargins fallback(5, 2, 5, 2);
    // Whole rows fit and the rest is split with the odd pixel at the bottom: 500/16 gives 31 rows
    // (496) with 4 left, which is 2 above and 2 below; 509 leaves 13, which is 6 and 7; 480 leaves
    // none. The sides stay 5. A height shorter than a row, or a missing, zero, NaN or infinite
    // value, falls back to 5, 2, 5, 2.
    const Case cases[] = {
        {"500 by 16", 500, 16, {5, 2, 5, 2}},
        {"odd rest", 509, 16, {5, 6, 5, 7}},
        {"exact", 480, 16, {5, 0, 5, 0}},
        {"shorter than a row", 10, 16, fallback},
        {"no cell yet", 500, std::nullopt, fallback},
        {"zero cell", 500, 0, fallback},
        {"no height", 0, 16, fallback},
        {"infinite height", std::numeric_limits<double>::infinity(), 16, fallback},
        {"NaN cell", 500, std::numeric_limits<double>::quiet_NaN(), fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalPage::calculatePadding(c.height, c.cell), c.want);
    }

    TerminalPage* page = addPage("111", 1);
    ASSERT_TRUE(spinUntil([&] { settle(); return page->terminalModel().isTerminalOpened(); }));
    // The live page must agree with the table: 500 pixels at 16 per line gives 2 pixels of padding
    // and 31 rows.
    page->interaction()->setFixedHeight(500);
    settle();
    ASSERT_EQ(page->interaction()->view()->lineHeight(), 16);
    EXPECT_EQ(page->interaction()->view()->padding().top(), 2);
    EXPECT_EQ(page->interaction()->view()->padding().bottom(), 2);
    EXPECT_EQ(page->terminalModel().terminal().rows(), 31);
}

TEST_F(TerminalPageTest, RightClickCopiesASelectionElsePastes)
{
    TerminalPage* page = addPage("111", 1);
    TerminalModel& model = page->terminalModel();
    ASSERT_TRUE(spinUntil([&] { settle(); return model.isTerminalOpened(); }));
    ASSERT_TRUE(spinUntil([&] { settle(); return model.viewReady(); }));
    // Clears the screen and homes the cursor before writing, so the text starts at column 0 of the
    // cursor's line.
    model.terminal().write("\x1b[2J\x1b[Hpicked text");
    const int line = model.terminal().cursor().y;
    // Selections use running line numbers, which are the first line's number plus the row on
    // screen; columns 0 to 6 cover "picked".
    const qint64 running = model.terminal().firstLineNumber() + line;
    model.terminalController().setSelection({false, {running, 0}, {running, 6}});
    TerminalView* view = page->interaction()->view();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, QPoint(20, 20));
    // With a selection, a right click copies it and clears it.
    EXPECT_EQ(clipboard.copied, QStringList{"picked"});
    EXPECT_FALSE(model.terminalController().selection().has_value());

    clipboard.held = "echo pasted";
    overrides.clearCalls();
    // Without a selection, the same click sends the clipboard text to the terminal as input, and
    // nothing more is copied.
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_TRUE(spinUntil([&] {
        settle();
        for (const auto& call : overrides.calls("session_send_terminal_input")) {
            if (call.at(2) == "echo pasted") {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(clipboard.copied, QStringList{"picked"});
}

TEST_F(TerminalPageTest, TheSelectedTabTakesTheFocusAndKeepsItsContents)
{
    // The window must be active for focus to move into it at all.
    QApplication::setActiveWindow(window.get());
    TerminalPage* one = addPage("111", 1);
    TerminalPage* two = addPage("111", 2);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return one->terminalModel().isTerminalOpened() && two->terminalModel().isTerminalOpened();
    }));
    // The last added tab is selected and its view takes the focus.
    EXPECT_TRUE(spinUntil([&] { settle(); return two->interaction()->view()->hasFocus(); }));
    one->terminalModel().terminal().write("kept in one");
    controller->jumpToByKey("111_1");
    EXPECT_TRUE(spinUntil([&] { settle(); return one->interaction()->view()->hasFocus(); }));
    controller->jumpToByKey("111_2");
    EXPECT_TRUE(spinUntil([&] { settle(); return two->interaction()->view()->hasFocus(); }));
    controller->jumpToByKey("111_1");
    EXPECT_TRUE(spinUntil([&] { settle(); return one->interaction()->view()->hasFocus(); }));
    // Switching tabs back and forth keeps what was written into the first terminal.
    EXPECT_TRUE(screenText(one->terminalModel().terminal()).contains("kept in one"));
    // However early the peer answered, no "Connecting..." stays behind.
    EXPECT_FALSE(connectingShown());
}

TEST_F(TerminalPageTest, TheLoginHoldsTheKeysAndThenTheSelectedTabsTerminalTakesThem)
{
    struct Case {
        const char* name;
        int tabs;
    };
    const auto focused = [] {
        QWidget* w = QApplication::focusWidget();
        return std::string(w ? w->metaObject()->className() : "nobody");
    };
    // The second case adds tab 2 while the prompt waits, so selected becomes tab 2 and its
    // terminal must get the keys after login.
    for (const Case& c : {Case{"one tab", 1}, Case{"a second tab opened while the login waits", 2}}) {
        SCOPED_TRACE(c.name);
        QApplication::setActiveWindow(window.get());
        TerminalPage* selected = addPage("pw", 1);
        OverlayDialogManager& dialogs = selected->ffi()->dialogManager;
        ASSERT_TRUE(spinUntil([&] { settle(); return dialogs.existing("enterPasswordDialog"); }));
        if (c.tabs == 2) {
            selected = addPage("pw", 2);
        }
        QWidget* prompt = dialogs.viewOf("enterPasswordDialog");
        ASSERT_NE(prompt, nullptr);
        QWidget* password = prompt->findChild<QWidget*>("password");
        ASSERT_NE(password, nullptr);
        // The user types the password into whatever holds the keys: the prompt's field must.
        ASSERT_TRUE(spinUntil([&] {
            settle();
            return QApplication::focusWidget() && password->isAncestorOf(QApplication::focusWidget());
        })) << focused();
        // Types into the focused widget rather than the field itself, so the keys only reach the
        // password if the focus really is there.
        QTest::keyClicks(QApplication::focusWidget(), "s3cret");
        QAbstractButton* ok = buttonWithText(prompt, "OK");
        ASSERT_NE(ok, nullptr);
        ok->click();
        ASSERT_TRUE(spinUntil([&] { settle(); return selected->terminalModel().isTerminalOpened(); }));
        TerminalView* view = selected->interaction()->view();
        ASSERT_TRUE(spinUntil([&] { settle(); return QApplication::focusWidget() == view; })) << focused();
        overrides.clearCalls();
        QTest::keyClicks(view, "ls");
        // Only input sent to the selected tab's terminal id counts, and it must add up to exactly
        // "ls".
        const std::string terminalId = std::to_string(c.tabs);
        EXPECT_TRUE(spinUntil([&] {
            settle();
            std::string typed;
            for (const auto& call : overrides.calls("session_send_terminal_input")) {
                if (call.at(1) == terminalId) {
                    typed += call.at(2);
                }
            }
            return typed == "ls";
        }));
        // The peer's connection goes with its tabs; the next case logs in again.
        controller->clear();
        ASSERT_TRUE(spinUntil([&] { settle(); return !connections().hasConnection("pw"); }));
    }
}

TEST_F(TerminalPageTest, ExitClosesTheTab)
{
    TerminalPage* page = addPage("111", 1);
    // A second tab keeps the window and connection around once the first terminal exits.
    addPage("111", 2);
    TerminalModel& model = page->terminalModel();
    ASSERT_TRUE(spinUntil([&] { settle(); return model.isTerminalOpened(); }));
    QPointer<TerminalPage> watched(page);
    QString seen;
    // The exit message is caught from each change of the screen, because the tab and its terminal
    // go away once the shell exits.
    QObject::connect(&model.terminal(), &TerminalEmulator::changed, [&] { seen = screenText(model.terminal()); });
    model.terminal().textInput("exit\n");
    // The real shell has to run and exit, so the wait is longer than the default.
    EXPECT_TRUE(spinUntil([&] { settle(); return controller->indexOfKey("111_1") < 0; }, 10000));
    EXPECT_TRUE(seen.contains("Terminal closed with exit code: 0")) << seen.toStdString();
    EXPECT_EQ(controller->length(), 1);
    EXPECT_TRUE(spinUntil([&] { settle(); return !watched; }));
    // Only the exited terminal goes away; the peer's other terminal remains.
    EXPECT_EQ(TerminalConnectionManager::of(ctx()).getTerminalCount("111"), 1);
}

namespace {

// The mouse interaction around a plain emulator, 10 rows high, on the virtual clock.
class TerminalInteractionTest : public TerminalWindowTest {
protected:
    void SetUp() override
    {
        // Reports that the interaction writes to the program are collected in out. The height fits
        // ten rows of 16 pixels plus 4 pixels of padding.
        TerminalWindowTest::SetUp();
        terminal.onOutput = [this](const QString& s) { out += s; };
        interaction = std::make_unique<TerminalMouseInteraction>(ctx(), terminal, controller);
        interaction->resize(400, 10 * 16 + 4);
        interaction->show();
        (void)QTest::qWaitForWindowExposed(interaction.get());
    }
    void TearDown() override
    {
        interaction.reset();
        TerminalWindowTest::TearDown();
    }
    QWidget* viewport() const { return interaction->view()->viewport(); }
    // Center of a cell in viewport coordinates, past the padding, so a point lands in that cell
    // with no rounding at its edges.
    QPointF at(int column, int row) const
    {
        const TerminalView* v = interaction->view();
        return {v->padding().left() + (column + 0.5) * v->cellWidth(), v->padding().top() + (row + 0.5) * v->lineHeight()};
    }
    void fill(int lines)
    {
        QString text;
        for (int i = 0; i < lines; ++i) {
            // CR LF returns to column 0 each line; forty lines push older ones into the
            // scrollback.
            text += QStringLiteral("line %1\r\n").arg(i);
        }
        terminal.write(text);
        // Lets the view catch up with the written text before the test reads its scroll position.
        QCoreApplication::processEvents();
    }

    TerminalEmulator terminal;
    TerminalController controller;
    std::unique_ptr<TerminalMouseInteraction> interaction;
    QString out;
};

} // namespace

TEST_F(TerminalInteractionTest, ASelectionDraggedAboveScrollsALinePerStepUntilTheOldestLine)
{
    fill(40);
    TerminalView* view = interaction->view();
    const int bottom = view->scrollLine();
    ASSERT_GT(bottom, 3);
    sendMouse(viewport(), QEvent::MouseButtonPress, at(2, 2), Qt::LeftButton, Qt::LeftButton);
    const TerminalCaret anchor = view->caretAt(at(2, 2));
    // A y of -5 is above the viewport, so the drag scrolls up one line at once and then once every
    // 50 ms of the virtual clock, which is why 49 ms changes nothing and 1 ms more does.
    sendMouse(viewport(), QEvent::MouseMove, QPointF(at(4, 0).x(), -5), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(view->scrollLine(), bottom - 1) << "one step at once";
    EXPECT_EQ(interaction->scrollDirection(), -1);
    clock().advance(49);
    EXPECT_EQ(view->scrollLine(), bottom - 1);
    clock().advance(1);
    EXPECT_EQ(view->scrollLine(), bottom - 2);
    ASSERT_TRUE(controller.selection());
    EXPECT_EQ(controller.selection()->base, anchor);
    EXPECT_LT(controller.selection()->extent.line, anchor.line);

    // Back inside: the scrolling stops.
    sendMouse(viewport(), QEvent::MouseMove, at(4, 5), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(interaction->scrollDirection(), 0);
    clock().advance(500);
    EXPECT_EQ(view->scrollLine(), bottom - 2);

    // Above again, until the oldest line: there it stops by itself.
    sendMouse(viewport(), QEvent::MouseMove, QPointF(at(4, 0).x(), -5), Qt::NoButton, Qt::LeftButton);
    // Enough steps to pass the oldest line; there the direction falls to 0 and no timer is left
    // pending.
    clock().advance(50 * (bottom + 5));
    EXPECT_EQ(view->scrollLine(), 0);
    EXPECT_EQ(interaction->scrollDirection(), 0);
    EXPECT_EQ(clock().pendingCount(), 0);

    // The release leaves the selection from the anchor to the release point.
    sendMouse(viewport(), QEvent::MouseButtonRelease, at(1, 1), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(controller.selection());
    EXPECT_EQ(controller.selection()->base, anchor);
    // The anchor stays where the press was, however far the view scrolled meanwhile.
    EXPECT_EQ(controller.selection()->extent, view->caretAt(at(1, 1)));
    EXPECT_FALSE(interaction->selectionDragging());
}

TEST_F(TerminalInteractionTest, TheAlternateScreenEndsTheDragAndRefusesUserScrolling)
{
    fill(40);
    EXPECT_TRUE(interaction->scrollController().acceptsUserScroll());
    sendMouse(viewport(), QEvent::MouseButtonPress, at(2, 2), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(interaction->selectionDragging());
    // Switching to the alternate screen ends the drag at once, and later moves above the view do
    // not start scrolling.
    terminal.write("\x1b[?1049h");
    EXPECT_FALSE(interaction->selectionDragging());
    EXPECT_FALSE(interaction->scrollController().acceptsUserScroll());
    sendMouse(viewport(), QEvent::MouseMove, QPointF(10, -5), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(interaction->scrollDirection(), 0);
    sendMouse(viewport(), QEvent::MouseButtonRelease, QPointF(10, -5), Qt::LeftButton, Qt::NoButton);
}

TEST_F(TerminalInteractionTest, TrackedLeftDragsAndHoveredWheelsGoToTheProgram)
{
    // 1002 tracks button drags and 1006 selects SGR reports, so the left drag goes to the program
    // instead of selecting.
    terminal.write("\x1b[?1002h\x1b[?1006h");
    sendMouse(viewport(), QEvent::MouseButtonPress, at(1, 1), Qt::LeftButton, Qt::LeftButton);
    sendMouse(viewport(), QEvent::MouseMove, at(3, 2), Qt::NoButton, Qt::LeftButton);
    sendMouse(viewport(), QEvent::MouseMove, QPointF(at(3, 0).x(), -5), Qt::NoButton, Qt::LeftButton);
    sendMouse(viewport(), QEvent::MouseButtonRelease, at(3, 2), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
    // Press at cell (1,1), a drag to (3,2) with code 32 added for motion, and the point above the
    // view reported at row 1 rather than scrolling, then the release with 'm'.
    EXPECT_EQ(visible(out), visible("\x1b[<0;2;2M\x1b[<32;4;3M\x1b[<32;4;1M\x1b[<0;4;3m"));
    EXPECT_FALSE(controller.hasNonEmptySelection());
    EXPECT_EQ(interaction->scrollDirection(), 0);
    EXPECT_EQ(clock().pendingCount(), 0);

    // In the alternate screen the wheel is reported at the hovered cell.
    out.clear();
    terminal.write("\x1b[?1049h\x1b[?1000h");
    // A move with no button pressed gives the interaction the hovered cell that the wheel is
    // reported at; under 1000 this move itself is not reported.
    sendMouse(viewport(), QEvent::MouseMove, at(5, 3), Qt::NoButton, Qt::NoButton);
    const QPointF p = at(5, 3);
    QWheelEvent wheel(p, viewport()->mapToGlobal(p), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport(), &wheel);
    ASSERT_FALSE(out.isEmpty());
    // A positive angle delta of 120 is wheel up, reported as code 64 at the 1-based cell 6;4.
    EXPECT_TRUE(out.startsWith("\x1b[<64;6;4M")) << visible(out);
}

TEST_F(TerminalInteractionTest, AnotherTerminalGetsTheHandlerAndTheOldOneItsOwnBack)
{
    // Set by the interaction on the terminal it was built with.
    const auto mine = terminal.mouseHandler();
    EXPECT_NE(mine, nullptr);
    TerminalEmulator other;
    auto otherOwn = std::make_shared<WheelButtonFixMouseHandler>();
    other.setMouseHandler(otherOwn);
    TerminalController otherController;
    // Moving to another terminal gives the old one back what it had before, which is nullptr here,
    // and installs the interaction's handler on the new one.
    interaction->setTerminal(other, otherController);
    EXPECT_EQ(terminal.mouseHandler(), nullptr) << "the terminal had none before";
    EXPECT_NE(other.mouseHandler(), otherOwn);
    EXPECT_EQ(interaction->view()->controller(), &otherController);
    // Destroying the interaction gives the other terminal its own handler back.
    interaction.reset();
    EXPECT_EQ(other.mouseHandler(), otherOwn);
}
