#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace dz {

// Memory state that a handler family keeps beside EngineState: `reset` forgets it on
// test_reset, `describe` shows it under `name` in test_state_json. Registered once, when the
// family installs its handlers.
void registerFamilyState(std::string name, std::function<void()> reset, std::function<nlohmann::json()> describe);

void resetFamilyStates();
void describeFamilyStates(nlohmann::json& into);

} // namespace dz
