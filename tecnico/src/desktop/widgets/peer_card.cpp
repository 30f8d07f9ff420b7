#include "desktop/widgets/peer_card.h"

#include <QPointer>

#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "utils/connect.h"

QCoro::Task<void> connectInPeerTab(WindowContext& ctx, Peer peer, PeerTabIndex tab, PeerConnectKind kind)
{
    QPointer<WindowContext> guard(&ctx);
    QString password;
    bool isSharedPassword = false;
    if (tab == PeerTabIndex::ab) {
        if (!peer.alias.isEmpty()) {
            const QString stored = co_await ctx.engine().mainGetPeerOption(peer.id, QStringLiteral("alias"));
            if (!guard) {
                co_return;
            }
            // An alias the engine already holds is never overwritten from the book.
            if (stored.isEmpty()) {
                co_await ctx.engine().mainSetPeerAlias(peer.id, peer.alias);
                if (!guard) {
                    co_return;
                }
            }
        }
        FFI* ffi = globalFFI(ctx);
        const AddressBookEntry book = ffi ? ffi->abModel.current() : AddressBookEntry{};
        if (!book.personal) {
            if (!peer.password.isEmpty()) {
                password = peer.password;
                isSharedPassword = true;
            } else if (book.defaultSharedPassword) {
                password = *book.defaultSharedPassword;
                isSharedPassword = true;
            }
        }
    }
    // Named first: GCC 12 destroys a temporary written inside a co_await expression twice.
    const ConnectOptions options{.isFileTransfer = kind.isFileTransfer,
                                 .isViewCamera = kind.isViewCamera,
                                 .isTerminal = kind.isTerminal,
                                 .isTcpTunneling = kind.isTcpTunneling,
                                 .isRDP = kind.isRDP,
                                 .password = password,
                                 .isSharedPassword = isSharedPassword,
                                 .loginMethod = kind.loginMethod};
    co_await connect(ctx, peer.id, options);
}
