// Peer ids in display form: groups of three characters counted from the right
// ("123 456 789"), and back.
#pragma once

#include <QString>

#include "common/text_editing_controller.h"

// The text without any white space, wherever it stands.
QString trimID(const QString& id);

// The display form of an id. A relay suffix ("/r" or backslash r) stays at the end; a text that
// is no signed 64-bit integer (decimal with an optional sign, or "0x" hexadecimal) comes back
// exactly as given.
QString formatID(const QString& id);

// A field's controller holding an id in display form.
class IDTextEditingController final : public TextEditingController {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IDTextEditingController)
    Q_PROPERTY(QString id READ id WRITE setId NOTIFY changed)

public:
    using TextEditingController::TextEditingController;
    QString id() const { return trimID(text()); }
    void setId(const QString& id) { setText(formatID(id)); }
};

// Keeps an id field in display form while the user types; the caret keeps its distance from
// the end of the text.
struct IDTextInputFormatter {
    static TextEditingValue formatEditUpdate(const TextEditingValue& oldValue, const TextEditingValue& newValue);
};
