#pragma once

#include <QString>

class QLineEdit;

// Replaces the field's text; when the field had a selected range, the whole new text is
// selected, otherwise nothing is.
void updateTextAndPreserveSelection(QLineEdit* field, const QString& text);
