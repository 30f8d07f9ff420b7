/*
 * Creates the window's single PeerDirectoryState on first request, owned by the registry, and
 * seeds its sort key from the stored local option.
 */
#include "common/peer_directory_state.h"

#include "common/object_registry.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

PeerDirectoryState::PeerDirectoryState(WindowContext& ctx, QObject* parent)
    : QObject(parent)
{
    // Read only here; later changes to the stored option do not reach peerSort.
    peerSort.setValue(ctx.engine().getLocalUiOption(QStringLiteral("peer-sorting")));
}

PeerDirectoryState& peerDirectoryState(WindowContext& ctx)
{
    if (auto* s = ctx.registry().find<PeerDirectoryState>()) {
        return *s;
    }
    return *ctx.registry().adopt(std::make_unique<PeerDirectoryState>(ctx));
}
