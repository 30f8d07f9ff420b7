/*
 * Tests for the scenario reader and the version ordering. parseScenario turns scenario JSON into a
 * Scenario full of defaults and appends each problem it finds, as text, to the vector it is given.
 * The cases cover the defaults, every field, the global keys, the try-out scenario file and how
 * consistent its peers are, and bad input that keeps the defaults. versionToNumber is checked only
 * by how its results order and equal one another.
 */
#include <gtest/gtest.h>

#include "core/scenario.h"
#include "core/version.h"
#include "temp_dir.h"

using dz::parseScenario;
using dz::Scenario;

TEST(Scenario, DefaultsAreTheTechniciansBuild)
{
    std::vector<std::string> problems;
    // An empty object gives the defaults: outgoing only, with every other flag off and no built-in
    // options.
    const Scenario s = parseScenario("{}", problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_TRUE(s.outgoingOnly);
    EXPECT_FALSE(s.incomingOnly);
    EXPECT_FALSE(s.customClient);
    EXPECT_FALSE(s.hideCm);
    EXPECT_TRUE(s.buildinOptions.empty());
}

TEST(Scenario, ReadsEveryField)
{
    std::vector<std::string> problems;
    // The key not_yet_known raises no problem, while an unknown key inside flags does (see the
    // "unknown flag" case).
    const Scenario s = parseScenario(R"({
        "flags": {"outgoing_only": false, "incoming_only": true, "custom_client": true, "disable_ab": true,
                  "disable_account": true, "disable_group_panel": true, "disable_installation": true,
                  "disable_settings": true, "preset_password": true},
        "hide_cm": true,
        "buildin_options": {"hide-help-cards": "Y"},
        "fixed_options": ["theme", "lang"],
        "invalid_servers": {"bad.example.com": "invalid_server"},
        "online_peers": ["111"],
        "failures": {"main_get_langs": {"code": "DENIED", "message": "no languages"}},
        "not_yet_known": "later issues add their own keys"
    })",
                                     problems);
    // The streamed text runs only when the expectation fails, so front() is called only on a
    // non-empty vector.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_FALSE(s.outgoingOnly);
    EXPECT_TRUE(s.incomingOnly && s.customClient && s.disableAb && s.disableAccount && s.disableGroupPanel &&
                s.disableInstallation && s.disableSettings && s.presetPassword && s.hideCm);
    EXPECT_EQ(s.buildinOptions.at("hide-help-cards"), "Y");
    // fixed_options is kept as a set, so the order of the list does not matter.
    EXPECT_EQ(s.fixedOptions, (std::set<std::string>{"lang", "theme"}));
    EXPECT_EQ(s.invalidServers.at("bad.example.com"), "invalid_server");
    EXPECT_TRUE(s.onlinePeers.contains("111"));
    EXPECT_EQ(s.failures.at("main_get_langs").code, "DENIED");
    EXPECT_EQ(s.failures.at("main_get_langs").message, "no languages");
}

TEST(Scenario, ReadsTheGlobalFamiliesKeys)
{
    std::vector<std::string> problems;
    const Scenario s = parseScenario(R"({
        "taken_ids": ["taken1"],
        "two_factor_code": "123456",
        "trusted_devices": [{"record_id": [1], "id": "111"}],
        "update": {"url": "https://example.com/r/2.0.0", "version": "2.0.0"},
        "installed": true, "installed_daemon": true, "installed_lower_version": true,
        "recent_peers": [{"id": "111", "hostname": "desk"}],
        "lan_peers": [{"id": "222"}],
        "relay_ids": {"333": "333/r"},
        "api_server": "http://127.0.0.1:21114",
        "displays": [{"x": 0, "y": 0, "w": 800, "h": 600}, {"x": 800, "y": 0, "w": 1024, "h": 768}],
        "main_display": {"w": 800, "h": 600},
        "printers": ["Office"],
        "cm_clients": [{"id": 7, "name": "tech"}]
    })",
                                     problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    // These keys land in s.global rather than on the Scenario itself.
    const auto& g = s.global;
    EXPECT_TRUE(g.takenIds.contains("taken1"));
    EXPECT_EQ(g.twoFactorCode, "123456");
    EXPECT_EQ(g.trustedDevices.size(), 1u);
    EXPECT_EQ(g.updateUrl, "https://example.com/r/2.0.0");
    EXPECT_EQ(g.newVersion, "2.0.0");
    EXPECT_TRUE(g.installed && g.installedDaemon && g.installedLowerVersion);
    ASSERT_EQ(g.recentPeers.size(), 1u);
    EXPECT_EQ(g.recentPeers[0].at("hostname"), "desk");
    EXPECT_EQ(g.lanPeers.size(), 1u);
    EXPECT_EQ(g.relayIds.at("333"), "333/r");
    EXPECT_EQ(g.apiServer, "http://127.0.0.1:21114");
    EXPECT_EQ(g.displays.size(), 2u);
    EXPECT_EQ(g.mainDisplay.at("w"), 800);
    EXPECT_EQ(g.printers, std::vector<std::string>{"Office"});
    ASSERT_EQ(g.cmClients.size(), 1u);
    EXPECT_EQ(g.cmClients[0].at("id"), 7);
}

TEST(Scenario, TheTryOutPlaysTheTechniciansBuild)
{
    std::vector<std::string> problems;
    // ONDARO_TRYOUT_SCENARIO names the try-out scenario file, which is read whole and parsed like
    // any other text.
    const Scenario s = parseScenario(enginetest::readAll(ONDARO_TRYOUT_SCENARIO), problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(s.outgoingOnly);
    EXPECT_FALSE(s.incomingOnly);
}

// A green dot in the try-out's lists is a peer that answers, and a peer that answers shows one;
// a recent peer that answers says what it said when it was last reached.
TEST(Scenario, TheTryOutsPeersAnswerAsTheyAreShown)
{
    std::vector<std::string> problems;
    const Scenario s = parseScenario(enginetest::readAll(ONDARO_TRYOUT_SCENARIO), problems);
    ASSERT_TRUE(problems.empty()) << problems.front();
    // Checks one direction: each peer listed online is played by the scenario and answers.
    for (const auto& id : s.onlinePeers) {
        SCOPED_TRACE("listed online: " + id);
        ASSERT_TRUE(s.peers.contains(id)) << "no peer plays it, so it answers \"ID does not exist\"";
        EXPECT_FALSE(s.peers.at(id).offline);
        EXPECT_FALSE(s.peers.at(id).neverAnswers);
    }
    // Checks the other direction: a played peer is listed online exactly when it is neither
    // offline nor silent.
    for (const auto& [id, peer] : s.peers) {
        SCOPED_TRACE("played: " + id);
        EXPECT_EQ(s.onlinePeers.contains(id), !peer.offline && !peer.neverAnswers);
    }
    for (const auto& recent : s.global.recentPeers) {
        const std::string id = recent.at("id").get<std::string>();
        SCOPED_TRACE("recent: " + id);
        const auto it = s.peers.find(id);
        // Recent peers that the scenario does not play are skipped.
        if (it == s.peers.end()) {
            continue;
        }
        // A key missing on either side compares as "", so a recent peer has to leave out exactly
        // the same fields as the peer that plays it.
        EXPECT_EQ(recent.value("hostname", ""), it->second.hostname);
        EXPECT_EQ(recent.value("username", ""), it->second.username);
        EXPECT_EQ(recent.value("platform", ""), it->second.platform);
    }
}

TEST(Scenario, ProblemsAreReportedAndKeepTheDefaults)
{
    struct Case {
        const char* name;
        const char* text;
        const char* problem;
    };
    const Case cases[] = {
        {"not JSON", "{flags", "not valid JSON"},
        {"not an object", "[1]", "must be a JSON object"},
        {"flag of another kind", R"({"flags": {"outgoing_only": "no"}})", "flag outgoing_only must be true or false"},
        {"unknown flag", R"({"flags": {"outgoing": false}})", "unknown flag outgoing"},
        {"built-in value not a text", R"({"buildin_options": {"hide-help-cards": true}})",
         "buildin_options.hide-help-cards must be a text"},
        {"fixed options not a list", R"({"fixed_options": "theme"})", "fixed_options must be a list of texts"},
        {"failure without a code", R"({"failures": {"translate": {"message": "x"}}})", "failures.translate must be"},
        {"recent peer without an id", R"({"recent_peers": [{"hostname": "desk"}]})", "recent_peers must hold objects"},
        {"display without a height", R"({"displays": [{"x": 0, "y": 0, "w": 1}]})", "displays must hold objects"},
        {"main display not an object", R"({"main_display": [1, 2]})", "main_display must be an object"},
        {"client without an integer id", R"({"cm_clients": [{"id": "7"}]})", "cm_clients must hold objects"},
        {"installed not a bool", R"({"installed": "yes"})", "installed must be true or false"},
        {"update not an object", R"({"update": "https://x"})", "update must be an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> problems;
        const Scenario s = parseScenario(c.text, problems);
        // ASSERT ends the whole test, so a mismatch here skips the cases after it.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
        EXPECT_TRUE(s.outgoingOnly);
        EXPECT_TRUE(s.buildinOptions.empty());
        EXPECT_TRUE(s.failures.empty());
        // One bad key throws away every other value, so even the default single display is still
        // there.
        EXPECT_EQ(s.global.displays.size(), 1u) << "the default display stays";
        EXPECT_TRUE(s.global.recentPeers.empty() && s.global.cmClients.empty() && !s.global.installed);
    }
}

TEST(VersionToNumber, OrdersDottedVersions)
{
    struct Case {
        const char* lower;
        const char* higher;
    };
    // Parts compare as numbers, so 1.2.9 is below 1.2.10, and an empty text is the lowest.
    // 9.9999.9999 below 10 shows a minor part of four digits cannot spill into the major one.
    const Case cases[] = {
        {"1.2.9", "1.2.10"}, {"1.2", "1.2.1"},     {"1.9.99", "1.10"},     {"0.9", "1"},
        {"", "0.0.0.1"},     {"1.2.3", "1.2.3.1"}, {"1.2.3-beta", "1.2.4"}, {"9.9999.9999", "10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
        EXPECT_LT(dz::versionToNumber(c.lower), dz::versionToNumber(c.higher));
    }
    // Missing parts count as zero, and the text after the digits of a part ("-beta") is ignored.
    EXPECT_EQ(dz::versionToNumber("1.2"), dz::versionToNumber("1.2.0.0"));
    EXPECT_EQ(dz::versionToNumber("1.2.3-beta"), dz::versionToNumber("1.2.3"));
}
