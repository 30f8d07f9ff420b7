/*
 * Keeps a `QLineEdit` and a `TextEditingController` in step through three connections. Controller
 * changes are pushed to the field. User edits are read from the field, passed through the
 * formatter and written to both sides. Caret moves copy the selection to the controller.
 * Selections travel as base and extent, with the extent where the caret stands, and QPointer
 * checks skip updates once either side is gone.
 */
#include "common/widgets/text_field_binding.h"

#include <QLineEdit>
#include <QPointer>

namespace {

void showValue(QLineEdit* field, const TextEditingValue& v)
{
    // `setText` also resets the caret, so it runs only on a real change.
    if (field->text() != v.text) {
        field->setText(v.text);
    }
    const int length = static_cast<int>(v.text.size());
    // Negative or out-of-range offsets leave the caret where `setText` put it.
    if (v.selectionBase >= 0 && v.selectionExtent >= 0 && v.selectionBase <= length && v.selectionExtent <= length) {
        if (v.selectionBase == v.selectionExtent) {
            field->setCursorPosition(v.selectionExtent);
        } else {
            // Base after extent gives a negative length, which selects backwards: base 5 and
            // extent 2 select 2–5 with the caret at 2.
            field->setSelection(v.selectionBase, v.selectionExtent - v.selectionBase);
        }
    }
}

TextEditingValue fieldValue(const QLineEdit* field)
{
    TextEditingValue v;
    v.text = field->text();
    if (field->hasSelectedText()) {
        const int start = field->selectionStart();
        // For example, "hello" with "ell" selected gives start 1 and end 4.
        const int end = start + static_cast<int>(field->selectedText().size());
        // The extent is where the caret stands.
        const bool caretAtStart = field->cursorPosition() == start;
        v.selectionBase = caretAtStart ? end : start;
        v.selectionExtent = caretAtStart ? start : end;
    } else {
        v.selectionBase = v.selectionExtent = field->cursorPosition();
    }
    return v;
}

} // namespace

void bindTextField(QLineEdit* field, TextEditingController* controller, TextInputFormatter formatter)
{
    QPointer<QLineEdit> f(field);
    QPointer<TextEditingController> c(controller);
    showValue(field, controller->value());
    QObject::connect(controller, &TextEditingController::changed, field, [f, c] {
        // Equal texts mean the change is the echo of the field's own edit, which is already shown.
        if (f && c && f->text() != c->text()) {
            showValue(f, c->value());
        }
    });
    QObject::connect(field, &QLineEdit::textEdited, controller, [f, c, formatter] {
        if (!f || !c) {
            return;
        }
        TextEditingValue next = fieldValue(f);
        if (formatter) {
            // The formatter sees the controller's value before the edit and the field's value
            // after it; whatever it returns replaces what was typed.
            next = formatter(c->value(), next);
        }
        showValue(f, next);
        // The field is updated first, so the controller's `changed` signal finds equal texts and
        // does nothing.
        c->setValue(next);
    });
    QObject::connect(field, &QLineEdit::cursorPositionChanged, controller, [f, c] {
        // Caret moves are copied only while both texts agree, so a move made while the texts
        // differ never pairs a selection with the wrong text.
        if (f && c && f->text() == c->text()) {
            const TextEditingValue v = fieldValue(f);
            c->setSelection(v.selectionBase, v.selectionExtent);
        }
    });
}
