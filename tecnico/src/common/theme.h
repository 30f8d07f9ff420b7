// The application's light and dark themes, the theme-mode preference and the per-window
// theme in force. Each window carries its own palette and style sheet on its top-level widget,
// never the application's, so every window changes theme exactly when it is told to.
#pragma once

#include <QColor>
#include <QMargins>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;
class SystemThemeSource;
class WindowContext;

enum class ThemeMode { light, dark, system };

// "light", "dark", "system".
QString themeModeName(ThemeMode mode);

// The application's colour set of one theme.
struct ColorThemeExtension {
    QColor border;
    QColor controlBorder;
    QColor toolbarBorder;
    QColor highlight;
    QColor dragIndicator;
    QColor shadow;
    QColor errorBannerBackground;
    QColor currentUser;
    QColor toastBackground;
    QColor toastText;
    QColor divider;

    static const ColorThemeExtension& light();
    static const ColorThemeExtension& dark();
    // Each colour between this set's and the other's at t; this set when there is no other.
    ColorThemeExtension lerp(const ColorThemeExtension* other, double t) const;
    bool operator==(const ColorThemeExtension&) const = default;
};

// The tab bar's colour set of one theme.
struct TabbarTheme {
    QColor selectedTabIconColor;
    QColor unselectedTabIconColor;
    QColor selectedTextColor;
    QColor unselectedTextColor;
    QColor selectedIconColor;
    QColor unselectedIconColor;
    QColor dividerColor;
    QColor hoverColor;
    QColor closeHoverColor;
    QColor selectedTabBackgroundColor;

    static const TabbarTheme& light();
    static const TabbarTheme& dark();
    TabbarTheme lerp(const TabbarTheme* other, double t) const;
    bool operator==(const TabbarTheme&) const = default;
};

// The colours of one theme that pages and painted controls read directly.
struct ThemeColors {
    QColor background;
    QColor hover;
    QColor card;
    QColor text;
    QColor primary;
    QColor accent;
};

// What a text says beside its words; the window's style sheet gives each role the colour of
// the theme in force, so a change of theme reaches every widget that took one.
enum class TextRole {
    // Less important text: counts, empty-list notes, small print.
    secondary,
    // What stands in for a value not given yet (the theme's hint colour).
    hint,
    // The name over a value it introduces: the title colour at half opacity.
    caption,
    // A label of a control that does not react now.
    disabled,
    // Error lines and failure texts.
    error,
    // Amber: a warning that lets the user go on.
    warning,
    // Green: a check that passed.
    success,
    // A link to a web page.
    link,
};

// A widget's text in the role's colour (a dynamic property the window's style sheet matches).
void setTextRole(QWidget* widget, TextRole role);
// Back to the text colour of its kind.
void clearTextRole(QWidget* widget);

// What a widget's background is; like text roles, the window's style sheet colours it. The
// widget's own style sheet may add shape (radius) but no colour.
enum class SurfaceRole {
    background,
    card,
    // The card colour inside a 1 px side in the theme's border colour.
    outlinedCard,
    errorBanner,
    // A dialog's frame: the page colour inside a 1 px side in the card colour.
    dialog,
    // The session toolbar's row and its show/hide bar: the theme's menu-bar colour inside a 1 px
    // side in the theme's border colour.
    menuBar,
};

void setSurfaceRole(QWidget* widget, SurfaceRole role);

// A label built into a tab of the tab bar, in the bar's text colour of the selected tab or of the
// others; like text roles, the window's style sheet colours it, so a change of theme reaches it.
void setTabLabelSelected(QWidget* label, bool selected);

// Runs `apply` with whether the window's theme is dark, now and whenever it changes, for as long
// as `owner` lives. A widget built before it joins its window cannot read the theme from itself
// (it gets the light one), and one that paints with a colour it took must take it again.
void followWindowTheme(WindowContext& ctx, QObject* owner, std::function<void(bool dark)> apply);

class MyTheme final {
public:
    MyTheme() = delete;

    static const ThemeColors& colors(bool dark);
    static QPalette palette(bool dark);
    static QString styleSheet(bool dark);

    // The sets of the theme in force for a widget (its window's); light outside any window.
    static bool isDark(const QWidget* widget);
    static const ColorThemeExtension& color(const QWidget* widget);
    static const TabbarTheme& tabbar(const QWidget* widget);
    static const ThemeColors& colors(const QWidget* widget) { return colors(isDark(widget)); }

    // The stored local option "theme": "light", "dark", anything else the system's choice.
    static ThemeMode getThemeModePreference(WindowContext& ctx);
    // The preference, with the system's choice resolved to light or dark.
    static ThemeMode currentThemeMode(WindowContext& ctx);
    // Applies the mode to the window; the main window also stores it and tells the engine,
    // which passes it on to the other windows.
    static QCoro::Task<void> changeDarkMode(WindowContext& ctx, ThemeMode mode);

    static QColor textRoleColor(TextRole role, bool dark);
    static QMargins dialogTitlePadding() { return {24, 24, 24, 0}; }
    static QMargins dialogContentPadding(bool hasActions) { return {24, 24, 24, hasActions ? 20 : 24}; }
    static QMargins dialogActionsPadding() { return {24, 0, 24, 20}; }
    static QMargins dialogButtonPadding() { return {24, 0, 0, 0}; }
};

// The theme of one window: the mode its application runs with and the system setting it
// follows in system mode. Owned by the window's context.
class WindowTheme final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowTheme)

public:
    explicit WindowTheme(WindowContext& ctx, QObject* parent = nullptr);

    ThemeMode mode() const { return m_mode; }
    bool isDark() const;
    // Applies the mode to the window's top-level widget (palette and style sheet).
    void setMode(ThemeMode mode);
    // Puts the current theme on the top-level widget again (after it was attached).
    void apply();

    SystemThemeSource& system() const;
    // Tests give the window a source they control; the platform's otherwise.
    void setSystemThemeSource(SystemThemeSource* source);

Q_SIGNALS:
    void changed(bool dark);
    // The system's light or dark setting changed.
    void systemChanged(bool dark);

private:
    WindowContext& m_ctx;
    ThemeMode m_mode = ThemeMode::light;
    QPointer<SystemThemeSource> m_system;
    QMetaObject::Connection m_systemConnection;
    bool m_appliedDark = false;
    bool m_applied = false;
};
