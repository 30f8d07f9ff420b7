/*
 * Shared readers for one field of a scenario object. field() finds the key or returns null; an
 * absent field returns at once and leaves `out` as it was. A field of the wrong kind adds one
 * problem. Entries of lists and objects are checked one at a time: good ones are added and each
 * bad one adds its own problem. The readers add to `out` rather than clear it first.
 */
#include "core/scenario_read.h"

namespace dz::scenario_read {

namespace {

using nlohmann::json;

// The pointer points into `root` and stays valid only as long as `root` does.
const json* field(const json& root, const char* name)
{
    const auto it = root.find(name);
    return it == root.end() ? nullptr : &*it;
}

// Shared by textSet and textList; `add` decides between inserting, where a set folds duplicates,
// and appending, where a list keeps them.
template <typename Add>
void texts(const json& root, const char* name, std::vector<std::string>& problems, Add add)
{
    const json* v = field(root, name);
    if (!v) {
        return;
    }
    if (!v->is_array()) {
        problems.push_back(std::string(name) + " must be a list of texts");
        return;
    }
    for (const auto& item : *v) {
        if (item.is_string()) {
            add(item.get<std::string>());
        } else {
            // One problem for each entry that is not a text: ["a", 1, true] adds "a" and reports
            // two problems.
            problems.push_back(std::string(name) + " must hold texts only");
        }
    }
}

} // namespace

void textMap(const json& root, const char* name, std::map<std::string, std::string>& out,
             std::vector<std::string>& problems)
{
    const json* v = field(root, name);
    if (!v) {
        return;
    }
    if (!v->is_object()) {
        problems.push_back(std::string(name) + " must be an object of texts");
        return;
    }
    // Keys already in `out` are overwritten and the other keys are kept.
    for (const auto& [k, item] : v->items()) {
        if (item.is_string()) {
            out[k] = item.get<std::string>();
        } else {
            problems.push_back(std::string(name) + "." + k + " must be a text");
        }
    }
}

void textSet(const json& root, const char* name, std::set<std::string>& out, std::vector<std::string>& problems)
{
    texts(root, name, problems, [&](std::string s) { out.insert(std::move(s)); });
}

void textList(const json& root, const char* name, std::vector<std::string>& out, std::vector<std::string>& problems)
{
    texts(root, name, problems, [&](std::string s) { out.push_back(std::move(s)); });
}

// An empty text is accepted and does set `out` to empty.
void text(const json& root, const char* name, std::string& out, std::vector<std::string>& problems)
{
    if (const json* v = field(root, name)) {
        if (v->is_string()) {
            out = v->get<std::string>();
        } else {
            problems.push_back(std::string(name) + " must be a text");
        }
    }
}

void flag(const json& root, const char* name, bool& out, std::vector<std::string>& problems)
{
    if (const json* v = field(root, name)) {
        if (v->is_boolean()) {
            out = v->get<bool>();
        } else {
            problems.push_back(std::string(name) + " must be true or false");
        }
    }
}

void objectList(const json& root, const char* name, std::vector<json>& out, std::vector<std::string>& problems,
                const char* idKey)
{
    const json* v = field(root, name);
    if (!v) {
        return;
    }
    if (!v->is_array()) {
        problems.push_back(std::string(name) + " must be a list of objects");
        return;
    }
    for (const auto& item : *v) {
        // Without idKey every item passes this test, and the is_object check still applies. With
        // "id", both {"id": ""} and {"id": 5} fail.
        const bool hasId = !idKey || (item.is_object() && item.contains(idKey) && item.at(idKey).is_string() &&
                                      !item.at(idKey).get<std::string>().empty());
        if (item.is_object() && hasId) {
            out.push_back(item);
        } else if (idKey) {
            problems.push_back(std::string(name) + " must hold objects with a text \"" + idKey + "\"");
        } else {
            problems.push_back(std::string(name) + " must hold objects only");
        }
    }
}

} // namespace dz::scenario_read
