/*
 * Declares EventToUI, a session event-stream item held as a variant of four records with defaulted
 * equality. Alongside it come the id-less CursorShape, qHash overloads that agree with that
 * equality, and the decoders that build both from a WireValue.
 */
#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <optional>
#include <variant>

#include "generated_bridge/wire_value.h"

namespace talvoren {

// A cursor image without its id.
struct CursorShape {
    int hotx = 0;
    int hoty = 0;
    int width = 0;
    int height = 0;
    QByteArray colors;

    friend bool operator==(const CursorShape&, const CursorShape&) = default;
};

// One item of a session's event stream.
class EventToUI {
public:
    struct Event {
        QString field0; // JSON object text, or "close"
        friend bool operator==(const Event&, const Event&) = default;
    };
    struct Rgba {
        int field0 = 0; // display
        friend bool operator==(const Rgba&, const Rgba&) = default;
    };
    struct Texture {
        int field0 = 0;      // display
        bool field1 = false; // rendered through a GPU texture
        friend bool operator==(const Texture&, const Texture&) = default;
    };
    struct Cursor {
        QString id;
        int hotx = 0;
        int hoty = 0;
        int width = 0;
        int height = 0;
        QByteArray colors;
        friend bool operator==(const Cursor&, const Cursor&) = default;
    };
    using Variant = std::variant<Event, Rgba, Texture, Cursor>;

    // Wraps any of the four alternatives. The static helpers below cover three of them; a Cursor
    // is built through this constructor.
    EventToUI(Variant v) : m_v(std::move(v)) {}

    static EventToUI event(QString json) { return EventToUI(Event{std::move(json)}); }
    static EventToUI rgba(int display) { return EventToUI(Rgba{display}); }
    static EventToUI texture(int display, bool gpu) { return EventToUI(Texture{display, gpu}); }

    const Variant& variant() const { return m_v; }
    // Returns a pointer to the held alternative, or null when the value holds another one.
    template <typename T>
    const T* as() const { return std::get_if<T>(&m_v); }

    QString toString() const;
    // Defaulted, so two values are equal only when they hold the same alternative with equal
    // fields.
    friend bool operator==(const EventToUI&, const EventToUI&) = default;

private:
    Variant m_v;
};

size_t qHash(const EventToUI& e, size_t seed = 0);
size_t qHash(const CursorShape& c, size_t seed = 0);

// Decoders of the two record results.
EventToUI decodeEventToUI(const WireValue& v);
std::optional<CursorShape> decodeOptCursorShape(const WireValue& v);

} // namespace talvoren
