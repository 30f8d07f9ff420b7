// Remote actions, audit values, chat, voice calls, recording, screenshots and print jobs.
#include <string>

#include "core/files.h"
#include "core/scenario.h"
#include "handlers/install.h"
#include "handlers/session_common.h"
#include "session/png.h"

namespace dz {

namespace {

using nlohmann::json;
using sessionh::find;
using sessionh::record;

// The address the session reports to for `typ`, on the API server ("api-server", else the
// scenario's); "" when there is none.
std::string auditServer(const std::string& typ)
{
    // An "api-server" value in the Server store overrides the scenario's apiServer.
    std::string base = stores::get(StoreId::Server, "api-server");
    if (base.empty()) {
        base = scenario()->global.apiServer;
    }
    if (base.empty()) {
        return "";
    }
    // Trailing slashes are stripped before the path is appended: base "srv//" with typ "file"
    // gives "srv/api/audit/file".
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + "/api/audit/" + typ;
}

std::string handleScreenshot(sim::Session& s, const std::string& action)
{
    // exchange takes the pending screenshot and clears it. Each screenshot is handled at most
    // once, even when the action is unknown or the write fails.
    const auto shot = s.locked([](sim::Session::Values& v) { return std::exchange(v.screenshot, std::nullopt); });
    if (!shot) {
        return "No screenshot was taken";
    }
    // Action "2" discards the screenshot, and "1" answers with an error text. "0:" followed by a
    // path writes a PNG there.
    if (action == "2") {
        return "";
    }
    if (action == "1") {
        return "The stand-in engine cannot copy to the clipboard";
    }
    // rfind at position 0 is a prefix test. The size check needs at least one path character, so a
    // bare "0:" falls through to the unknown-action text.
    if (action.rfind("0:", 0) == 0 && action.size() > 2) {
        try {
            // Any std::exception from encoding or writing becomes the answer text, and "" means
            // the file was written.
            files::writeAtomically(action.substr(2), sim::encodePng(shot->colors.data(), shot->width, shot->height));
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    return "Unknown screenshot action";
}

// Records the call under the name Fn and replies ok, with no other effect.
template <const char* Fn>
void recordOnly(Reply r, Uuid id)
{
    record(id, Fn);
    r.ok();
}

// Arrays, not pointers, so they can serve as recordOnly's template arguments.
constexpr char kCtrlAltDel[] = "ctrl_alt_del";
constexpr char kLockScreen[] = "lock_screen";
constexpr char kRestart[] = "restart_remote_device";

} // namespace

void installSessionActionHandlers(HandlerTable& t)
{
    t.session_ctrl_alt_del = recordOnly<kCtrlAltDel>;
    t.session_lock_screen = recordOnly<kLockScreen>;
    t.session_restart_remote_device = recordOnly<kRestart>;

    t.session_get_audit_server_sync = [](Uuid, std::string typ) -> SyncResult { return Value(auditServer(typ)); };
    t.session_get_audit_guid = [](Uuid id) -> SyncResult {
        auto s = find(id);
        // The getters answer "" for a session that is not found.
        return Value(s ? s->locked([](sim::Session::Values& v) { return v.auditGuid; }) : std::string());
    };
    t.session_get_conn_session_id = [](Uuid id) -> SyncResult {
        auto s = find(id);
        return Value(s ? s->locked([](sim::Session::Values& v) { return v.connSessionId; }) : std::string());
    };
    // For an unknown session this still replies ok and stores nothing.
    t.session_set_audit_guid = [](Reply r, Uuid id, std::string guid) {
        if (auto s = find(id)) {
            s->locked([&](sim::Session::Values& v) { v.auditGuid = guid; });
        }
        r.ok();
    };
    t.session_get_last_audit_note = [](Uuid id) -> SyncResult {
        auto s = find(id);
        return Value(s ? s->locked([](sim::Session::Values& v) { return v.lastAuditNote; }) : std::string());
    };
    t.session_send_note = [](Reply r, Uuid id, std::string note) {
        // The note is recorded first, then kept as the session's last audit note for
        // session_get_last_audit_note.
        record(id, "send_note", {{"note", note}});
        if (auto s = find(id)) {
            s->locked([&](sim::Session::Values& v) { v.lastAuditNote = note; });
        }
        r.ok();
    };

    // The simulated peer answers every chat message with the same text.
    t.session_send_chat = [](Reply r, Uuid id, std::string text) {
        record(id, "send_chat", {{"text", text}});
        if (auto s = find(id)) {
            // Echoed back as a chat_client_mode event carrying the sent text.
            s->postEvent(json{{"name", "chat_client_mode"}, {"text", text}});
        }
        r.ok();
    };
    t.session_request_voice_call = [](Reply r, Uuid id) {
        record(id, "request_voice_call");
        if (auto s = find(id)) {
            // Two events, in this order, so the call is seen waiting and then started.
            s->postEvent(json{{"name", "on_voice_call_waiting"}});
            s->postEvent(json{{"name", "on_voice_call_started"}});
        }
        r.ok();
    };
    t.session_close_voice_call = [](Reply r, Uuid id) {
        record(id, "close_voice_call");
        if (auto s = find(id)) {
            s->postEvent(json{{"name", "on_voice_call_closed"}, {"reason", ""}});
        }
        r.ok();
    };

    t.session_record_screen = [](Reply r, Uuid id, bool start) {
        record(id, "record_screen", {{"start", start}});
        if (auto s = find(id)) {
            // The flag is set before the record_status event, whose "start" is the string "true"
            // or "false".
            s->locked([&](sim::Session::Values& v) { v.recording = start; });
            s->postEvent(json{{"name", "record_status"}, {"start", start ? "true" : "false"}});
        }
        r.ok();
    };
    t.session_get_is_recording = [](Uuid id) -> SyncResult {
        auto s = find(id);
        // False when there is no session.
        return Value(s && s->locked([](sim::Session::Values& v) { return v.recording; }));
    };
    t.session_take_screenshot = [](Reply r, Uuid id, uintptr_t display) {
        record(id, "take_screenshot", {{"display", display}});
        // The reply precedes the capture, so the outcome arrives as a screenshot event. It carries
        // a msg when the display has no image; without one, the image was stored. A new capture
        // replaces an unhandled one.
        r.ok();
        auto s = find(id);
        if (!s) {
            return;
        }
        auto shot = s->frameCopy(int(display));
        if (!shot) {
            s->postEvent(json{{"name", "screenshot"}, {"msg", "No image of display " + std::to_string(display)}});
            return;
        }
        s->locked([&](sim::Session::Values& v) { v.screenshot = std::move(shot); });
        s->postEvent(json{{"name", "screenshot"}});
    };
    t.session_handle_screenshot = [](Reply r, Uuid id, std::string action) {
        // Only the first two characters of the action are recorded, so the path after "0:" stays
        // out of the record.
        record(id, "handle_screenshot", {{"action", action.substr(0, 2)}});
        auto s = find(id);
        // An unknown session answers with the text "No session".
        r.ok(Value(s ? handleScreenshot(*s, action) : std::string("No session")));
    };
    t.session_printer_response = [](Reply r, Uuid id, int32_t job, std::string path, std::string printerName) {
        // Only recorded; no print job is acted on.
        record(id, "printer_response", {{"id", job}, {"path", path}, {"printer_name", printerName}});
        r.ok();
    };
}

} // namespace dz
