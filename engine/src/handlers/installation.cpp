// The install page's functions: default choices and folder, and what the page asked for.
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "core/family_state.h"
#include "core/files.h"
#include "handlers/install.h"

namespace dz {

namespace {

using nlohmann::json;

// What the install page asked for; reset by the "install" family state and reported by its
// snapshot.
struct InstallState {
    std::mutex mutex;
    bool installRequested = false;
    std::string options;
    std::string path;
    // Counts calls of install_run_without_install.
    int runsWithoutInstall = 0;
};

InstallState& state()
{
    static InstallState s;
    return s;
}

} // namespace

void installInstallationHandlers(HandlerTable& t)
{
    // Each state() call returns the same static object, so locking state().mutex guards every
    // field.
    registerFamilyState(
        "install",
        [] {
            std::lock_guard lock(state().mutex);
            state().installRequested = false;
            state().options.clear();
            state().path.clear();
            state().runsWithoutInstall = 0;
        },
        [] {
            std::lock_guard lock(state().mutex);
            const InstallState& s = state();
            return json{{"install_requested", s.installRequested},
                        {"options", s.options},
                        {"path", s.path},
                        {"runs_without_install", s.runsWithoutInstall}};
        });

    t.install_install_options = []() -> SyncResult {
        // Fixed defaults, answered as JSON text whose values are "1" or "0" strings.
        return Value(json{{"STARTMENUSHORTCUTS", "1"}, {"DESKTOPSHORTCUTS", "1"}, {"PRINTER", "0"}}.dump());
    };
    // Installing never leaves the stand-in's own folder.
    t.install_install_path = []() -> SyncResult {
        const std::string dir = files::configDir();
        // Empty when the config folder is unknown; otherwise that folder joined with the app name.
        return Value(dir.empty() ? std::string() : dir + "/" + appName());
    };
    t.install_show_run_without_install = []() -> SyncResult { return Value(false); };
    // Options and path are kept exactly as given, unchecked; nothing is installed.
    t.install_install_me = [](Reply r, std::string options, std::string path) {
        {
            std::lock_guard lock(state().mutex);
            state().installRequested = true;
            state().options = std::move(options);
            state().path = std::move(path);
        }
        r.ok();
    };
    t.install_run_without_install = [](Reply r) {
        {
            std::lock_guard lock(state().mutex);
            ++state().runsWithoutInstall;
        }
        r.ok();
    };
}

} // namespace dz
