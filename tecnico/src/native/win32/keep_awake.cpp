#include "native/keep_awake.h"

#include <windows.h>

namespace keep_awake {

// Keeps the display and the system on until the request is withdrawn with ES_CONTINUOUS
// alone. The request belongs to the calling thread: the user-interface thread.
void setSystemKeepAwake(bool on)
{
    const EXECUTION_STATE state = on ? (ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED) : ES_CONTINUOUS;
    SetThreadExecutionState(state);
}

} // namespace keep_awake
