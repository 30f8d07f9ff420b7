#pragma once

#include <functional>

// The system's status and navigation bars around a full-screen picture. Desktops have none: the
// platform call does nothing here.
namespace system_overlays {

void setVisible(bool visible);

// Tests record the calls instead; an empty recorder restores the platform's call.
using Recorder = std::function<void(bool visible)>;
void setRecorderForTests(Recorder recorder);

} // namespace system_overlays
