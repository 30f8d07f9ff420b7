/*
 * Holds the scenario in force as a shared, immutable snapshot that is loaded on first use from the
 * file named by an environment variable. If the variable is unset or empty, or the file is missing
 * or unreadable, the defaults are used and the reason is logged. parseScenario checks the
 * top-level flags, options, servers, peers and failures, then hands the same root to the global
 * and session readers. Each problem is logged on its own line. reloadScenario swaps in a new
 * snapshot, while callers already holding the old pointer keep it.
 */
#include "core/scenario.h"

#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/files.h"
#include "core/log.h"
#include "core/scenario_read.h"

namespace dz {

namespace {

using nlohmann::json;

// Guards g_current only; the file is read outside it during a reload.
std::mutex g_mutex;
std::shared_ptr<const Scenario> g_current;

// Maps a key under "flags" to a pointer to a bool member, or null if the key is unknown. For
// example, "disable_ab" yields &Scenario::disableAb, which the flags loop writes through
// s.*member.
bool Scenario::*flagMember(const std::string& name)
{
    static const std::map<std::string, bool Scenario::*> flags = {
        {"outgoing_only", &Scenario::outgoingOnly},
        {"incoming_only", &Scenario::incomingOnly},
        {"custom_client", &Scenario::customClient},
        {"disable_ab", &Scenario::disableAb},
        {"disable_account", &Scenario::disableAccount},
        {"disable_group_panel", &Scenario::disableGroupPanel},
        {"disable_installation", &Scenario::disableInstallation},
        {"disable_settings", &Scenario::disableSettings},
        {"preset_password", &Scenario::presetPassword},
    };
    const auto it = flags.find(name);
    return it == flags.end() ? nullptr : it->second;
}

// Never returns null: every failure falls back to a default Scenario.
std::shared_ptr<const Scenario> load()
{
    const char* path = std::getenv("ONDARO_ENGINE_SCENARIO");
    if (!path || !*path) {
        return std::make_shared<const Scenario>();
    }
    std::optional<std::string> text;
    // readFile may throw for a file it cannot read; an empty optional means the file does not
    // exist.
    try {
        text = files::readFile(path);
    } catch (const std::exception& e) {
        log::line(std::string("scenario unreadable, using the defaults: ") + e.what());
        return std::make_shared<const Scenario>();
    }
    if (!text) {
        log::line(std::string("scenario ") + path + " does not exist, using the defaults");
        return std::make_shared<const Scenario>();
    }
    std::vector<std::string> problems;
    auto s = std::make_shared<const Scenario>(parseScenario(*text, problems));
    for (const auto& p : problems) {
        log::line(std::string("scenario ") + path + ": " + p);
    }
    log::line(std::string("scenario ") + path + " loaded");
    return s;
}

} // namespace

// A bad JSON text or a root that is not an object leaves every field at its default. Otherwise
// each section is read on its own, so a bad section does not stop the others.
Scenario parseScenario(const std::string& text, std::vector<std::string>& problems)
{
    Scenario s;
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        problems.push_back(std::string("not valid JSON: ") + e.what());
        return s;
    }
    if (!root.is_object()) {
        problems.push_back("must be a JSON object");
        return s;
    }
    if (root.contains("flags")) {
        const json& flags = root.at("flags");
        if (!flags.is_object()) {
            problems.push_back("flags must be an object of booleans");
        } else {
            // Flags are checked one by one: an unknown name or a value that is not a boolean is
            // reported and skipped, and the other flags still apply.
            for (const auto& [name, value] : flags.items()) {
                auto member = flagMember(name);
                if (!member) {
                    problems.push_back("unknown flag " + name);
                } else if (!value.is_boolean()) {
                    problems.push_back("flag " + name + " must be true or false");
                } else {
                    s.*member = value.get<bool>();
                }
            }
        }
    }
    scenario_read::flag(root, "hide_cm", s.hideCm, problems);
    scenario_read::textMap(root, "buildin_options", s.buildinOptions, problems);
    scenario_read::textSet(root, "fixed_options", s.fixedOptions, problems);
    scenario_read::textMap(root, "invalid_servers", s.invalidServers, problems);
    scenario_read::textSet(root, "online_peers", s.onlinePeers, problems);
    if (root.contains("failures")) {
        const json& f = root.at("failures");
        if (!f.is_object()) {
            problems.push_back("failures must be an object");
        } else {
            for (const auto& [function, item] : f.items()) {
                // is_object is checked first because value() on anything else throws. A missing
                // key yields null, which fails is_string; for example {"code":"X"} with no message
                // is reported and not stored.
                if (item.is_object() && item.value("code", json()).is_string() && item.value("message", json()).is_string()) {
                    s.failures[function] = {item.at("code").get<std::string>(), item.at("message").get<std::string>()};
                } else {
                    problems.push_back("failures." + function + " must be {\"code\": text, \"message\": text}");
                }
            }
        }
    }
    // The session reader receives the whole Scenario, since it fills `peers`.
    parseGlobalScenario(root, s.global, problems);
    parseSessionScenario(root, s, problems);
    return s;
}

std::shared_ptr<const Scenario> scenario()
{
    std::lock_guard lock(g_mutex);
    // The load runs under the lock, so threads calling this at the same moment cause a single
    // load.
    if (!g_current) {
        g_current = load();
    }
    return g_current;
}

void reloadScenario()
{
    // Loading before taking the lock keeps readers unblocked during the file read; when two
    // reloads overlap, the last swap wins.
    auto next = load();
    std::lock_guard lock(g_mutex);
    g_current = std::move(next);
}

} // namespace dz
