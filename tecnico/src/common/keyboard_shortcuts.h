// The bindable session actions and the stored form of the user's key bindings (the local
// option "keyboard-shortcuts"): reading, sanitising, seeding defaults, the platform filter and
// the names of keys. Plain values, no engine and no widgets; the settings page and the session
// model share them.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>

struct KeyboardShortcutActionEntry {
    QString id;
    // Text key of the row label.
    QString label;
};

struct KeyboardShortcutActionSubgroup {
    QString name;
    QList<KeyboardShortcutActionEntry> entries;
};

// Exactly one of an entry or a subgroup; subgroups do not nest.
using KeyboardShortcutActionGroupChild = std::variant<KeyboardShortcutActionEntry, KeyboardShortcutActionSubgroup>;

struct KeyboardShortcutActionGroup {
    QString name;
    QList<KeyboardShortcutActionGroupChild> children;
};

// The six groups of the 55 bindable actions, in the order the settings page shows them.
const QList<KeyboardShortcutActionGroup>& kKeyboardShortcutActionGroups();

// What the platform does not offer; empty here ("reset_canvas" is filtered apart).
struct ShortcutPlatformCapabilities {
    QSet<QString> unsupportedActionIds;
};

// An action is offered when the platform supports it; "reset_canvas" never is.
bool isShortcutActionAllowed(const QString& actionId, const ShortcutPlatformCapabilities& caps);

// The groups with only the allowed entries; an emptied subgroup or group is dropped.
QList<KeyboardShortcutActionGroup> filterKeyboardShortcutActionGroupsForPlatform(
    const ShortcutPlatformCapabilities& caps);
// Every entry in table order, a subgroup's entries at its place.
QList<KeyboardShortcutActionEntry> allActionEntries(const QList<KeyboardShortcutActionGroup>& groups);

// The well-formed bindings of a decoded "bindings" value, each copied whole: objects whose
// "action" and "key" are texts and whose "mods" is a list of "primary", "ctrl", "alt", "shift".
// Anything that is not a list gives none.
QList<QJsonObject> shortcutBindingMapsFrom(const QJsonValue& value);
// The text elements of a binding's "mods"; none when it is not a list.
QSet<QString> shortcutModSetFrom(const QJsonValue& value);
// The sanitised defaults whose action is allowed here.
QList<QJsonObject> filterDefaultBindingsForPlatform(const QJsonValue& defaults, const ShortcutPlatformCapabilities& caps);
// True when the stored object has never had its bindings seeded.
bool shouldSeedDefaultShortcutBindings(const QJsonObject& settings);
// The members among "primary", "ctrl", "alt", "shift", in that order.
QStringList canonicalShortcutModsForSave(const QSet<QString>& mods);

// The option's text for a settings object, compact; each binding's "action", "mods" and "key"
// come first, in that order, then its other members.
QString encodeShortcutSettings(const QJsonObject& settings);

// A physical key is its USB HID usage: page << 16 | usage id.
using PhysicalKey = std::uint32_t;
// The binding name of a keyboard-page key ("a", "digit1", "enter", "f1", ...); nothing for
// other pages and for keys that cannot be bound.
std::optional<QString> physicalKeyName(PhysicalKey key);

// How a key name is shown: "Del", "PgDn", "7" for "digit7", any other name in upper case.
QString shortcutKeyDisplayName(const QString& keyName);
// A combination as shown, untranslated: "Ctrl" (for "primary" and "ctrl"), "Alt", "Shift" in
// that order for the modifiers held, then the key's display name, joined by "+".
QString shortcutComboText(const QSet<QString>& mods, const std::optional<QString>& keyName);

// The parsed option; its default (off, no pass-through, no bindings) stands for an empty or
// unreadable one.
class ShortcutConfig final {
public:
    ShortcutConfig() = default;
    ShortcutConfig(bool enabled, bool passThrough, QList<QJsonObject> bindings)
        : m_enabled(enabled), m_passThrough(passThrough), m_bindings(std::move(bindings))
    {
    }

    // Only the JSON true turns "enabled" and "pass_through" on.
    static ShortcutConfig parse(const QString& text);
    // Without the bindings of table actions the platform hides; unknown ids stay.
    ShortcutConfig forPlatform(const ShortcutPlatformCapabilities& caps) const;

    bool enabled() const { return m_enabled; }
    bool passThrough() const { return m_passThrough; }
    const QList<QJsonObject>& bindings() const { return m_bindings; }

private:
    bool m_enabled = false;
    bool m_passThrough = false;
    QList<QJsonObject> m_bindings;
};
