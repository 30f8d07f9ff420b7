// Colours that stay the same in both themes, by name. Theme-dependent colours are the theme's
// (common/theme.h); a widget takes one of these only where its look is fixed whatever the theme.
#pragma once

#include <QColor>
#include <QString>

namespace fixed_colors {

// The blue of elevated buttons, links, selection marks and chat bubbles.
inline constexpr QRgb kAccent = 0xFF0071FF;
// The remote toolbar's active buttons and highlighted display; hovered: kAccent.
inline constexpr QRgb kToolbarAccent = 0xFF2C8CFF;
// The remote toolbar's inactive buttons (grey 800) and their hover (grey 850).
inline constexpr QRgb kToolbarInactive = 0xFF424242;
inline constexpr QRgb kToolbarHoverInactive = 0xFF303030;
// The standard mid grey (grey 500): borders of the display map, inactive glyphs.
inline constexpr QRgb kGrey500 = 0xFF9E9E9E;
// Grey 700: switched-off permission toggles.
inline constexpr QRgb kGrey700 = 0xFF616161;
// The palette's green: the relay buttons, the connected marker.
inline constexpr QRgb kGreen = 0xFF4CAF50;
// Green 800: the bar of listening port forwards, under white text (on the palette's green
// white reads 2.8:1).
inline constexpr QRgb kGreen800 = 0xFF2E7D32;
// The palette's red: destructive buttons, close hovers of menus.
inline constexpr QRgb kRed = 0xFFF44336;
// Dark orange: the warning that an installation folder is not empty.
inline constexpr QRgb kDarkOrange = 0xFFFF8C00;
// The caution orange of the relative-mouse-mode hint.
inline constexpr QRgb kOrange = 0xFFFF9800;
// Red 600: buttons that delete or reset, and the tint of a hovered close mark.
inline constexpr QRgb kDangerRed = 0xFFE53935;
// Red 700: the unlock button of locked settings.
inline constexpr QRgb kRed700 = 0xFFD32F2F;
// The warning orange of the server settings' notes.
inline constexpr QRgb kWarningOrange = 0xFFF57C00;
// The palette's yellow: the preset-password warning box.
inline constexpr QRgb kYellow = 0xFFFFEB3B;
// The home page's install button.
inline constexpr QRgb kInstallGreen = 0xFF25A244;
// The theme's primary blue, also in the dark theme: progress bars.
inline constexpr QRgb kPrimary = 0xFF2196F3;
// Grey 300: the track of a progress bar.
inline constexpr QRgb kGrey300 = 0xFFE0E0E0;
// The help card's gradient, top left to bottom right.
inline constexpr QRgb kHelpCardFrom = 0xFFE242BC;
inline constexpr QRgb kHelpCardTo = 0xFFF4727C;
// The quality monitor's names and its delay figure, on its dark box.
inline constexpr QRgb kQualityLabel = 0xFFD0D0D0;
inline constexpr QRgb kQualityDelay = 0xFF2ECC71;
// The frame of the chosen keyboard layout type.
inline constexpr QRgb kChosenLayoutTint = 0x7DCAF702;
// The label of a disabled button filled with a colour.
inline constexpr QRgb kDisabledOnColor = 0xFFDDDDDD;
// The chips of a password rule that is met and of one that is not.
inline constexpr QRgb kRuleMetText = 0xFF0A9471;
inline constexpr QRgb kRuleMetBackground = 0xFFD0F7ED;
inline constexpr QRgb kRuleUnmetText = 0xFFC6569D;
inline constexpr QRgb kRuleUnmetBackground = 0xFFF7CDE8;

// A colour as a style sheet writes it.
inline QString css(QRgb rgba)
{
    return QColor::fromRgba(rgba).name(QColor::HexArgb);
}

} // namespace fixed_colors
