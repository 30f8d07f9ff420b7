// Themes, the stored preference and changes of theme per window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "common/theme.h"
#include "common/window_context.h"
#include "engine_overrides.h"
#include "generated_bridge/talvoren_impl.h"
#include "native/system_theme.h"
#include "qt_printers.h"
#include "standin_window.h"
#include "wait_for.h"

using testsupport::EngineOverrides;
using testsupport::waitForTask;

namespace {

class FakeSystemTheme final : public SystemThemeSource {
public:
    bool isDark() const override { return dark; }
    void set(bool d)
    {
        dark = d;
        Q_EMIT changed();
    }
    bool dark = false;
};

// A window whose theme calls are recorded.
struct ThemedWindow : testsupport::StandInWindow {
    explicit ThemedWindow(const QByteArray& scenario = "{}", std::optional<DesktopType> type = DesktopType::main)
        : StandInWindow(scenario, [](EngineOverrides& o) {
            o.watch("main_set_local_option");
            o.watch("main_change_theme");
        })
    {
        ctx.launch().currentDesktopType = type;
        ctx.attach(&top);
        ctx.theme().setSystemThemeSource(&system);
    }
    QStringList stored() const
    {
        QStringList out;
        for (const auto& call : overrides.calls("main_set_local_option")) {
            if (call.at(0) == "theme") {
                out << QString::fromStdString(call.at(1));
            }
        }
        return out;
    }
    QStringList told() const
    {
        QStringList out;
        for (const auto& call : overrides.calls("main_change_theme")) {
            out << QString::fromStdString(call.at(0));
        }
        return out;
    }
    FakeSystemTheme system;
    QWidget top;
};

} // namespace

// Only the exact lowercase strings "light" and "dark" fix the preference; anything else, including
// "", "Dark" and "blue", reads as system, and the current mode then follows the fake source. For
// example, "blue" with systemDark true gives preference system and current dark.
TEST(Theme, StoredPreferenceReadsLightDarkOrSystem)
{
    struct Case {
        const char* stored;
        ThemeMode preference;
        bool systemDark;
        ThemeMode current;
    };
    const Case cases[] = {
        {"light", ThemeMode::light, true, ThemeMode::light},
        {"dark", ThemeMode::dark, false, ThemeMode::dark},
        {"", ThemeMode::system, true, ThemeMode::dark},
        {"system", ThemeMode::system, false, ThemeMode::light},
        {"Dark", ThemeMode::system, false, ThemeMode::light},
        {"blue", ThemeMode::system, true, ThemeMode::dark},
    };
    ThemedWindow w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The write goes through the engine and is awaited, so the reads below see the new stored
        // value.
        waitForTask(w.engine().mainSetLocalOption(QStringLiteral("theme"), QString::fromLatin1(c.stored)));
        // Writing the field directly sends no changed signal; currentThemeMode still follows it,
        // because the source is read when asked.
        w.system.dark = c.systemDark;
        EXPECT_EQ(MyTheme::getThemeModePreference(w.ctx), c.preference);
        EXPECT_EQ(MyTheme::currentThemeMode(w.ctx), c.current);
    }
}

TEST(Theme, MainWindowStoresTheModeAndTellsTheEngine)
{
    struct Case {
        const char* name;
        QByteArray scenario;
        ThemeMode mode;
        const char* stored;
        const char* told;
        bool dark;
    };
    // In system mode, an ordinary build stores "" while a custom client stores "system"; the
    // engine is told "system" in both. The dark column is true for system because the fake source
    // is set dark before each change.
    const Case cases[] = {
        {"dark", "{}", ThemeMode::dark, "dark", "dark", true},
        {"light", "{}", ThemeMode::light, "light", "light", false},
        {"system in an ordinary build", R"({"flags": {"custom_client": false}})", ThemeMode::system, "", "system", true},
        {"system in a custom client", R"({"flags": {"custom_client": true}})", ThemeMode::system, "system", "system",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThemedWindow w(c.scenario);
        w.system.dark = true;
        // Awaiting the change means both engine calls are recorded before the checks that follow.
        waitForTask(MyTheme::changeDarkMode(w.ctx, c.mode));
        // One change gives exactly one stored value and one engine notice, never repeats.
        EXPECT_EQ(w.stored(), QStringList{QString::fromLatin1(c.stored)});
        EXPECT_EQ(w.told(), QStringList{QString::fromLatin1(c.told)});
        EXPECT_EQ(w.ctx.theme().mode(), c.mode);
        EXPECT_EQ(w.ctx.theme().isDark(), c.dark);
        // The attached top-level widget's own palette takes the background of the resulting light
        // or dark colour set.
        EXPECT_EQ(w.top.palette().color(QPalette::Window), MyTheme::colors(c.dark).background);
    }
}

// Windows of type remote or cm, and windows with no desktop type at all, apply the mode locally
// but neither store it nor tell the engine.
TEST(Theme, OtherWindowsOnlyApplyTheMode)
{
    for (const std::optional<DesktopType> type : {std::optional(DesktopType::remote), std::optional(DesktopType::cm),
                                                  std::optional<DesktopType>()}) {
        ThemedWindow w("{}", type);
        waitForTask(MyTheme::changeDarkMode(w.ctx, ThemeMode::dark));
        EXPECT_TRUE(w.stored().isEmpty());
        EXPECT_TRUE(w.told().isEmpty());
        EXPECT_TRUE(w.ctx.theme().isDark());
    }
}

TEST(Theme, EachWindowCarriesItsOwnPaletteAndTheApplicationKeepsItsOwn)
{
    // Two windows of one process; setting a mode asks the engine nothing.
    struct Plain {
        Plain()
        {
            ctx.attach(&top);
            ctx.theme().setSystemThemeSource(&system);
        }
        WindowContext ctx{0, QStringLiteral("main")};
        FakeSystemTheme system;
        QWidget top;
    };
    // The application palette is captured before any window changes mode, so the last check shows
    // that per-window themes leave it untouched.
    const QColor appWindow = QApplication::palette().color(QPalette::Window);
    Plain dark;
    Plain light;
    dark.ctx.theme().setMode(ThemeMode::dark);
    light.ctx.theme().setMode(ThemeMode::light);
    QWidget child(&dark.top);
    // As the child is drawn: once the window's style sheet has reached it.
    child.ensurePolished();
    EXPECT_EQ(child.palette().color(QPalette::Window), QColor::fromRgba(0xFF18191E));
    EXPECT_EQ(light.top.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), appWindow);
    // tabbar() and color() answer from the theme of the window the widget belongs to, so the child
    // gets the dark tabbar.
    EXPECT_EQ(MyTheme::tabbar(&child), TabbarTheme::dark());
    EXPECT_EQ(MyTheme::color(&light.top), ColorThemeExtension::light());
    // A widget with no attached window falls back to the light extension.
    QWidget outside;
    EXPECT_EQ(MyTheme::color(&outside), ColorThemeExtension::light());

    // A window in system mode follows the system's setting; one with a fixed mode does not.
    QList<bool> changes;
    QObject::connect(&dark.ctx.theme(), &WindowTheme::changed, [&](bool d) { changes << d; });
    // Switching to system while the fake reads light emits changed(false); the next set(true)
    // emits changed(true), giving {false, true}. The light window keeps its fixed mode even though
    // its own source turns dark.
    dark.ctx.theme().setMode(ThemeMode::system);
    dark.system.set(true);
    light.system.set(true);
    EXPECT_EQ(changes, (QList<bool>{false, true}));
    EXPECT_FALSE(light.ctx.theme().isDark());
}

TEST(Theme, LerpGivesEitherEndAndKeepsItsOwnWithoutAnother)
{
    const ColorThemeExtension& l = ColorThemeExtension::light();
    const ColorThemeExtension& d = ColorThemeExtension::dark();
    // At t=0 the result equals the receiver and at t=1 it equals the other; with a null other the
    // receiver comes back unchanged for any t.
    EXPECT_EQ(l.lerp(&d, 0.0), l);
    EXPECT_EQ(l.lerp(&d, 1.0), d);
    EXPECT_EQ(d.lerp(nullptr, 0.5), d);
    const ColorThemeExtension mid = l.lerp(&d, 0.5);
    // At the midpoint only two blended fields are pinned; the end cases cover the whole struct.
    EXPECT_EQ(mid.border, QColor(0x90, 0x90, 0x90));
    EXPECT_EQ(mid.toastBackground.alpha(), 153);

    const TabbarTheme& tl = TabbarTheme::light();
    const TabbarTheme& td = TabbarTheme::dark();
    EXPECT_EQ(tl.lerp(&td, 0.0), tl);
    EXPECT_EQ(tl.lerp(&td, 1.0), td);
    EXPECT_EQ(tl.lerp(nullptr, 0.3), tl);
}

TEST(Theme, DialogPaddingsLeaveLessBelowContentWithActions)
{
    // Content keeps 20 below it when actions follow and 24 otherwise. The title has no bottom
    // padding and the actions have no top padding, with 24 on the sides of each.
    EXPECT_EQ(MyTheme::dialogContentPadding(true).bottom(), 20);
    EXPECT_EQ(MyTheme::dialogContentPadding(false).bottom(), 24);
    EXPECT_EQ(MyTheme::dialogTitlePadding(), QMargins(24, 24, 24, 0));
    EXPECT_EQ(MyTheme::dialogActionsPadding(), QMargins(24, 0, 24, 20));
    EXPECT_EQ(MyTheme::dialogButtonPadding().left(), 24);
}
