/*
 * Provides plain helpers for editing stored shortcut bindings and for capturing one key
 * combination. A change starts from shortcutSettingsForChange, replaceShortcutBinding builds the
 * new bindings list, and conflictingShortcutAction checks a candidate against that list.
 * ShortcutRecording collects key-downs, and shortcutRecordingStatus turns its state plus a
 * conflict flag into the status to show.
 */
#include "common/shortcut_recording.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "common/keyboard_shortcuts.h"

QJsonObject shortcutSettingsForChange(const QString& optionText)
{
    QJsonObject settings;
    if (!optionText.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(optionText.toUtf8(), &error);
        // Anything other than a parsed object, such as a JSON array, falls back to the empty
        // object.
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            settings = doc.object();
        }
    }
    const QJsonValue bindings = settings.value(u"bindings");
    // Only an absent or null member is replaced; a "bindings" member of another type, such as a
    // string, is kept as it is.
    if (bindings.isUndefined() || bindings.isNull()) {
        settings.insert(QStringLiteral("bindings"), QJsonArray());
    }
    const QJsonValue enabled = settings.value(u"enabled");
    if (enabled.isUndefined() || enabled.isNull()) {
        settings.insert(QStringLiteral("enabled"), false);
    }
    return settings;
}

QList<QJsonObject> replaceShortcutBinding(const QJsonValue& bindings, const QString& actionId,
                                          const std::optional<QJsonObject>& binding,
                                          const std::optional<QString>& clearActionId)
{
    QList<QJsonObject> out;
    for (const QJsonObject& b : shortcutBindingMapsFrom(bindings)) {
        const QString action = b.value(u"action").toString();
        // Dropping both ids lets one call move a combination: with actionId "a" and clearActionId
        // "b", the old bindings of both actions go and only the new binding for "a" is appended.
        if (action != actionId && (!clearActionId || action != *clearActionId)) {
            out.append(b);
        }
    }
    // With no binding given, the call simply unbinds the action.
    if (binding) {
        out.append(*binding);
    }
    return out;
}

std::optional<QString> conflictingShortcutAction(const QList<QJsonObject>& bindings, const QString& editedActionId,
                                                 const QString& keyName, const QSet<QString>& mods)
{
    for (const QJsonObject& b : bindings) {
        const QJsonValue action = b.value(u"action");
        // Bindings without a string action are skipped, and so is the edited action, so its own
        // old binding never counts as a clash.
        if (!action.isString() || action.toString() == editedActionId) {
            continue;
        }
        // Modifiers compare as sets, so their order in the stored array does not matter.
        if (b.value(u"key").toString() == keyName && shortcutModSetFrom(b.value(u"mods")) == mods) {
            return action.toString();
        }
    }
    return std::nullopt;
}

void ShortcutRecording::keyDown(const RecordedKeyDown& key)
{
    mods = key.mods;
    // While AltGr is held no key name is kept, so canSave is false and the status reports the
    // AltGr label as unsupported.
    if (key.altGraphHeld) {
        keyName.reset();
        unsupportedLabel = key.altGraphLabel;
        return;
    }
    keyName = key.keyName;
    unsupportedLabel.reset();
    // A key with no binding name that is not itself a modifier or lock is unsupported. Pressing
    // only Shift leaves unsupportedLabel empty, so recording keeps waiting.
    if (!keyName && !key.modifierOrLock) {
        unsupportedLabel = key.label.isEmpty() ? QStringLiteral("this key") : key.label;
    }
}

std::optional<QString> ShortcutRecording::comboText() const
{
    // Modifiers alone still give text, so held modifiers can be shown before a key is pressed.
    if (mods.isEmpty() && !keyName) {
        return std::nullopt;
    }
    return shortcutComboText(mods, keyName);
}

QJsonObject ShortcutRecording::binding(const QString& actionId) const
{
    // QJsonObject sorts its members: encodeShortcutSettings writes them as action, mods, key.
    QJsonObject out;
    out.insert(QStringLiteral("action"), actionId);
    out.insert(QStringLiteral("mods"), QJsonArray::fromStringList(canonicalShortcutModsForSave(mods)));
    out.insert(QStringLiteral("key"), keyName.value_or(QString()));
    return out;
}

ShortcutRecordingStatus shortcutRecordingStatus(const ShortcutRecording& recording, bool hasConflict)
{
    // The order of checks matters: a key without modifiers reports mustIncludeModifiers even when
    // it would also clash, and a conflict is reported only once a key has been captured.
    if (recording.unsupportedLabel) {
        return ShortcutRecordingStatus::unsupportedKey;
    }
    if (recording.keyName && recording.mods.isEmpty()) {
        return ShortcutRecordingStatus::mustIncludeModifiers;
    }
    if (recording.keyName && hasConflict) {
        return ShortcutRecordingStatus::conflict;
    }
    if (recording.keyName) {
        return ShortcutRecordingStatus::valid;
    }
    return ShortcutRecordingStatus::pressKeys;
}
