/*
 * Builds the merged list of completion peers and keeps it current. init wires the recent and LAN
 * peer models' change signals and the address-book and group update listeners to mergeAllPeers,
 * and registers a handler for online-state events that updates both the full and the shown lists.
 * getAllPeers starts a load of any empty recent or LAN source and merges at once; later merges
 * follow the sources' change notifications. queryOnlines debounces an online query for the shown
 * peers and skips an identical set asked recently. clear undoes every registration, cancels a
 * pending query and bumps a generation counter, after which init may run again.
 */
#include "models/all_peers_loader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

#include "common/autocomplete_peers.h"
#include "common/detached.h"
#include "common/platform_model.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"

Q_LOGGING_CATEGORY(lcAutocomplete, "ondaro.peers.autocomplete")

namespace {

const QString kOnlines = QStringLiteral("callback_query_onlines");

// Calls apply only while the loader still exists, so an online event delivered after the loader
// was destroyed is dropped; the event is held by value inside the coroutine.
QCoro::Task<void> deliverOnlines(QPointer<AllPeersLoader> loader, QJsonObject event,
                                 std::function<void(AllPeersLoader*, const QJsonObject&)> apply)
{
    if (loader) {
        apply(loader, event);
    }
    co_return;
}

} // namespace

AllPeersLoader::AllPeersLoader(WindowContext& ctx, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
{
    // The query lambda keeps a guard instead of the reference, so a query run after the context is
    // gone does nothing.
    QPointer<WindowContext> guard(&ctx);
    queryFunction = [guard](QStringList ids) -> QCoro::Task<void> {
        if (guard) {
            co_await guard->engine().queryOnlines(ids);
        }
    };
}

AllPeersLoader::~AllPeersLoader()
{
    // clear removes the listeners and event handler registered under kHandlerId; a loader that was
    // already cleared skips a second pass.
    if (!m_disposed) {
        clear();
    }
}

void AllPeersLoader::init(Rebuild rebuild)
{
    // Resetting the flag lets a cleared loader be initialised again.
    m_rebuild = std::move(rebuild);
    m_disposed = false;
    // Without a global FFI bundle no source listeners are registered, but the online-event handler
    // below still is.
    if (FFI* ffi = globalFFI(m_ctx)) {
        // Any source change re-merges all four sources rather than patching one list.
        auto merge = [this] { mergeAllPeers(); };
        m_connections << connect(&ffi->recentPeersModel, &Peers::changed, this, merge);
        m_connections << connect(&ffi->lanPeersModel, &Peers::changed, this, merge);
        ffi->abModel.addPeerUpdateListener(QString::fromLatin1(kHandlerId), merge);
        ffi->groupModel.addPeerUpdateListener(QString::fromLatin1(kHandlerId), merge);
    }
    QPointer<AllPeersLoader> self(this);
    m_ctx.platformFFI().registerEventHandler(
        kOnlines, QString::fromLatin1(kHandlerId),
        [self](QJsonObject e) {
            return deliverOnlines(self, std::move(e),
                                  [](AllPeersLoader* l, const QJsonObject& ev) { l->updateOnlineState(ev); });
        },
        false);
}

void AllPeersLoader::clear()
{
    for (const auto& c : std::as_const(m_connections)) {
        disconnect(c);
    }
    m_connections.clear();
    if (FFI* ffi = globalFFI(m_ctx)) {
        ffi->abModel.removePeerUpdateListener(QString::fromLatin1(kHandlerId));
        ffi->groupModel.removePeerUpdateListener(QString::fromLatin1(kHandlerId));
    }
    m_ctx.platformFFI().unregisterEventHandler(kOnlines, QString::fromLatin1(kHandlerId));
    if (m_queryTimer) {
        m_queryTimer->cancel();
        m_queryTimer.reset();
    }
    shownPeers.clear();
    m_rebuild = nullptr;
    m_disposed = true;
    ++m_generation;
}

QCoro::Task<void> AllPeersLoader::getAllPeers()
{
    // Runs at most once per load: a call while loading, after loading or after clear returns at
    // once; clear does not reset isPeersLoaded, so this still returns early after clear and a new
    // init.
    if (isPeersLoaded || isPeersLoading || m_disposed) {
        co_return;
    }
    isPeersLoading = true;
    if (FFI* ffi = globalFFI(m_ctx)) {
        // Only empty sources are loaded; the loads run detached and their results arrive later
        // through the change signals wired in init, which trigger another merge.
        if (ffi->recentPeersModel.peers().isEmpty()) {
            runDetached(m_ctx.engine().mainLoadRecentPeers(), QStringLiteral("Failed to load the recent peers: "));
        }
        if (ffi->lanPeersModel.peers().isEmpty()) {
            runDetached(m_ctx.engine().mainLoadLanPeers(), QStringLiteral("Failed to load the discovered peers: "));
        }
    }
    // Merges what is present now, so candidates appear before the detached loads finish.
    mergeAllPeers();
}

void AllPeersLoader::mergeAllPeers()
{
    if (m_disposed) {
        return;
    }
    if (FFI* ffi = globalFFI(m_ctx)) {
        peers = mergeAutocompletePeers(ffi->abModel.allPeers(), ffi->groupModel.peers(), ffi->lanPeersModel.peers(),
                                       ffi->recentPeersModel.peers(), ffi->recentPeersModel.ids());
    }
    // Reapplies the last reported online and offline sets so peers rebuilt by the merge keep their
    // state.
    updateAutocompletePeerOnlineStates(peers, onlineIds, offlineIds);
    // Marks loading finished through the owner's rebuild, or directly when no rebuild was given.
    scheduleSetState([this] {
        isPeersLoading = false;
        isPeersLoaded = true;
    });
}

void AllPeersLoader::updateOnlineState(const QJsonObject& event)
{
    if (m_disposed) {
        return;
    }
    // Each event replaces both sets rather than adding to them.
    onlineIds = splitPeerIds(event.value(QStringLiteral("onlines")).toVariant());
    offlineIds = splitPeerIds(event.value(QStringLiteral("offlines")).toVariant());
    // Both lists are updated separately since shownPeers is its own copy; the owner rebuilds only
    // if either reported a change.
    const bool a = updateAutocompletePeerOnlineStates(peers, onlineIds, offlineIds);
    const bool b = updateAutocompletePeerOnlineStates(shownPeers, onlineIds, offlineIds);
    if (a || b) {
        scheduleSetState({});
    }
}

void AllPeersLoader::scheduleSetState(const std::function<void()>& change)
{
    if (m_disposed) {
        return;
    }
    // Without a rebuild callback the change runs directly; an empty change is skipped here but
    // still handed to a rebuild callback.
    if (!m_rebuild) {
        if (change) {
            change();
        }
        return;
    }
    m_rebuild(change);
}

void AllPeersLoader::queryOnlines(const QList<Peer>& shown)
{
    if (m_disposed) {
        return;
    }
    shownPeers = shown;
    const QStringList list = autocompleteOnlineQueryIds(shownPeers);
    const QSet<QString> ids(list.begin(), list.end());
    // A pending query is cancelled first, so only the last call within the debounce window runs;
    // an empty id set cancels without scheduling.
    if (m_queryTimer) {
        m_queryTimer->cancel();
        m_queryTimer.reset();
    }
    if (ids.isEmpty()) {
        return;
    }
    const qint64 now = m_ctx.clock().now().toMSecsSinceEpoch();
    // Example: ids {a,b} queried at 10000 ms; the same set at 13000 is skipped (3000 < 5000), at
    // 15000 it is scheduled. The timestamp is set only after a successful, current query, so a
    // failed one does not block a retry.
    if (ids == lastQueryIds && now - lastQueryTimeMs < kRepeatMs) {
        return;
    }
    QPointer<AllPeersLoader> self(this);
    // Captured so runQuery can tell whether clear ran between scheduling and completion.
    const quint64 generation = m_generation;
    m_queryTimer = m_ctx.clock().singleShot(kDebounceMs, [self, list, generation] {
        if (self) {
            runDetached(self->runQuery(list, generation), QStringLiteral("query autocomplete online state failed: "));
        }
    });
}

QCoro::Task<void> AllPeersLoader::runQuery(QStringList ids, quint64 generation)
{
    // Taken before the await because the loader may be destroyed while the query runs; it is
    // checked first so members are read only on a live object.
    QPointer<AllPeersLoader> self(this);
    try {
        // An exception is logged at debug level and leaves lastQueryIds and the timestamp
        // unchanged.
        co_await queryFunction(ids);
    } catch (const std::exception& e) {
        qCDebug(lcAutocomplete).noquote() << QStringLiteral("query autocomplete online state failed: ") +
                                                 QString::fromUtf8(e.what());
        co_return;
    }
    // A query that was running when the loader was cleared drops its result.
    if (!self || m_disposed || generation != m_generation) {
        co_return;
    }
    lastQueryIds = QSet<QString>(ids.begin(), ids.end());
    lastQueryTimeMs = m_ctx.clock().now().toMSecsSinceEpoch();
}
