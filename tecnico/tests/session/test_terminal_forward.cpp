// Terminals in real local shells, port forwards to loopback servers, and closing them.
#include <QDir>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>

#include "generated_bridge/engine_call_error.h"
#include "session_fixture.h"
#include "qt_printers.h"
#include "standin.h"
#include "wait_for.h"

using sessiontest::SessionTest;
using sessiontest::StreamLog;
using talvoren::EngineCallError;
using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

// Fixture that opens a terminal session with peer "111" under /bin/sh and reads back what each
// terminal printed from the session's event log.
class TerminalSession : public SessionTest {
protected:
    void SetUp() override
    {
        // The caller's SHELL is saved before it is overridden, so TearDown can put it back and
        // later tests see the usual environment.
        m_shell = qgetenv("SHELL");
        // A plain shell: no profile prints into the output the tests read.
        qputenv("SHELL", "/bin/sh");
        SessionTest::SetUp();
        // The tests only begin once "peer_info" has arrived, so their terminal calls never run
        // before the peer is known.
        log = open(id, "111", {.terminal = true});
        waitEvent(*log, "peer_info");
    }
    void TearDown() override
    {
        // SHELL is restored only after the base teardown, so /bin/sh stays in effect while the
        // session is being closed.
        SessionTest::TearDown();
        qputenv("SHELL", m_shell);
    }

    // Everything terminal `tid` printed so far.
    QByteArray output(int tid) const
    {
        // The log is rescanned from the start on each call, and the decoded "data" chunks of this
        // terminal are joined in arrival order.
        QByteArray out;
        for (const auto& e : log->events("terminal_response")) {
            if (e.value("type").toString() == "data" && e.value("terminal_id").toInt() == tid) {
                out += QByteArray::fromBase64(e.value("data").toString().toLatin1());
            }
        }
        return out;
    }
    // The earliest matching event is returned. A second "opened" for the same id is therefore
    // never what this finds. On timeout a failure is recorded and an empty object comes back, so
    // its fields read as defaults, for example an exit_code of 0.
    QJsonObject response(int tid, const QString& type)
    {
        QJsonObject found;
        EXPECT_TRUE(spinUntil([&] {
            for (const auto& e : log->events("terminal_response")) {
                if (e.value("type").toString() == type && e.value("terminal_id").toInt() == tid) {
                    found = e;
                    return true;
                }
            }
            return false;
        })) << "no " << type.toStdString() << " for terminal " << tid;
        return found;
    }
    bool printed(int tid, const QByteArray& text)
    {
        // Polling the whole joined output, rather than single chunks, still finds text the
        // terminal split across two data events. The timeout is 10 seconds.
        return spinUntil([&] { return output(tid).contains(text); }, 10000);
    }

    const QUuid id = QUuid::createUuid();
    std::shared_ptr<StreamLog> log;
    QByteArray m_shell;
};

} // namespace

TEST_F(TerminalSession, EchoResizeAndClose)
{
    waitForTask(api().sessionOpenTerminal(id, 1, 24, 80));
    const QJsonObject opened = response(1, "opened");
    EXPECT_TRUE(opened.value("success").toBool());
    const int pid = StandIn::session(id).value("terminals").toObject().value("1").toInt();
    ASSERT_GT(pid, 0);

    // The echoed input keeps the literal $((6*7)), so "hi-42" can only come from the shell
    // evaluating 6*7 = 42.
    waitForTask(api().sessionSendTerminalInput(id, 1, "echo hi-$((6*7))\n"));
    EXPECT_TRUE(printed(1, "hi-42")) << output(1).toStdString();

    waitForTask(api().sessionResizeTerminal(id, 1, 33, 101));
    // stty size prints "rows cols", so "33 101" shows the resize reached the pseudo-terminal.
    waitForTask(api().sessionSendTerminalInput(id, 1, "stty size\n"));
    EXPECT_TRUE(printed(1, "33 101")) << output(1).toStdString();

    // Opening the same id again reaches the running shell.
    waitForTask(api().sessionOpenTerminal(id, 1, 24, 80));
    // response() would return the first "opened", which is not the reconnect one, so all responses
    // are searched for a message starting "Reconnected".
    EXPECT_TRUE(spinUntil([&] {
        const auto responses = log->events("terminal_response");
        return std::any_of(responses.begin(), responses.end(), [](const QJsonObject& e) {
            return e.value("type").toString() == "opened" && e.value("message").toString().startsWith("Reconnected");
        });
    }));

    waitForTask(api().sessionCloseTerminal(id, 1));
    response(1, "closed");
    // Signal 0 only tests whether the pid exists. A non-zero result means the shell is gone.
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_TRUE(StandIn::session(id).value("terminals").toObject().isEmpty());
}

TEST_F(TerminalSession, TheShellStartsInThePeersFolderAndFirstSaysWhatItIs)
{
    waitForTask(api().sessionOpenTerminal(id, 5, 24, 80));
    response(5, "opened");
    ASSERT_TRUE(printed(5, "\r\n"));
    // The first line is everything before the first CRLF.
    const QByteArray firstLine = output(5).left(output(5).indexOf("\r\n"));
    EXPECT_TRUE(firstLine.contains("shell of this computer standing in for the peer")) << firstLine.toStdString();
    // canonicalPath resolves symlinks, matching what pwd -P prints below.
    const QString folder = QDir(QString::fromLocal8Bit(qgetenv("ONDARO_CONFIG_DIR")) + "/peer-fs/111").canonicalPath();
    EXPECT_TRUE(firstLine.contains(folder.toUtf8())) << firstLine.toStdString();
    // The colons around the path keep a longer path that merely starts with the folder from
    // matching.
    waitForTask(api().sessionSendTerminalInput(id, 5, "echo \"in:$(pwd -P):\"\n"));
    EXPECT_TRUE(printed(5, "in:" + folder.toUtf8() + ":")) << output(5).toStdString();
}

TEST_F(TerminalSession, ShellExitReportsItsCodeAndSessionCloseEndsShells)
{
    // A size of 0 by 0 is still accepted for opening a terminal.
    waitForTask(api().sessionOpenTerminal(id, 2, 0, 0));
    response(2, "opened");
    waitForTask(api().sessionSendTerminalInput(id, 2, "exit 3\n"));
    EXPECT_EQ(response(2, "closed").value("exit_code").toInt(), 3);

    // Text split inside a character by the pseudo-terminal arrives whole.
    waitForTask(api().sessionOpenTerminal(id, 4, 24, 80));
    response(4, "opened");
    // Each argument from seq is consumed by %.0s, which prints nothing, so the two-byte UTF-8 é is
    // written 3000 times, 6000 bytes in all. Writing E''ND makes the echoed input differ from the
    // printed END marker.
    waitForTask(api().sessionSendTerminalInput(id, 4, "printf '\\303\\251%.0s' $(seq 1 3000); echo E''ND\n"));
    EXPECT_TRUE(printed(4, "END")) << "no end marker";
    EXPECT_TRUE(QString::fromUtf8(output(4)).contains(QString(3000, QChar(0xE9))));
    // Every data chunk must decode on its own without a replacement character, and more than one
    // chunk must arrive so that splitting actually happened.
    int chunks = 0;
    for (const auto& e : log->events("terminal_response")) {
        if (e.value("type").toString() == "data" && e.value("terminal_id").toInt() == 4) {
            ++chunks;
            const QString text = QString::fromUtf8(QByteArray::fromBase64(e.value("data").toString().toLatin1()));
            EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << "chunk " << chunks;
        }
    }
    EXPECT_GT(chunks, 1);

    waitForTask(api().sessionOpenTerminal(id, 3, 24, 80));
    response(3, "opened");
    const int pid = StandIn::session(id).value("terminals").toObject().value("3").toInt();
    // Closing the whole session, not the terminal, has to end its shell.
    waitForTask(api().sessionClose(id));
    ASSERT_TRUE(spinUntil([&] { return log->ended; }));
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(TerminalSession, KeepingTerminalsByDefaultKeepsTheShellsOfAClosedSession)
{
    // With this default the closed session's terminal is parked under the peer id and terminal id
    // instead of being ended.
    waitForTask(api().mainSetUserDefaultOption("terminal-persistent", "Y"));
    waitForTask(api().sessionOpenTerminal(id, 1, 24, 80));
    response(1, "opened");
    waitForTask(api().sessionClose(id));
    ASSERT_TRUE(spinUntil([&] { return log->ended; }));
    EXPECT_EQ(StandIn::parkedTerminals().value("111").toObject().keys(), QStringList{"1"})
        << QJsonDocument(StandIn::parkedTerminals()).toJson().toStdString();
}

// A loopback echo server is the forward's target, so the bytes that come back prove the tunnel
// relays both ways.
TEST_F(SessionTest, PortForwardRelaysToLoopbackOnly)
{
    QTcpServer echo;
    ASSERT_TRUE(echo.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&echo, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = echo.nextPendingConnection()) {
            // Each accepted socket is its own context, so its handler goes when the socket does.
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
        }
    });
    const QUuid id = QUuid::createUuid();
    auto log = open(id, "111", {.portForward = true});
    waitEvent(*log, "peer_info");

    // Hosts that are not loopback are rejected, including a public IPv4 address written in
    // IPv6-mapped form, and none of them leaves a forward behind.
    for (const char* host : {"10.0.0.1", "example.com", "192.168.1.1", "::ffff:8.8.8.8"}) {
        SCOPED_TRACE(host);
        EXPECT_THROW(waitForTask(api().sessionAddPortForward(id, 0, host, 80)), EngineCallError);
    }
    EXPECT_TRUE(StandIn::session(id).value("forwards").toArray().isEmpty());

    // Local port 0 lets the port be chosen. The padded host is accepted, and the record below
    // stores it trimmed.
    waitForTask(api().sessionAddPortForward(id, 0, " 127.0.0.1 ", echo.serverPort()));
    const QJsonArray forwards = StandIn::session(id).value("forwards").toArray();
    ASSERT_EQ(forwards.size(), 1);
    const int port = forwards[0].toObject().value("bound_port").toInt();
    ASSERT_GT(port, 0);
    // The peer's synced record holds each forward as [local port, host, remote port].
    const auto record = [&] {
        return QJsonDocument::fromJson(api().mainGetPeerSync("111").toUtf8()).object().value("port_forwards");
    };
    // The record names the port really in use.
    EXPECT_EQ(record(), (QJsonArray{QJsonArray{port, "127.0.0.1", echo.serverPort()}}));
    // A second forward on a local port already in use is refused, even under another loopback
    // name.
    EXPECT_THROW(waitForTask(api().sessionAddPortForward(id, port, "localhost", echo.serverPort())), EngineCallError);
    EXPECT_EQ(StandIn::session(id).value("forwards").toArray().size(), 1);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(port));
    ASSERT_TRUE(spinUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("ping through the tunnel");
    QByteArray got;
    // Reads accumulate because the echo may arrive in several pieces.
    EXPECT_TRUE(spinUntil([&] {
        got += client.readAll();
        return got == "ping through the tunnel";
    })) << got.toStdString();

    // Removing the forward clears the session list and the record, and drops the client that was
    // still connected.
    waitForTask(api().sessionRemovePortForward(id, port));
    EXPECT_TRUE(StandIn::session(id).value("forwards").toArray().isEmpty());
    EXPECT_EQ(record(), QJsonArray());
    EXPECT_TRUE(spinUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
}

// Forwards saved in the peer's record are bound again, on the same port, by a later port-forward
// session.
TEST_F(SessionTest, APortForwardSessionListensAgainOnTheRecordedForwards)
{
    QTcpServer echo;
    ASSERT_TRUE(echo.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&echo, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = echo.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
        }
    });
    const QUuid first = QUuid::createUuid();
    auto firstLog = open(first, "111", {.portForward = true});
    waitEvent(*firstLog, "peer_info");
    // "localhost" is accepted as a loopback target.
    waitForTask(api().sessionAddPortForward(first, 0, "localhost", echo.serverPort()));
    const int port = StandIn::session(first).value("forwards").toArray()[0].toObject().value("bound_port").toInt();
    ASSERT_GT(port, 0);
    waitForTask(api().sessionClose(first));
    ASSERT_TRUE(spinUntil([&] { return firstLog->ended; }));

    // The window of a later session lists the forward as listening: it must be.
    const QUuid second = QUuid::createUuid();
    auto secondLog = open(second, "111", {.portForward = true});
    waitEvent(*secondLog, "peer_info");
    const QJsonArray forwards = StandIn::session(second).value("forwards").toArray();
    ASSERT_EQ(forwards.size(), 1);
    EXPECT_EQ(forwards[0].toObject().value("bound_port").toInt(), port);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(port));
    ASSERT_TRUE(spinUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("again");
    QByteArray got;
    EXPECT_TRUE(spinUntil([&] {
        got += client.readAll();
        return got == "again";
    })) << got.toStdString();

    // Other kinds of session of the peer listen on nothing.
    const QUuid terminal = QUuid::createUuid();
    // A terminal session of the same peer must not open the recorded forwards.
    auto terminalLog = open(terminal, "111", {.terminal = true});
    waitEvent(*terminalLog, "peer_info");
    EXPECT_TRUE(StandIn::session(terminal).value("forwards").toArray().isEmpty());

    waitForTask(api().sessionRemovePortForward(second, port));
    EXPECT_TRUE(StandIn::session(second).value("forwards").toArray().isEmpty());
}
