#pragma once

#include <string>

namespace dz::log {

// One line of the engine's log: standard error, and a bounded copy that tests read back.
// Never pass option values, passwords or tokens here: keys and file names only.
void line(const std::string& text);

// The lines kept so far, each followed by a line break; clears them.
std::string take();

} // namespace dz::log
