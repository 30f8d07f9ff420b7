// A session's peer information, displays, permissions and message boxes on the simulated
// peer, with the window's clock moved by the test.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "bundle_fixture.h"
#include "common/fixed_colors.h"
#include "common/shared_state.h"
#include "common/state_model.h"
#include "common/translate.h"
#include "common/widgets/msgbox.h"
#include "common/widgets/overlay.h"
#include "log_capture.h"
#include "models/session_dialogs.h"
#include "pixel_contrast.h"
#include "qt_printers.h"
#include "virtual_clock.h"

using bundletest::BundleTest;
using testsupport::LogCapture;
using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::VirtualClock;
using testsupport::waitForTask;

namespace {

// Compact JSON bytes, the form postSessionEvent takes.
QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// peer_info and sync_peer_info carry the display list as a JSON text inside the event, not as an
// array.
QString displaysText(const QJsonArray& list)
{
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// The session id without braces, the prefix of session-scoped dialog tags such as
// "<id>-relay-hint".
QString sid(const FFI& ffi)
{
    return ffi.sessionId().toString(QUuid::WithoutBraces);
}

// Peer "222" gives its second display 8 wide with scaled_width 4, a scale of 8 / 4 = 2 that the
// switch test finds kept; "old" is below 1.2.0, the "km" peers differ only in keyboard modes, and
// "pw" asks for a password.
class PeerSession : public BundleTest {
protected:
    const char* scenario() const override
    {
        return R"({"peers": {
          "111": {"platform": "Windows", "version": "1.2.3", "frame_interval_ms": 0,
                  "displays": [{"width": 16, "height": 8}, {"x": 16, "width": 8, "height": 8}]},
          "222": {"platform": "Linux", "version": "1.3.2", "frame_interval_ms": 0,
                  "displays": [{"width": 16, "height": 8}, {"x": 16, "width": 8, "height": 8, "scaled_width": 4}]},
          "old": {"platform": "Windows", "version": "1.1.0", "frame_interval_ms": 0},
          "km1": {"keyboard_modes": ["map", "legacy"], "frame_interval_ms": 0},
          "km2": {"keyboard_modes": ["legacy"], "frame_interval_ms": 0},
          "km3": {"keyboard_modes": ["translate"], "frame_interval_ms": 0},
          "km4": {"keyboard_modes": ["translate", "legacy"], "frame_interval_ms": 0},
          "pw": {"password": "secret", "platform": "Windows", "version": "1.2.3", "frame_interval_ms": 0,
                 "displays": [{"width": 16, "height": 8}, {"x": 16, "width": 8, "height": 8}]}
        }})";
    }

    // Each reconnect becomes a recorded call answered with an empty value, which reconnects()
    // reads back.
    void SetUp() override
    {
        // Reconnects are answered here: the simulated peer would connect again at once.
        overrides.answer("session_reconnect", [](const auto&) { return dz::Value(); });
        BundleTest::SetUp();
        auto owned = std::make_unique<VirtualClock>();
        clock = owned.get();
        // The virtual clock replaces the context's clock once the base setup has run, so every
        // timer later in the test moves only with clock->advance.
        ctx().setClock(std::move(owned));
        window = std::make_unique<QWidget>();
        window->resize(900, 640);
        // The overlay root is registered for the context, so dialogs and toasts open inside this
        // 900 × 640 window, where toasts() looks for them.
        root = new Overlay(window.get());
        Overlay::setRoot(ctx(), root);
        ctx().attach(window.get());
        window->show();
        // With an hour per tick a countdown button keeps its starting number during a test, which
        // the retry test reads with remaining().
        CountDownButton::setTickInterval(std::chrono::hours(1));
    }

    void TearDown() override
    {
        // The one-second tick is put back for tests that run after.
        CountDownButton::setTickInterval(std::chrono::seconds(1));
        window.reset();
        BundleTest::TearDown();
    }

    void post(FFI& ffi, const QJsonObject& evt)
    {
        // A refused post fails the test; the drain lets the event's handlers run before the caller
        // checks anything.
        ASSERT_TRUE(StandIn::postSessionEvent(ffi.sessionId(), json(evt)));
        drain();
    }

    // A peer_info on the session's stream, applied to its end.
    void postPeerInfo(FFI& ffi, const QJsonObject& evt)
    {
        // The handler counts into a local, and the connection is dropped before return so a later
        // peerInfoApplied cannot reach it.
        int done = 0;
        const auto c = QObject::connect(&ffi.ffiModel, &FfiModel::peerInfoApplied, [&] { ++done; });
        post(ffi, evt);
        // The event's application is waited for, then a second drain runs what it queued.
        EXPECT_TRUE(spinUntil([&] { return done > 0; }));
        drain();
        QObject::disconnect(c);
    }

    // Forced-relay flags of the reconnects asked so far.
    QList<bool> reconnects() const
    {
        QList<bool> out;
        for (const auto& call : overrides.calls("session_reconnect")) {
            // Argument 1 of each call is the forced-relay flag as text; only "true" counts as
            // true.
            out << (call.at(1) == "true");
        }
        return out;
    }

    // What the stand-in recorded for the session under one function.
    static QList<QJsonObject> actions(const FFI& ffi, const char* fn)
    {
        QList<QJsonObject> out;
        for (const QJsonValue& a : StandIn::session(ffi.sessionId()).value("actions").toArray()) {
            if (a.toObject().value("fn").toString() == QLatin1String(fn)) {
                out << a.toObject();
            }
        }
        return out;
    }

    static QList<QPushButton*> buttonsOf(QWidget* view)
    {
        // A missing view gives no buttons, so labels and button also accept null.
        return view ? view->findChildren<QPushButton*>() : QList<QPushButton*>{};
    }

    static QStringList labels(QWidget* view)
    {
        QStringList out;
        for (QPushButton* b : buttonsOf(view)) {
            out << b->text();
        }
        return out;
    }

    static QPushButton* button(QWidget* view, const QString& text)
    {
        // The first button whose text matches exactly, or null.
        for (QPushButton* b : buttonsOf(view)) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }

    QStringList toasts() const
    {
        QStringList out;
        for (QWidget* t : window->findChildren<QWidget*>("toast")) {
            // Only visible toasts count; one marked as loading reports "<loading>" in place of its
            // label.
            if (t->isVisible()) {
                const auto* label = t->findChild<QLabel*>();
                out << (t->property("loading").toBool() ? QStringLiteral("<loading>") : label->text());
            }
        }
        return out;
    }

    static QJsonObject msgbox(const char* type, const char* title, const char* text, bool retry = false)
    {
        // The link is always empty, and "hasRetry" is the text "true" only when asked for.
        QJsonObject o{{"name", "msgbox"}, {"type", type}, {"title", title}, {"text", text}, {"link", ""}};
        if (retry) {
            o.insert("hasRetry", "true");
        }
        return o;
    }

    static QJsonObject peerInfo(const QString& current, const QJsonArray& displays, const char* version = "1.2.3",
                                const char* platform = "Windows")
    {
        // current_display and the features are sent as texts, as in the engine's events.
        return {{"name", "peer_info"},     {"version", version},  {"username", "u"},
                {"hostname", "pc"},        {"platform", platform}, {"sas_enabled", "true"},
                {"current_display", current}, {"features", R"({"privacy_mode":true})"},
                {"displays", displaysText(displays)}};
    }

    static QJsonArray twoDisplays()
    {
        // The same two displays as peer "111": 16 × 8 at the origin and 8 × 8 at x 16, so 24 × 8
        // together.
        return {QJsonObject{{"width", 16}, {"height", 8}}, QJsonObject{{"x", 16}, {"width", 8}, {"height", 8}}};
    }

    VirtualClock* clock = nullptr;
    std::unique_ptr<QWidget> window;
    Overlay* root = nullptr;
};

} // namespace

TEST_F(PeerSession, PeerInfoFillsThePeerAndSendsTheSizesOfWhatIsShown)
{
    FFI& ffi = started("111");
    const PeerInfo& pi = ffi.ffiModel.pi;
    EXPECT_EQ(pi.version, "1.2.3");
    EXPECT_EQ(pi.platform, "Windows");
    EXPECT_EQ(pi.hostname, "remote-pc");
    EXPECT_TRUE(pi.sasEnabled);
    EXPECT_FALSE(pi.isSupportMultiUiSession);
    EXPECT_EQ(pi.displaysCount, 2);
    EXPECT_EQ(pi.currentDisplay, 0);
    EXPECT_EQ(pi.primaryDisplay, 0);
    EXPECT_FALSE(pi.resolutions.isEmpty());
    // The resolutions stay out of the cached peer information while the hostname is cached.
    EXPECT_FALSE(ffi.ffiModel.cachedPeerData.peerInfo.contains("resolutions"));
    EXPECT_EQ(ffi.ffiModel.cachedPeerData.peerInfo.value("hostname"), "remote-pc");
    // The session rectangle is display 0 alone, 16 × 8.
    EXPECT_EQ(ffi.ffiModel.rect, QRectF(0, 0, 16, 8));
    EXPECT_EQ(CurrentDisplayState::find(ctx(), "111").value(), 0);
    EXPECT_FALSE(ffi.elevationModel.canElevate) << "sas enabled";
    // One size went to the engine, the width of the shown display.
    auto sizes = actions(ffi, "set_size");
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes[0].value("width").toInt(), 16);
    EXPECT_TRUE(ffi.ffiModel.waitForFirstImage.value()) << "no frame came yet";
    ASSERT_EQ(StandIn::tick(ffi.sessionId()), 1);
    EXPECT_TRUE(spinUntil([&] { return !ffi.ffiModel.waitForFirstImage.value(); })) << "the frame after it is the first";

    // Showing only the second display, then all: one size, then one per display.
    postPeerInfo(ffi, peerInfo("1", twoDisplays()));
    EXPECT_EQ(ffi.ffiModel.pendingMonitorRestore, std::nullopt) << "the peer shows what this tab shows";
    // The sizes follow the view style's answer, which may come after the peer info is applied.
    ASSERT_TRUE(spinUntil([&] { return actions(ffi, "set_size").size() >= 2; }));
    sizes = actions(ffi, "set_size");
    ASSERT_EQ(sizes.size(), 2);
    // The second size names display 1 and its width 8.
    EXPECT_EQ(sizes[1].value("display").toInt(), 1);
    EXPECT_EQ(sizes[1].value("width").toInt(), 8);
    EXPECT_EQ(pi.primaryDisplay, 0) << "kept from the first peer_info";
    EXPECT_TRUE(pi.features.privacyMode);

    postPeerInfo(ffi, peerInfo("-1", twoDisplays()));
    ASSERT_TRUE(spinUntil([&] { return actions(ffi, "set_size").size() >= 4; }));
    sizes = actions(ffi, "set_size");
    ASSERT_EQ(sizes.size(), 4);
    EXPECT_EQ(sizes[2].value("display").toInt(), 0);
    EXPECT_EQ(sizes[3].value("display").toInt(), 1);
    // With all displays shown the rectangle spans both: 16 + 8 = 24 wide and 8 high.
    EXPECT_EQ(ffi.ffiModel.rect, QRectF(0, 0, 24, 8));
}

TEST_F(PeerSession, ASecondViewerOfThePeerKeepsItsOwnDisplay)
{
    FFI& first = started("111");
    FFI& second = started("111");
    postPeerInfo(second, peerInfo("1", twoDisplays()));
    // The peer asks for display 1, yet this second session stays on 0.
    EXPECT_EQ(second.ffiModel.pi.currentDisplay, 0) << "the engine counts two sessions";
    EXPECT_EQ(second.ffiModel.pi.primaryDisplay, 0);

    // A switch to another display of that peer is ignored entirely; the shown one is taken.
    second.ffiModel.handleSwitchDisplay({{"display", "1"}, {"width", "99"}}, second.sessionId(), "111");
    EXPECT_EQ(second.ffiModel.pi.displays[1].width, 8);
    second.ffiModel.handleSwitchDisplay({{"display", "0"}, {"width", "99"}, {"height", "x"}}, second.sessionId(), "111");
    EXPECT_EQ(second.ffiModel.pi.displays[0].width, 99);
    EXPECT_EQ(second.ffiModel.pi.displays[0].height, 720) << "unparsable gives the default";
    // The first session's record of the same peer is untouched.
    EXPECT_EQ(first.ffiModel.pi.displays[0].width, 16);
}

TEST_F(PeerSession, SwitchDisplayFollowsThePeerUnlessItShowsSeveralUiSessions)
{
    FFI& ffi = started("111");
    post(ffi, {{"name", "switch_display"}, {"display", "1"}, {"x", "16"}, {"width", "40"}, {"height", "30"},
               {"cursor_embedded", "1"}, {"original_width", "40"}, {"original_height", "30"},
               {"resolutions", R"([{"width":640,"height":480}])"}});
    EXPECT_EQ(ffi.ffiModel.pi.currentDisplay, 1);
    EXPECT_EQ(CurrentDisplayState::find(ctx(), "111").value(), 1);
    // Cursor embedded and an original size equal to the new 40 × 30 make the session count as
    // original resolution.
    EXPECT_EQ(ffi.ffiModel.pi.displays[1], (PeerDisplay{16, 0, 40, 30, true}));
    EXPECT_TRUE(ffi.ffiModel.isOriginalResolution());
    EXPECT_EQ(ffi.ffiModel.pi.resolutions, (QList<Resolution>{{640, 480}}));
    // The rectangle follows later, so it is waited for.
    EXPECT_TRUE(spinUntil([&] { return ffi.ffiModel.rect == QRectF(16, 0, 40, 30); }));

    // Several UI sessions: another display's record only.
    FFI& multi = started("222");
    ASSERT_TRUE(multi.ffiModel.pi.isSupportMultiUiSession);
    const auto resolutions = multi.ffiModel.pi.resolutions;
    // On this peer the switch neither moves the current display nor replaces the resolutions; only
    // display 1's record changes.
    post(multi, {{"name", "switch_display"}, {"display", "1"}, {"width", "50"}, {"height", "20"},
                 {"resolutions", R"([{"width":1,"height":1}])"}});
    EXPECT_EQ(multi.ffiModel.pi.currentDisplay, 0);
    EXPECT_EQ(CurrentDisplayState::find(ctx(), "222").value(), 0);
    EXPECT_EQ(multi.ffiModel.pi.resolutions, resolutions);
    EXPECT_EQ(multi.ffiModel.pi.displays[1].width, 50);
    // Width 50 but scale 2, the 8 / 4 of the old record, not recomputed from the new width.
    EXPECT_DOUBLE_EQ(multi.ffiModel.pi.displays[1].scale, 2.0) << "the old record's scale";
}

TEST_F(PeerSession, ADisplayThatIsNoIndexChangesNothingAndIsLogged)
{
    FFI& ffi = started("111");
    const QList<PeerDisplay> before = ffi.ffiModel.pi.displays;
    // "7" names no display, "x1" and "" are no number, and "-1" is refused too; each leaves the
    // displays as they were and logs one failure.
    for (const char* bad : {"7", "x1", "-1", ""}) {
        SCOPED_TRACE(bad);
        LogCapture log;
        post(ffi, {{"name", "switch_display"}, {"display", bad}, {"width", "1"}});
        EXPECT_EQ(ffi.ffiModel.pi.currentDisplay, 0);
        EXPECT_EQ(ffi.ffiModel.pi.displays, before);
        EXPECT_EQ(log.startingWith("Failed to handle event switch_display").size(), 1);
    }
    LogCapture log;
    post(ffi, {{"name", "follow_current_display"}, {"display_idx", "1x"}});
    EXPECT_EQ(ffi.ffiModel.pi.currentDisplay, 0);
    EXPECT_EQ(log.startingWith("Failed to handle event follow_current_display").size(), 1);
}

TEST_F(PeerSession, FollowCurrentDisplay)
{
    FFI& ffi = started("111");
    // Following the peer moves this session and asks the engine to switch to display 1 alone.
    post(ffi, {{"name", "follow_current_display"}, {"display_idx", "1"}});
    EXPECT_EQ(ffi.ffiModel.pi.currentDisplay, 1);
    EXPECT_EQ(CurrentDisplayState::find(ctx(), "111").value(), 1);
    ASSERT_FALSE(actions(ffi, "switch_display").isEmpty());
    EXPECT_EQ(actions(ffi, "switch_display").last().value("displays").toArray(), QJsonArray{1});

    // With all displays shown the follow event changes nothing and sends no switch.
    ffi.ffiModel.pi.currentDisplay = -1;
    const auto switches = actions(ffi, "switch_display").size();
    post(ffi, {{"name", "follow_current_display"}, {"display_idx", "0"}});
    EXPECT_EQ(ffi.ffiModel.pi.currentDisplay, -1) << "all displays shown";
    EXPECT_EQ(actions(ffi, "switch_display").size(), switches);
}

TEST_F(PeerSession, TheChosenDisplayComesBackAfterAReconnect)
{
    FFI& ffi = started("111");
    // The display remembered before a reconnect is restored 1500 ms after a peer_info that shows
    // another one.
    ffi.rememberDisplayForReconnect(1);
    postPeerInfo(ffi, peerInfo("0", twoDisplays()));
    EXPECT_EQ(ffi.ffiModel.pendingMonitorRestore, std::optional<int>(1));
    // At 1499 ms the session still shows display 0; one more millisecond runs the switch.
    clock->advance(1499);
    EXPECT_EQ(ffi.ffiModel.pi.currentDisplay, 0);
    clock->advance(1);
    EXPECT_EQ(ffi.ffiModel.pi.currentDisplay, 1);
    EXPECT_EQ(actions(ffi, "switch_display").last().value("displays").toArray(), QJsonArray{1});
    EXPECT_EQ(ffi.ffiModel.lastSelectedDisplay, std::optional<int>(1));

    struct Case {
        const char* name;
        int chosen;
        const char* current;
        const char* useAll;
        std::optional<int> want;
    };
    // No restore is pending when the peer already shows the chosen display, when all my displays
    // are in use, or when the chosen index is gone from the two displays; a chosen -1 stays
    // pending as -1.
    const Case cases[] = {
        {"the peer shows it already", 1, "1", "", std::nullopt},
        {"use all my displays", 1, "0", "Y", std::nullopt},
        {"all displays", -1, "0", "", -1},
        {"gone", 2, "0", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set on every case, so the empty value clears the "Y" of the case before it.
        waitForTask(ctx().engine().sessionSetUseAllMyDisplaysForTheRemoteSession(ffi.sessionId(), c.useAll));
        ffi.rememberDisplayForReconnect(c.chosen);
        postPeerInfo(ffi, peerInfo(c.current, twoDisplays()));
        EXPECT_EQ(ffi.ffiModel.pendingMonitorRestore, c.want);
    }
}

TEST_F(PeerSession, UseAllMyDisplaysSpreadsThePeerOverTheLocalScreens)
{
    // The local machine reports two 1920 × 1080 screens side by side.
    overrides.answer("main_get_displays", [](const auto&) {
        return dz::Value(R"([{"x":0,"y":0,"w":1920,"h":1080},{"x":1920,"y":0,"w":1920,"h":1080}])");
    });
    FFI& ffi = started("222");
    waitForTask(ctx().engine().sessionSetUseAllMyDisplaysForTheRemoteSession(ffi.sessionId(), "Y"));
    services.calls.clear();
    // The session starts on display 1 and ends on 0, with the engine told to switch to display 0
    // alone.
    ffi.ffiModel.pi.currentDisplay = 1;
    waitForTask(ffi.ffiModel.tryUseAllMyDisplaysForTheRemoteSession("222"));
    drain();
    EXPECT_EQ(ffi.ffiModel.pi.currentDisplay, 0);
    EXPECT_EQ(actions(ffi, "switch_display").last().value("displays").toArray(), QJsonArray{0});
}

TEST_F(PeerSession, KeyboardModeByInputSource)
{
    struct Case {
        const char* name;
        const char* peer;
        const char* source;
        const char* current;
        const char* want;
    };
    // With source 2 the mode becomes map where the peer has it, else legacy, else stays; with
    // source 1 a supported mode stays and an unsupported one gives the first of map, translate,
    // legacy the peer has, so translate on km4.
    const Case cases[] = {
        {"toolkit keys replace even a supported mode by map", "km1", "Input source 2", "legacy", "map"},
        {"toolkit keys fall back to legacy", "km2", "Input source 2", "map", "legacy"},
        {"toolkit keys: nothing supported, nothing set", "km3", "Input source 2", "map", "map"},
        {"a supported mode stays", "km4", "Input source 1", "legacy", "legacy"},
        {"else map, translate, legacy", "km4", "Input source 1", "map", "translate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FFI& ffi = started(c.peer);
        waitForTask(ctx().engine().mainSetInputSource(ffi.sessionId(), c.source));
        ctx().stateGlobal().getInputSource(true);
        waitForTask(ctx().engine().sessionSetKeyboardMode(ffi.sessionId(), c.current));
        waitForTask(ffi.ffiModel.checkDesktopKeyboardMode());
        drain();
        EXPECT_EQ(waitForTask(ctx().engine().sessionGetKeyboardMode(ffi.sessionId())), std::optional<QString>(c.want));
    }
}

TEST_F(PeerSession, AnUnpluggedDisplayMovesTheSessionOrSaysThereIsNone)
{
    FFI& ffi = started("111");
    // Both indices lie past the two displays the sync below sends.
    ffi.ffiModel.pi.currentDisplay = 3;
    ffi.ffiModel.pi.primaryDisplay = 2;
    ffi.ffiModel.handleSyncPeerInfo({{"name", "sync_peer_info"}, {"displays", displaysText(twoDisplays())}},
                                    ffi.sessionId(), "111");
    // A prompt says the display was unplugged, and the session is switched to display 0.
    EXPECT_EQ(ffi.dialogManager.tags(),
              QList<QString>{msgBoxTag(ffi.sessionId(), "custom-nook-nocancel-hasclose-info", "Prompt",
                                       "display_is_plugged_out_msg", "")});
    drain();
    // The cache holds the display list as the same JSON text the event carried.
    EXPECT_EQ(ffi.ffiModel.cachedPeerData.peerInfo.value("displays").toString(), displaysText(twoDisplays()));
    EXPECT_EQ(actions(ffi, "switch_display").last().value("displays").toArray(), QJsonArray{0});

    // An empty list leaves no displays and opens the "No Displays" error box in place of the
    // prompt.
    ffi.ffiModel.handleSyncPeerInfo({{"name", "sync_peer_info"}, {"displays", "[]"}}, ffi.sessionId(), "111");
    EXPECT_EQ(ffi.ffiModel.pi.displaysCount, 0);
    EXPECT_EQ(ffi.dialogManager.tags(),
              QList<QString>{msgBoxTag(ffi.sessionId(), "nocancel-error", "Prompt", "No Displays", "")});

    // A list that does not parse is refused whole: the cache a moved tab replays keeps the last good one.
    EXPECT_THROW(ffi.ffiModel.handleSyncPeerInfo({{"name", "sync_peer_info"}, {"displays", "[{broken"}},
                                                 ffi.sessionId(), "111"),
                 std::invalid_argument);
    EXPECT_EQ(ffi.ffiModel.cachedPeerData.peerInfo.value("displays").toString(), "[]");
}

TEST_F(PeerSession, PlatformAdditionsMerge)
{
    FFI& ffi = bundle();
    FfiModel& m = ffi.ffiModel;
    struct Case {
        const char* name;
        QJsonValue sent;
        const char* want;
    };
    // A display list... rather: keys absent from an update are kept, except the two
    // virtual-display keys, which are removed; the empty text removes only those two, and broken
    // JSON or no key at all leave the record as it was.
    const Case cases[] = {
        {"a first set", R"({"is_wayland":true,"amyuni_virtual_displays":2,"talvoren_virtual_displays":[1]})",
         R"({"amyuni_virtual_displays":2,"is_wayland":true,"talvoren_virtual_displays":[1]})"},
        {"a key not sent goes only for the virtual displays", R"({"talvoren_virtual_displays":[2],"x":1})",
         R"({"is_wayland":true,"talvoren_virtual_displays":[2],"x":1})"},
        {"empty drops both virtual-display keys", "", R"({"is_wayland":true,"x":1})"},
        {"broken JSON changes nothing", "{nope", R"({"is_wayland":true,"x":1})"},
        {"absent changes nothing", QJsonValue(), R"({"is_wayland":true,"x":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject evt{{"name", "sync_platform_additions"}};
        // The absent case is a null value and so sends no key; the empty text is a string and is
        // sent.
        if (!c.sent.isNull()) {
            evt.insert("platform_additions", c.sent);
        }
        m.handlePlatformAdditions(evt);
        EXPECT_EQ(m.pi.platformAdditions, QJsonDocument::fromJson(c.want).object());
    }
    // The cache keeps the merged additions as JSON text.
    EXPECT_EQ(QJsonDocument::fromJson(m.cachedPeerData.peerInfo.value("platform_additions").toString().toUtf8()).object(),
              m.pi.platformAdditions);

    // A peer_info with "" keeps what an earlier one set.
    FFI& live = started("111");
    postPeerInfo(live, [&] {
        QJsonObject o = peerInfo("0", twoDisplays());
        o.insert("platform_additions", R"({"is_installed":true})");
        return o;
    }());
    EXPECT_TRUE(live.ffiModel.pi.isInstalled());
    // An empty platform_additions in a peer_info leaves the installed flag set by the previous
    // one.
    postPeerInfo(live, [&] {
        QJsonObject o = peerInfo("0", twoDisplays());
        o.insert("platform_additions", "");
        return o;
    }());
    EXPECT_TRUE(live.ffiModel.pi.isInstalled());
}

TEST_F(PeerSession, Permissions)
{
    FFI& ffi = started("111");
    FfiModel& m = ffi.ffiModel;
    // A permission with no entry counts as granted.
    EXPECT_TRUE(m.keyboard()) << "absent counts as granted";
    struct Case {
        const char* name;
        QJsonObject evt;
        QString key;
        bool want;
    };
    // Only the text "true" grants: "1" and JSON true both store false; an empty key is not stored,
    // so the lookup falls back to its default true.
    const Case cases[] = {
        {"keyboard off", {{"keyboard", "false"}}, "keyboard", false},
        {"only the text true grants", {{"clipboard", "1"}}, "clipboard", false},
        {"a JSON true is no grant", {{"audio", true}}, "audio", false},
        {"granted", {{"file", "true"}}, "file", true},
        {"the empty key is skipped", {{"", "true"}}, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject evt = c.evt;
        evt.insert("name", "permission");
        m.updatePermission(evt, "111");
        EXPECT_EQ(m.permissions->value(c.key, true), c.want);
    }
    // The event's "name" key is never stored as a permission.
    EXPECT_FALSE(m.permissions->contains("name"));
    // The keyboard false of the first case reached the peer's shared keyboard state; a later true
    // turns it back on.
    EXPECT_FALSE(KeyboardEnabledState::find(ctx(), "111").value());
    m.updatePermission({{"keyboard", "true"}}, "111");
    EXPECT_TRUE(KeyboardEnabledState::find(ctx(), "111").value());
    EXPECT_TRUE(toasts().isEmpty()) << "no toast without relative mouse mode";

    // setPermissions replaces the whole map.
    m.setPermissions({{"x", false}});
    EXPECT_EQ(*m.permissions, (PermissionMap{{"x", false}}));
    m.clearPermissions();
    EXPECT_TRUE(m.cachedPeerData.permissions->isEmpty());
}

TEST_F(PeerSession, LosingKeyboardLeavesRelativeMouseModeEvenWithThePeersStatesGone)
{
    FFI& ffi = started("111");
    // The peer's shared states are removed first, and losing the keyboard still turns relative
    // mouse mode off, shows the tip, logs one "updatePermission: " line and notifies once.
    removeSharedStates(ctx(), "111");
    ffi.inputModel.relativeMouseMode.setValue(true);
    int notified = 0;
    QObject::connect(&ffi.ffiModel, &FfiModel::changed, [&] { ++notified; });
    LogCapture log;
    ffi.ffiModel.updatePermission({{"name", "permission"}, {"keyboard", "false"}}, "111");
    EXPECT_FALSE(ffi.inputModel.relativeMouseMode.value());
    EXPECT_EQ(toasts(), QStringList{translate(ctx(), "rel-mouse-permission-lost-tip")});
    EXPECT_EQ(log.startingWith("updatePermission: ").size(), 1);
    EXPECT_EQ(notified, 1);
}

TEST_F(PeerSession, ViewOnlyShowMyCursorPrivacyAndBlockInput)
{
    FFI& old = started("old");
    // Version 1.1.0 is below 1.2.0, so view-only is not set and the remote cursor stays hidden.
    old.ffiModel.setViewOnly("old", true);
    EXPECT_FALSE(old.ffiModel.viewOnly) << "below 1.2.0";
    EXPECT_FALSE(ShowRemoteCursorState::find(ctx(), "old").value());

    FFI& ffi = started("111");
    FfiModel& m = ffi.ffiModel;
    int notified = 0;
    QObject::connect(&m, &FfiModel::changed, [&] { ++notified; });
    // View-only on also shows the remote cursor and notifies once; turning it off hides the cursor
    // because the toggle option is off.
    m.setViewOnly("111", true);
    EXPECT_TRUE(m.viewOnly);
    EXPECT_TRUE(ShowRemoteCursorState::find(ctx(), "111").value());
    EXPECT_EQ(notified, 1);
    m.setViewOnly("111", false);
    EXPECT_FALSE(ShowRemoteCursorState::find(ctx(), "111").value()) << "the toggle option is off";
    m.setShowMyCursor(true);
    m.setShowMyCursor(true);
    // One notice for view-only on, one for off and one for the first show-my-cursor; the second
    // show-my-cursor changes nothing and is silent.
    EXPECT_EQ(notified, 3) << "show-my-cursor notifies only on a change";

    // "v" must be a JSON boolean.
    EXPECT_THROW(m._handleSyncPeerOption({{"k", "view-only"}, {"v", "true"}}, "111"), std::invalid_argument);
    EXPECT_FALSE(m.viewOnly);
    m._handleSyncPeerOption({{"k", "view-only"}, {"v", true}}, "111");
    EXPECT_TRUE(m.viewOnly);

    struct Case {
        const char* name;
        bool on;
        const char* implKey;
        QString want;
    };
    // With privacy mode on and no implementation key the state is "privacy_mode_impl_mag"; a key
    // given is used as it is; off gives the empty text.
    const Case cases[] = {
        {"on without a key", true, nullptr, "privacy_mode_impl_mag"},
        {"on with a key", true, "privacy_mode_impl_virtual_display", "privacy_mode_impl_virtual_display"},
        {"off", false, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The option is a toggle, so it is flipped only when it differs from the case.
        if (ctx().engine().sessionGetToggleOptionSync(ffi.sessionId(), "privacy-mode") != c.on) {
            waitForTask(ctx().engine().sessionToggleOption(ffi.sessionId(), "privacy-mode"));
        }
        waitForTask(ctx().engine().sessionPeerOption(ffi.sessionId(), "privacy-mode-impl-key", c.implKey ? c.implKey : ""));
        post(ffi, {{"name", "update_privacy_mode"}});
        EXPECT_TRUE(spinUntil([&] { return PrivacyModeState::find(ctx(), "111").value() == c.want; }));
    }

    // The text "on" blocks input and "off" unblocks it.
    for (const auto& [state, want] : {std::pair{"on", true}, std::pair{"off", false}}) {
        SCOPED_TRACE(state);
        post(ffi, {{"name", "update_block_input_state"}, {"input_state", state}});
        EXPECT_EQ(BlockInputState::find(ctx(), "111").value(), want);
    }
}

TEST_F(PeerSession, EachMessageBoxTypeOpensItsDialog)
{
    FFI& ffi = started("111");
    // The waiting-for-image box opens only while the first frame is awaited, as the waiting test
    // shows.
    ffi.ffiModel.waitForFirstImage.setValue(true);
    const QString s = sid(ffi);
    struct Case {
        const char* name;
        QJsonObject evt;
        QString tag;
    };
    // Login prompts and the accept wait use fixed tags, the elevation, relay and waiting boxes a
    // tag made of the session id and the type, and any other type the tag msgBoxTag builds.
    const Case cases[] = {
        {"wrong password", msgbox("re-input-password", "Wrong Password", "t"), "wrongPasswordDialog"},
        {"second factor", msgbox("input-2fa", "2FA", "t"), "enter2FaDialog"},
        {"password", msgbox("input-password", "Password Required", ""), "enterPasswordDialog"},
        {"OS login", msgbox("terminal-admin-login", "", ""), "enterUserLoginDialog"},
        {"OS login asking approval", msgbox("terminal-admin-login-request-approval", "", ""), "enterUserLoginDialog"},
        {"OS login and password", msgbox("terminal-admin-login-password", "", ""), "enterUserLoginAndPasswordDialog"},
        {"wait for accept", msgbox("wait-remote-accept-nook", "Prompt", "t"), "showWaitAcceptDialog"},
        {"on UAC", msgbox("on-uac", "Prompt", "t"), s + "-on-uac"},
        {"foreground elevated", msgbox("on-foreground-elevated", "Prompt", "t"), s + "-on-foreground-elevated"},
        {"wait UAC", msgbox("wait-uac", "", ""), s + "-wait-uac"},
        {"elevation error", msgbox("elevation-error", "Elevation Error", "t"), s + "-elevation-error"},
        {"relay hint", msgbox("relay-hint", "Connection Error", "t"), s + "-relay-hint"},
        {"relay hint 2", msgbox("relay-hint2", "Connection Error", "t"), s + "-relay-hint2"},
        {"waiting for image", msgbox("success", "Successful", "Connected, waiting for image..."),
         s + "-waiting-for-image"},
        {"any other", msgbox("custom-nocancel", "Note", "hello"), msgBoxTag(ffi.sessionId(), "custom-nocancel", "Note", "hello", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dismissed first, so a dialog from an earlier case cannot satisfy the check.
        ffi.dialogManager.dismissAll();
        post(ffi, c.evt);
        // The login prompts read the remember flag from the engine first.
        EXPECT_TRUE(spinUntil([&] { return ffi.dialogManager.tags().contains(c.tag); }))
            << ffi.dialogManager.tags().join(", ").toStdString();
    }

    // Privacy mode: three seconds later.
    ffi.dialogManager.dismissAll();
    // A box titled "Privacy mode" waits 3000 ms on the clock before it opens.
    post(ffi, msgbox("custom-error", "Privacy mode", "failed"));
    EXPECT_TRUE(ffi.dialogManager.tags().isEmpty());
    clock->advance(3000);
    drain();
    EXPECT_EQ(ffi.dialogManager.tags(), QList<QString>{msgBoxTag(ffi.sessionId(), "custom-error", "Privacy mode", "failed", "")});
}

TEST_F(PeerSession, RetriedBoxesDoubleTheirDelayUpToAMinute)
{
    FFI& ffi = started("111");
    FfiModel& m = ffi.ffiModel;
    // The delay doubles from 1 second: 1, 2, 4, 8, 16, 32; the next, 64, is capped at 60, and it
    // stays there.
    const int wantSeconds[] = {1, 2, 4, 8, 16, 32, 60, 60};
    ClockTimerHandle previous;
    for (int want : wantSeconds) {
        SCOPED_TRACE(want);
        m.handleMsgBox(msgbox("error", "Connection Error", "Reset by the peer", true), ffi.sessionId());
        drain();
        ASSERT_NE(m.retryTimer, nullptr);
        EXPECT_EQ(m.retryTimer->intervalMs(), want * 1000);
        // Each new retry box replaces the timer, and the old one is stopped.
        if (previous) {
            EXPECT_FALSE(previous->isActive()) << "replaced";
        }
        previous = m.retryTimer;
        QWidget* box = ffi.dialogManager.viewOf(
            msgBoxTag(ffi.sessionId(), "error", "Connection Error", "Reset by the peer", ""));
        auto* countdown = box ? box->findChild<CountDownButton*>() : nullptr;
        ASSERT_NE(countdown, nullptr);
        // The box counts down the same seconds; with hour-long ticks it still shows its starting
        // value.
        EXPECT_EQ(countdown->remaining(), want);
    }
    EXPECT_EQ(m.reconnectDelaySeconds, 60);
    // The timer reconnects; a box without retry starts the series again.
    const auto before = reconnects().size();
    // The 60-second timer fires one reconnect.
    clock->advance(60000);
    EXPECT_EQ(reconnects().size(), before + 1);
    // A box without retry resets the delay to 1 second.
    m.handleMsgBox(msgbox("error", "Connection Error", "Reset by the peer"), ffi.sessionId());
    EXPECT_EQ(m.reconnectDelaySeconds, 1);
}

TEST_F(PeerSession, AnOfflinePeerRetriesOnlyWithinHalfAMinute)
{
    FFI& ffi = bundle();
    FfiModel& m = ffi.ffiModel;
    // Auto retry needs the peer's information first, and then only the "Remote desktop is offline"
    // text qualifies.
    EXPECT_FALSE(m.shouldAutoRetryOnOffline("error", "Connection Error", "Remote desktop is offline"))
        << "no peer_info yet";
    m.pi.isSet = true;
    EXPECT_FALSE(m.shouldAutoRetryOnOffline("error", "Connection Error", "Other"));
    EXPECT_TRUE(m.shouldAutoRetryOnOffline("error", "Connection Error", "Remote desktop is offline"));
    // 5 seconds later it still retries; at 31 seconds it no longer does.
    clock->advance(5000);
    EXPECT_TRUE(m.shouldAutoRetryOnOffline("error", "Connection Error", "Remote desktop is offline"));
    clock->advance(26000);
    EXPECT_FALSE(m.shouldAutoRetryOnOffline("error", "Connection Error", "Remote desktop is offline")) << "31 s";
}

TEST_F(PeerSession, ARestartReconnectsOnceAtOnceAndAgainFiveSecondsLater)
{
    FFI& ffi = started("111");
    FfiModel& m = ffi.ffiModel;
    ffi.inputModel.relativeMouseMode.setValue(true);
    m.permissions->insert("keyboard", false);
    const auto start = reconnects().size();
    // The restart box reconnects at once, leaves relative mouse mode and clears the permissions.
    post(ffi, msgbox("restarting", "Restarting remote device", "t"));
    EXPECT_EQ(reconnects().size(), start + 1);
    EXPECT_FALSE(ffi.inputModel.relativeMouseMode.value());
    EXPECT_TRUE(m.permissions->isEmpty());
    // A second restart box while the first is pending adds no reconnect.
    post(ffi, msgbox("restarting", "Restarting remote device", "t"));
    EXPECT_EQ(reconnects().size(), start + 1) << "one per restart";
    clock->advance(5000);
    drain();
    // The second reconnect comes 5000 ms after the first, and the timer is cleared.
    EXPECT_EQ(reconnects().size(), start + 2);
    EXPECT_EQ(m.restartReconnectTimer, nullptr);

    // "restarting-show" within the five seconds: at once, and the pending one is gone.
    m.handleMsgBox(msgbox("restarting", "", ""), ffi.sessionId());
    const ClockTimerHandle pending = m.restartReconnectTimer;
    m.handleMsgBox(msgbox("restarting-show", "", ""), ffi.sessionId());
    drain();
    EXPECT_FALSE(pending->isActive());
    // start + 3 came from the restart box and start + 4 from the show box at once; the pending
    // timer was stopped, so five seconds bring no more.
    EXPECT_EQ(reconnects().size(), start + 4);
    clock->advance(5000);
    drain();
    EXPECT_EQ(reconnects().size(), start + 4);
}

TEST_F(PeerSession, RelayHintButtonsAndTheirOrder)
{
    FFI& ffi = started("111");
    const QString hint = translate(ctx(), "relay_hint_tip");
    struct Case {
        const char* type;
        const char* text;
        QStringList buttons;
        bool hinted;
    };
    // "relay-hint" puts the relay button before Retry, "relay-hint2" after it; the hint text is
    // added unless the message names one of these os errors.
    const Case cases[] = {
        {"relay-hint", "Failed", {"Close", "Connect via relay", "Retry"}, true},
        {"relay-hint2", "Failed", {"Close", "Retry", "Connect via relay"}, true},
        {"relay-hint", "os error 10054", {"Close", "Connect via relay", "Retry"}, false},
        {"relay-hint2", "os error 104", {"Close", "Retry", "Connect via relay"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        post(ffi, msgbox(c.type, "Connection Error", c.text));
        QWidget* view = ffi.dialogManager.viewOf(sid(ffi) + "-" + c.type);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(labels(view), c.buttons);
        EXPECT_EQ(view->findChild<QLabel*>("dialogText")->text().contains(hint), c.hinted);
    }
    // Pressing: relay, retry, close.
    const auto before = reconnects().size();
    // The relay button reconnects with forced relay.
    QTest::mouseClick(button(ffi.dialogManager.viewOf(sid(ffi) + "-relay-hint2"), "Connect via relay"), Qt::LeftButton);
    drain();
    ASSERT_EQ(reconnects().size(), before + 1);
    EXPECT_TRUE(reconnects().last());
    post(ffi, msgbox("relay-hint", "Connection Error", "x"));
    // A fresh box is posted before each press; Retry reconnects without forced relay.
    QTest::mouseClick(button(ffi.dialogManager.viewOf(sid(ffi) + "-relay-hint"), "Retry"), Qt::LeftButton);
    drain();
    ASSERT_EQ(reconnects().size(), before + 2);
    EXPECT_FALSE(reconnects().last());
    post(ffi, msgbox("relay-hint", "Connection Error", "x"));
    // Close closes the peer's connection.
    QTest::mouseClick(button(ffi.dialogManager.viewOf(sid(ffi) + "-relay-hint"), "Close"), Qt::LeftButton);
    EXPECT_EQ(services.closed, QStringList{"111"});
}

// "Connect via relay" stands out in green: outlined in the first hint, filled in the second.
TEST_F(PeerSession, ConnectViaRelayIsGreen)
{
    FFI& ffi = started("111");
    const QColor green = QColor::fromRgba(fixed_colors::kGreen);
    // Colours count as near when their red, green and blue differences add up to 24 or less.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 24;
    };
    for (const char* type : {"relay-hint", "relay-hint2"}) {
        SCOPED_TRACE(type);
        post(ffi, msgbox(type, "Connection Error", "Failed"));
        QPushButton* relay = button(ffi.dialogManager.viewOf(sid(ffi) + "-" + type), "Connect via relay");
        ASSERT_NE(relay, nullptr);
        ASSERT_TRUE(testsupport::spinUntil([&] { return relay->isVisible(); }));
        const QImage pixels = testsupport::windowPixels(relay);
        // Three pixels in from each side keeps the outline out of the text and background sample.
        const QRect inside = testsupport::rectOnWindow(relay).adjusted(3, 3, -3, -3);
        const testsupport::TextPixels seen = testsupport::textOnBackground(pixels, inside);
        if (QByteArray(type) == "relay-hint") {
            EXPECT_TRUE(near(seen.text, green)) << "the label is " << seen.text.name().toStdString();
            // The left edge of the button at mid-height is the outline.
            EXPECT_TRUE(near(pixels.pixelColor(testsupport::rectOnWindow(relay).left(), inside.center().y()), green))
                << "the outline is green";
        } else {
            EXPECT_TRUE(near(seen.background, green)) << "the button is " << seen.background.name().toStdString();
        }
    }
}

TEST_F(PeerSession, TheWaitingForImageDialog)
{
    FFI& ffi = started("111");
    ffi.ffiModel.waitForFirstImage.setValue(true);
    const QString tag = sid(ffi) + "-waiting-for-image";
    // Opening the box sets the shared flag and tells the engine once.
    post(ffi, msgbox("success", "Successful", "Connected, waiting for image..."));
    ASSERT_TRUE(ffi.dialogManager.existing(tag));
    EXPECT_TRUE(ffi.ffiModel.waitingForImageDialogShown.value());
    EXPECT_EQ(actions(ffi, "on_waiting_for_image_dialog_show").size(), 1);
    clock->advance(1500);
    drain();
    // Still waiting after 1.5 s, the engine is asked once for the OS password step.
    EXPECT_EQ(actions(ffi, "input_os_password").size(), 1) << "still waiting after 1.5 s";

    // Not after a texture path was announced.
    ffi.ffiModel.useTextureRenderReceived = true;
    post(ffi, msgbox("success", "Successful", "Connected, waiting for image..."));
    clock->advance(1500);
    drain();
    EXPECT_EQ(actions(ffi, "input_os_password").size(), 1);

    // "cancel_msgbox" dismisses this session's only.
    FFI& other = started("222");
    other.ffiModel.waitForFirstImage.setValue(true);
    post(other, msgbox("success", "Successful", "Connected, waiting for image..."));
    // The tag is given without the session id, and only this session's box closes.
    post(ffi, {{"name", "cancel_msgbox"}, {"tag", "waiting-for-image"}});
    EXPECT_FALSE(ffi.dialogManager.existing(tag));
    EXPECT_TRUE(other.dialogManager.existing(sid(other) + "-waiting-for-image"));

    // Cancel closes the connection.
    QTest::mouseClick(button(other.dialogManager.viewOf(sid(other) + "-waiting-for-image"), "Cancel"), Qt::LeftButton);
    EXPECT_EQ(services.closed, QStringList{"222"});

    // Never once the first frame came.
    ffi.ffiModel.waitForFirstImage.setValue(false);
    // With the first frame in, the box no longer opens.
    post(ffi, msgbox("success", "Successful", "Connected, waiting for image..."));
    EXPECT_FALSE(ffi.dialogManager.existing(tag));
}

TEST_F(PeerSession, Toasts)
{
    FFI& ffi = started("111");
    post(ffi, {{"name", "toast"}, {"text", "Copied"}});
    EXPECT_EQ(toasts(), QStringList{translate(ctx(), "Copied")});
    // Without dur_msec a toast lasts 2000 ms: at 1999 it is shown and one more millisecond hides
    // it.
    clock->advance(1999);
    EXPECT_EQ(toasts().size(), 1);
    clock->advance(1);
    EXPECT_TRUE(toasts().isEmpty()) << "2000 ms without dur_msec";

    // An info toast with no text shows as loading.
    post(ffi, {{"name", "toast"}, {"type", "info"}, {"dur_msec", "5000"}});
    EXPECT_EQ(toasts(), QStringList{"<loading>"});
    // dur_msec may also be a JSON number; the error type marks the toast with an "error" property.
    post(ffi, {{"name", "toast"}, {"type", "custom-error"}, {"text", "Failed"}, {"dur_msec", 100}});
    EXPECT_EQ(toasts(), QStringList{translate(ctx(), "Failed")}) << "the new one replaces the old";
    QWidget* red = window->findChildren<QWidget*>("toast").last();
    EXPECT_TRUE(red->property("error").toBool());
    QTest::mouseClick(red->findChild<QLabel*>(), Qt::LeftButton);
    EXPECT_TRUE(toasts().isEmpty()) << "a click closes it";

    LogCapture log;
    // "2s" is not a number: no toast, one failure logged.
    post(ffi, {{"name", "toast"}, {"text", "x"}, {"dur_msec", "2s"}});
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_EQ(log.startingWith("Failed to handle event toast").size(), 1);
}

TEST_F(PeerSession, AScriptedSessionFromPasswordToClose)
{
    // The shared states are set up here because the session starts without the fixture's
    // started().
    initSharedStates(ctx(), "pw");
    FFI& ffi = bundle();
    ffi.start("pw");
    ASSERT_TRUE(spinUntil([&] { return ffi.dialogManager.existing("enterPasswordDialog"); }));
    QWidget* prompt = ffi.dialogManager.viewOf("enterPasswordDialog");
    // The line edit sits inside the widget named "password".
    QTest::keyClicks(prompt->findChild<QWidget*>("password")->findChild<QLineEdit*>(), "secret");
    QTest::mouseClick(button(prompt, "OK"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return ffi.ffiModel.pi.isSet; }));
    drain();
    // The password led to one login and then one size for the first display.
    EXPECT_EQ(actions(ffi, "login").size(), 1);
    EXPECT_EQ(actions(ffi, "set_size").size(), 1);

    post(ffi, {{"name", "switch_display"}, {"display", "1"}, {"x", "16"}, {"width", "8"}, {"height", "8"}});
    EXPECT_EQ(ffi.ffiModel.pi.currentDisplay, 1);
    post(ffi, {{"name", "permission"}, {"keyboard", "false"}});
    EXPECT_FALSE(ffi.ffiModel.keyboard());
    EXPECT_FALSE(KeyboardEnabledState::find(ctx(), "pw").value());

    // Three retry boxes give delays of 1, 2 and 4 seconds; the 4 s timer fires once the clock
    // moves 4000 ms.
    for (int want : {1, 2, 4}) {
        post(ffi, msgbox("error", "Connection Error", "Reset", true));
        EXPECT_EQ(ffi.ffiModel.retryTimer->intervalMs(), want * 1000);
    }
    const auto before = reconnects().size();
    clock->advance(4000);
    drain();
    EXPECT_EQ(reconnects().size(), before + 1);

    // The restart reconnects at once and again 5000 ms later.
    post(ffi, msgbox("restarting", "Restarting remote device", ""));
    EXPECT_EQ(reconnects().size(), before + 2);
    clock->advance(5000);
    drain();
    EXPECT_EQ(reconnects().size(), before + 3);

    ASSERT_TRUE(StandIn::postSessionEvent(ffi.sessionId(), "close"));
    drain();
    EXPECT_TRUE(ffi.closed);
}

TEST_F(PeerSession, TheNoteAtTheEndReplacesAConnectionErrorBox)
{
    FFI& ffi = started("111");
    // No audit server here: the box shows as usual.
    EXPECT_FALSE(allowAskForNoteAtEndOfConnection(&ffi, false));
    EXPECT_FALSE(allowAskForNoteAtEndOfConnection(nullptr, false));
    post(ffi, msgbox("error", "Connection Error", "Reset"));
    EXPECT_EQ(ffi.dialogManager.tags(), QList<QString>{msgBoxTag(ffi.sessionId(), "error", "Connection Error", "Reset", "")});
}
