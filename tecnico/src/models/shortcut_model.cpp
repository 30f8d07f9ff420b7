/*
 * Keeps a session's shortcut handlers and refreshers in two hashes keyed by action id.
 * Registration is ignored once the bundle is destroyed or closed, while unregister and clear
 * always act. onTriggered starts run as a task that nobody awaits. run awaits the refresher, then
 * looks the handler up again, so a handler the refresher replaced is the one that runs.
 */
#include "models/shortcut_model.h"

#include "models/ffi_bundle.h"
#include "models/session_log.h"

ShortcutModel::ShortcutModel(FFI* parent)
    : parent(parent)
{
}

bool ShortcutModel::isOpen() const
{
    return parent && !parent->closed;
}

void ShortcutModel::register_(const QString& actionId, Handler handler)
{
    if (isOpen()) {
        m_handlers.insert(actionId, std::move(handler));
    }
}

void ShortcutModel::register_(const QString& actionId, std::function<void()> handler)
{
    // The plain callback runs inside a coroutine that finishes immediately after it.
    register_(actionId, Handler([handler = std::move(handler)]() -> QCoro::Task<void> {
                  handler();
                  co_return;
              }));
}

void ShortcutModel::unregister(const QString& actionId)
{
    m_handlers.remove(actionId);
}

void ShortcutModel::registerRefresher(const QStringList& actionIds, Refresher refresher)
{
    if (!isOpen()) {
        return;
    }
    for (const QString& id : actionIds) {
        // Several ids share the same refresher pointer, and run compares it by pointer identity.
        m_refreshers.insert(id, refresher);
    }
}

void ShortcutModel::clear()
{
    m_handlers.clear();
    m_refreshers.clear();
}

void ShortcutModel::onTriggered(const QString& actionId)
{
    if (!isOpen()) {
        return;
    }
    // The task is not awaited here; run catches and logs its own failures.
    run(QPointer<ShortcutModel>(this), actionId);
}

QCoro::Task<void> ShortcutModel::run(QPointer<ShortcutModel> self, QString actionId)
{
    try {
        if (const Refresher refresher = self->m_refreshers.value(actionId)) {
            co_await (*refresher)();
            // If the id's refresher was replaced or removed during the await, this trigger is
            // dropped.
            if (!self || self->m_refreshers.value(actionId) != refresher) {
                co_return;
            }
        }
        // The bundle may close while the refresher runs, which stops the handler.
        if (!self || !self->isOpen()) {
            co_return;
        }
        const Handler handler = self->m_handlers.value(actionId);
        // A missing handler is only logged.
        if (!handler) {
            qCWarning(lcSession).noquote() << QStringLiteral("shortcut_triggered: no handler for %1").arg(actionId);
            co_return;
        }
        co_await handler();
    } catch (const std::exception& e) {
        qCWarning(lcSession).noquote()
            << QStringLiteral("shortcut_triggered: handler failed for %1: %2").arg(actionId, QString::fromUtf8(e.what()));
    }
}

std::function<void(const QString& action)> localShortcutActionCallback(FFI* bundle)
{
    // A weak pointer, so a trigger that arrives after the bundle is destroyed or closed does
    // nothing.
    return [weak = QPointer<FFI>(bundle)](const QString& action) {
        if (weak && !weak->closed) {
            weak->shortcutModel.onTriggered(action);
        }
    };
}
