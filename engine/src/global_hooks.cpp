// Test hooks of the global families; the application never calls these.
#include "dazavozovaz/engine_abi.h"
#include "handlers/global_hooks.h"

extern "C" {

// While on, an ID change stays running (main_get_async_status answers " ").
DZ_EXPORT void test_hold_id_change(bool on)
{
    dz::holdIdChange(on);
}

} // extern "C"
