/*
 * Builds the engine's one HandlerTable on first use and hands out a reference to it. Each
 * installer fills its own slots, running once in the order listed, so a later installer would
 * overwrite any slot an earlier one set.
 */
#include "generated/handler_table.h"
#include "handlers/install.h"

namespace dz {

HandlerTable& handlers()
{
    static HandlerTable table = [] {
        HandlerTable t;
        installStartupHandlers(t);
        installOptionHandlers(t);
        installCommandHandlers(t);
        installBuildHandlers(t);
        installIdentityHandlers(t);
        installServiceHandlers(t);
        installInstallationHandlers(t);
        installPeerHandlers(t);
        installMediaHandlers(t);
        installCmHandlers(t);
        installAccountHandlers(t);
        installSessionLifecycleHandlers(t);
        installSessionOptionHandlers(t);
        installSessionDisplayHandlers(t);
        installSessionTransferHandlers(t);
        installSessionActionHandlers(t);
        return t;
    }();
    return table;
}

} // namespace dz
