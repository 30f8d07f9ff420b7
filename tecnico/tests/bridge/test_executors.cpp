/*
 * Tests the engine API object's asynchronous calls, event streams and synchronous calls against a
 * FakeEngine that records arguments, lookups and ports. Each test creates a WindowContext and
 * obtains the API object from its platform layer, which hands the fake a post function once. An
 * asynchronous call opens a port on the fake; the test posts one message to it (success, failure
 * or end of stream) and waits for the task. A stream opens its port only when first awaited and
 * takes items until it ends or fails. Further tests pin port lifetime, delivery order across
 * threads, the per-port queue bound, missing exports, freeing of synchronous results and argument
 * encoding.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroAsyncGenerator>

#include <future>
#include <thread>

#include "common/window_context.h"
#include "common/platform_model.h"
#include "fake_engine.h"
#include "generated_bridge/port_registry.h"
#include "generated_bridge/talvoren_impl.h"
#include "wait_for.h"

using talvoren::EngineCallError;
using testsupport::FakeEngine;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

class Executors : public ::testing::Test {
protected:
    // Declared before `ctx`, so it is destroyed after it: the window context is torn down while
    // the fake engine it was given still exists.
    FakeEngine fake;
    // Window id 0 named "main"; tests that need a second window use id 1.
    WindowContext ctx{0, QStringLiteral("main")};
    // Set from a reference returned by createEngineApi; the fixture only points at it and never
    // deletes it.
    talvoren::TalvorenImpl* api = nullptr;

    // Runs once per test; a second creation for the same window throws, as the refusal test shows.
    void SetUp() override { api = &ctx.platformFFI().createEngineApi(fake.lookup()); }

    // Ports are appended in call order, so this is the port of the most recent call.
    int64_t lastPort() const { return fake.ports.back(); }

    // The result of an asynchronous call after the engine posted `message` to it.
    template <typename T>
    T answer(QCoro::Task<T> task, const dz::Value& message)
    {
        // `post` returns whether the port took the message; false means it was already closed or
        // unknown.
        EXPECT_TRUE(fake.post(lastPort(), message));
        return waitForTask(std::move(task));
    }

    // Formats an EngineCallError as "code: message" so table cases can compare one string; no
    // error gives "no error".
    static std::string codeOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const EngineCallError& e) {
            return e.code().toStdString() + ": " + e.message().toStdString();
        }
        return "no error";
    }
};

} // namespace

TEST_F(Executors, StartUpHandsTheEngineItsDeliveryFunction)
{
    // The delivery function is stored exactly once, when the API object is created in SetUp.
    EXPECT_EQ(fake.storePostCalls, 1);
    EXPECT_NE(fake.postFn, nullptr);
}

TEST_F(Executors, SecondEngineApiObjectForTheSameWindowIsRefused)
{
    // The refused second creation must not store the post function again; a different window can
    // still create its own.
    EXPECT_THROW(ctx.platformFFI().createEngineApi(fake.lookup()), std::logic_error);
    EXPECT_EQ(fake.storePostCalls, 1);
    WindowContext other(1, QStringLiteral("remote"));
    EXPECT_NO_THROW(other.platformFFI().createEngineApi(fake.lookup()));
}

TEST_F(Executors, AsynchronousActions)
{
    EXPECT_EQ(answer(api->mainGetOption("k"), testsupport::ok(dz::Value("v"))), QStringLiteral("v"));
    EXPECT_EQ(fake.textArgs.back(), std::vector<std::string>{"k"});

    struct Case {
        const char* name;
        dz::Value message;
        std::string expected;
    };
    // Each case maps one message to the error text it must produce, code first.
    const std::vector<Case> cases = {
        {"failure keeps code and message", testsupport::failure("E1", "went wrong", dz::Value("d")), "E1: went wrong"},
        {"end of stream", testsupport::endOfStream(), "STREAM_ENDED: main_get_option ended without a result"},
        {"unknown action", dz::Value(dz::Value::List{dz::Value(int32_t(7)), dz::Value("x")}),
         "UNSUPPORTED_MESSAGE: Unsupported message, action=7 raw=[7, x]"},
        {"not a list", dz::Value("plain"), "TYPE_ERROR: main_get_option: expected a list message, got text"},
        {"success of the wrong kind", testsupport::ok(dz::Value(int32_t(3))),
         "TYPE_ERROR: main_get_option: expected text, got int32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh call per case, because each port accepts only one message.
        auto task = api->mainGetOption("k");
        EXPECT_EQ(codeOf([&] { answer(std::move(task), c.message); }), c.expected);
    }
}

TEST_F(Executors, FailureDetailsReachTheCaller)
{
    auto task = api->mainGetOption("k");
    // The failure's details are a one-element list, which reaches the caller as a QVariantList.
    fake.post(lastPort(), testsupport::failure("E", "m", dz::Value(dz::Value::List{dz::Value(int32_t(1))})));
    try {
        waitForTask(std::move(task));
        FAIL() << "expected an error";
    } catch (const EngineCallError& e) {
        EXPECT_EQ(e.details().toList(), QVariantList{1});
        EXPECT_EQ(e.toString(), QStringLiteral("EngineCallError(E, m, [1])"));
    }
}

TEST_F(Executors, AsynchronousPortAcceptsOneMessageOnly)
{
    auto task = api->mainIsUsingPublicServer();
    const int64_t port = lastPort();
    // The first post is taken and the port closes at once, so a second post is refused both before
    // and after the task is read.
    EXPECT_TRUE(fake.post(port, testsupport::ok(dz::Value(true))));
    EXPECT_FALSE(fake.post(port, testsupport::ok(dz::Value(false))));
    EXPECT_TRUE(waitForTask(std::move(task)));
    EXPECT_FALSE(fake.post(port, testsupport::ok(dz::Value(false))));
}

TEST_F(Executors, ResultKinds)
{
    // Results decode to the call's own type: a text list, a double, an int64 compared as unsigned
    // 3u, and nothing for cmInit.
    EXPECT_EQ(answer(api->mainGetFav(), testsupport::ok(dz::Value(dz::Value::List{dz::Value("a")}))), QStringList{"a"});
    EXPECT_DOUBLE_EQ(answer(api->mainGetMouseTime(), testsupport::ok(dz::Value(1.5))), 1.5);
    EXPECT_EQ(answer(api->cmGetClientsLength(), testsupport::ok(dz::Value(int64_t(3)))), 3u);
    // The post comes before the `co_await`; the result is held until the task is awaited.
    waitForTask([&]() -> QCoro::Task<void> {
        auto t = api->cmInit();
        fake.post(lastPort(), testsupport::ok(dz::Value()));
        co_await t;
    }());
}

TEST_F(Executors, NoCallerIsResumedInsideThePost)
{
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await api->cmInit();
        done = true;
    };
    run();
    // `post` succeeds but only queues the delivery, so the caller cannot have resumed yet.
    ASSERT_TRUE(fake.post(lastPort(), testsupport::ok(dz::Value())));
    EXPECT_FALSE(done) << "the delivery is queued to the window's thread";
    // The caller resumes only once queued events get to run.
    EXPECT_TRUE(spinUntil([&] { return done; }));
}

TEST_F(Executors, PostsFromAnotherThreadArriveInOrder)
{
    auto gen = api->startGlobalEventStream("main");
    QStringList seen;
    bool ended = false;
    auto reader = [&]() -> QCoro::Task<void> {
        QCORO_FOREACH (const QString& item, gen) {
            seen << item;
        }
        ended = true;
    };
    reader();
    // `reader()` runs up to its first await, which starts the native call, so the port exists once
    // it returns.
    ASSERT_FALSE(fake.ports.empty()) << "the native call starts when the stream is first awaited";
    const int64_t port = lastPort();
    // Fifty posts from a worker thread, then two from this thread; order must hold across the
    // thread switch.
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            fake.post(port, testsupport::ok(dz::Value(std::to_string(i))));
        }
    });
    worker.join();
    fake.post(port, testsupport::ok(dz::Value("inline")));
    fake.post(port, testsupport::endOfStream());
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    // 50 worker items plus "inline" give 51; the end-of-stream message adds no item.
    ASSERT_EQ(seen.size(), 51);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(seen[i], QString::number(i));
    }
    EXPECT_EQ(seen.last(), QStringLiteral("inline"));
}

// A window busy elsewhere (inside an engine call, say) takes nothing: the engine's posts to a
// full port wait once for it, not once each, and all arrive in order once it reads again.
TEST_F(Executors, AWindowThatTakesNothingHoldsUpAFullPortOnlyOnce)
{
    auto gen = api->startGlobalEventStream("main");
    QStringList seen;
    bool ended = false;
    auto reader = [&]() -> QCoro::Task<void> {
        QCORO_FOREACH (const QString& item, gen) {
            seen << item;
        }
        ended = true;
    };
    reader();
    ASSERT_FALSE(fake.ports.empty());
    const int64_t port = lastPort();
    // Twenty posts more than one port may hold queued, so the worker must pass the bound while
    // this thread runs no events.
    const int total = static_cast<int>(talvoren::PortRegistry::kMaxQueuedPerPort) + 20;
    std::promise<void> posted;
    std::thread worker([&] {
        for (int i = 0; i < total; ++i) {
            fake.post(port, testsupport::ok(dz::Value(std::to_string(i))));
        }
        posted.set_value();
    });
    // This thread runs no events meanwhile. Waiting its turn, each of the 20 posts past the
    // bound would hold the engine for the whole wait, seconds in all.
    const bool done = posted.get_future().wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    worker.join();
    EXPECT_TRUE(done) << "the posts past the bound waited once each";
    fake.post(port, testsupport::endOfStream());
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    // Every item arrives in order, including those posted past the bound: none is dropped.
    ASSERT_EQ(seen.size(), total);
    for (int i = 0; i < total; ++i) {
        EXPECT_EQ(seen[i], QString::number(i));
    }
}

TEST_F(Executors, StreamStartsAtFirstAwaitAndEndsWithoutItems)
{
    auto gen = api->startGlobalEventStream("main");
    EXPECT_TRUE(fake.ports.empty()) << "arguments are encoded, but nothing is called yet";
    int items = 0;
    bool ended = false;
    auto reader = [&]() -> QCoro::Task<void> {
        QCORO_FOREACH ([[maybe_unused]] const QString& item, gen) {
            ++items;
        }
        ended = true;
    };
    reader();
    // Exactly one port after the first await, and the stream's argument has been encoded as text.
    ASSERT_EQ(fake.ports.size(), 1u);
    EXPECT_EQ(fake.textArgs.back(), std::vector<std::string>{"main"});
    fake.post(lastPort(), testsupport::endOfStream());
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    EXPECT_EQ(items, 0);
    // After end of stream the port is closed, so a late item is refused.
    EXPECT_FALSE(fake.post(lastPort(), testsupport::ok(dz::Value("late"))));
}

TEST_F(Executors, StreamFailureEndsTheStreamWithTheError)
{
    auto gen = api->startGlobalEventStream("main");
    std::string error;
    QStringList seen;
    auto reader = [&]() -> QCoro::Task<void> {
        try {
            QCORO_FOREACH (const QString& item, gen) {
                seen << item;
            }
        } catch (const EngineCallError& e) {
            error = e.code().toStdString();
        }
    };
    reader();
    fake.post(lastPort(), testsupport::ok(dz::Value("one")));
    // The item before the failure is still delivered; the failure then ends the loop by throwing.
    fake.post(lastPort(), testsupport::failure("BROKEN", "gone"));
    ASSERT_TRUE(spinUntil([&] { return !error.empty(); }));
    EXPECT_EQ(error, "BROKEN");
    EXPECT_EQ(seen, QStringList{"one"});
}

TEST_F(Executors, DroppedStreamClosesItsPort)
{
    int64_t port = 0;
    {
        auto gen = api->startGlobalEventStream("main");
        bool gotFirst = false;
        auto first = [&]() -> QCoro::Task<void> {
            // Waits only for the first item; leaving the block drops the stream while its port is
            // still open.
            co_await gen.begin();
            gotFirst = true;
        };
        first();
        port = lastPort();
        EXPECT_TRUE(fake.post(port, testsupport::ok(dz::Value("x"))));
        ASSERT_TRUE(spinUntil([&] { return gotFirst; }));
    }
    // Dropping the stream closed its port, so later posts are refused.
    EXPECT_FALSE(fake.post(port, testsupport::ok(dz::Value("after drop"))));
}

TEST_F(Executors, PortsOfAGoneEngineApiObjectAreClosed)
{
    // A call still pending when its window goes must not leave a port through which the engine
    // could still post to the window's freed objects.
    int64_t asyncPort = 0;
    {
        // A second window with its own API object, created and destroyed inside this block.
        WindowContext other(1, QStringLiteral("remote"));
        auto& otherApi = other.platformFFI().createEngineApi(fake.lookup());
        auto pending = otherApi.mainGetOption("k");
        asyncPort = lastPort();
        ASSERT_TRUE(talvoren::PortRegistry::instance().isOpen(asyncPort));
    }
    // Once the pending task and its window leave the block, the port is closed in the registry and
    // refuses posts.
    EXPECT_FALSE(talvoren::PortRegistry::instance().isOpen(asyncPort));
    EXPECT_FALSE(fake.post(asyncPort, testsupport::ok(dz::Value("late"))));
    EXPECT_EQ(answer(api->mainGetOption("k"), testsupport::ok(dz::Value("v"))), QStringLiteral("v"))
        << "the other window's ports stay open";
}

namespace {

// What a caller waiting on the engine leaves behind: it reports how its wait ended, and its frame
// holds `alive`, so the frame is known to be freed once `alive` expires.
QCoro::Task<void> awaitOption(talvoren::TalvorenImpl& api, [[maybe_unused]] std::shared_ptr<int> alive,
                            std::shared_ptr<std::string> ended)
{
    // Records the result text or the error as "code: message", so the test can tell how the wait
    // ended.
    try {
        *ended = (co_await api.mainGetOption("k")).toStdString();
    } catch (const EngineCallError& e) {
        *ended = e.code().toStdString() + ": " + e.message().toStdString();
    }
}

// Records "end" when the stream ends with no item, the first item's text, or the error as "code:
// message".
QCoro::Task<void> awaitFirstEvent(talvoren::TalvorenImpl& api, [[maybe_unused]] std::shared_ptr<int> alive,
                                std::shared_ptr<std::string> ended)
{
    auto events = api.startGlobalEventStream("main");
    try {
        auto it = co_await events.begin();
        *ended = it == events.end() ? "end" : (*it).toStdString();
    } catch (const EngineCallError& e) {
        *ended = e.code().toStdString() + ": " + e.message().toStdString();
    }
}

} // namespace

TEST_F(Executors, CallsPendingWhenTheirEngineApiObjectGoesFailOnALaterTurnAndFreeTheirFrames)
{
    struct Case {
        const char* name;
        QCoro::Task<void> (*caller)(talvoren::TalvorenImpl&, std::shared_ptr<int>, std::shared_ptr<std::string>);
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"call", awaitOption, "STREAM_ENDED: main_get_option: the engine API object is gone"},
        {"stream", awaitFirstEvent, "STREAM_ENDED: start_global_event_stream: the engine API object is gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `alive` moves into the coroutine frame; the weak pointer expires only when that frame is
        // freed.
        auto alive = std::make_shared<int>(0);
        const std::weak_ptr<int> frame = alive;
        auto ended = std::make_shared<std::string>("still waiting");
        {
            WindowContext other(1, QStringLiteral("remote"));
            auto& otherApi = other.platformFFI().createEngineApi(fake.lookup());
            // Nobody keeps the task: only the wait on the engine keeps the frames.
            (void)c.caller(otherApi, std::move(alive), ended);
            // With the window still present, the pending engine call keeps the frame alive.
            ASSERT_FALSE(frame.expired());
        }
        // Not inside the destruction that closed the port: the callers' objects may be half gone there.
        EXPECT_EQ(*ended, "still waiting");
        // The frames are freed on a later turn of the event loop, after the window is gone.
        ASSERT_TRUE(spinUntil([&] { return frame.expired(); })) << "the waiting frames were never freed";
        // Each pending wait fails with STREAM_ENDED, naming its call and that the API object is
        // gone.
        EXPECT_EQ(*ended, c.expected);
    }
}

TEST_F(Executors, MissingExportFailsOnlyItsCallsAndIsLookedUpAgain)
{
    // Makes the fake's symbol lookup fail for this one export.
    fake.missing.insert("wire_main_get_option");
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // Raised at once, before a pending result exists, and before anything is allocated.
        EXPECT_EQ(codeOf([&] { (void)api->mainGetOption("k"); }),
                  "INVALID_ARGUMENT: Failed to lookup symbol 'wire_main_get_option'");
    }
    // Two calls gave two lookups: a failed lookup is not remembered, so each call tries again.
    EXPECT_EQ(fake.lookups["wire_main_get_option"], 2);
    // The list allocation export was never looked up, matching the failure being raised before
    // encoding starts.
    EXPECT_EQ(fake.lookups["new_uint_8_list_0"], 0);

    // Other exports keep working while one is missing.
    EXPECT_EQ(answer(api->mainGetCommon("k"), testsupport::ok(dz::Value("still works"))), QStringLiteral("still works"));

    fake.missing.remove("wire_main_get_option");
    // With the export back, the next call looks it up again and succeeds.
    EXPECT_EQ(answer(api->mainGetOption("k"), testsupport::ok(dz::Value("back"))), QStringLiteral("back"));

    fake.missing.insert("wire_translate");
    // A synchronous call with a missing export fails with EXECUTE_SYNC_ABORT; 18 is the length of
    // that code.
    EXPECT_EQ(codeOf([&] { api->translate("a", "b"); }).substr(0, 18), "EXECUTE_SYNC_ABORT");
    EXPECT_EQ(fake.freedSyncReturns, 0) << "nothing is freed when the call itself failed";

    // For a stream, the missing export is noticed only when the stream is first awaited, not when
    // it is created.
    fake.missing.insert("wire_start_global_event_stream");
    auto gen = api->startGlobalEventStream("main");
    std::string error;
    auto consume = [&]() -> QCoro::Task<void> {
        try {
            co_await gen.begin();
        } catch (const EngineCallError& e) {
            error = e.code().toStdString();
        }
    };
    consume();
    // Checked straight after `consume()` returns, so the lookup failure is raised during the first
    // await without waiting for the event loop.
    EXPECT_EQ(error, "INVALID_ARGUMENT");
}

TEST_F(Executors, SynchronousCallsDecodeAndAlwaysFree)
{
    // A synchronous result is a [value, ok] pair; the fake hands back this record and counts how
    // often it is freed.
    fake.nextSyncReturn = dz::Value(dz::Value::List{dz::Value("Ondaro"), dz::Value(true)}).toWire();
    EXPECT_EQ(api->mainGetAppNameSync(), QStringLiteral("Ondaro"));
    EXPECT_EQ(fake.freedSyncReturns, 1);

    struct Case {
        const char* name;
        dz::Value record;
        std::string expected;
    };
    // ok = false gives EXECUTE_SYNC with the value as message; a wrong value kind or a record that
    // is not a pair gives EXECUTE_SYNC_ABORT.
    const std::vector<Case> cases = {
        {"engine error", dz::Value(dz::Value::List{dz::Value("no such key"), dz::Value(false)}),
         "EXECUTE_SYNC: no such key"},
        {"wrong result kind", dz::Value(dz::Value::List{dz::Value(int32_t(1)), dz::Value(true)}),
         "EXECUTE_SYNC_ABORT: expected text, got int32"},
        {"not a pair", dz::Value("plain"), "EXECUTE_SYNC_ABORT: expected [value, ok], got plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must free exactly the record it was handed, once, even when decoding throws.
        const int before = fake.freedSyncReturns;
        dz_value* raw = c.record.toWire();
        fake.nextSyncReturn = raw;
        EXPECT_EQ(codeOf([&] { api->translate("k", "en"); }), c.expected);
        EXPECT_EQ(fake.freedSyncReturns, before + 1);
        EXPECT_EQ(fake.lastFreed, raw);
    }
}

TEST_F(Executors, SynchronousResultKinds)
{
    // [true, true] decodes as a bool; [12, true] as the texture key 12.
    fake.nextSyncReturn = dz::Value(dz::Value::List{dz::Value(true), dz::Value(true)}).toWire();
    EXPECT_TRUE(api->isOutgoingOnly());
    fake.nextSyncReturn = dz::Value(dz::Value::List{dz::Value(int64_t(12)), dz::Value(true)}).toWire();
    EXPECT_EQ(api->getNextTextureKey(), 12);
}

TEST_F(Executors, Encoders)
{
    // Absent optional text is a null record; an empty text a record of length 0.
    (void)api->mainHttpRequest("https://x", "GET", std::nullopt, "");
    ASSERT_EQ(fake.optTextWasNull.size(), 1u);
    EXPECT_TRUE(fake.optTextWasNull.back());
    (void)api->mainHttpRequest("https://x", "POST", QString(), "{}");
    EXPECT_FALSE(fake.optTextWasNull.back());
    EXPECT_EQ(fake.textArgs.back(), (std::vector<std::string>{"https://x", "POST", "", "{}"}));

    (void)api->mainStoreFav({});
    // An empty list is passed as a list with no elements.
    EXPECT_TRUE(fake.listArgs.back().empty());
    (void)api->mainStoreFav({"a", "ü"});
    // Text is encoded as UTF-8: "ü" becomes the two bytes C3 BC.
    EXPECT_EQ(fake.listArgs.back(), (std::vector<std::string>{"a", "\xc3\xbc"}));

    const QUuid id = QUuid::fromString(QStringLiteral("00112233-4455-6677-8899-aabbccddeeff"));
    (void)api->sessionSwitchDisplay(id, {0, 2});
    // The UUID is passed as 16 bytes in the order of its text form.
    EXPECT_EQ(fake.uuidArgs.back().toHex(), QByteArray("00112233445566778899aabbccddeeff"));
    // The display list is passed as int32 values in order.
    EXPECT_EQ(fake.intListArgs.back(), (std::vector<int32_t>{0, 2}));
}
