/*
 * Holds a field's text, selection and composing range as one value and emits changed only when
 * that value really differs.
 */
#include "common/text_editing_controller.h"

TextEditingController::TextEditingController(QString text, QObject* parent)
    : QObject(parent)
{
    m_value.text = std::move(text);
}

void TextEditingController::setText(const QString& text)
{
    // A fresh value resets all offsets to -1, so setting the same text while a selection exists
    // still signals.
    TextEditingValue v;
    v.text = text;
    setValue(v);
}

void TextEditingController::setValue(const TextEditingValue& value)
{
    if (value == m_value) {
        return;
    }
    m_value = value;
    Q_EMIT changed();
}

void TextEditingController::setSelection(int base, int extent)
{
    TextEditingValue v = m_value;
    v.selectionBase = base;
    v.selectionExtent = extent;
    setValue(v);
}
