/*
 * Dispatches local UI shortcuts typed in a session view. LocalUiShortcutKeys exists once per
 * window context and is shared by every dispatcher of that window. It records which physical keys
 * fired a shortcut and which actions wait for their key-up. Each dispatcher runs its actions on a
 * later event-loop turn, checked against a generation number. It also remembers modifiers to press
 * again on the peer once view-only ends.
 */
#include "models/local_ui_shortcuts.h"

#include <QTimer>

#include <algorithm>
#include <exception>

#include "common/object_registry.h"
#include "common/window_context.h"
#include "models/session_log.h"

// Created on first use and owned by the registry. Later calls find the same instance.
LocalUiShortcutKeys& LocalUiShortcutKeys::of(WindowContext& ctx)
{
    if (auto* keys = ctx.registry().find<LocalUiShortcutKeys>()) {
        return *keys;
    }
    return *ctx.registry().adopt(std::make_unique<LocalUiShortcutKeys>());
}

// These actions run on the key's release rather than its press.
bool LocalUiShortcutDispatcher::isKeyUpAction(const QString& action)
{
    static const QSet<QString> actions{
        QStringLiteral("close_tab"),      QStringLiteral("switch_tab_next"), QStringLiteral("switch_tab_prev"),
        QStringLiteral("restart_remote"), QStringLiteral("switch_sides"),    QStringLiteral("toggle_chat"),
        QStringLiteral("send_clipboard_keystrokes"),
    };
    return actions.contains(action);
}

LocalUiShortcutDispatcher::LocalUiShortcutDispatcher(WindowContext& ctx, ActionCallback onAction, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_onAction(std::move(onAction))
{
}

LocalUiShortcutDispatcher::~LocalUiShortcutDispatcher()
{
    forgetKeyUpActions();
}

bool LocalUiShortcutDispatcher::tryDispatch(const UiKeyEvent& event, const Match& match, bool viewOnly)
{
    LocalUiShortcutKeys& keys = LocalUiShortcutKeys::of(m_ctx);
    const PhysicalKey k = event.physicalKey;
    // A key-up is consumed only if its key-down fired a shortcut. If the stored dispatcher was
    // destroyed, nothing fires, yet the key-up is still swallowed.
    if (event.isUp()) {
        if (!keys.firedKeys.remove(k)) {
            return false;
        }
        const auto deferred = keys.keyUpActions.take(k);
        if (deferred.dispatcher) {
            deferred.dispatcher->fire(deferred.action);
        }
        return true;
    }
    // Repeats and further presses of a fired key are swallowed without matching again.
    if (keys.firedKeys.contains(k)) {
        return true;
    }
    if (!event.isDown() || !match) {
        return false;
    }
    const std::optional<QString> action = match();
    if (!action) {
        return false;
    }
    keys.firedKeys.insert(k);
    // Only a shortcut fired in view-only arms the later resume of the held modifiers.
    if (viewOnly) {
        m_resumeAfterViewOnly = true;
    }
    // A key-up action is stored with this dispatcher. Any other action fires now, and a stale
    // deferred entry for the key is removed so the key-up cannot run an old action.
    if (isKeyUpAction(*action)) {
        keys.keyUpActions.insert(k, LocalUiShortcutKeys::KeyUpAction{this, *action});
    } else {
        keys.keyUpActions.remove(k);
        fire(*action);
    }
    return true;
}

QList<PhysicalKey> LocalUiShortcutDispatcher::takeModifiersToRestore(const UiKeyEvent& event,
                                                                     const QSet<PhysicalKey>& held)
{
    // The set is cut to the held keys first, so a modifier released in the meantime is never
    // pressed again. Sorting makes the press order follow the usage codes: Control, Shift, Alt,
    // then GUI.
    m_modifiersToRestore.intersect(held);
    if (event.isUp() || hid::isModifier(event.physicalKey)) {
        return {};
    }
    QList<PhysicalKey> out(m_modifiersToRestore.begin(), m_modifiersToRestore.end());
    std::sort(out.begin(), out.end());
    m_modifiersToRestore.clear();
    return out;
}

bool LocalUiShortcutDispatcher::resumeModifiersAfterViewOnly(PhysicalKey key, const QSet<PhysicalKey>& held)
{
    if (!m_resumeAfterViewOnly) {
        return false;
    }
    m_resumeAfterViewOnly = false;
    // The key that triggered the resume is left out, as are non-modifier keys.
    for (PhysicalKey h : held) {
        if (h != key && hid::isModifier(h)) {
            m_modifiersToRestore.insert(h);
        }
    }
    return true;
}

void LocalUiShortcutDispatcher::clear()
{
    forgetKeyUpActions();
    m_modifiersToRestore.clear();
    m_resumeAfterViewOnly = false;
    // Bumping the generation voids every action queued by fire and not yet run.
    ++m_generation;
}

void LocalUiShortcutDispatcher::forgetKeyUpActions()
{
    auto* keys = m_ctx.registry().find<LocalUiShortcutKeys>();
    if (!keys) {
        return;
    }
    // Erasing through the returned iterator keeps the loop valid while entries are removed.
    for (auto it = keys->keyUpActions.begin(); it != keys->keyUpActions.end();) {
        // A null pointer is an entry whose dispatcher is being destroyed: this one.
        if (it->dispatcher == this || it->dispatcher.isNull()) {
            it = keys->keyUpActions.erase(it);
        } else {
            ++it;
        }
    }
}

void LocalUiShortcutDispatcher::fire(const QString& action)
{
    // On a later turn, so that a clear in between voids it.
    QTimer::singleShot(0, this, [this, action, g = m_generation] {
        if (m_generation != g) {
            return;
        }
        // Exceptions from the callback are logged and do not leave the event loop.
        try {
            m_onAction(action);
        } catch (const std::exception& e) {
            qCWarning(lcSession).noquote() << QStringLiteral("Local shortcut failed for %1: %2").arg(action, QString::fromUtf8(e.what()));
        } catch (...) {
            qCWarning(lcSession).noquote() << QStringLiteral("Local shortcut failed for %1: unknown error").arg(action);
        }
    });
}
