#pragma once

// What the test hooks of the global families reach (src/global_hooks.cpp).
namespace dz {

// Holds ID changes in their running state until called with false.
void holdIdChange(bool on);

} // namespace dz
