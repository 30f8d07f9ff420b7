// Icons in the colour the window's theme gives them, drawn again when the theme changes: the
// widgets that show them are mostly built before they join their window.
#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QAbstractButton;
class QLabel;
class WindowContext;

// The colour of an icon in a theme; the theme's text colour when none is given.
using IconColour = std::function<QColor(bool dark)>;

void setThemedIcon(WindowContext& ctx, QAbstractButton* button, const QString& name, int size, IconColour colour = {});
void setThemedPixmap(WindowContext& ctx, QLabel* label, const QString& name, int size, IconColour colour = {});
