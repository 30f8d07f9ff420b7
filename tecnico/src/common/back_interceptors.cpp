/*
 * A per-window stack of named back-request handlers, created on first use and owned by the
 * context's registry. dispatch() offers a request to the newest handler first.
 */
#include "common/back_interceptors.h"

#include <algorithm>
#include <memory>

#include "common/object_registry.h"
#include "common/window_context.h"

BackButtonInterceptors& BackButtonInterceptors::of(WindowContext& ctx)
{
    auto* found = ctx.registry().find<BackButtonInterceptors>();
    if (!found) {
        found = ctx.registry().adopt(std::make_unique<BackButtonInterceptors>());
    }
    return *found;
}

void BackButtonInterceptors::add(const QString& name, Interceptor interceptor)
{
    // Duplicate names are allowed; removeByName drops every entry with that name.
    m_interceptors.emplace_back(name, std::move(interceptor));
}

void BackButtonInterceptors::removeByName(const QString& name)
{
    std::erase_if(m_interceptors, [&](const auto& e) { return e.first == name; });
}

bool BackButtonInterceptors::has(const QString& name) const
{
    return std::any_of(m_interceptors.begin(), m_interceptors.end(), [&](const auto& e) { return e.first == name; });
}

bool BackButtonInterceptors::dispatch()
{
    // A copy: an interceptor may close its dialog and remove itself.
    const auto copy = m_interceptors;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        // Empty handlers are skipped; a request nothing consumes returns false.
        if (it->second && it->second()) {
            return true;
        }
    }
    return false;
}
