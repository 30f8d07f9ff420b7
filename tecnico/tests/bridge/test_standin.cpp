// The real stand-in engine, loaded the way the program loads it.
#include <gtest/gtest.h>

#include <QLibrary>

#include "common/window_context.h"
#include "common/platform_model.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/native_model.h"
#include "wait_for.h"

using talvoren::EngineCallError;
using testsupport::waitForTask;

namespace {

// Fixture that opens the engine library once for the whole suite and gives each test a fresh
// engine API on its own window context.
class StandIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() { library = openEngineLibrary(); }
    static void TearDownTestSuite() { library.reset(); }

    void SetUp() override
    {
        // The API is built from symbols looked up in the shared library; api points into what
        // ctx.platformFFI() returned, so it is used only while ctx lives.
        api = &ctx.platformFFI().createEngineApi(talvoren::TalvorenWire::libraryLookup(library));
        // Clearing the library's test state before each test keeps injected failures, inline
        // posting and open streams from one test out of the next.
        hook<void (*)()>("test_reset")();
    }

    template <typename Fn>
    static Fn hook(const char* name)
    {
        // The cast is unchecked, so Fn must match the exported signature of the named hook.
        auto fn = reinterpret_cast<Fn>(library->resolve(name));
        // A missing symbol is reported with its name; EXPECT lets the test carry on rather than
        // stopping it.
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    // inline static, so the suite-wide handle needs no definition outside the class.
    static inline std::shared_ptr<QLibrary> library;
    WindowContext ctx{0, QStringLiteral("main")};
    talvoren::TalvorenImpl* api = nullptr;
};

} // namespace

TEST_F(StandIn, ExportsEveryFunctionOfTheTable)
{
    EXPECT_EQ(hook<int32_t (*)()>("test_function_count")(), 301);
}

TEST_F(StandIn, StartUpSequenceCompletes)
{
    waitForTask(api->cmInit());
    waitForTask(api->mainDeviceId("pc-1"));
    waitForTask(api->mainDeviceName("pc-1"));
    waitForTask(api->mainSetHomeDir());
    waitForTask(api->mainInit("/tmp/docs"));
}

TEST_F(StandIn, TranslateAndAppName)
{
    EXPECT_EQ(api->mainGetAppNameSync(), QStringLiteral("Ondaro-Tecnico"));
    EXPECT_EQ(api->translate("powered_by_me", "en"), QStringLiteral("Powered by Ondaro"));
    // An unknown key comes back unchanged, and an empty key gives a null QString.
    EXPECT_EQ(api->translate("no such key", "pt_BR"), QStringLiteral("no such key"));
    EXPECT_EQ(api->translate("", "en"), QString());
}

TEST_F(StandIn, InjectedFailuresAndInlinePosts)
{
    // Makes main_device_id fail with code DENIED and message "no"; the awaited call then throws
    // EngineCallError carrying both.
    hook<void (*)(const char*, const char*, const char*)>("test_fail_function")("main_device_id", "DENIED", "no");
    try {
        waitForTask(api->mainDeviceId("x"));
        FAIL() << "expected an error";
    } catch (const EngineCallError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("DENIED"));
        EXPECT_EQ(e.message(), QStringLiteral("no"));
    }
    // For the synchronous translate the code comes back as EXECUTE_SYNC, not the injected "X",
    // while the injected message is kept.
    hook<void (*)(const char*, const char*, const char*)>("test_fail_function")("translate", "X", "broken table");
    try {
        api->translate("a", "en");
        FAIL() << "expected an error";
    } catch (const EngineCallError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("EXECUTE_SYNC"));
        EXPECT_EQ(e.message(), QStringLiteral("broken table"));
    }
    hook<void (*)()>("test_reset")();

    // The task must still finish when posts run inline; the setting is turned off again before the
    // test ends.
    hook<void (*)(bool)>("test_set_inline_posts")(true);
    waitForTask(api->mainDeviceName("inline"));
    hook<void (*)(bool)>("test_set_inline_posts")(false);
}

TEST_F(StandIn, GlobalStreamEndsOnReset)
{
    auto gen = api->startGlobalEventStream("main");
    bool ended = false;
    // Named: the coroutine refers to the closure, which must outlive it.
    auto consume = [&]() -> QCoro::Task<void> {
        QCORO_FOREACH ([[maybe_unused]] const QString& item, gen) {
        }
        ended = true;
    };
    // consume runs until its first suspension and returns, so the test goes on while the loop
    // waits for items.
    consume();
    // The reset must end the stream, which lets the loop exit and set ended; spinUntil processes
    // events until then or its timeout.
    hook<void (*)()>("test_reset")();
    EXPECT_TRUE(testsupport::spinUntil([&] { return ended; }));
}
