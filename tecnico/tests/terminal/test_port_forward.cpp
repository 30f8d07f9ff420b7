// The port-forward page and window offscreen on the stand-in: the port cells, adding a forward
// to a loopback echo server and relaying through it, refusing a listed port, removing, RDP mode,
// and the window's tabs.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "common/theme.h"
#include "common/widgets/tab_controller.h"
#include "desktop/pages/port_forward_page.h"
#include "desktop/screen/port_forward_screen.h"
#include "pixel_contrast.h"
#include "terminal_model_fixture.h"

using terminaltest::TerminalWindowTest;
using testsupport::spinUntil;
using testsupport::waitForTask;

// The empty text and decimal whole ports from 0 to 65535 pass; any sign, space, letter or leading
// zero fails, as does anything past the range: "6553" passes, while "65536" is one past the top
// and fails.
TEST(PortForwardCells, WholePortsOnly)
{
    struct Case {
        const char* text;
        bool kept;
    };
    const Case cases[] = {{"", true},      {"0", true},      {"8080", true},   {"65535", true},
                          {"65536", false}, {"655350", false}, {"01", false},    {"-1", false},
                          {"80a", false},  {" 80", false},    {"99999", false}, {"6553", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(isPortCellText(c.text), c.kept) << c.text;
    }
}

// A list comes back only when port_forwards is an array of [number, text, number] triples, and an
// empty array counts as a list; a missing key, a short triple, a quoted port or text that is not
// JSON all give nothing.
TEST(PortForwardRecord, ReadsTheListOrNothing)
{
    EXPECT_EQ(portForwardsOfPeerRecord(R"({"port_forwards":[[8080,"localhost",80],[9,"h",22]]})"),
              (QList<PortForwardEntry>{{8080, "localhost", 80}, {9, "h", 22}}));
    EXPECT_EQ(portForwardsOfPeerRecord(R"({"port_forwards":[]})"), QList<PortForwardEntry>{});
    for (const char* bad : {"{}", R"({"port_forwards":[[1,"h"]]})", R"({"port_forwards":[["1","h",2]]})", "nonsense"}) {
        EXPECT_FALSE(portForwardsOfPeerRecord(bad)) << bad;
    }
}

namespace {

// A window whose engine records add, remove and new-RDP calls, plus a loopback server that writes
// back whatever it reads, so a forward has a real remote end to relay to.
class PortForward : public TerminalWindowTest {
protected:
    void SetUp() override
    {
        // The watches go in the setup callback because SetUpWindow builds the engine object only
        // after running it.
        TerminalWindowTest::SetUpWindow([](testsupport::EngineOverrides& o) {
            o.watch("session_add_port_forward");
            o.watch("session_remove_port_forward");
            o.watch("session_new_rdp");
        });
        // Port 0 lets the system pick a free port, and serverPort reports it to the tests.
        ASSERT_TRUE(echo.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&echo, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = echo.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
            }
        });
    }
    void TearDown() override
    {
        window.reset();
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        drain();
        TerminalWindowTest::TearDown();
    }
    PortForwardPage& open(bool rdp = false)
    {
        // Peer 111 is the Linux peer of the fixture's scenario.
        page = std::make_unique<PortForwardPage>(ctx(), PortForwardPageArgs{.id = "111", .isRDP = rdp});
        page->resize(700, 500);
        page->show();
        drain();
        return *page;
    }
    void type(QLineEdit* cell, const QString& text)
    {
        // Clearing first makes keyClicks replace the cell's text rather than append to it.
        cell->clear();
        QTest::keyClicks(cell, text);
    }
    bool add(const QString& local, const QString& host, const QString& remote)
    {
        type(page->localPortCell(), local);
        type(page->remoteHostCell(), host);
        type(page->remotePortCell(), remote);
        // Success means the engine saw one more add call; the page's own list is not consulted.
        const size_t before = overrides.calls("session_add_port_forward").size();
        waitForTask(page->addFromCells());
        return overrides.calls("session_add_port_forward").size() > before;
    }
    QStringList cells() const
    {
        return {page->localPortCell()->text(), page->remoteHostCell()->text(), page->remotePortCell()->text()};
    }
    // Visibility is taken relative to the page, so the answer does not depend on whether the
    // page's window is exposed.
    bool promptShown() const { return page->findChild<QWidget*>("portForwardPrompt")->isVisibleTo(page.get()); }

    QTcpServer echo;
    std::unique_ptr<PortForwardPage> page;
    std::unique_ptr<DesktopPortForwardScreen> window;
};

} // namespace

// Each case types into the same cell after clearing it; text the cell refuses leaves it empty
// rather than partly typed.
TEST_F(PortForward, TypingKeepsOnlyWholePorts)
{
    open();
    struct Case {
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {{"65535", "65535"}, {"655355", ""}, {"65536", ""}, {"01", ""}, {"8080", "8080"}};
    for (const Case& c : cases) {
        type(page->localPortCell(), c.typed);
        EXPECT_EQ(page->localPortCell()->text(), c.shown) << c.typed;
    }
}

// A local port of 0 with an empty host is sent as "0" and "localhost", and the page lists the port
// the engine actually bound; the test then relays bytes through it, refuses that port again, adds
// once on a double press, and removes both forwards.
TEST_F(PortForward, PortZeroShowsTheBoundPortRelaysAndIsRemovedByIt)
{
    open();
    EXPECT_FALSE(promptShown()) << "no forwards yet";
    const QString echoPort = QString::number(echo.serverPort());
    ASSERT_TRUE(add("0", "", echoPort));
    EXPECT_EQ(overrides.calls("session_add_port_forward").back(),
              (std::vector<std::string>{page->ffi()->sessionId().toString(QUuid::WithoutBraces).toStdString(), "0",
                                        "localhost", echoPort.toStdString()}));
    EXPECT_EQ(cells(), QStringList({"", "", ""}));
    ASSERT_EQ(page->forwards().size(), 1);
    const int bound = page->forwards().first().localPort;
    EXPECT_GT(bound, 0) << "the port really in use, not 0";
    EXPECT_EQ(page->forwards().first().remoteHost, "localhost");
    EXPECT_TRUE(promptShown());
    EXPECT_EQ(page->findChildren<QWidget*>("portForwardRow").size(), 1);

    // A client on the bound port must get its own bytes back from the echo server, which shows the
    // forward reaches it.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(bound));
    ASSERT_TRUE(spinUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("through the tunnel");
    QByteArray got;
    // The echo may arrive in pieces over several turns, so the reads accumulate until the whole
    // text is there.
    EXPECT_TRUE(spinUntil([&] {
        got += client.readAll();
        return got == "through the tunnel";
    })) << got.toStdString();

    // The listed port again: nothing reaches the engine and the cells keep their text.
    EXPECT_FALSE(add(QString::number(bound), "127.0.0.1", "22"));
    EXPECT_EQ(cells(), QStringList({QString::number(bound), "127.0.0.1", "22"}));

    // "Add" pressed twice before the engine answers adds once.
    type(page->localPortCell(), "0");
    type(page->remoteHostCell(), "");
    type(page->remotePortCell(), echoPort);
    const size_t addsBefore = overrides.calls("session_add_port_forward").size();
    // Both tasks start before either is awaited, so the second press arrives while the first add
    // is still waiting for the engine.
    QCoro::Task<void> firstPress = page->addFromCells();
    QCoro::Task<void> secondPress = page->addFromCells();
    waitForTask(std::move(firstPress));
    waitForTask(std::move(secondPress));
    EXPECT_EQ(overrides.calls("session_add_port_forward").size(), addsBefore + 1);
    ASSERT_EQ(page->forwards().size(), 2);
    // Takes whichever forward is not the bound one, whatever order the page keeps them in.
    const int second = page->forwards().last().localPort == bound ? page->forwards().first().localPort
                                                                   : page->forwards().last().localPort;
    waitForTask(page->removeForward(second));
    ASSERT_EQ(page->forwards().size(), 1);

    // With one forward left there is one remove button, and it belongs to the bound port.
    page->findChild<QPushButton*>("portForwardRemove")->click();
    ASSERT_TRUE(spinUntil([&] { return page->forwards().isEmpty(); }));
    EXPECT_EQ(overrides.calls("session_remove_port_forward").back().at(1), std::to_string(bound));
    // Removing the forward also ends the client's relayed connection, and a fresh connect to the
    // port is refused.
    EXPECT_TRUE(spinUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, quint16(bound));
    EXPECT_TRUE(spinUntil([&] { return late.state() == QAbstractSocket::UnconnectedState; })) << "listener closed";
    EXPECT_FALSE(promptShown());
}

// A forward's remove glyph stands out from its row, plain and alternate, in both themes and
// after a live switch; measured on the page's pixels.
TEST_F(PortForward, TheRemoveGlyphIsReadableInBothThemes)
{
    open();
    ctx().attach(page.get());
    const QString echoPort = QString::number(echo.serverPort());
    ASSERT_TRUE(add("0", "", echoPort));
    ASSERT_TRUE(add("0", "", echoPort));
    // Light, dark, then light again, so the last pass checks a live switch back and not only a
    // first render.
    for (const bool dark : {false, true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ctx().theme().setMode(dark ? ThemeMode::dark : ThemeMode::light);
        drain();
        const QList<QPushButton*> removes = page->findChildren<QPushButton*>("portForwardRemove");
        ASSERT_EQ(removes.size(), 2);
        for (QPushButton* remove : removes) {
            // The contrast is measured on the window's pixels inside the button's rectangle, and
            // 3.0 is the lowest ratio the test accepts.
            const auto seen = testsupport::textOnBackground(testsupport::windowPixels(remove),
                                                            testsupport::rectOnWindow(remove));
            EXPECT_GE(seen.ratio, 3.0) << seen.text.name().toStdString() << " on "
                                       << seen.background.name().toStdString();
        }
    }
}

// The cases run in order on one page: the first two send nothing and leave the cells as typed, the
// third sends the trimmed host, and the last line checks an empty remote port.
TEST_F(PortForward, HostIsTrimmedAndMissingPartsAddNothing)
{
    open();
    const QString echoPort = QString::number(echo.serverPort());
    struct Case {
        const char* local;
        const char* host;
        bool sent;
        const char* sentHost;
    };
    // A host of only spaces sends nothing, while an empty host is sent as localhost elsewhere, so
    // spaces are not treated like an empty host.
    const Case cases[] = {
        {"", "localhost", false, ""},
        {"0", "   ", false, ""},
        {"0", "  127.0.0.1 ", true, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(add(c.local, c.host, echoPort), c.sent) << c.host;
        if (c.sent) {
            EXPECT_EQ(overrides.calls("session_add_port_forward").back().at(2), c.sentHost);
        } else {
            EXPECT_EQ(cells(), QStringList({c.local, c.host, echoPort})) << "kept";
        }
    }
    EXPECT_FALSE(add("0", "", "")) << "remote port missing";
}

// RDP mode has no local port cell and shows the prompt at once, with no forward added first.
TEST_F(PortForward, RdpModeShowsTheFixedRowAndAsksForANewRdp)
{
    open(true);
    EXPECT_TRUE(promptShown());
    EXPECT_EQ(page->localPortCell(), nullptr);
    auto* button = page->findChild<QPushButton*>("portForwardNewRdp");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "New RDP");
    button->click();
    // The click starts the call without waiting for it, so the test spins until the engine records
    // it.
    EXPECT_TRUE(spinUntil([&] { return overrides.calls("session_new_rdp").size() == 1; }));
}

// The window opens on peer 111; calls for 222 and 333 add tabs with the last one selected, while a
// repeated peer or a call with no id adds none.
TEST_F(PortForward, WindowKeepsOnePeerTabAndItsCloseButtonAsksNothing)
{
    window = std::make_unique<DesktopPortForwardScreen>(ctx(), QJsonObject{{"windowId", 7}, {"id", "111"}, {"isRDP", false}});
    window->resize(800, 500);
    window->show();
    PortForwardTabPage& tabs = *window->tabPage();
    waitForTask(tabs.handleCall("new_port_forward", R"({"id":"222","isRDP":false})", 0));
    waitForTask(tabs.handleCall("new_port_forward", R"({"id":"333","isRDP":true})", 0));
    // A listed peer, in either mode, only raises the window: no tab, no selection.
    waitForTask(tabs.handleCall("new_port_forward", R"({"id":"111","isRDP":true})", 0));
    // A call that names no peer adds nothing.
    waitForTask(tabs.handleCall("new_port_forward", R"({"isRDP":false})", 0));
    ASSERT_EQ(tabs.controller().length(), 3);
    EXPECT_EQ(tabs.controller().selectedTab()->key, "333");
    auto* rdp = qobject_cast<PortForwardPage*>(tabs.controller().widget("333"));
    ASSERT_NE(rdp, nullptr);
    EXPECT_TRUE(rdp->isRDP());
    EXPECT_FALSE(qobject_cast<PortForwardPage*>(tabs.controller().widget("111"))->isRDP());

    // The close button answers true without asking and leaves no tabs.
    EXPECT_EQ(waitForTask(tabs.handleWindowCloseButton()), std::optional<bool>(true));
    EXPECT_EQ(tabs.controller().length(), 0);
}
