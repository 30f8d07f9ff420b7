// The application's own icons, drawn as small SVGs and tinted when drawn. The window buttons
// and the settings button keep the code points of the "Tabbar" glyph set they stand for.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace app_icons {

// "Tabbar" code points.
inline constexpr char32_t kMinimize = 0xE609;
inline constexpr char32_t kMaximize = 0xE606;
inline constexpr char32_t kRestore = 0xE607;
inline constexpr char32_t kClose = 0xE668;
inline constexpr char32_t kNewConnection = 0xE664;
inline constexpr char32_t kSettings = 0xE628;

// The icon name of a "Tabbar" code point; empty for one the set does not have.
QString tabbarGlyph(char32_t codePoint);

// Whether the set has the icon.
bool has(const QString& name);
// The icon in the colour, `size` logical pixels square at the device pixel ratio; the
// application icon keeps its own colours. Null for a name the set does not have.
QPixmap pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);

} // namespace app_icons
