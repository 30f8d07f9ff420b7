// The engine's fixed exports beside the generated wire_ functions, and the hooks tests use.
#include "core/dispatch.h"
#include "core/engine_state.h"
#include "core/post.h"
#include "dazavozovaz/engine_abi.h"
#include "generated/handler_table.h"

extern "C" {

DZ_EXPORT void store_app_post_cobject(dz_post_fn post)
{
    dz::post::setTarget(post);
}

DZ_EXPORT const uint8_t* session_get_rgba(const char* /*session_id*/, int32_t /*display*/)
{
    return nullptr;
}

// --- test hooks; the application never calls these ---

DZ_EXPORT void test_set_inline_posts(bool on)
{
    dz::post::setInline(on);
}

DZ_EXPORT void test_fail_function(const char* function, const char* code, const char* message)
{
    dz::injectFailure(function ? function : "", {code ? code : "", message ? message : ""});
}

DZ_EXPORT void test_flush_posts()
{
    dz::post::flush();
}

DZ_EXPORT void test_reset()
{
    dz::clearInjectedFailures();
    dz::endGlobalStreams();
    dz::post::flush();
}

DZ_EXPORT int32_t test_function_count()
{
    return static_cast<int32_t>(dz::functionNames().size());
}

} // extern "C"
