#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/reply.h"
#include "core/uuid.h"

namespace dz {

struct GlobalStream {
    // "main", "cm", "remote,3", "file transfer", ...
    std::string appType;
    Stream stream;
};

// A simulated update download.
struct Download {
    std::string url;
    int64_t total = 0;
    int64_t downloaded = 0;
};

// What the stand-in remembers between calls, in memory only (the stores keep the settings).
// Handlers run on the caller's thread; the lock guards against the poster thread and against
// several windows of one process.
struct EngineState {
    std::mutex mutex;
    std::string deviceId;
    std::string deviceName;
    std::string homeDir;
    std::string appDir;
    bool cmInitialized = false;
    bool initialized = false;
    std::string language;
    std::string theme;
    int reloadedShortcuts = 0;
    // The printer driver was installed through "install-printer" in this run.
    bool printerInstalled = false;
    std::map<std::string, std::string> env;
    int64_t lastTransferJobId = 0;
    int32_t lastTextureKey = 0;
    int64_t lastDownloadId = 0;
    std::map<std::string, Download> downloads;
    std::optional<Uuid> curSessionId;
    std::vector<GlobalStream> globalStreams;

    EngineState() = default;
    // Unloading the library ends every global stream.
    ~EngineState();
    EngineState(const EngineState&) = delete;
    EngineState& operator=(const EngineState&) = delete;
};

EngineState& engineState();

template <typename F>
auto withState(F f)
{
    std::lock_guard lock(engineState().mutex);
    return f(engineState());
}

// Stops the families' workers, then forgets everything but the global streams.
void resetState();

// Ends every global stream with the end-of-stream message.
void endGlobalStreams();

// Posts one event (a JSON object's text) to every live global stream whose app type
// matches; returns how many streams it reached.
int postGlobalEvent(const std::function<bool(const std::string& appType)>& match, const std::string& event);

// The recorded start-up values as a JSON object's text, for tests.
std::string stateJson();

} // namespace dz
