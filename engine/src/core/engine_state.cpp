#include "core/engine_state.h"

namespace dz {

EngineState& engineState()
{
    static EngineState s;
    return s;
}

void endGlobalStreams()
{
    std::vector<GlobalStream> streams;
    {
        std::lock_guard lock(engineState().mutex);
        streams.swap(engineState().globalStreams);
    }
    for (const auto& s : streams) {
        s.stream.end();
    }
}

} // namespace dz
