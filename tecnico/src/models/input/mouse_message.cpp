/*
 * Builds the mouse messages sent to the engine. MouseMessage keeps text key/value pairs in the
 * order each key was first set and writes them as compact JSON in that order. The free functions
 * turn buttons and single-bit masks into names and add the held modifiers as flags.
 * PointerEventToEngine nests a type and a value under a kind through QJsonObject.
 */
#include "models/input/mouse_message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString mouseButtonName(MouseButtons button)
{
    // The switch covers every enumerator; only a value cast from outside the enum reaches the
    // empty result below.
    switch (button) {
    case MouseButtons::left:
        return QStringLiteral("left");
    case MouseButtons::right:
        return QStringLiteral("right");
    case MouseButtons::wheel:
        return QStringLiteral("wheel");
    case MouseButtons::back:
        return QStringLiteral("back");
    case MouseButtons::forward:
        return QStringLiteral("forward");
    }
    return QString();
}

QString buttonMaskText(int mask)
{
    // Only masks with exactly one bit give a name, so a chord such as 3 (left and right) or 0
    // gives "".
    switch (mask) {
    case 1:
        return mouseButtonName(MouseButtons::left);
    case 2:
        return mouseButtonName(MouseButtons::right);
    case 4:
        return mouseButtonName(MouseButtons::wheel);
    case 8:
        return mouseButtonName(MouseButtons::back);
    case 16:
        return mouseButtonName(MouseButtons::forward);
    default:
        return QString();
    }
}

MouseMessage::MouseMessage(std::initializer_list<QPair<QString, QString>> entries)
{
    for (const auto& [key, value] : entries) {
        set(key, value);
    }
}

// A linear scan: an existing key is overwritten where it stands, so its position in the JSON keeps
// the order of its first set; for example, setting "x", "y", then "x" again still writes x before
// y.
void MouseMessage::set(const QString& key, const QString& value)
{
    for (auto& entry : m_entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({key, value});
}

std::optional<QString> MouseMessage::value(const QString& key) const
{
    for (const auto& entry : m_entries) {
        if (entry.first == key) {
            return entry.second;
        }
    }
    return std::nullopt;
}

// Writing the text by hand lets the output follow m_entries' order; an empty message gives "{}".
QString MouseMessage::toJson() const
{
    // Each key and value through the JSON writer, for its escapes; the order is ours.
    auto quoted = [](const QString& text) {
        // The one-element array serialises as ["text"]; cutting the first and last byte leaves the
        // quoted, escaped string.
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(array.mid(1, array.size() - 2));
    };
    QString out = QStringLiteral("{");
    for (const auto& [key, value] : m_entries) {
        // Anything beyond the opening brace means an entry has already been written, so it needs a
        // separator.
        if (out.size() > 1) {
            out += QLatin1Char(',');
        }
        out += quoted(key) + QLatin1Char(':') + quoted(value);
    }
    return out + QLatin1Char('}');
}

// Works on its own copy and returns it. A key that is already present is overwritten in place.
// Modifiers that are not held add nothing, and they never set "false".
MouseMessage modify(MouseMessage message, const KeyModifiers& held)
{
    const QString yes = QStringLiteral("true");
    if (held.ctrl) {
        message.set(QStringLiteral("ctrl"), yes);
    }
    if (held.shift) {
        message.set(QStringLiteral("shift"), yes);
    }
    if (held.alt) {
        message.set(QStringLiteral("alt"), yes);
    }
    if (held.command) {
        message.set(QStringLiteral("command"), yes);
    }
    return message;
}

QString PointerEventToEngine::toJson() const
{
    // QJsonObject handles the escaping and nesting, giving the shape {"k":k,"v":{"t":t,"v":v}}.
    const QJsonObject inner{{QStringLiteral("t"), t}, {QStringLiteral("v"), v}};
    const QJsonObject outer{{QStringLiteral("k"), k}, {QStringLiteral("v"), inner}};
    return QString::fromUtf8(QJsonDocument(outer).toJson(QJsonDocument::Compact));
}
