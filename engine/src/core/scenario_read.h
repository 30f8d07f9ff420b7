#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

// Readers for one field of the scenario's root object. An absent field leaves `out` alone; a
// field of the wrong kind is added to `problems` and what could not be read keeps its value.
namespace dz::scenario_read {

void textMap(const nlohmann::json& root, const char* field, std::map<std::string, std::string>& out,
             std::vector<std::string>& problems);
void textSet(const nlohmann::json& root, const char* field, std::set<std::string>& out,
             std::vector<std::string>& problems);
void textList(const nlohmann::json& root, const char* field, std::vector<std::string>& out,
              std::vector<std::string>& problems);
void text(const nlohmann::json& root, const char* field, std::string& out, std::vector<std::string>& problems);
void flag(const nlohmann::json& root, const char* field, bool& out, std::vector<std::string>& problems);
// A list of objects; with `idKey`, each must carry a non-empty text under it.
void objectList(const nlohmann::json& root, const char* field, std::vector<nlohmann::json>& out,
                std::vector<std::string>& problems, const char* idKey = nullptr);

} // namespace dz::scenario_read
