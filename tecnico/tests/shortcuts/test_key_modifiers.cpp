// Modifier tracking, the key-ups replayed on leaving the view, view-only matching and the
// modifiers pressed again on the peer after a view-only shortcut.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "models/key_modifiers.h"
#include "models/local_ui_shortcuts.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "wait_for.h"

namespace {

using namespace hid;
constexpr PhysicalKey kTab = 0x7002B;
constexpr PhysicalKey kC = 0x70006;

// Only kind, physical and logical key and time stamp are set; the logical key defaults to other.
UiKeyEvent ev(UiKeyEvent::Kind kind, PhysicalKey k, LogicalKey logical = LogicalKey::other, qint64 t = 0)
{
    UiKeyEvent e;
    e.kind = kind;
    e.physicalKey = k;
    e.logicalKey = logical;
    e.timeStamp = t;
    return e;
}

ShortcutConfig config(const char* json)
{
    // Default capabilities are applied, so the same platform filter as in real use runs on every
    // config built here.
    return ShortcutConfig::parse(QString::fromUtf8(json)).forPlatform({});
}

// Tab is bound once with primary and once with ctrl; c is bound with three modifiers and with
// none. Matching therefore has to compare the whole modifier set.
const char* kCtrlTab =
    R"({"enabled":true,"bindings":[{"action":"switch_tab_next","key":"tab","mods":["primary"]},
                                   {"action":"refresh","key":"tab","mods":["ctrl"]},
                                   {"action":"screenshot","key":"c","mods":["shift","alt","primary"]},
                                   {"action":"toggle_chat","key":"c","mods":[]}]})";

} // namespace

TEST(KeyModifiers, ModifierDownsSetTheirFlagAndKeepAKeyUp)
{
    KeyModifiers m;
    // The saved slot copies this down's physical key, logical key and time stamp into a key-up,
    // which can be replayed later.
    m.handleKeyDownEventModifiers(ev(UiKeyEvent::Kind::down, kControlLeft, LogicalKey::controlLeft, 42));
    EXPECT_TRUE(m.ctrl);
    const auto& slot = m.toReleaseKeys.slot(ToReleaseKeys::leftControl);
    ASSERT_TRUE(slot.has_value());
    EXPECT_TRUE(slot->isUp());
    EXPECT_EQ(slot->physicalKey, kControlLeft);
    EXPECT_EQ(slot->logicalKey, LogicalKey::controlLeft);
    EXPECT_EQ(slot->timeStamp, 42);

    // A non-modifier, and a modifier without a side, change nothing.
    m.handleKeyDownEventModifiers(ev(UiKeyEvent::Kind::down, kC));
    EXPECT_FALSE(m.shift || m.alt || m.command);

    struct Case {
        LogicalKey key;
        // A pointer to member lets one loop check the ctrl, alt, shift and command flags alike.
        bool KeyModifiers::*flag;
        ToReleaseKeys::Slot slot;
    };
    const Case cases[] = {
        {LogicalKey::altLeft, &KeyModifiers::alt, ToReleaseKeys::leftAlt},
        {LogicalKey::altRight, &KeyModifiers::alt, ToReleaseKeys::rightAlt},
        {LogicalKey::controlRight, &KeyModifiers::ctrl, ToReleaseKeys::rightControl},
        {LogicalKey::shiftLeft, &KeyModifiers::shift, ToReleaseKeys::leftShift},
        {LogicalKey::shiftRight, &KeyModifiers::shift, ToReleaseKeys::rightShift},
        {LogicalKey::metaLeft, &KeyModifiers::command, ToReleaseKeys::leftMeta},
        {LogicalKey::metaRight, &KeyModifiers::command, ToReleaseKeys::rightMeta},
        {LogicalKey::superKey, &KeyModifiers::command, ToReleaseKeys::super},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.key));
        KeyModifiers k;
        // Physical code 1 shows that the flag and the slot follow the logical key alone.
        k.handleKeyDownEventModifiers(ev(UiKeyEvent::Kind::down, 1, c.key));
        EXPECT_TRUE(k.*(c.flag));
        EXPECT_TRUE(k.toReleaseKeys.slot(c.slot).has_value());
        k.handleKeyUpEventModifiers(ev(UiKeyEvent::Kind::up, 1, c.key));
        EXPECT_FALSE(k.*(c.flag));
        // After the key-up, the flag is clear and no slot is left.
        EXPECT_TRUE(k.toReleaseKeys.isEmpty());
    }
}

TEST(KeyModifiers, ReleasingOneOfTwoShiftsClearsTheFlagAndKeepsTheOtherKeyUp)
{
    KeyModifiers m;
    m.handleKeyDownEventModifiers(ev(UiKeyEvent::Kind::down, kShiftLeft, LogicalKey::shiftLeft));
    m.handleKeyDownEventModifiers(ev(UiKeyEvent::Kind::down, kShiftRight, LogicalKey::shiftRight));
    // Shift is one flag for both sides, so releasing either side clears it while the other side's
    // slot stays.
    m.handleKeyUpEventModifiers(ev(UiKeyEvent::Kind::up, kShiftRight, LogicalKey::shiftRight));
    EXPECT_FALSE(m.shift);
    EXPECT_TRUE(m.toReleaseKeys.slot(ToReleaseKeys::leftShift).has_value());
    EXPECT_FALSE(m.toReleaseKeys.slot(ToReleaseKeys::rightShift).has_value());
}

TEST(KeyModifiers, ReleaseReplaysTheKeyUpsInSlotOrderThroughTheHandler)
{
    KeyModifiers m;
    m.handleKeyDownEventModifiers(ev(UiKeyEvent::Kind::down, kControlLeft, LogicalKey::controlLeft));
    m.handleKeyDownEventModifiers(ev(UiKeyEvent::Kind::down, kShiftRight, LogicalKey::shiftRight));
    m.handleKeyDownEventModifiers(ev(UiKeyEvent::Kind::down, kAltLeft, LogicalKey::altLeft));
    QList<PhysicalKey> sent;
    // As the input model does: the handler sends the key-up and the tracking empties the slot.
    m.toReleaseKeys.release([&](const UiKeyEvent& keyUp) {
        sent << keyUp.physicalKey;
        m.handleKeyUpEventModifiers(keyUp);
    });
    // Key-ups come out in slot order, not press order: pressed control, right shift, left alt;
    // sent right shift, left control, left alt.
    EXPECT_EQ(sent, (QList<PhysicalKey>{kShiftRight, kControlLeft, kAltLeft}));
    EXPECT_TRUE(m.toReleaseKeys.isEmpty());
    EXPECT_FALSE(m.ctrl || m.shift || m.alt);
}

TEST(KeyModifiers, ViewOnlyMatchingNeedsTheExactCanonicalModifiers)
{
    struct Case {
        const char* name;
        const char* config;
        bool camera;
        PhysicalKey key;
        HardwareKeyboardState keyboard;
        const char* action; // nullptr: no match
    };
    // A config with pass_through on, or one without "enabled": true, never matches, even for the
    // exact binding.
    const char* passThrough = R"({"enabled":true,"pass_through":true,"bindings":[{"action":"switch_tab_next","key":"tab","mods":["primary"]}]})";
    const char* disabled = R"({"bindings":[{"action":"switch_tab_next","key":"tab","mods":["primary"]}]})";
    // Control+Tab fits both the primary and the ctrl binding and gives the one listed first. An
    // extra Shift breaks the match, while a held Meta does not. The empty-mods binding on c is
    // never matched.
    const Case cases[] = {
        {"Control+Tab", kCtrlTab, false, kTab, {{kControlLeft}, false}, "switch_tab_next"},
        {"right Control+Tab", kCtrlTab, false, kTab, {{kControlRight}, false}, "switch_tab_next"},
        {"Control+Shift+Tab", kCtrlTab, false, kTab, {{kControlLeft, kShiftLeft}, false}, nullptr},
        {"Meta is not used", kCtrlTab, false, kTab, {{kControlLeft, kMetaLeft}, false}, "switch_tab_next"},
        {"stored order does not matter", kCtrlTab, false, kC, {{kAltLeft, kShiftRight, kControlLeft}, false},
         "screenshot"},
        {"no modifiers never match", kCtrlTab, false, kC, {{}, false}, nullptr},
        {"AltGr held", kCtrlTab, false, kTab, {{kControlLeft}, true}, nullptr},
        {"camera view", kCtrlTab, true, kTab, {{kControlLeft}, false}, nullptr},
        {"pass-through", passThrough, false, kTab, {{kControlLeft}, false}, nullptr},
        {"disabled", disabled, false, kTab, {{kControlLeft}, false}, nullptr},
        {"a key without a name", kCtrlTab, false, 0x70029, {{kControlLeft}, false}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = matchUiShortcut(config(c.config), c.camera, c.key, c.keyboard);
        if (c.action) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, QString::fromLatin1(c.action));
        } else {
            // The message dereferences got; gtest evaluates it only on failure, that is when a
            // value is present.
            EXPECT_FALSE(got.has_value()) << got->toStdString();
        }
    }
}

TEST(KeyModifiers, ControlIsPressedAgainOnThePeerBeforeTheNextKeyAfterViewOnly)
{
    testsupport::StandInWindow window("{}", [](testsupport::EngineOverrides& o) { o.watch("session_handle_ui_key_event"); });
    const QUuid session = QUuid::createUuid();
    // The action callback does nothing; only modifier syncing and the engine calls are under test.
    LocalUiShortcutDispatcher dispatcher(window.ctx, [](const QString&) {});
    KeyModifiers modifiers;
    // Left control and c are down, and the false means AltGr is not held.
    const HardwareKeyboardState held{{kControlLeft, kC}, false};

    // Control+Tab fired in view-only.
    ASSERT_TRUE(dispatcher.tryDispatch(ev(UiKeyEvent::Kind::down, kTab),
                                       [] { return std::optional<QString>("refresh"); }, true));
    ASSERT_TRUE(dispatcher.tryDispatch(ev(UiKeyEvent::Kind::up, kTab)));
    // View-only switched off; "c" comes with Control still held.
    const UiKeyEvent c = ev(UiKeyEvent::Kind::down, kC);
    // Syncing sets ctrl from the held keys and leaves shift alone, since only control is held.
    EXPECT_TRUE(syncUiShortcutModifiersAfterViewOnly(dispatcher, modifiers, c, held));
    EXPECT_TRUE(modifiers.ctrl);
    EXPECT_FALSE(modifiers.shift);
    // The first restore sends left control once and returns it; the second returns nothing, so the
    // modifiers are pressed again only once after view-only.
    EXPECT_EQ(restoreUiShortcutModifiers(window.engine(), session, dispatcher, c, held, 6),
              QList<PhysicalKey>{kControlLeft});
    EXPECT_TRUE(restoreUiShortcutModifiers(window.engine(), session, dispatcher, c, held, 6).isEmpty());
    // The engine call arrives asynchronously; the test waits until it is recorded, then requires
    // exactly one.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !window.overrides.calls("session_handle_ui_key_event").empty(); }));
    const auto& calls = window.overrides.calls("session_handle_ui_key_event");
    ASSERT_EQ(calls.size(), 1u);
    // The recorded arguments are the session id without braces, an empty string, the number 0xE0
    // in decimal, the 6 passed to restore, and true.
    EXPECT_EQ(calls[0], (std::vector<std::string>{session.toString(QUuid::WithoutBraces).toStdString(), "",
                                                  std::to_string(0xE0), "6", "true"}));
}
