// The window's view of "keyboard-shortcuts": the cache and the two switches, on the stand-in.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "common/shortcut_display.h"
#include "models/key_modifiers.h"
#include "models/shortcut_settings.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "wait_for.h"

namespace {

using testsupport::waitForTask;

// defaults is what the engine answers for the platform's default bindings, and a test may change
// it before calling. The watched calls are logged so writes() can check what was stored and
// reloaded.
struct SettingsFixture : ::testing::Test {
    std::string defaults =
        R"([{"action":"switch_tab_next","key":"tab","mods":["primary"]},{"action":"reset_canvas","key":"digit0","mods":["primary"]}])";
    // The answer lambda reads defaults when it is called, so a change made inside a test takes
    // effect.
    testsupport::StandInWindow w{"{}", [this](testsupport::EngineOverrides& o) {
        o.answer("main_get_default_keyboard_shortcuts", [this](const auto&) { return dz::Value(defaults); });
        o.watch("main_get_local_option");
        o.watch("main_set_local_option");
        o.watch("main_reload_keyboard_shortcuts");
    }};

    // Each test starts with empty stores, so options set by an earlier test cannot leak in.
    void SetUp() override { testsupport::StandIn::resetWithEmptyStores(); }

    void storeText(const QString& text)
    {
        // The call log is cleared after this direct write, so writes() later sees only the calls
        // made by the code under test.
        waitForTask(w.engine().mainSetLocalOption(QStringLiteral("keyboard-shortcuts"), text));
        w.overrides.clearCalls();
    }
    QJsonObject stored() const
    {
        return QJsonDocument::fromJson(w.ctx.engine().mainGetLocalOption("keyboard-shortcuts").toUtf8()).object();
    }
    // The engine calls that wrote and reloaded, in order.
    std::vector<std::string> writes() const
    {
        std::vector<std::string> out;
        for (const auto& [fn, args] : w.overrides.log()) {
            // Reads of the option are watched too but left out here, so only writes and reloads
            // are compared.
            if (fn == "main_set_local_option" || fn == "main_reload_keyboard_shortcuts") {
                out.push_back(fn);
            }
        }
        return out;
    }
};

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

TEST_F(SettingsFixture, EnablingWithoutBindingsSeedsThePlatformDefaultsAndDisablingKeepsThem)
{
    // Of the two defaults only switch_tab_next is stored, because reset_canvas is never seeded.
    // Exactly one write is followed by one reload.
    waitForTask(ShortcutSettings::setEnabled(w.ctx, true));
    EXPECT_EQ(stored(), json(R"({"enabled":true,"bindings":[{"action":"switch_tab_next","key":"tab","mods":["primary"]}]})"));
    EXPECT_EQ(writes(), (std::vector<std::string>{"main_set_local_option", "main_reload_keyboard_shortcuts"}));
    EXPECT_TRUE(ShortcutSettings::isEnabled(w.ctx));

    storeText(R"({"enabled":true,"note":"mine","bindings":[{"action":"refresh","key":"f5","mods":["meta"]},{"action":"refresh","key":"f5","mods":["primary"]}]})");
    // Disabling rewrites enabled and keeps the unknown note member. Of the two refresh bindings,
    // only the primary one remains.
    waitForTask(ShortcutSettings::setEnabled(w.ctx, false));
    EXPECT_EQ(stored(), json(R"({"enabled":false,"note":"mine","bindings":[{"action":"refresh","key":"f5","mods":["primary"]}]})"));
    EXPECT_FALSE(ShortcutSettings::isEnabled(w.ctx));
}

TEST_F(SettingsFixture, PresentBindingsAreNeverSeededAgain)
{
    // An empty list and a null both count as present bindings. Null is written back as [], and no
    // defaults are added.
    for (const char* text : {R"({"bindings":[]})", R"({"bindings":null})"}) {
        SCOPED_TRACE(text);
        storeText(QString::fromUtf8(text));
        waitForTask(ShortcutSettings::setEnabled(w.ctx, true));
        EXPECT_EQ(stored(), json(R"({"enabled":true,"bindings":[]})"));
    }
    // Disabling a never-configured setting adds no bindings.
    storeText(QString());
    // Empty text gets only enabled:false written, with no bindings member.
    waitForTask(ShortcutSettings::setEnabled(w.ctx, false));
    EXPECT_EQ(stored(), json(R"({"enabled":false})"));
}

TEST_F(SettingsFixture, DefaultsThatAreNoListFailBeforeAnythingIsStored)
{
    // A default answer that is not a list throws before any write or reload.
    defaults = R"({"action":"refresh"})";
    EXPECT_THROW(waitForTask(ShortcutSettings::setEnabled(w.ctx, true)), std::runtime_error);
    EXPECT_TRUE(writes().empty());
}

TEST_F(SettingsFixture, ANonObjectSettingReadsAsOffAndIsReplacedByPassThrough)
{
    // A top-level list reads as off for both switches. Setting pass-through replaces it with an
    // object holding only pass_through.
    storeText(QStringLiteral("[1,2]"));
    EXPECT_FALSE(ShortcutSettings::isEnabled(w.ctx));
    EXPECT_FALSE(ShortcutSettings::isPassThrough(w.ctx));
    waitForTask(ShortcutSettings::setPassThrough(w.ctx, true));
    EXPECT_EQ(stored(), json(R"({"pass_through":true})"));
    EXPECT_TRUE(ShortcutSettings::isPassThrough(w.ctx));
    EXPECT_EQ(writes(), (std::vector<std::string>{"main_set_local_option", "main_reload_keyboard_shortcuts"}));
}

TEST_F(SettingsFixture, TheCacheParsesAgainOnlyWhenTheTextChanges)
{
    storeText(R"({"enabled":true,"bindings":[{"action":"reset_canvas","key":"digit0","mods":["primary"]},{"action":"refresh","key":"f5","mods":["primary"]}]})");
    const ShortcutConfig first = ShortcutSettings::config(w.ctx);
    EXPECT_EQ(first.bindings().size(), 2);
    // The raw config keeps both bindings, while config(ctx, true) is the filtered copy.
    EXPECT_EQ(ShortcutSettings::config(w.ctx, true).bindings().size(), 1) << "the platform's copy drops reset_canvas";
    // The same text: the same parsed bindings (shared, not parsed again).
    EXPECT_TRUE(ShortcutSettings::config(w.ctx).bindings().isSharedWith(first.bindings()));
    storeText(R"({"enabled":false})");
    EXPECT_FALSE(ShortcutSettings::config(w.ctx).enabled());
    // Once enabled is false, the filtered copy has no bindings.
    EXPECT_TRUE(ShortcutSettings::config(w.ctx, true).bindings().isEmpty());
}

TEST_F(SettingsFixture, FormatForShowsTheFirstBindingOnlyWhileShortcutsAreOnUnlessAskedNotTo)
{
    const char* bindings = R"([{"action":"refresh","mods":["shift","primary"],"key":"digit7"},
                               {"action":"refresh","mods":["alt"],"key":"f1"},
                               {"action":"screenshot","mods":["alt"],"key":"page_down"},
                               {"action":"toggle_chat","mods":["meta"],"key":"c"}])";
    struct Case {
        const char* name;
        QString option;
        const char* action;
        std::optional<QString> required;
        std::optional<QString> shownAnyway;
    };
    // Prepends the given members to the shared bindings list.
    const auto with = [bindings](const char* members) {
        return QStringLiteral(R"({%1"bindings":%2})").arg(QString::fromLatin1(members), QString::fromLatin1(bindings));
    };
    // By default a binding is shown only when enabled is the boolean true and pass_through is not
    // set, while false as the third argument shows it anyway. The first binding of the action is
    // formatted, for example Ctrl+Shift+7 and Alt+PgDn. An empty, broken or list option shows
    // nothing either way.
    const Case cases[] = {
        {"on: the first binding of the action", with(R"("enabled":true,)"), "refresh", QStringLiteral("Ctrl+Shift+7"),
         QStringLiteral("Ctrl+Shift+7")},
        {"on: another action", with(R"("enabled":true,)"), "screenshot", QStringLiteral("Alt+PgDn"), QStringLiteral("Alt+PgDn")},
        {"a malformed binding is no binding", with(R"("enabled":true,)"), "toggle_chat", std::nullopt, std::nullopt},
        {"unbound", with(R"("enabled":true,)"), "close_tab", std::nullopt, std::nullopt},
        {"off", with(R"("enabled":false,)"), "refresh", std::nullopt, QStringLiteral("Ctrl+Shift+7")},
        {"enabled as text", with(R"("enabled":"true",)"), "refresh", std::nullopt, QStringLiteral("Ctrl+Shift+7")},
        {"passed through", with(R"("enabled":true,"pass_through":true,)"), "refresh", std::nullopt,
         QStringLiteral("Ctrl+Shift+7")},
        {"empty option", QString(), "refresh", std::nullopt, std::nullopt},
        {"broken option", QStringLiteral("{"), "refresh", std::nullopt, std::nullopt},
        {"a list", QStringLiteral("[]"), "refresh", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeText(c.option);
        EXPECT_EQ(ShortcutDisplay::formatFor(w.ctx, QString::fromLatin1(c.action)), c.required);
        EXPECT_EQ(ShortcutDisplay::formatFor(w.ctx, QString::fromLatin1(c.action), false), c.shownAnyway);
    }
    // A changed text replaces the decoded one at once.
    storeText(with(R"("enabled":true,)"));
    // The decoded config follows the stored text, so each new text changes the next result at
    // once.
    EXPECT_EQ(ShortcutDisplay::formatFor(w.ctx, "refresh"), QStringLiteral("Ctrl+Shift+7"));
    storeText(QStringLiteral(R"({"enabled":true,"bindings":[{"action":"refresh","mods":["ctrl"],"key":"a"}]})"));
    EXPECT_EQ(ShortcutDisplay::formatFor(w.ctx, "refresh"), QStringLiteral("Ctrl+A"));
}

TEST(StandInShortcutDefaults, EverySeededBindingFiresThroughTheSessionsMatcher)
{
    testsupport::StandIn::resetWithEmptyStores();
    testsupport::StandInWindow w;
    // Enables from empty stores with the window's own defaults, then takes the filtered config
    // that the matcher uses.
    waitForTask(ShortcutSettings::setEnabled(w.ctx, true));
    const ShortcutConfig active = ShortcutSettings::config(w.ctx, true);

    using namespace hid;
    constexpr PhysicalKey kTab = 0x7002B;
    constexpr PhysicalKey kF = 0x70009;
    constexpr PhysicalKey kArrowRight = 0x7004F;
    struct Case {
        const char* action;
        PhysicalKey key;
        QSet<PhysicalKey> held;
    };
    // Each case gives the key and the modifiers that must be held to reach the action.
    const Case cases[] = {
        {"toggle_fullscreen", kF, {kControlLeft, kShiftLeft}},
        {"switch_tab_next", kTab, {kControlLeft}},
        {"switch_tab_prev", kTab, {kControlLeft, kShiftLeft}},
        {"switch_display_next", kArrowRight, {kControlLeft, kAltLeft}},
    };
    QStringList seeded;
    // The seeded actions are collected in stored order, so they can be compared with the order of
    // the cases.
    for (const QJsonObject& b : active.bindings()) {
        seeded << b.value("action").toString();
    }
    QStringList expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        expected << QString::fromLatin1(c.action);
        // The held set passed here contains only the modifiers, not the key itself.
        const auto got = matchUiShortcut(active, false, c.key, HardwareKeyboardState{c.held, false});
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, QString::fromLatin1(c.action));
    }
    // Every seeded binding is one of them: "reset_canvas", which the engine lists, is never seeded.
    EXPECT_EQ(seeded, expected);
}
