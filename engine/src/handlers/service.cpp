// The program as a whole: service and connection status, version texts, installed copy,
// update check, link prefix, RDP sharing and platform permissions.
#include <mutex>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/family_state.h"
#include "core/scenario.h"
#include "core/stores.h"
#include "handlers/global_util.h"
#include "handlers/install.h"

#ifndef DZ_VERSION
// Used only when the build does not define DZ_VERSION; main_get_version answers with it.
#define DZ_VERSION "0.0.0"
#endif

namespace dz {

namespace {

using nlohmann::json;

// kBuildDate, kFingerprint and kLicense are fixed texts that their getters return unchanged.
const char* kBuildDate = "2025-06-02 12:00";
const char* kFingerprint = "7c1e 94a0 3b5d 62f8\n0d41 be27 9c63 a5e0";
const char* kLicense = "Ondaro-Tecnico\n"
                       "Copyright the Ondaro authors.\n"
                       "This copy is licensed to its help desk for the remote support of its customers.\n"
                       "It comes without warranty of any kind.";
// Returned as it is by main_uri_prefix_sync.
const char* kUriPrefix = "talvoren://";
// Device-store key. Only the exact value "Y" reads as enabled; main_set_share_rdp writes "" to
// disable.
const char* kShareRdpKey = "share-rdp";

// What the program asked of the engine as a whole, for tests.
struct ServiceState {
    std::mutex mutex;
    // Each counter is raised once per call of its handler. The "service" family state reports the
    // counters and sets them back to 0.
    int serviceStarts = 0;
    int mainWindowCloses = 0;
    int gotoInstalls = 0;
    int updateMes = 0;
};

ServiceState& state()
{
    static ServiceState s;
    return s;
}

// A pointer to member lets one locked function raise any of the four counters.
void count(int ServiceState::*field)
{
    std::lock_guard lock(state().mutex);
    ++(state().*field);
}

// Starts the program with "--install" on its own, as the installation does, and reaps it when it
// ends; false when it cannot be started.
bool startInstallPage(const std::string& program)
{
    // argv needs mutable char*, so the argument lives in a local string and the program path is
    // cast. argv[0] is the program path itself.
    std::string installArg = "--install";
    char* argv[] = {const_cast<char*>(program.c_str()), installArg.data(), nullptr};
    posix_spawnattr_t attr;
    // The attribute object is destroyed right after the spawn, before the result is checked, so it
    // is released on both paths.
    posix_spawnattr_init(&attr);
    // Its own session: closing the window that asked leaves the installation running.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawn returns an error number, non-zero on failure. The child inherits the current
    // environment and file descriptors, since no file actions are given.
    const int failed = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (failed) {
        return false;
    }
    // The detached thread reaps the child so it leaves no zombie; the thread lasts as long as the
    // child runs.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

} // namespace

void installServiceHandlers(HandlerTable& t)
{
    registerFamilyState(
        "service",
        [] {
            std::lock_guard lock(state().mutex);
            // Zeroed under the lock, so a concurrent count() cannot interleave with the reset.
            state().serviceStarts = state().mainWindowCloses = state().gotoInstalls = state().updateMes = 0;
        },
        [] {
            std::lock_guard lock(state().mutex);
            const ServiceState& s = state();
            return json{{"service_starts", s.serviceStarts},
                        {"main_window_closes", s.mainWindowCloses},
                        {"goto_installs", s.gotoInstalls},
                        {"update_mes", s.updateMes}};
        });

    t.main_get_app_name = [](Reply r) { r.ok(Value(appName())); };
    t.main_get_version = [](Reply r) { r.ok(Value(DZ_VERSION)); };
    t.main_get_build_date = [](Reply r) { r.ok(Value(kBuildDate)); };
    t.main_get_fingerprint = [](Reply r) { r.ok(Value(kFingerprint)); };
    t.main_get_license = [](Reply r) { r.ok(Value(kLicense)); };
    // The connect status is always the JSON text with status_num 1.
    t.main_get_connect_status = [](Reply r) { r.ok(Value(json{{"status_num", 1}}.dump())); };
    t.main_get_error = [](Reply r) { r.ok(Value("")); };
    t.main_uri_prefix_sync = []() -> SyncResult { return Value(kUriPrefix); };

    t.main_get_new_version = []() -> SyncResult { return Value(scenario()->global.newVersion); };
    // Replies first, then posts check_software_update_finish with the scenario's update URL, which
    // may be empty.
    t.main_get_software_update_url = [](Reply r) {
        r.ok();
        global::postToMain({{"name", "check_software_update_finish"}, {"url", scenario()->global.updateUrl}});
    };

    t.main_is_installed = []() -> SyncResult { return Value(scenario()->global.installed); };
    t.main_is_installed_daemon = [](bool) -> SyncResult { return Value(scenario()->global.installedDaemon); };
    t.main_is_installed_lower_version = []() -> SyncResult {
        return Value(scenario()->global.installedLowerVersion);
    };
    // Counted on every call, even one that then fails. An empty scenario program counts as success
    // without starting anything, and false comes only from a failed spawn.
    t.main_goto_install = []() -> SyncResult {
        count(&ServiceState::gotoInstalls);
        const std::string program = scenario()->global.program;
        if (!program.empty() && !startInstallPage(program)) {
            return Value(false);
        }
        return Value(true);
    };
    // Only counted; always answers true.
    t.main_update_me = []() -> SyncResult {
        count(&ServiceState::updateMes);
        return Value(true);
    };
    t.main_start_service = [](Reply r) {
        count(&ServiceState::serviceStarts);
        r.ok();
    };
    t.main_on_main_window_close = [](Reply r) {
        count(&ServiceState::mainWindowCloses);
        r.ok();
    };

    // The platform permissions never apply here.
    t.main_is_can_screen_recording = [](bool) -> SyncResult { return Value(true); };
    t.main_is_can_input_monitoring = [](bool) -> SyncResult { return Value(true); };
    t.main_is_process_trusted = [](bool) -> SyncResult { return Value(true); };

    // Synchronous read of the Device-store flag, so a change made with main_set_share_rdp shows at
    // once.
    t.main_is_share_rdp = []() -> SyncResult { return Value(stores::get(StoreId::Device, kShareRdpKey) == "Y"); };
    t.main_set_share_rdp = [](Reply r, bool enable) {
        stores::set(StoreId::Device, kShareRdpKey, enable ? "Y" : "");
        r.ok();
    };
}

} // namespace dz
