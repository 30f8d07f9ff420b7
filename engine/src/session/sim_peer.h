#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace dz {

struct Scenario;

struct SimDisplay {
    int x = 0;
    int y = 0;
    int width = 1280;
    int height = 720;
    // 0: the peer sends no scaled width.
    int scaledWidth = 0;
    bool cursorEmbedded = false;
    // The display's own resolution, kept through resolution changes; -1: the width and height
    // the display starts with. A virtual display has none (0 x 0).
    int originalWidth = -1;
    int originalHeight = -1;
};

// A remote device the stand-in plays, from the scenario's "peers" (keyed by peer id).
struct SimPeer {
    // Empty: the peer asks for no password. Never logged.
    std::string password;
    std::string hostname = "remote-pc";
    std::string username = "user";
    std::string platform = "Linux";
    std::string version = "1.3.2";
    std::vector<SimDisplay> displays{SimDisplay{}};
    bool sasEnabled = true;
    // The keyboard modes the peer's sessions support.
    std::vector<std::string> keyboardModes{"map", "translate", "legacy"};
    // A JSON object text sent as "platform_additions"; empty: the key is not sent.
    std::string platformAdditions;
    // What session_alternative_codecs answers: a JSON text, malformed ones included.
    std::string alternativeCodecs = R"({"vp8":true,"av1":true,"h264":false,"h265":false})";
    // The "privacy_mode" member of the peer's "features".
    bool privacyModeFeature = false;
    bool screenshotSupported = true;
    // Event objects (JSON texts with a "name") posted in order after "peer_info".
    std::vector<std::string> events;
    // Between two frames of a display; 0 means frames only on test_session_tick.
    int frameIntervalMs = 50;
    // Bytes per second of a file transfer; 0 means as fast as the disk goes.
    int transferBytesPerSecond = 0;
    // A transfer left unfinished comes back in the next file-transfer session with
    // "auto_start" and its id.
    bool autoStartLastJobs = false;
    // Terminal events as some peers send them: "data" as a list of byte values, "exit_code" as text.
    bool terminalDataAsBytes = false;
    bool terminalExitCodeAsText = false;
    // A peer that is never reached: its sessions stay connecting until closed.
    bool neverAnswers = false;
    // A peer that is not online: connecting ends, after the lookup, in "Remote desktop is
    // offline" with a retry.
    bool offline = false;
};

// Reads the scenario's "peers" into `s`; problems are added to `problems`.
void parseSessionScenario(const nlohmann::json& root, Scenario& s, std::vector<std::string>& problems);

} // namespace dz
