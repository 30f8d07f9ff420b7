// Starting a session bundle against the simulated peer: registration, the stream's items, the
// moved tab's and the extra display's cached data, and closing.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "bundle_fixture.h"
#include "common/shared_state.h"
#include "log_capture.h"
#include "qt_printers.h"

using bundletest::BundleTest;
using bundletest::placeholderMembers;
using testsupport::EngineOverrides;
using testsupport::LogCapture;
using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

// Engine call arguments are recorded as strings, so session ids are compared in this brace-free
// text form.
std::string uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toStdString();
}

} // namespace

// A plain start must register once through session_add_sync with these 13 arguments and open its
// stream through session_start, not session_start_with_displays.
TEST_F(BundleTest, ANewConnectionRegistersWithTheDefaultsAndDispatchesItsEvents)
{
    FFI& ffi = bundle();
    // A stale message and a running call are set up here so the checks further on can show that
    // the start clears both.
    ffi.chatModel.insertMessage(MessageKey{"111", ChatModel::clientModeID}, ChatMessage{"earlier", {}, {}});
    ffi.chatModel.onVoiceCallStarted();
    ffi.start("111");
    EXPECT_EQ(ffi.id, "111");
    EXPECT_EQ(ffi.connType, ConnType::defaultConn);
    ASSERT_EQ(overrides.calls("session_add_sync").size(), 1u);
    const std::vector<std::string> want{uuidText(ffi.sessionId()), "111", "false", "false", "false", "false", "false",
                                        "", "false", "", "false", EngineOverrides::kAbsent, EngineOverrides::kAbsent};
    EXPECT_EQ(overrides.calls("session_add_sync")[0], want);
    ASSERT_EQ(overrides.calls("session_start").size(), 1u);
    EXPECT_TRUE(overrides.calls("session_start_with_displays").empty());

    ASSERT_TRUE(spinUntil([&] { return ffi.ffiModel.pi.isSet; }));
    const auto peerInfo = ffi.ffiModel.placeholderCalls.calls();
    // "connection_ready" came first and set the connection kind.
    EXPECT_TRUE(ffi.ffiModel.secure.has_value());
    // Only a remote-desktop session points the canvas and the cursor at the peer.
    EXPECT_EQ(ffi.canvasModel.id, "111");
    EXPECT_EQ(ffi.cursorModel.peerId, "111");
    // The session's chat starts empty and without a call.
    EXPECT_TRUE(ffi.chatModel.conversation(MessageKey{"111", ChatModel::clientModeID})->chatMessages.isEmpty());
    EXPECT_EQ(ffi.chatModel.voiceCallStatus(), VoiceCallStatus::notStarted);
    // The textures of the first display are made at the start.
    EXPECT_TRUE(ffi.textureModel.pixelbufferTextures.contains(0));
    EXPECT_EQ(ffi.textureModel.pixelbufferTextures.size(), 1u);

    // The first frame follows the peer information: taken, shown and released once.
    drain();
    EXPECT_TRUE(overrides.calls("session_next_rgba").empty());
    EXPECT_EQ(StandIn::tick(ffi.sessionId()), 1);
    EXPECT_TRUE(spinUntil([&] { return !ffi.ffiModel.waitForFirstImage.value(); }));
    EXPECT_TRUE(spinUntil([&] { return overrides.calls("session_next_rgba").size() == 1u; }));
    EXPECT_FALSE(ffi.imageModel.image.isNull());
}

// The first frame for this peer is empty. It is taken once but leaves the image null and
// waitForFirstImage still set.
TEST_F(BundleTest, AnEmptyFrameIsReleasedOnceAndNeverDrawn)
{
    FFI& ffi = started("333");
    ASSERT_EQ(StandIn::tick(ffi.sessionId()), 1);
    ASSERT_TRUE(spinUntil([&] { return !overrides.calls("session_next_rgba").empty(); }));
    drain();
    EXPECT_EQ(overrides.calls("session_next_rgba").size(), 1u);
    EXPECT_TRUE(ffi.imageModel.image.isNull());
    EXPECT_TRUE(ffi.ffiModel.waitForFirstImage.value()) << "an empty frame is not a first frame";
}

// Precedence runs file transfer, then camera, then port forward, then terminal. isRdp never
// changes the kind, and with no other flag the kind is defaultConn.
TEST_F(BundleTest, TheKindFollowsTheFlagsInTheirOrder)
{
    struct Case {
        const char* name;
        SessionStartOptions options;
        ConnType want;
    };
    const Case cases[] = {
        {"file transfer wins over camera", {.isFileTransfer = true, .isViewCamera = true}, ConnType::fileTransfer},
        {"camera over port forward", {.isViewCamera = true, .isPortForward = true}, ConnType::viewCamera},
        {"port forward over terminal", {.isPortForward = true, .isTerminal = true}, ConnType::portForward},
        {"rdp never changes it", {.isPortForward = true, .isRdp = true}, ConnType::portForward},
        {"terminal", {.isTerminal = true}, ConnType::terminal},
        {"rdp alone is remote control", {.isRdp = true}, ConnType::defaultConn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FFI& ffi = bundle();
        ffi.chatModel.insertMessage(MessageKey{"111", ChatModel::clientModeID}, ChatMessage{"earlier", {}, {}});
        ffi.start("111", c.options);
        EXPECT_EQ(ffi.connType, c.want);
        // The canvas id is set and the session chat emptied only for defaultConn.
        EXPECT_EQ(ffi.canvasModel.id.isEmpty(), c.want != ConnType::defaultConn);
        EXPECT_EQ(ffi.chatModel.conversation(MessageKey{"111", ChatModel::clientModeID})->chatMessages.isEmpty(),
                  c.want == ConnType::defaultConn)
            << "only a remote-desktop start empties the session chat";
    }
    // The text form carries the enum's name, and the numeric value of terminal is pinned at 5.
    EXPECT_EQ(connTypeText(ConnType::viewCamera), "ConnType.viewCamera");
    EXPECT_EQ(int(ConnType::terminal), 5);
}

TEST_F(BundleTest, TheCloseTextStopsEveryLaterItem)
{
    FFI& ffi = bundle();
    ffi.start("111");
    ASSERT_TRUE(spinUntil([&] { return ffi.ffiModel.pi.isSet; }));
    drain();
    // An event posted before "close" is applied, and one posted after it is not.
    ASSERT_TRUE(StandIn::postSessionEvent(ffi.sessionId(), R"({"name":"permission","before":"true"})"));
    ASSERT_TRUE(StandIn::postSessionEvent(ffi.sessionId(), "close"));
    ASSERT_TRUE(StandIn::postSessionEvent(ffi.sessionId(), R"({"name":"permission","after":"true"})"));
    StandIn::tick(ffi.sessionId());
    // Counts the frames taken before the drain, so the tick after "close" can be shown to take
    // nothing.
    const auto releasedBefore = overrides.calls("session_next_rgba").size();
    drain();
    EXPECT_TRUE(ffi.closed);
    EXPECT_TRUE(ffi.ffiModel.permissions->contains("before"));
    EXPECT_FALSE(ffi.ffiModel.permissions->contains("after"));
    EXPECT_EQ(overrides.calls("session_next_rgba").size(), releasedBefore) << "the frame after it is not taken";
}

TEST_F(BundleTest, CloseEndsTheEngineSessionUnlessItIsKeptForAnotherWindow)
{
    // Watching this call makes its arguments recordable, so its absence and its arguments can be
    // checked.
    overrides.watch("session_set_ui_option");
    FFI& closing = bundle();
    closing.start("111");
    ASSERT_TRUE(spinUntil([&] { return closing.ffiModel.pi.isSet; }));
    closing.ffiModel.permissions->insert("keyboard", true);
    closing.shortcutModel.register_(QStringLiteral("refresh"), std::function<void()>([] {}));
    closing.canvasModel.update(5, 6, 2.0);
    LogCapture log;
    // A default close ends the engine session with this session's id, logs "model 111 closed" and
    // clears the models, leaving the canvas at scale 1 and position 0.
    waitForTask(closing.close());
    EXPECT_TRUE(closing.closed);
    EXPECT_EQ(closing.id, "");
    ASSERT_EQ(overrides.calls("session_close").size(), 1u);
    EXPECT_EQ(overrides.calls("session_close")[0][0], uuidText(closing.sessionId()));
    EXPECT_EQ(log.startingWith("model 111 closed").size(), 1);
    // Never shown on the pixel path: no canvas configuration; every model is cleared.
    EXPECT_TRUE(overrides.calls("session_set_ui_option").empty());
    EXPECT_EQ(closing.canvasModel.scale, 1.0);
    EXPECT_EQ(closing.canvasModel.x, 0.0);
    EXPECT_FALSE(closing.shortcutModel.hasHandler("refresh"));
    EXPECT_TRUE(closing.ffiModel.cachedPeerData.permissions->isEmpty());

    // Kept: the window that takes the tab adds the session's displays to it.
    FFI& kept = bundle();
    kept.start("111");
    ASSERT_TRUE(spinUntil([&] { return kept.ffiModel.pi.isSet; }));
    kept.imageModel.image = QImage(2, 2, QImage::Format_RGBA8888);
    // close(false) leaves the engine session open, so session_close stays at one call. It sets the
    // "canvas" UI option once and clears the image.
    waitForTask(kept.close(false));
    EXPECT_EQ(kept.id, "");
    EXPECT_EQ(overrides.calls("session_close").size(), 1u);
    ASSERT_EQ(overrides.calls("session_set_ui_option").size(), 1u);
    EXPECT_EQ(overrides.calls("session_set_ui_option")[0][1], "canvas");
    EXPECT_TRUE(kept.imageModel.image.isNull());
    // An empty text means another window can still add displays to the kept session.
    EXPECT_EQ(ctx().engine().sessionAddExistedSync("111", QUuid::createUuid(), {1}, false), "");
}

TEST_F(BundleTest, AFrameAnnouncedWhileTheSessionClosesIsDroppedUnreadAndTheEngineKeepsNothing)
{
    const uint64_t engineFrameBytes = StandIn::frameBytes();
    FFI& ffi = started("111");
    // The frame is announced and then the session is closed before the announcement is read. The
    // engine's frame bytes must return to their earlier total.
    ASSERT_EQ(StandIn::tick(ffi.sessionId()), 1);
    // Closed before the announcement is read.
    waitForTask(ffi.close());
    drain();
    // A frame taken is always released: none was.
    EXPECT_TRUE(overrides.calls("session_next_rgba").empty());
    EXPECT_EQ(StandIn::frameBytes(), engineFrameBytes);
}

TEST_F(BundleTest, AFailedEngineCloseEndsCloseBeforeItsLastSteps)
{
    FFI& ffi = bundle();
    ffi.start("111");
    StandIn::failFunction("session_close", "SESSION", "gone");
    LogCapture log;
    // close throws, but closed is already set. The id is still "111" and the closed log is
    // missing, so those steps come after the engine call.
    EXPECT_THROW(waitForTask(ffi.close()), std::exception);
    EXPECT_TRUE(ffi.closed);
    EXPECT_EQ(ffi.id, "111");
    EXPECT_TRUE(log.startingWith("model 111 closed").isEmpty());
}

TEST_F(BundleTest, AMovedTabRegistersNothingAndReplaysTheCachedDataOnce)
{
    FFI& first = bundle();
    first.start("111");
    ASSERT_TRUE(spinUntil([&] { return first.ffiModel.pi.isSet; }));
    waitForTask(first.close(false));
    overrides.clearCalls();

    CachedPeerData cached;
    cached.permissions->insert("keyboard", false);
    cached.secure = true;
    cached.streamType = "tcp";
    cached.lastCursorId = {{"id", "7"}};
    // Every services call is answered with this cached data.
    services.reply = [&](const auto&) { return std::optional<QString>(cached.toString()); };
    // Made so that the connection type for "111" can be found afterwards.
    ConnectionTypeState::init(ctx(), "111");

    // The new bundle reuses the first bundle's session id, and its tabWindowId marks it as a moved
    // tab.
    FFI& moved = bundle(first.sessionId());
    // Neither add call is made. Only session_start runs, and window 4 is asked once for its cached
    // data with close true.
    moved.start("111", {.tabWindowId = 4});
    EXPECT_TRUE(overrides.calls("session_add_sync").empty());
    EXPECT_TRUE(overrides.calls("session_add_existed_sync").empty());
    ASSERT_EQ(overrides.calls("session_start").size(), 1u);
    ASSERT_TRUE(spinUntil([&] { return moved.ffiModel.pi.isSet; }));
    drain();
    ASSERT_EQ(services.calls.size(), 1);
    EXPECT_EQ(services.calls[0].windowId, 4);
    EXPECT_EQ(services.calls[0].method, "get_cached_session_data");
    EXPECT_EQ(services.calls[0].argument, R"({"close":true,"id":"111"})");
    // The cached permissions, secure flag and stream type are replayed into the model.
    EXPECT_EQ(moved.ffiModel.permissions->value("keyboard", true), false);
    EXPECT_EQ(moved.ffiModel.cachedPeerData.permissions, moved.ffiModel.permissions);
    EXPECT_EQ(moved.ffiModel.secure, std::optional<bool>(true));
    const ConnectionType& type = ConnectionTypeState::find(ctx(), "111");
    // The connection type's secure and direct texts, joined, must read "secure_relay".
    EXPECT_EQ(type.secure.value() + type.direct.value(), "secure_relay");
    EXPECT_EQ(type.streamType.value(), "tcp");


}

TEST_F(BundleTest, AnExtraDisplayJoinsTheConnectionThatAnotherWindowHolds)
{
    FFI& holder = bundle();
    holder.start("111");
    ASSERT_TRUE(spinUntil([&] { return holder.ffiModel.pi.isSet; }));
    // The holder's window will answer with text that cannot be decoded.
    services.reply = [](const auto&) { return std::optional<QString>("not json"); };

    FFI& extra = bundle();
    LogCapture log;
    // Display 1 with the list {1} joins the held connection through session_add_existed_sync. Its
    // stream opens with display "1", and it asks for cached data with close false.
    extra.start("111", {.tabWindowId = 2, .display = 1, .displays = QList<int>{1}});
    ASSERT_EQ(overrides.calls("session_add_existed_sync").size(), 1u);
    EXPECT_EQ(overrides.calls("session_add_existed_sync")[0],
              (std::vector<std::string>{"111", uuidText(extra.sessionId()), "1", "false"}));
    EXPECT_EQ(extra.ffiModel.pi.currentDisplay, 1);
    ASSERT_EQ(overrides.calls("session_start_with_displays").size(), 1u);
    EXPECT_EQ(overrides.calls("session_start_with_displays")[0][2], "1");
    ASSERT_TRUE(spinUntil([&] { return services.calls.size() == 1; }));
    EXPECT_EQ(services.calls[0].argument, R"({"close":false,"id":"111"})");
    // The reply "not json" is only logged, and the start does not throw.
    ASSERT_TRUE(spinUntil([&] { return !log.startingWith("Unreachable, the cached data cannot be decoded.").isEmpty(); }));
}

TEST_F(BundleTest, AnExtraDisplayWithoutDisplaysOrRefusedOpensNoStream)
{
    LogCapture log;
    FFI& noList = bundle();
    // A display without a displays list is only logged.
    noList.start("111", {.tabWindowId = 2, .display = 1});
    EXPECT_EQ(log.startingWith("Unreachable, failed to add existed session to 111, the displays is null while display is 1")
                  .size(),
              1);
    // No other session of the peer runs: the stand-in refuses.
    FFI& refused = bundle();
    // With no other session of the peer running, the add is refused. Neither stream call is made
    // and the id stays empty.
    refused.start("111", {.tabWindowId = 2, .display = 0, .displays = QList<int>{0}});
    EXPECT_EQ(log.startingWith("Unreachable, failed to add existed session to 111, ").size(), 2);
    EXPECT_TRUE(overrides.calls("session_start").empty());
    EXPECT_TRUE(overrides.calls("session_start_with_displays").empty());
    EXPECT_EQ(refused.id, "");
}
