// The engine's fixed exports beside the generated wire_ functions, and the hooks tests use.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/c_text.h"
#include "core/dispatch.h"
#include "core/engine_state.h"
#include "core/log.h"
#include "core/post.h"
#include "core/scenario.h"
#include "core/stores.h"
#include "dazavozovaz/engine_abi.h"
#include "generated/handler_table.h"
#include "session/pixelbuffer_sinks.h"
#include "session/session.h"
#include "session/transfers.h"

extern "C" {

DZ_EXPORT void store_app_post_cobject(dz_post_fn post)
{
    dz::post::setTarget(post);
}

DZ_EXPORT const uint8_t* session_get_rgba(const char* session_id, int32_t display)
{
    return dz::sim::pendingFrame(session_id, display);
}

DZ_EXPORT uint64_t dz_pixelbuffer_sink_open(const dz_pixelbuffer_sink* sink)
{
    return dz::sim::openPixelbufferSink(sink);
}

DZ_EXPORT void dz_pixelbuffer_sink_close(uint64_t handle)
{
    dz::sim::closePixelbufferSink(handle);
}

// --- test hooks; the application never calls these ---

using dz::mallocText;

DZ_EXPORT void test_set_inline_posts(bool on)
{
    dz::post::setInline(on);
}

DZ_EXPORT void test_fail_function(const char* function, const char* code, const char* message)
{
    dz::injectFailure(function ? function : "", {code ? code : "", message ? message : ""});
}

// The next `count` calls of the function (-1: all) wait, neither answered nor run, until
// test_release_function runs them in order. Synchronous functions are never held.
DZ_EXPORT void test_hold_function(const char* function, int32_t count)
{
    dz::holdFunction(function ? function : "", count);
}

DZ_EXPORT void test_release_function(const char* function)
{
    dz::releaseFunction(function ? function : "");
}

DZ_EXPORT void test_flush_posts()
{
    dz::post::flush();
}

// Back to a fresh engine: failures cleared, held calls dropped, sessions closed, global streams ended, memory state
// dropped, and the scenario and the stores read again from the current environment.
DZ_EXPORT void test_reset()
{
    dz::clearInjectedFailures();
    dz::clearHeldCalls();
    dz::sim::closeAllSessions();
    dz::sim::forgetUnfinishedJobs();
    dz::endGlobalStreams();
    dz::post::flush();
    dz::resetState();
    dz::reloadScenario();
    dz::stores::forget();
}

// Posts an event text to the global streams opened with exactly this app type ("remote,3");
// returns how many it reached.
DZ_EXPORT int32_t test_post_global_event(const char* appType, const char* event)
{
    const std::string type = appType ? appType : "";
    return dz::postGlobalEvent([&](const std::string& t) { return t == type; }, event ? event : "");
}

// The engine's log lines since the last call; free() the result.
DZ_EXPORT char* test_take_log()
{
    return mallocText(dz::log::take());
}

// What the start-up functions recorded, as a JSON object; free() the result.
DZ_EXPORT char* test_state_json()
{
    return mallocText(dz::stateJson());
}

DZ_EXPORT int32_t test_function_count()
{
    return static_cast<int32_t>(dz::functionNames().size());
}

} // extern "C"
