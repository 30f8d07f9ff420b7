// Several windows of one process on the real stand-in engine: each has its own global stream,
// registry and fallback.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSysInfo>

#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "log_capture.h"
#include "common/platform_model.h"
#include "standin.h"
#include "wait_for.h"

using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

// One window and the events it received.
struct Window {
    // `seen` holds every event its handlers received, as compact JSON.
    std::unique_ptr<WindowContext> ctx;
    QStringList seen;
};

class Windows : public ::testing::Test {
protected:
    // StandIn keeps its state for the whole process, so each test starts from a reset.
    void SetUp() override { StandIn::reset(); }

    // The recorders capture the Window by reference. The Window lives on the heap so that
    // reference stays valid while the unique_ptr is moved. Each handler's id equals its event
    // name.
    std::unique_ptr<Window> open(int id, const char* kind)
    {
        auto w = std::make_unique<Window>();
        w->ctx = std::make_unique<WindowContext>(id, QString::fromLatin1(kind));
        waitForTask(w->ctx->platformFFI().init(QString::fromLatin1(kind)));
        for (const char* name : {"ping", "theme", "marker", "download-new-version", "update-me", "callback_query_onlines"}) {
            w->ctx->platformFFI().registerEventHandler(name, name, record(*w));
        }
        return w;
    }

    static PlatformFFI::EventHandler record(Window& w)
    {
        return [&w](QJsonObject e) -> QCoro::Task<void> {
            // QJsonObject keeps its keys sorted, so the compact text lists keys alphabetically,
            // for example {"dark":"dark","name":"theme"}.
            w.seen << QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact));
            co_return;
        };
    }

    // After the marker arrived, everything posted to that stream before it has been handled.
    static void settle(Window& w, const char* appType)
    {
        ASSERT_EQ(StandIn::postGlobalEvent(appType, R"({"name":"marker"})"), 1) << appType;
        const QString marker = QStringLiteral(R"({"name":"marker"})");
        ASSERT_TRUE(spinUntil([&] { return w.seen.contains(marker); })) << appType;
        w.seen.removeAll(marker);
    }
};

} // namespace

// Streams are listed in the order the windows were opened. Remote windows add their id to the
// name, so two remote windows get separate streams.
TEST_F(Windows, EachWindowGetsOnlyItsOwnEvents)
{
    auto main = open(0, "main");
    auto remote3 = open(3, "remote");
    auto remote5 = open(5, "remote");
    auto files = open(2, "file transfer");

    const QJsonObject state = StandIn::state();
    QStringList streams;
    for (const auto& s : state.value("global_streams").toArray()) {
        streams << s.toString();
    }
    EXPECT_EQ(streams, (QStringList{"main", "remote,3", "remote,5", "file transfer"}));
    const QString host = QSysInfo::machineHostName().isEmpty() ? QStringLiteral("unknown") : QSysInfo::machineHostName();
    EXPECT_EQ(state.value("device_id").toString(), host);
    EXPECT_TRUE(state.value("initialized").toBool());

    // Only the "remote,3" stream gets the ping. Settling every window makes sure no delivery is
    // still pending before the others are checked.
    EXPECT_EQ(StandIn::postGlobalEvent("remote,3", R"({"name":"ping"})"), 1);
    const std::pair<Window*, const char*> all[] = {
        {main.get(), "main"}, {remote3.get(), "remote,3"}, {remote5.get(), "remote,5"}, {files.get(), "file transfer"}};
    for (const auto& [w, type] : all) {
        settle(*w, type);
    }
    EXPECT_EQ(remote3->seen, QStringList{R"({"name":"ping"})"});
    EXPECT_TRUE(main->seen.isEmpty() && remote5->seen.isEmpty() && files->seen.isEmpty());

    // The theme the main window picks reaches every other window.
    remote3->seen.clear();
    // The theme set by the main window reaches every other window but not the main window itself.
    waitForTask(main->ctx->engine().mainChangeTheme("dark"));
    for (const auto& [w, type] : all) {
        settle(*w, type);
    }
    const QStringList theme{R"({"dark":"dark","name":"theme"})"};
    EXPECT_EQ(remote3->seen, theme);
    EXPECT_EQ(remote5->seen, theme);
    EXPECT_EQ(files->seen, theme);
    EXPECT_TRUE(main->seen.isEmpty());
}

// The remote window's fallback gets "peer_info". The main window has no fallback, so it drops the
// event silently without logging a decode failure.
TEST_F(Windows, UnhandledEventsReachTheWindowsFallbackOrAreDropped)
{
    auto main = open(0, "main");
    auto remote = open(3, "remote");
    remote->ctx->platformFFI().setEventCallback([&](QJsonObject e) -> QCoro::Task<void> {
        remote->seen << "fallback " + e.value("name").toString();
        co_return;
    });
    testsupport::LogCapture log("ondaro.platform");
    EXPECT_EQ(StandIn::postGlobalEvent("remote,3", R"({"name":"peer_info"})"), 1);
    EXPECT_EQ(StandIn::postGlobalEvent("main", R"({"name":"peer_info"})"), 1);
    settle(*remote, "remote,3");
    settle(*main, "main");
    EXPECT_EQ(remote->seen, QStringList{"fallback peer_info"});
    EXPECT_TRUE(main->seen.isEmpty());
    EXPECT_TRUE(log.startingWith("json.decode fail()").isEmpty());
}

TEST_F(Windows, TheConnectionManagerStartsItsEngineSide)
{
    auto cm = open(0, "cm");
    // Opening a "cm" window starts the connection manager on the engine side.
    EXPECT_TRUE(StandIn::state().value("cm_initialized").toBool());
    EXPECT_EQ(StandIn::postGlobalEvent("cm", R"({"name":"ping"})"), 1);
    settle(*cm, "cm");
    EXPECT_EQ(cm->seen, QStringList{R"({"name":"ping"})"});
}

// Starting a download sends a "download-new-version" event with an id to the main window. The
// progress under "download-data-<id>" is then read up to ten times, stopping once it is finished.
// Removing or cancelling the downloader makes the next read answer "error:Downloader not found".
TEST_F(Windows, UpdateDownloadsAndOnlineQueriesAnswerTheMainWindow)
{
    auto main = open(0, "main");
    auto remote = open(3, "remote");
    auto& api = main->ctx->engine();

    waitForTask(api.mainSetCommon("download-new-version", "https://example.com/ondaro.msi"));
    ASSERT_TRUE(spinUntil([&] { return !main->seen.isEmpty(); }));
    const QJsonObject started = QJsonDocument::fromJson(main->seen.takeFirst().toUtf8()).object();
    EXPECT_EQ(started.value("name").toString(), QStringLiteral("download-new-version"));
    const QString id = started.value("id").toString();
    ASSERT_FALSE(id.isEmpty());

    QJsonObject progress;
    qint64 last = -1;
    for (int read = 0; read < 10 && !progress.value("finished").toBool(); ++read) {
        progress = QJsonDocument::fromJson(api.mainGetCommonSync("download-data-" + id).toUtf8()).object();
        // downloaded_size must grow on every read and end equal to total_size.
        EXPECT_GT(progress.value("downloaded_size").toInteger(), last);
        last = progress.value("downloaded_size").toInteger();
        EXPECT_TRUE(progress.value("error").isNull());
    }
    EXPECT_TRUE(progress.value("finished").toBool());
    EXPECT_EQ(progress.value("downloaded_size").toInteger(), progress.value("total_size").toInteger());
    waitForTask(api.mainSetCommon("remove-downloader", id));
    EXPECT_EQ(api.mainGetCommonSync("download-data-" + id), QStringLiteral("error:Downloader not found"));

    // A cancelled download is gone at once.
    waitForTask(api.mainSetCommon("download-new-version", "https://example.com/ondaro.msi"));
    ASSERT_TRUE(spinUntil([&] { return !main->seen.isEmpty(); }));
    const QString second = QJsonDocument::fromJson(main->seen.takeFirst().toUtf8()).object().value("id").toString();
    // Each download gets a new id.
    EXPECT_NE(second, id);
    waitForTask(api.mainSetCommon("cancel-downloader", second));
    EXPECT_EQ(waitForTask(api.mainGetCommon("download-data-" + second)), QStringLiteral("error:Downloader not found"));

    waitForTask(api.mainSetCommon("update-me", "https://example.com/ondaro.msi"));
    // Although the remote window makes the query, its answer goes to the main window: no id is
    // online, so "offlines" lists both ids joined by a comma.
    waitForTask(remote->ctx->engine().queryOnlines({"111", "222"}));
    settle(*main, "main");
    settle(*remote, "remote,3");
    EXPECT_EQ(main->seen, (QStringList{R"({"name":"update-me"})",
                                       R"({"name":"callback_query_onlines","offlines":"111,222","onlines":""})"}));
    EXPECT_TRUE(remote->seen.isEmpty());
}
