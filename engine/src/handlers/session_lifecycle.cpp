// Sessions: adding, starting, logging in, the prompts while connecting, closing.
#include <string>

#include "core/log.h"
#include "handlers/install.h"
#include "handlers/session_common.h"

namespace dz {

namespace {

using nlohmann::json;
using sessionh::find;
using sessionh::record;

// Looks up the session and refuses the start in two cases: the id is unknown, or the session was
// added for a different peer id than the one given now. Each refusal ends the stream with a code
// and returns, so start is reached only when both checks pass. Otherwise the stream and the
// optional display list go to the session unchanged.
void startStream(Stream stream, const Uuid& id, const std::string& peerId, std::optional<std::vector<int>> displays)
{
    auto s = find(id);
    if (!s) {
        stream.fail("SESSION_NOT_FOUND", "No session " + uuidToString(id));
        return;
    }
    // The peer id must match the one stored at add time. For example, a start for session X with
    // peer "B" fails when X was added for peer "A".
    if (s->params().peerId != peerId) {
        stream.fail("INVALID_ARGUMENT", "Session " + uuidToString(id) + " belongs to another peer");
        return;
    }
    s->start(stream, std::move(displays));
}

} // namespace

void installSessionLifecycleHandlers(HandlerTable& t)
{
    // Builds AddParams from the arguments, with connTypeOf folding the five connection flags into
    // one type. An empty string Value is the success answer; session_add_existed_sync uses the
    // same Value slot for its failure text, so callers tell the two apart by emptiness.
    t.session_add_sync = [](Uuid id, std::string peerId, bool isFileTransfer, bool isViewCamera, bool isPortForward,
                            bool isRdp, bool isTerminal, std::string switchUuid, bool forceRelay, std::string password,
                            bool isSharedPassword, std::optional<std::string> connToken,
                            std::optional<std::string> loginMethod) -> SyncResult {
        sim::AddParams p;
        p.peerId = std::move(peerId);
        p.type = sim::connTypeOf(isFileTransfer, isViewCamera, isPortForward, isRdp, isTerminal);
        p.switchUuid = std::move(switchUuid);
        p.forceRelay = forceRelay;
        p.password = std::move(password);
        p.sharedPassword = isSharedPassword;
        p.connToken = std::move(connToken);
        // A missing login method is stored as an empty string. session_get_common_sync treats an
        // empty one as unset and answers "login_method" with no value.
        p.loginMethod = loginMethod.value_or("");
        // Passes false here. session_add_existed_sync passes true, and it does so only after
        // checking that the peer already has a running connection.
        sim::addSession(id, std::move(p), false);
        log::line("session " + uuidToString(id) + " added");
        return Value("");
    };
    // The display list argument is unnamed and ignored. The connection type can only be ViewCamera
    // or Default here, unlike the five-way choice in session_add_sync.
    t.session_add_existed_sync = [](std::string peerId, Uuid id, std::vector<int32_t>,
                                    bool isViewCamera) -> SyncResult {
        // A refusal is returned as text in the result rather than as an error code, and no session
        // is added.
        if (!sim::peerRunning(peerId)) {
            return Value("No running connection to " + peerId);
        }
        sim::AddParams p;
        p.peerId = std::move(peerId);
        p.type = isViewCamera ? sim::ConnType::ViewCamera : sim::ConnType::Default;
        sim::addSession(id, std::move(p), true);
        log::line("session " + uuidToString(id) + " attached");
        return Value("");
    };
    // Passes no display list, whereas session_start_with_displays narrows its int32_t list to int.
    t.session_start = [](Stream s, Uuid id, std::string peerId) { startStream(s, id, peerId, std::nullopt); };
    t.session_start_with_displays = [](Stream s, Uuid id, std::string peerId, std::vector<int32_t> displays) {
        startStream(s, id, peerId, std::vector<int>(displays.begin(), displays.end()));
    };
    t.session_close = [](Reply r, Uuid id) {
        // Replies ok even when no session was closed. Only a closure that closeSession reports as
        // true is logged, so closing an unknown id is not an error.
        if (sim::closeSession(id)) {
            log::line("session " + uuidToString(id) + " closed");
        }
        r.ok();
    };
    t.session_reconnect = [](Reply r, Uuid id, bool forceRelay) {
        // Records the request before the lookup, so even an unknown id leaves a record.
        // force_relay is only recorded; reconnect() takes no arguments.
        record(id, "reconnect", {{"force_relay", forceRelay}});
        if (auto s = find(id)) {
            s->reconnect();
        }
        r.ok();
    };
    // Passwords are checked and kept, never recorded or logged.
    t.session_login = [](Reply r, Uuid id, std::string osUsername, std::string osPassword, std::string password,
                         bool remember) {
        // Records the username, plus only whether an OS password was given. The OS password is
        // used for nothing else here; only the session password and the remember flag go to login.
        record(id, "login", {{"os_username", osUsername}, {"os_password_given", !osPassword.empty()},
                             {"remember", remember}});
        if (auto s = find(id)) {
            s->login(password, remember);
        }
        r.ok();
    };
    t.session_get_remember = [](Reply r, Uuid id) {
        auto s = find(id);
        // Answers a null Value for an unknown session. Otherwise it reports whether a password is
        // remembered for the session's peer id.
        r.ok(s ? Value(sim::passwordRemembered(s->params().peerId)) : Value());
    };
    // The code argument is unnamed and dropped. Only the trust flag is recorded.
    t.session_send2fa = [](Reply r, Uuid id, std::string, bool trust) {
        record(id, "send2fa", {{"trust_this_device", trust}});
        r.ok();
    };
    // Answers false for every id.
    t.session_get_enable_trusted_devices = [](Uuid) -> SyncResult { return Value(false); };
    t.session_input_os_password = [](Reply r, Uuid id, std::string value) {
        // Records only whether a value was given, never the value itself.
        record(id, "input_os_password", {{"value_given", !value.empty()}});
        r.ok();
    };
    t.session_on_waiting_for_image_dialog_show = [](Reply r, Uuid id) {
        record(id, "on_waiting_for_image_dialog_show");
        r.ok();
    };
    t.session_set_common = [](Reply r, Uuid id, std::string key, std::string value) {
        // Records the key and value but stores nothing. session_get_common_sync therefore never
        // sees values set through here.
        record(id, "set_common", {{"key", key}, {"value", value}});
        r.ok();
    };
    t.session_get_common_sync = [](Uuid id, std::string key, std::string) -> SyncResult {
        auto s = find(id);
        if (!s) {
            return Value();
        }
        // Answers text, not a boolean: "true" only when the session shows frames and its peer
        // supports screenshots, otherwise "false".
        if (key == "is_screenshot_supported") {
            return Value(s->showsFrames() && s->peer().screenshotSupported ? "true" : "false");
        }
        // Answers the login method only when it is non-empty. That case, and every unhandled key,
        // falls through to a null Value.
        if (key == "login_method" && !s->params().loginMethod.empty()) {
            return Value(s->params().loginMethod);
        }
        return Value();
    };
    t.session_get_conn_token = [](Uuid id) -> SyncResult {
        auto s = find(id);
        // Answers the token through optText, or a null Value when the session is unknown.
        return s ? sessionh::optText(s->params().connToken) : Value();
    };
    t.session_send_selected_session_id = [](Reply r, Uuid id, std::string sid) {
        record(id, "send_selected_session_id", {{"sid", sid}});
        r.ok();
    };
    t.session_elevate_direct = [](Reply r, Uuid id) {
        record(id, "elevate_direct");
        r.ok();
    };
    // The password argument is unnamed and dropped. Only the username is recorded.
    t.session_elevate_with_logon = [](Reply r, Uuid id, std::string username, std::string) {
        record(id, "elevate_with_logon", {{"username", username}});
        r.ok();
    };
    t.session_switch_sides = [](Reply r, Uuid id) {
        record(id, "switch_sides");
        r.ok();
    };
    t.peer_get_sessions_count = [](std::string peerId, int32_t connType) -> SyncResult {
        // The count for the peer and connection type is answered as an unsigned 64-bit value.
        return Value::uint64(sim::countSessions(peerId, connType));
    };
}

} // namespace dz
