// The platform object's start-up and frame access, against a programmable engine.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSysInfo>

#include <cstdlib>

#include "common/window_context.h"
#include "fake_engine.h"
#include "log_capture.h"
#include "common/platform_model.h"
#include "wait_for.h"

using testsupport::FakeEngine;
using testsupport::LogCapture;
using testsupport::waitForTask;

namespace {

// An empty host name becomes "unknown", which is the value init() also reports when device
// information cannot be read.
std::string hostName()
{
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? "unknown" : host.toStdString();
}

// This is the directory init() is expected to pass as the first argument of wire_main_init.
std::string documentsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

using Calls = std::vector<std::string>;
using Texts = std::vector<std::vector<std::string>>;

// A window whose engine is the fake; the build number comes from the environment.
class Startup : public ::testing::Test {
protected:
    // A known build number lets the tests compare windowsBuildNumber(). TearDown clears it because
    // the environment is shared by the whole process.
    void SetUp() override { qputenv("ONDARO_WINDOWS_BUILD", "22631"); }
    void TearDown() override { qunsetenv("ONDARO_WINDOWS_BUILD"); }

    // The opener captures fake by reference, so the fake must outlive the context's use of it.
    // Each test declares the fake first.
    static void useFake(WindowContext& ctx, FakeEngine& fake)
    {
        ctx.platformFFI().setLibraryOpener([&fake] { return fake.lookup(); });
    }
};

// These counters let a test check that every allocation of the session id text has a matching
// release.
int g_allocations = 0;
int g_releases = 0;
void* countingAllocate(size_t n)
{
    ++g_allocations;
    return std::malloc(n);
}
void countingRelease(void* p)
{
    ++g_releases;
    std::free(p);
}

} // namespace

// init() starts the global stream, calls wire_cm_init only for "cm", then sends the device id, the
// device name, an empty home dir, and the documents dir with an empty text to wire_main_init. A
// remote window's stream name adds its id ("remote,3"); other kinds use the kind alone.
TEST_F(Startup, EveryWindowKindRunsTheSequence)
{
    struct Case {
        const char* name;
        int windowId;
        const char* kind;
        const char* stream;
        bool cm;
    };
    // The install launch starts as "main" too.
    const Case cases[] = {
        {"main window and install launch", 0, "main", "main", false},
        {"connection manager", 0, "cm", "cm", true},
        {"remote-desktop window 3", 3, "remote", "remote,3", false},
        {"file-transfer window 2", 2, "file transfer", "file transfer", false},
        {"camera window 4", 4, "view camera", "view camera", false},
        {"port-forward window 5", 5, "port forward", "port forward", false},
        {"terminal window 6", 6, "terminal", "terminal", false},
    };
    const std::string host = hostName();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine fake;
        fake.autoAnswer = true;
        WindowContext ctx(c.windowId, c.kind);
        useFake(ctx, fake);
        LogCapture log("ondaro.platform");
        waitForTask(ctx.platformFFI().init(c.kind));

        Calls calls = {"wire_start_global_event_stream"};
        if (c.cm) {
            calls.push_back("wire_cm_init");
        }
        calls.insert(calls.end(), {"wire_main_device_id", "wire_main_device_name", "wire_main_set_home_dir",
                                   "wire_main_init"});
        EXPECT_EQ(fake.calls, calls);
        // The expected text arguments are the same five lists whether or not wire_cm_init was
        // called.
        EXPECT_EQ(fake.textArgs, (Texts{{c.stream}, {host}, {host}, {""}, {documentsDir(), ""}}));
        EXPECT_EQ(ctx.platformFFI().appType(), QString::fromLatin1(c.kind));
        EXPECT_EQ(ctx.platformFFI().documentsDir().toStdString(), documentsDir());
        EXPECT_EQ(ctx.windowsBuildNumber(), 22631u);
        EXPECT_EQ(ctx.appVersion(), PlatformFFI::getVersion());
        EXPECT_TRUE(ctx.platformFFI().hasFfiBind());
        EXPECT_NE(ctx.platformFFI().rgbaFetcher(), nullptr);
        EXPECT_EQ(log.lines().value(0).toStdString(), std::string("initializing FFI ") + c.kind);
        EXPECT_EQ(log.startingWith("_appType:").value(0).toStdString(),
                  std::string("_appType:") + c.kind + ",info1-id:" + host + ",info2-name:" + host +
                      ",dir:" + documentsDir());
    }
    // The version is three dot-separated numbers, for example "1.2.3".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(PlatformFFI::getVersion()).hasMatch());
}

// Failures inside the guarded block are logged as "initialize failed: EngineCallError(code,
// message, null)". init() does not throw, the remaining calls are skipped, and appVersion is still
// set.
TEST_F(Startup, AFailureInTheGuardedBlockSkipsTheRestButSetsTheVersion)
{
    struct Case {
        const char* name;
        const char* kind;
        std::function<void(FakeEngine&)> arrange;
        Calls calls;
        bool hasEngineApi;
        const char* logged;
    };
    // A missing session_get_rgba symbol fails before any engine call and leaves no engine API
    // object. A refused call stops the sequence right after it.
    const Case cases[] = {
        {"no frame function: no engine API object", "main",
         [](FakeEngine& f) { f.missing.insert("session_get_rgba"); }, {}, false,
         "initialize failed: EngineCallError(INVALID_ARGUMENT, Failed to lookup symbol 'session_get_rgba', null)"},
        {"the device id is refused", "main",
         [](FakeEngine& f) { f.answers["wire_main_device_id"] = testsupport::failure("DENIED", "no device"); },
         {"wire_start_global_event_stream", "wire_main_device_id"}, true,
         "initialize failed: EngineCallError(DENIED, no device, null)"},
        {"the connection manager cannot start", "cm",
         [](FakeEngine& f) { f.answers["wire_cm_init"] = testsupport::failure("CM", "busy"); },
         {"wire_start_global_event_stream", "wire_cm_init"}, true, "initialize failed: EngineCallError(CM, busy, null)"},
        {"main_init fails last", "main",
         [](FakeEngine& f) { f.answers["wire_main_init"] = testsupport::failure("IO", "read-only"); },
         {"wire_start_global_event_stream", "wire_main_device_id", "wire_main_device_name", "wire_main_set_home_dir",
          "wire_main_init"},
         true, "initialize failed: EngineCallError(IO, read-only, null)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine fake;
        fake.autoAnswer = true;
        // The arrangement runs before init(). An entry in `answers` overrides autoAnswer for that
        // name, and a name in `missing` makes the lookup fail.
        c.arrange(fake);
        WindowContext ctx(0, c.kind);
        useFake(ctx, fake);
        LogCapture log("ondaro.platform");
        EXPECT_NO_THROW(waitForTask(ctx.platformFFI().init(c.kind)));
        EXPECT_EQ(fake.calls, c.calls);
        EXPECT_EQ(ctx.platformFFI().hasFfiBind(), c.hasEngineApi);
        EXPECT_EQ(log.startingWith(QStringLiteral("initialize failed: ")), QStringList{QString::fromLatin1(c.logged)});
        EXPECT_EQ(ctx.appVersion(), PlatformFFI::getVersion());
    }
}

// An unparseable build number is logged on its own. The device id and name fall back to "unknown",
// and start-up goes on without "initialize failed".
TEST_F(Startup, WithoutDeviceInformationTheComputerIsUnknown)
{
    qputenv("ONDARO_WINDOWS_BUILD", "abc");
    FakeEngine fake;
    fake.autoAnswer = true;
    WindowContext ctx(0, "main");
    useFake(ctx, fake);
    LogCapture log("ondaro.platform");
    waitForTask(ctx.platformFFI().init("main"));
    EXPECT_EQ(log.startingWith(QStringLiteral("get windows device info failed: ")),
              QStringList{QStringLiteral("get windows device info failed: ONDARO_WINDOWS_BUILD is not a build number: abc")});
    EXPECT_EQ(fake.textArgs, (Texts{{"main"}, {"unknown"}, {"unknown"}, {""}, {documentsDir(), ""}}));
    EXPECT_TRUE(log.startingWith(QStringLiteral("initialize failed")).isEmpty());
}

// Unlike failures in the guarded block, an opener error escapes init() unchanged. Nothing is
// logged, no engine API exists, and appVersion stays empty.
TEST_F(Startup, ALibraryThatCannotBeOpenedStopsTheWindow)
{
    WindowContext ctx(0, "main");
    ctx.platformFFI().setLibraryOpener([]() -> talvoren::TalvorenWire::Lookup {
        throw std::runtime_error("libdazavozovaz.so: cannot open shared object file");
    });
    LogCapture log("ondaro.platform");
    try {
        waitForTask(ctx.platformFFI().init("main"));
        FAIL() << "expected an error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "libdazavozovaz.so: cannot open shared object file");
    }
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_FALSE(ctx.platformFFI().hasFfiBind());
    EXPECT_EQ(ctx.appVersion(), QString());
}

// engine() and translate() throw std::logic_error before init(), but handlers can already be
// registered.
TEST_F(Startup, BeforeInitOnlyTheRegistryWorks)
{
    WindowContext ctx(0, "main");
    try {
        ctx.engine();
        FAIL() << "expected an error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Field '_ffiBind' has not been initialized.");
    }
    EXPECT_THROW(ctx.platformFFI().translate("Close", "en"), std::logic_error);
    EXPECT_TRUE(ctx.platformFFI().registerEventHandler("theme", "theme", [](QJsonObject) -> QCoro::Task<void> {
        co_return;
    }));
}

// Each getRgba after init() allocates the session id text with the C allocator and releases it
// whether or not a frame came back. The id is sent lower-case without braces.
TEST_F(Startup, FramesAreReadInPlaceAndTheIdTextIsAlwaysFreed)
{
    FakeEngine fake;
    fake.autoAnswer = true;
    WindowContext ctx(0, "remote");
    useFake(ctx, fake);
    auto& platform = ctx.platformFFI();
    platform.setCAllocator({&countingAllocate, &countingRelease});
    g_allocations = g_releases = 0;
    const QUuid session = QUuid::fromString(QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"));

    // No frame function yet: nothing is allocated and the engine is not asked.
    EXPECT_FALSE(platform.getRgba(session, 0, 16).has_value());
    EXPECT_EQ(g_allocations, 0);
    EXPECT_TRUE(fake.rgbaIds.empty());

    waitForTask(platform.init("remote"));
    // Calls made during init() are cleared, so sizeArgs covers only the frame calls below.
    fake.sizeArgs.clear();
    EXPECT_FALSE(platform.getRgba(session, 1, 16).has_value());
    EXPECT_EQ(fake.rgbaIds, std::vector<std::string>{"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"});
    EXPECT_EQ(g_allocations, 1);
    EXPECT_EQ(g_releases, 1);

    const uint8_t frame[16] = {1, 2, 3};
    fake.rgbaFrame = frame;
    const auto view = platform.getRgba(session, 2, sizeof frame);
    ASSERT_TRUE(view.has_value());
    // The view points at the fake's buffer, and its size is the one requested.
    EXPECT_EQ(view->data(), frame) << "the bytes are not copied";
    EXPECT_EQ(view->size(), sizeof frame);
    EXPECT_EQ(g_allocations, 2);
    EXPECT_EQ(g_releases, 2);

    // Each synchronous call gets the reply staged just before it: a two-item list whose first item
    // is the result (4096 for the size, null for calls that return nothing).
    fake.nextSyncReturn = dz::Value(dz::Value::List{dz::Value::uint64(4096), dz::Value(true)}).toWire();
    EXPECT_EQ(platform.getRgbaSize(session, 2), 4096u);
    fake.nextSyncReturn = dz::Value(dz::Value::List{dz::Value(), dz::Value(true)}).toWire();
    platform.nextRgba(session, 2);
    fake.nextSyncReturn = dz::Value(dz::Value::List{dz::Value(), dz::Value(true)}).toWire();
    platform.registerPixelbufferTexture(session, 1, 0x1234);
    fake.nextSyncReturn = dz::Value(dz::Value::List{dz::Value(), dz::Value(true)}).toWire();
    platform.registerGpuTexture(session, 0, 0);
    // The number lists, in order: display 1 and 2 from the two getRgba calls, then 2 for the size
    // and next-frame calls, then (1, 0x1234) and (0, 0) for the two texture registrations.
    EXPECT_EQ(fake.sizeArgs, (std::vector<std::vector<uint64_t>>{{1}, {2}, {2}, {2}, {1, 0x1234}, {0, 0}}));
    // Every UUID argument carries the session's RFC 4122 bytes.
    for (const auto& id : fake.uuidArgs) {
        EXPECT_EQ(id, session.toRfc4122());
    }
}

// Without init(), invokeMethod answers false, but not synchronously: `done` is still false after
// run() starts and becomes true only once the event loop has spun.
TEST_F(Startup, InvokeMethodAnswersFalseOnALaterTurn)
{
    WindowContext ctx(0, "main");
    bool done = false;
    bool answer = true;
    auto task = ctx.platformFFI().invokeMethod(QStringLiteral("bumpMouse"), QVariantMap{{QStringLiteral("dx"), 1}});
    auto run = [&]() -> QCoro::Task<void> {
        answer = co_await task;
        done = true;
    };
    run();
    EXPECT_FALSE(done);
    EXPECT_TRUE(testsupport::spinUntil([&] { return done; }));
    EXPECT_FALSE(answer);
}
