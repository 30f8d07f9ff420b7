#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace dz {

// The scenario's part for the global families (identity, service, peers, accounts, media,
// connection manager). Keys in comments.
struct GlobalScenario {
    // "taken_ids": IDs an ID change refuses as taken by another computer.
    std::set<std::string> takenIds;
    // "two_factor_code": the code main_verify2fa accepts; none when empty.
    std::string twoFactorCode;
    // "trusted_devices": the trusted devices until the list is first changed.
    nlohmann::json trustedDevices = nlohmann::json::array();

    // "update": {"url", "version"}: what the update check finds.
    std::string updateUrl;
    std::string newVersion;
    // "installed", "installed_daemon", "installed_lower_version".
    bool installed = false;
    bool installedDaemon = false;
    bool installedLowerVersion = false;
    // "program": what starting the installation runs, with the argument "--install" (this
    // program, as the engine on Windows starts itself); empty: the request is only counted.
    std::string program;

    // "recent_peers", "lan_peers": peer objects with at least "id".
    std::vector<nlohmann::json> recentPeers;
    std::vector<nlohmann::json> lanPeers;
    // "relay_ids": an ID typed for a connection -> the ID main_handle_relay_id answers.
    std::map<std::string, std::string> relayIds;

    // "api_server": the API server when the option "api-server" is empty.
    std::string apiServer;

    // "displays" (list of {"x","y","w","h"}), "main_display" ({"w","h"}), "printers" (texts).
    nlohmann::json displays = nlohmann::json::array({{{"x", 0}, {"y", 0}, {"w", 1920}, {"h", 1080}}});
    nlohmann::json mainDisplay = {{"w", 1920}, {"h", 1080}};
    std::vector<std::string> printers;

    // "remote_modify_by_control_permissions": the common value
    // "is-remote-modify-enabled-by-control-permissions" ("true", "false" or empty).
    std::string remoteModifyByControlPermissions;
    // "printer_driver_supported", "printer_driver_installed": the common values
    // "is-support-printer-driver" and "is-printer-installed" at start; "printer_install_error":
    // the "msg" of a failed "install-printer" (empty: it succeeds and the driver is installed).
    bool printerDriverSupported = false;
    bool printerDriverInstalled = false;
    std::string printerInstallError;
    // Answered by "resolve-api-server:" as {"error"} when not empty.
    std::string resolveApiServerError;

    // "cm_clients": the connection manager's clients at start, in its client JSON.
    std::vector<nlohmann::json> cmClients;
    // "cm_can_elevate": the answer of cm_can_elevate.
    bool cmCanElevate = false;
    // "privacy_mode_impls": the names main_supported_privacy_mode_impls lists (as a JSON list).
    std::vector<std::string> privacyModeImpls;
    // "sound_inputs": the names main_get_sound_inputs answers.
    std::vector<std::string> soundInputs;
};

// Reads the keys above from the scenario's root object; problems are added to `problems`.
void parseGlobalScenario(const nlohmann::json& root, GlobalScenario& out, std::vector<std::string>& problems);

} // namespace dz
