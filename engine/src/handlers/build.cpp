// Build flags, the application's local settings and the small functions beside them.
#include <nlohmann/json.hpp>
#include <string>

#include "core/engine_state.h"
#include "core/scenario.h"
#include "core/stores.h"
#include "core/version.h"
#include "handlers/install.h"

namespace dz {

namespace {

// Device-store key shared by the getter and setter of the keyboard layout type, so both reach the
// same entry.
const char* kKbLayoutKey = "kb-layout-type";

// True and false each select their own device-store key, so the two voice-call input devices are
// stored apart and never overwrite each other.
const char* voiceDeviceKey(bool isCm)
{
    return isCm ? "voice-call-input-device-cm" : "voice-call-input-device";
}

} // namespace

void installBuildHandlers(HandlerTable& t)
{
    // Each flag is read from the scenario at every call, so a changed scenario shows at once.
    t.is_outgoing_only = []() -> SyncResult { return Value(scenario()->outgoingOnly); };
    t.is_custom_client = []() -> SyncResult { return Value(scenario()->customClient); };
    t.is_disable_ab = []() -> SyncResult { return Value(scenario()->disableAb); };
    t.is_disable_account = []() -> SyncResult { return Value(scenario()->disableAccount); };
    t.is_disable_group_panel = []() -> SyncResult { return Value(scenario()->disableGroupPanel); };
    t.is_disable_installation = []() -> SyncResult { return Value(scenario()->disableInstallation); };
    t.is_disable_settings = []() -> SyncResult { return Value(scenario()->disableSettings); };
    t.is_preset_password = [](Reply r) { r.ok(Value(scenario()->presetPassword)); };

    t.version_to_number = [](std::string v) -> SyncResult { return Value(versionToNumber(v)); };
    // A fixed 500 ms, whatever the system's setting.
    t.get_double_click_time = []() -> SyncResult { return Value(int32_t(500)); };
    t.send_url_scheme = [](Reply r, std::string) { r.ok(); };
    // Replies first, then answers through a "callback_query_onlines" event. For ids ["a","b","c"]
    // with only "b" online, onlines is "b" and offlines "a,c"; an empty id list gives two empty
    // texts.
    t.query_onlines = [](Reply r, std::vector<std::string> ids) {
        r.ok();
        const auto online = scenario()->onlinePeers;
        std::string onlines;
        std::string offlines;
        for (const auto& id : ids) {
            std::string& list = online.contains(id) ? onlines : offlines;
            // Comma only between ids, never before the first.
            list += (list.empty() ? "" : ",") + id;
        }
        const std::string event =
            nlohmann::json{{"name", "callback_query_onlines"}, {"onlines", onlines}, {"offlines", offlines}}.dump();
        // Posted only to streams whose app type is "main".
        postGlobalEvent([](const std::string& appType) { return appType == "main"; }, event);
    };
    t.option_synced = [](Reply r) { r.ok(Value(true)); };

    t.get_local_ui_option = [](std::string k) -> SyncResult { return Value(stores::get(StoreId::LocalUi, k)); };
    t.set_local_ui_option = [](Reply r, std::string k, std::string v) {
        stores::set(StoreId::LocalUi, k, v);
        r.ok();
    };
    t.get_local_kb_layout_type = []() -> SyncResult { return Value(stores::get(StoreId::Device, kKbLayoutKey)); };
    t.set_local_kb_layout_type = [](Reply r, std::string type) {
        stores::set(StoreId::Device, kKbLayoutKey, type);
        r.ok();
    };
    t.get_voice_call_input_device = [](Reply r, bool isCm) {
        r.ok(Value(stores::get(StoreId::Device, voiceDeviceKey(isCm))));
    };
    t.set_voice_call_input_device = [](Reply r, bool isCm, std::string device) {
        stores::set(StoreId::Device, voiceDeviceKey(isCm), device);
        r.ok();
    };

    t.set_cur_session_id = [](Reply r, Uuid id) {
        withState([&](EngineState& s) { s.curSessionId = id; });
        r.ok();
    };
    t.will_session_close_close_session = [](Uuid) -> SyncResult { return Value(true); };
    // Multi-session support is reported when the version's number from versionToNumber is at least
    // that of "1.2.4".
    t.is_support_multi_ui_session = [](std::string version) -> SyncResult {
        return Value(versionToNumber(version) >= versionToNumber("1.2.4"));
    };
    t.host_stop_system_key_propagate = [](Reply r, bool) { r.ok(); };
    // Keys grow by one per call under the engine state's lock, so two calls never get the same
    // key.
    t.get_next_texture_key = []() -> SyncResult {
        return Value(withState([](EngineState& s) { return ++s.lastTextureKey; }));
    };
}

} // namespace dz
