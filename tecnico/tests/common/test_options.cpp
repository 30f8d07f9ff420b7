// Yes/no options, default texts and translation against the stand-in engine.
#include <gtest/gtest.h>

#include <QLocale>

#include "common/options.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "engine_overrides.h"
#include "generated_bridge/talvoren_impl.h"
#include "log_capture.h"
#include "common/platform_model.h"
#include "qt_printers.h"
#include "scenario_file.h"
#include "standin_window.h"
#include "standin.h"
#include "wait_for.h"

using testsupport::EngineOverrides;
using testsupport::LogCapture;
using testsupport::ScenarioFile;
using testsupport::spinUntil;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

// One window on the stand-in, with the build the scenario describes.
class Window : public testsupport::StandInWindow {
public:
    // Builds a window from a JSON scenario and has the engine overrides record each
    // is_custom_client call, so tests can count how often the build flag is queried.
    explicit Window(const QByteArray& scenario)
        : StandInWindow(scenario, [](EngineOverrides& o) { o.watch("is_custom_client"); })
    {
    }
};

// These two scenarios differ only in the custom_client flag. They let each check run once in a
// normal build and once in a custom build.
const QByteArray kNormal = R"({"flags": {"custom_client": false}})";
const QByteArray kCustom = R"({"flags": {"custom_client": true}})";

} // namespace

// For both builds, each key is written through a bool helper. The engine store must then hold that
// build's rule text, and the getters must read the value back. Server keys go through
// mainSetOption and mainGetOption, Local keys through the local-option pair.
TEST(Options, BoolWritesStoreTheRuleTextInEachBuild)
{
    // Tells which engine store a key lives in, so the loop can pick the matching setter and
    // getters.
    enum Store { Server, Local };
    struct Case {
        const char* key;
        bool value;
        Store store;
        const char* normal;
        const char* custom;
    };
    const Case cases[] = {
        {"enable-keyboard", true, Server, "", "Y"},
        {"enable-keyboard", false, Server, "N", "N"},
        {"enable-webrtc", true, Local, "Y", "Y"},
        {"enable-udp-punch", false, Local, "N", "N"},
        {"allow-auto-disconnect", false, Server, "", "N"},
        {"direct-server", true, Server, "Y", "Y"},
        {"enable-confirm-closing-tabs", false, Local, "N", "N"},
        {"allow-remote-cm-modification", true, Local, "Y", "Y"},
        {"keep-awake-during-outgoing-sessions", true, Local, "Y", "Y"},
    };
    for (const bool custom : {false, true}) {
        Window w(custom ? kCustom : kNormal);
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 %2, %3 build").arg(c.key, c.value ? "on" : "off", custom ? "custom" : "normal").toStdString());
            const QString key = QString::fromLatin1(c.key);
            // Start from a value that differs from what the write stores.
            if (c.store == Server) {
                // Seeding "x" matters when the expected text is "": an untouched store could pass
                // that check without any write.
                waitForTask(w.engine().mainSetOption(key, QStringLiteral("x")));
                waitForTask(mainSetBoolOption(w.ctx, key, c.value));
                EXPECT_EQ(w.engine().mainGetOptionSync(key), QString::fromLatin1(custom ? c.custom : c.normal));
                EXPECT_EQ(mainGetBoolOptionSync(w.ctx, key), c.value);
                // The async getter must agree with the sync one for the same key.
                EXPECT_EQ(waitForTask(mainGetBoolOption(w.ctx, key)), c.value);
            } else {
                waitForTask(w.engine().mainSetLocalOption(key, QStringLiteral("x")));
                waitForTask(mainSetLocalBoolOption(w.ctx, key, c.value));
                EXPECT_EQ(w.engine().mainGetLocalOption(key), QString::fromLatin1(custom ? c.custom : c.normal));
                EXPECT_EQ(mainGetLocalBoolOptionSync(w.ctx, key), c.value);
            }
        }
        // The flag was asked once for the whole window.
        EXPECT_EQ(w.overrides.calls("is_custom_client").size(), 1u);
        EXPECT_EQ(isCustomClient(w.ctx), custom);
        EXPECT_EQ(defaultOptionWhitelist(w.ctx), custom ? QStringLiteral(",") : QString());
        EXPECT_EQ(defaultOptionTheme(w.ctx), custom ? QStringLiteral("system") : QString());
        // The count is checked again after isCustomClient and the two default-text helpers. A
        // helper that queried the engine again would show up here as a second call.
        EXPECT_EQ(w.overrides.calls("is_custom_client").size(), 1u);
    }
}

// start_service(ctx, false) stores stop-service as "Y". start_service(ctx, true) stores the
// build's off text: "" in a normal build, "N" in a custom one. The task can finish before the
// write lands, so spinUntil polls the store instead of reading it once.
TEST(Options, StartServiceWritesWithoutWaiting)
{
    for (const bool custom : {false, true}) {
        SCOPED_TRACE(custom ? "custom build" : "normal build");
        Window w(custom ? kCustom : kNormal);
        waitForTask(start_service(w.ctx, false));
        EXPECT_TRUE(spinUntil([&] { return w.engine().mainGetOptionSync("stop-service") == "Y"; }));
        waitForTask(start_service(w.ctx, true));
        const QString started = custom ? QStringLiteral("N") : QString();
        EXPECT_TRUE(spinUntil([&] { return w.engine().mainGetOptionSync("stop-service") == started; }));
        // Both off texts must read back as false under the stop-service rule.
        EXPECT_TRUE(waitForTask(mainGetBoolOption(w.ctx, "stop-service")) == false);
    }
}

// main_set_option fails here with an IO error. start_service still completes, and the failure
// shows only as a log line in ondaro.common that names the key and carries the engine's message.
TEST(Options, StartServiceLogsAFailedWrite)
{
    Window w(kNormal);
    StandIn::failFunction("main_set_option", "IO", "disk full");
    LogCapture log("ondaro.common");
    waitForTask(start_service(w.ctx, false));
    // This is an ASSERT, not an EXPECT, so first() below is never called on an empty list.
    ASSERT_TRUE(spinUntil([&] { return !log.lines().isEmpty(); }));
    EXPECT_TRUE(log.lines().first().startsWith("Failed to set the option stop-service: "));
    EXPECT_TRUE(log.lines().first().contains("disk full"));
}

// The scenario supplies built-in options and a list of fixed keys. A built-in lock needs exactly
// "Y", so "y" and "N" both leave the setting changeable.
TEST(Options, WhitelistsBuiltInsFixedKeysAndPeerKeyboard)
{
    Window w(R"({"buildin_options": {"disable-unlock-pin": "Y", "disable-change-id": "y",
                                     "disable-change-permanent-password": "N"},
                 "fixed_options": ["theme"]})");
    struct Case {
        const char* value;
        bool notEmpty;
    };
    // Each text is written to both whitelist and id-whitelist. "," counts as empty, just like "".
    const Case lists[] = {{"", false}, {",", false}, {"10.0.0.0/8", true}};
    for (const auto& c : lists) {
        SCOPED_TRACE(c.value);
        waitForTask(w.engine().mainSetOption("whitelist", c.value));
        waitForTask(w.engine().mainSetOption("id-whitelist", c.value));
        EXPECT_EQ(whitelistNotEmpty(w.ctx), c.notEmpty);
        EXPECT_EQ(idWhitelistNotEmpty(w.ctx), c.notEmpty);
    }
    EXPECT_TRUE(isUnlockPinDisabled(w.ctx));
    EXPECT_FALSE(isChangeIdDisabled(w.ctx)) << "only an exact Y locks";
    EXPECT_FALSE(isChangePermanentPasswordDisabled(w.ctx));
    EXPECT_TRUE(isOptionFixed(w.ctx, "theme"));
    EXPECT_FALSE(isOptionFixed(w.ctx, "lang"));

    // mainGetPeerBoolOptionSync reads allow-wayland-keyboard for the peer it is given. An empty
    // text reads false and "Y" reads true. A peer that was never written reads false.
    waitForTask(w.engine().mainSetPeerOption("123456789", "allow-wayland-keyboard", ""));
    EXPECT_FALSE(mainGetPeerBoolOptionSync(w.ctx, "123456789"));
    waitForTask(w.engine().mainSetPeerOption("123456789", "allow-wayland-keyboard", "Y"));
    EXPECT_TRUE(mainGetPeerBoolOptionSync(w.ctx, "123456789"));
    EXPECT_FALSE(mainGetPeerBoolOptionSync(w.ctx, "987654321"));
}

// main_check_super_user_permission is answered with a fixed bool. For both values, the helper must
// pass that reply through unchanged.
TEST(Options, SuperUserPermissionIsTheEngineReply)
{
    for (const bool reply : {true, false}) {
        testsupport::StandInWindow w(kNormal, [reply](EngineOverrides& o) {
            o.answer("main_check_super_user_permission", [reply](const auto&) { return dz::Value(reply); });
        });
        EXPECT_EQ(waitForTask(callMainCheckSuperUserPermission(w.ctx)), reply);
    }
}

// translateWith splits a text only when it starts exactly with "Failed to". It cuts at each ": ",
// sends each piece to the translator and joins the answers with ": ". A leading blank, the prefix
// elsewhere in the text, or a colon without a blank after it keeps the text whole. Empty pieces
// are still sent.
TEST(Translate, SplitsFailureSentencesOnly)
{
    struct Case {
        const char* text;
        QStringList sent;
        const char* result;
    };
    const Case cases[] = {
        {"Failed to connect: timeout: 5s", {"Failed to connect", "timeout", "5s"}, "<Failed to connect>: <timeout>: <5s>"},
        {"Failed to connect", {"Failed to connect"}, "<Failed to connect>"},
        {"Not Failed to: x", {"Not Failed to: x"}, "<Not Failed to: x>"},
        {" Failed to save: x", {" Failed to save: x"}, "< Failed to save: x>"},
        {"Failed to save: ", {"Failed to save", ""}, "<Failed to save>: <>"},
        {"Failed to save:x", {"Failed to save:x"}, "<Failed to save:x>"},
        {"Failed to a: : b", {"Failed to a", "", "b"}, "<Failed to a>: <>: <b>"},
        {"", {""}, "<>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QStringList sent;
        // The translator records each key it receives and wraps it in angle brackets. The output
        // then shows exactly which pieces went through.
        const QString out = translateWith(QString::fromUtf8(c.text), [&](const QString& key) {
            sent << key;
            return "<" + key + ">";
        });
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(out, QString::fromUtf8(c.result));
    }
}

// "Failed to save: invalid_http" splits into two engine calls, and a text without the prefix makes
// one, three calls in all. The first call carries the system locale name as its second argument.
TEST(Translate, AsksTheEngineWithTheSystemLocale)
{
    Window w(kNormal);
    w.overrides.watch("translate");
    EXPECT_EQ(translate(w.ctx, "Failed to save: invalid_http"), "Failed to save: must start with http:// or https://");
    EXPECT_EQ(translate(w.ctx, "API Server"), "API Server");
    const auto& calls = w.overrides.calls("translate");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"Failed to save", QLocale::system().name().toStdString()}));
    EXPECT_EQ(calls[1][0], "invalid_http");
    EXPECT_EQ(calls[2][0], "API Server");
}
