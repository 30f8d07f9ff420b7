/*
 * Holds the table of actions a keyboard shortcut can trigger, and the reading, filtering and
 * writing of shortcut settings. The grouped table is built once and filtered per platform by
 * dropping disallowed actions, then any subgroups and groups left empty. ShortcutConfig::parse
 * reads settings from JSON text and keeps only well-formed bindings; forPlatform then hides
 * bindings whose table action the platform refuses. encodeShortcutSettings writes settings back
 * compactly, with each binding's members in a fixed leading order. Physical keys are named from
 * their usage id on the keyboard page, and modifiers and key names are turned into the text shown
 * for a combination.
 */
#include "common/keyboard_shortcuts.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <array>

namespace {

// Refused on every platform whatever the capabilities say, although the table lists it.
const QString kResetCanvas = QStringLiteral("reset_canvas");

// A leaf entry: the id is what a binding stores as "action", the label the text shown for it.
KeyboardShortcutActionEntry e(const char* id, const char* label)
{
    return {QString::fromLatin1(id), QString::fromLatin1(label)};
}

// Groups, subgroups and entries keep the order written here, and filtering preserves it.
QList<KeyboardShortcutActionGroup> buildTable()
{
    using Child = KeyboardShortcutActionGroupChild;
    auto sub = [](const char* name, QList<KeyboardShortcutActionEntry> entries) -> Child {
        return KeyboardShortcutActionSubgroup{QString::fromLatin1(name), std::move(entries)};
    };
    auto one = [](const char* id, const char* label) -> Child { return e(id, label); };
    return {
        {QStringLiteral("Monitor"),
         {one("switch_display_next", "Switch to next display"), one("switch_display_prev", "Switch to previous display"),
          one("switch_display_all", "All monitors")}},
        {QStringLiteral("Control Actions"),
         {one("send_clipboard_keystrokes", "Send clipboard keystrokes"), one("reset_canvas", "Reset canvas"),
          one("send_ctrl_alt_del", "Insert Ctrl + Alt + Del"), one("restart_remote", "Restart remote device"),
          one("insert_lock", "Insert Lock"), one("toggle_block_input", "Block user input"),
          one("switch_sides", "Switch Sides"), one("refresh", "Refresh"),
          one("toggle_recording", "Toggle session recording"), one("screenshot", "Take screenshot")}},
        {QStringLiteral("Display"),
         {sub("View Mode",
              {e("view_mode_original", "Scale original"), e("view_mode_adaptive", "Scale adaptive"),
               e("view_mode_custom", "Scale custom")}),
          sub("Image Quality",
              {e("image_quality_best", "Good image quality"), e("image_quality_balanced", "Balanced"),
               e("image_quality_low", "Optimize reaction time")}),
          sub("Codec",
              {e("codec_auto", "Auto"), e("codec_vp8", "VP8"), e("codec_vp9", "VP9"), e("codec_av1", "AV1"),
               e("codec_h264", "H264"), e("codec_h265", "H265")}),
          sub("Virtual display", {e("plug_out_all_virtual_displays", "Plug out all")}),
          one("toggle_show_remote_cursor", "Show remote cursor"),
          one("toggle_follow_remote_cursor", "Follow remote cursor"),
          one("toggle_follow_remote_window", "Follow remote window focus"), one("toggle_zoom_cursor", "Zoom cursor"),
          one("toggle_quality_monitor", "Show quality monitor"), one("toggle_mute", "Mute"),
          one("toggle_enable_file_copy_paste", "Enable file copy and paste"),
          one("toggle_disable_clipboard", "Disable clipboard"),
          one("toggle_lock_after_session_end", "Lock after session end"),
          one("toggle_true_color", "True color (4:4:4)"),
          sub("Privacy mode",
              {e("privacy_mode_1", "privacy_mode_impl_mag_tip"),
               e("privacy_mode_2", "privacy_mode_impl_virtual_display_tip")})}},
        {QStringLiteral("Keyboard"),
         {sub("Keyboard mode",
              {e("keyboard_mode_legacy", "Legacy mode"), e("keyboard_mode_map", "Map mode"),
               e("keyboard_mode_translate", "Translate mode")}),
          one("toggle_view_only", "View Mode"), one("toggle_show_my_cursor", "Show my cursor"),
          one("toggle_swap_ctrl_cmd", "Swap control-command key"),
          one("toggle_relative_mouse_mode", "Relative mouse mode"),
          one("toggle_reverse_mouse_wheel", "Reverse mouse wheel"),
          one("toggle_swap_left_right_mouse", "swap-left-right-mouse")}},
        {QStringLiteral("Chat"), {one("toggle_chat", "Text chat"), one("toggle_voice_call", "Voice call")}},
        {QStringLiteral("Other"),
         {one("pin_toolbar", "Pin Toolbar"), one("toggle_fullscreen", "Toggle fullscreen"),
          one("toggle_toolbar", "Toggle toolbar"), one("close_tab", "Close tab"),
          one("switch_tab_next", "Switch to next tab"), one("switch_tab_prev", "Switch to previous tab")}},
    };
}

// The only modifier names a binding may carry; canonicalShortcutModsForSave orders the same four.
bool isModName(const QString& mod)
{
    return mod == u"primary" || mod == u"ctrl" || mod == u"alt" || mod == u"shift";
}

// A binding needs a string action, a string key and an array of known modifier names. An empty
// mods array passes, and other members are allowed and kept.
bool isBinding(const QJsonValue& value)
{
    if (!value.isObject()) {
        return false;
    }
    const QJsonObject o = value.toObject();
    if (!o.value(u"action").isString() || !o.value(u"key").isString() || !o.value(u"mods").isArray()) {
        return false;
    }
    const QJsonArray mods = o.value(u"mods").toArray();
    return std::all_of(mods.begin(), mods.end(),
                       [](const QJsonValue& m) { return m.isString() && isModName(m.toString()); });
}

// Usage ids of the keyboard page and their names; both Enter keys are "enter".
std::optional<QString> keyboardPageName(quint16 usage)
{
    // Example: usage 0x04 gives "a" and 0x1D gives "z"; 0x1E to 0x26 give digit1 to digit9, while
    // 0x27 is digit0; 0x3A to 0x45 give f1 to f12. A usage not covered here yields no name.
    if (usage >= 0x04 && usage <= 0x1D) {
        return QString(QChar(u'a' + (usage - 0x04)));
    }
    if (usage >= 0x1E && usage <= 0x26) {
        return QStringLiteral("digit") + QString::number(usage - 0x1E + 1);
    }
    if (usage >= 0x3A && usage <= 0x45) {
        return QStringLiteral("f") + QString::number(usage - 0x3A + 1);
    }
    switch (usage) {
    case 0x27: return QStringLiteral("digit0");
    case 0x28:
    case 0x58: return QStringLiteral("enter");
    case 0x2A: return QStringLiteral("backspace");
    case 0x2B: return QStringLiteral("tab");
    case 0x2C: return QStringLiteral("space");
    case 0x49: return QStringLiteral("insert");
    case 0x4A: return QStringLiteral("home");
    case 0x4B: return QStringLiteral("page_up");
    case 0x4C: return QStringLiteral("delete");
    case 0x4D: return QStringLiteral("end");
    case 0x4E: return QStringLiteral("page_down");
    case 0x4F: return QStringLiteral("arrow_right");
    case 0x50: return QStringLiteral("arrow_left");
    case 0x51: return QStringLiteral("arrow_down");
    case 0x52: return QStringLiteral("arrow_up");
    default: return std::nullopt;
    }
}

} // namespace

const QList<KeyboardShortcutActionGroup>& kKeyboardShortcutActionGroups()
{
    // Built on the first call and shared by every later one.
    static const QList<KeyboardShortcutActionGroup> table = buildTable();
    return table;
}

bool isShortcutActionAllowed(const QString& actionId, const ShortcutPlatformCapabilities& caps)
{
    // Table entries and saved bindings both pass through this single test.
    return actionId != kResetCanvas && !caps.unsupportedActionIds.contains(actionId);
}

QList<KeyboardShortcutActionGroup> filterKeyboardShortcutActionGroupsForPlatform(const ShortcutPlatformCapabilities& caps)
{
    QList<KeyboardShortcutActionGroup> out;
    for (const KeyboardShortcutActionGroup& group : kKeyboardShortcutActionGroups()) {
        KeyboardShortcutActionGroup kept{group.name, {}};
        for (const KeyboardShortcutActionGroupChild& child : group.children) {
            if (const auto* entry = std::get_if<KeyboardShortcutActionEntry>(&child)) {
                if (isShortcutActionAllowed(entry->id, caps)) {
                    kept.children.append(*entry);
                }
                continue;
            }
            const auto& subgroup = std::get<KeyboardShortcutActionSubgroup>(child);
            KeyboardShortcutActionSubgroup keptSub{subgroup.name, {}};
            for (const KeyboardShortcutActionEntry& entry : subgroup.entries) {
                if (isShortcutActionAllowed(entry.id, caps)) {
                    keptSub.entries.append(entry);
                }
            }
            // A subgroup with no allowed entry is dropped rather than shown empty; a whole group
            // is treated the same way below.
            if (!keptSub.entries.isEmpty()) {
                kept.children.append(std::move(keptSub));
            }
        }
        if (!kept.children.isEmpty()) {
            out.append(std::move(kept));
        }
    }
    return out;
}

// Flattens groups into their entries in table order, a subgroup's entries standing where the
// subgroup stood.
QList<KeyboardShortcutActionEntry> allActionEntries(const QList<KeyboardShortcutActionGroup>& groups)
{
    QList<KeyboardShortcutActionEntry> out;
    for (const KeyboardShortcutActionGroup& group : groups) {
        for (const KeyboardShortcutActionGroupChild& child : group.children) {
            if (const auto* entry = std::get_if<KeyboardShortcutActionEntry>(&child)) {
                out.append(*entry);
            } else {
                out.append(std::get<KeyboardShortcutActionSubgroup>(child).entries);
            }
        }
    }
    return out;
}

QList<QJsonObject> shortcutBindingMapsFrom(const QJsonValue& value)
{
    QList<QJsonObject> out;
    if (!value.isArray()) {
        return out;
    }
    for (const QJsonValue& element : value.toArray()) {
        // Malformed elements are skipped one by one, so a bad binding does not cost the others.
        if (isBinding(element)) {
            out.append(element.toObject());
        }
    }
    return out;
}

QSet<QString> shortcutModSetFrom(const QJsonValue& value)
{
    QSet<QString> out;
    if (!value.isArray()) {
        return out;
    }
    // Names are not checked against the four modifiers here; non-strings are skipped and
    // duplicates collapse in the set.
    for (const QJsonValue& m : value.toArray()) {
        if (m.isString()) {
            out.insert(m.toString());
        }
    }
    return out;
}

QList<QJsonObject> filterDefaultBindingsForPlatform(const QJsonValue& defaults, const ShortcutPlatformCapabilities& caps)
{
    QList<QJsonObject> out;
    for (const QJsonObject& binding : shortcutBindingMapsFrom(defaults)) {
        // An action absent from the unsupported list passes even when no table lists it; only
        // reset_canvas is always refused.
        if (isShortcutActionAllowed(binding.value(u"action").toString(), caps)) {
            out.append(binding);
        }
    }
    return out;
}

bool shouldSeedDefaultShortcutBindings(const QJsonObject& settings)
{
    // Only a missing key counts: an empty bindings array is kept as it is and seeds nothing.
    return !settings.contains(u"bindings");
}

QStringList canonicalShortcutModsForSave(const QSet<QString>& mods)
{
    // The fixed save order; names outside these four are dropped. Example: {"shift", "primary"}
    // gives ["primary", "shift"].
    static const std::array<QString, 4> order{QStringLiteral("primary"), QStringLiteral("ctrl"), QStringLiteral("alt"),
                                              QStringLiteral("shift")};
    QStringList out;
    for (const QString& m : order) {
        if (mods.contains(m)) {
            out.append(m);
        }
    }
    return out;
}

std::optional<QString> physicalKeyName(PhysicalKey key)
{
    // The upper 16 bits must be 0x07, the keyboard page, and the lower 16 are the usage. Example:
    // 0x00070004 names "a"; a key on any other page has no name.
    if ((key >> 16) != 0x07) {
        return std::nullopt;
    }
    return keyboardPageName(quint16(key & 0xFFFF));
}

namespace {

QString compactJson(const QJsonValue& value)
{
    // QJsonDocument writes only arrays and objects, so the value goes into a one-element array and
    // the outer brackets are cut off. Example: the string a is written as ["a"] and comes back as
    // "a", quotes kept.
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(list.mid(1, list.size() - 2));
}

QString compactMember(const QString& name, const QString& encodedValue)
{
    // The name is escaped and quoted like any JSON string.
    return compactJson(QJsonValue(name)) + u':' + encodedValue;
}

QString encodeBinding(const QJsonObject& binding)
{
    // These three members lead, in this order, when present; the rest follow in the object's
    // iteration order.
    static const QStringList first{QStringLiteral("action"), QStringLiteral("mods"), QStringLiteral("key")};
    QStringList members;
    for (const QString& name : first) {
        if (binding.contains(name)) {
            members << compactMember(name, compactJson(binding.value(name)));
        }
    }
    for (auto it = binding.begin(); it != binding.end(); ++it) {
        if (!first.contains(it.key())) {
            members << compactMember(it.key(), compactJson(it.value()));
        }
    }
    return u'{' + members.join(u',') + u'}';
}

} // namespace

QString encodeShortcutSettings(const QJsonObject& settings)
{
    QStringList members;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        QString value;
        // Only bindings get the fixed member order; a bindings value that is not an array, and
        // non-object elements inside one, are written unchanged.
        if (it.key() == u"bindings" && it.value().isArray()) {
            QStringList items;
            for (const QJsonValue& b : it.value().toArray()) {
                items << (b.isObject() ? encodeBinding(b.toObject()) : compactJson(b));
            }
            value = u'[' + items.join(u',') + u']';
        } else {
            value = compactJson(it.value());
        }
        members << compactMember(it.key(), value);
    }
    // Top-level members keep the object's iteration order. Example: a binding
    // {"key":"a","mods":[],"action":"x"} is written as {"action":"x","mods":[],"key":"a"}.
    return u'{' + members.join(u',') + u'}';
}

QString shortcutKeyDisplayName(const QString& keyName)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("delete"), QStringLiteral("Del")},        {QStringLiteral("backspace"), QStringLiteral("Backspace")},
        {QStringLiteral("enter"), QStringLiteral("Enter")},       {QStringLiteral("tab"), QStringLiteral("Tab")},
        {QStringLiteral("space"), QStringLiteral("Space")},       {QStringLiteral("arrow_left"), QStringLiteral("Left")},
        {QStringLiteral("arrow_right"), QStringLiteral("Right")}, {QStringLiteral("arrow_up"), QStringLiteral("Up")},
        {QStringLiteral("arrow_down"), QStringLiteral("Down")},   {QStringLiteral("home"), QStringLiteral("Home")},
        {QStringLiteral("end"), QStringLiteral("End")},           {QStringLiteral("page_up"), QStringLiteral("PgUp")},
        {QStringLiteral("page_down"), QStringLiteral("PgDn")},    {QStringLiteral("insert"), QStringLiteral("Ins")},
    };
    // Keys named in the table show their display text; "digit7" shows as "7", and anything else is
    // upper-cased, "f5" as "F5" and "a" as "A".
    if (const auto it = names.constFind(keyName); it != names.constEnd()) {
        return *it;
    }
    if (keyName.startsWith(u"digit")) {
        return keyName.mid(5);
    }
    return keyName.toUpper();
}

QString shortcutComboText(const QSet<QString>& mods, const std::optional<QString>& keyName)
{
    QStringList parts;
    for (const QString& m : canonicalShortcutModsForSave(mods)) {
        // "primary" and "ctrl" both show as Ctrl. Example: {"shift", "primary"} with "delete"
        // gives "Ctrl+Shift+Del"; no modifiers and no key give an empty text.
        parts << (m == u"alt" ? QStringLiteral("Alt") : m == u"shift" ? QStringLiteral("Shift") : QStringLiteral("Ctrl"));
    }
    if (keyName) {
        parts << shortcutKeyDisplayName(*keyName);
    }
    return parts.join(u'+');
}

ShortcutConfig ShortcutConfig::parse(const QString& text)
{
    // Empty text, invalid JSON and a document that is not an object all give the default config.
    if (text.isEmpty()) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return {};
    }
    const QJsonObject o = doc.object();
    const QJsonValue enabled = o.value(u"enabled");
    const QJsonValue passThrough = o.value(u"pass_through");
    // enabled and pass_through count only as the JSON value true; a missing key, the string "true"
    // or a number reads as false.
    return ShortcutConfig(enabled.isBool() && enabled.toBool(), passThrough.isBool() && passThrough.toBool(),
                          shortcutBindingMapsFrom(o.value(u"bindings")));
}

ShortcutConfig ShortcutConfig::forPlatform(const ShortcutPlatformCapabilities& caps) const
{
    // Hidden means listed in the full table but refused on this platform, which always includes
    // reset_canvas.
    QSet<QString> hidden;
    for (const KeyboardShortcutActionEntry& entry : allActionEntries(kKeyboardShortcutActionGroups())) {
        hidden.insert(entry.id);
    }
    for (const KeyboardShortcutActionEntry& entry :
         allActionEntries(filterKeyboardShortcutActionGroupsForPlatform(caps))) {
        hidden.remove(entry.id);
    }
    QList<QJsonObject> kept;
    for (const QJsonObject& binding : m_bindings) {
        // A binding whose action is in no table at all is not hidden, so it is kept.
        if (!hidden.contains(binding.value(u"action").toString())) {
            kept.append(binding);
        }
    }
    return ShortcutConfig(m_enabled, m_passThrough, std::move(kept));
}
