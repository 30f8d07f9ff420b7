// Displays, frames, cursors and input of a session.
#include <string>

#include "handlers/install.h"
#include "handlers/session_common.h"

namespace dz {

namespace {

using nlohmann::json;
using sessionh::find;
using sessionh::record;

} // namespace

void installSessionDisplayHandlers(HandlerTable& t)
{
    t.session_get_rgba_size = [](Uuid id, uintptr_t display) -> SyncResult {
        // Calls sim::findSession directly, as find does. The answer is 0 for an unknown session.
        auto s = sim::findSession(id);
        return Value::uint64(s ? s->rgbaSize(int(display)) : 0);
    };
    t.session_next_rgba = [](Uuid id, uintptr_t display) -> SyncResult {
        // Releases the current frame of that display and answers with an empty value whether or
        // not the session exists.
        sim::releaseFrame(id, int(display));
        return Value();
    };
    t.session_register_pixelbuffer_texture = [](Uuid id, uintptr_t display, uintptr_t ptr) -> SyncResult {
        if (auto s = find(id)) {
            // Registers the pointer under the kind "pixelbuffer"; the GPU variant below uses
            // "gpu". Unknown sessions are ignored.
            sim::registerTexture(*s, int(display), "pixelbuffer", ptr);
        }
        return Value();
    };
    t.session_register_gpu_texture = [](Uuid id, uintptr_t display, uintptr_t ptr) -> SyncResult {
        if (auto s = find(id)) {
            sim::registerTexture(*s, int(display), "gpu", ptr);
        }
        return Value();
    };

    t.session_switch_display = [](Reply r, bool isDesktop, Uuid id, std::vector<int32_t> displays) {
        record(id, "switch_display", {{"is_desktop", isDesktop}, {"displays", displays}});
        if (auto s = find(id)) {
            // The int32 display list is copied into a vector of int, as switchDisplays takes.
            s->switchDisplays(std::vector<int>(displays.begin(), displays.end()));
        }
        r.ok();
    };
    t.session_change_resolution = [](Reply r, Uuid id, int32_t display, int32_t width, int32_t height) {
        record(id, "change_resolution", {{"display", display}, {"width", width}, {"height", height}});
        if (auto s = find(id)) {
            s->changeResolution(display, width, height);
        }
        r.ok();
    };
    // Only recorded, unlike change_resolution, which also changes the session.
    t.session_set_size = [](Reply r, Uuid id, uintptr_t display, uintptr_t width, uintptr_t height) {
        record(id, "set_size", {{"display", display}, {"width", width}, {"height", height}});
        r.ok();
    };
    t.session_refresh = [](Reply r, Uuid id, uintptr_t display) {
        record(id, "refresh", {{"display", display}});
        if (auto s = find(id)) {
            s->refresh(int(display));
        }
        r.ok();
    };
    t.session_request_new_display_init_msgs = [](Reply r, Uuid id, uintptr_t display) {
        record(id, "request_new_display_init_msgs", {{"display", display}});
        if (auto s = find(id)) {
            s->requestDisplayInit(int(display));
        }
        r.ok();
    };
    t.session_toggle_virtual_display = [](Reply r, Uuid id, int32_t index, bool on) {
        record(id, "toggle_virtual_display", {{"index", index}, {"on", on}});
        if (auto s = find(id)) {
            s->toggleVirtualDisplay(index, on);
        }
        r.ok();
    };
    t.session_is_multi_ui_session = [](Uuid id) -> SyncResult {
        auto s = find(id);
        // True only when more than one session exists for the same peer id and connection type.
        return Value(s && sim::countSessions(s->params().peerId, int32_t(s->params().type)) > 1);
    };
    t.session_get_cursor_shape = [](Reply r, Uuid id, std::string cursorId) {
        auto s = find(id);
        // An unknown session or cursor id replies ok with no value.
        const auto shape = s ? s->cursor(cursorId) : std::nullopt;
        if (!shape) {
            r.ok();
            return;
        }
        // The answer is a list of hotx, hoty, width and height, then the colours as typed uint8
        // bytes.
        r.ok(Value(Value::List{Value(int32_t(shape->hotx)), Value(int32_t(shape->hoty)), Value(int32_t(shape->width)),
                               Value(int32_t(shape->height)), Value(Bytes{DZ_TYPED_UINT8, shape->colors})}));
    };
    // Synchronous; records the call and answers with an empty value.
    t.session_enter_or_leave = [](Uuid id, bool enter) -> SyncResult {
        record(id, "enter_or_leave", {{"enter", enter}});
        return Value();
    };
    // The input calls from here on only record their arguments, in call order, and reply ok.
    t.session_send_mouse = [](Reply r, Uuid id, std::string msg) {
        record(id, "send_mouse", {{"msg", msg}});
        r.ok();
    };
    t.session_send_pointer = [](Reply r, Uuid id, std::string msg) {
        record(id, "send_pointer", {{"msg", msg}});
        r.ok();
    };
    t.session_input_key = [](Reply r, Uuid id, std::string name, bool down, bool press, bool alt, bool ctrl, bool shift,
                             bool command) {
        record(id, "input_key",
               {{"name", name}, {"down", down}, {"press", press}, {"alt", alt}, {"ctrl", ctrl}, {"shift", shift},
                {"command", command}});
        r.ok();
    };
    t.session_input_string = [](Reply r, Uuid id, std::string value) {
        record(id, "input_string", {{"value", value}});
        r.ok();
    };
    t.session_handle_ui_key_event = [](Reply r, Uuid id, std::string character, int32_t usbHid, int32_t lockModes,
                                       bool down) {
        record(id, "handle_ui_key_event",
               {{"character", character}, {"usb_hid", usbHid}, {"lock_modes", lockModes}, {"down", down}});
        r.ok();
    };
    t.session_handle_ui_raw_key_event = [](Reply r, Uuid id, std::string name, int32_t platformCode,
                                           int32_t positionCode, int32_t lockModes, bool down) {
        record(id, "handle_ui_raw_key_event",
               {{"name", name}, {"platform_code", platformCode}, {"position_code", positionCode},
                {"lock_modes", lockModes}, {"down", down}});
        r.ok();
    };
}

} // namespace dz
