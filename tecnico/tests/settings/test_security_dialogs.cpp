// The security dialogs on the stand-in: own ID, whitelists, unlock PIN, two-factor set-up, bot,
// trusted devices, trust duration, and the server settings with their export and import.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "../dialogs/dialog_fixture.h"
#include "common/password_rules.h"
#include "common/server_config.h"
#include "common/translate.h"
#include "common/widgets/dialog_fields.h"
#include "desktop/widgets/security_dialogs.h"
#include "desktop/widgets/server_settings_dialog.h"
#include "desktop/widgets/setting_controls.h"
#include "desktop/widgets/two_factor_dialogs.h"
#include "hostile_texts.h"
#include "log_capture.h"
#include "qt_printers.h"
#include "virtual_clock.h"

using testsupport::spinUntil;
using dialogtest::retype;
using testsupport::waitForTask;

namespace {

// Resets the engine's stores to empty and hands the scenario back unchanged. It runs inside the
// member initialiser of Dialogs, so the reset happens before DialogWindow is built from the
// scenario, which a statement in the constructor body could not do.
const QByteArray& emptyStores(const QByteArray& scenario)
{
    testsupport::StandIn::resetWithEmptyStores();
    return scenario;
}

// Test harness around one DialogWindow. It watches the engine functions the security dialogs call,
// so tests can count those calls and read their arguments. Its helpers find widgets by object name
// in the topmost open dialog.
struct Dialogs {
    // The default scenario is "{}". setUp runs after the watches are registered, so a test can add
    // engine answers on top of them, as the two-factor test does.
    explicit Dialogs(const QByteArray& scenario = "{}", const std::function<void(testsupport::EngineOverrides&)>& setUp = {})
        : w(emptyStores(scenario), [setUp](testsupport::EngineOverrides& o) {
            // Each engine function listed here is watched, so calls() and callsOf() can report how
            // often it ran and with which string arguments.
            for (const char* f : {"main_set_option", "main_change_id", "main_get_async_status", "main_set_unlock_pin",
                                  "main_clear_trusted_devices", "main_remove_trusted_devices", "main_renew_trusted_devices",
                                  "main_verify_bot", "main_test_if_valid_server"}) {
                o.watch(f);
            }
            if (setUp) {
                setUp(o);
            }
        })
    {
    }
    WindowContext& ctx() { return w.ctx(); }
    // Takes the view of the dialog manager's last tag as the topmost dialog. It returns null when
    // no dialog is open, so every helper built on it returns null instead of reaching into a
    // closed dialog.
    QWidget* dialog()
    {
        const QList<QString> tags = w.dm().tags();
        return tags.isEmpty() ? nullptr : w.dm().viewOf(tags.last());
    }
    // Counts the tags the dialog manager holds. Tests wait for this to reach 0 to know that a
    // dialog has closed.
    int dialogs() { return int(w.dm().tags().size()); }
    size_t calls(const char* fn) { return w.standIn.overrides.calls(fn).size(); }
    // Each recorded call is one vector of string arguments, and back() is the latest one.
    const std::vector<std::vector<std::string>>& callsOf(const char* fn) { return w.standIn.overrides.calls(fn); }
    // Reads the stored option synchronously through the engine, so a test checks what was saved
    // rather than what a field shows.
    QString option(const char* key) { return ctx().engine().mainGetOptionSync(QString::fromLatin1(key)); }
    void setOption(const char* key, const QString& value)
    {
        // Blocks until the engine task has finished, so the value is in place before the test
        // opens a dialog.
        waitForTask(ctx().engine().mainSetOption(QString::fromLatin1(key), value));
    }
    // Looks for a toast by text alone: any visible QLabel in the whole window whose text matches
    // exactly. A test with several cases must therefore blank labels it has already matched, as
    // the import loop does.
    bool toastShows(const QString& text)
    {
        for (auto* l : w.window->findChildren<QLabel*>()) {
            if (l->isVisible() && l->text() == text) {
                return true;
            }
        }
        return false;
    }
    // findChild<T*> matches only objects of type T. The result is null if no dialog is open, the
    // name is absent, or the widget has another type.
    template <typename T = QWidget>
    T* in(const char* name)
    {
        QWidget* d = dialog();
        return d ? d->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // Spins the event loop until a widget with this name exists in the topmost dialog. The test
    // then goes on only once that dialog has been built.
    bool waitDialog(const char* name)
    {
        return spinUntil([&] { return in(name) != nullptr; });
    }
    // Finds a push button in the topmost dialog by its exact label. The ASSERT leaves only press
    // itself, so the calling test still continues after a missing button is reported.
    void press(const char* label)
    {
        QPushButton* b = dialogtest::buttonText(dialog(), QString::fromLatin1(label));
        ASSERT_NE(b, nullptr) << label;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // The window under test. Tests reach its dialog manager, page, clipboard and engine call
    // records directly through it.
    dialogtest::DialogWindow w;
};

} // namespace

TEST(WhitelistRules, IpEntriesFollowThePatternsAndEmptyPiecesAreRefused)
{
    struct Case {
        const char* name;
        const char* text;
        std::optional<QString> stored;
        const char* invalid;
    };
    const Case cases[] = {
        {"mixed separators", "10.0.0.0/8, 192.168.1.1;\n::1/128", QStringLiteral("10.0.0.0/8,192.168.1.1,::1/128"), ""},
        {"full IPv6", "fe80:0:0:0:0:0:0:1/64", QStringLiteral("fe80:0:0:0:0:0:0:1/64"), ""},
        {"blank", "  \n ", QString(), ""},
        {"prefix 0", "10.0.0.0/0", std::nullopt, "10.0.0.0/0"},
        {"leading zero", "010.1.1.1", std::nullopt, "010.1.1.1"},
        {"prefix 33", "1.2.3.4/33", std::nullopt, "1.2.3.4/33"},
        {"part above 255", "256.1.1.1", std::nullopt, "256.1.1.1"},
        {"IPv6 prefix 129", "::1/129", std::nullopt, "::1/129"},
        {"leading comma", ",1.1.1.1", std::nullopt, ""},
        {"trailing semicolon", "1.1.1.1;", std::nullopt, ""},
        {"second bad", "1.1.1.1 host.example", std::nullopt, "host.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "untouched" start value proves that a refusal always writes the out-parameter, even
        // when it writes "" for an empty piece.
        QString invalid = QStringLiteral("untouched");
        const auto stored = whitelist_rules::ipListToStore(QString::fromUtf8(c.text), QString(), &invalid);
        EXPECT_EQ(stored, c.stored);
        // The invalid text is only asserted for refusals. For an accepted list its content is not
        // checked.
        if (!c.stored) {
            EXPECT_EQ(invalid, QString::fromUtf8(c.invalid));
        }
    }
    // A custom client stores the empty list as ",".
    QString invalid;
    // Unlike the "blank" case above, which stores an empty QString, blank text with "," passed as
    // the second argument returns ",".
    EXPECT_EQ(whitelist_rules::ipListToStore(QStringLiteral(" "), QStringLiteral(","), &invalid), QStringLiteral(","));
}

// ID lists split on commas, semicolons and newlines and drop empty pieces, so ",,," stores "". The
// wildcards "*" and "?" are kept. DEL and C1 controls refuse the whole list.
TEST(WhitelistRules, IdEntriesDropEmptyPiecesAndRefuseControlCharacters)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> stored;
        QString invalid;
    };
    const Case cases[] = {
        {"empty pieces dropped", QStringLiteral(",,abc\n\ndef,"), QStringLiteral("abc,def"), {}},
        {"wildcards kept", QStringLiteral("12*;ab?"), QStringLiteral("12*,ab?"), {}},
        {"DEL", QStringLiteral("ab") + QChar(0x7F), std::nullopt, QStringLiteral("ab") + QChar(0x7F)},
        {"C1 control", QStringLiteral("x") + QChar(0x85) + QStringLiteral("y"), std::nullopt, {}},
        {"after C1: allowed", QStringLiteral("\u00A0ok"), std::nullopt, {}},
        {"astral letter", QString::fromUcs4(U"\U0001F600id"), QString::fromUcs4(U"\U0001F600id"), {}},
        {"only commas", QStringLiteral(",,,"), QStringLiteral(""), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString invalid;
        const auto stored = whitelist_rules::idListToStore(c.text, QString(), &invalid);
        // This case only asserts a refusal, not which piece is reported as invalid.
        if (QByteArray(c.name) == "C1 control") {
            EXPECT_EQ(stored, std::nullopt);
            continue;
        }
        // This case ignores the list result and checks the entry alone with isValidIdEntry.
        if (QByteArray(c.name) == "after C1: allowed") {
            // U+0085 splits as white space; U+00A0 is no control character.
            EXPECT_TRUE(whitelist_rules::isValidIdEntry(QStringLiteral("\u00A0ok")));
            continue;
        }
        EXPECT_EQ(stored, c.stored);
        if (!c.stored) {
            EXPECT_EQ(invalid, c.invalid);
        }
    }
    // Boundary values: U+009F ends the C1 range and U+001F ends C0, so both are refused, while
    // U+00A0 just past them is accepted.
    EXPECT_FALSE(whitelist_rules::isValidIdEntry(QStringLiteral("a") + QChar(0x9F)));
    EXPECT_FALSE(whitelist_rules::isValidIdEntry(QStringLiteral("a") + QChar(0x1F)));
    EXPECT_TRUE(whitelist_rules::isValidIdEntry(QStringLiteral("a") + QChar(0xA0)));
    // editText turns a stored comma list back into one entry per line for the edit box. With ","
    // as the empty marker, a stored "," edits as empty text.
    EXPECT_EQ(whitelist_rules::editText(QStringLiteral("1.1.1.1,2.2.2.2"), QString()), QStringLiteral("1.1.1.1\n2.2.2.2"));
    EXPECT_EQ(whitelist_rules::editText(QStringLiteral(","), QStringLiteral(",")), QString());
}

TEST(WhitelistDialog, RefusesAnInvalidEntryStoresTheListAndReopensIt)
{
    Dialogs d;
    int changed = 0;
    changeWhiteList(d.ctx(), [&] { ++changed; });
    ASSERT_TRUE(d.waitDialog("whitelistBox"));
    auto* box = d.in<QPlainTextEdit>("whitelistBox");
    box->setPlainText(QStringLiteral("1.1.1.1\n999.1.1.1"));
    d.press("OK");
    EXPECT_EQ(d.in<QLabel>("whitelistError")->text(), QStringLiteral("Invalid IP 999.1.1.1"));
    // Enter in the box is a new line, not OK.
    QTest::keyClick(box, Qt::Key_Return);
    // Still one dialog, so Return neither submitted the list nor closed the dialog.
    EXPECT_EQ(d.dialogs(), 1);
    box->setPlainText(QStringLiteral("1.1.1.1;2.2.2.2"));
    d.press("OK");
    ASSERT_TRUE(spinUntil([&] { return d.dialogs() == 0; }));
    // The callback ran exactly once, for the successful save and not for the refused one.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(d.option("whitelist"), "1.1.1.1,2.2.2.2");
    // Reopening with an empty callback must still load the stored list.
    changeWhiteList(d.ctx(), {});
    ASSERT_TRUE(d.waitDialog("whitelistBox"));
    EXPECT_EQ(d.in<QPlainTextEdit>("whitelistBox")->toPlainText(), "1.1.1.1\n2.2.2.2");
    QTest::keyClick(d.in("whitelistBox"), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return d.dialogs() == 0; }));
}

// Enter with an invalid ID lists every rule it breaks after the prompt, and any keystroke clears
// that message. For example, "1abcdef" breaks only the starts-with-a-letter rule, and "abc12" has
// 5 characters, below the 6 to 16 range. The empty text breaks all three rules.
TEST(ChangeIdDialog, RulesMessagesAndCounter)
{
    Dialogs d;
    const auto tr = [&](const char* key) { return translate(d.ctx(), QString::fromLatin1(key)); };
    const QString letter = tr("starts with a letter");
    const QString length = LengthRangeValidationRule(6, 16).translatedName(d.ctx());
    const QString allowed = tr("allowed characters");
    struct Case {
        const char* typed;
        QStringList failing;
    };
    const Case cases[] = {
        {"", {letter, length, allowed}},
        {"1abcdef", {letter}},
        {"ab c-12", {allowed}},
        {"abc12", {length}},
    };
    changeIdDialog(d.ctx());
    ASSERT_TRUE(d.waitDialog("idField"));
    QLineEdit* edit = d.in<DialogTextField>("idField")->lineEdit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        retype(edit, QString::fromLatin1(c.typed));
        QTest::keyClick(edit, Qt::Key_Return);
        // The rule messages follow the translated prompt after a colon and two spaces, joined by
        // ", ".
        EXPECT_EQ(d.in<DialogTextField>("idField")->errorText(), tr("Prompt") + ":  " + c.failing.join(", "));
        // Every edit clears the message.
        QTest::keyClicks(edit, "x");
        EXPECT_EQ(d.in<DialogTextField>("idField")->errorText(), std::nullopt);
    }
    // None of the refused attempts reached the engine.
    EXPECT_EQ(d.calls("main_change_id"), 0u);
    // The field takes at most 16 characters: of the 17 typed, the final "q" is dropped, and the
    // counter reads 16/16.
    retype(edit, QStringLiteral("abcdefghijklmnopq"));
    EXPECT_EQ(edit->text(), "abcdefghijklmnop");
    EXPECT_EQ(d.in<QLabel>("idCounter")->text(), "16/16");
    // The counter counts the trimmed text: "  ab-c_d9  " becomes "ab-c_d9", which is 7 characters.
    // The engine then receives the trimmed ID.
    retype(edit, QStringLiteral("  ab-c_d9  "));
    EXPECT_EQ(d.in<QLabel>("idCounter")->text(), "7/16");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return d.dialogs() == 0; }));
    EXPECT_EQ(d.callsOf("main_change_id").back(), std::vector<std::string>{"ab-c_d9"});
    // Reading the ID back from the engine shows it was stored, not just sent.
    EXPECT_EQ(waitForTask(d.ctx().engine().mainGetMyId()), "ab-c_d9");
}

// The scenario marks "taken-id" as taken. The engine's status then shows after the prompt with a
// single space, the progress indicator is hidden again, and the dialog stays open for another try.
TEST(ChangeIdDialog, ATakenIdShowsTheEnginesStatusAndTheDialogStays)
{
    Dialogs d(R"({"taken_ids": ["taken-id"]})");
    changeIdDialog(d.ctx());
    ASSERT_TRUE(d.waitDialog("idField"));
    QLineEdit* edit = d.in<DialogTextField>("idField")->lineEdit();
    QTest::keyClicks(edit, "taken-id");
    d.press("OK");
    ASSERT_TRUE(spinUntil([&] { return d.in<DialogTextField>("idField")->errorText().has_value(); }));
    EXPECT_EQ(d.in<DialogTextField>("idField")->errorText(),
              translate(d.ctx(), QStringLiteral("Prompt")) + ": " + translate(d.ctx(), QStringLiteral("Not available")));
    EXPECT_FALSE(d.in("dialogProgress")->isVisible());
    EXPECT_EQ(d.dialogs(), 1);
}

// The hook keeps the engine's ID change pending, so the dialog keeps polling the async status.
// With a virtual clock, the test steps time in 100 ms until the dialog gives up at its 60 s
// deadline with "Time out". A second try is then cancelled, and the test checks that polling
// stops.
TEST(ChangeIdDialog, AHeldChangeEndsAtTheDeadlineAndClosingStopsThePoll)
{
    using Hold = void (*)(bool);
    // The destructor lets go of the hold whether the test passes or an ASSERT returns early, so no
    // later test inherits a held change.
    struct Release {
        ~Release() { testsupport::StandIn::hook<Hold>("test_hold_id_change")(false); }
    } release;
    Dialogs d;
    testsupport::StandIn::hook<Hold>("test_hold_id_change")(true);
    // The window context takes ownership of the clock. The raw pointer is used only while d, which
    // holds that context, is alive.
    auto owned = std::make_unique<testsupport::VirtualClock>();
    auto* clock = owned.get();
    d.ctx().setClock(std::move(owned));

    changeIdDialog(d.ctx());
    ASSERT_TRUE(d.waitDialog("idField"));
    QTest::keyClicks(d.in<DialogTextField>("idField")->lineEdit(), "abcdefg");
    d.press("OK");
    ASSERT_TRUE(spinUntil([&] { return d.calls("main_get_async_status") >= 1; }));
    // Returns "<closed>" once the dialog is gone, so the stepping loop also ends if the dialog
    // closes instead of hanging.
    const auto message = [&] {
        auto* field = d.in<DialogTextField>("idField");
        return field ? field->errorText() : std::optional<QString>(QStringLiteral("<closed>"));
    };
    // Each poll sleeps 100 ms on the window clock once its read came back: the clock steps only
    // while the poll sleeps, so no step is lost to a read still on its way.
    const size_t firstReads = d.calls("main_get_async_status");
    // Each turn waits until a timer is due within 100 ms or a message appears, then advances 100
    // ms. The ASSERT_LT stops the loop one second past the 60 s deadline.
    while (!message()) {
        ASSERT_TRUE(spinUntil([&] { return clock->dueWithin(100) || message().has_value(); }));
        if (message()) {
            break;
        }
        ASSERT_LT(clock->monotonicMs(), 61000) << "the poll outlived its deadline";
        clock->advance(100);
    }
    // Reaching at least 60000 ms shows the timeout came from the deadline and not from an earlier
    // end.
    EXPECT_GE(clock->monotonicMs(), 60000);
    // It kept reading all the while, not once at the start (a step can still fall while a read
    // is on its way when another timer of the window is due, so not one read per step).
    EXPECT_GE(d.calls("main_get_async_status") - firstReads, 300u);
    EXPECT_EQ(d.in<DialogTextField>("idField")->errorText(),
              translate(d.ctx(), QStringLiteral("Prompt")) + ": " + translate(d.ctx(), QStringLiteral("Time out")));

    // A second try, then Cancel: no status read after the close.
    const size_t before = d.calls("main_get_async_status") + 1;
    d.press("OK");
    ASSERT_TRUE(spinUntil([&] { return d.calls("main_get_async_status") >= before; }));
    d.press("Cancel");
    ASSERT_TRUE(spinUntil([&] { return d.dialogs() == 0; }));
    const size_t atClose = d.calls("main_get_async_status");
    // 20 steps make 2 s of virtual time, with events processed after each one. Any poll timer that
    // survived the close would have fired and read the status in that time.
    for (int i = 0; i < 20; ++i) {
        clock->advance(100);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(d.calls("main_get_async_status"), atClose);
}

// The engine's PIN is set first, so the dialog opens prefilled with "1234". "12" is refused for
// its length before the engine is asked. Both fields empty are passed to the engine, which clears
// the PIN, closes the dialog and calls back once.
TEST(UnlockPinDialog, EmptyFieldsGoToTheEngineAndItsRefusalShowsUnderThePin)
{
    Dialogs d;
    ASSERT_EQ(d.ctx().engine().mainSetUnlockPin(QStringLiteral("1234")), QString());
    int changed = 0;
    changeUnlockPinDialog(d.ctx(), QStringLiteral("1234"), [&] { ++changed; });
    ASSERT_TRUE(d.waitDialog("pinField"));
    auto* pin = d.in<DialogTextField>("pinField");
    EXPECT_EQ(pin->lineEdit()->text(), "1234");
    retype(pin->lineEdit(), QStringLiteral("12"));
    retype(d.in<DialogTextField>("confirmationField")->lineEdit(), QStringLiteral(" 12 "));
    d.press("OK");
    // The length message shows under the PIN field, and the callback has not run.
    EXPECT_EQ(pin->errorText(), QStringLiteral("The PIN must have at least 4 characters."));
    EXPECT_EQ(changed, 0);
    retype(pin->lineEdit(), QString());
    retype(d.in<DialogTextField>("confirmationField")->lineEdit(), QString());
    d.press("OK");
    ASSERT_TRUE(spinUntil([&] { return d.dialogs() == 0; }));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(d.ctx().engine().mainGetUnlockPin(), "");
}

// A whitespace-only token does nothing: no verify call and no error. "nope" shows the engine's
// refusal and leaves OK in place. The real token, sent without its leading space, is verified,
// closes the dialog and calls back. Calling changeBot again once a valid bot exists opens no
// dialog: it clears "bot" and calls back.
TEST(BotDialog, ABlankTokenDoesNothingARefusalShowsItsTextAndOffClearsTheOption)
{
    testsupport::LogCapture log;
    Dialogs d;
    int changed = 0;
    changeBot(d.ctx(), [&] { ++changed; });
    ASSERT_TRUE(d.waitDialog("botToken"));
    retype(d.in<QLineEdit>("botToken"), QStringLiteral("   "));
    d.press("OK");
    EXPECT_EQ(d.calls("main_verify_bot"), 0u);
    EXPECT_FALSE(d.in<QLabel>("botError")->isVisible());
    retype(d.in<QLineEdit>("botToken"), QStringLiteral("nope"));
    d.press("OK");
    ASSERT_TRUE(spinUntil([&] { return d.in<QLabel>("botError")->isVisible(); }));
    EXPECT_EQ(d.in<QLabel>("botError")->text(), "Invalid bot token");
    // OK stays visible after a refusal, so another token can be tried.
    EXPECT_TRUE(dialogtest::buttonText(d.dialog(), "OK")->isVisible());
    const QString token = QStringLiteral("12345:abcdefghijklmnopqrstuvwxyz0123456789");
    retype(d.in<QLineEdit>("botToken"), QStringLiteral(" ") + token);
    d.press("OK");
    ASSERT_TRUE(spinUntil([&] { return d.dialogs() == 0; }));
    EXPECT_EQ(changed, 1);
    // The engine received the token with its leading space removed.
    EXPECT_EQ(d.callsOf("main_verify_bot").back(), std::vector<std::string>{token.toStdString()});
    EXPECT_TRUE(d.ctx().engine().mainHasValidBotSync());
    // With a valid bot now stored, this call turns the bot off instead of opening the token
    // dialog.
    changeBot(d.ctx(), [&] { ++changed; });
    ASSERT_TRUE(spinUntil([&] { return changed == 2; }));
    EXPECT_EQ(d.dialogs(), 0);
    EXPECT_EQ(d.option("bot"), "");
    // No captured log line may contain this 16-character fragment of the token.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("abcdefghijklmnop"))) << line.toStdString();
    }
}

// The scenario reports valid two-factor set-up, so change2fa turns it off. Storing fails with
// "disk full", and that text is toasted. The callback does not run, and no dialog is left open.
TEST(TwoFactorOff, AFailedStoreToastsAndSkipsTheCallback)
{
    Dialogs d(R"({"two_factor_code": "123456"})", [](testsupport::EngineOverrides& o) {
        o.answer("main_has_valid_2fa_sync", [](const auto&) { return dz::Value(true); });
    });
    testsupport::StandIn::failFunction("main_set_option", "IO", "disk full");
    int changed = 0;
    change2fa(d.ctx(), [&] { ++changed; });
    ASSERT_TRUE(spinUntil([&] { return d.toastShows(QStringLiteral("disk full")); }));
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(d.dialogs(), 0);
}

TEST(ConfirmDialog, EnterClosesFirstThenRuns)
{
    Dialogs d;
    // -1 means the callback has not run yet, since any real dialog count is at least 0.
    int open = -1;
    CommonConfirmDialog(d.w.dm(), QStringLiteral("Sure?"), [&] { open = d.dialogs(); });
    ASSERT_TRUE(d.waitDialog("confirmText"));
    QTest::keyClick(d.dialog(), Qt::Key_Return);
    // The callback recorded the dialog count when it ran. A value of 0 proves the dialog closed
    // before the callback was called.
    ASSERT_TRUE(spinUntil([&] { return open >= 0; }));
    EXPECT_EQ(open, 0);
}

namespace {

// Builds three devices with record IDs 1 to 3. "111" never expires (expires_at 0), "222" expires
// 40 hours from now, and "333" expired at 5 ms after the epoch. Their times 300, 200 and 100 give
// the newest-first order 222, 333, 111.
QByteArray devicesScenario(qint64 now)
{
    const qint64 hour = 3'600'000;
    return QStringLiteral(R"({"trusted_devices": [
        {"record_id": [1], "time": 100, "expires_at": 0, "id": "111", "name": "ana", "platform": "Windows"},
        {"record_id": [2], "time": 300, "expires_at": %1, "id": "222", "name": "bia", "platform": "Linux"},
        {"record_id": [3], "time": 200, "expires_at": 5, "id": "333", "name": "caio", "platform": "Mac OS"}]})")
        .arg(now + 40 * hour)
        .toUtf8();
}

// Collects the texts of the visible labels with this object name, in the order findChildren
// returns them.
QStringList column(QWidget* table, const char* name)
{
    QStringList out;
    for (auto* l : table->findChildren<QLabel*>(QString::fromLatin1(name))) {
        if (l->isVisible()) {
            out << l->text();
        }
    }
    return out;
}

} // namespace

// In newest-first order, 222 has 40 h left, which is 1.67 days and shows as "2". 333 has expired
// and shows "0", and 111, with no expiry, shows "Forever". Selecting every row by hand checks
// select-all, and unchecking one row clears it again. Deleting with all rows selected uses one
// clear call and no remove call.
TEST(TrustedDevicesDialog, ListsNewestFirstSelectsAllByRowsAndDeletesAllWithClear)
{
    Dialogs d(devicesScenario(QDateTime::currentMSecsSinceEpoch()));
    manageTrustedDeviceDialog(d.ctx());
    ASSERT_TRUE(d.waitDialog("trustedDevicesTable"));
    auto* table = d.in("trustedDevicesTable");
    EXPECT_EQ(column(table, "daysRemaining"), (QStringList{"2", "0", "Forever"}));
    // Only two of the three rows carry a renew button.
    EXPECT_EQ(table->findChildren<QToolButton*>("renewTrust").size(), 2);
    auto* remove = dialogtest::buttonText(d.dialog(), "Delete");
    EXPECT_FALSE(remove->isEnabled());
    auto boxes = [&] { return d.in("trustedDevicesTable")->findChildren<QCheckBox*>("deviceBox"); };
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(boxes()[i], Qt::LeftButton);
    }
    EXPECT_TRUE(d.in<QCheckBox>("selectAllDevices")->isChecked());
    QTest::mouseClick(boxes()[1], Qt::LeftButton);
    EXPECT_FALSE(d.in<QCheckBox>("selectAllDevices")->isChecked());
    QTest::mouseClick(d.in<QCheckBox>("selectAllDevices"), Qt::LeftButton);
    EXPECT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(d.waitDialog("confirmText"));
    EXPECT_EQ(d.in<QLabel>("confirmText")->text(), "Confirm Delete?");
    d.press("OK");
    ASSERT_TRUE(spinUntil([&] { return d.calls("main_clear_trusted_devices") == 1; }));
    EXPECT_EQ(d.calls("main_remove_trusted_devices"), 0u);
    // The rows disappear once the clear call has returned.
    ASSERT_TRUE(spinUntil([&] { return boxes().isEmpty(); }));
}

// In newest-first order, box 2 is device 111 (record [1]) and box 0 is device 222 (record [2]).
// Both are removed in one call as [[1],[2]]. The remaining device, 333, is then renewed alone as
// [[3]], and its remaining days become 90.
TEST(TrustedDevicesDialog, RemovesTheSelectionInOrderAndRenewsOne)
{
    Dialogs d(devicesScenario(QDateTime::currentMSecsSinceEpoch()));
    manageTrustedDeviceDialog(d.ctx());
    ASSERT_TRUE(d.waitDialog("trustedDevicesTable"));
    auto boxes = [&] { return d.in("trustedDevicesTable")->findChildren<QCheckBox*>("deviceBox"); };
    QTest::mouseClick(boxes()[2], Qt::LeftButton);
    QTest::mouseClick(boxes()[0], Qt::LeftButton);
    d.press("Delete");
    ASSERT_TRUE(d.waitDialog("confirmText"));
    d.press("OK");
    ASSERT_TRUE(spinUntil([&] { return d.calls("main_remove_trusted_devices") == 1; }));
    EXPECT_EQ(d.callsOf("main_remove_trusted_devices")[0], std::vector<std::string>{"[[1],[2]]"});
    // Rows added to a shown table show on a queued call.
    ASSERT_TRUE(spinUntil([&] { return boxes().size() == 1 && column(d.in("trustedDevicesTable"), "daysRemaining") == QStringList{"0"}; }))
        << column(d.in("trustedDevicesTable"), "daysRemaining").join(u',').toStdString();
    QTest::mouseClick(d.in("trustedDevicesTable")->findChild<QToolButton*>("renewTrust"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return d.calls("main_renew_trusted_devices") == 1; }));
    EXPECT_EQ(d.callsOf("main_renew_trusted_devices")[0], std::vector<std::string>{"[[3]]"});
    ASSERT_TRUE(spinUntil([&] { return column(d.in("trustedDevicesTable"), "daysRemaining") == QStringList{"90"}; }));
}

// The "time" field is a string instead of a number. The dialog never opens, and only a toast
// mentioning "time" shows.
TEST(TrustedDevicesDialog, AMalformedListOnlyToasts)
{
    Dialogs d(R"({"trusted_devices": [{"record_id": [1], "time": "x", "expires_at": 0, "id": "1", "name": "n", "platform": "p"}]})");
    manageTrustedDeviceDialog(d.ctx());
    ASSERT_TRUE(spinUntil([&] {
        for (auto* l : d.w.window->findChildren<QLabel*>()) {
            if (l->isVisible() && l->text().contains(QStringLiteral("time"))) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(d.dialogs(), 0);
}

// A stored 45 is not one of the choices, so the combo shows 90 without writing anything.
// clearCalls keeps the test's own setOption out of the count. Index 4 is "Forever" and stores "0".
// A failing store still calls back and also toasts its error.
TEST(TrustDuration, UnknownShowsNinetyStoresOnlyAChoiceAndAFailureStillCallsBack)
{
    Dialogs d;
    d.setOption("trusted-device-expiration-days", QStringLiteral("45"));
    d.w.standIn.overrides.clearCalls();
    int changed = 0;
    QWidget* row = trustedDeviceExpiration(d.ctx(), true, [&] { ++changed; });
    // The row is put on the page and shown so its toasts can appear. It is deleted at the end so
    // it does not stay on the page.
    row->setParent(d.w.page);
    row->show();
    auto* combo = row->findChild<ComboBox*>();
    EXPECT_EQ(combo->shownValue(), "90");
    EXPECT_EQ(combo->comboBox()->itemText(4), "Forever");
    EXPECT_EQ(d.calls("main_set_option"), 0u);
    // Emitting activated stands for a user's pick without opening the combo's popup.
    Q_EMIT combo->comboBox()->activated(4);
    ASSERT_TRUE(spinUntil([&] { return changed == 1; }));
    EXPECT_EQ(d.option("trusted-device-expiration-days"), "0");
    testsupport::StandIn::failFunction("main_set_option", "IO", "disk full");
    Q_EMIT combo->comboBox()->activated(1);
    ASSERT_TRUE(spinUntil([&] { return changed == 2; }));
    EXPECT_TRUE(d.toastShows(QStringLiteral("disk full")));
    delete row;
}

TEST(ApiServerWarningRule, WarnsOnlyForPlainHttpToAnotherHost)
{
    struct Case {
        const char* address;
        bool warn;
    };
    const Case cases[] = {
        {"http://192.168.0.10:21114", true}, {"http://api.example", true},   {" http://api.example/ ", true},
        {"http://localhost:21114", false},   {"http://127.0.0.1", false},    {"http://[::1]:8080", false},
        {"https://api.example", false},      {"", false},                    {"not a url", false},
        {"ftp://api.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(shouldWarnApiServer(QString::fromLatin1(c.address)), c.warn);
    }
}

// The warning depends on both fields. An http API server on another host gives one text. An empty
// API field with an ID server on another host gives a second text. A local ID server gives none.
TEST(ServerSettingsDialog, TheWarningFollowsBothFields)
{
    Dialogs d;
    showServerSettings(d.ctx(), d.w.dm());
    ASSERT_TRUE(d.waitDialog("apiServer"));
    struct Case {
        const char* name;
        const char* id;
        const char* api;
        // A text key, or "" for no warning.
        const char* shown;
    };
    const Case cases[] = {
        {"nothing", "", "", ""},
        {"https API", "", "https://api.example", ""},
        {"http API on the LAN", "", "http://192.168.0.5:21114", "api_server_connection_tip"},
        {"http API on this host", "", "http://localhost:21114", ""},
        {"empty API from an ID server elsewhere", "id.example:21116", "", "api_server_empty_tip"},
        {"empty API from a local ID server", "127.0.0.1", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        retype(d.in<QLineEdit>("idServer"), QString::fromLatin1(c.id));
        retype(d.in<QLineEdit>("apiServer"), QString::fromLatin1(c.api));
        auto* warning = d.in<QLabel>("apiServerWarning");
        // A hidden label compares as empty, so any stale text it holds still counts as no warning.
        EXPECT_EQ(warning->isVisible() ? warning->text() : QString(),
                  *c.shown ? translate(d.ctx(), QString::fromLatin1(c.shown)) : QString());
    }
}

// The scenario makes API address resolution fail. The LAN http address then shows no warning, and
// the failure is logged instead.
TEST(ServerSettingsDialog, AResolverErrorShowsNoWarning)
{
    testsupport::LogCapture log("ondaro.dialogs.server");
    Dialogs d(R"({"resolve_api_server_error": "broken"})");
    showServerSettings(d.ctx(), d.w.dm());
    ASSERT_TRUE(d.waitDialog("apiServer"));
    QTest::keyClicks(d.in<QLineEdit>("apiServer"), "http://192.168.0.5");
    EXPECT_FALSE(d.in<QLabel>("apiServerWarning")->isVisible());
    EXPECT_FALSE(log.startingWith(QStringLiteral("Failed to resolve API server: broken")).isEmpty());
}

// Enter and Escape in a field neither save nor close the dialog. An ftp API address is refused,
// with a message under its field, a "Failed" toast and nothing stored. The next save, where the
// engine refuses the relay, shows only the relay message. The final save trims spaces and drops
// one trailing slash: "relay.new//" becomes "relay.new/", and " id.new/ " becomes "id.new".
TEST(ServerSettingsDialog, SavesNormalisedValuesRefusesBadOnesAndIgnoresEnterAndEscape)
{
    Dialogs d(R"({"invalid_servers": {"bad.example": "Invalid server"}})");
    d.setOption("custom-rendezvous-server", QStringLiteral("id.old"));
    int rebuilt = 0;
    // The rebuild callback receives the change as a function. The test runs it and counts how many
    // times it was given.
    showServerSettings(d.ctx(), d.w.dm(), [&](const std::function<void()>& change) {
        change();
        ++rebuilt;
    });
    ASSERT_TRUE(d.waitDialog("idServer"));
    EXPECT_EQ(d.in<QLineEdit>("idServer")->text(), "id.old");
    QTest::keyClick(d.in("idServer"), Qt::Key_Return);
    QTest::keyClick(d.in("idServer"), Qt::Key_Escape);
    // Queued events are processed, so any close caused by the keys would already have happened
    // before the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(d.dialogs(), 1);

    retype(d.in<QLineEdit>("apiServer"), QStringLiteral("ftp://api.example"));
    d.press("OK");
    ASSERT_TRUE(spinUntil([&] { return d.in<QLabel>("apiServerMessage")->isVisible(); }));
    EXPECT_EQ(d.in<QLabel>("apiServerMessage")->text(),
              translate(d.ctx(), QStringLiteral("API Server")) + ": " + translate(d.ctx(), QStringLiteral("invalid_http")));
    EXPECT_TRUE(d.toastShows(QStringLiteral("Failed")));
    EXPECT_EQ(d.option("api-server"), "");

    // Each save speaks of its own attempt: the refused relay, and no longer the scheme.
    retype(d.in<QLineEdit>("apiServer"), QStringLiteral("https://api.example"));
    retype(d.in<QLineEdit>("relayServer"), QStringLiteral("bad.example"));
    d.press("OK");
    ASSERT_TRUE(spinUntil([&] { return d.in<QLabel>("relayServerMessage")->isVisible(); }));
    EXPECT_EQ(d.in<QLabel>("relayServerMessage")->text(), "Invalid server");
    EXPECT_FALSE(d.in<QLabel>("apiServerMessage")->isVisible());

    const struct {
        const char* name;
        QString text;
    } fields[] = {{"idServer", QStringLiteral(" id.new/ ")},
                  {"relayServer", QStringLiteral("relay.new//")},
                  {"apiServer", QStringLiteral("https://api.new/")},
                  {"key", QStringLiteral(" k= ")}};
    for (const auto& f : fields) {
        retype(d.in<QLineEdit>(f.name), f.text);
    }
    d.press("OK");
    ASSERT_TRUE(spinUntil([&] { return d.dialogs() == 0; }));
    EXPECT_TRUE(d.toastShows(QStringLiteral("Successful")));
    // Rebuild ran once, so neither refused save invoked it.
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(d.option("custom-rendezvous-server"), "id.new");
    EXPECT_EQ(d.option("relay-server"), "relay.new/");
    EXPECT_EQ(d.option("api-server"), "https://api.new");
    EXPECT_EQ(d.option("key"), "k=");
}

// With all four fields empty, no server check runs. The four options are written in a fixed order
// with empty values, a success toast shows, and the dialog closes. clearCalls keeps the test's
// earlier relay write out of the recorded list.
TEST(ServerSettingsDialog, FourEmptyFieldsAreStoredUntestedAndClose)
{
    Dialogs d;
    d.setOption("relay-server", QStringLiteral("relay.old"));
    d.w.standIn.overrides.clearCalls();
    showServerSettings(d.ctx(), d.w.dm());
    ASSERT_TRUE(d.waitDialog("relayServer"));
    retype(d.in<QLineEdit>("relayServer"), QString());
    d.press("OK");
    ASSERT_TRUE(spinUntil([&] { return d.dialogs() == 0; }));
    EXPECT_TRUE(d.toastShows(QStringLiteral("Successful")));
    EXPECT_EQ(d.calls("main_test_if_valid_server"), 0u);
    EXPECT_EQ(d.option("relay-server"), "");
    std::vector<std::string> written;
    for (const auto& call : d.callsOf("main_set_option")) {
        written.push_back(call.at(0) + "=" + call.at(1));
    }
    EXPECT_EQ(written, (std::vector<std::string>{"custom-rendezvous-server=", "relay-server=", "api-server=", "key="}));
}

// Export copies an encoded ServerConfig of the field contents, not the stored options, and toasts.
// Import accepts plain JSON or the encoded form, stores the host and fills the field. An empty or
// blank clipboard and unreadable text are refused with their own toasts.
TEST(ServerSettingsDialog, ExportsTheFieldsAndImportsEncodedPlainAndEmptyClipboards)
{
    testsupport::LogCapture log;
    Dialogs d;
    showServerSettings(d.ctx(), d.w.dm());
    ASSERT_TRUE(d.waitDialog("idServer"));
    retype(d.in<QLineEdit>("idServer"), QStringLiteral("id.example"));
    QTest::mouseClick(d.in<QToolButton>("exportServerConfig"), Qt::LeftButton);
    // The export wrote to the clipboard exactly once.
    ASSERT_EQ(d.w.clipboard.copied.size(), 1);
    EXPECT_EQ(ServerConfig::decode(d.w.clipboard.copied[0]), ServerConfig(QStringLiteral("id.example"), {}, {}, {}));
    EXPECT_TRUE(d.toastShows(QStringLiteral("Export server configuration successfully")));
    // Nothing was stored by the export.
    EXPECT_EQ(d.option("custom-rendezvous-server"), "");

    struct Case {
        const char* name;
        std::optional<QString> clipboard;
        const char* toast;
        const char* stored;
    };
    const Case cases[] = {
        {"empty", std::nullopt, "Clipboard is empty", ""},
        {"blank", QStringLiteral("  "), "Clipboard is empty", ""},
        {"garbage", QStringLiteral("%%%"), "Invalid server configuration", ""},
        {"plain JSON", QStringLiteral(R"({"host": "plain.example", "key": "k"})"), "Import server configuration successfully",
         "plain.example"},
        {"encoded", ServerConfig(QStringLiteral("enc.example"), {}, {}, {}).encode(),
         "Import server configuration successfully", "enc.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // nullopt stands for a clipboard holding nothing.
        d.w.clipboard.held = c.clipboard;
        QTest::mouseClick(d.in<QToolButton>("importServerConfig"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return d.toastShows(QString::fromLatin1(c.toast)); }));
        // The early cases expect "" because neither the export nor a refused import stored
        // anything. The two successful imports then store their hosts in turn.
        ASSERT_TRUE(spinUntil([&] { return d.option("custom-rendezvous-server") == QString::fromLatin1(c.stored); }));
        if (*c.stored) {
            EXPECT_EQ(d.in<QLineEdit>("idServer")->text(), QString::fromLatin1(c.stored));
        }
        // Importing never closes the dialog.
        EXPECT_EQ(d.dialogs(), 1);
        // The label showing this case's toast is blanked, because the last two cases expect the
        // same success text, and a leftover toast would satisfy the next wait at once.
        for (auto* l : d.w.window->findChildren<QLabel*>()) {
            l->setText(l->text() == QString::fromLatin1(c.toast) ? QString() : l->text());
        }
    }
}

// A value from an older store may hold a control or a mark that reorders the text: each field
// shows it as a visible mark on one line, never "https://login.bank.com.evil.example" for an
// address that holds another, and the value stays as stored (the export carries it unchanged).
TEST(ServerSettingsDialog, StoredValuesShowTheirMarks)
{
    // Each hostile text whose one-line display differs from its stored form goes into all four
    // options. Each copy has its field index in front and "end" behind, so a mismatch names the
    // field and shows that the neighbouring text was kept.
    Dialogs d;
    const char* options[] = {"custom-rendezvous-server", "relay-server", "api-server", "key"};
    const char* fields[] = {"idServer", "relayServer", "apiServer", "key"};
    for (const auto& c : testsupport::hostileTexts()) {
        // Texts that already display unchanged give nothing to check here.
        if (c.oneLine == c.stored) {
            continue;
        }
        SCOPED_TRACE(c.name.toStdString());
        QStringList stored;
        for (int i = 0; i < 4; ++i) {
            stored << QString::number(i) + c.stored + QStringLiteral("end");
            d.setOption(options[i], stored.last());
        }
        showServerSettings(d.ctx(), d.w.dm());
        // The key field is the last of the four, so the dialog is fully built once it appears.
        ASSERT_TRUE(d.waitDialog("key"));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(d.in<QLineEdit>(fields[i])->text(), QString::number(i) + c.oneLine + QStringLiteral("end")) << fields[i];
        }
        d.w.clipboard.copied.clear();
        QTest::mouseClick(d.in<QToolButton>("exportServerConfig"), Qt::LeftButton);
        ASSERT_EQ(d.w.clipboard.copied.size(), 1);
        // The export carries the stored values, not the one-line forms the fields show.
        EXPECT_EQ(ServerConfig::decode(d.w.clipboard.copied[0]), ServerConfig(stored[0], stored[1], stored[2], stored[3]));
        // Cancelling before the next case means each case opens a fresh dialog with its own stored
        // values.
        d.press("Cancel");
        ASSERT_TRUE(spinUntil([&] { return d.dialogs() == 0; }));
    }

    // An address and a key that read reversed between their marks.
    d.setOption("api-server", QStringLiteral("https://login.\u202Emoc.knab\u202C.evil.example"));
    d.setOption("key", QStringLiteral("k\u202Eey"));
    // The reordering marks show as their escape text, so the letters keep their stored order on
    // screen.
    showServerSettings(d.ctx(), d.w.dm());
    ASSERT_TRUE(d.waitDialog("key"));
    EXPECT_EQ(d.in<QLineEdit>("apiServer")->text(), "https://login.\\u202Emoc.knab\\u202C.evil.example");
    EXPECT_EQ(d.in<QLineEdit>("key")->text(), "k\\u202Eey");
}
