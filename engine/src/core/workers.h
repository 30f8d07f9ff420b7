#pragma once

#include <functional>
#include <stop_token>

// Background threads of the handler families. test_reset and unloading the library ask every
// one of them to stop and wait for it, so no engine code runs after either returns.
namespace dz::workers {

// Runs `work` on a thread of its own; `work` should return soon once its token asks it to.
void start(std::function<void(std::stop_token)> work);

// Asks every running worker to stop and joins it.
void stopAll();

} // namespace dz::workers
