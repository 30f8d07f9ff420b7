#include "core/engine_state.h"

#include <nlohmann/json.hpp>

#include "core/family_state.h"
#include "core/workers.h"

namespace dz {

EngineState& engineState()
{
    // A function-local static, created on first use; its destruction at library unload runs the
    // destructor that ends the streams.
    static EngineState s;
    return s;
}

EngineState::~EngineState()
{
    for (const auto& s : globalStreams) {
        s.stream.endNow();
    }
}

void resetState()
{
    // Workers stop before any value is cleared.
    workers::stopAll();
    withState([](EngineState& s) {
        // The streams are moved out and put back so the clearing below leaves them alone, and the
        // application keeps listening across a reset.
        auto streams = std::move(s.globalStreams);
        s.deviceId.clear();
        s.deviceName.clear();
        s.homeDir.clear();
        s.appDir.clear();
        s.cmInitialized = false;
        s.initialized = false;
        s.language.clear();
        s.theme.clear();
        s.reloadedShortcuts = 0;
        s.printerInstalled = false;
        s.env.clear();
        s.lastTransferJobId = 0;
        s.lastTextureKey = 0;
        s.lastDownloadId = 0;
        s.downloads.clear();
        s.curSessionId.reset();
        s.globalStreams = std::move(streams);
    });
    // Runs after withState has returned, so the engine lock is no longer held while families
    // reset.
    resetFamilyStates();
}

void endGlobalStreams()
{
    std::vector<GlobalStream> streams;
    // Swapping empties the list under the lock; the end message is posted outside it.
    withState([&](EngineState& s) { streams.swap(s.globalStreams); });
    for (const auto& s : streams) {
        s.stream.end();
    }
}

int postGlobalEvent(const std::function<bool(const std::string& appType)>& match, const std::string& event)
{
    std::vector<Stream> targets;
    withState([&](EngineState& s) {
        // A stream the application stopped listening to is dropped here.
        std::erase_if(s.globalStreams, [](const GlobalStream& g) { return g.stream.ended(); });
        for (const auto& g : s.globalStreams) {
            if (match(g.appType)) {
                targets.push_back(g.stream);
            }
        }
    });
    int reached = 0;
    for (const auto& t : targets) {
        // Posted outside the lock; a stream whose item call returns false is not counted.
        if (t.item(Value(event))) {
            ++reached;
        }
    }
    return reached;
}

std::string stateJson()
{
    nlohmann::json out = withState([](EngineState& s) {
        nlohmann::json j = {
            {"device_id", s.deviceId},
            {"device_name", s.deviceName},
            {"home_dir", s.homeDir},
            {"app_dir", s.appDir},
            {"cm_initialized", s.cmInitialized},
            {"initialized", s.initialized},
            {"language", s.language},
            {"theme", s.theme},
            {"reloaded_shortcuts", s.reloadedShortcuts},
            {"cur_session_id", s.curSessionId ? uuidToString(*s.curSessionId) : std::string()},
        };
        auto streams = nlohmann::json::array();
        for (const auto& g : s.globalStreams) {
            // Ended streams still in the list are left out of the report.
            if (!g.stream.ended()) {
                streams.push_back(g.appType);
            }
        }
        j["global_streams"] = streams;
        return j;
    });
    // Each family adds its entry under its own name, after the engine lock is released.
    describeFamilyStates(out);
    return out.dump();
}

} // namespace dz
