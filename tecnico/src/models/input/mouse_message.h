// The mouse messages the engine receives: JSON objects of texts in the order their keys were
// first set, and the pointer messages of touch input; the button names and masks.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

#include "models/key_modifiers.h"

enum class MouseButtons { left, right, wheel, back, forward };

// "left", "right", "wheel", "back", "forward".
QString mouseButtonName(MouseButtons button);
// 1 "left", 2 "right", 4 "wheel", 8 "back", 16 "forward"; "" for any other mask (none, several).
QString buttonMaskText(int mask);

// A mouse message. Setting a key again keeps its place; the text has no spaces.
class MouseMessage final {
public:
    MouseMessage() = default;
    MouseMessage(std::initializer_list<QPair<QString, QString>> entries);

    void set(const QString& key, const QString& value);
    std::optional<QString> value(const QString& key) const;
    const QList<QPair<QString, QString>>& entries() const& { return m_entries; }
    // A temporary's entries by value: a reference into it would not outlive a range-for's header.
    QList<QPair<QString, QString>> entries() && { return std::move(m_entries); }
    QString toJson() const;

    friend bool operator==(const MouseMessage&, const MouseMessage&) = default;

private:
    QList<QPair<QString, QString>> m_entries;
};

// Adds the held modifiers as "ctrl", "shift", "alt", "command" (in that order), each "true".
MouseMessage modify(MouseMessage message, const KeyModifiers& held);

// A pointer message for session_send_pointer: {"k": kind, "v": {"t": type, "v": value}}.
struct PointerEventToEngine {
    QString k;
    QString t;
    QJsonValue v;
    QString toJson() const;
};
