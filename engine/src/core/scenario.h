#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/dispatch.h"
#include "core/scenario_global.h"
#include "session/sim_peer.h"

namespace dz {

// What the build and its surroundings look like, from the JSON file named by
// ONDARO_ENGINE_SCENARIO. Without a file: the technicians' build (outgoing-only).
struct Scenario {
    bool outgoingOnly = true;
    bool incomingOnly = false;
    bool customClient = false;
    bool disableAb = false;
    bool disableAccount = false;
    bool disableGroupPanel = false;
    bool disableInstallation = false;
    bool disableSettings = false;
    bool presetPassword = false;
    // cm_get_config("hide_cm")
    bool hideCm = false;
    // main_get_buildin_option
    std::map<std::string, std::string> buildinOptions;
    // main_is_option_fixed
    std::set<std::string> fixedOptions;
    // Addresses main_test_if_valid_server refuses, with the text key it answers.
    std::map<std::string, std::string> invalidServers;
    // Peer ids query_onlines reports online.
    std::set<std::string> onlinePeers;
    // Engine function name -> the failure every call of it answers.
    std::map<std::string, InjectedFailure> failures;
    // Identity, service, peers, accounts, media and the connection manager.
    GlobalScenario global;
    // The simulated peers sessions connect to, by peer id.
    std::map<std::string, SimPeer> peers;
};

// Reads a scenario text; every problem (bad JSON, a field of the wrong kind, an unknown flag)
// is added to `problems`, and what could not be read keeps its default.
Scenario parseScenario(const std::string& text, std::vector<std::string>& problems);

// The scenario in force, read at first use.
std::shared_ptr<const Scenario> scenario();

// Reads ONDARO_ENGINE_SCENARIO again; problems go to the engine's log.
void reloadScenario();

} // namespace dz
