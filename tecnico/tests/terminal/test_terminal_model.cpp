// The terminal model against the stand-in: the probe shell in a real pseudo-terminal for input
// order, resizing, replies and closing; engine answers of our own for buffers, responses and
// time-outs on the virtual clock.
#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "log_capture.h"
#include "models/terminal/terminal_controller.h"
#include "terminal_model_fixture.h"
#include "terminal_test_util.h"

using terminaltest::hexOf;
using terminaltest::probeInput;
using terminaltest::screenText;
using terminaltest::TerminalWindowTest;
using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

// Builds a terminal event; the name, id and type always overwrite any fields of the same name in
// rest.
QJsonObject response(int id, const char* type, QJsonObject rest = {})
{
    rest.insert("name", "terminal_response");
    rest.insert("terminal_id", id);
    rest.insert("type", QString::fromLatin1(type));
    return rest;
}

// Encodes the UTF-8 bytes of the text, as the data field of an event carries them.
QString base64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// A terminal on the simulated peer "111" whose shell is the probe.
class TerminalOnPeer : public TerminalWindowTest {
protected:
    void SetUp() override
    {
        env.set("SHELL", TERMINAL_PROBE_PATH);
        // Watching the three engine calls records them, so that tests can hold, release and count
        // them.
        TerminalWindowTest::SetUpWindow([](testsupport::EngineOverrides& o) {
            o.watch("session_send_terminal_input");
            o.watch("session_resize_terminal");
            o.watch("session_open_terminal");
        });
        bundle = connections().getConnection("111");
    }

    TerminalModel& openedModel(int id = 1)
    {
        TerminalModel& m = model(bundle, id);
        // EXPECT rather than ASSERT, so the model is returned even if it never opened and the test
        // goes on to report what followed.
        EXPECT_TRUE(spinUntil([&] { return m.isTerminalOpened(); })) << "never opened";
        return m;
    }

    // Waits until the probe echoed exactly these bytes (as hex), in total.
    bool probeRead(const TerminalModel& m, const QString& hex, int timeoutMs = 10000)
    {
        // Compares everything the probe has read, so extra, missing or reordered bytes all fail.
        return spinUntil([&] { return probeInput(m.terminal()) == hex; }, timeoutMs);
    }

    FFI* bundle = nullptr;
};

} // namespace

TEST_F(TerminalOnPeer, InputTypedBeforeAndWhileOpeningArrivesInOrder)
{
    TerminalModel& m = model(bundle, 1);
    // Typed before the peer answered: held.
    m.terminal().textInput("ab");
    m.terminal().textInput("c");
    // Each textInput call stays a separate payload while the terminal is not open.
    EXPECT_EQ(m.pendingInput(), (QStringList{"ab", "c"}));
    // The first payload stays on its way while 200 keystrokes follow it.
    overrides.hold("session_send_terminal_input");
    // Waits until the first payload is held inside the engine call, with the terminal already
    // open.
    ASSERT_TRUE(spinUntil([&] { return overrides.heldCount("session_send_terminal_input") == 1; }));
    ASSERT_TRUE(m.isTerminalOpened());
    QString typed = "abc";
    for (int i = 0; i < 200; ++i) {
        const QString key(QChar(u'a' + i % 26));
        m.terminal().textInput(key);
        typed += key;
    }
    // After release, the two held payloads and the 200 keystrokes make 202 calls, and the probe
    // must have read them in typing order.
    overrides.release("session_send_terminal_input");
    EXPECT_TRUE(probeRead(m, hexOf(typed))) << probeInput(m.terminal()).toStdString();
    // One call per payload, never two at once.
    EXPECT_EQ(overrides.calls("session_send_terminal_input").size(), 202u);
}

TEST_F(TerminalOnPeer, ResizesReachThePtyAndExitClosesTheTerminal)
{
    env.set("SHELL", "/bin/sh");
    TerminalModel& m = openedModel();
    QList<QList<int>> resized;
    m.onResize = [&](int c, int r, int w, int h) { resized << QList<int>{c, r, w, h}; };
    bool closed = false;
    m.onClosed = [&] { closed = true; };

    // The resize reaches onResize once, with the same four values; stty size prints rows then
    // columns, hence "33 101".
    m.terminal().resize(101, 33, 8, 16);
    EXPECT_EQ(resized, (QList<QList<int>>{{101, 33, 8, 16}}));
    m.terminal().textInput("stty size\n");
    EXPECT_TRUE(spinUntil([&] { return screenText(m.terminal()).contains("33 101"); }, 10000))
        << screenText(m.terminal()).toStdString();

    // The spy is connected before exit so it catches the change that closing makes.
    QSignalSpy changed(&m, &TerminalModel::changed);
    m.terminal().textInput("exit\n");
    EXPECT_TRUE(spinUntil([&] { return closed; }, 10000));
    EXPECT_FALSE(m.isTerminalOpened());
    EXPECT_GE(changed.size(), 1);
    EXPECT_TRUE(screenText(m.terminal()).contains("Terminal closed with exit code: 0"));
}

TEST_F(TerminalOnPeer, ASizeThatCameWhileOpeningReachesThePtyOnceOpened)
{
    env.set("SHELL", "/bin/sh");
    // Holding the open call makes the resize below happen while the terminal is still opening.
    overrides.hold("session_open_terminal");
    TerminalModel& m = model(bundle, 1);
    ASSERT_TRUE(spinUntil([&] { return overrides.heldCount("session_open_terminal") == 1; }));
    m.terminal().resize(101, 33, 8, 16);
    overrides.release("session_open_terminal");
    ASSERT_TRUE(spinUntil([&] { return m.isTerminalOpened(); }));

    const auto& opened = overrides.calls("session_open_terminal");
    ASSERT_EQ(opened.size(), 1u);
    // The open went out with the size known before the resize; the later 101 by 33 must reach the
    // pty separately, as stty then shows.
    EXPECT_EQ(opened[0].at(2) + "x" + opened[0].at(3), "24x80");
    m.terminal().textInput("stty size\n");
    EXPECT_TRUE(spinUntil([&] { return screenText(m.terminal()).contains("33 101"); }, 10000))
        << screenText(m.terminal()).toStdString();
    // Once: a size the engine opened with is not sent again.
    overrides.clearCalls();
    // A further opened response must not send the size again.
    m.handleTerminalResponse(QJsonObject{{"name", "terminal_response"}, {"type", "opened"}, {"terminal_id", 1},
                                         {"success", true}});
    drain();
    EXPECT_TRUE(overrides.calls("session_resize_terminal").empty());
}

TEST_F(TerminalOnPeer, RepliesToReplayedOutputAreNotSentAgain)
{
    TerminalModel& m = openedModel();
    // The peer replays earlier output holding a status query; the reply went out back then.
    const QString query = "\x1b[5n";
    // The opened event sets the replay flag, so the next data is treated as replayed output.
    StandIn::postSessionEvent(bundle->sessionId(),
                              QJsonDocument(response(1, "opened", {{"success", true},
                                                                    {"replay_terminal_output", true}}))
                                  .toJson());
    StandIn::postSessionEvent(bundle->sessionId(),
                              QJsonDocument(response(1, "data", {{"data", base64("replayed" + query)}})).toJson());
    // The next output is live: its query is answered.
    StandIn::postSessionEvent(bundle->sessionId(),
                              QJsonDocument(response(1, "data", {{"data", base64("live" + query)}})).toJson());
    ASSERT_TRUE(spinUntil([&] { return screenText(m.terminal()).contains("live"); }));
    m.terminal().textInput("Z");
    // Only the reply to the live query reaches the probe, followed by the typed Z.
    EXPECT_TRUE(probeRead(m, hexOf("\x1b[0nZ"))) << probeInput(m.terminal()).toStdString();
    EXPECT_TRUE(screenText(m.terminal()).contains("replayed"));
}

TEST_F(TerminalOnPeer, TerminalInputAndOutputNeverReachTheLog)
{
    // Collects every log line written during the test, which are then searched for the input.
    testsupport::LogCapture log;
    TerminalModel& m = model(bundle, 1);
    // Typed before the terminal opens, so the held input is covered as well as the input sent
    // directly.
    m.terminal().textInput("s3cret-before");
    ASSERT_TRUE(spinUntil([&] { return m.isTerminalOpened(); }));
    m.terminal().textInput("s3cret-after");
    ASSERT_TRUE(probeRead(m, hexOf("s3cret-befores3cret-after")));
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains("s3cret")) << line.toStdString();
        // The hex form is checked too, since probe output and payloads are compared as hex
        // elsewhere.
        EXPECT_FALSE(line.contains(hexOf("s3cret"))) << line.toStdString();
    }
}

TEST_F(TerminalOnPeer, PersistentTerminalsOutliveTheirSessionAndReplayWhatTheyPrinted)
{
    QTemporaryDir dir;
    const QByteArray fifo = (dir.path() + "/probe").toLocal8Bit();
    // The first terminal's probe is given this FIFO through its environment, so the test can make
    // that shell print after the window has gone.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    env.set("TERMINAL_PROBE_FIFO", fifo);
    TerminalModel& one = openedModel(1);
    // Only the first terminal's shell listens to the FIFO.
    env.set("TERMINAL_PROBE_FIFO", "");
    // The session option is toggled before the second terminal opens.
    waitForTask(ctx().engine().sessionToggleOption(bundle->sessionId(), "terminal-persistent"));
    TerminalModel& two = model(bundle, 2);
    waitForTask(two.openTerminal());
    ASSERT_TRUE(spinUntil([&] { return two.isTerminalOpened(); }));
    one.terminal().textInput("A");
    ASSERT_TRUE(probeRead(one, hexOf("A")));

    // The window goes: the last tab releases the connection and the session closes.
    const QUuid firstSession = bundle->sessionId();
    connections().releaseConnection("111", bundle);
    // Both terminals of peer "111" are parked once the session has closed.
    ASSERT_TRUE(spinUntil([&] { return StandIn::parkedTerminals().value("111").toObject().size() == 2; }));
    // The shell prints while nobody listens, a status query among it.
    const QByteArray away = "while away\x1b[5n";
    {
        QFile writer(QString::fromLocal8Bit(fifo));
        ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
        // The writer closes at the end of the block, ending this write to the FIFO.
        writer.write(away);
    }
    ASSERT_TRUE(spinUntil([&] {
        // The parked count for terminal 1 must reach the 14 bytes written: ten of text and four of
        // the query.
        return StandIn::parkedTerminals().value("111").toObject().value("1").toInt() == away.size();
    })) << QJsonDocument(StandIn::parkedTerminals()).toJson().toStdString();

    // The next window's first tab: its output comes back and the other terminal is offered.
    FFI* again = connections().getConnection("111");
    // A new session, so output can only come back through the parked terminal.
    ASSERT_NE(again->sessionId(), firstSession);
    TerminalModel& back = model(again, 1);
    QStringList sent;
    back.windowCall = [&](int window, const QString& method, const QString& argument) {
        sent << QString::number(window) + " " + method + " " + argument;
    };
    ASSERT_TRUE(spinUntil([&] { return back.isTerminalOpened(); }));
    EXPECT_TRUE(spinUntil([&] { return screenText(back.terminal()).contains("while away"); }))
        << screenText(back.terminal()).toStdString();
    // Only terminal 2, which no tab shows, is offered for restoring.
    EXPECT_EQ(sent, QStringList{R"(7 restore_terminal_sessions {"peer_id":"111","persistent_sessions":[2]})"});
    // The replayed query was answered the first time: only what is typed now arrives.
    back.terminal().textInput("Z");
    EXPECT_TRUE(probeRead(back, hexOf("Z"))) << probeInput(back.terminal()).toStdString();
    // Nothing is left parked afterwards.
    EXPECT_TRUE(StandIn::parkedTerminals().isEmpty());
}

TEST_F(TerminalOnPeer, APeerSendingBytesAndTextualExitCodesIsUnderstood)
{
    env.set("TERMINAL_PROBE_EXIT_CODE", "7");
    // The peer named "bytes" exercises this test's case: byte data and a textual exit code of 7.
    FFI* peer = connections().getConnection("bytes");
    TerminalModel& m = model(peer, 1);
    ASSERT_TRUE(spinUntil([&] { return m.isTerminalOpened(); }));
    m.terminal().textInput("h\u00e9");
    ASSERT_TRUE(probeRead(m, hexOf("h\u00e9")));
    m.terminal().textInput("exit\r");
    EXPECT_TRUE(spinUntil([&] { return !m.isTerminalOpened(); }, 10000));
    EXPECT_TRUE(screenText(m.terminal()).contains("Terminal closed with exit code: 7"));
}

namespace {

// A terminal model whose engine calls we answer: no shell, responses made by the test.
class TerminalModelUnit : public TerminalWindowTest {
protected:
    void SetUp() override
    {
        TerminalWindowTest::SetUpWindow([](testsupport::EngineOverrides& o) {
            // Each of the four engine calls returns an empty value at once, so no shell runs and
            // every response comes from the test.
            for (const char* f : {"session_open_terminal", "session_send_terminal_input", "session_resize_terminal",
                                  "session_close_terminal"}) {
                o.answer(f, [](const std::vector<std::string>&) { return dz::Value(); });
            }
        });
        bundle = std::make_unique<FFI>(ctx());
        bundle->id = "111";
    }
    void TearDown() override
    {
        // The connection object is destroyed before the base fixture's teardown runs.
        bundle.reset();
        TerminalWindowTest::TearDown();
    }

    // A model whose frames come only when the test says so.
    TerminalModel& withFrames(int id = 1)
    {
        TerminalModel& m = model(bundle.get(), id);
        // Frame callbacks queue up in frames and run only when paintFrame() is called.
        m.setFrameScheduler([this](std::function<void()> afterFrame) { frames.push_back(std::move(afterFrame)); });
        return m;
    }
    void paintFrame()
    {
        // The list is emptied before the callbacks run, so a callback that schedules another frame
        // waits for the next paint.
        auto due = std::exchange(frames, {});
        for (auto& f : due) {
            f();
        }
    }

    std::unique_ptr<FFI> bundle;
    std::vector<std::function<void()>> frames;
};

} // namespace

// Output held before the view is ready is limited by dropping the oldest whole chunks; only a
// single chunk over the limit is cut, keeping its tail. With 5000, 3000 and 1000 the total of 9000
// is over the limit, so the 5000 goes; with 100 and 8191 the 100 goes.
TEST_F(TerminalModelUnit, OutputBeforeTheViewIsReadyIsBoundedByWholeChunks)
{
    struct Case {
        const char* name;
        QList<int> chunks;
        QList<int> kept;
    };
    const Case cases[] = {
        {"one long chunk keeps its tail", {10000}, {8192}},
        {"the oldest whole chunks go", {5000, 3000, 1000}, {3000, 1000}},
        {"exactly the limit stays", {4096, 4096}, {4096, 4096}},
        {"the newest stays whole even over the limit", {100, 8191}, {8191}},
        {"a long chunk replaces everything", {10, 8192}, {8192}},
    };
    int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalModel& m = withFrames(id);
        QString last;
        for (int i = 0; i < c.chunks.size(); ++i) {
            // Each chunk is one repeated letter ending in its index digit, so the last character
            // tells which chunk survived.
            last = QString(c.chunks[i] - 1, QChar(u'a' + i)) + QChar(u'0' + i);
            m.handleTerminalResponse(response(id, "data", {{"data", base64(last)}}));
        }
        QList<int> kept;
        for (const QString& chunk : m.pendingOutput()) {
            kept << int(chunk.size());
        }
        EXPECT_EQ(kept, c.kept);
        // One suppress flag is kept for each held chunk.
        EXPECT_EQ(m.pendingOutput().size(), m.pendingOutputSuppress().size());
        EXPECT_LE(m.pendingOutputChars(), TerminalModel::kMaxPendingOutputChars);
        EXPECT_TRUE(m.pendingOutput().last().endsWith(last.right(1)));
        ++id;
    }
}

TEST_F(TerminalModelUnit, TheViewIsReadyAfterTheFirstFrameWithASizeAndFlushesInOrder)
{
    TerminalModel& m = withFrames();
    m.handleTerminalResponse(response(1, "data", {{"data", base64("one ")}}));
    // Not valid base64, so it is shown as text.
    m.handleTerminalResponse(response(1, "data", {{"data", "two?"}})); // not base64: as it is
    EXPECT_FALSE(m.viewReady());
    // A size report below 1 is ignored entirely.
    m.terminal().resize(80, 24, 8, 0);
    EXPECT_TRUE(frames.empty());
    m.terminal().resize(90, 20, 8, 16);
    ASSERT_EQ(frames.size(), 1u);
    // A second size while a frame check is pending schedules nothing more.
    m.terminal().resize(91, 20, 8, 16); // one check at a time
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_FALSE(m.viewReady());
    // The first frame after a valid size makes the view ready and writes the held chunks in
    // arrival order.
    paintFrame();
    EXPECT_TRUE(m.viewReady());
    EXPECT_TRUE(m.pendingOutput().isEmpty());
    EXPECT_EQ(m.terminal().lineText(0), "one two?");
    // Straight through from now on.
    m.handleTerminalResponse(response(1, "data", {{"data", QJsonArray{0x21, 0xC3, 0xA9, 0xFF}}}));
    EXPECT_EQ(m.terminal().lineText(0), QString("one two?!\u00E9\uFFFD"));
}

// Compares decodeStrictBase64 with Qt's strict decoder on every text of length 0 to 5 over eight
// symbols: 1 + 8 + 64 + 512 + 4096 + 32768 = 37449 texts.
TEST(TerminalModelData, Base64DecodesAsQtsStrictDecoder)
{
    // Every text of up to five characters over digits, padding, and what is not base64.
    const char16_t alphabet[] = {u'A', u'Q', u'/', u'+', u'=', u'?', u'-', u'\u00E9'};
    std::size_t accepted = 0;
    for (int length = 0; length <= 5; ++length) {
        std::vector<int> digits(std::size_t(length), 0);
        for (;;) {
            QString text;
            for (int d : digits) {
                text += QChar(alphabet[d]);
            }
            const std::optional<QByteArray> ours = decodeStrictBase64(text);
            const QByteArray::FromBase64Result qt =
                QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            ASSERT_EQ(ours.has_value(), bool(qt)) << text.toStdString();
            if (ours) {
                ASSERT_EQ(*ours, *qt) << text.toStdString();
                ++accepted;
            }
            std::size_t k = 0;
            // Counts the digits like an odometer, with digits[0] the lowest; when the carry runs
            // past the last digit every combination has been tried, and for length 0 that happens
            // right after the empty text.
            while (k < digits.size() && ++digits[k] == int(std::size(alphabet))) {
                digits[k++] = 0;
            }
            if (k == digits.size()) {
                break;
            }
        }
    }
    // Shows that the enumeration reached plenty of valid inputs rather than only rejections.
    EXPECT_GT(accepted, 1000u);
    // A long text, padded and not.
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i) {
        bytes.append(char(i * 7 + i / 256));
    }
    // Lengths 5000, 4999 and 4998 leave remainders of 2, 1 and 0 modulo 3, so the encodings end in
    // one, two and no padding characters.
    for (qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(2)}) {
        const QByteArray part = bytes.left(bytes.size() - cut);
        EXPECT_EQ(decodeStrictBase64(QString::fromLatin1(part.toBase64())), part);
        EXPECT_EQ(decodeStrictBase64(QString::fromLatin1(part.toBase64(QByteArray::OmitTrailingEquals))), part);
    }
}

TEST_F(TerminalModelUnit, DataIsBase64ElseTextAndBytesThatAreNotUtf8ShowAsReplacements)
{
    struct Case {
        const char* name;
        QJsonArray pieces;
        QString shown;
    };
    const auto encoded = [](const QByteArray& b) { return QString::fromLatin1(b.toBase64()); };
    // Each piece is decoded on its own, so a character split between two pieces shows as two
    // replacements.
    const Case cases[] = {
        {"base64 of UTF-8", {encoded("h\xC3\xA9llo w\xC3\xB6rld \xE6\xBC\xA2")}, QString("h\u00E9llo w\u00F6rld \u6F22")},
        {"unpadded base64", {"aGk"}, "hi"},
        {"padding inside: text", {"aG=k"}, "aG=k"},
        {"outside ASCII: text", {QString("aG\u00E9=")}, QString("aG\u00E9=")},
        {"bytes that are not UTF-8", {encoded("a\xFF" "b\xC0\xAF" "c")}, QString("a\uFFFD" "b\uFFFD\uFFFD" "c")},
        {"a character split between two pieces", {encoded("x\xC3"), encoded("\xA9y")}, QString("x\uFFFD\uFFFDy")},
        {"a list of byte values", {QJsonArray{0x6F, 0xC3, 0xA9, 0x80}}, QString("o\u00E9\uFFFD")},
    };
    int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalModel& m = withFrames(id);
        // A size and one frame make the view ready, so data is written straight to the screen.
        m.terminal().resize(40, 5, 8, 16);
        paintFrame();
        ASSERT_TRUE(m.viewReady());
        for (const QJsonValue& piece : c.pieces) {
            m.handleTerminalResponse(response(id, "data", {{"data", piece}}));
        }
        EXPECT_EQ(m.terminal().lineText(0), c.shown);
        ++id;
    }
}

TEST_F(TerminalModelUnit, ResponsesAndTheirFields)
{
    TerminalModel& m = withFrames(7);
    m.terminal().resize(80, 24, 8, 16);
    paintFrame();
    QSignalSpy changed(&m, &TerminalModel::changed);

    // Another terminal's event and unknown types change nothing.
    m.handleTerminalResponse(response(8, "opened", {{"success", true}}));
    // Events with another terminal's id and event types the model does not know are ignored.
    m.handleTerminalResponse(response(7, "resized"));
    EXPECT_FALSE(m.isTerminalOpened());

    // The number 1 does not count as success, so the open fails and shows the message.
    m.handleTerminalResponse(response(7, "opened", {{"success", 1}, {"message", "denied"}}));
    EXPECT_FALSE(m.isTerminalOpened());
    // The id may be text, and success may be the text "TRUE" in any case; "yes" and the number 1
    // do not count.
    m.handleTerminalResponse(QJsonObject{{"terminal_id", "7"}, {"type", "opened"}, {"success", "TRUE"}});
    EXPECT_TRUE(m.isTerminalOpened());
    EXPECT_EQ(changed.size(), 1); // nothing was held, so the held input is "sent" at once
    // An error without a message shows as "Unknown error", and an error leaves the terminal open.
    m.handleTerminalResponse(response(7, "error"));
    m.handleTerminalResponse(response(7, "error", {{"message", "pty lost"}}));
    EXPECT_TRUE(m.isTerminalOpened());
    // An exit code that is not a number counts as 0.
    m.handleTerminalResponse(response(7, "closed", {{"exit_code", "x"}}));
    EXPECT_FALSE(m.isTerminalOpened());
    const QString shown = screenText(m.terminal());
    for (const char* line : {"Failed to open terminal: denied", "Terminal error: Unknown error", "Terminal error: pty lost",
                             "Terminal closed with exit code: 0"}) {
        EXPECT_TRUE(shown.contains(line)) << line << "\n" << shown.toStdString();
    }

    struct IdCase {
        const char* name;
        QJsonObject evt;
        int id;
        int exitCode;
        bool success;
    };
    const IdCase cases[] = {
        {"numbers", {{"terminal_id", 3}, {"exit_code", 2}, {"success", true}}, 3, 2, true},
        {"texts", {{"terminal_id", "12"}, {"exit_code", "-1"}, {"success", "True"}}, 12, -1, true},
        {"absent", {}, 0, 0, false},
        {"text that is no number", {{"terminal_id", "3x"}, {"exit_code", ""}, {"success", "yes"}}, 0, 0, false},
        {"fraction and number", {{"terminal_id", 1.5}, {"exit_code", true}, {"success", 1}}, 0, 0, false},
        {"beyond int", {{"terminal_id", "99999999999"}, {"exit_code", 1e12}, {"success", QJsonValue()}}, 0, 0, false},
    };
    // Values that are not whole numbers in int range, in number or text form, give 0 or false.
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalModel::getTerminalIdFromEvt(c.evt), c.id);
        EXPECT_EQ(TerminalModel::getExitCodeFromEvt(c.evt), c.exitCode);
        EXPECT_EQ(TerminalModel::getSuccessFromEvt(c.evt), c.success);
    }
}

TEST_F(TerminalModelUnit, OnlyTheFirstDataAfterAReplayingOpenIsSuppressed)
{
    struct Case {
        const char* name;
        QJsonObject opened;
        bool firstSuppressed;
    };
    // A reconnect message counts as replay only with the words about pending output.
    const Case cases[] = {
        {"replay flag", {{"success", true}, {"replay_terminal_output", true}}, true},
        {"reconnect message", {{"success", true}, {"message", "Reconnected to existing terminal with pending output"}},
         true},
        {"plain open", {{"success", true}, {"message", "Reconnected to existing terminal"}}, false},
    };
    int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        overrides.clearCalls();
        TerminalModel& m = withFrames(id);
        m.handleTerminalResponse(response(id, "opened", c.opened));
        // Both chunks wait for the first frame and keep their flags.
        m.handleTerminalResponse(response(id, "data", {{"data", base64("\x1b[5n")}}));
        m.handleTerminalResponse(response(id, "data", {{"data", base64("\x1b[6n")}}));
        EXPECT_EQ(m.pendingOutputSuppress(), (QList<bool>{c.firstSuppressed, false}));
        paintFrame();
        drain();
        QStringList sent;
        for (const auto& call : overrides.calls("session_send_terminal_input")) {
            sent << QString::fromStdString(call.at(2));
        }
        // Every query not suppressed gets its reply, in order; the suppressed one gets none.
        QStringList want{"\x1b[1;1R"};
        if (!c.firstSuppressed) {
            want.prepend("\x1b[0n");
        }
        EXPECT_EQ(sent, want);
        ++id;
    }
}

TEST_F(TerminalModelUnit, PersistentTerminalsNotYetShownAreRestoredInASubWindowOnly)
{
    TerminalModel& one = withFrames(1);
    withFrames(2);
    QStringList sent;
    one.windowCall = [&](int window, const QString& method, const QString& argument) {
        sent << QString::number(window) + " " + method + " " + argument;
    };
    // Of 1, 2, 3, "4" and 3.5, terminal 1 is this one and 2 already has a model, while the text
    // and the fraction are not integers, so only 3 is offered.
    one.handleTerminalResponse(response(1, "opened", {{"success", true}, {"persistent_sessions", QJsonArray{1, 2, 3, "4", 3.5}}}));
    EXPECT_EQ(sent, QStringList{R"(7 restore_terminal_sessions {"peer_id":"111","persistent_sessions":[3]})"});

    sent.clear();
    // Without a current window no restore call is made.
    ctx().launch().currentWindowId.reset();
    one.handleTerminalResponse(response(1, "opened", {{"success", true}, {"persistent_sessions", QJsonArray{5}}}));
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(TerminalModelUnit, OpenTimesOutOnTheClockAndCloseOnlyClosesAnOpenTerminal)
{
    overrides.hold("session_open_terminal");
    TerminalModel& m = withFrames();
    bool done = false;
    // The model and flag are parameters rather than captures, so the coroutine frame holds
    // references to them.
    auto run = [](TerminalModel& model, bool& flag) -> QCoro::Task<void> {
        co_await model.openTerminal();
        flag = true;
    };
    run(m, done);
    drain();
    // 4999 ms on the virtual clock is not enough; the 5000th ms ends the open with a timeout.
    clock().advance(4999);
    drain();
    EXPECT_FALSE(done);
    clock().advance(1);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(m.isTerminalOpened());
    EXPECT_EQ(m.pendingOutput(), QStringList{"Failed to open terminal: Connection timeout\r\n"});
    overrides.release("session_open_terminal");

    // Never opened: no engine call, no notification.
    QSignalSpy changed(&m, &TerminalModel::changed);
    // A terminal that never opened closes without an engine call or a change signal.
    waitForTask(m.closeTerminal());
    EXPECT_TRUE(overrides.calls("session_close_terminal").empty());
    EXPECT_EQ(changed.size(), 0);

    m.handleTerminalResponse(response(1, "opened", {{"success", true}}));
    drain();
    changed.clear();
    overrides.hold("session_close_terminal");
    done = false;
    auto close = [](TerminalModel& model, bool& flag) -> QCoro::Task<void> {
        co_await model.closeTerminal();
        flag = true;
    };
    close(m, done);
    drain();
    // The close completes after 3000 ms on the clock even though the engine call is still held,
    // and the terminal counts as closed.
    clock().advance(3000);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(m.isTerminalOpened());
    EXPECT_EQ(changed.size(), 1);
    overrides.release("session_close_terminal");
}

// A second dispose is harmless; dispose drops held input and clears onClosed, and later responses,
// typing and pasting send nothing.
TEST_F(TerminalModelUnit, DisposeIsFinalAndDropsInput)
{
    TerminalModel& m = withFrames();
    m.onClosed = [] {};
    m.terminal().textInput("held");
    m.dispose();
    m.dispose();
    EXPECT_TRUE(m.disposed());
    EXPECT_TRUE(m.pendingInput().isEmpty());
    EXPECT_FALSE(m.onClosed);
    m.handleTerminalResponse(response(1, "opened", {{"success", true}}));
    m.terminal().textInput("after");
    m.pasteText("pasted");
    drain();
    EXPECT_TRUE(overrides.calls("session_send_terminal_input").empty());
}
