/*
 * Installs the startup handlers into a HandlerTable and provides the English text lookup that the
 * translate handler uses. Most handlers record what the application reports (device id and name,
 * home and app folders, init flags, theme) in the shared EngineState through withState, then
 * acknowledge. Synchronous queries are answered from a constant, the scenario or a fixed value.
 * start_global_event_stream keeps each stream with its app type. The theme change uses that app
 * type to send a "theme" event, through postGlobalEvent, to windows whose app type is not "main".
 */
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "core/engine_state.h"
#include "core/scenario.h"
#include "handlers/install.h"

namespace dz {

namespace {

// The same pointer is handed out by appName() and by main_get_app_name_sync, so both always report
// the same name.
const char* kAppName = "Ondaro-Tecnico";

// A small English table. A key with a "{...}" part not in the table is looked up as its template,
// the part replaced by "{}", and the part's text filled in; every other key comes back unchanged.
const std::map<std::string, std::string>& englishTexts()
{
    // A function-local static, so the map is built once, on the first call, with thread-safe
    // initialization as the language guarantees. It stays alive until the program exits, which is
    // what makes returning a reference valid. Entries whose value holds "{}" act as templates for
    // translated(), which fills that slot with the text taken from the caller's braces.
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
        {"Continue with {}", "Continue with {}"},
        {"#{} monitor", "Monitor #{}"},
        {"ScrollAuto", "Scroll automatically"},
        {"ScrollEdge", "Scroll at the edges"},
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
        // Tips, labels and messages of the session windows, whose keys are no readable text.
        {"identical_file_tip", "This file is identical to the existing one."},
        {"verify_talvoren_password_tip", "Enter the password of the remote device."},
        {"terminal-admin-login-tip", "Log in with an administrator account of the remote computer."},
        {"still_click_uac_tip", "The remote user still has to click OK in the UAC window."},
        {"elevation_username_tip", "user name or domain\\user name"},
        {"request_elevation_tip", "You can also ask the remote user to run the program as administrator."},
        {"wait_accept_uac_tip", "Please wait for the remote user to accept the UAC dialog."},
        {"relay_hint_tip", "A direct connection may not be possible. You can try again through the relay server."},
        {"display_is_plugged_out_msg", "The display was unplugged; another display is shown instead."},
        {"no_audio_input_device_tip", "No audio input device was found."},
        {"one-way-file-transfer-tip", "The remote side allows file transfer in one direction only."},
        {"screenshot-action-tip", "The screenshot is ready. Save it or copy it to the clipboard."},
        {"screenshot-merged-screen-not-supported-tip",
         "A screenshot of all displays at once is not supported. Show a single display first."},
        {"swap-left-right-mouse", "Swap left and right mouse buttons"},
        {"show_monitors_tip", "Show monitors in the toolbar"},
        {"input_source_1_tip", "Input source 1"},
        {"input_source_2_tip", "Input source 2"},
        {"privacy_mode_impl_mag_tip", "Privacy mode 1 (magnifier)"},
        {"privacy_mode_impl_virtual_display_tip", "Privacy mode 2 (virtual display)"},
        {"resolution_original_tip", "Original resolution"},
        {"resolution_fit_local_tip", "Fit local resolution"},
        {"resolution_custom_tip", "Custom resolution"},
        {"rel-mouse-exit-{Ctrl+Alt}-tip", "Press Ctrl+Alt to leave relative mouse mode."},
        {"rel-mouse-lock-failed-tip", "The cursor could not be locked; relative mouse mode was turned off."},
        {"rel-mouse-not-ready-tip", "Relative mouse mode is not ready yet. Try again in a moment."},
        {"rel-mouse-not-supported-peer-tip", "The remote computer does not support relative mouse mode."},
        {"rel-mouse-permission-lost-tip", "Keyboard permission was withdrawn; relative mouse mode was turned off."},
        {"wayland-keyboard-input-disabled-tip", "Keyboard input is off"},
        {"wayland-keyboard-input-consent-tip",
         "On this Wayland computer the remote user must allow keyboard input. Ask for it now?"},
        {"remember-wayland-keyboard-choice-tip", "Remember this choice for this device"},
        {"wayland-keyboard-input-reset-choice-tip", "Forget the Wayland keyboard choice"},
        {"clear_Wayland_screen_selection_tip", "Forget the screen chosen for Wayland screen sharing."},
        {"confirm_clear_Wayland_screen_selection_tip",
         "Clear the Wayland screen selection? You will be asked to choose a screen again."},
        // Printing.
        {"print-incoming-job-confirm-tip", "The remote computer sent a print job. Print it here?"},
        {"use-the-default-printer-tip", "Use the default printer"},
        {"use-the-selected-printer-tip", "Use the selected printer"},
        {"save-settings-tip", "Save these settings"},
        {"dont-show-again-tip", "Don't show this again"},
        {"auto-print-tip", "Print incoming jobs without asking"},
        {"printer-os-requirement-tip", "This system does not support the printer driver."},
        {"printer-requires-installed-{Ondaro-Tecnico}-client-tip",
         "Install Ondaro-Tecnico on this computer to print remote documents here."},
        {"printer-{Ondaro-Tecnico}-not-installed-tip", "The Ondaro-Tecnico printer is not installed."},
        {"printer-{Ondaro-Tecnico}-ready-tip", "The Ondaro-Tecnico printer is installed and ready."},
        // Settings rows, the about card and the connection page.
        {"d3d_render_tip", "Draw the remote screen with Direct3D."},
        {"texture_render_tip", "Draw the remote screen with textures, which is smoother."},
        {"port-forward-mux-tip", "Carry every forwarded port over one connection to the peer."},
        {"sync-clipboard-between-sessions-tip", "Share the clipboard between all open remote sessions."},
        {"relay-fallback-delay-tip", "How long to try a direct connection before going through the relay, in seconds."},
        {"keep-awake-during-outgoing-sessions-label", "Keep the computer awake during outgoing sessions"},
        {"allow-remote-toolbar-docking-any-edge", "Allow docking the remote toolbar at any edge"},
        {"note-at-conn-end-tip", "Ask for a note at the end of a connection"},
        {"preset_password_warning",
         "This build has a preset password. Anyone who knows it can take full control of this computer. "
         "If you did not expect this, uninstall the program at once."},
        {"Slogan_tip", "Remote support for the people who keep computers running."},
        {"id_input_tip", "Enter the ID of the remote computer, or its IP address. Add /r to connect through the relay."},
        // Accounts, address books and groups.
        {"enter-2fa-title", "Two-factor authentication"},
        {"verification_tip", "A verification code was sent to your registered e-mail address. Enter it to continue."},
        {"username-login-disabled-oidc-unavailable",
         "Signing in with a user name is turned off, and no other way to sign in is available."},
        {"logout_tip", "Are you sure you want to log out?"},
        {"network_error_tip", "Please check your network connection, then click Retry."},
        {"empty_recent_tip", "No recent sessions yet."},
        {"empty_favorite_tip", "No favorite devices yet."},
        {"empty_lan_tip", "No devices were found on the local network."},
        {"empty_address_book_tip", "The address book has no devices yet."},
        {"exceed_max_devices", "The address book has reached its maximum number of devices."},
        {"ab_web_console_tip", "Manage the address book in the web console"},
        {"share_warning_tip", "This address book is shared: others who can read it see what you enter here."},
        {"synced_peer_readded_tip", "Devices of recent sessions are added back while the address book syncs with them."},
        {"pull_ab_failed_tip", "Failed to refresh the address book"},
        {"push_ab_failed_tip", "Failed to save the address book to the server"},
        {"pull_group_failed_tip", "Failed to refresh the device group"},
        {"upgrade_talvoren_server_apex_to_{1.1.10}_tip", "Please upgrade Talvoren Server Apex to 1.1.10 or later."},
    };
    // Callers get a reference to the single static map, not a copy. Lookups never change it.
    return t;
}

// Turns a UI text key into English. The exact key comes first; failing that, a "{...}" template;
// failing both, the key itself. For example, "#{2} monitor" has no exact entry, so its template
// "#{} monitor" is looked up. That gives "Monitor #{}", and filling the slot with "2" returns
// "Monitor #2". The second argument of the translate handler is never passed here, so every
// language gets this English text.
std::string translated(const std::string& name)
{
    const auto& table = englishTexts();
    // Keys that carry braces themselves, such as the "{...}-tip" entries, are matched here whole
    // and never reach the template path below.
    if (const auto it = table.find(name); it != table.end()) {
        return it->second;
    }
    // Only the first '{' and the first '}' after it matter. A key without '{', or with '{' but no
    // later '}', is returned unchanged.
    const size_t open = name.find('{');
    // When there is no '{', this stays npos, which the next check treats the same as a missing
    // '}'.
    const size_t close = open == std::string::npos ? std::string::npos : name.find('}', open);
    if (close == std::string::npos) {
        return name;
    }
    // The template keeps the key up to and including '{' and from '}' onward, dropping the text
    // inside. "Continue with {abc}" becomes "Continue with " + "{" + "}", which is "Continue with
    // {}".
    const auto it = table.find(name.substr(0, open + 1) + name.substr(close));
    // A key whose template is also unknown is returned unchanged, braces and all.
    if (it == table.end()) {
        return name;
    }
    std::string text = it->second;
    // Only the first "{}" in the value is filled. If a template's value had no slot, the text from
    // the braces would simply be dropped.
    if (const size_t slot = text.find("{}"); slot != std::string::npos) {
        // The inserted text runs from just after '{' to just before '}'. For "#{2} monitor", open
        // is 1 and close is 3, so one character, "2", is inserted.
        text.replace(slot, 2, name.substr(open + 1, close - open - 1));
    }
    return text;
}

} // namespace

// Returns a pointer to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* appName()
{
    return kAppName;
}

// Each assignment replaces whatever the slot held before. handlers() calls this installer first,
// so any later installer that sets the same slot wins.
void installStartupHandlers(HandlerTable& t)
{
    // The flag is set before the reply goes out, so a caller acting on the ok already finds
    // cmInitialized true.
    t.cm_init = [](Reply r) {
        withState([](EngineState& s) { s.cmInitialized = true; });
        r.ok();
    };
    // The inner lambda captures id by reference and moves from it. This relies on withState
    // running the lambda before this handler returns.
    t.main_device_id = [](Reply r, std::string id) {
        withState([&](EngineState& s) { s.deviceId = std::move(id); });
        r.ok();
    };
    // The name is stored exactly as received, empty included.
    t.main_device_name = [](Reply r, std::string name) {
        withState([&](EngineState& s) { s.deviceName = std::move(name); });
        r.ok();
    };
    // Same pattern as the device id: moved into the state, then acknowledged.
    t.main_set_home_dir = [](Reply r, std::string home) {
        withState([&](EngineState& s) { s.homeDir = std::move(home); });
        r.ok();
    };
    // The second string argument is ignored. appDir and the initialized flag are set in one
    // withState call, followed by a single reply.
    t.main_init = [](Reply r, std::string appDir, std::string) {
        withState([&](EngineState& s) {
            s.appDir = std::move(appDir);
            s.initialized = true;
        });
        r.ok();
    };
    // Registration sends no reply; the stream is kept for later events. Each call appends a new
    // entry, so one app type can be registered more than once.
    t.start_global_event_stream = [](Stream s, std::string appType) {
        // The stream is kept together with its app type, which is the value postGlobalEvent's
        // filter receives; main_change_theme compares it to "main".
        withState([&](EngineState& st) { st.globalStreams.push_back({std::move(appType), s}); });
    };
    // Always answers through translated(), whatever the second argument, so no other language is
    // ever returned.
    t.translate = [](std::string name, std::string) -> SyncResult { return Value(translated(name)); };
    t.main_get_app_name_sync = []() -> SyncResult { return Value(kAppName); };
    // The scenario is read on every call, so the answer follows whatever scenario() currently
    // returns.
    t.is_incoming_only = []() -> SyncResult { return Value(scenario()->incomingOnly); };
    // Acknowledges without checking anything.
    t.main_check_connect_status = [](Reply r) { r.ok(); };
    // Only the name "hide_cm", and only while the scenario's hideCm is set, yields "true". Every
    // other name, or hideCm being false, yields an empty string.
    t.cm_get_config = [](Reply r, std::string name) {
        // && binds tighter than ?:, so the whole condition chooses between "true" and "".
        r.ok(Value(name == "hide_cm" && scenario()->hideCm ? "true" : ""));
    };
    // Always true, with no state read or changed.
    t.main_hide_dock = []() -> SyncResult { return Value(true); };
    // Every window but the main one follows the theme the main window picked.
    t.main_change_theme = [](Reply r, std::string dark) {
        // The theme string is stored as received, not parsed, so any value is accepted and passed
        // on.
        withState([&](EngineState& s) { s.theme = dark; });
        // The caller is acknowledged before the other windows are told, so the reply does not wait
        // on the event.
        r.ok();
        // With dark set to "dark", this produces {"dark":"dark","name":"theme"}. The keys come out
        // sorted because nlohmann::json's default object type is std::map.
        const std::string event = nlohmann::json{{"name", "theme"}, {"dark", dark}}.dump();
        // The filter drops streams whose app type is "main", the window that asked for the change.
        // Every other registered stream, whatever its type, gets the event.
        postGlobalEvent([](const std::string& appType) { return appType != "main"; }, event);
    };
}

} // namespace dz
