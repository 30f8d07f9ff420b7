#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "core/engine_state.h"
#include "core/scenario.h"
#include "handlers/install.h"

namespace dz {

namespace {

const char* kAppName = "Ondaro-Tecnico";

// A small English table; every other key comes back unchanged.
const std::map<std::string, std::string>& englishTexts()
{
    static const std::map<std::string, std::string> t = {
        {"Successful", "Successful"},
        {"Failed", "Failed"},
        {"OK", "OK"},
        {"Cancel", "Cancel"},
        {"Close", "Close"},
        {"Settings", "Settings"},
        {"Home", "Home"},
        {"Connect", "Connect"},
        {"Waiting", "Waiting"},
        {"Remote ID", "Remote ID"},
        {"Remote Desktop", "Remote Desktop"},
        {"File Transfer", "File Transfer"},
        {"View Camera", "View Camera"},
        {"Port Forward", "Port Forward"},
        {"Terminal", "Terminal"},
        {"Quit", "Quit"},
        {"powered_by_me", "Powered by Ondaro"},
        {"engine_ready_tip", "The remote-desktop engine is ready."},
        {"install_daemon_tip", "Install the background service to start with the system."},
        {"invalid_http", "must start with http:// or https://"},
        {"Invalid server", "Invalid server"},
        {"ID Server", "ID Server"},
        {"Relay Server", "Relay Server"},
        {"API Server", "API Server"},
        {"Key", "Key"},
        // The home page's tips and status lines, whose keys are no readable text.
        {"desk_tip", "Your desktop can be reached with this ID and password."},
        {"outgoing_only_desk_tip", "This build only connects to other computers; no one can connect to this one."},
        {"install_tip", "Some functions work only once the program is installed on this computer."},
        {"connecting_status", "Connecting to the network..."},
        {"not_ready_status", "Not ready. Please check your connection."},
        {"setup_server_tip", "set up your own server for faster connections"},
        {"password-hidden-tip", "A permanent password is set (hidden)."},
        {"preset-password-in-use-tip", "A preset password is in use."},
        {"new-version-of-{Ondaro-Tecnico}-tip", "A new version of Ondaro-Tecnico is available"},
        // The install page and the update download.
        {"agreement_tip", "By starting the installation, you accept the license agreement."},
        {"not_close_tcp_tip", "Keep this window open while you use the tunnel."},
        {"terminal-clipboard-write-tip", "A program in the remote terminal wants to put this text on your clipboard."},
        {"install-directory-not-empty-tip", "The installation directory is not empty."},
        {"Install {Ondaro-Tecnico} Printer", "Install Ondaro-Tecnico Printer"},
        {"Downloading {Ondaro-Tecnico}", "Downloading Ondaro-Tecnico"},
        {"{Ondaro-Tecnico} Update", "Ondaro-Tecnico Update"},
        {"{Ondaro-Tecnico}-to-update-tip", "Ondaro-Tecnico will close now and update to the new version."},
        {"download-new-version-failed-tip", "The download failed. You can download the new version yourself, try again or close."},
        // The keyboard-shortcut page and its recording dialog.
        {"shortcut-page-description",
         "Key combinations that run session actions while a remote session has the keyboard."},
        {"shortcut-recording-instruction", "Press the key combination for this action."},
        {"shortcut-recording-press-keys-tip", "Press keys..."},
        {"shortcut-key-not-supported", "{} cannot be used in a shortcut"},
        {"shortcut-must-include-modifiers", "A shortcut must include {}"},
        {"shortcut-already-bound-to", "Already used by"},
        {"shortcut-reset-confirm-tip", "Replace every key binding with the defaults?"},
        {"shortcut-passthrough-tip", "Send the combinations to the remote computer instead of running them."},
        {"enable-2fa-title", "Enable two-factor authentication"},
        {"enable-2fa-desc", "Scan the code with an authenticator app, or type the key into it, then enter the code it shows."},
        {"cancel-2fa-confirm-tip", "Turn off two-factor authentication?"},
        {"cancel-bot-confirm-tip", "Turn off the Telegram bot?"},
        {"enable-bot-tip", "Receive the verification codes through a Telegram bot."},
        {"enable-bot-desc", "Create a bot with @BotFather, send it a message, and enter its token here."},
        {"enable-trusted-devices-tip", "Devices that passed two-factor authentication are not asked again for a while."},
        {"wrong-2fa-code", "Wrong code"},
        {"whitelist_tip", "Only the listed addresses may connect to this computer."},
        {"id_whitelist_tip", "Only the listed IDs may connect to this computer."},
        {"whitelist_sep", "Separate the entries with a comma, a semicolon, a space or a new line."},
        {"whitelist_cidr_tip", "IPv4 and IPv6 addresses, with an optional prefix length such as 192.168.1.0/24."},
        {"id_whitelist_wildcard_tip", "An asterisk stands for any run of characters."},
        {"id_whitelist_caveat_tip", "Peers without an ID on the list are refused."},
        {"id_change_tip", "The new ID must start with a letter and may hold letters, digits, - and _ only."},
        {"auto_disconnect_option_tip", "Close incoming sessions after a time without input"},
        {"keep-awake-during-incoming-sessions-label", "Keep the computer awake during incoming sessions"},
        {"allow-only-conn-window-open-tip", "Only accept sessions while the connection window is open"},
        {"websocket_tip", "Connect through WebSocket, for networks that only let web traffic through."},
        {"server-oss-not-support-tip", "Not every server supports this."},
        {"allow-insecure-tls-fallback-tip", "Try again without certificate checks when a secure connection fails."},
        {"disable-udp-tip", "Use TCP only."},
        {"default_proxy_tip", "For example socks5://host:1080 or http://host:3128."},
        {"api_server_empty_tip", "No API server is set: the one derived from the ID server is reached without encryption."},
        {"api_server_connection_tip", "This API server is reached without encryption."},
    };
    return t;
}

} // namespace

const char* appName()
{
    return kAppName;
}

void installStartupHandlers(HandlerTable& t)
{
    t.cm_init = [](Reply r) {
        withState([](EngineState& s) { s.cmInitialized = true; });
        r.ok();
    };
    t.main_device_id = [](Reply r, std::string id) {
        withState([&](EngineState& s) { s.deviceId = std::move(id); });
        r.ok();
    };
    t.main_device_name = [](Reply r, std::string name) {
        withState([&](EngineState& s) { s.deviceName = std::move(name); });
        r.ok();
    };
    t.main_set_home_dir = [](Reply r, std::string home) {
        withState([&](EngineState& s) { s.homeDir = std::move(home); });
        r.ok();
    };
    t.main_init = [](Reply r, std::string appDir, std::string) {
        withState([&](EngineState& s) {
            s.appDir = std::move(appDir);
            s.initialized = true;
        });
        r.ok();
    };
    t.start_global_event_stream = [](Stream s, std::string appType) {
        withState([&](EngineState& st) { st.globalStreams.push_back({std::move(appType), s}); });
    };
    t.translate = [](std::string name, std::string) -> SyncResult {
        const auto& table = englishTexts();
        const auto it = table.find(name);
        return Value(it == table.end() ? name : it->second);
    };
    t.main_get_app_name_sync = []() -> SyncResult { return Value(kAppName); };
    t.is_incoming_only = []() -> SyncResult { return Value(scenario()->incomingOnly); };
    t.main_check_connect_status = [](Reply r) { r.ok(); };
    t.cm_get_config = [](Reply r, std::string name) {
        r.ok(Value(name == "hide_cm" && scenario()->hideCm ? "true" : ""));
    };
    t.main_hide_dock = []() -> SyncResult { return Value(true); };
    // Every window but the main one follows the theme the main window picked.
    t.main_change_theme = [](Reply r, std::string dark) {
        withState([&](EngineState& s) { s.theme = dark; });
        r.ok();
        const std::string event = nlohmann::json{{"name", "theme"}, {"dark", dark}}.dump();
        postGlobalEvent([](const std::string& appType) { return appType != "main"; }, event);
    };
}

} // namespace dz
