/*
 * Keeps a registry of per-family reset and describe callbacks under one mutex. Each walk works on
 * a copy taken under the lock, so callbacks run without it and can register further families
 * without deadlock.
 */
#include "core/family_state.h"

#include <mutex>
#include <vector>

namespace dz {

namespace {

struct Family {
    std::string name;
    std::function<void()> reset;
    std::function<nlohmann::json()> describe;
};

std::mutex g_mutex;

std::vector<Family>& families()
{
    static std::vector<Family> f;
    return f;
}

std::vector<Family> snapshot()
{
    std::lock_guard lock(g_mutex);
    // Returns a copy; families registered after this point are not in it.
    return families();
}

} // namespace

void registerFamilyState(std::string name, std::function<void()> reset, std::function<nlohmann::json()> describe)
{
    std::lock_guard lock(g_mutex);
    families().push_back({std::move(name), std::move(reset), std::move(describe)});
}

void resetFamilyStates()
{
    for (const auto& f : snapshot()) {
        f.reset();
    }
}

void describeFamilyStates(nlohmann::json& into)
{
    for (const auto& f : snapshot()) {
        into[f.name] = f.describe();
    }
}

} // namespace dz
