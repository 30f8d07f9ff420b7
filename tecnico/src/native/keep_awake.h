#pragma once

#include <functional>

// The system's keep-awake for the local display. Every window of the process shares it: it is
// on while at least one holder holds it, so one window's release never drops another's. Call
// from the user-interface thread only (on Windows the request belongs to the calling thread).
namespace keep_awake {

void acquire();
void release();
int holders();

// Turns the system's keep-awake on or off.
using Switch = std::function<void(bool on)>;
// Tests record the switch instead of touching the system; an empty switch restores it.
void setSwitchForTests(Switch s);

// The platform's own switch (native/win32, native/posix).
void setSystemKeepAwake(bool on);

} // namespace keep_awake
