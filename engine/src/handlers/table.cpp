#include "generated/handler_table.h"
#include "handlers/install.h"

namespace dz {

HandlerTable& handlers()
{
    static HandlerTable table = [] {
        HandlerTable t;
        installStartupHandlers(t);
        return t;
    }();
    return table;
}

} // namespace dz
