// The local machine's devices and media: pointer, input sources, displays, codecs, printers,
// privacy mode and recording folders. The stand-in has no devices beyond what the scenario
// describes.
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "core/family_state.h"
#include "core/files.h"
#include "core/scenario.h"
#include "core/stores.h"
#include "handlers/global_hooks.h"
#include "handlers/install.h"

namespace dz {

namespace {

using nlohmann::json;

const char* kInputSourceKey = "input-source";
const char* kWaylandTokenKey = "wayland-restore-token";
// A JSON list of [name, tip] pairs as text; the default source is the first pair's name.
const char* kInputSources = R"([["Input source 1","input_source_1_tip"],["Input source 2","input_source_2_tip"]])";
const char* kDefaultInputSource = "Input source 1";

// Shared by the handlers and setMouseTime; every field is used under `mutex`.
struct MediaState {
    std::mutex mutex;
    // Milliseconds since the epoch of the last mouse input; tests set it.
    double mouseTime = 0;
    // Counters of cursor calls; the calls' arguments are not kept.
    int cursorClips = 0;
    int cursorMoves = 0;
};

MediaState& state()
{
    static MediaState s;
    return s;
}

// `root` picks the "/service-recordings" subfolder, otherwise "/recordings"; the answer is empty
// when the config folder is unknown.
std::string recordingFolder(bool root)
{
    const std::string dir = files::configDir();
    return dir.empty() ? std::string() : dir + (root ? "/service-recordings" : "/recordings");
}

} // namespace

// Read back by main_get_mouse_time; the family reset sets it to 0.
void setMouseTime(double ms)
{
    std::lock_guard lock(state().mutex);
    state().mouseTime = ms;
}

void installMediaHandlers(HandlerTable& t)
{
    registerFamilyState(
        "media",
        [] {
            std::lock_guard lock(state().mutex);
            state().mouseTime = 0;
            state().cursorClips = state().cursorMoves = 0;
        },
        [] {
            std::lock_guard lock(state().mutex);
            return json{{"mouse_time", state().mouseTime},
                        {"cursor_clips", state().cursorClips},
                        {"cursor_moves", state().cursorMoves}};
        });

    // Scenario values are answered as JSON text; the printer list is first turned into a JSON
    // list.
    t.main_get_displays = []() -> SyncResult { return Value(scenario()->global.displays.dump()); };
    t.main_get_main_display = []() -> SyncResult { return Value(scenario()->global.mainDisplay.dump()); };
    t.main_get_printer_names = []() -> SyncResult { return Value(json(scenario()->global.printers).dump()); };
    t.main_current_is_wayland = []() -> SyncResult { return Value(false); };

    // Does nothing; main_get_mouse_time answers whatever was last set.
    t.main_check_mouse_time = [](Reply r) { r.ok(); };
    t.main_get_mouse_time = [](Reply r) {
        std::lock_guard lock(state().mutex);
        r.ok(Value(state().mouseTime));
    };
    // Counts the call and always answers true; the rectangle and flag are ignored.
    t.main_clip_cursor = [](int32_t, int32_t, int32_t, int32_t, bool) -> SyncResult {
        std::lock_guard lock(state().mutex);
        ++state().cursorClips;
        return Value(true);
    };
    // Counts the call and always answers true; the coordinates are ignored.
    t.main_set_cursor_position = [](int32_t, int32_t) -> SyncResult {
        std::lock_guard lock(state().mutex);
        ++state().cursorMoves;
        return Value(true);
    };

    t.main_init_input_source = []() -> SyncResult { return {}; };
    t.main_supported_input_source = []() -> SyncResult { return Value(kInputSources); };
    // An empty stored value falls back to the default, so storing "" has the same effect as
    // resetting.
    t.main_get_input_source = []() -> SyncResult {
        const std::string v = stores::get(StoreId::Device, kInputSourceKey);
        return Value(v.empty() ? std::string(kDefaultInputSource) : v);
    };
    // The Uuid argument is ignored: one value is stored for the whole device.
    t.main_set_input_source = [](Reply r, Uuid, std::string value) {
        stores::set(StoreId::Device, kInputSourceKey, value);
        r.ok();
    };

    t.main_audio_support_loopback = []() -> SyncResult { return Value(false); };
    // Answers a list of names taken from the scenario.
    t.main_get_sound_inputs = [](Reply r) {
        Value::List names;
        for (const std::string& n : scenario()->global.soundInputs) {
            names.push_back(Value(n));
        }
        r.ok(Value(std::move(names)));
    };

    t.main_supported_privacy_mode_impls = []() -> SyncResult {
        return Value(json(scenario()->global.privacyModeImpls).dump());
    };
    t.main_default_privacy_mode_impl = []() -> SyncResult { return Value(""); };
    t.main_supported_hwdecodings = []() -> SyncResult { return Value("{}"); };
    t.main_check_hwcodec = [](Reply r) { r.ok(); };
    t.main_has_hwcodec = []() -> SyncResult { return Value(false); };
    t.main_has_vram = []() -> SyncResult { return Value(false); };
    t.main_has_gpu_texture_render = []() -> SyncResult { return Value(false); };
    t.main_get_use_texture_render = []() -> SyncResult { return Value(false); };
    t.main_has_file_clipboard = []() -> SyncResult { return Value(false); };

    t.main_support_remove_wallpaper = [](Reply r) { r.ok(Value(false)); };
    t.main_test_wallpaper = [](Reply r, uint64_t) { r.ok(); };
    // Only "get" and "clear" are understood; any other request gets the text "unknown request" in
    // a successful reply. The first argument is ignored.
    t.main_handle_wayland_screencast_restore_token = [](Reply r, std::string, std::string value) {
        if (value == "get") {
            r.ok(Value(stores::get(StoreId::Device, kWaylandTokenKey)));
        } else if (value == "clear") {
            stores::set(StoreId::Device, kWaylandTokenKey, "");
            r.ok(Value(""));
        } else {
            r.ok(Value("unknown request"));
        }
    };
    // The same folder rule as recordingFolder.
    t.main_video_save_directory = [](bool root) -> SyncResult { return Value(recordingFolder(root)); };
}

} // namespace dz
