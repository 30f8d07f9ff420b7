// Clipboard writes of remote programs: the OSC 52 rules, the limits of a payload, the permission
// rules, the confirmed write and the consent notice's bookkeeping.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "../dialogs/dialog_fixture.h"
#include "common/window_context.h"
#include "log_capture.h"
#include "models/terminal/talvoren_terminal.h"
#include "models/terminal/terminal_clipboard.h"
#include "qt_printers.h"
#include "wait_for.h"

using P = TerminalClipboardWritePermission;

namespace {

// Base64-encodes raw bytes into the Latin-1 text an OSC 52 body carries, so cases can build
// payloads from any bytes, including ones that are not valid UTF-8.
QString b64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// A terminal whose permission and clipboard writer the test sets.
struct OscBench {
    // The four callbacks are, in order: the permission query, which reads the field at call time
    // so a test may change it after construction; the blocked-write list; the succeeded-write
    // list; and the clipboard writer, a coroutine that records each text and answers writerResult
    // as whether the clipboard took it.
    OscBench()
        : terminal([this] { return permission; }, [this](const QString& t) { blocked << t; },
                   [this](const QString& t) { succeeded << t; },
                   [this](QString t) -> QCoro::Task<bool> {
                       writes << t;
                       co_return writerResult;
                   })
    {
    }
    P permission = P::allowed;
    bool writerResult = true;
    QStringList blocked;
    QStringList succeeded;
    QStringList writes;
    // Declared last, so every field the lambdas reach is built before the terminal and destroyed
    // after it; the lambdas capture this, so the bench must stay where it was built.
    TalvorenTerminal terminal;
};

} // namespace

TEST(TerminalClipboard, OscRules)
{
    // Each case gives the OSC 52 body, the permission and writer answer the bench returns, the
    // texts expected at the writer and at the blocked callback, and one log line that must appear;
    // an empty log skips that check.
    struct Case {
        const char* name;
        QString body; // between "ESC ] 52" and BEL
        P permission;
        bool writerResult;
        QStringList writes;
        QStringList blocked;
        QString log;
    };
    // Computed once, since most cases send the same payload.
    const QString hello = b64("hello");
    // The order of the checks shows in the cases: a query is rejected even when denied, so the
    // query test comes before permission; ";p;" with denied logs the unauthorized write, so
    // permission comes before the selection check; a refused writer puts "hello" in both writes
    // and blocked.
    const Case cases[] = {
        {"query", ";c;?", P::allowed, true, {}, {}, "[TalvorenTerminal] Rejected OSC 52 clipboard query"},
        {"query before permission", ";c;?", P::denied, true, {}, {}, "[TalvorenTerminal] Rejected OSC 52 clipboard query"},
        {"empty selection is the clipboard", ";;" + hello, P::allowed, true, {"hello"}, {}, ""},
        {"clipboard", ";c;" + hello, P::allowed, true, {"hello"}, {}, ""},
        {"primary alone", ";p;" + hello, P::allowed, true, {}, {}, "[TalvorenTerminal] Ignored unsupported OSC 52 selection"},
        {"clipboard and primary", ";cp;" + hello, P::allowed, true, {"hello"}, {},
         "[TalvorenTerminal] Ignored unsupported OSC 52 selections"},
        {"unknown selection", ";x;" + hello, P::allowed, true, {}, {}, "[TalvorenTerminal] Rejected malformed OSC 52 command"},
        {"no payload", ";c", P::allowed, true, {}, {}, "[TalvorenTerminal] Rejected malformed OSC 52 command"},
        {"no parameters", "", P::allowed, true, {}, {}, "[TalvorenTerminal] Rejected malformed OSC 52 command"},
        {"three parameters", ";c;aa;bb", P::allowed, true, {}, {}, "[TalvorenTerminal] Rejected malformed OSC 52 command"},
        {"not base64", ";c;!!!!", P::allowed, true, {}, {}, "[TalvorenTerminal] Rejected malformed OSC 52 payload"},
        {"not utf-8", ";c;" + b64("\xff\xfe"), P::allowed, true, {}, {}, "[TalvorenTerminal] Rejected malformed OSC 52 payload"},
        {"empty payload writes empty text", ";c;", P::allowed, true, {""}, {}, ""},
        {"denied", ";c;" + hello, P::denied, true, {}, {}, "[TalvorenTerminal] Rejected unauthorized OSC 52 write"},
        {"denied before selection", ";p;" + hello, P::denied, true, {}, {}, "[TalvorenTerminal] Rejected unauthorized OSC 52 write"},
        {"undecided is held", ";c;" + hello, P::unconfigured, true, {}, {"hello"},
         "[TalvorenTerminal] Blocked OSC 52 write pending consent"},
        {"refused write needs interaction", ";c;" + hello, P::allowed, false, {"hello"}, {"hello"},
         "[TalvorenTerminal] OSC 52 clipboard write requires interaction"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OscBench b;
        b.permission = c.permission;
        b.writerResult = c.writerResult;
        testsupport::LogCapture log("ondaro.terminal");
        // The body sits between ESC ] 52 and BEL, so each case reaches the terminal as one
        // complete OSC.
        b.terminal.write(QStringLiteral("\x1b]52") + c.body + QStringLiteral("\x07"));
        // The writer is a coroutine, so the loop spins until at least the expected number of
        // writes arrived, for up to 2000 ms; with none expected this holds at once, and
        // processEvents then lets any late write or callback land so an extra one still fails
        // below.
        ASSERT_TRUE(testsupport::spinUntil([&] { return b.writes.size() >= c.writes.size(); }, 2000));
        QCoreApplication::processEvents();
        EXPECT_EQ(b.writes, c.writes);
        EXPECT_EQ(b.blocked, c.blocked);
        // Success is expected only when the writer accepted and nothing was blocked: "refused
        // write needs interaction" writes "hello" but its writer answers false, so succeeded must
        // stay empty.
        EXPECT_EQ(b.succeeded, c.writerResult && c.blocked.isEmpty() ? c.writes : QStringList());
        if (!c.log.isEmpty()) {
            // On failure the message shows every captured line joined by " | ".
            EXPECT_TRUE(log.lines().contains(c.log)) << log.lines().join(" | ").toStdString();
        }
    }
}

TEST(TerminalClipboard, PayloadLimits)
{
    // 22369624 characters with "==" padding decode to exactly 16 MiB.
    QString atLimit(TalvorenTerminal::kMaxPayloadChars - 2, QLatin1Char('A'));
    atLimit += QStringLiteral("==");
    // decodeClipboardPayload is static and returns an empty optional on rejection; a decoded size
    // equal to kMaxPayloadBytes shows the limit itself is accepted.
    const auto decoded = TalvorenTerminal::decodeClipboardPayload(atLimit);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), TalvorenTerminal::kMaxPayloadBytes);

    testsupport::LogCapture log("ondaro.terminal");
    // One character more is rejected, and exactly one line is logged for it.
    EXPECT_FALSE(TalvorenTerminal::decodeClipboardPayload(atLimit + QLatin1Char('A')).has_value());
    EXPECT_EQ(log.lines(), QStringList({"[TalvorenTerminal] Rejected oversized OSC 52 payload"}));

    // Through the stream too: collection stops past the limit and the write is refused.
    OscBench b;
    log.clear();
    // The payload here is atLimit plus four characters inside a full command, so it is longer than
    // kMaxPayloadChars and nothing may reach the writer.
    b.terminal.write(QStringLiteral("\x1b]52;c;") + atLimit + QStringLiteral("AAAA\x07"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(b.writes.isEmpty());
    EXPECT_TRUE(log.lines().contains("[TalvorenTerminal] Rejected oversized OSC 52 payload"));

    // A long selection does not make room for a payload past the limit: it is refused, not cut.
    log.clear();
    // kMaxPayloadChars + 4 characters after a 300-character selection; the log line checked below
    // shows the refusal comes from the payload's size.
    QString tooLong(TalvorenTerminal::kMaxPayloadChars + 4, QLatin1Char('A'));
    b.terminal.write(QStringLiteral("\x1b]52;") + QString(300, QLatin1Char('c')) + QLatin1Char(';') + tooLong
                     + QStringLiteral("\x07"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(b.writes.isEmpty());
    EXPECT_TRUE(log.lines().contains("[TalvorenTerminal] Rejected oversized OSC 52 payload"));
}

TEST(TerminalClipboard, PermissionRules)
{
    // Each case gives whether the peer permits clipboard writes, the stored option, and whether
    // the user can be asked; the call below takes them as option, canAsk, permitted.
    struct Case {
        const char* name;
        bool permitted;
        QString option;
        bool canAsk;
        P expected;
    };
    // A forbidding peer wins even over "Y"; an empty option stays unconfigured only when asking is
    // possible and is denied otherwise; only the exact "Y" allows, so "yes" is denied like "N".
    const Case cases[] = {
        {"peer forbids", false, "Y", true, P::denied},
        {"allowed", true, "Y", false, P::allowed},
        {"undecided, can ask", true, "", true, P::unconfigured},
        {"undecided, cannot ask", true, "", false, P::denied},
        {"refused", true, "N", true, P::denied},
        {"anything else", true, "yes", true, P::denied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(terminalClipboardWritePermission(c.option, c.canAsk, c.permitted), c.expected);
    }
    // A true first argument is enough even with option "N", option "Y" is enough with false, and
    // false with an empty option is refused.
    EXPECT_TRUE(canHandleTerminalClipboardWriteRequest(true, "N"));
    EXPECT_TRUE(canHandleTerminalClipboardWriteRequest(false, "Y"));
    EXPECT_FALSE(canHandleTerminalClipboardWriteRequest(false, ""));
}

TEST(TerminalClipboard, ConfirmedWriteAndTheWindowsClipboard)
{
    // A window context whose registry holds a fake clipboard, so the writes below land there; the
    // test reads its refuse, held and copied members.
    WindowContext ctx(0, QStringLiteral("terminal"));
    dialogtest::FakeClipboard clipboard;
    ctx.registry().put<Clipboard>(&clipboard);
    QStringList persisted;
    // persist records what the clipboard holds at the moment it runs, or "<nothing>", so the list
    // shows both that it ran and what the clipboard held at that time.
    auto persist = [&]() -> QCoro::Task<void> {
        persisted << clipboard.held.value_or(QStringLiteral("<nothing>"));
        co_return;
    };

    // The second argument is a predicate; when it answers false the call returns false without
    // touching the clipboard.
    EXPECT_FALSE(testsupport::waitForTask(completeTerminalClipboardWrite(ctx, [] { return false; }, "a", persist)));
    EXPECT_TRUE(clipboard.copied.isEmpty());

    clipboard.refuse = true;
    testsupport::LogCapture log("ondaro.terminal");
    // With the clipboard refusing, the call returns false, persist never runs, and one line is
    // logged: the prefix followed by the error.
    EXPECT_FALSE(testsupport::waitForTask(completeTerminalClipboardWrite(ctx, [] { return true; }, "b", persist)));
    EXPECT_TRUE(persisted.isEmpty());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("[Terminal] Failed to write clipboard: "));

    clipboard.refuse = false;
    // Accepting again, the call returns true and persist runs exactly once.
    EXPECT_TRUE(testsupport::waitForTask(completeTerminalClipboardWrite(ctx, [] { return true; }, "c", persist)));
    // The choice is stored only once the clipboard holds the text.
    EXPECT_EQ(persisted, QStringList({"c"}));

    // A write the system refuses reaches the blocked callback of the emulator.
    QStringList blocked;
    // This emulator writes through windowClipboardWriter(ctx) with an empty succeeded callback;
    // permission is always allowed, so a block can come only from the clipboard refusing.
    TalvorenTerminal terminal([] { return P::allowed; }, [&](const QString& t) { blocked << t; }, {},
                              TalvorenTerminal::windowClipboardWriter(ctx));
    clipboard.refuse = true;
    // This command ends with ESC backslash instead of BEL, so it is still a complete OSC 52.
    terminal.write(QStringLiteral("\x1b]52;c;") + b64("secret") + QStringLiteral("\x1b\\"));
    // The writer runs asynchronously, so the test waits up to 2000 ms for the blocked callback.
    EXPECT_TRUE(testsupport::spinUntil([&] { return !blocked.isEmpty(); }, 2000));
    EXPECT_EQ(blocked, QStringList({"secret"}));
}

TEST(TerminalClipboard, NoticeCoordinator)
{
    using Coordinator = TerminalClipboardNoticeCoordinator<QString>;
    // A coordinator keyed by QString sources, here tab names; the spy counts its changed signals.
    Coordinator n;
    QSignalSpy changed(&n, &TerminalClipboardNoticeSignals::changed);
    bool writable = true;
    // canWrite ignores its source and answers the captured flag, so flipping writable changes the
    // next call.
    const auto canWrite = [&](const QString&) { return writable; };

    // Dropped: cannot write, or a refusing option.
    writable = false;
    // recordBlocked takes the predicate, the option, the source and the text, and returns an empty
    // result when it drops the write: here because canWrite is false, next because "N" refuses.
    EXPECT_FALSE(n.recordBlocked(canWrite, "", "tab1", "a"));
    writable = true;
    EXPECT_FALSE(n.recordBlocked(canWrite, "N", "tab1", "a"));
    EXPECT_FALSE(n.noticeVisible());

    // The first blocked write opens the notice; the second only replaces its request.
    const auto first = n.recordBlocked(canWrite, "", "tab1", "one");
    // The option was empty, so this notice asks for consent.
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->needsConsent);
    // A second blocked write while the notice shows returns nothing but replaces the request's
    // text and source; needsConsent stays true although this write came with "Y".
    EXPECT_FALSE(n.recordBlocked(canWrite, "Y", "tab2", "two"));
    ASSERT_TRUE(n.currentRequest());
    EXPECT_EQ(n.currentRequest()->text, "two");
    EXPECT_TRUE(n.currentRequest()->needsConsent); // kept from the shown notice
    // The current source follows the replaced request, so tab1 no longer owns the notice.
    EXPECT_FALSE(n.currentForSource("tab1"));
    EXPECT_TRUE(n.currentForSource("tab2"));
    // One change notification in all, across opening the notice and replacing its request.
    EXPECT_EQ(changed.count(), 1) << "a shown notice follows the replaced text";

    // Accepting: claim once; a second claim and writes meanwhile are refused or dropped.
    const auto claimed = n.claimCurrentAction();
    // claimCurrentAction hands out the request once; while it is claimed a second claim returns
    // nothing, and a new blocked write is dropped without touching the text.
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->text, "two");
    EXPECT_FALSE(n.claimCurrentAction());
    EXPECT_FALSE(n.recordBlocked(canWrite, "", "tab1", "three"));
    EXPECT_EQ(n.currentRequest()->text, "two");
    // A second release after the first changes nothing.
    n.releaseAction();
    n.releaseAction();
    EXPECT_FALSE(n.actionInProgress());
    // beginClose succeeds while a notice shows and itself marks an action in progress.
    EXPECT_TRUE(n.beginClose());
    EXPECT_TRUE(n.actionInProgress());
    // Four change notifications by this point in all.
    EXPECT_EQ(changed.count(), 4);
    // clear hides the notice and drops its request, so beginClose then fails.
    n.clear();
    EXPECT_FALSE(n.noticeVisible());
    EXPECT_FALSE(n.currentRequest());
    EXPECT_FALSE(n.beginClose());

    // Allowed writes that the system refused open a notice without consent.
    const auto refused = n.recordBlocked(canWrite, "Y", "tab3", "x");
    // After clear a new blocked write opens a notice again rather than being dropped.
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->needsConsent);
}
