// Recognises a session's shortcuts in the application when no key reaches the engine (view-only
// sessions): fires the action, keeps the key that fired it from the peer, defers a few actions
// to the key-up, and presses held modifiers again on the peer once view-only ends.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

#include "models/key_event.h"

class WindowContext;
class LocalUiShortcutDispatcher;

// The keys every dispatcher of the window shares: a key-up may come through another session's
// input model than the key-down that fired.
class LocalUiShortcutKeys final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalUiShortcutKeys)
public:
    using QObject::QObject;
    static LocalUiShortcutKeys& of(WindowContext& ctx);

    struct KeyUpAction {
        QPointer<LocalUiShortcutDispatcher> dispatcher;
        QString action;
    };

    // Keys whose shortcut fired and whose key-up has not come yet.
    QSet<PhysicalKey> firedKeys;
    // Actions to fire on a key's key-up, on the dispatcher that recorded them.
    QHash<PhysicalKey, KeyUpAction> keyUpActions;
};

class LocalUiShortcutDispatcher final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalUiShortcutDispatcher)
public:
    using ActionCallback = std::function<void(const QString& action)>;
    using Match = std::function<std::optional<QString>()>;

    // Actions that fire at the key-up of the key that matched.
    static bool isKeyUpAction(const QString& action);

    LocalUiShortcutDispatcher(WindowContext& ctx, ActionCallback onAction, QObject* parent = nullptr);
    // Takes its deferred key-up actions with it.
    ~LocalUiShortcutDispatcher() override;

    // Whether the event is consumed here; without `match` only key-ups and repeats of fired keys
    // are.
    bool tryDispatch(const UiKeyEvent& event, const Match& match = {}, bool viewOnly = false);
    // At the down or repeat of a non-modifier key: the modifiers to press again on the peer
    // (those still held), at most once.
    QList<PhysicalKey> takeModifiersToRestore(const UiKeyEvent& event, const QSet<PhysicalKey>& held);
    // True once after a shortcut fired in a view-only session; then marks the held modifiers
    // (other than `key`) to be pressed again.
    bool resumeModifiersAfterViewOnly(PhysicalKey key, const QSet<PhysicalKey>& held);
    // Voids pending fires and deferred actions; fired keys stay consumed until their key-up.
    void clear();

    int generation() const { return m_generation; }

private:
    void fire(const QString& action);
    void forgetKeyUpActions();

    WindowContext& m_ctx;
    ActionCallback m_onAction;
    QSet<PhysicalKey> m_modifiersToRestore;
    bool m_resumeAfterViewOnly = false;
    int m_generation = 0;
};
