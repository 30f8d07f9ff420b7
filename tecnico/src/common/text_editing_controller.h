// A text field's model: its text, selection and composing range, shared between the field that
// shows it and the code that reads or writes it (a registry entry, a model, a connect routine).
#pragma once

#include <QObject>
#include <QString>

// The state of a field after an edit. Offsets count UTF-16 units; -1 is "none".
struct TextEditingValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    int composingStart = -1;
    int composingEnd = -1;

    bool operator==(const TextEditingValue&) const = default;
};

class TextEditingController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextEditingController)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)

public:
    explicit TextEditingController(QString text = {}, QObject* parent = nullptr);

    const QString& text() const { return m_value.text; }
    // Replaces the text; the selection and composing range are cleared.
    void setText(const QString& text);
    const TextEditingValue& value() const { return m_value; }
    void setValue(const TextEditingValue& value);
    void setSelection(int base, int extent);
    void clear() { setText(QString()); }

Q_SIGNALS:
    // Text, selection or composing range changed.
    void changed();

private:
    TextEditingValue m_value;
};
