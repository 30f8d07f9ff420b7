// The session bundle: its identity and models, the session state's clearing, the pending
// monitor restore and the terminals that share the connection.
#include <gtest/gtest.h>

#include "bundle_fixture.h"
#include "log_capture.h"
#include "models/terminal/terminal_model.h"
#include "qt_printers.h"
#include "virtual_clock.h"

using bundletest::BundleTest;
using testsupport::spinUntil;

TEST_F(BundleTest, ABundleKeepsItsSessionIdAndBuildsEveryModelOnce)
{
    // A given id is kept; otherwise each bundle gets a distinct random version 4 UUID, which its
    // image and ffi models share.
    const QUuid given = QUuid::createUuid();
    FFI& withId = bundle(given);
    FFI& a = bundle();
    FFI& b = bundle();
    EXPECT_EQ(withId.sessionId(), given);
    EXPECT_NE(a.sessionId(), b.sessionId());
    EXPECT_EQ(a.sessionId().version(), QUuid::Random);
    EXPECT_EQ(withId.imageModel.sessionId, given);
    EXPECT_EQ(withId.ffiModel.sessionId, given);
    EXPECT_EQ(withId.ffiModel.parent, &withId);
    EXPECT_EQ(withId.fileModel.parent, &withId);
    EXPECT_EQ(withId.id, "");
    EXPECT_EQ(withId.connType, ConnType::defaultConn);
    EXPECT_FALSE(withId.closed);
    // The cached peer data and the model hold the same permissions object, compared as the same
    // pointer.
    EXPECT_EQ(withId.ffiModel.cachedPeerData.permissions, withId.ffiModel.permissions);
    EXPECT_EQ(&withId.ffiModel.virtualMouseMode->model, &withId.ffiModel);
    EXPECT_TRUE(withId.ffiModel.waitForFirstImage.value());
    EXPECT_EQ(withId.ffiModel.reconnectDelaySeconds, 1);
    EXPECT_EQ(ChatModel::clientModeID, -1);

    // Only the window's first peer lists take the engine's list events.
    const auto& hub = ctx().platformFFI().handlerRegistry();
    // Three bundles exist, but only one handler is registered for load_recent_peers.
    int recentHandlers = 0;
    for (const auto& group : hub) {
        if (group.eventName == "load_recent_peers") {
            recentHandlers = int(group.handlers.size());
        }
    }
    EXPECT_EQ(recentHandlers, 1);
}

TEST_F(BundleTest, ClearEmptiesThePermissionsTheCachedDataSharesAndKeepsTheRest)
{
    FFI& ffi = bundle();
    FfiModel& m = ffi.ffiModel;
    m.permissions->insert("keyboard", false);
    // A change made through the model shows through the cached data, so both refer to one object.
    EXPECT_EQ(m.cachedPeerData.permissions->value("keyboard", true), false) << "no copy";
    m.cachedPeerData.streamType = "tcp";
    m.secure = true;
    m.lastSelectedDisplay = 1;
    m.pendingMonitorRestore = 1;
    m.pendingMonitorRestoreTimer = ctx().clock().singleShot(1500, [] {});
    m.retryTimer = ctx().clock().singleShot(1000, [] {});
    // The chained assignment keeps a handle to the screenshot timer so it can be checked after
    // clear.
    const ClockTimerHandle screenshot = m.screenshotTimer = ctx().clock().singleShot(30000, [] {});
    m.pi.displays = {PeerDisplay{}, PeerDisplay{}};
    // The restore timer's handle is copied before clear nulls the field.
    const ClockTimerHandle restore = m.pendingMonitorRestoreTimer;
    m.clear();
    // clear empties the shared permissions in place, keeps the cached stream type, resets the
    // optional fields, cancels and nulls the restore and retry timers, cancels the screenshot
    // timer while keeping its handle, and drops the displays.
    EXPECT_TRUE(m.cachedPeerData.permissions->isEmpty());
    EXPECT_EQ(m.cachedPeerData.permissions, m.permissions);
    EXPECT_EQ(m.cachedPeerData.streamType, "tcp");
    EXPECT_FALSE(m.secure.has_value());
    EXPECT_FALSE(m.lastSelectedDisplay.has_value());
    EXPECT_FALSE(m.pendingMonitorRestore.has_value());
    EXPECT_EQ(m.pendingMonitorRestoreTimer, nullptr);
    EXPECT_FALSE(restore->isActive());
    EXPECT_EQ(m.retryTimer, nullptr);
    EXPECT_FALSE(screenshot->isActive());
    EXPECT_EQ(m.screenshotTimer, screenshot) << "the field keeps the cancelled timer";
    EXPECT_TRUE(m.pi.displays.isEmpty());
}

TEST_F(BundleTest, APendingMonitorRestoreOpensOnlyADisplayThatExists)
{
    FFI& live = bundle();
    live.start("111");
    // The peer info must be set before the restores are applied.
    ASSERT_TRUE(spinUntil([&] { return live.ffiModel.pi.isSet; }));
    struct Case {
        const char* name;
        std::optional<int> pending;
        int displays;
        bool closed;
        bool switches;
    };
    // −1 asks for all displays and needs at least one; any other value switches only for an index
    // in [0, count), and a closed bundle never switches; every case ends with the pending value
    // and its timer cleared.
    const Case cases[] = {
        {"nothing pending", std::nullopt, 2, false, false},
        {"all displays", -1, 2, false, true},
        {"all, but no displays", -1, 0, false, false},
        {"the second of two", 1, 2, false, true},
        {"past the last", 2, 2, false, false},
        {"negative", -2, 2, false, false},
        {"closed bundle", 0, 2, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        live.closed = c.closed;
        live.ffiModel.pi.displays = QList<PeerDisplay>(c.displays);
        // Not a display: only a switch changes it.
        live.ffiModel.pi.currentDisplay = 7;
        live.ffiModel.pendingMonitorRestore = c.pending;
        const ClockTimerHandle timer = live.ffiModel.pendingMonitorRestoreTimer =
            ctx().clock().singleShot(1500, [] {});
        live._applyPendingMonitorRestore();
        EXPECT_FALSE(live.ffiModel.pendingMonitorRestore.has_value());
        EXPECT_EQ(live.ffiModel.pendingMonitorRestoreTimer, nullptr);
        EXPECT_FALSE(timer->isActive());
        const bool switched = live.ffiModel.pi.currentDisplay != 7;
        EXPECT_EQ(switched, c.switches);
        if (switched) {
            // Not recorded as the user's choice.
            EXPECT_EQ(live.ffiModel.pi.currentDisplay, *c.pending);
            EXPECT_FALSE(live.ffiModel.lastSelectedDisplay.has_value());
        }
    }
}

TEST_F(BundleTest, TerminalResponsesReachTheirTerminalOnly)
{
    FFI& ffi = bundle();
    // Two terminals share the bundle, and 1 and 2 are the ids that responses are routed on.
    TerminalModel one(&ffi, 1);
    TerminalModel two(&ffi, 2);
    testsupport::LogCapture log;
    ffi.registerTerminalModel(1, &one);
    ffi.registerTerminalModel(2, &two);
    EXPECT_EQ(log.startingWith("[FFI] Registering terminal model for terminal 2").size(), 1);

    // An "error" response shows in the terminal: one held chunk per response that arrived.
    ffi.routeTerminalResponse({{"terminal_id", 2}, {"type", "error"}});
    // Ids may come as numbers or as digit text: 2 and "1" reach their terminals, and 9, which has
    // no registered terminal, is dropped.
    ffi.routeTerminalResponse({{"terminal_id", "1"}, {"type", "error"}});
    ffi.routeTerminalResponse({{"terminal_id", 9}, {"type", "error"}});
    EXPECT_EQ(one.pendingOutput().size(), 1);
    EXPECT_EQ(two.pendingOutput().size(), 1);

    struct Case {
        const char* name;
        QJsonObject evt;
        int want;
    };
    // Only a whole number in int range, or text made only of digits, parses; anything else,
    // including a missing key, gives 0.
    const Case cases[] = {
        {"number", {{"terminal_id", 3}}, 3},
        {"text", {{"terminal_id", "12"}}, 12},
        {"absent", {}, 0},
        {"text with a tail", {{"terminal_id", "3x"}}, 0},
        {"fraction", {{"terminal_id", 1.5}}, 0},
        {"beyond int", {{"terminal_id", "99999999999"}}, 0},
        {"empty text", {{"terminal_id", ""}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalModel::getTerminalIdFromEvt(c.evt), c.want);
    }

    ffi.unregisterTerminalModel(1);
    // After unregistering, a response for 1 is not delivered, so that terminal still holds only
    // its first chunk.
    ffi.routeTerminalResponse({{"terminal_id", 1}, {"type", "error"}});
    EXPECT_EQ(one.pendingOutput().size(), 1);
    // Closing disposes the terminals that are still registered, leaves the unregistered one alone
    // and empties the map.
    testsupport::waitForTask(ffi.close(false));
    EXPECT_TRUE(two.disposed());
    EXPECT_FALSE(one.disposed());
    EXPECT_TRUE(ffi.terminalModels().isEmpty());
}
