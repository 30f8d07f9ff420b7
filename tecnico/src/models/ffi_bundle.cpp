#include "models/ffi_bundle.h"

#include "common/object_registry.h"
#include "common/widgets/blockable_overlay.h"
#include "common/observable.h"
#include "common/window_context.h"
#include "models/session_log.h"

Q_LOGGING_CATEGORY(lcSession, "ondaro.session")

QCoro::Task<void> AbModel::loadCache()
{
    co_return;
}

QCoro::Task<void> GroupModel::loadCache()
{
    co_return;
}

QCoro::Task<void> UserModel::refreshCurrentUser()
{
    Q_EMIT refreshStarted();
    co_return;
}

void ChatModel::setOverlayState(BlockableOverlayState* state)
{
    QObject::disconnect(m_blockedConnection);
    m_overlayState = state;
    if (state) {
        m_blockedConnection = state->addMiddleBlockedListener(this, [this](bool blocked) {
            if (!blocked) {
                m_chatWindowActive = false;
            }
        });
    }
}

BlockableOverlayState* ChatModel::overlayState() const
{
    return m_overlayState;
}

void ChatModel::setChatWindowPosition(QPointF position)
{
    m_chatWindowPosition = position;
    Q_EMIT chatWindowPositionChanged(position);
}

FFI::FFI(WindowContext& ctx, std::optional<QUuid> sessionId, QObject* parent)
    : QObject(parent)
    , dialogManager(ctx)
    , recentPeersModel(ctx, QStringLiteral("recent peer"), QStringLiteral("load_recent_peers"))
    , favoritePeersModel(ctx, QStringLiteral("fav peer"), QStringLiteral("load_fav_peers"))
    , lanPeersModel(ctx, QStringLiteral("discovered peer"), QStringLiteral("load_lan_peers"))
    , peerTabModel(ctx)
    , serverModel(ctx)
    , m_ctx(ctx)
    , m_sessionId(sessionId.value_or(QUuid::createUuid()))
{
}

FFI* globalFFI(WindowContext& ctx)
{
    return ctx.registry().find<FFI>();
}
