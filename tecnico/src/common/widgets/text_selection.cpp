/*
 * Replaces a line edit's text, turning any existing selection into a selection of the whole new
 * text.
 */
#include "common/widgets/text_selection.h"

#include <QLineEdit>

void updateTextAndPreserveSelection(QLineEdit* field, const QString& text)
{
    const bool hadSelection = field->selectionStart() >= 0 && field->selectionLength() > 0;
    field->setText(text);
    if (hadSelection) {
        field->setSelection(0, static_cast<int>(text.size()));
    } else {
        field->deselect();
    }
}
