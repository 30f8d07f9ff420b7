// The terminal window's tab host offscreen on the stand-in: tab keys and labels, the keyboard
// shortcuts, restoring persistent terminals on the window clock, "active_session", which
// terminals a close ends in the engine, and the clipboard consent notice.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "../dialogs/dialog_fixture.h"
#include "../remote/session_window_helpers.h"

#include "common/widgets/overlay.h"
#include "common/widgets/tab_controller.h"
#include "desktop/pages/terminal_page.h"
#include "desktop/widgets/terminal_mouse_interaction.h"
#include "desktop/screen/terminal_screen.h"
#include "terminal_model_fixture.h"

using terminaltest::TerminalScreenTest;
using testsupport::spinUntil;

namespace {

// Fixture for the terminal tab host: each test opens peer "111" in a window and then reads the tab
// keys, the selection and the recorded engine calls. Subclasses reuse the helpers and change only
// how the window is built.
class TerminalWindow : public TerminalScreenTest {
protected:
    void SetUp() override
    {
        // The shell is chosen before the window is built, because the terminals it opens spawn it.
        // A plain /bin/sh is enough for the `stty size` round trip later on.
        env.set("SHELL", "/bin/sh");
        // All three engine calls are watched so tests can count closes and read the arguments of
        // each open. Later code reads the open call's second argument as the terminal id and its
        // third and fourth as rows and columns.
        TerminalWindowTest::SetUpWindow([](testsupport::EngineOverrides& o) {
            o.watch("session_close_terminal");
            o.watch("session_open_terminal");
            o.watch("session_resize_terminal");
        });
    }
    // Settles before returning, so the first tab, "<peer>_1", is already in the controller when
    // the test reads keys.
    TerminalTabPage& open(const QString& peer = "111")
    {
        TerminalTabPage& page = showScreen(peer);
        settle();
        return page;
    }
    // Each round delivers deferred deletions explicitly, so the widgets of closed tabs are gone
    // before the next read. Three rounds let work posted by one round run in the next.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            drain();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Keys in the controller's tab order, for example {"111_1", "111_2"}.
    QStringList keys() const
    {
        QStringList out;
        for (const TabInfo& t : screen->tabPage()->controller().tabs()) {
            out << t.key;
        }
        return out;
    }
    // Returns an empty string when no tab is selected, which never equals a real key such as
    // "111_1".
    QString selectedKey() const
    {
        const TabInfo* t = screen->tabPage()->controller().selectedTab();
        return t ? t->key : QString();
    }
    // The key event carries no text; `repeat` marks it as an auto-repeat. The result is whether
    // the tab page consumed the key, not whether the tabs changed.
    bool press(int key, Qt::KeyboardModifiers mods, bool repeat = false)
    {
        const QKeyEvent e(QEvent::KeyPress, key, mods, QString(), repeat);
        return screen->tabPage()->handleKeyEvent(e);
    }
    // True for an empty tab list. A tab whose page is not a TerminalPage counts as not opened.
    bool allOpened()
    {
        for (const TabInfo& t : screen->tabPage()->controller().tabs()) {
            auto* page = qobject_cast<TerminalPage*>(t.page.data());
            if (!page || !page->terminalModel().isTerminalOpened()) {
                return false;
            }
        }
        return true;
    }
};

} // namespace

// The peer is everything before the last underscore and the id is the number after it, so "a_b_12"
// gives ("a_b", 12). An empty peer, no underscore, or a missing or non-numeric id each give
// nullopt.
TEST(TerminalTabKey, SplitsAtTheLastUnderscore)
{
    struct Case {
        const char* key;
        std::optional<std::pair<QString, int>> parsed;
    };
    const Case cases[] = {
        {"111_1", std::make_pair(QString("111"), 1)},
        {"a_b_12", std::make_pair(QString("a_b"), 12)},
        {"_3", std::nullopt},
        {"111", std::nullopt},
        {"111_x", std::nullopt},
        {"111_", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseTerminalTabKey(c.key), c.parsed) << c.key;
    }
}

TEST_F(TerminalWindow, FirstTabIsTerminalOneAndCtrlShiftTOpensTheNextOfThatPeer)
{
    // The first tab always gets id 1, and its label is the peer, " #", and the id.
    TerminalTabPage& page = open();
    ASSERT_EQ(keys(), QStringList{"111_1"});
    EXPECT_EQ(page.controller().tabs().first().label, "111 #1");
    // Ctrl+Shift+T opens the next id for the selected tab's peer and selects the new tab.
    EXPECT_TRUE(press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
    settle();
    EXPECT_EQ(keys(), QStringList({"111_1", "111_2"}));
    EXPECT_EQ(selectedKey(), "111_2");
    EXPECT_EQ(page.controller().tabs().last().label, "111 #2");

    // "new_terminal" with an id already shown only selects it and leaves the counter alone.
    testsupport::waitForTask(page.handleCall("new_terminal", R"({"id":"111","terminalId":1})", 0));
    EXPECT_EQ(keys(), QStringList({"111_1", "111_2"}));
    EXPECT_EQ(selectedKey(), "111_1");
    // Ids 1 and 2 are used, so the next id is still 3 after the call for an already shown id.
    EXPECT_EQ(page.nextTerminalId(), 3);
    // A call that names no peer opens nothing.
    for (const char* bad : {"{}", R"({"id":""})", "not json"}) {
        testsupport::waitForTask(page.handleCall("new_terminal", bad, 0));
    }
    EXPECT_EQ(keys(), QStringList({"111_1", "111_2"}));
    EXPECT_EQ(page.nextTerminalId(), 3);
    // The test ends only after both terminals have been opened in the engine.
    EXPECT_TRUE(spinUntil([&] { settle(); return allOpened(); }));
}

TEST_F(TerminalWindow, APlusTabOpensAtTheEmulatorsSizeAndItsShellGetsTheViewsSize)
{
    open();
    ASSERT_TRUE(spinUntil([&] { settle(); return allOpened(); }));
    // The plus button is found by its object name.
    auto* plus = screen->findChild<QWidget*>("terminalNewTab");
    ASSERT_NE(plus, nullptr);
    QTest::mouseClick(plus, Qt::LeftButton);
    settle();
    ASSERT_EQ(keys(), QStringList({"111_1", "111_2"}));
    auto* page = qobject_cast<TerminalPage*>(screen->tabPage()->controller().tabs().last().page.data());
    ASSERT_NE(page, nullptr);
    TerminalModel& model = page->terminalModel();
    // Waits for both the engine open and the view's first layout, so the emulator's size comes
    // from the view.
    ASSERT_TRUE(spinUntil([&] { settle(); return model.isTerminalOpened() && model.viewReady(); }));
    const TalvorenTerminal& terminal = model.terminal();
    const QString shown = QStringLiteral("%1x%2").arg(terminal.columns()).arg(terminal.rows());
    // If the view were 80x24, the two sizes accepted below would be the same and the check would
    // prove nothing.
    ASSERT_NE(shown, "80x24") << "the window is larger than the default";

    // Opened at the emulator's size before the view sized it, or at the view's: never at the
    // size of a layout not yet done.
    QStringList opened;
    // Only the open calls for terminal "2" belong to the plus tab; arguments 3 and 2 are joined as
    // columns x rows to match `shown`.
    for (const auto& call : overrides.calls("session_open_terminal")) {
        if (call.at(1) == "2") {
            opened << QString::fromStdString(call.at(3) + "x" + call.at(2));
        }
    }
    ASSERT_FALSE(opened.isEmpty());
    for (const QString& size : opened) {
        EXPECT_TRUE(size == "80x24" || size == shown) << size.toStdString();
    }
    // And the shell knows the size the view shows.
    page->terminalModel().terminal().textInput("stty size\n");
    const QString stty = QStringLiteral("%1 %2").arg(terminal.rows()).arg(terminal.columns());
    EXPECT_TRUE(spinUntil([&] { settle(); return terminaltest::screenText(terminal).contains(stty); }, 10000))
        << terminaltest::screenText(terminal).toStdString();
}

TEST_F(TerminalWindow, KeyTable)
{
    TerminalTabPage& page = open();
    // One tab: Ctrl+Shift+W is not the window's.
    EXPECT_FALSE(press(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier));
    // Adds ids 2 and 3 for the same peer, giving three tabs.
    page.addNewTerminal("111");
    page.addNewTerminal("111");
    settle();
    ASSERT_EQ(keys(), QStringList({"111_1", "111_2", "111_3"}));
    // `handled` is what press returns; `selectedAfter` is the key selected once the step has
    // settled; `repeat` sends the key as an auto-repeat.
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        bool handled;
        const char* selectedAfter;
        bool repeat = false;
    };
    // The steps run in order and each one starts from the selection the previous step left. Keypad
    // Ctrl+3 is not treated as a tab shortcut, and Ctrl+5 with three tabs is refused.
    const Step steps[] = {
        {Qt::Key_1, Qt::ControlModifier, true, "111_1"},
        {Qt::Key_Left, Qt::AltModifier, true, "111_1"},      // at the first tab: handled, no move
        {Qt::Key_Right, Qt::AltModifier, true, "111_2"},
        {Qt::Key_3, Qt::ControlModifier | Qt::KeypadModifier, false, "111_2"},
        {Qt::Key_5, Qt::ControlModifier, false, "111_2"},    // no fifth tab
        {Qt::Key_3, Qt::ControlModifier, true, "111_3"},
        {Qt::Key_Right, Qt::AltModifier, true, "111_3"},     // at the last tab
        {Qt::Key_T, Qt::ControlModifier, false, "111_3"},    // Shift missing
        {Qt::Key_A, Qt::NoModifier, false, "111_3"},
        // A held key acts once; its repeats are taken but do nothing.
        {Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, true, "111_3", true},
        {Qt::Key_Left, Qt::AltModifier, true, "111_3", true},
        {Qt::Key_1, Qt::ControlModifier, true, "111_3", true},
        {Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, true, "111_3", true},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(press(s.key, s.mods, s.repeat), s.handled) << s.key;
        settle();
        EXPECT_EQ(selectedKey(), s.selectedAfter) << s.key;
    }
    // The repeated Ctrl+Shift+T and Ctrl+Shift+W neither opened nor closed a tab.
    EXPECT_EQ(keys(), QStringList({"111_1", "111_2", "111_3"}));
}

TEST_F(TerminalWindow, RestoreAddsMissingIdsInOrderOnTheClockOnlyForAShownPeer)
{
    TerminalTabPage& page = open();
    // Peer 222 has no tab, so its restore list is dropped.
    testsupport::waitForTask(page.handleCall("restore_terminal_sessions",
                                             R"({"peer_id":"222","persistent_sessions":[2]})", 0));
    settle();
    EXPECT_EQ(keys(), QStringList{"111_1"}) << "no tab of 222 to restore into";

    // For the shown peer, id 1 is already open and is skipped. The missing ids 2 and 3 come in
    // ascending order: 2 at once, and 3 only after 300 ticks of the window clock. The repeated 3
    // gives a single tab.
    testsupport::waitForTask(page.handleCall(
        "restore_terminal_sessions", R"({"peer_id":"111","persistent_sessions":[3,1,"2",2,3]})", 0));
    settle();
    EXPECT_EQ(keys(), QStringList({"111_1", "111_2"}));
    // 299 ticks are one short; the next tick reaches 300 and adds 111_3.
    clock().advance(299);
    settle();
    EXPECT_EQ(keys(), QStringList({"111_1", "111_2"}));
    clock().advance(1);
    settle();
    EXPECT_EQ(keys(), QStringList({"111_1", "111_2", "111_3"}));
    // Nothing is left to restore, so later time adds no tab. The counter ends one past the highest
    // restored id, 3 + 1 = 4.
    clock().advance(1000);
    settle();
    EXPECT_EQ(keys(), QStringList({"111_1", "111_2", "111_3"}));
    EXPECT_EQ(page.nextTerminalId(), 4);
}

TEST_F(TerminalWindow, ActiveSessionLooksOnlyAtTheSelectedTab)
{
    TerminalTabPage& page = open();
    // With no terminalId, the call takes the next id from the counter shared by all peers: 2,
    // because 111_1 used 1. The new tab is also selected.
    testsupport::waitForTask(page.handleCall("new_terminal", R"({"id":"222"})", 0));
    settle();
    EXPECT_EQ(selectedKey(), "222_2");
    // Peer 111 has a tab but it is not selected, so the answer is false. "22" is only a prefix of
    // the selected peer "222", so it does not match either.
    EXPECT_EQ(testsupport::waitForTask(page.handleCall("active_session", "111", 0)), QVariant(false));
    EXPECT_EQ(testsupport::waitForTask(page.handleCall("active_session", "222", 0)), QVariant(true));
    EXPECT_EQ(testsupport::waitForTask(page.handleCall("active_session", "22", 0)), QVariant(false));
}

TEST_F(TerminalWindow, TheTabMenusEntriesKeepTheirSidePadding)
{
    TerminalTabPage& page = open();
    // The menu is built for the first tab with a callback that does nothing, and the unique_ptr
    // owns the widget.
    const std::unique_ptr<QWidget> menu(page.buildTabMenu("111_1", [] {}));
    ASSERT_NE(menu, nullptr);
    // The menu is made at least 220 px wide before it is measured.
    menu->resize(menu->sizeHint().expandedTo(QSize(220, 0)));
    menu->show();
    settle();
    const QList<QLabel*> labels = menu->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (QLabel* label : labels) {
        SCOPED_TRACE(label->text().toStdString());
        // Each label's rectangle in menu coordinates. At least 8 px must be left of it and at
        // least 5 px right of it, measured from the last pixel column, width - 1.
        const QRect at(label->mapTo(menu.get(), QPoint(0, 0)), label->size());
        EXPECT_GE(at.left(), 8);
        EXPECT_GE(menu->width() - 1 - at.right(), 5);
    }
}

TEST_F(TerminalWindow, PersistentTerminalsSurviveTheLastTabAndTheWindowClose)
{
    struct Case {
        bool persistent;
        int closesAfterOneTab;   // one of two tabs closed
        int closesAfterWindow;   // the window closed with the rest
    };
    // Persistent: closing one tab ends one terminal, and closing the window ends none of the two
    // left, so the total stays 1. Not persistent: every close ends its terminal, 1 and then 1 + 2
    // = 3.
    const Case cases[] = {{true, 1, 1}, {false, 1, 3}};
    for (const Case& c : cases) {
        TerminalTabPage& page = open();
        page.addNewTerminal("111");
        page.addNewTerminal("111");
        ASSERT_TRUE(spinUntil([&] { settle(); return allOpened(); }));
        FFI* ffi = connections().getExistingConnection("111");
        ASSERT_NE(ffi, nullptr);
        // The option is only toggled, so it is flipped only when it differs from the case's wanted
        // value.
        const bool on = ctx().engine().sessionGetToggleOptionSync(ffi->sessionId(), "terminal-persistent");
        if (on != c.persistent) {
            testsupport::waitForTask(ctx().engine().sessionToggleOption(ffi->sessionId(), "terminal-persistent"));
        }
        // With the confirmation off, closeTab and the window close run without a prompt that
        // nothing would answer.
        testsupport::waitForTask(ctx().engine().mainSetLocalOption("enable-confirm-closing-tabs", "N"));
        // Cleared after all opens so the counts hold only closes.
        overrides.clearCalls();
        testsupport::waitForTask(page.closeTab("111_1"));
        settle();
        EXPECT_EQ(keys(), QStringList({"111_2", "111_3"}));
        EXPECT_EQ(overrides.calls("session_close_terminal").size(), c.closesAfterOneTab) << c.persistent;
        // The window close resolves to true, meaning the window may close, and it removes every
        // tab.
        const std::optional<bool> mayClose = testsupport::waitForTask(page.handleWindowCloseButton());
        settle();
        EXPECT_EQ(mayClose, std::optional<bool>(true));
        EXPECT_TRUE(keys().isEmpty());
        EXPECT_EQ(overrides.calls("session_close_terminal").size(), c.closesAfterWindow) << c.persistent;
        // Each case runs in a newly built window.
        TearDown();
        SetUp();
    }
}

TEST_F(TerminalWindow, APersistentPeersLastTabLeavesItsTerminalRunning)
{
    struct Case {
        bool persistent;
        int closes;   // after closing both tabs one by one
    };
    // Persistent: only the first close ends a terminal, and the peer's last tab leaves its
    // terminal running, so 1. Otherwise each of the two closes ends one, so 2.
    const Case cases[] = {{true, 1}, {false, 2}};
    for (const Case& c : cases) {
        TerminalTabPage& page = open();
        page.addNewTerminal("111");
        ASSERT_TRUE(spinUntil([&] { settle(); return allOpened(); }));
        FFI* ffi = connections().getExistingConnection("111");
        ASSERT_NE(ffi, nullptr);
        if (ctx().engine().sessionGetToggleOptionSync(ffi->sessionId(), "terminal-persistent") != c.persistent) {
            testsupport::waitForTask(ctx().engine().sessionToggleOption(ffi->sessionId(), "terminal-persistent"));
        }
        overrides.clearCalls();
        testsupport::waitForTask(page.closeTab("111_1"));
        testsupport::waitForTask(page.closeTab("111_2"));
        settle();
        EXPECT_TRUE(keys().isEmpty());
        EXPECT_EQ(overrides.calls("session_close_terminal").size(), c.closes) << c.persistent;
        TearDown();
        SetUp();
    }
}

TEST_F(TerminalWindow, ASecondCloseOfATabWhileTheFirstWaitsDoesNothing)
{
    TerminalTabPage& page = open();
    page.addNewTerminal("111");
    ASSERT_TRUE(spinUntil([&] { settle(); return allOpened(); }));
    // Held, the close call stays pending in the engine, so the first closeTab cannot finish yet.
    overrides.hold("session_close_terminal");
    QCoro::Task<void> first = page.closeTab("111_1");
    // A second close of the same key while the first is still waiting.
    QCoro::Task<void> second = page.closeTab("111_1");
    settle();
    // Only one call is held, so the second close never reached the engine.
    EXPECT_EQ(overrides.heldCount("session_close_terminal"), 1u);
    overrides.release("session_close_terminal");
    testsupport::waitForTask(std::move(first));
    testsupport::waitForTask(std::move(second));
    settle();
    // After the release both tasks finish; one tab is gone and exactly one close was sent.
    EXPECT_EQ(keys(), QStringList{"111_2"});
    EXPECT_EQ(overrides.calls("session_close_terminal").size(), 1u);
}

TEST_F(TerminalWindow, ClosingATabOffersItsAuditNoteAndCancelKeepsTheTab)
{
    // The connection has an audit record and no note yet, so closing a tab asks for one.
    TearDown();
    SetUpWindow([](testsupport::EngineOverrides& o) {
        o.watch("session_close_terminal");
        o.answer("session_get_audit_server_sync",
                 [](const auto&) { return dz::Value(std::string("http://127.0.0.1:9/api/audit/conn")); });
        o.answer("session_get_audit_guid", [](const auto&) { return dz::Value(std::string("guid-1")); });
    });
    // Asking for a note is allowed before the tab is opened.
    testsupport::waitForTask(ctx().engine().mainSetLocalOption("allow-ask-for-note", "Y"));
    TerminalTabPage& page = open();
    ASSERT_TRUE(spinUntil([&] { settle(); return allOpened(); }));
    FFI* ffi = connections().getExistingConnection("111");
    ASSERT_NE(ffi, nullptr);
    // Returns the first open note dialog of the connection, or null when none is open.
    const auto note = [&]() -> QWidget* {
        const QList<QWidget*> open = sessionwindowtest::noteDialogs(ffi);
        return open.isEmpty() ? nullptr : open.first();
    };

    // Cancel runs first because it must leave the tab in place for the OK round.
    for (const char* answer : {"Cancel", "OK"}) {
        SCOPED_TRACE(answer);
        overrides.clearCalls();
        QCoro::Task<void> closing = page.closeTab("111_1");
        ASSERT_TRUE(spinUntil([&] { return note() != nullptr; }));
        EXPECT_EQ(keys(), QStringList{"111_1"}) << "the note is asked before anything closes";
        QAbstractButton* b = sessionwindowtest::buttonByKey(note(), answer);
        ASSERT_NE(b, nullptr);
        b->click();
        // The closing task finishes after either button: with the tab kept on Cancel, or closed on
        // OK.
        testsupport::waitForTask(std::move(closing));
        settle();
        if (QLatin1String(answer) == QLatin1String("Cancel")) {
            EXPECT_EQ(keys(), QStringList{"111_1"});
            EXPECT_TRUE(overrides.calls("session_close_terminal").empty());
        } else {
            EXPECT_TRUE(keys().isEmpty());
            EXPECT_EQ(overrides.calls("session_close_terminal").size(), 1u);
        }
    }
}

TEST(TerminalClipboardPreview, EscapesControlsAndCutsAt200)
{
    struct Case {
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {"ls -l", "ls -l"},
        {"a\nb\tc\\d", "a\\nb\\tc\\\\d"},
        {QString("x\x1b[2Jy\r") + QChar(0x7f) + QChar(0x9b), "x\\x1B[2Jy\\x0D\\x7F\\x9B"},
        // Marks that reorder the text are shown, not obeyed: drawn, "~ fr- mr" would read "rm -rf ~".
        {QString("ls ") + QChar(0x202E) + "~ fr- mr" + QChar(0x2066) + QChar(0x200F) + QChar(0x05D0),
         QString("ls \\u202E~ fr- mr\\u2066\\u200F") + QChar(0x05D0)},
        {QString(200, 'a'), QString(200, 'a')},
        {QString(201, 'a'), QString(200, 'a') + QChar(0x2026)},
        // A pair cut in half is left out whole.
        {QString(199, 'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + "b", QString(199, 'a') + QChar(0x2026)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminalClipboardPreview(c.text), c.shown) << c.text.toStdString();
    }
}

namespace {

// The same window whose shell is the probe, printing a clipboard write at its start.
class TerminalClipboardNotice : public TerminalWindow {
protected:
    // The probe replaces the shell; what it prints comes from the environment set before each
    // terminal starts.
    void SetUp() override
    {
        env.set("SHELL", TERMINAL_PROBE_PATH);
        TerminalWindowTest::SetUpWindow();
    }
    // Builds an OSC 52 clipboard write, ESC ] 52 ; c ; base64 text BEL, and leaves the backslash
    // escapes for the probe to turn into bytes. It must be set before the tab that should print it
    // is opened.
    void printAtStart(const QString& text)
    {
        env.set("TERMINAL_PROBE_PRINT", ("\\e]52;c;" + text.toUtf8().toBase64() + "\\x07").constData());
    }
    // The order matters: set the option, register the fake clipboard, set what to print, and only
    // then open the first tab, whose start performs the write.
    TerminalTabPage& openWith(const QString& option, const QString& text)
    {
        testsupport::waitForTask(ctx().engine().mainSetLocalOption("allow-terminal-clipboard-write", option));
        ctx().registry().put<Clipboard>(&clipboard);
        printAtStart(text);
        return open();
    }
    // Null while no notice is shown.
    QWidget* notice() { return screen->tabPage()->clipboardNotice(); }
    QString shown(const char* name)
    {
        auto* label = notice() ? notice()->findChild<QLabel*>(name) : nullptr;
        return label ? label->text() : QString();
    }
    QPushButton* button(const char* name) { return notice() ? notice()->findChild<QPushButton*>(name) : nullptr; }
    // Waits until the positive button is enabled, not just until the notice exists.
    bool waitNotice()
    {
        return spinUntil([&] {
            settle();
            return notice() && button("terminalClipboardPositive")->isEnabled();
        });
    }
    QString option() { return ctx().engine().mainGetLocalOption("allow-terminal-clipboard-write"); }

    // Records each copied text in `copied` and refuses writes while `refuse` is set.
    dialogtest::FakeClipboard clipboard;
};

} // namespace

TEST_F(TerminalClipboardNotice, ConsentShowsWhatAndWhereAndStoresTheAnswer)
{
    const QString text = "echo hi\nrm -rf ~\t";
    struct Case {
        const char* press;
        QStringList copied;
        QString stored;
    };
    // With the option unset, Enable copies the text and stores "Y"; Decline copies nothing and
    // stores "N".
    const Case cases[] = {{"terminalClipboardPositive", {text}, "Y"}, {"terminalClipboardNegative", {}, "N"}};
    for (const Case& c : cases) {
        openWith("", text);
        ASSERT_TRUE(waitNotice()) << c.press;
        EXPECT_EQ(button("terminalClipboardNegative")->text(), "Decline");
        EXPECT_EQ(button("terminalClipboardPositive")->text(), "Enable");
        // The preview escapes the newline and the tab; the source is the writing tab's label.
        EXPECT_EQ(shown("terminalClipboardPreview"), "echo hi\\nrm -rf ~\\t");
        EXPECT_EQ(shown("terminalClipboardSource"), "111 #1");
        // Nothing is copied before an answer.
        EXPECT_TRUE(clipboard.copied.isEmpty());
        button(c.press)->click();
        EXPECT_TRUE(spinUntil([&] { settle(); return !notice(); })) << c.press;
        EXPECT_EQ(clipboard.copied, c.copied) << c.press;
        EXPECT_EQ(option(), c.stored) << c.press;
        // The window is rebuilt so the next case asks again with the option unset.
        clipboard.copied.clear();
        TearDown();
        SetUp();
    }
}

TEST_F(TerminalClipboardNotice, ARefusedWriteUnderYesOffersACopyAndStoresNothing)
{
    // The fake clipboard refuses the write the engine makes under "Y", so the notice offers a
    // manual copy instead.
    clipboard.refuse = true;
    openWith("Y", "token");
    ASSERT_TRUE(waitNotice());
    EXPECT_EQ(button("terminalClipboardNegative")->text(), "Dismiss");
    EXPECT_EQ(button("terminalClipboardPositive")->text(), "Copy to clipboard");
    // Still refused: the notice stays for another try.
    button("terminalClipboardPositive")->click();
    ASSERT_TRUE(waitNotice());
    clipboard.refuse = false;
    button("terminalClipboardPositive")->click();
    EXPECT_TRUE(spinUntil([&] { settle(); return !notice(); }));
    EXPECT_EQ(clipboard.copied, QStringList{"token"});
    // A manual copy leaves the stored answer as it was.
    EXPECT_EQ(option(), "Y");
}

TEST_F(TerminalClipboardNotice, ALaterWriteOfAnotherTabReplacesThePreviewAndItsTabClosesIt)
{
    TerminalTabPage& page = openWith("", "first");
    ASSERT_TRUE(waitNotice());
    // Set before the second tab opens, so only that tab's probe writes "second".
    printAtStart("second");
    page.addNewTerminal("111");
    EXPECT_TRUE(spinUntil([&] { settle(); return shown("terminalClipboardPreview") == "second"; }));
    EXPECT_EQ(shown("terminalClipboardSource"), "111 #2");
    EXPECT_EQ(button("terminalClipboardPositive")->text(), "Enable");
    // The notice belongs to tab 2 now, so closing tab 1 keeps it.
    testsupport::waitForTask(page.closeTab("111_1"));
    settle();
    EXPECT_NE(notice(), nullptr);
    testsupport::waitForTask(page.closeTab("111_2"));
    settle();
    EXPECT_EQ(notice(), nullptr);
    EXPECT_TRUE(clipboard.copied.isEmpty());
}

TEST_F(TerminalClipboardNotice, TheTabMenusNewTabAlsoDismissesTheNotice)
{
    TerminalTabPage& page = openWith("", "first");
    ASSERT_TRUE(waitNotice());
    // Emptied so the tab opened from the menu writes nothing.
    env.set("TERMINAL_PROBE_PRINT", "");
    const std::unique_ptr<QWidget> menu(page.buildTabMenu("111_1", [] {}));
    ASSERT_NE(menu, nullptr);
    QPushButton* newTab = nullptr;
    // The button is found by its child label's text; if several match, the last one wins.
    for (QPushButton* b : menu->findChildren<QPushButton*>()) {
        const auto* label = b->findChild<QLabel*>();
        if (label && label->text() == "New tab") {
            newTab = b;
        }
    }
    ASSERT_NE(newTab, nullptr);
    newTab->click();
    settle();
    EXPECT_EQ(keys(), QStringList({"111_1", "111_2"}));
    EXPECT_EQ(selectedKey(), "111_2");
    EXPECT_EQ(notice(), nullptr);
    EXPECT_TRUE(clipboard.copied.isEmpty());
    EXPECT_EQ(option(), "") << "dismissed, not answered";
}

TEST_F(TerminalClipboardNotice, NoNoticeOnceRefused)
{
    // The stored "N" suppresses the notice, and the write is dropped.
    openWith("N", "x");
    ASSERT_TRUE(spinUntil([&] { settle(); return allOpened(); }));
    settle();
    EXPECT_EQ(notice(), nullptr);
    EXPECT_TRUE(clipboard.copied.isEmpty());
}

TEST_F(TerminalClipboardNotice, SettingsDisabledOrTheOptionFixedGiveTheTabsNoBlockedCallback)
{
    struct Case {
        const char* scenario;
        bool canAsk;
    };
    // A peer with no flags can ask. Disabled settings, or the option listed as fixed, take that
    // away.
    const Case cases[] = {
        {R"({"peers": {"111": {"platform": "Linux"}}})", true},
        {R"({"flags": {"disable_settings": true}, "peers": {"111": {"platform": "Linux"}}})", false},
        {R"({"fixed_options": ["allow-terminal-clipboard-write"], "peers": {"111": {"platform": "Linux"}}})", false},
    };
    for (const Case& c : cases) {
        // The fixture already built a window, so it is torn down before each rebuild with the
        // case's scenario.
        TearDown();
        env.set("SHELL", TERMINAL_PROBE_PATH);
        TerminalWindowTest::SetUpWindow({}, c.scenario);
        TerminalTabPage& page = openWith("", "secret");
        EXPECT_EQ(page.canHandleClipboardWriteRequest(), c.canAsk) << c.scenario;
        auto* tab = qobject_cast<TerminalPage*>(page.controller().tabs().first().page.data());
        ASSERT_NE(tab, nullptr);
        // The tab gets a blocked-write callback only when the page can ask.
        EXPECT_EQ(bool(tab->terminalModel().onClipboardWriteBlocked), c.canAsk) << c.scenario;
        if (!c.canAsk) {
            // The probe's write comes once the terminal is open: refused without asking.
            ASSERT_TRUE(spinUntil([&] { settle(); return allOpened(); })) << c.scenario;
            settle();
            EXPECT_EQ(notice(), nullptr) << c.scenario;
            EXPECT_TRUE(clipboard.copied.isEmpty()) << c.scenario;
        }
    }
}
