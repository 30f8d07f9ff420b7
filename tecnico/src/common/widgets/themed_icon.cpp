/*
 * Draws named icons onto buttons and labels in the colour of the window's theme.
 * `followWindowTheme` calls each closure again with the dark flag whenever the theme changes. The
 * pixmap is rendered at the widget's device pixel ratio.
 */
#include "common/widgets/themed_icon.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>

#include "common/theme.h"
#include "common/widgets/app_icons.h"

namespace {

QColor colourIn(const IconColour& colour, bool dark)
{
    // With no colour function, the icon takes the theme's text colour.
    return colour ? colour(dark) : MyTheme::colors(dark).text;
}

} // namespace

void setThemedIcon(WindowContext& ctx, QAbstractButton* button, const QString& name, int size, IconColour colour)
{
    followWindowTheme(ctx, button, [button, name, size, colour = std::move(colour)](bool dark) {
        button->setIcon(QIcon(app_icons::pixmap(name, colourIn(colour, dark), size, button->devicePixelRatioF())));
    });
}

void setThemedPixmap(WindowContext& ctx, QLabel* label, const QString& name, int size, IconColour colour)
{
    followWindowTheme(ctx, label, [label, name, size, colour = std::move(colour)](bool dark) {
        label->setPixmap(app_icons::pixmap(name, colourIn(colour, dark), size, label->devicePixelRatioF()));
    });
}
