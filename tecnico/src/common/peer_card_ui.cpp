/*
 * Keeps one PeerCardUi per window in its registry and asks the engine only once whether cards hide
 * user names.
 */
#include "common/peer_card_ui.h"

#include "common/object_registry.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"

bool PeerCardUi::hideUsernameOnCard(WindowContext& ctx)
{
    // Any answer other than "Y", the empty one included, is cached as false.
    if (!m_hideUsername) {
        m_hideUsername = ctx.engine().mainGetBuildinOption(QStringLiteral("hide-username-on-card")) == QLatin1String("Y");
    }
    return *m_hideUsername;
}

PeerCardUi& peerCardUi(WindowContext& ctx)
{
    if (PeerCardUi* ui = ctx.registry().find<PeerCardUi>()) {
        return *ui;
    }
    return *ctx.registry().adopt(std::make_unique<PeerCardUi>());
}
