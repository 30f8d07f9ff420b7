/*
 * Reads a scenario's "peers" object into SimPeer values keyed by peer id, and collects one
 * readable message per bad field instead of stopping. parseSessionScenario walks the entries, and
 * readPeer fills a default SimPeer key by key through readText, readInt and readDisplays. An
 * absent key leaves the struct's default. A value of the wrong type or out of range also leaves
 * that default, and adds a problem naming its path, such as "peers.pc1.displays[0].width".
 */
#include "session/sim_peer.h"

#include <nlohmann/json.hpp>

#include "core/scenario.h"

namespace dz {

namespace {

using nlohmann::json;

// An absent key is not a problem and leaves `out` unchanged. A present value that is not a text
// adds one problem and also leaves `out` as it was.
void readText(const json& o, const char* key, std::string& out, const std::string& where,
              std::vector<std::string>& problems)
{
    if (!o.contains(key)) {
        return;
    }
    if (o.at(key).is_string()) {
        out = o.at(key).get<std::string>();
    } else {
        problems.push_back(where + "." + key + " must be a text");
    }
}

// Returns false only for a present value that is not an integer or lies outside [min, max]. The
// range test runs on the 64-bit value, so 5000000000 for a 0..8192 field is reported rather than
// narrowed to int. On failure `out` keeps its old value.
bool readInt(const json& o, const char* key, int& out, int min, int max, const std::string& where,
             std::vector<std::string>& problems)
{
    if (!o.contains(key)) {
        return true;
    }
    const json& v = o.at(key);
    if (!v.is_number_integer() || v.get<int64_t>() < min || v.get<int64_t>() > max) {
        problems.push_back(where + "." + key + " must be a whole number from " + std::to_string(min) + " to " +
                           std::to_string(max));
        return false;
    }
    out = v.get<int>();
    return true;
}

void readDisplays(const json& o, SimPeer& peer, const std::string& where, std::vector<std::string>& problems)
{
    if (!o.contains("displays")) {
        return;
    }
    const json& list = o.at("displays");
    if (!list.is_array()) {
        problems.push_back(where + ".displays must be a list");
        return;
    }
    std::vector<SimDisplay> displays;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = where + ".displays[" + std::to_string(i) + "]";
        if (!list[i].is_object()) {
            problems.push_back(at + " must be an object");
            return;
        }
        SimDisplay d;
        // A size of 0 is allowed: such a display announces empty frames.
        if (!readInt(list[i], "width", d.width, 0, 8192, at, problems) ||
            !readInt(list[i], "height", d.height, 0, 8192, at, problems) ||
            !readInt(list[i], "x", d.x, -100000, 100000, at, problems) ||
            !readInt(list[i], "y", d.y, -100000, 100000, at, problems) ||
            !readInt(list[i], "scaled_width", d.scaledWidth, 0, 8192, at, problems)) {
            // The || chain stops at the first bad field, so one entry reports at most one problem.
            return;
        }
        // cursor_embedded is read as the integer 0 or 1. A JSON true or false fails readInt's
        // integer test and is reported.
        int embedded = 0;
        if (!readInt(list[i], "cursor_embedded", embedded, 0, 1, at, problems) ||
            !readInt(list[i], "original_width", d.originalWidth, 0, 8192, at, problems) ||
            !readInt(list[i], "original_height", d.originalHeight, 0, 8192, at, problems)) {
            return;
        }
        d.cursorEmbedded = embedded == 1;
        // readInt accepts only 0..8192 here, so -1 survives only when the key is absent. In that
        // case the value follows the size read above: width 1920 with no original_width gives
        // 1920. An explicit 0 stays 0.
        if (d.originalWidth < 0) {
            d.originalWidth = d.width;
        }
        if (d.originalHeight < 0) {
            d.originalHeight = d.height;
        }
        displays.push_back(d);
    }
    peer.displays = std::move(displays);
}

// Unlike a display entry, a bad top-level field only adds its problem, and reading goes on with
// the next key. So one peer can report several problems, and each valid key is still applied.
SimPeer readPeer(const json& o, const std::string& where, std::vector<std::string>& problems)
{
    SimPeer peer;
    readText(o, "password", peer.password, where, problems);
    readText(o, "hostname", peer.hostname, where, problems);
    readText(o, "username", peer.username, where, problems);
    readText(o, "platform", peer.platform, where, problems);
    readText(o, "version", peer.version, where, problems);
    readDisplays(o, peer, where, problems);
    readInt(o, "frame_interval_ms", peer.frameIntervalMs, 0, 60000, where, problems);
    // 1 << 30 caps the rate at 1073741824 bytes per second, which still fits an int.
    readInt(o, "transfer_bytes_per_second", peer.transferBytesPerSecond, 0, 1 << 30, where, problems);
    // Each listed key must be a JSON boolean; the pointer table writes straight into the matching
    // SimPeer member.
    for (const auto& [key, flag] : {std::pair<const char*, bool*>{"terminal_data_as_bytes", &peer.terminalDataAsBytes},
                                    {"terminal_exit_code_as_text", &peer.terminalExitCodeAsText},
                                    {"never_answers", &peer.neverAnswers},
                                    {"offline", &peer.offline}}) {
        if (!o.contains(key)) {
            continue;
        }
        if (o.at(key).is_boolean()) {
            *flag = o.at(key).get<bool>();
        } else {
            problems.push_back(where + "." + key + " must be true or false");
        }
    }
    if (o.contains("auto_start_last_jobs")) {
        if (o.at("auto_start_last_jobs").is_boolean()) {
            peer.autoStartLastJobs = o.at("auto_start_last_jobs").get<bool>();
        } else {
            problems.push_back(where + ".auto_start_last_jobs must be true or false");
        }
    }
    if (o.contains("alternative_codecs")) {
        // A text is sent as it is, so a scenario can send a malformed one.
        const json& codecs = o.at("alternative_codecs");
        // Any non-text value, for example an object, is kept as its compact JSON text, so both
        // forms end up as text.
        peer.alternativeCodecs = codecs.is_string() ? codecs.get<std::string>() : codecs.dump();
    }
    for (const auto& [key, flag] : {std::pair<const char*, bool*>{"privacy_mode", &peer.privacyModeFeature},
                                    {"screenshot_supported", &peer.screenshotSupported}}) {
        if (!o.contains(key)) {
            continue;
        }
        if (o.at(key).is_boolean()) {
            *flag = o.at(key).get<bool>();
        } else {
            problems.push_back(where + "." + key + " must be true or false");
        }
    }
    if (o.contains("sas_enabled")) {
        if (o.at("sas_enabled").is_boolean()) {
            peer.sasEnabled = o.at("sas_enabled").get<bool>();
        } else {
            problems.push_back(where + ".sas_enabled must be true or false");
        }
    }
    if (o.contains("keyboard_modes")) {
        const json& modes = o.at("keyboard_modes");
        // Having the key clears the default modes first. A non-list therefore leaves the peer with
        // no modes, and a mixed list keeps only its texts, adding one problem per other item.
        peer.keyboardModes.clear();
        if (!modes.is_array()) {
            problems.push_back(where + ".keyboard_modes must be a list of texts");
        } else {
            for (const auto& m : modes) {
                if (m.is_string()) {
                    peer.keyboardModes.push_back(m.get<std::string>());
                } else {
                    problems.push_back(where + ".keyboard_modes must be a list of texts");
                }
            }
        }
    }
    if (o.contains("platform_additions")) {
        if (o.at("platform_additions").is_object()) {
            // Kept as compact JSON text. A non-object leaves it empty, so the key is not sent.
            peer.platformAdditions = o.at("platform_additions").dump();
        } else {
            problems.push_back(where + ".platform_additions must be an object");
        }
    }
    if (o.contains("events")) {
        const json& events = o.at("events");
        if (!events.is_array()) {
            problems.push_back(where + ".events must be a list of objects");
        } else {
            for (const auto& e : events) {
                // value() gives null when "name" is absent, so each object without a text name is
                // rejected on its own while the valid ones keep their order.
                if (e.is_object() && e.value("name", json()).is_string()) {
                    peer.events.push_back(e.dump());
                } else {
                    problems.push_back(where + ".events must hold objects with a \"name\" text");
                }
            }
        }
    }
    return peer;
}

} // namespace

// A missing "peers" is not a problem. Each valid entry replaces any SimPeer already stored under
// the same id, and every problem starts with "peers.<id>".
void parseSessionScenario(const json& root, Scenario& s, std::vector<std::string>& problems)
{
    if (!root.contains("peers")) {
        return;
    }
    const json& peers = root.at("peers");
    if (!peers.is_object()) {
        problems.push_back("peers must be an object keyed by peer id");
        return;
    }
    for (const auto& [id, item] : peers.items()) {
        if (!item.is_object()) {
            problems.push_back("peers." + id + " must be an object");
            continue;
        }
        s.peers[id] = readPeer(item, "peers." + id, problems);
    }
}

} // namespace dz
