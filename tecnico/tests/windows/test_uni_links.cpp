// Links of the program's scheme and connection arguments: what they ask for, and the session
// windows they open.
#include <gtest/gtest.h>

#include "common/object_registry.h"
#include "utils/uni_links.h"
#include "log_capture.h"
#include "qt_printers.h"
#include "windows_fixture.h"

using testsupport::LogCapture;
using testsupport::spinUntil;
using testsupport::waitForTask;
using wintest::Program;

namespace {

// A link source whose starting link is whatever the test stores in `initial`; the tests emit its
// `linkReceived` and `failed` signals themselves to stand in for links arriving while the program
// runs.
class FakeLinkSource final : public UniLinkSource {
public:
    // Returns `initial` as it is at the moment of the call, so a test must set it before
    // `initUniLinks` reads it.
    QString initialLink() override { return initial; }
    QString initial;
};

} // namespace

TEST(UriLinks, ArgumentsOfALink)
{
    // An `args` of `std::nullopt` means the link parses but asks for nothing, while an empty list
    // is the answer for a bare scheme link; the table keeps the two apart.
    struct Case {
        const char* name;
        const char* link;
        std::optional<QStringList> args;
    };
    // Worked case: the file-transfer link turns its kind into `--file-transfer`, `password=x` into
    // the pair `--password x`, and the valueless `relay` into a lone `--relay`. The uppercase
    // `KEY` is lowercased but stays inside the id argument instead of becoming a flag.
    // `request-approval` counts only with the value `true`, and then the password is left out.
    const Case cases[] = {
        {"a peer id as authority, empty path", "talvoren://123456789", QStringList{"--connect", "123456789"}},
        {"kind, id and query", "talvoren://file-transfer/123456789?password=x&relay",
         QStringList{"--file-transfer", "123456789", "--password", "x", "--relay"}},
        {"Key in any case", "talvoren://123456789?KEY=abc", QStringList{"--connect", "123456789?key=abc"}},
        {"request-approval drops the password", "talvoren://123456789?password=x&request-approval=true",
         QStringList{"--connect", "123456789", "--request-approval"}},
        {"request-approval not true keeps it", "talvoren://123456789?password=x&request-approval=1",
         QStringList{"--connect", "123456789", "--password", "x"}},
        {"bare scheme link", "talvoren:///", QStringList{}},
        {"bare scheme link without path", "talvoren://", QStringList{}},
        {"new connection", "talvoren://connection/new/987654321", QStringList{"--connect", "987654321"}},
        {"administrator terminal", "talvoren://terminal-admin/42", QStringList{"--terminal-admin", "42"}},
        {"play", "talvoren://play/7", QStringList{"--play", "7"}},
        {"side switch", "talvoren://123456789?switch_uuid=u-1", QStringList{"--connect", "123456789", "--switch_uuid", "u-1"}},
        {"relay path", "talvoren://123456789/r@relay.example", QStringList{"--connect", "123456789/r@relay.example"}},
        {"decoded values", "talvoren://123456789?password=a%26b%20c", QStringList{"--connect", "123456789", "--password", "a&b c"}},
        {"config does nothing here", "talvoren://config/abc", std::nullopt},
        {"password asks for nothing", "talvoren://password/abc", std::nullopt},
        {"a kind without id", "talvoren://connect", std::nullopt},
        {"a kind with only a slash", "talvoren://terminal/", std::nullopt},
        {"an authority too short", "talvoren://ab", std::nullopt},
        {"another path", "talvoren://123456789/other", std::nullopt},
    };
    // `SCOPED_TRACE` tags any failure inside the loop with the case's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto link = UriLink::parse(QString::fromUtf8(c.link));
        // Every link in the table must parse, even those that ask for nothing; only text without
        // the scheme fails to parse.
        ASSERT_TRUE(link.has_value());
        EXPECT_EQ(urlLinkToCmdArgs(*link), c.args);
    }
    EXPECT_FALSE(UriLink::parse("not a link").has_value());
}

TEST(UriLinks, ArgumentsOpenTheirSessionOnTheNextTurn)
{
    // Watching `main_set_env` lets the test count how often the engine call is made.
    Program p({}, wintest::kNeither, [](testsupport::EngineOverrides& o) { o.watch("main_set_env"); });
    ASSERT_TRUE(p.started);
    WindowContext& ctx = p.ctx();

    // An argument list needs both a kind and an id; `handleUriLink` returns false when either is
    // missing.
    EXPECT_FALSE(handleUriLink(ctx, {"--connect"})) << "no id";
    EXPECT_FALSE(handleUriLink(ctx, {"--password", "x"})) << "no kind";
    // The third argument is link text; a config link is refused here.
    EXPECT_FALSE(handleUriLink(ctx, {}, QStringLiteral("talvoren://config/x")));

    // `--relay` takes effect even when it comes before the kind, as `forceRelay` shows below.
    ASSERT_TRUE(handleUriLink(ctx, {"--relay", "--connect", "111111111", "--password", "pw", "--switch_uuid", "s-1"}));
    EXPECT_EQ(p.host->running(1), nullptr) << "opened on the next turn";
    ASSERT_NE(p.window(1), nullptr);
    QJsonObject start = p.screen(1)->startObject();
    EXPECT_EQ(start["password"].toString(), "pw");
    EXPECT_TRUE(start["forceRelay"].toBool());
    EXPECT_EQ(start["switch_uuid"].toString(), "s-1");

    // A later kind replaces an earlier one; request-approval drops the password.
    ASSERT_TRUE(handleUriLink(ctx, {"--connect", "111111111", "--view-camera", "222222222", "--password", "pw",
                                    "--request-approval"}));
    // Here `--view-camera` replaces the earlier `--connect`, so the session uses the id 222222222;
    // `forceRelay` is false because this list has no `--relay`.
    ASSERT_NE(p.window(2), nullptr);
    start = p.screen(2)->startObject();
    EXPECT_EQ(p.window(2)->context().launch().currentWindowType, WindowType::ViewCamera);
    EXPECT_EQ(start["id"].toString(), "222222222");
    EXPECT_TRUE(start["password"].isNull());
    EXPECT_EQ(start["loginMethod"].toString(), "request-approval");
    EXPECT_FALSE(start["forceRelay"].toBool());

    // No `main_set_env` call happens before the administrator terminal link, and exactly one
    // happens for it.
    EXPECT_TRUE(p.overrides.calls("main_set_env").empty());
    ASSERT_TRUE(handleUriLink(ctx, {"--terminal-admin", "333333333"}));
    EXPECT_EQ(p.overrides.calls("main_set_env").size(), 1u) << "set before the terminal is asked for";
    ASSERT_NE(p.window(3), nullptr);
    EXPECT_EQ(p.window(3)->context().launch().currentWindowType, WindowType::Terminal);

    // A link as the first argument.
    ASSERT_TRUE(handleUriLink(ctx, {"talvoren://rdp/444444444"}));
    // The rdp link opens its session with `isRDP` set in the start object.
    ASSERT_NE(p.window(4), nullptr);
    EXPECT_TRUE(p.screen(4)->startObject()["isRDP"].toBool());
}

TEST(UriLinks, ABareLinkBringsTheMainWindowForward)
{
    Program p;
    ASSERT_TRUE(p.started);
    // Hiding the main window and unregistering it makes it inactive, so the check below passes
    // only if the bare link registers and shows it again.
    p.main->window()->hide();
    waitForTask(p.manager().unregisterActiveWindow(0));
    ASSERT_TRUE(handleUriLink(p.ctx(), {}, QStringLiteral("talvoren:///")));
    ASSERT_TRUE(spinUntil([&] { return p.manager().activeWindows().contains(0); }));
    EXPECT_TRUE(p.main->window()->isVisible());
    // A bare link opens no session window.
    EXPECT_EQ(p.host->running(1), nullptr);
}

TEST(UriLinks, TheStartingLinkAndArrivingLinksOpenSessionsWithoutLoggingPasswords)
{
    // Watching `send_url_scheme` records the links that are handed to the engine.
    Program p({}, wintest::kNeither, [](testsupport::EngineOverrides& o) { o.watch("send_url_scheme"); });
    ASSERT_TRUE(p.started);
    WindowContext& ctx = p.ctx();
    // The registry takes ownership through the `unique_ptr`; the test keeps the raw pointer to set
    // the starting link and emit signals.
    auto* source = new FakeLinkSource;
    ctx.registry().adopt(std::unique_ptr<UniLinkSource>(source));
    LogCapture log;
    // Turning on the debug category of the links makes their log lines reach the capture.
    QLoggingCategory::setFilterRules(QStringLiteral("ondaro.links.debug=true"));

    source->initial = QStringLiteral("talvoren://111111111?password=hunter22");
    EXPECT_TRUE(waitForTask(initUniLinks(ctx)));
    ASSERT_NE(p.window(1), nullptr);
    EXPECT_EQ(p.screen(1)->startObject()["password"].toString(), "hunter22");

    // By default `listenUniLinks` handles each arriving link here and opens its session.
    listenUniLinks(ctx);
    Q_EMIT source->linkReceived(QStringLiteral("talvoren://file-transfer/222222222?password=hunter22"));
    ASSERT_NE(p.window(2), nullptr);
    EXPECT_EQ(p.window(2)->context().launch().currentWindowType, WindowType::FileTransfer);
    // An empty link logs "uri is empty" and a failure logs its message; neither opens a window.
    Q_EMIT source->linkReceived(QString());
    Q_EMIT source->failed(QStringLiteral("broken"));
    QLoggingCategory::setFilterRules(QString());

    // The password value is masked as `***` in both the starting-link line and the received-link
    // line.
    EXPECT_EQ(log.startingWith("initialLink: talvoren://111111111?password=***").size(), 1);
    EXPECT_EQ(log.startingWith("A uri was received: talvoren://file-transfer/222222222?password=*** true").size(), 1);
    EXPECT_EQ(log.startingWith("uni listen error: uri is empty.").size(), 1);
    EXPECT_EQ(log.startingWith("uni links error: broken").size(), 1);
    // No captured line may contain the password text.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains("hunter22")) << line.toStdString();
    }

    // Without handling here, links go to the engine.
    auto* other = new FakeLinkSource;
    ctx.registry().adopt(std::unique_ptr<UniLinkSource>(other));
    // With `false`, arriving links are passed to the engine's `send_url_scheme` instead of opening
    // a window, so window 3 never runs.
    listenUniLinks(ctx, false);
    Q_EMIT other->linkReceived(QStringLiteral("talvoren://333333333"));
    // The hand-off to the engine completes on a later turn, so the test spins until the call shows
    // up.
    ASSERT_TRUE(spinUntil([&] { return !p.overrides.calls("send_url_scheme").empty(); }));
    EXPECT_EQ(p.overrides.calls("send_url_scheme")[0][0], "talvoren://333333333");
    EXPECT_EQ(p.host->running(3), nullptr);
}

TEST(UriLinks, AConnectArgumentHidesTheMainWindowAndOpensTheSession)
{
    // The program starts with a connect argument already in its command line.
    Program p({"--connect", "111111111"});
    ASSERT_TRUE(p.started);
    ASSERT_NE(p.window(1), nullptr);
    EXPECT_EQ(p.tabKeys(1), QStringList{"111111111"});
    // The connect argument leaves the main window hidden and not counted as active.
    EXPECT_FALSE(p.main->window()->isVisible());
    EXPECT_FALSE(p.manager().activeWindows().contains(0));
}
