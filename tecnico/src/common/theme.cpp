/*
 * Builds the light and dark colour sets, palettes and one style sheet per darkness, and applies
 * them to a window through its WindowTheme. WindowTheme resolves darkness from its mode and a
 * system theme source. On each apply it resets the top-level widget's palette and style sheet, but
 * it emits changed only the first time and when darkness flips. Widgets opt into colours by
 * setting the dynamic properties textRole, surfaceRole or tabLabel, which the style sheet's
 * attribute selectors match. Setting such a property must be followed by a repolish. An
 * application-wide event filter, installed at the first apply, reaches popups and text fields that
 * the window's palette misses.
 */
#include "common/theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>
#include <QWidget>

#include "common/fixed_colors.h"
#include "common/options.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "native/system_theme.h"

namespace {

// QColor::fromRgba reads the top byte as alpha, so every constant passed here carries its own
// alpha; 0xFF… is opaque.
QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

// A colour at an opacity the way the themes give it: alpha = round(opacity × 255).
QColor withOpacity(quint32 rgb, double opacity)
{
    // The OR makes the colour opaque before the alpha is replaced; 0.87 gives qRound(221.85) =
    // 222, 0.6 gives 153 and 0.26 gives 66.
    QColor c = argb(0xFF000000 | rgb);
    c.setAlpha(qRound(opacity * 255));
    return c;
}

// Bare RGB without an alpha byte, meant for withOpacity; passed straight to argb they would give
// alpha 0, fully transparent.
constexpr quint32 kBlack = 0x000000;
constexpr quint32 kWhite = 0xFFFFFF;

// Each channel, alpha included, is x + (y − x) × t truncated toward zero and clamped to 0–255, so
// t outside 0–1 stops at the ends; 0 to 255 at t = 0.5 gives 127.
QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    auto channel = [t](int x, int y) { return std::clamp(static_cast<int>(x + (y - x) * t), 0, 255); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()),
                  channel(a.alpha(), b.alpha()));
}

// Alpha is written on the same 0–255 integer scale as the other channels; withOpacity(kBlack,
// 0.87) becomes "rgba(0,0,0,222)".
QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Dynamic property name matched by the style sheet's *[textRole="…"] rules; the strings from
// roleName must equal the ones those rules are built with.
constexpr const char* kTextRole = "textRole";

// error, and any value outside the listed cases, falls through to "error".
QString roleName(TextRole role)
{
    switch (role) {
    case TextRole::secondary:
        return QStringLiteral("secondary");
    case TextRole::hint:
        return QStringLiteral("hint");
    case TextRole::caption:
        return QStringLiteral("caption");
    case TextRole::disabled:
        return QStringLiteral("disabled");
    case TextRole::warning:
        return QStringLiteral("warning");
    case TextRole::success:
        return QStringLiteral("success");
    case TextRole::link:
        return QStringLiteral("link");
    case TextRole::error:
        break;
    }
    return QStringLiteral("error");
}

// Property names for the surface-role and tab-label rules in styleSheet.
constexpr const char* kSurfaceRole = "surfaceRole";
constexpr const char* kTabLabel = "tabLabel";

// errorBanner, and any value outside the listed cases, maps to "errorBanner".
QString roleName(SurfaceRole role)
{
    switch (role) {
    case SurfaceRole::background:
        return QStringLiteral("background");
    case SurfaceRole::card:
        return QStringLiteral("card");
    case SurfaceRole::outlinedCard:
        return QStringLiteral("outlinedCard");
    case SurfaceRole::dialog:
        return QStringLiteral("dialog");
    case SurfaceRole::menuBar:
        return QStringLiteral("menuBar");
    case SurfaceRole::errorBanner:
        break;
    }
    return QStringLiteral("errorBanner");
}

// Where the window's palette does not reach by itself. A style sheet's text colour also gives
// the fields' hints, at half its opacity, over the palette's hint colour: every field is given the
// theme's hint again after a palette change. A popup (a drop-down's list, a menu made as a window)
// is a window of its own, which Qt gives the application's palette, not its window's: it is given
// its window's palette each time it shows.
class ThemeGaps final : public QObject {
public:
    using QObject::QObject;

    // Always returns false, so every event still reaches its target; the filter only adjusts
    // palettes on the way.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* popup = static_cast<QWidget*>(watched);
            // Only popups with a parent inside a window that has a WindowContext are recoloured;
            // other popups keep the application palette.
            if (popup->windowType() == Qt::Popup && popup->parentWidget() && WindowContext::of(popup)) {
                popup->setPalette(MyTheme::palette(MyTheme::isDark(popup)));
            }
        }
        // Polish covers a field's first styling and PaletteChange covers every later palette
        // reset, including the one WindowTheme::apply makes on the top level.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::Polish) {
            if (qobject_cast<QLineEdit*>(watched) || qobject_cast<QPlainTextEdit*>(watched) ||
                qobject_cast<QTextEdit*>(watched)) {
                auto* field = static_cast<QWidget*>(watched);
                const QColor hint = MyTheme::textRoleColor(TextRole::hint, MyTheme::isDark(field));
                // setPalette sends another PaletteChange back into this filter; the equality test
                // ends that round after one pass.
                if (field->palette().color(QPalette::PlaceholderText) != hint) {
                    QPalette p = field->palette();
                    p.setColor(QPalette::PlaceholderText, hint);
                    field->setPalette(p);
                }
            }
        }
        return false;
    }
};

// The filter is created once and parented to the application, which deletes it; called before a
// QApplication exists, it does nothing and tries again on the next call.
void fillThemeGaps()
{
    static ThemeGaps* filter = nullptr;
    if (!filter && qApp) {
        filter = new ThemeGaps(qApp);
        qApp->installEventFilter(filter);
    }
}

// Qt style sheets do not re-evaluate attribute selectors when a dynamic property changes; unpolish
// and polish make the style read the new value.
void repolish(QWidget* widget)
{
    if (widget->style()) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
    widget->update();
}

} // namespace

void setTextRole(QWidget* widget, TextRole role)
{
    const QString name = roleName(role);
    // Skips the repolish when the role is already set, because a repolish restyles the widget.
    if (widget->property(kTextRole).toString() == name) {
        return;
    }
    widget->setProperty(kTextRole, name);
    repolish(widget);
}

void setSurfaceRole(QWidget* widget, SurfaceRole role)
{
    // A plain QWidget paints a style sheet's background-color only with WA_StyledBackground set.
    // This setter repolishes on every call, with no equality check.
    widget->setAttribute(Qt::WA_StyledBackground, true);
    widget->setProperty(kSurfaceRole, roleName(role));
    repolish(widget);
}

void setTabLabelSelected(QWidget* label, bool selected)
{
    // The two states match the QLabel[tabLabel="selected"] and QLabel[tabLabel="other"] rules in
    // styleSheet.
    const QLatin1String state = selected ? QLatin1String("selected") : QLatin1String("other");
    if (label->property(kTabLabel).toString() == state) {
        return;
    }
    label->setProperty(kTabLabel, QString(state));
    repolish(label);
}

void clearTextRole(QWidget* widget)
{
    // An invalid property means no role was ever set, so there is nothing to undo or repolish.
    if (!widget->property(kTextRole).isValid()) {
        return;
    }
    // Setting an empty QVariant removes the dynamic property, so the widget falls back to the
    // colour rules for its kind.
    widget->setProperty(kTextRole, QVariant());
    repolish(widget);
}

// apply runs at once with the current darkness, then on each changed signal until the owner is
// destroyed. If this is called before the window's first apply, apply runs twice with the same
// value, because the first apply always emits.
void followWindowTheme(WindowContext& ctx, QObject* owner, std::function<void(bool dark)> apply)
{
    apply(ctx.theme().isDark());
    QObject::connect(&ctx.theme(), &WindowTheme::changed, owner, std::move(apply));
}

QString themeModeName(ThemeMode mode)
{
    // system, and any value outside the listed cases, maps to "system".
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

// Positional initialisers follow the field order that lerp lists, from border through divider,
// eleven colours. A new field must be inserted at the same place in both sets.
const ColorThemeExtension& ColorThemeExtension::light()
{
    static const ColorThemeExtension set{
        argb(0xFFCCCCCC),         argb(0xFFBBBBBB),        withOpacity(kBlack, 0.26), argb(0xFFE5E5E5),
        argb(0xFF424242),         argb(0xFF000000),        argb(0xFFFDEEEB),          argb(0xFF4CAF50),
        withOpacity(kBlack, 0.6), argb(0xFFFFFFFF),        withOpacity(kBlack, 0.38),
    };
    return set;
}

const ColorThemeExtension& ColorThemeExtension::dark()
{
    static const ColorThemeExtension set{
        argb(0xFF555555),         argb(0xFFE5E5E5),        withOpacity(kWhite, 0.24), argb(0xFF3F3F3F),
        argb(0xFF9E9E9E),         argb(0xFF9E9E9E),        argb(0xFF470F2D),          argb(0xFF4CAF50),
        withOpacity(kWhite, 0.6), argb(0xFF000000),        withOpacity(kWhite, 0.38),
    };
    return set;
}

// With a null other this returns a copy of itself; t = 0 gives this set and t = 1 gives other's.
ColorThemeExtension ColorThemeExtension::lerp(const ColorThemeExtension* other, double t) const
{
    if (!other) {
        return *this;
    }
    return {
        lerpColor(border, other->border, t),
        lerpColor(controlBorder, other->controlBorder, t),
        lerpColor(toolbarBorder, other->toolbarBorder, t),
        lerpColor(highlight, other->highlight, t),
        lerpColor(dragIndicator, other->dragIndicator, t),
        lerpColor(shadow, other->shadow, t),
        lerpColor(errorBannerBackground, other->errorBannerBackground, t),
        lerpColor(currentUser, other->currentUser, t),
        lerpColor(toastBackground, other->toastBackground, t),
        lerpColor(toastText, other->toastText, t),
        lerpColor(divider, other->divider, t),
    };
}

// Ten colours in the order lerp lists, from selectedTabIconColor to selectedTabBackgroundColor;
// the dark set must keep the same order.
const TabbarTheme& TabbarTheme::light()
{
    static const TabbarTheme set{
        argb(0xFF0071FF), argb(0xFFA2CBF1), argb(0xFF000000), argb(0xFF707070), argb(0xFF1A1A1A),
        argb(0xFF606060), argb(0xFFEEEEEE), withOpacity(kWhite, 0.54), argb(0xFFFFFFFF), withOpacity(kWhite, 0.54),
    };
    return set;
}

const TabbarTheme& TabbarTheme::dark()
{
    static const TabbarTheme set{
        argb(0xFF0071FF), argb(0xFF1E4162), argb(0xFFFFFFFF), argb(0xFFC0C0C0), argb(0xFFC0C0C0),
        argb(0xFFFFFFFF), argb(0xFF404040), withOpacity(kBlack, 0.26), argb(0xFF000000), withOpacity(kBlack, 0.26),
    };
    return set;
}

TabbarTheme TabbarTheme::lerp(const TabbarTheme* other, double t) const
{
    if (!other) {
        return *this;
    }
    return {
        lerpColor(selectedTabIconColor, other->selectedTabIconColor, t),
        lerpColor(unselectedTabIconColor, other->unselectedTabIconColor, t),
        lerpColor(selectedTextColor, other->selectedTextColor, t),
        lerpColor(unselectedTextColor, other->unselectedTextColor, t),
        lerpColor(selectedIconColor, other->selectedIconColor, t),
        lerpColor(unselectedIconColor, other->unselectedIconColor, t),
        lerpColor(dividerColor, other->dividerColor, t),
        lerpColor(hoverColor, other->hoverColor, t),
        lerpColor(closeHoverColor, other->closeHoverColor, t),
        lerpColor(selectedTabBackgroundColor, other->selectedTabBackgroundColor, t),
    };
}

const ThemeColors& MyTheme::colors(bool dark)
{
    // Both sets are built once, on the first call, and returned by reference.
    static const ThemeColors light{argb(0xFFFFFFFF), argb(0xFFE0E0E0), argb(0xFFEFEFF2),
                                   withOpacity(kBlack, 0.87), argb(0xFF2196F3), argb(0xFF0071FF)};
    static const ThemeColors darkSet{argb(0xFF18191E), argb(0xFF2D2E35), argb(0xFF24252B),
                                     withOpacity(kWhite, 0.7), argb(0xFF2196F3), argb(0xFF0071FF)};
    return dark ? darkSet : light;
}

QPalette MyTheme::palette(bool dark)
{
    const ThemeColors& c = colors(dark);
    // Starts from a default QPalette, so any role not set here keeps Qt's default. Only the three
    // text roles get disabled-group colours.
    QPalette p;
    const QColor onSurface = dark ? argb(0xFFFFFFFF) : withOpacity(kBlack, 0.87);
    p.setColor(QPalette::Window, c.background);
    p.setColor(QPalette::WindowText, onSurface);
    p.setColor(QPalette::Base, c.card);
    p.setColor(QPalette::AlternateBase, dark ? argb(0xFF3F3F3F) : argb(0xFFE5E5E5));
    p.setColor(QPalette::Text, onSurface);
    p.setColor(QPalette::Button, c.card);
    p.setColor(QPalette::ButtonText, onSurface);
    p.setColor(QPalette::BrightText, textRoleColor(TextRole::error, dark));
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, dark ? argb(0xFF000000) : argb(0xFFFFFFFF));
    p.setColor(QPalette::ToolTipBase, dark ? argb(0xFFE0E0E0) : argb(0xFF616161));
    p.setColor(QPalette::ToolTipText, dark ? argb(0xFF000000) : argb(0xFFFFFFFF));
    // The same hint colour that ThemeGaps puts back on fields after a style sheet overrides it.
    p.setColor(QPalette::PlaceholderText, textRoleColor(TextRole::hint, dark));
    p.setColor(QPalette::Link, textRoleColor(TextRole::link, dark));
    p.setColor(QPalette::Disabled, QPalette::WindowText, dark ? withOpacity(kWhite, 0.38) : withOpacity(kBlack, 0.38));
    p.setColor(QPalette::Disabled, QPalette::Text, dark ? withOpacity(kWhite, 0.38) : withOpacity(kBlack, 0.38));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, dark ? withOpacity(kWhite, 0.38) : withOpacity(kBlack, 0.38));
    return p;
}

// Sizes in pixels, never points: the system's text-size setting leaves the application's text
// as it is.
QString MyTheme::styleSheet(bool dark)
{
    const ThemeColors& c = colors(dark);
    const QColor text = dark ? withOpacity(kWhite, 0.7) : withOpacity(kBlack, 0.87);
    const QColor strong = dark ? argb(0xFFFFFFFF) : withOpacity(kBlack, 0.87);
    const QColor thumb = argb(0xFF9E9E9E);
    const QColor thumbHover = dark ? argb(0xFFE0E0E0) : argb(0xFF616161);
    const QColor thumbPressed = dark ? argb(0xFFF5F5F5) : argb(0xFF212121);
    const QColor menuBorder = dark ? withOpacity(kWhite, 0.24) : argb(0xFFECECEC);
    const QColor menuBackground = dark ? argb(0xFF121212) : argb(0xFFFFFFFF);
    const QColor outlinedText = dark ? withOpacity(kWhite, 0.7) : withOpacity(kBlack, 0.87);
    const QColor outlinedBorder = dark ? withOpacity(kWhite, 0.12) : c.card;
    const QColor disabledBackground = dark ? withOpacity(kWhite, 0.1) : argb(0xFFE0E0E0);
    // Dark: the design's white at 70 %; light: the disabled text role, which stays readable on
    // the grey of a disabled button.
    const QColor disabledText = dark ? withOpacity(kWhite, 0.7) : textRoleColor(TextRole::disabled, dark);
    QString s;
    // The base rule for every widget; the later, more specific rules override its colour.
    s += QStringLiteral("QWidget { font-size: 14px; color: %1; }\n").arg(css(strong));
    // Style sheets take the place of the palette's window colour, so the surfaces name it.
    s += QStringLiteral("QWidget#shellWindow, QWidget#desktopTab, QWidget#serverPage, QStackedWidget#pageArea "
                        "{ background-color: %1; }\n")
             .arg(css(c.background));
    s += QStringLiteral("QLabel { color: %1; }\n").arg(css(text));
    s += QStringLiteral("QLabel[textStyle=\"titleLarge\"] { font-size: 19px; }\n"
                        "QLabel[textStyle=\"titleSmall\"] { font-size: 14px; }\n"
                        "QLabel[textStyle=\"bodySmall\"] { font-size: 12px; }\n");
    // The label colour is fixed and the same in both modes; only dark mode adds bold.
    s += QStringLiteral("QLabel[textStyle=\"labelLarge\"] { font-size: 16px; color: rgba(0,113,255,170);%1 }\n")
             .arg(dark ? QStringLiteral(" font-weight: bold;") : QString());
    s += QStringLiteral("QToolTip { font-size: 12px; color: %1; background: %2; border: none; padding: 4px; }\n")
             .arg(css(dark ? argb(0xFF000000) : argb(0xFFFFFFFF)), css(dark ? argb(0xFFE0E0E0) : argb(0xFF616161)));
    s += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox { background: %1; color: %2; "
                        "border: 1px solid %3; border-radius: 8px; padding: 4px 8px; }\n")
             .arg(css(c.card), css(strong), css(dark ? argb(0xFF555555) : argb(0xFFCCCCCC)));
    s += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1px solid %1; }\n")
             .arg(css(c.primary));
    s += QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; "
                        "padding: 6px 16px; }\n"
                        "QPushButton:disabled { background: %2; color: %3; }\n")
             .arg(css(c.accent), css(disabledBackground), css(disabledText));
    // The border is 0.5px in dark mode and 0px in light, so light outlined buttons show no border.
    s += QStringLiteral("QPushButton[buttonStyle=\"outlined\"] { background: %1; color: %2; border: %3 solid %4; }\n")
             .arg(css(c.card), css(outlinedText), dark ? QStringLiteral("0.5px") : QStringLiteral("0px"),
                  css(outlinedBorder));
    s += QStringLiteral("QPushButton[buttonStyle=\"text\"] { background: transparent; color: %1; border-radius: 18px; }\n")
             .arg(css(dark ? withOpacity(kWhite, 0.7) : c.accent));
    // Outlined in the theme's border, the label in the link colour (the console's second buttons).
    s += QStringLiteral("QPushButton[buttonStyle=\"accentOutlined\"] { background: transparent; color: %1; "
                        "border: 1px solid %2; }\n"
                        "QPushButton[buttonStyle=\"accentOutlined\"]:disabled { color: %3; }\n")
             .arg(css(textRoleColor(TextRole::link, dark)),
                  css(dark ? ColorThemeExtension::dark().border : ColorThemeExtension::light().border),
                  css(textRoleColor(TextRole::disabled, dark)));
    // Second buttons beside a filled one (the connection manager's "Cancel"): what lies behind
    // shows through a grey side, the label in the text's colour.
    s += QStringLiteral("QPushButton[buttonStyle=\"greyOutlined\"] { background: transparent; color: %1; "
                        "border: 1px solid %2; }\n")
             .arg(css(strong), css(argb(fixed_colors::kGrey500)));
    // Buttons drawn as text among texts (links, a menu's entries made of buttons): the text's
    // colour on what lies behind.
    s += QStringLiteral("QPushButton[buttonStyle=\"plain\"] { background: transparent; color: %1; border: none; }\n"
                        "QPushButton[buttonStyle=\"plain\"]:disabled { color: %2; }\n")
             .arg(css(strong), css(textRoleColor(TextRole::disabled, dark)));
    // Check boxes and radio buttons: an edge that stands out from the page (Fusion's is darker
    // than a dark page), filled with the accent when on.
    const QColor edge = dark ? withOpacity(kWhite, 0.7) : withOpacity(kBlack, 0.54);
    // Each indicator is 14px plus a 2px border on each side, 18px in all, so the radio button's
    // 9px radius makes a circle. The radial stops from 0.55 to 0.6 draw the inner dot.
    s += QStringLiteral("QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px; "
                        "border: 2px solid %1; background: transparent; }\n"
                        "QCheckBox::indicator { border-radius: 3px; }\n"
                        "QRadioButton::indicator { border-radius: 9px; }\n"
                        "QCheckBox::indicator:checked { background: %2; border-color: %2; image: url(:/assets/check.svg); }\n"
                        "QRadioButton::indicator:checked { border-color: %2; background: qradialgradient(cx: 0.5, "
                        "cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5, stop: 0 %2, stop: 0.55 %2, stop: 0.6 transparent); }\n"
                        "QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: %3; }\n"
                        "QCheckBox::indicator:checked:disabled { background: %3; }\n"
                        "QRadioButton::indicator:checked:disabled { background: qradialgradient(cx: 0.5, cy: 0.5, "
                        "radius: 0.5, fx: 0.5, fy: 0.5, stop: 0 %3, stop: 0.55 %3, stop: 0.6 transparent); }\n")
             .arg(css(edge), css(c.accent), css(textRoleColor(TextRole::disabled, dark)));
    s += QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 8px; padding: 4px 0px; }\n"
                        "QMenu::item { padding: 6px 16px; background: transparent; }\n"
                        "QMenu::item:selected { background: %3; }\n")
             .arg(css(menuBackground), css(menuBorder), css(c.hover));
    // Zero-sized add-line and sub-line remove the arrow buttons, leaving only the track and the
    // handle.
    s += QStringLiteral("QScrollBar:vertical { background: transparent; width: 14px; margin: 0px; }\n"
                        "QScrollBar:horizontal { background: transparent; height: 14px; margin: 0px; }\n"
                        "QScrollBar::handle:vertical { background: %1; min-height: 24px; margin: 4px; border-radius: 3px; }\n"
                        "QScrollBar::handle:horizontal { background: %1; min-width: 24px; margin: 4px; border-radius: 3px; }\n"
                        "QScrollBar::handle:hover { background: %2; }\n"
                        "QScrollBar::handle:pressed { background: %3; }\n"
                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }\n"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
             .arg(css(thumb), css(thumbHover), css(thumbPressed));
    const QColor disabled = textRoleColor(TextRole::disabled, dark);
    s += QStringLiteral("QMenu::item:disabled { color: %1; }\n").arg(css(disabled));
    // A drop-down's list looks like the menus: it lies over the page as they do.
    s += QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3; outline: none; "
                        "selection-background-color: %4; selection-color: %2; }\n")
             .arg(css(menuBackground), css(strong), css(menuBorder), css(c.hover));
    s += QStringLiteral("QComboBox#settingCombo { border: 1px solid %1; border-radius: 8px; padding-left: 15px; }\n"
                        "QComboBox#settingCombo:disabled { border-color: %2; color: %3; }\n")
             .arg(css(dark ? ColorThemeExtension::dark().border : ColorThemeExtension::light().border),
                  css(argb(0xFFCCCCCC)), css(disabled));
    const ColorThemeExtension& set = dark ? ColorThemeExtension::dark() : ColorThemeExtension::light();
    // outlinedCard and menuBar take the extension set's border colour, while dialog takes the card
    // colour as its border.
    s += QStringLiteral("*[%1=\"background\"] { background-color: %2; }\n"
                        "*[%1=\"card\"] { background-color: %3; }\n"
                        "*[%1=\"outlinedCard\"] { background-color: %3; border: 1px solid %4; }\n"
                        "*[%1=\"errorBanner\"] { background-color: %5; }\n"
                        "*[%1=\"dialog\"] { background-color: %2; border: 1px solid %3; }\n"
                        "*[%1=\"menuBar\"] { background-color: %6; border: 1px solid %4; }\n")
             .arg(QLatin1String(kSurfaceRole), css(c.background), css(c.card), css(set.border),
                  css(set.errorBannerBackground), css(menuBackground));
    const TabbarTheme& tabbar = dark ? TabbarTheme::dark() : TabbarTheme::light();
    s += QStringLiteral("QLabel[%1=\"selected\"] { color: %2; }\n"
                        "QLabel[%1=\"other\"] { color: %3; }\n")
             .arg(QLatin1String(kTabLabel), css(tabbar.selectedTextColor), css(tabbar.unselectedTextColor));
    // Roles last: a role names the text's colour whatever its widget's kind.
    for (const TextRole role : {TextRole::secondary, TextRole::hint, TextRole::caption, TextRole::disabled, TextRole::error,
                                TextRole::warning, TextRole::success, TextRole::link}) {
        // Each role's colour comes from textRoleColor, the same source the palette uses, so rules
        // and palette agree.
        s += QStringLiteral("*[%1=\"%2\"] { color: %3; }\n")
                 .arg(QLatin1String(kTextRole), roleName(role), css(textRoleColor(role, dark)));
    }
    return s;
}

QColor MyTheme::textRoleColor(TextRole role, bool dark)
{
    switch (role) {
    case TextRole::secondary:
        return dark ? withOpacity(kWhite, 0.6) : withOpacity(kBlack, 0.6);
    case TextRole::hint:
        return dark ? withOpacity(kWhite, 0.6) : argb(0xFFAAAAAA);
    case TextRole::warning:
        return dark ? argb(0xFFFFC107) : argb(0xFF9A6700);
    case TextRole::success:
        return dark ? argb(0xFF66BB6A) : argb(0xFF2E7D32);
    case TextRole::link:
        // The accent, a shade darker on white to stay readable.
        return dark ? colors(dark).primary : argb(0xFF0062DA);
    case TextRole::caption: {
        QColor c = colors(dark).text;
        // Scales whatever alpha the text colour already has rather than setting a fixed alpha.
        c.setAlphaF(c.alphaF() * 0.5f);
        return c;
    }
    case TextRole::disabled: {
        // The title colour at 60 % opacity.
        QColor c = colors(dark).text;
        c.setAlphaF(c.alphaF() * 0.6f);
        return c;
    }
    case TextRole::error:
        break;
    }
    // error, and any value outside the listed cases, gets the error colour.
    return dark ? argb(0xFFCF6679) : argb(0xFFB00020);
}

bool MyTheme::isDark(const QWidget* widget)
{
    // A null widget, or one with no window context, counts as light.
    WindowContext* ctx = widget ? WindowContext::of(widget) : nullptr;
    return ctx && ctx->theme().isDark();
}

const ColorThemeExtension& MyTheme::color(const QWidget* widget)
{
    return isDark(widget) ? ColorThemeExtension::dark() : ColorThemeExtension::light();
}

const TabbarTheme& MyTheme::tabbar(const QWidget* widget)
{
    return isDark(widget) ? TabbarTheme::dark() : TabbarTheme::light();
}

ThemeMode MyTheme::getThemeModePreference(WindowContext& ctx)
{
    // Only the exact strings "light" and "dark" select a fixed mode. Empty, unknown or differently
    // cased values all mean system.
    const QString stored = ctx.engine().mainGetLocalOption(QStringLiteral("theme"));
    if (stored == QLatin1String("light")) {
        return ThemeMode::light;
    }
    if (stored == QLatin1String("dark")) {
        return ThemeMode::dark;
    }
    return ThemeMode::system;
}

ThemeMode MyTheme::currentThemeMode(WindowContext& ctx)
{
    const ThemeMode preference = getThemeModePreference(ctx);
    if (preference != ThemeMode::system) {
        return preference;
    }
    // Resolves system into a concrete mode through the window's system source, which is its
    // override or the platform source.
    return ctx.theme().system().isDark() ? ThemeMode::dark : ThemeMode::light;
}

QCoro::Task<void> MyTheme::changeDarkMode(WindowContext& ctx, ThemeMode mode)
{
    // The window switches first, so the change is visible even on desktop types that do not store
    // the option.
    ctx.theme().setMode(mode);
    if (ctx.launch().currentDesktopType != DesktopType::main) {
        co_return;
    }
    // The context may be destroyed while the engine call is pending; the guard is checked after
    // the await, before ctx is touched again.
    QPointer<WindowContext> guard(&ctx);
    // For system, the stored value comes from defaultOptionTheme, while the engine's theme change
    // below still receives "system".
    const QString stored = mode == ThemeMode::system ? defaultOptionTheme(ctx) : themeModeName(mode);
    co_await ctx.engine().mainSetLocalOption(QStringLiteral("theme"), stored);
    if (!guard) {
        co_return;
    }
    co_await ctx.engine().mainChangeTheme(themeModeName(mode));
}

WindowTheme::WindowTheme(WindowContext& ctx, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
{
}

SystemThemeSource& WindowTheme::system() const
{
    return m_system ? *m_system : SystemThemeSource::platform();
}

void WindowTheme::setSystemThemeSource(SystemThemeSource* source)
{
    // Drops the previous source's connection first, so only one source can trigger applies.
    QObject::disconnect(m_systemConnection);
    m_system = source;
    // A null source means the platform source, which is still connected.
    SystemThemeSource* s = &system();
    // s is captured so the signal reports the connected source even if m_system changes later.
    m_systemConnection = connect(s, &SystemThemeSource::changed, this, [this, s] {
        Q_EMIT systemChanged(s->isDark());
        // systemChanged is always emitted, but restyling happens only while the window follows the
        // system.
        if (m_mode == ThemeMode::system) {
            apply();
        }
    });
}

bool WindowTheme::isDark() const
{
    return m_mode == ThemeMode::dark || (m_mode == ThemeMode::system && system().isDark());
}

void WindowTheme::setMode(ThemeMode mode)
{
    // The system connection is made lazily on the first setMode, against whatever source is set by
    // then.
    if (!m_systemConnection) {
        setSystemThemeSource(m_system);
    }
    m_mode = mode;
    // apply runs even when the mode is unchanged, resetting the palette and style sheet again.
    apply();
}

void WindowTheme::apply()
{
    // With no top-level widget yet, only the filter setup and the changed signal take effect.
    QWidget* top = m_ctx.topLevel();
    const bool dark = isDark();
    // Without this a widget that a style sheet rule reaches takes the application's palette
    // instead of its window's, and paints its background in the application's light grey.
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
    fillThemeGaps();
    if (top) {
        top->setPalette(MyTheme::palette(dark));
        top->setStyleSheet(MyTheme::styleSheet(dark));
    }
    // The palette and style sheet are reset on every call, but changed fires only on the first
    // apply and when darkness flips. Listeners such as followWindowTheme are therefore not re-run
    // for a repeated mode.
    if (!m_applied || dark != m_appliedDark) {
        m_applied = true;
        m_appliedDark = dark;
        Q_EMIT changed(dark);
    }
}
