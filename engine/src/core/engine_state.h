#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/reply.h"

namespace dz {

struct GlobalStream {
    std::string appType;
    Stream stream;
};

// What the stand-in remembers between calls. Handlers run on the caller's thread; the lock
// guards against the poster thread and against several windows of one process.
struct EngineState {
    std::mutex mutex;
    std::string deviceId;
    std::string deviceName;
    std::string homeDir;
    std::string appDir;
    bool cmInitialized = false;
    bool initialized = false;
    std::vector<GlobalStream> globalStreams;
};

EngineState& engineState();

// Ends every global stream with the end-of-stream message.
void endGlobalStreams();

} // namespace dz
