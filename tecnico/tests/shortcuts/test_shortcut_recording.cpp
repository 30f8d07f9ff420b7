// Reading the option for a change, replacing one action's binding, and capturing a combination
// with its status and clash.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "common/keyboard_shortcuts.h"
#include "common/shortcut_recording.h"
#include "qt_printers.h"

namespace {

// Text whose top level is not an object yields an empty QJsonObject.
QJsonObject object(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

QJsonValue list(const char* text)
{
    return QJsonDocument::fromJson(text).array();
}

// Wraps the bindings as {"bindings":[...]} before encoding, so the expected strings also pin the
// member order encodeShortcutSettings writes.
QString encoded(const QList<QJsonObject>& bindings)
{
    QJsonArray a;
    for (const auto& b : bindings) {
        a.append(b);
    }
    QJsonObject o;
    o.insert(QStringLiteral("bindings"), a);
    return encodeShortcutSettings(o);
}

} // namespace

TEST(ShortcutChange, ReadingForAChangeRepairsWhatItCannotUseAndKeepsTheRest)
{
    struct Case {
        const char* name;
        QString text;
        const char* expected;
    };
    // Anything that is not a JSON object, and null members, become
    // {"bindings":[],"enabled":false}. Other members are kept as they are, and so is a present
    // bindings value that is not a list.
    const Case cases[] = {
        {"empty", QString(), R"({"bindings":[],"enabled":false})"},
        {"undecodable", QStringLiteral("{"), R"({"bindings":[],"enabled":false})"},
        {"a list", QStringLiteral("[1]"), R"({"bindings":[],"enabled":false})"},
        {"null members", QStringLiteral(R"({"bindings":null,"enabled":null})"), R"({"bindings":[],"enabled":false})"},
        {"others kept", QStringLiteral(R"({"enabled":true,"pass_through":true,"x":[1]})"),
         R"({"bindings":[],"enabled":true,"pass_through":true,"x":[1]})"},
        {"bindings kept as they are", QStringLiteral(R"({"bindings":{"a":1}})"), R"({"bindings":{"a":1},"enabled":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortcutSettingsForChange(c.text), object(c.expected));
    }
}

TEST(ShortcutChange, ReplacingDropsEveryBindingOfTheActionAndOfTheClearedOne)
{
    // The list holds two refresh bindings and a binding whose key is a number.
    const QJsonValue stored = list(R"([{"action":"refresh","mods":["alt"],"key":"r"},
        {"action":"screenshot","mods":["primary"],"key":"s"},
        {"action":"refresh","mods":["shift"],"key":"r"},
        {"action":"bad","key":1,"mods":[]},
        {"action":"close_tab","mods":["primary"],"key":"w"}])");
    const QJsonObject added = object(R"({"action":"refresh","mods":["primary","shift"],"key":"f5"})");

    // All refresh bindings and the one with a numeric key are dropped, the others keep their
    // order, and the new binding is appended last.
    EXPECT_EQ(encoded(replaceShortcutBinding(stored, "refresh", added)),
              R"({"bindings":[{"action":"screenshot","mods":["primary"],"key":"s"},)"
              R"({"action":"close_tab","mods":["primary"],"key":"w"},)"
              R"({"action":"refresh","mods":["primary","shift"],"key":"f5"}]})");
    // The fourth argument names an action whose bindings are dropped as well, so screenshot
    // disappears too.
    EXPECT_EQ(encoded(replaceShortcutBinding(stored, "refresh", added, QStringLiteral("screenshot"))),
              R"({"bindings":[{"action":"close_tab","mods":["primary"],"key":"w"},)"
              R"({"action":"refresh","mods":["primary","shift"],"key":"f5"}]})");
    // nullopt removes the action's bindings and adds nothing.
    EXPECT_EQ(encoded(replaceShortcutBinding(stored, "refresh", std::nullopt)),
              R"({"bindings":[{"action":"screenshot","mods":["primary"],"key":"s"},)"
              R"({"action":"close_tab","mods":["primary"],"key":"w"}]})");
    // A missing stored value behaves like an empty list.
    EXPECT_EQ(encoded(replaceShortcutBinding(QJsonValue(), "refresh", added)),
              R"({"bindings":[{"action":"refresh","mods":["primary","shift"],"key":"f5"}]})");
}

TEST(ShortcutChange, AClashIsAnotherActionOnTheSameKeyWithTheSameModifierSet)
{
    // refresh, screenshot and close_tab all sit on f5 with primary and alt, stored in different
    // orders.
    const auto bindings = shortcutBindingMapsFrom(list(R"([
        {"action":"refresh","mods":["primary","alt"],"key":"f5"},
        {"action":"toggle_chat","mods":["ctrl","alt"],"key":"c"},
        {"action":"screenshot","mods":["alt","primary"],"key":"f5"},
        {"action":"close_tab","mods":["primary","alt"],"key":"f5"}])"));
    struct Case {
        const char* name;
        const char* edited;
        const char* key;
        QSet<QString> mods;
        std::optional<QString> clash;
    };
    // Modifiers compare as sets, and the edited action's own bindings are skipped. The first other
    // match in stored order wins, so screenshot beats close_tab. A stored "ctrl" does not equal
    // "primary", and a subset of the modifiers is no clash.
    const Case cases[] = {
        {"the first other action, mods in any order", "refresh", "f5", {"alt", "primary"}, QStringLiteral("screenshot")},
        {"its own binding is no clash", "screenshot", "f5", {"primary", "alt"}, QStringLiteral("refresh")},
        {"stored ctrl is not primary", "refresh", "c", {"primary", "alt"}, std::nullopt},
        {"a subset is no clash", "refresh", "f5", {"primary"}, std::nullopt},
        {"another key", "refresh", "f6", {"primary", "alt"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(conflictingShortcutAction(bindings, c.edited, c.key, c.mods), c.clash);
    }
}

TEST(ShortcutRecordingState, EachKeyDownStartsTheCaptureAgain)
{
    // Builds one key-down: label is the text shown for the key, and modifierOrLock marks a
    // modifier or lock press.
    const auto down = [](QSet<QString> mods, std::optional<QString> key, QString label = {}, bool modifier = false) {
        RecordedKeyDown d;
        d.mods = std::move(mods);
        d.keyName = std::move(key);
        d.label = std::move(label);
        d.modifierOrLock = modifier;
        return d;
    };
    struct Step {
        const char* name;
        RecordedKeyDown key;
        std::optional<QString> combo;
        ShortcutRecordingStatus status;
        bool canSave;
        std::optional<QString> unsupported;
    };
    RecordedKeyDown altGr = down({"alt", "primary"}, QStringLiteral("a"), QStringLiteral("A"));
    altGr.altGraphHeld = true;
    altGr.altGraphLabel = QStringLiteral("AltGr");
    // Each key-down replaces the capture. Ctrl alone waits for a key, and a named key with
    // modifiers can be saved. A lone modifier after a full combination starts over, and a named
    // key without modifiers needs them. A key with no name is unsupported and reports its label,
    // or "this key". With AltGr held the combination shows only the modifiers.
    const Step steps[] = {
        {"Ctrl", down({"primary"}, std::nullopt, QStringLiteral("Ctrl"), true), QStringLiteral("Ctrl"),
         ShortcutRecordingStatus::pressKeys, false, std::nullopt},
        {"Ctrl+Shift+F5", down({"primary", "shift"}, QStringLiteral("f5")), QStringLiteral("Ctrl+Shift+F5"),
         ShortcutRecordingStatus::valid, true, std::nullopt},
        {"Shift alone after a full combination", down({"shift"}, std::nullopt, QStringLiteral("Shift"), true),
         QStringLiteral("Shift"), ShortcutRecordingStatus::pressKeys, false, std::nullopt},
        {"F5 alone", down({}, QStringLiteral("f5")), QStringLiteral("F5"), ShortcutRecordingStatus::mustIncludeModifiers,
         false, std::nullopt},
        {"minus", down({"primary"}, std::nullopt, QStringLiteral("-")), QStringLiteral("Ctrl"),
         ShortcutRecordingStatus::unsupportedKey, false, QStringLiteral("-")},
        {"an unlabelled key", down({}, std::nullopt), std::nullopt, ShortcutRecordingStatus::unsupportedKey, false,
         QStringLiteral("this key")},
        {"AltGr+A", altGr, QStringLiteral("Ctrl+Alt"), ShortcutRecordingStatus::unsupportedKey, false,
         QStringLiteral("AltGr")},
    };
    // A fresh recording has no combination and asks for keys.
    ShortcutRecording r;
    EXPECT_EQ(r.comboText(), std::nullopt);
    EXPECT_EQ(shortcutRecordingStatus(r, false), ShortcutRecordingStatus::pressKeys);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        r.keyDown(s.key);
        EXPECT_EQ(r.comboText(), s.combo);
        EXPECT_EQ(shortcutRecordingStatus(r, false), s.status);
        EXPECT_EQ(r.canSave(), s.canSave);
        EXPECT_EQ(r.unsupportedLabel, s.unsupported);
    }
    // The second argument of shortcutRecordingStatus tells it a clash was found, which turns a
    // savable combination into conflict.
    r.keyDown(down({"alt", "primary"}, QStringLiteral("f5")));
    EXPECT_EQ(shortcutRecordingStatus(r, true), ShortcutRecordingStatus::conflict);
    // binding() writes the modifiers here as primary then alt, even though they were passed in a
    // set.
    EXPECT_EQ(encodeShortcutSettings(QJsonObject{{"bindings", QJsonArray{r.binding("refresh")}}}),
              R"({"bindings":[{"action":"refresh","mods":["primary","alt"],"key":"f5"}]})");
}
