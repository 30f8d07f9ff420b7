/*
 * Keeps one session bundle per peer for a window's terminal pages, counting holders per bundle
 * rather than per peer. getConnection reuses the stored bundle while it is open. Otherwise it
 * starts a new bundle and registers it in the window registry under the peer's tag.
 * releaseConnection lowers the count; at zero it forgets the peer when the bundle is still the
 * stored one, then closes and deletes the bundle. Deletion always goes through a queued call on
 * the application object.
 */
#include "models/terminal/terminal_connection_manager.h"

#include <QCoreApplication>

#include "common/object_registry.h"
#include "common/window_context.h"
#include "models/ffi_bundle.h"
#include "models/terminal/terminal_log.h"

namespace {

// Deletes on a later turn of the event loop, whatever loop (if any) runs now.
void deleteSoon(QPointer<FFI> bundle)
{
    // Queued on the application object, so the delete runs after the current call returns. The
    // QPointer turns an object already destroyed into a delete of null.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [bundle] { delete bundle.data(); }, Qt::QueuedConnection);
}

// Closes the bundle in the engine without waiting, then lets it go.
QCoro::Task<void> closeAndDelete(QPointer<FFI> bundle)
{
    // A close that throws is only logged; the bundle is deleted either way.
    try {
        co_await bundle->close();
    } catch (const std::exception& e) {
        qCDebug(lcTerminal).noquote() << "[TerminalConnectionManager] Failed to close connection: " +
                                             QString::fromUtf8(e.what());
    }
    deleteSoon(bundle);
}

} // namespace

TerminalConnectionManager::TerminalConnectionManager(WindowContext& ctx, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
{
}

TerminalConnectionManager::~TerminalConnectionManager() = default;

TerminalConnectionManager& TerminalConnectionManager::of(WindowContext& ctx)
{
    if (auto* manager = ctx.registry().find<TerminalConnectionManager>()) {
        return *manager;
    }
    // The registry adopts and owns the manager; the manager keeps the context by reference.
    return *ctx.registry().adopt(std::make_unique<TerminalConnectionManager>(ctx));
}

FFI* TerminalConnectionManager::getConnection(const QString& peerId, const TerminalConnectionSettings& settings)
{
    FFI* stored = m_connections.value(peerId);
    // A closed stored bundle is never reused; a new one replaces it below.
    if (stored && !stored->closed) {
        // operator[] starts a missing count at 0, so the result is at least 1.
        const int count = ++m_holders[stored];
        qCDebug(lcTerminal).noquote() << "[TerminalConnectionManager] Reusing existing connection for peer " + peerId +
                                             ". Reference count: " + QString::number(count);
        return stored;
    }
    qCDebug(lcTerminal).noquote() << "[TerminalConnectionManager] Creating new terminal connection for peer " + peerId;
    // Parented to the manager, so a bundle still alive goes when the manager does.
    auto* bundle = new FFI(m_ctx, std::nullopt, this);
    SessionStartOptions options;
    options.isTerminal = true;
    options.password = settings.password;
    options.isSharedPassword = settings.isSharedPassword;
    options.forceRelay = settings.forceRelay;
    options.connToken = settings.connToken;
    options.loginMethod = settings.loginMethod;
    // The settings are read only here; a reused bundle ignores them.
    bundle->start(peerId, options);
    // A closed bundle that is replaced stays with the pages that still hold it.
    m_connections.insert(peerId, bundle);
    m_holders.insert(bundle, 1);
    // Registered as "terminal_" plus the peer, e.g. "terminal_abc" for peer "abc", and removed
    // when the last holder of the stored bundle releases it.
    m_ctx.registry().put<FFI>(bundle, registryTag(peerId));
    qCDebug(lcTerminal).noquote() << "[TerminalConnectionManager] New connection created. Total connections: " +
                                         QString::number(m_connections.size());
    return bundle;
}

FFI* TerminalConnectionManager::getExistingConnection(const QString& peerId) const
{
    return m_connections.value(peerId);
}

bool TerminalConnectionManager::hasConnection(const QString& peerId) const
{
    const FFI* stored = m_connections.value(peerId);
    return stored && !stored->closed;
}

int TerminalConnectionManager::getTerminalCount(const QString& peerId) const
{
    FFI* stored = m_connections.value(peerId);
    // A stored bundle with no holders left reports 0.
    return stored ? m_holders.value(stored, 0) : 0;
}

void TerminalConnectionManager::releaseConnection(const QString& peerId, FFI* bundle)
{
    // A null bundle, or one not counted (never handed out or already released to zero), does
    // nothing, so extra releases cannot drive a count below zero.
    if (!bundle || !m_holders.contains(bundle)) {
        return;
    }
    const int count = m_holders.value(bundle);
    qCDebug(lcTerminal).noquote() << "[TerminalConnectionManager] Releasing connection for peer " + peerId +
                                         ". Current ref count: " + QString::number(count);
    if (count > 1) {
        m_holders.insert(bundle, count - 1);
        qCDebug(lcTerminal).noquote() << "[TerminalConnectionManager] Connection still in use. New ref count: " +
                                             QString::number(count - 1);
        return;
    }
    m_holders.remove(bundle);
    // Example: two pages hold A, A closes, and a third page gets B. A's releases go 2, 1, 0, and
    // because the peer now maps to B, B and its registry entry stay.
    if (m_connections.value(peerId) == bundle) {
        qCDebug(lcTerminal).noquote() << "[TerminalConnectionManager] Closing connection for peer " + peerId +
                                             " (last reference)";
        m_connections.remove(peerId);
        m_ctx.registry().remove<FFI>(registryTag(peerId));
    }
    if (bundle->closed) {
        // Ended elsewhere already.
        deleteSoon(QPointer<FFI>(bundle));
        return;
    }
    // Not awaited: releaseConnection returns while the close goes on, and the task deletes the
    // bundle once the close ends.
    closeAndDelete(QPointer<FFI>(bundle));
}
