// Sessions of the application on the stand-in's simulated peer, in one process: lifecycle,
// login, peer information, frames read in place, cursors, options, input and remote actions.
#include <QJsonArray>
#include <QTemporaryDir>

#include <functional>

#include "generated_bridge/engine_call_error.h"
#include "common/platform_model.h"
#include "models/rgba_frame.h"
#include "utils/image.h"
#include "session_fixture.h"
#include "qt_printers.h"
#include "standin.h"
#include "wait_for.h"

using sessiontest::SessionTest;
using talvoren::EngineCallError;
using talvoren::EventToUI;
using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

// Reads the first four bytes as a little-endian counter; bytes 02 00 00 00 give 2. The tests use
// this counter to tell one frame from the next: the first frame carries 1 and the second carries
// 2.
uint32_t counterOf(std::span<const uint8_t> bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Returns the StandIn's bookkeeping for one display, keyed by the display number as text. It is an
// empty object when there is no entry.
QJsonObject frameState(const QUuid& id, int display)
{
    return StandIn::session(id).value("frames").toObject().value(QString::number(display)).toObject();
}

} // namespace

// Opens a session to peer "111" and checks what the engine reports before and after the first
// frame.
TEST_F(SessionTest, AddStartAndPeerInfo)
{
    const QUuid id = QUuid::createUuid();
    auto log = open(id, "111");
    // Every peer_info field arrives as a string. "displays" and "features" are JSON text inside
    // those strings and must be parsed again.
    const QJsonObject info = waitEvent(*log, "peer_info");
    EXPECT_EQ(info.value("hostname").toString(), "pc-111");
    EXPECT_EQ(info.value("username").toString(), "ana");
    EXPECT_EQ(info.value("platform").toString(), "Windows");
    EXPECT_EQ(info.value("version").toString(), "1.3.2");
    EXPECT_EQ(info.value("current_display").toString(), "0");
    const QJsonArray displays = QJsonDocument::fromJson(info.value("displays").toString().toUtf8()).array();
    ASSERT_EQ(displays.size(), 2);
    EXPECT_EQ(displays[1].toObject().value("x").toInt(), 64);
    EXPECT_EQ(displays[1].toObject().value("width").toInt(), 32);
    EXPECT_FALSE(QJsonDocument::fromJson(info.value("features").toString().toUtf8()).isNull());
    // "secure" is the text "true", not a JSON bool.
    const QJsonObject ready = log->events("connection_ready").value(0);
    EXPECT_EQ(ready.value("secure").toString(), "true");
    // The connection is announced before the peer, and frames follow the peer on the frame
    // timer, not with the login.
    EXPECT_EQ(log->eventNames().mid(0, 2), (QStringList{"connection_ready", "peer_info"}));
    // The marker is queued behind any earlier events. Once it arrives, a frame count of 0 shows
    // that no frame came with the login.
    StandIn::postSessionEvent(id, R"({"name":"marker"})");
    waitEvent(*log, "marker");
    EXPECT_EQ(log->rgbaCount(0), 0);
    // tick runs the frame timer once, and its result counts the frames it announced.
    EXPECT_EQ(StandIn::tick(id), 1);
    waitRgba(*log, 0, 1);
    // The second argument selects a connection kind. This session counts under kind 0 and not
    // under kind 1.
    EXPECT_EQ(api().peerGetSessionsCount("111", 0), 1u);
    EXPECT_EQ(api().peerGetSessionsCount("111", 1), 0u);
}

// No tick is called here: frames for the "timed" peer arrive by themselves.
TEST_F(SessionTest, TheFrameTimerStartsAfterThePeerInformation)
{
    const QUuid id = QUuid::createUuid();
    auto log = open(id, "timed");
    waitRgba(*log, 0, 1);
    // Gives the index of the first matching item, or the item count if none matches. A missing
    // peer_info therefore makes the EXPECT_LT below fail.
    const auto firstOf = [&](auto isIt) {
        return std::find_if(log->items.cbegin(), log->items.cend(), isIt) - log->items.cbegin();
    };
    const auto peerInfo = firstOf([](const EventToUI& item) {
        const auto* e = item.as<EventToUI::Event>();
        return e && QJsonDocument::fromJson(e->field0.toUtf8()).object().value("name") == "peer_info";
    });
    const auto frame = firstOf([](const EventToUI& item) { return item.as<EventToUI::Rgba>() != nullptr; });
    EXPECT_LT(peerInfo, frame);
    // Released, the next one follows on the timer.
    RgbaFrame::take(ctx().platformFFI(), id, 0).release();
    waitRgba(*log, 0, 2);
}

TEST_F(SessionTest, ConnectionKindsAndTokens)
{
    // RDP is a port forward with isRdp: its own kind of session.
    const QUuid rdp = QUuid::createUuid();
    // An empty string means the add succeeded. The session counts under kind 3, not under the
    // plain port-forward kind 2.
    ASSERT_EQ(add(rdp, "111", {.portForward = true, .rdp = true}), QString());
    EXPECT_EQ(api().peerGetSessionsCount("111", 3), 1u);
    EXPECT_EQ(api().peerGetSessionsCount("111", 2), 0u);
    // A missing connection token arrives as none, a given one as it is.
    EXPECT_EQ(api().sessionGetConnToken(rdp), std::nullopt);
    const QUuid withToken = QUuid::createUuid();
    // The last two arguments are the connection token and the login method, and both are read back
    // unchanged. An RDP session that was given neither reports no login method.
    ASSERT_EQ(api().sessionAddSync(withToken, "111", true, false, false, false, false, QString(), false, QString(),
                                   false, QStringLiteral("tok"), QStringLiteral("access_token")),
              QString());
    EXPECT_EQ(api().sessionGetConnToken(withToken), std::optional<QString>("tok"));
    EXPECT_EQ(api().sessionGetCommonSync(withToken, "login_method"), std::optional<QString>("access_token"));
    EXPECT_EQ(api().sessionGetCommonSync(rdp, "login_method"), std::nullopt);
    EXPECT_EQ(api().peerGetSessionsCount("111", 1), 1u);
}

TEST_F(SessionTest, UnknownPeerAndUnknownSession)
{
    // Peer "404" fails before login with an error box.
    auto log = open(QUuid::createUuid(), "404");
    const QJsonObject box = waitEvent(*log, "msgbox");
    EXPECT_EQ(box.value("type").toString(), "error");
    EXPECT_EQ(box.value("text").toString(), "ID does not exist");

    // A stream for a session that was never added fails instead of waiting forever.
    auto orphan = start(QUuid::createUuid(), "111");
    // The orphan stream ends by itself, and its error names SESSION_NOT_FOUND.
    ASSERT_TRUE(spinUntil([&] { return orphan->ended; }));
    EXPECT_TRUE(orphan->error.contains("SESSION_NOT_FOUND")) << orphan->error.toStdString();
}

TEST_F(SessionTest, AnUnknownOrOfflinePeerEndsInTheEngineErrorAndEachReconnectInAnother)
{
    // hasRetry is compared as text. The unknown peer offers no retry; the offline one does.
    const struct {
        const char* peer;
        const char* text;
        const char* hasRetry;
    } cases[] = {
        {"404", "ID does not exist", "false"},
        {"off", "Remote desktop is offline", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer);
        const QUuid id = QUuid::createUuid();
        auto log = open(id, c.peer);
        const QJsonObject box = waitEvent(*log, "msgbox");
        EXPECT_EQ(box.value("type").toString(), "error");
        EXPECT_EQ(box.value("title").toString(), "Connection Error");
        EXPECT_EQ(box.value("text").toString(), c.text);
        EXPECT_EQ(box.value("hasRetry").toString(), c.hasRetry);
        // Each reconnect ends in a second box with the same text, and peer_info never arrives.
        waitForTask(api().sessionReconnect(id, false));
        EXPECT_EQ(waitEvent(*log, "msgbox", 1).value("text").toString(), c.text);
        EXPECT_TRUE(log->events("peer_info").isEmpty());
    }
}

TEST_F(SessionTest, FramesAreReadInPlaceAndComeOnlyAfterTheRelease)
{
    const QUuid id = QUuid::createUuid();
    auto log = open(id, "111");
    firstFrame(id, *log);
    PlatformFFI& platform = ctx().platformFFI();

    // The frame is read in place: 64 x 48 pixels x 4 bytes = 12288 bytes.
    RgbaFrame first = RgbaFrame::take(platform, id, 0);
    ASSERT_EQ(first.bytes().size(), 64u * 48u * 4u);
    EXPECT_EQ(counterOf(first.bytes()), 1u);
    // The bytes are copied now so the test can check later that they did not change while the
    // frame was held.
    const QByteArray before(reinterpret_cast<const char*>(first.bytes().data()), qsizetype(first.bytes().size()));

    // The frame timer fires while the frame is held: no second announcement, the bytes stay.
    EXPECT_EQ(StandIn::tick(id), 0);
    // A second tick while the frame is still held announces nothing either.
    EXPECT_EQ(StandIn::tick(id), 0);
    StandIn::postSessionEvent(id, R"({"name":"marker"})");
    waitEvent(*log, "marker");
    // The marker shows every queued event has arrived, and there is still only one frame.
    EXPECT_EQ(log->rgbaCount(0), 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(first.bytes().data()), qsizetype(first.bytes().size())), before);

    first.release();
    // The second release has no visible effect: after two frames the counts are released 2 and
    // stray_releases 0.
    first.release();
    EXPECT_EQ(StandIn::tick(id), 1);
    waitRgba(*log, 0, 2);
    {
        // The scoped frame is released when it goes out of scope, which is why released reaches 2.
        RgbaFrame second = RgbaFrame::take(platform, id, 0);
        EXPECT_EQ(counterOf(second.bytes()), 2u);
    }
    const QJsonObject state = frameState(id, 0);
    EXPECT_EQ(state.value("announced").toInt(), 2);
    EXPECT_EQ(state.value("released").toInt(), 2);
    EXPECT_EQ(state.value("stray_releases").toInt(), 0);
    // Without a pending frame there is nothing to read.
    EXPECT_EQ(platform.getRgbaSize(id, 0), 0u);
    // With nothing pending, the size is 0 and a read of 16 bytes returns none.
    EXPECT_FALSE(platform.getRgba(id, 0, 16).has_value());
}

TEST_F(SessionTest, SizeZeroFrameIsReleasedOnce)
{
    const QUuid id = QUuid::createUuid();
    // Peer "333" announces a frame of size zero.
    auto log = open(id, "333");
    firstFrame(id, *log);
    // Taking an empty frame releases it at once: released is 1, nothing is pending, and the next
    // tick announces a new frame.
    const RgbaFrame frame = RgbaFrame::take(ctx().platformFFI(), id, 0);
    EXPECT_TRUE(frame.empty());
    const QJsonObject state = frameState(id, 0);
    EXPECT_EQ(state.value("released").toInt(), 1);
    EXPECT_FALSE(state.value("pending").toBool());
    EXPECT_EQ(StandIn::tick(id), 1);
}

TEST_F(SessionTest, PasswordPromptsAndScriptedEvents)
{
    const QUuid id = QUuid::createUuid();
    auto log = open(id, "222");
    // Peer "222" asks for a password, and no peer_info arrives until a login succeeds.
    EXPECT_EQ(waitEvent(*log, "msgbox").value("type").toString(), "input-password");
    EXPECT_TRUE(log->events("peer_info").isEmpty());

    // A wrong password gives a re-input box with "Wrong Password", and still no peer_info.
    waitForTask(api().sessionLogin(id, QString(), QString(), "wrong", false));
    const QJsonObject retry = waitEvent(*log, "msgbox", 1);
    EXPECT_EQ(retry.value("type").toString(), "re-input-password");
    EXPECT_EQ(retry.value("text").toString(), "Wrong Password");
    EXPECT_TRUE(log->events("peer_info").isEmpty());

    // The last argument asks the engine to remember the password, which sessionGetRemember then
    // reports as true.
    waitForTask(api().sessionLogin(id, QString(), QString(), "s3cret", true));
    waitEvent(*log, "peer_info");
    // The scripted box and its cancellation follow the peer information, in order.
    const QJsonObject scripted = waitEvent(*log, "msgbox", 2);
    EXPECT_EQ(scripted.value("title").toString(), "Note");
    // The cancel tag is built from the scripted box's type, title and text.
    EXPECT_EQ(waitEvent(*log, "cancel_msgbox").value("tag").toString(), "custom-nocancel-Note-Hello-");
    const QStringList names = log->eventNames();
    EXPECT_LT(names.indexOf("peer_info"), names.lastIndexOf("msgbox"));
    EXPECT_EQ(waitForTask(api().sessionGetRemember(id)), std::optional<bool>(true));

    // The remembered password opens the next session without asking; a wrong one given with
    // the request is refused at once.
    auto again = open(QUuid::createUuid(), "222");
    // The remembered password logs in without any prompt.
    waitEvent(*again, "peer_info");
    // The fourth argument supplies a password with the request. A wrong one gets a re-input box as
    // the first box.
    auto wrong = open(QUuid::createUuid(), "222", {}, "nope");
    EXPECT_EQ(waitEvent(*wrong, "msgbox").value("type").toString(), "re-input-password");
    // Nothing the login carried is in the engine's log.
    EXPECT_EQ(StandIn::takeLog().find("s3cret"), std::string::npos);
}

TEST_F(SessionTest, CursorItemsDecodeAndShapesAreFetched)
{
    const QUuid id = QUuid::createUuid();
    auto log = open(id, "111");
    // The first cursor item is 32x32 with 32 * 32 * 4 RGBA bytes, and a cursor_id event names the
    // same id.
    ASSERT_TRUE(spinUntil([&] { return !log->cursors().isEmpty(); }));
    const EventToUI::Cursor cursor = log->cursors().first();
    EXPECT_EQ(cursor.width, 32);
    EXPECT_EQ(cursor.height, 32);
    EXPECT_EQ(cursor.colors.size(), 32 * 32 * 4);
    EXPECT_EQ(waitEvent(*log, "cursor_id").value("id").toString(), cursor.id);

    // The fetched shape matches the item's colours and hot spot. An id the engine never sent gives
    // none.
    const auto shape = waitForTask(api().sessionGetCursorShape(id, cursor.id));
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->colors, cursor.colors);
    EXPECT_EQ(shape->hotx, cursor.hotx);
    EXPECT_FALSE(waitForTask(api().sessionGetCursorShape(id, "unknown")).has_value());

    // A test's own shape arrives as an item and is served from then on.
    const QByteArray colors(2 * 3 * 4, '\x7f');
    // The arguments are the id, hotx 1, hoty 2, width 2 and height 3, so the colours must be 2 * 3
    // * 4 = 24 bytes.
    ASSERT_TRUE(StandIn::postSessionCursor(id, "posted", 1, 2, 2, 3, colors));
    ASSERT_TRUE(spinUntil([&] { return log->cursors().size() == 2; }));
    EXPECT_EQ(log->cursors().last(), (EventToUI::Cursor{"posted", 1, 2, 2, 3, colors}));
    const auto posted = waitForTask(api().sessionGetCursorShape(id, "posted"));
    ASSERT_TRUE(posted.has_value());
    EXPECT_EQ(*posted, (talvoren::CursorShape{1, 2, 2, 3, colors}));
    // Posting to a session that does not exist returns false.
    EXPECT_FALSE(StandIn::postSessionCursor(QUuid::createUuid(), "x", 0, 0, 1, 1, QByteArray(4, '\0')));

    // The cursor becomes an image; colours shorter than its size never do.
    const auto bytes = [](const QByteArray& b) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()));
    };
    const QImage image = decodeImageFromPixels(bytes(cursor.colors), cursor.width, cursor.height);
    EXPECT_EQ(image.size(), QSize(32, 32));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 255);
    // One byte short of 4096 gives a null image. So does a width of 33, which would need 33 * 32 *
    // 4 = 4224 bytes.
    EXPECT_TRUE(decodeImageFromPixels(bytes(cursor.colors.left(32 * 32 * 4 - 1)), 32, 32).isNull());
    EXPECT_TRUE(decodeImageFromPixels(bytes(cursor.colors), 33, 32).isNull());
}

TEST_F(SessionTest, ExistingConnectionTakesMoreDisplays)
{
    const QUuid first = QUuid::createUuid();
    const QUuid extra = QUuid::createUuid();
    // Adding to an existing connection fails before any connection to the peer exists, and
    // succeeds afterwards.
    EXPECT_FALSE(api().sessionAddExistedSync("111", extra, {1}, false).isEmpty());

    auto log = open(first, "111");
    waitEvent(*log, "peer_info");
    EXPECT_EQ(api().sessionAddExistedSync("111", extra, {1}, false), QString());
    // The extra session starts on display 1: its peer_info reports "1", and no frame comes for
    // display 0.
    auto extraLog = start(extra, "111", QList<int>{1});
    EXPECT_EQ(waitEvent(*extraLog, "peer_info").value("current_display").toString(), "1");
    firstFrame(extra, *extraLog, 1);
    EXPECT_EQ(extraLog->rgbaCount(0), 0);
    // Both sessions count under kind 0, and the extra one is a multi-UI session.
    EXPECT_EQ(api().peerGetSessionsCount("111", 0), 2u);
    EXPECT_TRUE(api().sessionIsMultiUiSession(extra));
}

TEST_F(SessionTest, AMovedTabStartsTheSameSessionAgain)
{
    const QUuid id = QUuid::createUuid();
    auto old = open(id, "111");
    firstFrame(id, *old);
    // The old window never releases its frame; the new one gets frames all the same.
    auto moved = start(id, "111");
    ASSERT_TRUE(spinUntil([&] { return old->ended; }));
    firstFrame(id, *moved);
    // The frame the new stream reads carries counter 2, and the peer still has one session.
    EXPECT_EQ(counterOf(RgbaFrame::take(ctx().platformFFI(), id, 0).bytes()), 2u);
    EXPECT_EQ(api().peerGetSessionsCount("111", 0), 1u);
}

TEST_F(SessionTest, CloseSaysCloseAndEndsTheStream)
{
    const QUuid id = QUuid::createUuid();
    // The engine's frame memory is recorded before the session, so the test can compare against it
    // after the close.
    const uint64_t engineFrameBytes = StandIn::frameBytes();
    auto log = open(id, "111");
    firstFrame(id, *log);
    RgbaFrame held = RgbaFrame::take(ctx().platformFFI(), id, 0);
    EXPECT_EQ(counterOf(held.bytes()), 1u);
    // The frame timer renders the other display too, whose frame nobody takes.
    waitForTask(api().sessionSwitchDisplay(id, {0, 1}));
    // A frame for display 1 that nobody takes raises the engine's frame memory.
    waitRgba(*log, 1, 1);
    EXPECT_GT(StandIn::frameBytes(), engineFrameBytes);
    waitForTask(api().sessionClose(id));
    ASSERT_TRUE(spinUntil([&] { return log->ended; }));
    // The stream ends without an error, and "close" is its last event.
    EXPECT_TRUE(log->error.isEmpty()) << log->error.toStdString();
    EXPECT_EQ(log->eventNames().last(), "close");
    EXPECT_TRUE(StandIn::session(id).isEmpty());
    EXPECT_EQ(api().peerGetSessionsCount("111", 0), 0u);
    // The engine keeps nothing of a closed session, frames held or never taken alike; a late
    // release of a held one finds nothing to release.
    EXPECT_EQ(StandIn::frameBytes(), engineFrameBytes);
    // The late release finds nothing: there is no size to read, and frame memory stays at the
    // starting value.
    held.release();
    EXPECT_EQ(ctx().platformFFI().getRgbaSize(id, 0), 0u);
    EXPECT_EQ(StandIn::frameBytes(), engineFrameBytes);
}

TEST_F(SessionTest, DisplaysSwitchResizeAndRefresh)
{
    const QUuid id = QUuid::createUuid();
    auto log = open(id, "111");
    firstFrame(id, *log);
    RgbaFrame::take(ctx().platformFFI(), id, 0).release();

    // The switch announces display 1 as the second switch_display event, and a frame follows for
    // that display.
    waitForTask(api().sessionSwitchDisplay(id, {0, 1}));
    EXPECT_EQ(waitEvent(*log, "switch_display", 1).value("display").toString(), "1");
    waitRgba(*log, 1, 1);

    // A resize of a held frame waits for its release; the held bytes keep their size.
    waitRgba(*log, 0, 2);
    // The frame is held across the resize.
    RgbaFrame held = RgbaFrame::take(ctx().platformFFI(), id, 0);
    waitForTask(api().sessionChangeResolution(id, 0, 16, 8));
    const QJsonObject resized = waitEvent(*log, "switch_display", 2);
    EXPECT_EQ(resized.value("width").toString(), "16");
    // The resize announces width "16", but the held frame keeps its 64 x 48 x 4 bytes.
    EXPECT_EQ(held.bytes().size(), 64u * 48u * 4u);
    held.release();
    EXPECT_EQ(StandIn::tick(id), 1);
    waitRgba(*log, 0, 3);
    // After the release, the next frame has the new size: 16 x 8 x 4 = 512 bytes.
    EXPECT_EQ(RgbaFrame::take(ctx().platformFFI(), id, 0).bytes().size(), 16u * 8u * 4u);

    // The refresh is recorded as the session's latest action.
    waitForTask(api().sessionRefresh(id, 1));
    const QJsonArray actions = StandIn::session(id).value("actions").toArray();
    EXPECT_EQ(actions.last().toObject().value("fn").toString(), "refresh");
}

TEST_F(SessionTest, OptionsAreKeptPerPeer)
{
    const QUuid id = QUuid::createUuid();
    auto log = open(id, "111");
    waitEvent(*log, "peer_info");

    // An option that was never set reads as none, and view-only starts off.
    EXPECT_EQ(waitForTask(api().sessionGetOption(id, "codec-preference")), std::nullopt);
    waitForTask(api().sessionPeerOption(id, "codec-preference", "vp9"));
    EXPECT_EQ(waitForTask(api().sessionGetToggleOption(id, "view-only")), std::optional<bool>(false));
    waitForTask(api().sessionToggleOption(id, "view-only"));
    waitForTask(api().sessionSetUiOption(id, "custom_scale_percent", "150"));
    EXPECT_EQ(waitForTask(api().sessionGetViewStyle(id)), std::optional<QString>("original"));
    waitForTask(api().sessionSetViewStyle(id, "adaptive"));
    EXPECT_EQ(waitForTask(api().sessionGetTrackpadSpeed(id)), std::nullopt);
    waitForTask(api().sessionSetTrackpadSpeed(id, 250));
    waitForTask(api().sessionSetCustomFps(id, 24));
    waitForTask(api().sessionSetCustomImageQuality(id, 70));
    waitForTask(api().sessionSetReverseMouseWheel(id, "Y"));

    // Another session of the same peer sees every value.
    const QUuid other = QUuid::createUuid();
    // A second session of peer "111" sees every value the first one set, including custom-fps read
    // through the generic option getter.
    ASSERT_EQ(add(other, "111"), QString());
    EXPECT_EQ(waitForTask(api().sessionGetOption(other, "codec-preference")), std::optional<QString>("vp9"));
    EXPECT_TRUE(api().sessionGetToggleOptionSync(other, "view-only"));
    EXPECT_EQ(waitForTask(api().sessionGetUiOption(other)), std::optional<QString>("150"));
    EXPECT_EQ(waitForTask(api().sessionGetViewStyle(other)), std::optional<QString>("adaptive"));
    EXPECT_EQ(waitForTask(api().sessionGetTrackpadSpeed(other)), std::optional<int>(250));
    EXPECT_EQ(waitForTask(api().sessionGetOption(other, "custom-fps")), std::optional<QString>("24"));
    EXPECT_EQ(waitForTask(api().sessionGetCustomImageQuality(other)), std::optional<QList<int>>(QList<int>{70}));
    EXPECT_EQ(api().sessionGetReverseMouseWheelSync(other), std::optional<QString>("Y"));
    // Toggling view-only from the other session turns it off for the first session too, because
    // both read one store for the peer.
    waitForTask(api().sessionToggleOption(other, "view-only"));
    EXPECT_FALSE(api().sessionGetToggleOptionSync(id, "view-only"));
    // A peer of its own keeps its own values.
    const QUuid stranger = QUuid::createUuid();
    // Peer "333" has its own store, so the codec set for "111" is unset there.
    ASSERT_EQ(add(stranger, "333"), QString());
    EXPECT_EQ(waitForTask(api().sessionGetOption(stranger, "codec-preference")), std::nullopt);
    // "map" is a supported keyboard mode, "morse" is not.
    EXPECT_TRUE(api().sessionIsKeyboardModeSupported(id, "map"));
    EXPECT_FALSE(api().sessionIsKeyboardModeSupported(id, "morse"));
}

TEST_F(SessionTest, ANewSessionStartsFromTheDisplayDefaults)
{
    using Read = std::function<QString(talvoren::TalvorenImpl&, const QUuid&)>;
    // Each Read turns one getter into text: "on"/"off" for toggles and "unset" when no value is
    // stored, so every case compares strings.
    const auto toggle = [](const char* key) -> Read {
        return [key](talvoren::TalvorenImpl& a, const QUuid& id) {
            return QString(a.sessionGetToggleOptionSync(id, key) ? "on" : "off");
        };
    };
    const auto option = [](const char* key) -> Read {
        return [key](talvoren::TalvorenImpl& a, const QUuid& id) {
            return waitForTask(a.sessionGetOption(id, key)).value_or("unset");
        };
    };
    const Read viewStyle = [](talvoren::TalvorenImpl& a, const QUuid& id) {
        return waitForTask(a.sessionGetViewStyle(id)).value_or("unset");
    };
    const Read trackpadSpeed = [](talvoren::TalvorenImpl& a, const QUuid& id) {
        const auto speed = waitForTask(a.sessionGetTrackpadSpeed(id));
        return speed ? QString::number(*speed) : QString("unset");
    };
    struct Case {
        const char* name;
        const char* peer;
        const char* key;
        const char* value;
        Read read;
        const char* reads;
    };
    // The default is stored under its own key, which can differ from the session key it is read
    // through; for example, "view_only" is read as "view-only". Privacy mode only comes on for a
    // peer that can hide its screen ("pm").
    const Case cases[] = {
        {"View Mode", "111", "view_only", "Y", toggle("view-only"), "on"},
        {"show remote cursor", "111", "show_remote_cursor", "Y", toggle("show-remote-cursor"), "on"},
        {"a default stored off", "111", "zoom-cursor", "N", toggle("zoom-cursor"), "off"},
        {"keep terminal sessions", "111", "terminal-persistent", "Y", toggle("terminal-persistent"), "on"},
        {"privacy mode on a peer that can hide its screen", "pm", "privacy_mode", "Y", toggle("privacy-mode"), "on"},
        {"privacy mode on a peer that cannot", "111", "privacy_mode", "Y", toggle("privacy-mode"), "off"},
        {"view style", "111", "view_style", "adaptive", viewStyle, "adaptive"},
        {"codec", "111", "codec-preference", "vp9", option("codec-preference"), "vp9"},
        {"frame rate", "111", "custom-fps", "24", option("custom-fps"), "24"},
        {"trackpad speed", "111", "trackpad-speed", "250", trackpadSpeed, "250"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Defaults are set in the main store and are never reset between cases, so earlier
        // defaults stay in force for the later ones.
        waitForTask(api().mainSetUserDefaultOption(c.key, c.value));
        const QUuid id = QUuid::createUuid();
        ASSERT_EQ(add(id, c.peer), QString());
        EXPECT_EQ(c.read(api(), id), QString(c.reads));
    }

    // What a session changes stays the peer's own, also against a default that is on.
    const QUuid id = QUuid::createUuid();
    ASSERT_EQ(add(id, "111"), QString());
    // Toggling against a default that is on stores off for the peer. Peer "111"'s next session
    // starts off, while peer "222" still follows the default.
    waitForTask(api().sessionToggleOption(id, "view-only"));
    EXPECT_FALSE(api().sessionGetToggleOptionSync(id, "view-only"));
    const QUuid next = QUuid::createUuid();
    ASSERT_EQ(add(next, "111"), QString());
    EXPECT_FALSE(api().sessionGetToggleOptionSync(next, "view-only"));
    // Another peer still starts from the default.
    const QUuid other = QUuid::createUuid();
    ASSERT_EQ(add(other, "222"), QString());
    EXPECT_TRUE(api().sessionGetToggleOptionSync(other, "view-only"));
}

TEST_F(SessionTest, InputAndRemoteActionsAreRecordedInOrder)
{
    const QUuid id = QUuid::createUuid();
    auto log = open(id, "111");
    waitEvent(*log, "peer_info");
    // Every call below except sessionEnterOrLeave is awaited, and sessionEnterOrLeave is
    // synchronous, so the recorded actions follow the call order.
    waitForTask(api().sessionSendMouse(id, R"({"type":"down","buttons":"left"})"));
    waitForTask(api().sessionInputKey(id, "VK_A", true, false, false, true, false, false));
    waitForTask(api().sessionInputString(id, "abc"));
    waitForTask(api().sessionHandleUiKeyEvent(id, "a", 4, 2, true));
    waitForTask(api().sessionCtrlAltDel(id));
    waitForTask(api().sessionLockScreen(id));
    api().sessionEnterOrLeave(id, true);
    waitForTask(api().sessionInputOsPassword(id, "hunter2"));
    QStringList fns;
    const QJsonArray actions = StandIn::session(id).value("actions").toArray();
    for (const auto& a : actions) {
        fns << a.toObject().value("fn").toString();
    }
    EXPECT_EQ(fns, (QStringList{"send_mouse", "input_key", "input_string", "handle_ui_key_event", "ctrl_alt_del",
                                "lock_screen", "enter_or_leave", "input_os_password"}));
    // The recorded input_key carries ctrl as true.
    EXPECT_EQ(actions[1].toObject().value("ctrl").toBool(), true);
    // Passwords are not kept, only whether one was given.
    EXPECT_FALSE(QJsonDocument(actions).toJson().contains("hunter2"));
}

TEST_F(SessionTest, ChatScreenshotsAndRecording)
{
    const QUuid id = QUuid::createUuid();
    auto log = open(id, "111");
    firstFrame(id, *log);

    // The chat text comes back as a chat_client_mode event.
    waitForTask(api().sessionSendChat(id, "hello there"));
    EXPECT_EQ(waitEvent(*log, "chat_client_mode").value("text").toString(), "hello there");

    waitForTask(api().sessionRecordScreen(id, true));
    EXPECT_EQ(waitEvent(*log, "record_status").value("start").toString(), "true");
    EXPECT_TRUE(api().sessionGetIsRecording(id));

    // A screenshot of display 0 reports no "msg". Handling it with "0:" and a path writes a 64x48
    // PNG and returns an empty string.
    waitForTask(api().sessionTakeScreenshot(id, 0));
    EXPECT_FALSE(waitEvent(*log, "screenshot").contains("msg"));
    QTemporaryDir dir;
    const QString path = dir.filePath("shot.png");
    EXPECT_EQ(waitForTask(api().sessionHandleScreenshot(id, "0:" + path)), QString());
    QFile png(path);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QImage image = QImage::fromData(png.readAll(), "PNG");
    EXPECT_EQ(image.size(), QSize(64, 48));
    // The screenshot was used up.
    EXPECT_FALSE(waitForTask(api().sessionHandleScreenshot(id, "2")).isEmpty());
    // Display 7 does not exist, so the screenshot event carries a message.
    waitForTask(api().sessionTakeScreenshot(id, 7));
    EXPECT_FALSE(waitEvent(*log, "screenshot", 1).value("msg").toString().isEmpty());

    waitForTask(api().sessionRequestVoiceCall(id));
    waitEvent(*log, "on_voice_call_started");
    waitForTask(api().sessionCloseVoiceCall(id));
    waitEvent(*log, "on_voice_call_closed");
}

TEST_F(SessionTest, AuditValues)
{
    const QUuid id = QUuid::createUuid();
    auto log = open(id, "111");
    waitEvent(*log, "peer_info");
    // With no api-server option set, the audit server is empty. Once it is set, the result is that
    // server plus "api/audit/" plus the given suffix.
    EXPECT_EQ(api().sessionGetAuditServerSync(id, "conn"), QString());
    waitForTask(api().mainSetOption("api-server", "http://127.0.0.1:21114/"));
    EXPECT_EQ(api().sessionGetAuditServerSync(id, "conn/active"), "http://127.0.0.1:21114/api/audit/conn/active");

    EXPECT_EQ(api().sessionGetAuditGuid(id), QString());
    waitForTask(api().sessionSetAuditGuid(id, "guid-1"));
    EXPECT_EQ(api().sessionGetAuditGuid(id), "guid-1");
    waitForTask(api().sessionSendNote(id, "fixed the printer"));
    EXPECT_EQ(api().sessionGetLastAuditNote(id), "fixed the printer");

    // A reconnect is a new connection with a new id.
    const QString connId = api().sessionGetConnSessionId(id);
    EXPECT_FALSE(connId.isEmpty());
    waitForTask(api().sessionReconnect(id, false));
    waitEvent(*log, "peer_info", 1);
    EXPECT_NE(api().sessionGetConnSessionId(id), connId);
}
