// The file-transfer window on the stand-in: a tab per peer holding its own session bundle, both
// panes and the job list; a transfer through the tab's bundle; the window's calls and its close
// button; a closed tab gives its bundle back. Then the window as the program runs it: its title
// and the question its close button asks.
#include <QAbstractButton>
#include <QCheckBox>
#include <QJsonDocument>
#include <QListView>
#include <QTableView>

#include "../remote/session_window_helpers.h"
#include "../windows/windows_fixture.h"

#include "common/widgets/tab_controller.h"
#include "desktop/pages/file_manager_page.h"
#include "desktop/screen/file_transfer_screen.h"
#include "desktop/widgets/file_manager_view.h"
#include "file_model_fixture.h"
#include "generated_bridge/talvoren_impl.h"

using namespace filemodeltest;

namespace {

class FileTransferWindow : public FileModelTest {
protected:
    // Clears the tab controller while the screen still exists, so every tab closes through the
    // normal path first. pump(500) gives the closing sessions time to end before the screen is
    // destroyed. settle() then runs what is left before the base fixture tears down.
    void TearDown() override
    {
        if (screen) {
            screen->tabPage()->controller().clear();
            pump(500);
        }
        screen.reset();
        settle();
        FileModelTest::TearDown();
    }

    // Builds a fresh screen for one peer, with windowId 5 and the peer as id, parented to the
    // fixture's window. Assigning the unique_ptr destroys any earlier screen. The returned
    // reference is owned by the screen, so it stays valid only until screen is reset.
    FileManagerTabPage& open(const QString& peer)
    {
        screen = std::make_unique<DesktopFileTransferScreen>(ctx(), QJsonObject{{"windowId", 5}, {"id", peer}},
                                                             window.get());
        screen->setGeometry(0, 0, 900, 640);
        screen->show();
        settle();
        return *screen->tabPage();
    }
    // Dereferences screen, so tabs(), keys() and page() all need open() to have run first.
    DesktopTabController& tabs() const { return screen->tabPage()->controller(); }
    QStringList keys() const
    {
        QStringList out;
        for (const TabInfo& t : tabs().tabs()) {
            out << t.key;
        }
        return out;
    }
    // Returns null both when no tab has the key and when the tab's page is not a FileManagerPage,
    // because qobject_cast yields null.
    FileManagerPage* page(const QString& key) const
    {
        for (const TabInfo& t : tabs().tabs()) {
            if (t.key == key) {
                return qobject_cast<FileManagerPage*>(t.page.data());
            }
        }
        return nullptr;
    }
    // Reads column 0's tooltip for each row. The tests compare these texts with bare names such as
    // "report.txt".
    static QStringList rows(FileManagerView* pane)
    {
        QStringList out;
        auto* model = pane->list()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            out << model->index(r, 0).data(Qt::ToolTipRole).toString();
        }
        return out;
    }
    // An empty object becomes a null QVariant rather than the text "{}". This is the same form as
    // the "no argument" case below. Any other arguments travel as indented JSON text.
    void call(const QString& method, const QJsonObject& args = {})
    {
        const QVariant argument = args.isEmpty() ? QVariant() : QVariant(QString::fromUtf8(QJsonDocument(args).toJson()));
        run(screen->tabPage()->handleCall(method, argument, 0));
        settle();
    }
    // Closed pages go at the next deferred deletion.
    FFI* registered(const QString& peer)
    {
        // Flushing deferred deletions first destroys pages closed earlier. A null result therefore
        // means the bundle has really left the registry, not that the event loop has not yet run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ctx().registry().find<FFI>(fileTransferRegistryTag(peer));
    }

    // Null before open() and after a test resets it; TearDown checks it before touching the
    // controller.
    std::unique_ptr<DesktopFileTransferScreen> screen;
};

} // namespace

// The file written in the peer's sandbox is the one later expected in the remote pane. The one
// under local.path() is the one expected in the local pane.
TEST_F(FileTransferWindow, ATabListsBothSidesRunsATransferAndGivesItsBundleBackWhenClosed)
{
    resetSandbox("ft");
    write(sandbox("ft") + "/report.txt", "remote bytes");
    write(local.path() + "/mine.txt", "x");
    open("ft");
    ASSERT_EQ(keys(), QStringList{"ft"});
    FileManagerPage* tab = page("ft");
    ASSERT_NE(tab, nullptr);
    FFI* ffi = tab->ffi();
    ASSERT_NE(ffi, nullptr);
    // The registry entry under the peer's tag is the very object the tab holds, not a second
    // bundle.
    EXPECT_EQ(registered("ft"), ffi);
    EXPECT_TRUE(tab->showsEmptyJobList());
    // "Connecting..." on the tab's own layer until the peer answers.
    EXPECT_TRUE(pumpUntil([&] { return !ffi->dialogManager.tags().isEmpty() || ffi->ffiModel.pi.isSet; }));
    // Waits for the peer info and the listing together, because the remote pane fills only after
    // the connection. On failure, the streamed text prints what the pane did show.
    ASSERT_TRUE(pumpUntil([&] { return ffi->ffiModel.pi.isSet && rows(tab->remotePane()).contains("report.txt"); }))
        << rows(tab->remotePane()).join(',').toStdString();
    EXPECT_TRUE(pumpUntil([&] { return ffi->dialogManager.tags().isEmpty(); })) << "the connecting dialog stays";

    FileController& localSide = ffi->fileModel.localController;
    // The local pane is pointed at local.path() explicitly. settle() lets the view catch up before
    // its rows are compared.
    ASSERT_TRUE(run(localSide.openDirectory(local.path())));
    settle();
    EXPECT_EQ(rows(tab->localPane()), QStringList{"mine.txt"});

    FileController& remoteSide = ffi->fileModel.remoteController;
    // Only the entry named report.txt joins the remote selection, so the transfer carries exactly
    // one file.
    for (const EntryRef& e : remoteSide.directory().entries) {
        if (e->name == QLatin1String("report.txt")) {
            remoteSide.selectedItems().add(e);
        }
    }
    // Sending the remote selection into the local directory is a download. Success is judged by
    // the copied file's bytes on disk, not by the call's result.
    run(remoteSide.sendFiles(remoteSide.selectedItems(), localSide.directoryData()));
    EXPECT_TRUE(pumpUntil([&] { return read(local.path() + "/report.txt") == "remote bytes"; }));
    // One transfer turns the empty-list placeholder off and adds exactly one row. That job then
    // has to reach the done state.
    EXPECT_FALSE(tab->showsEmptyJobList());
    EXPECT_EQ(tab->jobList()->model()->rowCount(), 1);
    EXPECT_TRUE(pumpUntil([&] { return ffi->fileModel.jobController.job(0).state == JobState::done; }));

    // After closing by key, registered() is polled. Each poll flushes deferred deletions until the
    // bundle is gone from the registry.
    tabs().closeBy(QStringLiteral("ft"));
    EXPECT_TRUE(pumpUntil([&] { return registered("ft") == nullptr; })) << "the registry keeps the closed tab's bundle";
    EXPECT_TRUE(keys().isEmpty());
}

TEST_F(FileTransferWindow, EachPeerHasOneTabWithItsOwnBundleAndOnDestroyClosesThemAll)
{
    open("ft");
    // Opens a second peer beside the first and selects it. The two tabs must have distinct bundles
    // and distinct job list models, each bundle registered under its own peer.
    call("new_file_transfer", {{"id", "ft132"}, {"password", "pw"}, {"loginMethod", ""}});
    ASSERT_EQ(keys(), QStringList({"ft", "ft132"}));
    EXPECT_EQ(tabs().selectedTab()->key, "ft132");
    FileManagerPage* first = page("ft");
    FileManagerPage* second = page("ft132");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->ffi(), second->ffi());
    EXPECT_EQ(registered("ft"), first->ffi());
    EXPECT_EQ(registered("ft132"), second->ffi());
    EXPECT_NE(first->jobList()->model(), second->jobList()->model());

    // An open peer is selected, not opened twice.
    call("new_file_transfer", {{"id", "ft"}});
    // The key list is unchanged and the selection moves back to "ft". The page object is the one
    // created first, so nothing was rebuilt.
    EXPECT_EQ(keys(), QStringList({"ft", "ft132"}));
    EXPECT_EQ(tabs().selectedTab()->key, "ft");
    EXPECT_EQ(page("ft"), first);

    // The tab list is empty as soon as the call returns, but the bundles leave the registry only
    // after later events run, hence pumpUntil.
    call("onDestroy");
    EXPECT_TRUE(keys().isEmpty());
    EXPECT_TRUE(pumpUntil([&] { return registered("ft") == nullptr && registered("ft132") == nullptr; }));
}

// Each argument goes straight to handleCall, bypassing call(), so raw forms such as plain text and
// a numeric id reach the handler unchanged. After every case only "ft" exists and stays selected,
// and nothing is registered under an empty peer id.
TEST_F(FileTransferWindow, NewFileTransferNamingNoPeerOpensNoTab)
{
    open("ft");
    const struct {
        const char* name;
        QVariant argument;
    } cases[] = {
        {"no argument", QVariant()},
        {"no id", QString::fromUtf8(R"({"password": "pw"})")},
        {"an empty id", QString::fromUtf8(R"({"id": ""})")},
        {"an id that is no text", QString::fromUtf8(R"({"id": 123456789})")},
        {"no JSON", QStringLiteral("ft132")},
    };
    for (const auto& c : cases) {
        // Names the failing case in the test output, since all cases share the same assertions.
        SCOPED_TRACE(c.name);
        run(screen->tabPage()->handleCall("new_file_transfer", c.argument, 0));
        settle();
        EXPECT_EQ(keys(), QStringList{"ft"});
        EXPECT_EQ(tabs().selectedTab()->key, "ft");
        EXPECT_EQ(registered(""), nullptr);
    }
}

TEST_F(FileTransferWindow, TheCloseButtonClosesEveryTabWhenNoConfirmationIsAsked)
{
    // With confirmation switched off, closing must resolve to true at once and leave no tab, for
    // one tab and for two.
    run(ctx().engine().mainSetLocalOption(QStringLiteral("enable-confirm-closing-tabs"), QStringLiteral("N")));
    for (const int n : {1, 2}) {
        open("ft");
        if (n == 2) {
            call("new_file_transfer", {{"id", "ft132"}});
        }
        ASSERT_EQ(keys().size(), n);
        EXPECT_EQ(run(screen->tabPage()->handleWindowCloseButton()), std::optional<bool>(true)) << n;
        EXPECT_TRUE(keys().isEmpty()) << n;
        // Pumping before the reset lets the closed tabs finish ending. Resetting screen makes the
        // next open() start from nothing and leaves TearDown nothing to clear.
        pump(500);
        screen.reset();
        settle();
    }
}

namespace {

using testsupport::waitForTask;
using wintest::kA;
using wintest::kB;
using wintest::kC;
using sessionwindowtest::buttonByKey;
using sessionwindowtest::noteDialogs;

// The file-transfer window (id 1) of a running program with a tab for each peer, the last selected.
FileManagerTabPage* openWindow(wintest::Program& p, const QStringList& peers)
{
    // Asks the manager for each peer, then waits until window 1 shows a tab with that key. A peer
    // that never appears makes the function return null, which callers catch with ASSERT_NE. Null
    // is also returned when the screen is not a FileManagerTabPage.
    for (const QString& peer : peers) {
        waitForTask(p.manager().newFileTransfer(peer));
        if (!spinUntil([&] { return p.tabKeys(1).contains(peer); })) {
            return nullptr;
        }
    }
    return dynamic_cast<FileManagerTabPage*>(p.screen(1));
}

// The peer exists, so no error box comes first; its connection has an audit record and no note
// yet, so closing it asks for one.
const QByteArray kAuditedScenario = R"({"flags": {"outgoing_only": false, "incoming_only": false},
    "peers": {"111111111": {"platform": "Windows"}}})";

void answerAuditRecord(testsupport::EngineOverrides& o)
{
    // Both answers ignore their arguments, so every session in the program gets the same audit
    // record.
    o.answer("session_get_audit_server_sync",
             [](const auto&) { return dz::Value(std::string("http://127.0.0.1:9/api/audit/conn")); });
    o.answer("session_get_audit_guid", [](const auto&) { return dz::Value(std::string("guid-1")); });
}

} // namespace

TEST(FileTransferProgram, TheTitleFollowsTheSelectedTabFromTheFirstOn)
{
    wintest::Program p;
    ASSERT_TRUE(p.started);
    FileManagerTabPage* tabs = openWindow(p, {kA});
    ASSERT_NE(tabs, nullptr);
    QWidget* window = p.window(1)->window();
    WindowContext& ctx = p.window(1)->context();
    // The title changes only after events run, so it is polled against getWindowNameWithId for the
    // expected peer.
    const auto titled = [&](const QString& peer) {
        return spinUntil([&] { return window->windowTitle() == getWindowNameWithId(ctx, peer); });
    };
    EXPECT_TRUE(titled(kA)) << window->windowTitle().toStdString();
    // Besides matching the helper's text, the expected title has to begin with the peer's id.
    EXPECT_TRUE(getWindowNameWithId(ctx, kA).startsWith(kA)) << "the title names the peer";

    ASSERT_NE(openWindow(p, {kB}), nullptr);
    EXPECT_TRUE(titled(kB)) << window->windowTitle().toStdString();
    // jumpToByKey moves the selection back to the first peer without opening anything new.
    tabs->controller().jumpToByKey(kA);
    EXPECT_TRUE(titled(kA)) << window->windowTitle().toStdString();
    // Closing the selected tab selects its neighbour, and the title goes with it.
    tabs->controller().closeBy(kA);
    EXPECT_TRUE(titled(kB)) << window->windowTitle().toStdString();
}

TEST(FileTransferProgram, ClosingTheWindowWithThreeTabsAsksOnceCancelKeepsThemAndOkClosesThem)
{
    wintest::Program p;
    ASSERT_TRUE(p.started);
    // Confirmation switched on, so the close button has to ask before closing any of the three
    // tabs.
    waitForTask(p.engine().mainSetLocalOption(QStringLiteral("enable-confirm-closing-tabs"), QStringLiteral("Y")));
    FileManagerTabPage* tabs = openWindow(p, {kA, kB, kC});
    ASSERT_NE(tabs, nullptr);
    QPointer<ShellWindow> window = p.window(1)->window();
    ASSERT_TRUE(spinUntil([&] { return window->isVisible(); }));
    QPointer<WindowContext> ctx(&p.window(1)->context());
    FFI* global = globalFFI(*ctx);
    ASSERT_NE(global, nullptr);
    OverlayDialogManager& dialogs = global->dialogManager;
    // The one open question, checked to be the close confirmation; null while none is open.
    const auto question = [&]() -> QWidget* {
        // A view counts as the close confirmation only when exactly one dialog tag is open and
        // that view has a child checkbox named closeConfirmCheck.
        QWidget* view = dialogs.tags().size() == 1 ? dialogs.viewOf(dialogs.tags().first()) : nullptr;
        return view && view->findChild<QCheckBox*>("closeConfirmCheck") ? view : nullptr;
    };

    // A snapshot of tagCount. The difference taken later counts the dialogs this one close raised.
    int shown = dialogs.tagCount();
    // The outer optional is set when the coroutine finishes, and the inner one holds the close
    // button's answer. The coroutine is started and never awaited, so shared ownership keeps the
    // result alive in whichever order the two finish.
    auto result = std::make_shared<std::optional<std::optional<bool>>>();
    [](FileManagerTabPage* t, std::shared_ptr<std::optional<std::optional<bool>>> out) -> QCoro::Task<void> {
        *out = co_await t->handleWindowCloseButton();
    }(tabs, result);
    ASSERT_TRUE(spinUntil([&] { return question() != nullptr; })) << dialogs.tags().size();
    EXPECT_EQ(p.tabKeys(1), QStringList({kA, kB, kC})) << "nothing closes while it asks";
    ASSERT_NE(buttonByKey(question(), "Cancel"), nullptr);
    // Cancel has to make the pending close resolve to false, leaving all three tabs and the window
    // visible.
    buttonByKey(question(), "Cancel")->click();
    ASSERT_TRUE(spinUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, std::optional<bool>(false));
    EXPECT_EQ(dialogs.tagCount() - shown, 1) << "one question for three tabs";
    EXPECT_EQ(p.tabKeys(1), QStringList({kA, kB, kC}));
    EXPECT_TRUE(window->isVisible());

    // The window's own close, as the user gives it.
    shown = dialogs.tagCount();
    // Closing the shell window itself must raise the same single question rather than closing the
    // tabs directly.
    window->close();
    ASSERT_TRUE(spinUntil([&] { return question() != nullptr; }));
    EXPECT_EQ(p.tabKeys(1), QStringList({kA, kB, kC}));
    ASSERT_NE(buttonByKey(question(), "OK"), nullptr);
    buttonByKey(question(), "OK")->click();
    // After OK the window may already be deleted, so the QPointer is tested for null before the
    // tab keys and visibility are read.
    EXPECT_TRUE(spinUntil([&] { return !window || (p.tabKeys(1).isEmpty() && !window->isVisible()); }));
    EXPECT_EQ(dialogs.tagCount() - shown, 1);
    // For each peer, deferred deletions are flushed on every poll. A destroyed window context also
    // counts as the session being released.
    for (const QString& peer : {kA, kB, kC}) {
        EXPECT_TRUE(spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !ctx || !ctx->registry().find<FFI>(fileTransferRegistryTag(peer));
        })) << peer.toStdString() << ": its session stays";
    }
}

TEST(FileTransferProgram, ClosingTheWindowWithOneTabOffersItsAuditNoteAndCancelKeepsTheTab)
{
    // The program starts with a scenario containing the peer and with the audit answers installed,
    // so the tab's connection has an audit record.
    wintest::Program p({}, kAuditedScenario, answerAuditRecord);
    ASSERT_TRUE(p.started);
    waitForTask(p.engine().mainSetLocalOption(QStringLiteral("allow-ask-for-note"), QStringLiteral("Y")));
    FileManagerTabPage* tabs = openWindow(p, {kA});
    ASSERT_NE(tabs, nullptr);
    QPointer<ShellWindow> window = p.window(1)->window();
    ASSERT_TRUE(spinUntil([&] { return window->isVisible(); }));
    // Held as a QPointer so the note lookup sees null, rather than a dangling pointer, if the
    // bundle is destroyed.
    QPointer<FFI> ffi = p.window(1)->context().registry().find<FFI>(fileTransferRegistryTag(kA));
    ASSERT_NE(ffi, nullptr);
    // The note among the tab's dialogs; null while none is open.
    const auto note = [&]() -> QWidget* {
        const QList<QWidget*> open = noteDialogs(ffi);
        return open.isEmpty() ? nullptr : open.first();
    };

    // Cancel runs first, on the same tab. It must keep the tab and the window, so the OK pass
    // starts from the same state.
    for (const char* answer : {"Cancel", "OK"}) {
        SCOPED_TRACE(answer);
        window->close();
        ASSERT_TRUE(spinUntil([&] { return note() != nullptr; }));
        EXPECT_EQ(p.tabKeys(1), QStringList{kA}) << "the note is asked before anything closes";
        QAbstractButton* button = buttonByKey(note(), answer);
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_TRUE(spinUntil([&] { return note() == nullptr; }));
        if (QLatin1String(answer) == QLatin1String("Cancel")) {
            // One event round lets any close that Cancel might have scheduled run before the tab
            // list is checked.
            QCoreApplication::processEvents();
            EXPECT_EQ(p.tabKeys(1), QStringList{kA});
            EXPECT_TRUE(window->isVisible());
        }
    }
    // After OK, the window is either destroyed or hidden.
    EXPECT_TRUE(spinUntil([&] { return !window || !window->isVisible(); })) << "OK closes the tab and the window";
}

TEST(FileTransferProgram, OnDestroyFromTheMainWindowClosesEveryTabAndTheWindow)
{
    wintest::Program p;
    ASSERT_TRUE(p.started);
    ASSERT_NE(openWindow(p, {kA, kB}), nullptr);
    QPointer<ShellWindow> window = p.window(1)->window();
    ASSERT_TRUE(spinUntil([&] { return window->isVisible(); }));
    QPointer<WindowContext> ctx(&p.window(1)->context());

    // onDestroy reaches window 1 through the program context, the way the main window would send
    // it. Every tab and the window must go.
    waitForTask(callWindow(p.ctx(), 1, QStringLiteral("onDestroy")));
    EXPECT_TRUE(spinUntil([&] { return !window || !window->isVisible(); }));
    for (const QString& peer : {kA, kB}) {
        EXPECT_TRUE(spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !ctx || !ctx->registry().find<FFI>(fileTransferRegistryTag(peer));
        })) << peer.toStdString() << ": its session stays";
    }
}

TEST_F(FileTransferWindow, APeerReopenedWhileItsClosedTabStillClosesGetsANewSessionAndTheOldOneCloses)
{
    resetSandbox("ft");
    // The remote pane is expected to list inbox, which gives the test a directory to open before
    // closing.
    QDir().mkpath(sandbox("ft") + "/inbox");
    open("ft");
    FFI* first = page("ft")->ffi();
    ASSERT_TRUE(pumpUntil([&] { return first->ffiModel.pi.isSet && rows(page("ft")->remotePane()).contains("inbox"); }));
    // Entering /inbox before the close is what makes "/inbox" the remote_dir later expected for
    // the peer.
    ASSERT_TRUE(run(first->fileModel.remoteController.openDirectory("/inbox")));
    // Kept so the test can tell the new session from the old one and ask whether the old one is
    // gone.
    const QUuid firstSession = first->sessionId();

    // The tab goes and the peer is asked for again before the closing session answered anything.
    tabs().closeBy(QStringLiteral("ft"));
    // Destroys the closed page right away. The reopen below then runs while the old session may
    // still be closing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Called directly, with no settle(), so the peer is reopened before the old session has
    // answered anything.
    run(screen->tabPage()->handleCall("new_file_transfer",
                                      QString::fromUtf8(QJsonDocument(QJsonObject{{"id", "ft"}}).toJson()), 0));
    FileManagerPage* again = page("ft");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(registered("ft"), again->ffi());
    EXPECT_NE(again->ffi()->sessionId(), firstSession);

    // Waits until the engine's record of the old session is empty.
    EXPECT_TRUE(pumpUntil([&] { return StandIn::session(firstSession).isEmpty(); }))
        << "the closed tab's session stays open in the engine";
    // The file model closed before the session: it kept the pane's directory for the peer.
    EXPECT_EQ(ctx().engine().mainGetPeerOptionSync("ft", "remote_dir"), "/inbox");
    // The new session's record must still exist after the old one closed.
    EXPECT_FALSE(StandIn::session(again->ffi()->sessionId()).isEmpty());
    // Once the old session has ended, the registry entry under the peer must still point to the
    // new tab's bundle.
    EXPECT_EQ(registered("ft"), again->ffi()) << "the old bundle's end took the new tab's entry";
}

TEST(FileTransferProgram, ASecondCloseWhileTheAuditNoteIsAskedNeitherClosesNorTakesTheQuestionAway)
{
    wintest::Program p({}, kAuditedScenario, answerAuditRecord);
    ASSERT_TRUE(p.started);
    waitForTask(p.engine().mainSetLocalOption(QStringLiteral("allow-ask-for-note"), QStringLiteral("Y")));
    FileManagerTabPage* tabs = openWindow(p, {kA});
    ASSERT_NE(tabs, nullptr);
    QPointer<ShellWindow> window = p.window(1)->window();
    ASSERT_TRUE(spinUntil([&] { return window->isVisible(); }));
    QPointer<FFI> ffi = p.window(1)->context().registry().find<FFI>(fileTransferRegistryTag(kA));
    ASSERT_NE(ffi, nullptr);
    // The peer's information dismisses every dialog of the session once.
    ASSERT_TRUE(spinUntil([&] { return ffi->ffiModel.pi.isSet; }));
    const auto notes = [&] { return noteDialogs(ffi); };
    // Two ways of closing the same tab, each invoked twice in a row while the note is open.
    const struct {
        const char* name;
        std::function<void()> close;
    } closes[] = {
        {"the tab's close button", [&] { tabs->controller().tabs().first().onCloseButton(); }},
        {"the window's close button", [&] { window->close(); }},
    };
    for (const auto& c : closes) {
        SCOPED_TRACE(c.name);
        c.close();
        ASSERT_TRUE(spinUntil([&] { return notes().size() == 1; }));
        QWidget* asked = notes().first();
        c.close();
        // The second close finds the question open: it waits for the user's answer like the first.
        for (int i = 0; i < 20; ++i) {
            // Twenty event rounds give the second close time to act if it were going to close or
            // replace the question.
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(p.tabKeys(1), QStringList{kA}) << "closed without the user's answer";
        // The very same widget must still be the only open note.
        ASSERT_EQ(notes(), QList<QWidget*>{asked});
        QAbstractButton* cancel = buttonByKey(asked, "Cancel");
        ASSERT_NE(cancel, nullptr);
        cancel->click();
        ASSERT_TRUE(spinUntil([&] { return notes().isEmpty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(p.tabKeys(1), QStringList{kA});
        EXPECT_TRUE(window->isVisible());
    }
}
