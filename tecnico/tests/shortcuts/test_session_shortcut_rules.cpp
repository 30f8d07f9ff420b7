// The decisions of the session's shortcut actions: display and tab switching, privacy mode
// and keyboard modes.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "models/session_shortcut_rules.h"
#include "qt_printers.h"

TEST(SessionShortcutRules, DisplayAndTabSwitchingWrapAround)
{
    // current -1 is the "all shown" state in the display cases and "own tab not found" in the tab
    // cases. want is nullopt when there is nowhere to switch to.
    struct Case {
        const char* name;
        int current;
        int count;
        int step;
        std::optional<int> want;
    };
    // Worked cases: next from 2 of 3 wraps to 0, and prev from 0 of 3 wraps to 2. From -1, next
    // lands on the first display and prev on the last, and a count of 1 or 0 yields nothing.
    const Case display[] = {
        {"next from the last", 2, 3, 1, 0},
        {"prev from the first", 0, 3, -1, 2},
        {"next from all shown", -1, 3, 1, 0},
        {"prev from all shown", -1, 3, -1, 2},
        {"one display", 0, 1, 1, std::nullopt},
        {"none", -1, 0, 1, std::nullopt},
    };
    for (const auto& c : display) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(switchDisplayTarget(c.current, c.count, c.step), c.want);
    }
    // Tabs differ from displays at -1: an unknown own tab yields nothing instead of the first or
    // last tab.
    const Case tabs[] = {
        {"prev on the first of three", 0, 3, -1, 2},
        {"next on the last", 2, 3, 1, 0},
        {"one tab", 0, 1, 1, std::nullopt},
        {"own tab not found", -1, 3, 1, std::nullopt},
    };
    for (const auto& c : tabs) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(switchTabTarget(c.current, c.count, c.step), c.want);
    }
}

TEST(SessionShortcutRules, PrivacyImplementationsAreFoundByTheirTip)
{
    // The list mixes good name/tip pairs with a bare string, a one-element array and a pair whose
    // name is a number. The lookup must skip these entries and match on the second element.
    const QJsonValue impls = QJsonDocument::fromJson(
        R"([["privacy_mode_impl_mag","privacy_mode_impl_mag_tip"],"x",["short"],[1,"privacy_mode_impl_virtual_display_tip"],
            ["privacy_mode_impl_virtual_display","privacy_mode_impl_virtual_display_tip"]])").array();
    EXPECT_EQ(findPrivacyImpl(impls, "privacy_mode_impl_mag_tip"), std::optional<QString>("privacy_mode_impl_mag"));
    EXPECT_EQ(findPrivacyImpl(impls, "privacy_mode_impl_virtual_display_tip"),
              std::optional<QString>("privacy_mode_impl_virtual_display"));
    EXPECT_EQ(findPrivacyImpl(impls, "other_tip"), std::nullopt);
    // A value that is not an array gives nullopt rather than failing.
    EXPECT_EQ(findPrivacyImpl(QJsonValue("not a list"), "privacy_mode_impl_mag_tip"), std::nullopt);
}

TEST(SessionShortcutRules, PrivacyModeChecksInTheirOrder)
{
    const QString impl = QStringLiteral("privacy_mode_impl_virtual_display");
    // Every case starts from PrivacyModeCheck defaults with featuresPrivacyMode set, then changes
    // only the fields in its lambda. The baseline "turning on" case is allowed, so those defaults
    // must allow it.
    auto with = [](auto change) {
        PrivacyModeCheck c;
        c.featuresPrivacyMode = true;
        change(c);
        return c;
    };
    struct Case {
        const char* name;
        PrivacyModeCheck check;
        PrivacyModeVerdict want;
    };
    using V = PrivacyModeVerdict;
    // The verdicts show the order of checks. View-only refuses even when the mode is already on,
    // and turning off is allowed on any display. Switching from another mode still needs
    // privacyModePermission. A non-first display, or multiUiSession when changing modes, asks for
    // the first display unless displaySwitchAllowed.
    const Case cases[] = {
        {"turning on", with([](auto&) {}), V::allowed},
        {"not a default connection", with([](auto& c) { c.defaultConnection = false; }), V::refused},
        {"view-only, even when on", with([&](auto& c) { c.viewOnly = true; c.state = impl; }), V::refused},
        {"turning on without the feature", with([](auto& c) { c.featuresPrivacyMode = false; }), V::refused},
        {"turning on without keyboard", with([](auto& c) { c.keyboardPermission = false; }), V::refused},
        {"turning on from display 2", with([](auto& c) { c.currentDisplay = 1; }), V::switchToFirstDisplay},
        {"turning on where the display may switch", with([](auto& c) { c.currentDisplay = 1; c.displaySwitchAllowed = true; }),
         V::allowed},
        {"turning off on any display", with([&](auto& c) { c.state = impl; c.currentDisplay = 2; c.multiUiSession = true; }),
         V::allowed},
        {"another mode, permission refused",
         with([](auto& c) { c.state = "privacy_mode_impl_mag"; c.privacyModePermission = false; c.displaySwitchAllowed = true; }),
         V::refused},
        {"another mode, switching allowed", with([](auto& c) { c.state = "privacy_mode_impl_mag"; c.displaySwitchAllowed = true; c.currentDisplay = 1; }),
         V::allowed},
        {"another mode on the first display", with([](auto& c) { c.state = "privacy_mode_impl_mag"; }), V::allowed},
        {"another mode on display 2", with([](auto& c) { c.state = "privacy_mode_impl_mag"; c.currentDisplay = 1; }),
         V::switchToFirstDisplay},
        {"another mode, several sessions", with([](auto& c) { c.state = "privacy_mode_impl_mag"; c.multiUiSession = true; }),
         V::switchToFirstDisplay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // impl is the mode being toggled. A state equal to impl means it is on, so the shortcut
        // turns it off.
        EXPECT_EQ(checkPrivacyModeAllowed(c.check, impl), c.want);
    }
}

TEST(SessionShortcutRules, KeyboardModesForWaylandAndTheToolkitsKeys)
{
    struct Case {
        const char* mode;
        bool wayland;
        bool inputSourceUi;
        bool mapSupported;
        bool want;
    };
    // Read across the rows: translate applies only without Wayland and without the toolkit's
    // input-source UI. Map applies in every row where it is supported. Legacy applies only in the
    // one row with the UI off Wayland and map unsupported.
    const Case cases[] = {
        {"translate", false, false, true, true},  {"translate", false, true, true, false},
        {"map", false, true, true, true},         {"legacy", false, true, true, false},
        {"legacy", false, true, false, true},     {"translate", true, false, true, false},
        {"map", true, false, true, true},         {"legacy", true, true, false, false},
    };
    for (const auto& c : cases) {
        // The trace is built from the flags, so a failing row names its inputs.
        SCOPED_TRACE(std::string(c.mode) + (c.wayland ? " wayland" : "") + (c.inputSourceUi ? " ui" : "") +
                     (c.mapSupported ? " map" : ""));
        EXPECT_EQ(keyboardModeApplies(QString::fromLatin1(c.mode), c.wayland, c.inputSourceUi, c.mapSupported), c.want);
    }
}
