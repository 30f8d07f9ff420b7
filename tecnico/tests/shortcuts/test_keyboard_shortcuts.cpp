// The action table, reading and sanitising the stored bindings, the platform filter and the
// names of keys.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "common/keyboard_shortcuts.h"
#include "models/key_event.h"
#include "qt_printers.h"

namespace {

QJsonValue json(const char* text)
{
    // Wrapping the text in an array lets bare strings, numbers and null parse. Malformed text
    // yields an empty array, and at(0) then gives an undefined value.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    return doc.array().at(0);
}

QStringList actionsOf(const QList<QJsonObject>& bindings)
{
    QStringList out;
    for (const QJsonObject& b : bindings) {
        // A binding with no action member contributes an empty string, so positions stay aligned.
        out << b.value(u"action").toString();
    }
    return out;
}

} // namespace

TEST(KeyboardShortcutTable, HoldsFiftyFiveDistinctActionsAndDropsOnlyResetCanvasHere)
{
    const auto all = allActionEntries(kKeyboardShortcutActionGroups());
    QSet<QString> ids;
    for (const auto& e : all) {
        ids.insert(e.id);
    }
    // The table holds 55 entries, all with distinct ids, in six groups.
    EXPECT_EQ(all.size(), 55);
    EXPECT_EQ(ids.size(), 55);
    EXPECT_EQ(kKeyboardShortcutActionGroups().size(), 6);
    EXPECT_EQ(all.first().id, "switch_display_next");
    EXPECT_EQ(all.last().id, "switch_tab_prev");

    const auto filtered = filterKeyboardShortcutActionGroupsForPlatform({});
    const auto kept = allActionEntries(filtered);
    // Default capabilities remove only reset_canvas, leaving 54 entries and all six groups.
    EXPECT_EQ(kept.size(), 54);
    EXPECT_FALSE(std::any_of(kept.begin(), kept.end(), [](const auto& e) { return e.id == "reset_canvas"; }));
    ASSERT_EQ(filtered.size(), 6);
    EXPECT_EQ(filtered[1].name, "Control Actions");
    EXPECT_EQ(filtered[1].children.size(), 9);

    // Display: the four subgroups first, then ten single entries, then privacy mode.
    const auto& display = kKeyboardShortcutActionGroups()[2];
    ASSERT_EQ(display.children.size(), 15);
    EXPECT_EQ(std::get<KeyboardShortcutActionSubgroup>(display.children[3]).name, "Virtual display");
    EXPECT_EQ(std::get<KeyboardShortcutActionEntry>(display.children[4]).id, "toggle_show_remote_cursor");
    EXPECT_EQ(std::get<KeyboardShortcutActionSubgroup>(display.children[14]).name, "Privacy mode");

    // A platform without the whole virtual-display subgroup loses the subgroup.
    ShortcutPlatformCapabilities caps;
    caps.unsupportedActionIds = {QStringLiteral("plug_out_all_virtual_displays")};
    const auto withoutVirtual = filterKeyboardShortcutActionGroupsForPlatform(caps);
    // Marking one action of the subgroup unsupported drops the subgroup as a single child, so the
    // count goes from 15 to 14.
    EXPECT_EQ(withoutVirtual[2].children.size(), 14);
}

TEST(KeyboardShortcutConfig, ParsesOnlyObjectsAndOnlyTheBooleanTrue)
{
    struct Case {
        const char* name;
        const char* text;
        bool enabled;
        bool passThrough;
        int bindings;
    };
    const Case cases[] = {
        {"empty", "", false, false, 0},
        {"a list", "[]", false, false, 0},
        {"malformed", "{", false, false, 0},
        {"text true is not true", R"({"enabled":"true","pass_through":"Y"})", false, false, 0},
        {"both on", R"({"enabled":true,"pass_through":true})", true, true, 0},
        {"bindings sanitised",
         R"({"enabled":true,"bindings":[{"action":"refresh","key":"f5","mods":["primary"]},{"action":"x","key":5,"mods":[]}]})",
         true, false, 1},
        {"bindings not a list", R"({"enabled":true,"bindings":{"action":"refresh"}})", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a JSON object is read, and each flag is on only for the JSON boolean true. In the
        // sanitised case, the binding with a numeric key is dropped, leaving one.
        const ShortcutConfig cfg = ShortcutConfig::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(cfg.enabled(), c.enabled);
        EXPECT_EQ(cfg.passThrough(), c.passThrough);
        EXPECT_EQ(cfg.bindings().size(), c.bindings);
    }
}

TEST(KeyboardShortcutConfig, SanitisingKeepsWellFormedBindingsWhole)
{
    struct Case {
        const char* name;
        const char* element;
        bool kept;
    };
    const Case cases[] = {
        {"an unknown modifier", R"({"action":"refresh","key":"f5","mods":["primary","meta"]})", false},
        {"no modifiers", R"({"action":"refresh","key":"f5","mods":[]})", true},
        {"a numeric key", R"({"action":"refresh","key":5,"mods":[]})", false},
        {"mods not a list", R"({"action":"refresh","key":"f5","mods":"primary"})", false},
        {"mods missing", R"({"action":"refresh","key":"f5"})", false},
        {"a non-text modifier", R"({"action":"refresh","key":"f5","mods":[1]})", false},
        {"action missing", R"({"key":"f5","mods":[]})", false},
        {"not an object", R"("refresh")", false},
        {"an unknown action and key, repeated mods", R"({"action":"nope","key":"zz","mods":["alt","alt"]})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonArray list{json(c.element)};
        // A binding is kept or dropped whole: one bad modifier drops the binding rather than the
        // modifier. Unknown action or key names and repeated modifiers still pass.
        EXPECT_EQ(shortcutBindingMapsFrom(list).size(), c.kept ? 1 : 0);
    }
    const auto withNote = shortcutBindingMapsFrom(json(R"([{"action":"refresh","key":"f5","mods":[],"note":"mine"}])"));
    ASSERT_EQ(withNote.size(), 1);
    // Members beyond action, key and mods survive sanitising.
    EXPECT_EQ(withNote[0].value(u"note").toString(), "mine");
    EXPECT_TRUE(shortcutBindingMapsFrom(json("null")).isEmpty());
    EXPECT_TRUE(shortcutBindingMapsFrom(json("3")).isEmpty());
    // Non-string entries are skipped, and a bare string is not read as a list.
    EXPECT_EQ(shortcutModSetFrom(json(R"(["shift", 2, "alt"])")), (QSet<QString>{"shift", "alt"}));
    EXPECT_TRUE(shortcutModSetFrom(json(R"("shift")")).isEmpty());
}

TEST(KeyboardShortcutConfig, PlatformFilterDropsResetCanvasAndKeepsUnknownActions)
{
    const char* bindings = R"([{"action":"reset_canvas","key":"r","mods":["primary"]},
                               {"action":"not_in_table","key":"q","mods":["alt"]},
                               {"action":"refresh","key":"f5","mods":["primary"]}])";
    const ShortcutConfig cfg =
        ShortcutConfig::parse(QStringLiteral(R"({"enabled":true,"pass_through":true,"bindings":%1})").arg(bindings));
    ASSERT_EQ(cfg.bindings().size(), 3);
    const ShortcutConfig active = cfg.forPlatform({});
    EXPECT_TRUE(active.enabled());
    EXPECT_TRUE(active.passThrough());
    // reset_canvas is dropped while an action missing from the table is kept; the order and both
    // flags carry over.
    EXPECT_EQ(actionsOf(active.bindings()), (QStringList{"not_in_table", "refresh"}));
    EXPECT_EQ(actionsOf(filterDefaultBindingsForPlatform(json(bindings), {})), (QStringList{"not_in_table", "refresh"}));

    ShortcutPlatformCapabilities caps;
    caps.unsupportedActionIds = {QStringLiteral("refresh")};
    // Capabilities that mark refresh unsupported remove it from the defaults as well.
    EXPECT_EQ(actionsOf(filterDefaultBindingsForPlatform(json(bindings), caps)), QStringList{"not_in_table"});
}

TEST(KeyboardShortcutConfig, SeedingAndCanonicalModifiers)
{
    // Seeding happens only when the bindings member is absent; a null or empty bindings value
    // counts as present.
    EXPECT_FALSE(shouldSeedDefaultShortcutBindings(json(R"({"bindings":null})").toObject()));
    EXPECT_FALSE(shouldSeedDefaultShortcutBindings(json(R"({"bindings":[]})").toObject()));
    EXPECT_TRUE(shouldSeedDefaultShortcutBindings(json(R"({"enabled":false})").toObject()));
    // Saved modifiers follow the fixed order primary, alt, shift; meta is dropped and ctrl is
    // kept.
    EXPECT_EQ(canonicalShortcutModsForSave({"shift", "primary", "alt"}), (QStringList{"primary", "alt", "shift"}));
    EXPECT_EQ(canonicalShortcutModsForSave({"meta", "ctrl"}), QStringList{"ctrl"});
    EXPECT_TRUE(canonicalShortcutModsForSave({}).isEmpty());
}

TEST(KeyboardShortcutConfig, NamesOnlyBindableKeysOfTheKeyboardPage)
{
    struct Case {
        PhysicalKey key;
        const char* name; // nullptr: no name
    };
    const Case cases[] = {
        {0x70004, "a"},        {0x7001D, "z"},         {0x7001E, "digit1"},     {0x70026, "digit9"},
        {0x70027, "digit0"},   {0x70028, "enter"},     {0x70058, "enter"},      {0x7002A, "backspace"},
        {0x7002B, "tab"},      {0x7002C, "space"},     {0x7003A, "f1"},         {0x70045, "f12"},
        {0x70049, "insert"},   {0x7004A, "home"},      {0x7004B, "page_up"},    {0x7004C, "delete"},
        {0x7004D, "end"},      {0x7004E, "page_down"}, {0x7004F, "arrow_right"}, {0x70050, "arrow_left"},
        {0x70051, "arrow_down"}, {0x70052, "arrow_up"}, {0x70029, nullptr},     {0x70068, nullptr},
        {0x7002D, nullptr},    {0x700E0, nullptr},     {0x70059, nullptr},      {0xC0004, nullptr},
        {0x00004, nullptr},
    };
    int named = 0;
    // Every code of the page from 0x70000 to 0x7FFFF is tried, and exactly 63 have a name.
    for (PhysicalKey k = 0x70000; k <= 0x7FFFF; ++k) {
        named += physicalKeyName(k).has_value();
    }
    EXPECT_EQ(named, 63);
    // Codes outside this page get no name, and two different codes both name enter.
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::number(c.key, 16).toStdString());
        const auto name = physicalKeyName(c.key);
        if (c.name) {
            ASSERT_TRUE(name.has_value());
            EXPECT_EQ(*name, QString::fromLatin1(c.name));
        } else {
            EXPECT_FALSE(name.has_value());
        }
    }
}

TEST(KeyboardShortcutDisplay, KeyNamesAndCombinationsShowAsPeopleReadThem)
{
    struct Case {
        const char* key;
        const char* shown;
    };
    const Case keys[] = {
        {"delete", "Del"},  {"backspace", "Backspace"}, {"enter", "Enter"}, {"tab", "Tab"},       {"space", "Space"},
        {"arrow_left", "Left"}, {"arrow_right", "Right"}, {"arrow_up", "Up"}, {"arrow_down", "Down"},
        {"home", "Home"},   {"end", "End"},             {"page_up", "PgUp"}, {"page_down", "PgDn"}, {"insert", "Ins"},
        {"digit7", "7"},    {"digit0", "0"},            {"a", "A"},          {"f11", "F11"},        {"zz", "ZZ"},
    };
    for (const auto& c : keys) {
        SCOPED_TRACE(c.key);
        // Unknown names are upper-cased, so "zz" shows as "ZZ"; digit names lose their prefix and
        // f-keys become capitalised.
        EXPECT_EQ(shortcutKeyDisplayName(QString::fromLatin1(c.key)), QString::fromUtf8(c.shown));
    }

    struct Combo {
        const char* name;
        QSet<QString> mods;
        std::optional<QString> key;
        const char* shown;
    };
    const Combo combos[] = {
        {"primary before shift", {"shift", "primary"}, QStringLiteral("digit7"), "Ctrl+Shift+7"},
        {"alt alone", {"alt"}, QStringLiteral("page_down"), "Alt+PgDn"},
        {"all in order", {"shift", "alt", "primary"}, QStringLiteral("f5"), "Ctrl+Alt+Shift+F5"},
        {"ctrl shows as Ctrl", {"ctrl"}, QStringLiteral("digit1"), "Ctrl+1"},
        {"modifiers without a key", {"alt", "primary"}, std::nullopt, "Ctrl+Alt"},
        {"a key without modifiers", {}, QStringLiteral("f5"), "F5"},
    };
    for (const auto& c : combos) {
        SCOPED_TRACE(c.name);
        // Modifiers always show as Ctrl, Alt, Shift whatever the set order, and both primary and
        // ctrl show as Ctrl. With no key only the modifiers are joined; with no modifiers only the
        // key shows.
        EXPECT_EQ(shortcutComboText(c.mods, c.key), QString::fromLatin1(c.shown));
    }
}

TEST(KeyboardShortcutDisplay, EventsNameTheirPhysicalKey)
{
    UiKeyEvent numpadEnter;
    numpadEnter.physicalKey = 0x70058;
    // The event's name comes from its physical key through the same table, so both enter codes
    // give "enter".
    EXPECT_EQ(shortcutKeyNameForEvent(numpadEnter), QStringLiteral("enter"));
    UiKeyEvent escape;
    escape.physicalKey = 0x70029;
    EXPECT_EQ(shortcutKeyNameForEvent(escape), std::nullopt);
}

TEST(KeyboardShortcutDisplay, TheWriterPutsActionModsAndKeyFirstAndKeepsOtherMembers)
{
    const QJsonObject settings = json(R"({"pass_through":true,"enabled":false,"extra":{"b":1},
        "bindings":[{"key":"f5","note":"mine","mods":["primary","shift"],"action":"refresh"},3]})")
                                     .toObject();
    // Inside each binding object, action, mods and key come first, followed by the rest. Top-level
    // keys come out in sorted order, since QJsonObject keeps keys sorted. The non-object element 3
    // is kept as it is.
    EXPECT_EQ(encodeShortcutSettings(settings),
              R"({"bindings":[{"action":"refresh","mods":["primary","shift"],"key":"f5","note":"mine"},3],)"
              R"("enabled":false,"extra":{"b":1},"pass_through":true})");
}
