// The global event hub: routing by name, the fallback, and how handlers and events interleave.
#include <gtest/gtest.h>

#include <coroutine>

#include "common/window_context.h"
#include "fake_engine.h"
#include "log_capture.h"
#include "common/platform_model.h"
#include "wait_for.h"

using testsupport::FakeEngine;
using testsupport::LogCapture;
using testsupport::spinUntil;
using testsupport::waitForTask;

namespace {

// Holds a handler until the test lets it go on.
class Gate {
public:
    // Returns an awaiter that does not suspend once the gate is open; otherwise it stores the
    // suspended handler's handle. Only one waiter is kept, so a second suspension would replace
    // the first handle.
    auto wait()
    {
        struct Awaiter {
            Gate& gate;
            bool await_ready() const noexcept { return gate.m_open; }
            void await_suspend(std::coroutine_handle<> h) noexcept { gate.m_waiter = h; }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }
    // The flag is set before resuming so that the resumed coroutine, and any later wait(), go
    // straight on. std::exchange clears the stored handle before resume(), so the gate no longer
    // holds it while the coroutine runs. The handler resumes synchronously inside open(), which is
    // why the test can check `seen` right after open() without spinning.
    void open()
    {
        m_open = true;
        if (m_waiter) {
            std::exchange(m_waiter, {}).resume();
        }
    }

private:
    bool m_open = false;
    std::coroutine_handle<> m_waiter;
};

// The fixture builds a "main" window whose platform object opens the FakeEngine, then registers a
// "marker" handler that tells when earlier events were processed. All recorders append to the
// shared `seen` list.
class Hub : public ::testing::Test {
protected:
    FakeEngine fake;
    WindowContext ctx{0, QStringLiteral("main")};
    // This is a reference into ctx, so it is valid only while ctx lives. Members initialise in
    // declaration order, which means fake and ctx already exist here.
    PlatformFFI& hub = ctx.platformFFI();
    QStringList seen;

    void SetUp() override
    {
        // With autoAnswer set, the fake replies to every engine call, so init() finishes without
        // arranging each answer.
        fake.autoAnswer = true;
        // The opener must be set before init(), because init() opens the library through it.
        hub.setLibraryOpener([this] { return fake.lookup(); });
        waitForTask(hub.init(QStringLiteral("main")));
        // This is registered after init() and before any test body, so every test can use
        // postAndSettle.
        hub.registerEventHandler("marker", "marker", recorder("marker"));
    }

    // Records "<tag>:<name>" for every event it gets.
    PlatformFFI::EventHandler recorder(const QString& tag)
    {
        // The tag is captured by value. An event without a name reads as an empty string, so it
        // records "<tag>:".
        return [this, tag](QJsonObject e) -> QCoro::Task<void> {
            seen << tag + ":" + e.value(QLatin1String("name")).toString();
            co_return;
        };
    }

    // The event text is delivered as a successful reply on the port the fake recorded for the
    // global event stream call. A failed ASSERT here only leaves this helper, not the calling
    // test, as with any gtest fatal assertion in a void function.
    void post(const char* event)
    {
        ASSERT_TRUE(fake.post(fake.portOf.at("wire_start_global_event_stream"), testsupport::ok(dz::Value(event))));
    }

    // Events are handled in the order they arrive: once the marker is seen, so is all before it.
    void postAndSettle(const char* event)
    {
        // The test event goes first and the marker follows it on the same stream, so the marker is
        // handled after it.
        post(event);
        post(R"({"name":"marker"})");
        // If handling stalls, spinUntil gives up and the helper fails instead of hanging.
        ASSERT_TRUE(spinUntil([&] { return seen.contains("marker:marker"); }));
        // The marker is removed so that `seen` holds only what the test's own event caused.
        seen.removeAll("marker:marker");
    }

    // Returns the handler ids of the group for eventName, in registration order. A missing group
    // yields the "<no such event>" sentinel rather than an empty list, so a group left empty by
    // removals can be told apart from one that never existed.
    QStringList ids(const QString& eventName) const
    {
        for (const auto& group : hub.handlerRegistry()) {
            if (group.eventName == eventName) {
                QStringList out;
                for (const auto& h : group.handlers) {
                    out << h.first;
                }
                return out;
            }
        }
        return {QStringLiteral("<no such event>")};
    }
};

} // namespace

// The "gone" name is registered and then unregistered, which leaves an empty group that must
// behave like an unknown name.
TEST_F(Hub, RoutesByNameOrToTheFallback)
{
    hub.registerEventHandler("ping", "h", recorder("h"));
    hub.registerEventHandler("gone", "g", recorder("g"));
    hub.unregisterEventHandler("gone", "g");

    struct Case {
        const char* name;
        const char* event;
        bool withFallback;
        QStringList seen;
        bool decodeFailure;
    };
    const Case cases[] = {
        {"a named event reaches its handler only", R"({"name":"ping","x":1})", true, {"h:ping"}, false},
        {"an event nobody handles reaches the fallback", R"({"name":"other"})", true, {"fallback:other"}, false},
        {"an event without a name reaches the fallback", R"({"x":1})", true, {"fallback:"}, false},
        {"a name whose handlers all went reaches the fallback", R"({"name":"gone"})", true, {"fallback:gone"}, false},
        {"without a fallback it is dropped silently", R"({"name":"other"})", false, {}, false},
        {"a JSON array reaches nobody", R"([{"name":"ping"}])", true, {}, true},
        {"text that is not JSON reaches nobody", R"({"name":)", true, {}, true},
    };
    // Each case resets the fallback and `seen` and opens its own log capture, so decode failures
    // are counted per case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A default-constructed EventHandler clears the fallback, which gives the "dropped
        // silently" case.
        hub.setEventCallback(c.withFallback ? recorder("fallback") : PlatformFFI::EventHandler());
        seen.clear();
        LogCapture log("ondaro.platform");
        postAndSettle(c.event);
        EXPECT_EQ(seen, c.seen);
        // Malformed text and a top-level array each log exactly one "json.decode fail(): " line,
        // and well-formed objects log none. The captured lines are printed when the count is
        // wrong.
        EXPECT_EQ(log.startingWith(QStringLiteral("json.decode fail(): ")).size(), c.decodeFailure ? 1 : 0)
            << log.lines().join('\n').toStdString();
    }
}

// The handler's exception is logged with the decode-failure prefix followed by what(), and the
// fallback is not called, so a failing handler still counts as handling the event.
TEST_F(Hub, AFailingHandlerIsLoggedAndTheEventDropped)
{
    hub.registerEventHandler("boom", "h", [](QJsonObject) -> QCoro::Task<void> {
        // The co_return below makes the lambda a coroutine, so this throw happens inside the
        // task's body.
        throw std::runtime_error("handler broke");
        co_return;
    });
    hub.setEventCallback(recorder("fallback"));
    LogCapture log("ondaro.platform");
    postAndSettle(R"({"name":"boom"})");
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(log.startingWith(QStringLiteral("json.decode fail(): ")),
              QStringList{QStringLiteral("json.decode fail(): handler broke")});
}

// The marker was registered before the log capture started, so the first captured registration
// line is "e a".
TEST_F(Hub, RegistrationKeepsOrderAndPlace)
{
    LogCapture log("ondaro.platform");
    EXPECT_TRUE(hub.registerEventHandler("e", "a", recorder("a")));
    EXPECT_TRUE(hub.registerEventHandler("e", "b", recorder("b")));
    EXPECT_TRUE(hub.registerEventHandler("e", "c", recorder("c")));
    // A taken id without replace changes nothing; with replace the new handler keeps the place.
    EXPECT_FALSE(hub.registerEventHandler("e", "b", recorder("b-second")));
    // tryHandle runs every handler of the name in registration order and returns true.
    EXPECT_TRUE(waitForTask(hub.tryHandle(QJsonObject{{"name", "e"}})));
    EXPECT_EQ(seen, (QStringList{"a:e", "b:e", "c:e"}));
    EXPECT_TRUE(hub.registerEventHandler("e", "b", recorder("b-new"), /*replace=*/true));
    seen.clear();
    EXPECT_TRUE(waitForTask(hub.tryHandle(QJsonObject{{"name", "e"}})));
    EXPECT_EQ(seen, (QStringList{"a:e", "b-new:e", "c:e"}));
    // The replaced handler kept id "b" and its middle position.
    EXPECT_EQ(ids("e"), (QStringList{"a", "b", "c"}));

    // Unknown names and ids are ignored; the last removal leaves the name in place, empty.
    hub.unregisterEventHandler("nothing", "a");
    hub.unregisterEventHandler("e", "nobody");
    for (const char* id : {"a", "b", "c"}) {
        hub.unregisterEventHandler("e", id);
    }
    EXPECT_EQ(ids("e"), QStringList());
    // A group emptied by removals counts as unhandled, and so does an event without a name.
    EXPECT_FALSE(waitForTask(hub.tryHandle(QJsonObject{{"name", "e"}})));
    EXPECT_FALSE(waitForTask(hub.tryHandle(QJsonObject{{"x", "e"}})));

    // Only the first line of each kind is compared. Unregistering an unknown name is still logged.
    EXPECT_EQ(log.startingWith(QStringLiteral("registerEventHandler ")).value(0), QStringLiteral("registerEventHandler e a"));
    EXPECT_EQ(log.startingWith(QStringLiteral("unregisterEventHandler ")).value(0),
              QStringLiteral("unregisterEventHandler nothing a"));
}

// The handler removes itself and adds "late" while the event is being dispatched. "after" still
// receives that event and "late" does not, so registry changes take effect from the next event.
// The fallback stays silent because the event was handled.
TEST_F(Hub, ChangesMadeByAHandlerApplyFromTheNextEvent)
{
    hub.registerEventHandler("e", "self", [this](QJsonObject) -> QCoro::Task<void> {
        seen << "self";
        hub.unregisterEventHandler("e", "self");
        hub.registerEventHandler("e", "late", recorder("late"));
        co_return;
    });
    hub.registerEventHandler("e", "after", recorder("after"));
    hub.setEventCallback(recorder("fallback"));

    postAndSettle(R"({"name":"e"})");
    EXPECT_EQ(seen, (QStringList{"self", "after:e"})) << "the event counts as handled";
    seen.clear();
    postAndSettle(R"({"name":"e"})");
    EXPECT_EQ(seen, (QStringList{"after:e", "late:e"}));
}

// "first" suspends on the gate. The "fast" event is dispatched meanwhile, but "second" waits for
// "first" to finish.
TEST_F(Hub, HandlersOfOneEventRunInTurnWhileLaterEventsGoOn)
{
    Gate gate;
    hub.registerEventHandler("slow", "first", [&](QJsonObject) -> QCoro::Task<void> {
        seen << "first started";
        co_await gate.wait();
        seen << "first done";
    });
    hub.registerEventHandler("slow", "second", recorder("second"));
    hub.registerEventHandler("fast", "fast", recorder("fast"));

    post(R"({"name":"slow"})");
    post(R"({"name":"fast"})");
    // Polling for "fast:fast" is used instead of the marker because the "slow" event has not
    // finished.
    ASSERT_TRUE(spinUntil([&] { return seen.contains("fast:fast"); }));
    EXPECT_EQ(seen, (QStringList{"first started", "fast:fast"}));
    gate.open();
    // No spinning is needed here: open() resumes "first", and dispatch goes on to "second" within
    // that same call.
    EXPECT_EQ(seen, (QStringList{"first started", "fast:fast", "first done", "second:slow"}));
}

// tryHandle returns true only when a registered handler ran. Unhandled names return false without
// reaching the fallback.
TEST_F(Hub, TryHandleRunsHandlersWithoutTheFallback)
{
    hub.registerEventHandler("load_address_book_peers", "ab", recorder("ab"));
    hub.setEventCallback(recorder("fallback"));
    EXPECT_TRUE(waitForTask(hub.tryHandle(QJsonObject{{"name", "load_address_book_peers"}})));
    EXPECT_FALSE(waitForTask(hub.tryHandle(QJsonObject{{"name", "load_group_peers"}})));
    EXPECT_EQ(seen, QStringList{"ab:load_address_book_peers"});
}

// The handler destroys its own window while it runs. Afterwards a post to the old stream port
// fails, so destroying the window closed its stream.
TEST_F(Hub, AWindowClosingInsideAHandlerEndsItsStream)
{
    auto other = std::make_unique<WindowContext>(3, QStringLiteral("remote"));
    FakeEngine otherFake;
    otherFake.autoAnswer = true;
    other->platformFFI().setLibraryOpener([&] { return otherFake.lookup(); });
    waitForTask(other->platformFFI().init(QStringLiteral("remote")));
    // The port is read now, because `other` and its platform object will be gone by the final
    // post.
    const int64_t port = otherFake.portOf.at("wire_start_global_event_stream");
    other->platformFFI().registerEventHandler("close", "close", [&](QJsonObject) -> QCoro::Task<void> {
        other.reset();
        co_return;
    });
    ASSERT_TRUE(otherFake.post(port, testsupport::ok(dz::Value(R"({"name":"close"})"))));
    ASSERT_TRUE(spinUntil([&] { return other == nullptr; }));
    EXPECT_FALSE(otherFake.post(port, testsupport::ok(dz::Value(R"({"name":"close"})")))) << "the port is closed";
}
