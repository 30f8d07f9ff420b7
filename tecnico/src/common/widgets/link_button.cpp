/*
 * Makes a flat push button that reads as a link: its style sheet drops border, padding and
 * background, underlines the text at the given pixel size and aligns it left.
 */
#include "common/widgets/link_button.h"

QPushButton* linkButton(const QString& text, int pixelSize, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setProperty("buttonStyle", QStringLiteral("plain"));
    button->setCursor(Qt::PointingHandCursor);
    // Takes focus by Tab only, not by click.
    button->setFocusPolicy(Qt::TabFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; "
                                         "text-decoration: underline; font-size: %1px; text-align: left; }")
                              .arg(pixelSize));
    return button;
}
