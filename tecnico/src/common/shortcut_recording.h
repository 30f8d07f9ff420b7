// The rules of changing the stored key bindings: reading the option for a change, replacing
// one action's binding, the capture of one combination and its clash with another action.
// Plain values; the shortcut page and its recording dialog hold the widgets.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The stored object ready to be changed: an empty, undecodable or non-object text gives
// {"enabled": false, "bindings": []}; absent or null "bindings" becomes [] and absent or null
// "enabled" false; every other member is kept.
QJsonObject shortcutSettingsForChange(const QString& optionText);

// The sanitised bindings without any of `actionId` (nor of `clearActionId`), the new binding
// appended when there is one.
QList<QJsonObject> replaceShortcutBinding(const QJsonValue& bindings, const QString& actionId,
                                          const std::optional<QJsonObject>& binding,
                                          const std::optional<QString>& clearActionId = std::nullopt);

// The first stored binding of another action on the same key with the same modifier set, by
// its action id. Stored modifiers compare as a set: a stored "ctrl" never equals "primary".
std::optional<QString> conflictingShortcutAction(const QList<QJsonObject>& bindings, const QString& editedActionId,
                                                 const QString& keyName, const QSet<QString>& mods);

// One key-down as the recording sees it.
struct RecordedKeyDown {
    // "primary", "alt", "shift" held at that moment.
    QSet<QString> mods;
    // The key's binding name; nothing when it cannot be bound.
    std::optional<QString> keyName;
    // What the key shows ("-", "F13"); may be empty.
    QString label;
    // Shift, Ctrl, Alt, the Windows key, Caps/Num/Scroll Lock, Fn, Fn Lock.
    bool modifierOrLock = false;
    // AltGr is among the keys held down; its own label.
    bool altGraphHeld = false;
    QString altGraphLabel;
};

// The combination being captured; each key-down starts it again.
struct ShortcutRecording {
    QSet<QString> mods;
    std::optional<QString> keyName;
    std::optional<QString> unsupportedLabel;

    void keyDown(const RecordedKeyDown& key);
    // A key and at least one modifier: what Save and "Replace" need.
    bool canSave() const { return keyName.has_value() && !mods.isEmpty(); }
    // The combination as shown ("Ctrl+Shift+F5"); nothing before anything is held or captured.
    std::optional<QString> comboText() const;
    // The binding Save stores: members "action", "mods", "key" in that order.
    QJsonObject binding(const QString& actionId) const;
};

// The status line under the combination, the first case that applies.
enum class ShortcutRecordingStatus { unsupportedKey, mustIncludeModifiers, conflict, valid, pressKeys };
ShortcutRecordingStatus shortcutRecordingStatus(const ShortcutRecording& recording, bool hasConflict);
