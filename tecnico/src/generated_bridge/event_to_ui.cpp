/*
 * Prints, hashes and decodes EventToUI and CursorShape values. The tagged decoder reads a
 * WireValue list whose element 0 selects the alternative. Each element's index is checked through
 * element and its kind through the decode functions, so malformed input ends in DecodeError.
 */
#include "generated_bridge/event_to_ui.h"

#include <QHash>

#include "generated_bridge/decoders.h"

namespace talvoren {

namespace {

// Bounds check before indexing, so a short list throws DecodeError naming the missing index rather
// than reading past the end.
const WireValue& element(const WireValue& list, size_t i)
{
    if (i >= list.items().size()) {
        throw DecodeError("missing element " + std::to_string(i));
    }
    return list.items()[i];
}

// Each byte prints as its unsigned value: bytes 0x01 and 0xFF give "[1, 255]", and an empty array
// gives "[]".
QString bytesText(const QByteArray& b)
{
    QStringList parts;
    parts.reserve(b.size());
    for (const char c : b) {
        parts << QString::number(static_cast<uint8_t>(c));
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

QString EventToUI::toString() const
{
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Event>) {
                return QStringLiteral("EventToUI.event(field0: %1)").arg(v.field0);
            } else if constexpr (std::is_same_v<T, Rgba>) {
                return QStringLiteral("EventToUI.rgba(field0: %1)").arg(v.field0);
            } else if constexpr (std::is_same_v<T, Texture>) {
                return QStringLiteral("EventToUI.texture(field0: %1, field1: %2)")
                    .arg(v.field0)
                    .arg(v.field1 ? QStringLiteral("true") : QStringLiteral("false"));
            } else {
                // Only Cursor is left for this branch, since the variant has four alternatives.
                return QStringLiteral("EventToUI.cursor(id: %1, hotx: %2, hoty: %3, width: %4, height: %5, colors: %6)")
                    .arg(v.id, QString::number(v.hotx), QString::number(v.hoty), QString::number(v.width),
                         QString::number(v.height), bytesText(v.colors));
            }
        },
        m_v);
}

size_t qHash(const EventToUI& e, size_t seed)
{
    QtPrivate::QHashCombine combine;
    // The alternative's index is mixed in first, so alternatives with equal field values still
    // start from different seeds. This matches operator==, which never equates different
    // alternatives.
    seed = combine(seed, e.variant().index());
    return std::visit(
        [&](const auto& v) -> size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, EventToUI::Event>) {
                return combine(seed, v.field0);
            } else if constexpr (std::is_same_v<T, EventToUI::Rgba>) {
                return combine(seed, v.field0);
            } else if constexpr (std::is_same_v<T, EventToUI::Texture>) {
                return combine(combine(seed, v.field0), v.field1);
            } else {
                // Every field that operator== compares is combined, in declaration order, so equal
                // cursors hash equal.
                size_t h = combine(seed, v.id);
                h = combine(h, v.hotx);
                h = combine(h, v.hoty);
                h = combine(h, v.width);
                h = combine(h, v.height);
                return combine(h, v.colors);
            }
        },
        e.variant());
}

size_t qHash(const CursorShape& c, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, c.hotx);
    seed = combine(seed, c.hoty);
    seed = combine(seed, c.width);
    seed = combine(seed, c.height);
    return combine(seed, c.colors);
}

EventToUI decodeEventToUI(const WireValue& v)
{
    if (!v.isList()) {
        throw DecodeError(std::string("expected a tagged list, got ") + decode::kindName(v.kind()));
    }
    // The tag is decoded as a 32-bit integer, so a non-integer or out-of-range tag throws before
    // the switch.
    switch (decode::i32(element(v, 0))) {
    case 0:
        return EventToUI(EventToUI::Event{decode::text(element(v, 1))});
    case 1:
        return EventToUI(EventToUI::Rgba{decode::i32(element(v, 1))});
    case 2:
        // Example: [2, 0, true] becomes Texture{0, true}; any elements past the ones read are
        // ignored.
        return EventToUI(EventToUI::Texture{decode::i32(element(v, 1)), decode::boolean(element(v, 2))});
    case 3:
        // Expects [3, id, hotx, hoty, width, height, colors], with colors as typed data of
        // unsigned bytes.
        return EventToUI(EventToUI::Cursor{decode::text(element(v, 1)), decode::i32(element(v, 2)),
                                           decode::i32(element(v, 3)), decode::i32(element(v, 4)),
                                           decode::i32(element(v, 5)), decode::bytes(element(v, 6))});
    default:
        // Any tag other than 0 to 3 lands here and throws.
        throw DecodeError("unreachable");
    }
}

std::optional<CursorShape> decodeOptCursorShape(const WireValue& v)
{
    if (v.isNull()) {
        return std::nullopt;
    }
    if (!v.isList()) {
        throw DecodeError(std::string("expected a list, got ") + decode::kindName(v.kind()));
    }
    // Unlike the tagged decoder, this one needs the exact length: [hotx, hoty, width, height,
    // colors].
    if (v.items().size() != 5) {
        throw DecodeError("unexpected arr length: expect 5 but see " + std::to_string(v.items().size()));
    }
    return CursorShape{decode::i32(v.items()[0]), decode::i32(v.items()[1]), decode::i32(v.items()[2]),
                       decode::i32(v.items()[3]), decode::bytes(v.items()[4])};
}

} // namespace talvoren
