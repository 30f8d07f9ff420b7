/*
 * Reads the global part of the scenario from the root object. Most keys go through the shared
 * scenario_read helpers. displays, main_display, update, trusted_devices and cm_clients get
 * further checks on the shape of their contents. An absent key leaves its default, and each
 * problem found is added to the caller's list.
 */
#include "core/scenario_global.h"

#include "core/scenario_read.h"

namespace dz {

namespace {

using nlohmann::json;

// contains is false for a value that is not an object, so this is false there as well.
bool isNumber(const json& o, const char* key)
{
    return o.contains(key) && o.at(key).is_number();
}

// All or nothing: if objectList reported anything (the problem count grew) or any entry lacks a
// numeric x, y, w or h, the default single 1920x1080 display stays. A present empty list gives no
// displays.
void readDisplays(const json& root, GlobalScenario& out, std::vector<std::string>& problems)
{
    std::vector<json> displays;
    const size_t before = problems.size();
    scenario_read::objectList(root, "displays", displays, problems);
    if (!root.contains("displays") || problems.size() != before) {
        return;
    }
    for (const auto& d : displays) {
        if (!isNumber(d, "x") || !isNumber(d, "y") || !isNumber(d, "w") || !isNumber(d, "h")) {
            problems.push_back("displays must hold objects with the numbers x, y, w and h");
            // Stops at the first bad entry, so only one problem is reported however many entries
            // are bad.
            return;
        }
    }
    out.displays = json(displays);
}

void readMainDisplay(const json& root, GlobalScenario& out, std::vector<std::string>& problems)
{
    if (!root.contains("main_display")) {
        return;
    }
    const json& d = root.at("main_display");
    // The whole object is kept, any keys besides w and h included.
    if (d.is_object() && isNumber(d, "w") && isNumber(d, "h")) {
        out.mainDisplay = d;
    } else {
        problems.push_back("main_display must be an object with the numbers w and h");
    }
}

// url and version are read separately, so a bad one does not keep the other from being set.
void readUpdate(const json& root, GlobalScenario& out, std::vector<std::string>& problems)
{
    if (!root.contains("update")) {
        return;
    }
    const json& u = root.at("update");
    if (!u.is_object()) {
        problems.push_back("update must be an object with the texts url and version");
        return;
    }
    scenario_read::text(u, "url", out.updateUrl, problems);
    scenario_read::text(u, "version", out.newVersion, problems);
}

} // namespace

void parseGlobalScenario(const json& root, GlobalScenario& out, std::vector<std::string>& problems)
{
    scenario_read::textSet(root, "taken_ids", out.takenIds, problems);
    scenario_read::text(root, "two_factor_code", out.twoFactorCode, problems);
    std::vector<json> devices;
    // Unlike displays, bad entries are dropped one by one and the good ones kept. When the key is
    // present it replaces the default even if every entry was bad, leaving an empty list.
    scenario_read::objectList(root, "trusted_devices", devices, problems);
    if (root.contains("trusted_devices")) {
        out.trustedDevices = json(devices);
    }

    readUpdate(root, out, problems);
    scenario_read::flag(root, "installed", out.installed, problems);
    scenario_read::flag(root, "installed_daemon", out.installedDaemon, problems);
    scenario_read::flag(root, "installed_lower_version", out.installedLowerVersion, problems);
    scenario_read::text(root, "program", out.program, problems);

    // Entries without a non-empty text "id" are reported and left out; valid ones are appended to
    // the list.
    scenario_read::objectList(root, "recent_peers", out.recentPeers, problems, "id");
    scenario_read::objectList(root, "lan_peers", out.lanPeers, problems, "id");
    scenario_read::textMap(root, "relay_ids", out.relayIds, problems);

    scenario_read::text(root, "api_server", out.apiServer, problems);

    readDisplays(root, out, problems);
    readMainDisplay(root, out, problems);
    scenario_read::textList(root, "printers", out.printers, problems);

    scenario_read::text(root, "remote_modify_by_control_permissions", out.remoteModifyByControlPermissions, problems);
    scenario_read::flag(root, "printer_driver_supported", out.printerDriverSupported, problems);
    scenario_read::flag(root, "printer_driver_installed", out.printerDriverInstalled, problems);
    scenario_read::text(root, "printer_install_error", out.printerInstallError, problems);
    scenario_read::text(root, "resolve_api_server_error", out.resolveApiServerError, problems);

    scenario_read::flag(root, "cm_can_elevate", out.cmCanElevate, problems);
    scenario_read::textList(root, "privacy_mode_impls", out.privacyModeImpls, problems);
    scenario_read::textList(root, "sound_inputs", out.soundInputs, problems);

    std::vector<json> clients;
    // objectList checks only that each entry is an object. The integer id is checked below, so
    // {"id": 3} is kept while {"id": "3"} is reported.
    scenario_read::objectList(root, "cm_clients", clients, problems);
    for (auto& c : clients) {
        // The connection id is the key of every connection-manager call.
        if (c.contains("id") && c.at("id").is_number_integer()) {
            out.cmClients.push_back(std::move(c));
        } else {
            problems.push_back("cm_clients must hold objects with an integer \"id\"");
        }
    }
}

} // namespace dz
