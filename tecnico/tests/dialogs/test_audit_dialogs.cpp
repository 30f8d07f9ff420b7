// Audit notes: the field, the note during a session, the note at the end of a connection with
// its request to the API server, and the close confirmation.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "common/text_editing_controller.h"
#include "common/widgets/msgbox.h"
#include "common/widgets/tab_controller.h"
#include "fake_api/server.h"
#include "log_capture.h"
#include "models/session_dialogs.h"
#include "qt_printers.h"
#include "session_dialog_fixture.h"
#include "virtual_clock.h"

using dialogtest::buttonKey;
using dialogtest::buttonKeys;
using dialogtest::labelsText;
using dialogtest::SessionDialogWindow;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

using Args = std::vector<std::string>;

// A session whose connection has an audit record without a note, against the fake API server.
struct AuditWindow {
    // Tests the audit-note dialogs of a remote session. AuditWindow starts a fake API server and
    // points the scenario at it. It also answers the audit server URL and GUID queries with
    // non-empty values, watches main_set_local_option, installs a virtual clock and stores an
    // access token and the ask-for-note option. ask() runs showConnEndAuditDialogCloseCanceled in
    // a detached coroutine and fills a shared optional once the dialog answers, where true means
    // the close is called off. The tests cover the note field's keys and length limit, when a
    // close falls back to the plain confirmation, what OK, Escape and dismissal send or store, the
    // relay button rows, fixed options, the six-second limit on the PUT, and the in-session note.
    explicit AuditWindow(bool noteOption = true, const QString& fixed = {})
        : fake([] {
            fake_api::Server* s = new fake_api::Server();
            // The server is started here because scenarioFor reads its base() right after; fake is
            // declared before w, so it is built first.
            s->start();
            return s;
        }())
        , w({}, scenarioFor(*fake, fixed), [](testsupport::EngineOverrides& o) {
            // With a non-empty server URL and GUID the close takes the audit-note path; the
            // plain-confirmation test empties either one to leave it.
            o.answer("session_get_audit_server_sync",
                     [](const auto&) { return dz::Value(std::string("http://127.0.0.1:9/api/audit/conn")); });
            o.answer("session_get_audit_guid", [](const auto&) { return dz::Value(std::string("guid-7")); });
            o.watch("main_set_local_option");
        })
    {
        auto owned = std::make_unique<testsupport::VirtualClock>();
        // The clock is owned by the context; the raw pointer lets the stalled-server test advance
        // time by hand.
        clock = owned.get();
        w.ctx().setClock(std::move(owned));
        // This token is what the PUT must carry as "Bearer tok-1".
        waitForTask(w.ctx().engine().mainSetLocalOption("access_token", "tok-1"));
        // An empty value acts like the option being unset, as in the plain-confirmation test.
        waitForTask(w.ctx().engine().mainSetLocalOption("allow-ask-for-note", noteOption ? "Y" : ""));
    }

    static QByteArray scenarioFor(fake_api::Server& s, const QString& fixed)
    {
        QJsonObject o{{"api_server", QString::fromStdString(s.base())}};
        if (!fixed.isEmpty()) {
            // Listing the option as fixed is what hides the ask-again checkbox and blocks writes
            // to it.
            o.insert("fixed_options", QJsonArray{fixed});
        }
        return QJsonDocument(o).toJson();
    }
    QString option() { return w.ctx().engine().mainGetLocalOption("allow-ask-for-note"); }
    QWidget* noteDialog()
    {
        for (const QString& t : w.dm().tags()) {
            // The note dialog is the first open view, in tag order, that holds a noteField; null
            // if none does.
            if (QWidget* v = w.view(t); v && v->findChild<QWidget*>("noteField")) {
                return v;
            }
        }
        return nullptr;
    }

    // Declared before w, so the server outlives the window that sends requests to it.
    std::unique_ptr<fake_api::Server> fake;
    SessionDialogWindow w;
    testsupport::VirtualClock* clock = nullptr;
};

// Runs the end-of-connection dialog; `answer` is set when it answers.
std::shared_ptr<std::optional<bool>> ask(FFI& ffi, std::optional<QString> type = std::nullopt)
{
    auto answer = std::make_shared<std::optional<bool>>();
    // The coroutine is detached; the optional stays empty until the dialog answers, which lets
    // tests check that nothing has been decided yet.
    [](FFI* f, std::optional<QString> t, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
        *out = co_await showConnEndAuditDialogCloseCanceled(*f, t, QString("Connection Error"), QString("Reset"));
    }(&ffi, type, answer);
    return answer;
}

TEST(AuditDialogs, NoteFieldEnterAddsALineAtTheSelectionsBaseAndEscapeRunsItsAction)
{
    dialogtest::DialogWindow d;
    TextEditingController note("ab");
    int escapes = 0;
    NoteTextField* field = buildNoteTextField(&note, [&] { ++escapes; });
    field->setParent(d.page);
    field->show();
    QTextCursor c = field->textCursor();
    c.setPosition(2);
    // The anchor stays at 2 and the cursor moves to 1; Enter inserts the break at the anchor (the
    // base), so "ab" becomes "ab\n".
    c.setPosition(1, QTextCursor::KeepAnchor);
    field->setTextCursor(c);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(note.text(), "ab\n") << "the break goes at the base; the selection stays";
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
    // Typing 300 characters stops at kNoteMaxLength.
    QTest::keyClicks(field, QString(300, 'x'));
    EXPECT_EQ(note.text().size(), kNoteMaxLength);
}

TEST(AuditDialogs, AFullNoteRefusesWhatIsTypedOrPastedBeyondTheLimitAndKeepsItsText)
{
    struct Case {
        const char* name;
        int start;        // characters already in the field, all 'a'
        int cursor;       // where the cursor stands
        QString inserted; // typed or pasted there
        QString want;
    };
    const QString full(kNoteMaxLength, 'a');
    const Case cases[] = {
        {"typed at the front of a full note", kNoteMaxLength, 0, "y", full},
        {"typed in the middle of a full note", kNoteMaxLength, 100, "y", full},
        {"pasted into the middle: only what fits is kept, the tail stays",
         kNoteMaxLength - 2, 10, "xyz", QString(10, 'a') + "xy" + QString(kNoteMaxLength - 12, 'a')},
        {"pasted at the end", kNoteMaxLength - 1, kNoteMaxLength - 1, "xyz", QString(kNoteMaxLength - 1, 'a') + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogtest::DialogWindow d;
        TextEditingController note(QString(c.start, 'a'));
        NoteTextField* field = buildNoteTextField(&note, [] {});
        field->setParent(d.page);
        field->show();
        QTextCursor cursor = field->textCursor();
        cursor.setPosition(c.cursor);
        field->setTextCursor(cursor);
        // A single character is typed as a key press; longer inserts go through insertPlainText,
        // as a paste would.
        if (c.inserted.size() == 1) {
            QTest::keyClicks(field, c.inserted);
        } else {
            field->insertPlainText(c.inserted);
        }
        EXPECT_EQ(note.text(), c.want);
        EXPECT_EQ(field->toPlainText(), c.want);
    }
}

TEST(AuditDialogs, WithoutTheOptionTheCloseIsThePlainConfirmation)
{
    struct Case {
        const char* name;
        bool option;
        const char* server;
        const char* guid;
    };
    for (const Case& c : {Case{"option unset", false, "http://a/api/audit/conn", "g"},
                          Case{"no audit server", true, "", "g"}, Case{"no audit GUID", true, "http://a", ""}}) {
        SCOPED_TRACE(c.name);
        SessionDialogWindow w({}, "{}", [&c](testsupport::EngineOverrides& o) {
            o.answer("session_get_audit_server_sync", [s = std::string(c.server)](const auto&) { return dz::Value(s); });
            o.answer("session_get_audit_guid", [g = std::string(c.guid)](const auto&) { return dz::Value(g); });
        });
        waitForTask(w.ctx().engine().mainSetLocalOption("allow-ask-for-note", c.option ? "Y" : ""));
        DesktopTabController controller(w.ctx(), DesktopTabType::remoteScreen);
        // The tab check answers false and opens no dialog.
        EXPECT_FALSE(waitForTask(desktopTryShowTabAuditDialogCloseCancelled("peer1", controller)));
        EXPECT_TRUE(w.dm().tags().isEmpty());
        clientClose(w.sid(), *w.ffi);
        const QString tag = msgBoxTag(w.sid(), "info", "Close", "Are you sure to close the connection?", "");
        ASSERT_TRUE(w.dm().existing(tag));
        EXPECT_EQ(buttonKeys(w.view(tag)), (QStringList{"Cancel", "OK"}));
    }
}

TEST(AuditDialogs, OkStoresTheNoteAndTheAskAgainChoice)
{
    AuditWindow a;
    FFI& ffi = *a.w.ffi;
    auto answer = ask(ffi);
    QWidget* dialog = a.noteDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(buttonKeys(dialog), (QStringList{"OK", "Cancel"}));
    auto* field = dialog->findChild<QWidget*>("noteField");
    QTest::keyClicks(field, "fixed the printer");
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, "ok");
    EXPECT_TRUE(*answer == std::nullopt) << "Enter in the field adds a line";
    auto* askAgain = dialog->findChild<QCheckBox*>("askAgain");
    ASSERT_NE(askAgain, nullptr);
    EXPECT_TRUE(askAgain->isChecked());
    askAgain->click();
    buttonKey(dialog, "OK")->click();
    ASSERT_TRUE(spinUntil([&] { return answer->has_value(); }));
    // false means the close goes ahead; OK stores the note instead of calling the close off.
    EXPECT_EQ(**answer, false);
    const auto sent = a.fake->received("PUT", "/api/audit");
    ASSERT_EQ(sent.size(), 1u);
    // The body is compared byte for byte: guid then note, with the typed line break kept.
    EXPECT_EQ(sent[0].body, R"({"guid":"guid-7","note":"fixed the printer\nok"})");
    EXPECT_EQ(sent[0].header("Authorization"), std::optional<std::string>("Bearer tok-1"));
    EXPECT_EQ(sent[0].header("Content-Type"), std::optional<std::string>("application/json"));
    // Unticking and confirming moves the option away from "Y", so later closes skip the note.
    EXPECT_NE(a.option(), "Y") << "unticked and confirmed";

    // The next close asks nothing.
    clientClose(a.w.sid(), ffi);
    EXPECT_TRUE(a.w.dm().existing(msgBoxTag(a.w.sid(), "info", "Close", "Are you sure to close the connection?", "")));
}

TEST(AuditDialogs, AnEmptyNoteSendsNothingButKeepsTheChoiceAndCancelStoresNothing)
{
    AuditWindow a;
    // The option is set to "Y" again so this test does not depend on what the constructor wrote.
    waitForTask(a.w.ctx().engine().mainSetLocalOption("allow-ask-for-note", "Y"));
    auto answer = ask(*a.w.ffi);
    QWidget* dialog = a.noteDialog();
    ASSERT_NE(dialog, nullptr);
    buttonKey(dialog, "OK")->click();
    ASSERT_TRUE(spinUntil([&] { return answer->has_value(); }));
    EXPECT_TRUE(a.fake->received("PUT", "/api/audit").empty());
    // An empty note skips the PUT, but the still-ticked box keeps the option at "Y".
    EXPECT_EQ(a.option(), "Y");

    // Escape inside the note field calls the close off, storing nothing.
    answer = ask(*a.w.ffi);
    dialog = a.noteDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QCheckBox*>("askAgain")->click();
    QTest::keyClick(dialog->findChild<QWidget*>("noteField"), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return answer->has_value(); }));
    // Escape answers true, and the unticked box is not saved, so the option stays "Y".
    EXPECT_EQ(**answer, true);
    EXPECT_EQ(a.option(), "Y");
}

TEST(AuditDialogs, RelayHintsOfferRetryAndRelayButNoCancel)
{
    AuditWindow a;
    struct Case {
        const char* type;
        QStringList buttons;
    };
    for (const Case& c : {Case{"relay-hint2", {"OK", "Retry", "Connect via relay"}}, Case{"relay-hint", {"OK", "Retry"}},
                          Case{"error", {"OK"}}}) {
        SCOPED_TRACE(c.type);
        auto answer = ask(*a.w.ffi, QString(c.type));
        QWidget* dialog = a.noteDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(buttonKeys(dialog), c.buttons);
        EXPECT_EQ(dialog->findChild<QCheckBox*>("askAgain") != nullptr, true);
        // Dismissing all dialogs answers false, unlike Escape in the note field.
        a.w.dm().dismissAll();
        ASSERT_TRUE(spinUntil([&] { return answer->has_value(); }));
        EXPECT_EQ(**answer, false) << "a dismissed dialog does not call anything off";
    }
}

TEST(AuditDialogs, AFixedOptionIsNeitherShownNorWritten)
{
    AuditWindow a(true, "allow-ask-for-note");
    auto answer = ask(*a.w.ffi);
    QWidget* dialog = a.noteDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QCheckBox*>("askAgain"), nullptr);
    // Earlier calls are cleared so only writes caused by OK are counted.
    a.w.standIn.overrides.clearCalls();
    buttonKey(dialog, "OK")->click();
    ASSERT_TRUE(spinUntil([&] { return answer->has_value(); }));
    EXPECT_TRUE(a.w.standIn.overrides.calls("main_set_local_option").empty());
}

TEST(AuditDialogs, AStalledServerDelaysTheCloseSixSecondsAtMost)
{
    AuditWindow a;
    a.fake->script(fake_api::stalled("PUT", "/api/audit"));
    testsupport::LogCapture log("ondaro.session.dialogs");
    auto answer = ask(*a.w.ffi);
    QWidget* dialog = a.noteDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->findChild<QWidget*>("noteField"), "n");
    buttonKey(dialog, "OK")->click();
    // The server holds the PUT, so the save cannot finish on its own.
    ASSERT_TRUE(spinUntil([&] { return a.fake->stalledCount() == 1u; }));
    EXPECT_FALSE(buttonKey(dialog, "OK")->isEnabled()) << "no second store while one runs";
    // At 5999 ms of virtual time nothing has answered; one more millisecond reaches the 6000 ms
    // limit and ends the wait.
    a.clock->advance(5999);
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer->has_value());
    a.clock->advance(1);
    ASSERT_TRUE(spinUntil([&] { return answer->has_value(); }));
    EXPECT_TRUE(log.lines().contains("updateAuditNoteByGuid timeout after 6s"));
    // Stalled requests are released so the server can shut down after the test.
    a.fake->releaseStalled();
}

TEST(AuditDialogs, NoteDuringTheSessionStartsWithTheLastOneAndSendsItAsTyped)
{
    SessionDialogWindow w({}, "{}", [](testsupport::EngineOverrides& o) {
        // The field must start with the last note returned by the engine.
        o.answer("session_get_last_audit_note", [](const auto&) { return dz::Value(std::string("earlier")); });
    });
    showAuditDialog(*w.ffi);
    ASSERT_EQ(w.dm().tags().size(), 1);
    QWidget* dialog = w.view(w.dm().tags().first());
    auto* field = qobject_cast<QPlainTextEdit*>(dialog->findChild<QWidget*>("noteField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->toPlainText(), "earlier");
    QTest::keyClicks(field, " +1");
    buttonKey(dialog, "OK")->click();
    ASSERT_TRUE(spinUntil([&] { return w.calls("session_send_note").size() == 1u; }));
    // The note goes to session_send_note with the session id and the text exactly as it stands in
    // the field.
    EXPECT_EQ(w.calls("session_send_note")[0], (Args{w.sidText().toStdString(), "earlier +1"}));
    EXPECT_TRUE(w.dm().tags().isEmpty());
}

} // namespace
