// The stand-in's option stores, build flags and small answers, reached through the bridge.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/platform_model.h"
#include "scenario_file.h"
#include "standin.h"
#include "wait_for.h"

using talvoren::EngineCallError;
using talvoren::TalvorenImpl;
using testsupport::ScenarioFile;
using testsupport::StandIn;
using testsupport::waitForTask;

namespace {

// Fixture that resets the library with empty option stores and then builds a fresh API on its own
// window context for each test.
class StandInOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the API is built, so no value written by an earlier test is
        // visible here.
        StandIn::resetWithEmptyStores();
        api = &ctx.platformFFI().createEngineApi(talvoren::TalvorenWire::libraryLookup(StandIn::library()));
    }

    WindowContext ctx{0, QStringLiteral("main")};
    TalvorenImpl* api = nullptr;
};

} // namespace

TEST_F(StandInOptions, EveryStoreKeepsWhatIsWrittenAndEmptyClears)
{
    // One row per option store: write sets one value, and read returns every way that store can be
    // read back, async and sync where the API has both.
    struct Case {
        const char* name;
        std::function<void(TalvorenImpl&, const QString&)> write;
        std::function<QStringList(TalvorenImpl&)> read;
    };
    const Case cases[] = {
        {"server options",
         [](TalvorenImpl& a, const QString& v) { waitForTask(a.mainSetOption("relay-server", v)); },
         [](TalvorenImpl& a) {
             // The same key is read async and then sync, so the two paths must agree.
             return QStringList{waitForTask(a.mainGetOption("relay-server")), a.mainGetOptionSync("relay-server")};
         }},
        {"local options", [](TalvorenImpl& a, const QString& v) { waitForTask(a.mainSetLocalOption("theme", v)); },
         [](TalvorenImpl& a) { return QStringList{a.mainGetLocalOption("theme")}; }},
        {"local UI options",
         [](TalvorenImpl& a, const QString& v) { waitForTask(a.setLocalUiOption("wm_outgoing_Main", v)); },
         [](TalvorenImpl& a) { return QStringList{a.getLocalUiOption("wm_outgoing_Main")}; }},
        {"user-default session options",
         [](TalvorenImpl& a, const QString& v) { waitForTask(a.mainSetUserDefaultOption("view_style", v)); },
         [](TalvorenImpl& a) { return QStringList{a.mainGetUserDefaultOption("view_style")}; }},
        {"per-peer options",
         [](TalvorenImpl& a, const QString& v) { waitForTask(a.mainSetPeerOption("123456789", "alias", v)); },
         [](TalvorenImpl& a) {
             return QStringList{waitForTask(a.mainGetPeerOption("123456789", "alias")),
                                a.mainGetPeerOptionSync("123456789", "alias")};
         }},
        {"per-peer UI options",
         [](TalvorenImpl& a, const QString& v) { a.mainSetPeerUiOptionSync("123456789", "wm_outgoing_RemoteDesktop", v); },
         [](TalvorenImpl& a) { return QStringList{a.mainGetPeerUiOptionSync("123456789", "wm_outgoing_RemoteDesktop")}; }},
        {"keyboard layout", [](TalvorenImpl& a, const QString& v) { waitForTask(a.setLocalKbLayoutType(v)); },
         [](TalvorenImpl& a) { return QStringList{a.getLocalKbLayoutType()}; }},
        {"voice-call microphone of the controlling side",
         [](TalvorenImpl& a, const QString& v) { waitForTask(a.setVoiceCallInputDevice(false, v)); },
         [](TalvorenImpl& a) { return QStringList{waitForTask(a.getVoiceCallInputDevice(false))}; }},
        {"voice-call microphone of the connection manager",
         [](TalvorenImpl& a, const QString& v) { waitForTask(a.setVoiceCallInputDevice(true, v)); },
         [](TalvorenImpl& a) { return QStringList{waitForTask(a.getVoiceCallInputDevice(true))}; }},
    };
    // For each store: an unwritten key reads empty, a written value reads back as written, and an
    // empty write clears it again.
    for (const auto& c : cases) {
        // Failures are tagged with the row's name.
        SCOPED_TRACE(c.name);
        const QStringList empty = c.read(*api);
        for (const auto& v : empty) {
            EXPECT_EQ(v, QString()) << "a key never written reads as empty";
        }
        // The ü checks that non-ASCII text survives the round trip through the bridge.
        c.write(*api, QStringLiteral("Value ü 1"));
        for (const auto& v : c.read(*api)) {
            EXPECT_EQ(v, QStringLiteral("Value ü 1"));
        }
        // Writing an empty string clears the key, which also leaves the store empty for the next
        // row.
        c.write(*api, QString());
        for (const auto& v : c.read(*api)) {
            EXPECT_EQ(v, QString());
        }
    }
    // The two microphones are kept apart.
    waitForTask(api->setVoiceCallInputDevice(true, "Headset"));
    // Setting the connection manager's device (true) leaves the controlling side's (false) unset.
    EXPECT_EQ(waitForTask(api->getVoiceCallInputDevice(false)), QString());
}

TEST_F(StandInOptions, ServerOptionsAsOneObjectAndThePublicServer)
{
    // With no custom rendezvous server set, the public server counts as in use.
    EXPECT_TRUE(waitForTask(api->mainIsUsingPublicServer()));
    waitForTask(api->mainSetOption("custom-rendezvous-server", "id.example.com"));
    waitForTask(api->mainSetOption("key", "abc="));
    // mainGetOptions returns all server options as one JSON object in text; it is parsed here to
    // find the two keys just written.
    const QJsonObject all = QJsonDocument::fromJson(waitForTask(api->mainGetOptions()).toUtf8()).object();
    EXPECT_EQ(all.value("custom-rendezvous-server").toString(), QStringLiteral("id.example.com"));
    EXPECT_EQ(all.value("key").toString(), QStringLiteral("abc="));
    // A custom rendezvous server turns public-server use off; clearing it on the next line turns
    // it back on.
    EXPECT_FALSE(waitForTask(api->mainIsUsingPublicServer()));
    waitForTask(api->mainSetOption("custom-rendezvous-server", ""));
    EXPECT_TRUE(waitForTask(api->mainIsUsingPublicServer()));
    // The key is cleared too, so the store ends as it began.
    waitForTask(api->mainSetOption("key", ""));
}

TEST_F(StandInOptions, ProxySettingsAreThreeTextsOrNone)
{
    // With no proxy set the answer is an empty list, not three empty strings.
    EXPECT_EQ(waitForTask(api->mainGetSocks()), QStringList());
    waitForTask(api->mainSetSocks("socks5://127.0.0.1:1080", "tech", "pw"));
    EXPECT_EQ(waitForTask(api->mainGetSocks()), (QStringList{"socks5://127.0.0.1:1080", "tech", "pw"}));
    // An empty address clears the whole setting, even though a user and password are passed.
    waitForTask(api->mainSetSocks("", "tech", "pw"));
    EXPECT_EQ(waitForTask(api->mainGetSocks()), QStringList());
}

TEST_F(StandInOptions, NoOptionValueReachesTheEngineLog)
{
    // This first call discards earlier log text, so the second call returns only what the four
    // writes below logged.
    StandIn::takeLog();
    waitForTask(api->mainSetLocalOption("access_token", "tok-3f9a"));
    waitForTask(api->mainSetPeerOption("42", "rdp_password", "rdp-77c1"));
    waitForTask(api->mainSetSocks("socks5://proxy.example.com:1080", "tech", "proxy-5e2d"));
    waitForTask(api->mainSetOption("key", "srvkey-91b0"));
    const std::string log = StandIn::takeLog();
    // Each key name must appear, "socks.json" standing for the proxy write, so the writes were
    // logged by name.
    for (const char* key : {"access_token", "rdp_password", "socks.json", "key"}) {
        EXPECT_NE(log.find(key), std::string::npos) << key << " missing in:\n" << log;
    }
    // No value may appear, the proxy host included.
    for (const char* value : {"tok-3f9a", "rdp-77c1", "proxy-5e2d", "proxy.example.com", "srvkey-91b0"}) {
        EXPECT_EQ(log.find(value), std::string::npos) << value << " in:\n" << log;
    }
    // Every value is cleared so later tests start from empty stores.
    waitForTask(api->mainSetLocalOption("access_token", ""));
    waitForTask(api->mainSetPeerOption("42", "rdp_password", ""));
    waitForTask(api->mainSetSocks("", "", ""));
    waitForTask(api->mainSetOption("key", ""));
}

TEST_F(StandInOptions, WithoutAScenarioTheBuildIsTheTechnicians)
{
    // With no scenario file the build is outgoing only, not incoming only, not custom, and has no
    // feature disabled.
    EXPECT_TRUE(api->isOutgoingOnly());
    EXPECT_FALSE(api->isIncomingOnly());
    EXPECT_FALSE(api->isCustomClient());
    EXPECT_FALSE(api->isDisableAb() || api->isDisableAccount() || api->isDisableGroupPanel() ||
                 api->isDisableInstallation() || api->isDisableSettings());
    EXPECT_FALSE(waitForTask(api->isPresetPassword()));
    // cmGetConfig, built-in options and fixed options all answer empty, and the server check
    // returns no error text.
    EXPECT_EQ(waitForTask(api->cmGetConfig("hide_cm")), QString());
    EXPECT_EQ(api->mainGetBuildinOption("hide-help-cards"), QString());
    EXPECT_FALSE(api->mainIsOptionFixed("theme"));
    EXPECT_EQ(waitForTask(api->mainTestIfValidServer("bad.example.com", true)), QString());
}

TEST_F(StandInOptions, TheScenarioSetsTheBuild)
{
    // The API was built in SetUp before this scenario existed, yet the answers below follow it, so
    // the library reads the scenario when each call is made.
    ScenarioFile scenario(R"({
        "flags": {"outgoing_only": false, "incoming_only": true, "custom_client": true, "disable_ab": true,
                  "disable_account": true, "disable_group_panel": true, "disable_installation": true,
                  "disable_settings": true, "preset_password": true},
        "hide_cm": true,
        "buildin_options": {"hide-help-cards": "Y", "quit-button-text": "Sair"},
        "fixed_options": ["theme"],
        "invalid_servers": {"bad.example.com": "invalid_http"},
        "failures": {"main_get_langs": {"code": "DENIED", "message": "no languages here"}}
    })");
    EXPECT_FALSE(api->isOutgoingOnly());
    EXPECT_TRUE(api->isIncomingOnly());
    EXPECT_TRUE(api->isCustomClient());
    EXPECT_TRUE(api->isDisableAb() && api->isDisableAccount() && api->isDisableGroupPanel() &&
                api->isDisableInstallation() && api->isDisableSettings());
    EXPECT_TRUE(waitForTask(api->isPresetPassword()));
    // cmGetConfig answers with the text "true" for the set hide_cm and empty for a key the
    // scenario lacks.
    EXPECT_EQ(waitForTask(api->cmGetConfig("hide_cm")), QStringLiteral("true"));
    EXPECT_EQ(waitForTask(api->cmGetConfig("other")), QString());
    EXPECT_EQ(api->mainGetBuildinOption("hide-help-cards"), QStringLiteral("Y"));
    EXPECT_EQ(api->mainGetBuildinOption("quit-button-text"), QStringLiteral("Sair"));
    // A built-in option missing from the scenario reads empty.
    EXPECT_EQ(api->mainGetBuildinOption("hide-stop-service"), QString());
    EXPECT_TRUE(api->mainIsOptionFixed("theme"));
    EXPECT_FALSE(api->mainIsOptionFixed("lang"));
    // Only a server listed under invalid_servers gets its error text; any other server gets an
    // empty string.
    EXPECT_EQ(waitForTask(api->mainTestIfValidServer("bad.example.com", true)), QStringLiteral("invalid_http"));
    EXPECT_EQ(waitForTask(api->mainTestIfValidServer("good.example.com", false)), QString());
    // The scenario's failures entry makes mainGetLangs throw with that entry's code and message.
    try {
        waitForTask(api->mainGetLangs());
        FAIL() << "expected the injected failure";
    } catch (const EngineCallError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("DENIED"));
        EXPECT_EQ(e.message(), QStringLiteral("no languages here"));
    }
}

TEST_F(StandInOptions, SmallAnswers)
{
    // Parts compare as numbers: 10 is above 9, so "1.2.9" is lower than "1.2.10" though it sorts
    // after it as text.
    EXPECT_LT(api->versionToNumber("1.2.9"), api->versionToNumber("1.2.10"));
    EXPECT_EQ(api->getDoubleClickTime(), 500);
    EXPECT_TRUE(waitForTask(api->optionSynced()));
    EXPECT_TRUE(api->mainHideDock());
    waitForTask(api->mainCheckConnectStatus());
    // Each call hands out the next texture key, one above the last.
    const int key = api->getNextTextureKey();
    EXPECT_EQ(api->getNextTextureKey(), key + 1);
    // transfer-job-id counts across sync and async reads: after the reset the first read gives 1,
    // the next 2.
    EXPECT_EQ(api->mainGetCommonSync("transfer-job-id"), QStringLiteral("1"));
    EXPECT_EQ(waitForTask(api->mainGetCommon("transfer-job-id")), QStringLiteral("2"));
    EXPECT_EQ(api->mainGetCommonSync("is-printer-installed"), QStringLiteral("false"));
    EXPECT_EQ(api->mainGetCommonSync("no-such-common-key"), QString());
    // For a verified-download-url- key the answer is the text after that prefix.
    EXPECT_EQ(waitForTask(api->mainGetCommon("verified-download-url-https://example.com/releases")),
              QStringLiteral("https://example.com/releases"));

    // Each language entry must be a two-element array.
    const QJsonArray langs = QJsonDocument::fromJson(waitForTask(api->mainGetLangs()).toUtf8()).array();
    ASSERT_FALSE(langs.isEmpty());
    for (const auto& l : langs) {
        EXPECT_EQ(l.toArray().size(), 2);
    }
    // Each default shortcut must be an object with string action and key and an array mods.
    const QJsonArray shortcuts = QJsonDocument::fromJson(api->mainGetDefaultKeyboardShortcuts().toUtf8()).array();
    ASSERT_FALSE(shortcuts.isEmpty());
    for (const auto& s : shortcuts) {
        EXPECT_TRUE(s.toObject().value("action").isString() && s.toObject().value("key").isString() &&
                    s.toObject().value("mods").isArray());
    }
    // Both calls are checked through the library's state: language becomes "pt" and the reload
    // count is 1.
    api->mainReloadKeyboardShortcuts();
    waitForTask(api->mainChangeLanguage("pt"));
    EXPECT_EQ(StandIn::state().value("language").toString(), QStringLiteral("pt"));
    EXPECT_EQ(StandIn::state().value("reloaded_shortcuts").toInt(), 1);

    // The environment setting falls back to the process environment.
    EXPECT_EQ(api->mainGetEnv(), QString());
    // The answer follows the process environment at call time; the variable is unset again so it
    // does not reach later tests.
    qputenv("DISABLE_TALVOREN_RESTORE_WINDOW_POSITION", "0");
    EXPECT_EQ(api->mainGetEnv(), QStringLiteral("0"));
    qunsetenv("DISABLE_TALVOREN_RESTORE_WINDOW_POSITION");
    api->mainSetEnv();

    const QUuid session = QUuid::createUuid();
    waitForTask(api->setCurSessionId(session));
    // The session id is stored in the state without braces.
    EXPECT_EQ(StandIn::state().value("cur_session_id").toString(), session.toString(QUuid::WithoutBraces));
    EXPECT_TRUE(api->willSessionCloseCloseSession(session));
    EXPECT_EQ(api->peerGetSessionsCount("123", 0), 0u);
    // "1.3.0" supports several UI sessions and "1.1.9" does not.
    EXPECT_TRUE(api->isSupportMultiUiSession("1.3.0"));
    EXPECT_FALSE(api->isSupportMultiUiSession("1.1.9"));
    waitForTask(api->hostStopSystemKeyPropagate(true));
    waitForTask(api->sendUrlScheme("ondaro://connect/123"));
}

// A held call is neither run nor answered until its release, then the held calls run in the
// order they came, with the arguments they came with; a reset drops what is held.
TEST_F(StandInOptions, HeldCallsRunInOrderOnRelease)
{
    // Holds the next two calls of main_set_local_option.
    StandIn::holdFunction("main_set_local_option", 2);
    auto first = std::make_shared<bool>(false);
    auto second = std::make_shared<bool>(false);
    // track awaits the task and then sets the flag; each flag is a shared_ptr passed by value, so
    // the coroutine keeps it alive.
    auto track = [](QCoro::Task<void> t, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await t;
        *done = true;
    };
    // Neither task is awaited, so both calls stay held while the test goes on.
    track(api->mainSetLocalOption("held-key", "one"), first);
    track(api->mainSetLocalOption("held-key", "two"), second);
    // This third call of the same function is not held, as the count of two is used up, so it runs
    // at once.
    waitForTask(api->mainSetLocalOption("other-key", "x"));
    EXPECT_EQ(api->mainGetLocalOption("other-key"), "x") << "only the named function waits";
    // The held writes are not applied yet, so the key still reads empty.
    EXPECT_EQ(api->mainGetLocalOption("held-key"), "");
    EXPECT_FALSE(*first || *second);

    // Release runs the two held writes in arrival order, so "two" is written last and stays.
    StandIn::releaseFunction("main_set_local_option");
    ASSERT_TRUE(testsupport::spinUntil([&] { return *first && *second; }));
    EXPECT_EQ(api->mainGetLocalOption("held-key"), "two") << "released in the order they came";

    // With a count of one only "three" is held, and "four" is written straight away.
    StandIn::holdFunction("main_set_local_option", 1);
    auto dropped = std::make_shared<bool>(false);
    track(api->mainSetLocalOption("held-key", "three"), dropped);
    waitForTask(api->mainSetLocalOption("held-key", "four"));
    EXPECT_EQ(api->mainGetLocalOption("held-key"), "four") << "a count of one holds one call";
    // The reset drops the held "three", so the release after it runs nothing and the key stays
    // "four".
    StandIn::reset();
    StandIn::releaseFunction("main_set_local_option");
    EXPECT_EQ(api->mainGetLocalOption("held-key"), "four") << "the reset dropped the held call";
    EXPECT_FALSE(*dropped);
}
