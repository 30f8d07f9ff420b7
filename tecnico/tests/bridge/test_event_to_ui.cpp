/*
 * Tests how EventToUI is decoded from engine messages. A message is a list whose first element is
 * a tag choosing the variant (0 event, 1 rgba, 2 texture, 3 cursor) and whose following elements
 * are that variant's fields in order. The tests also cover optional CursorShape decoding, which
 * needs an exact element count, equality and hashing that compare colour bytes by content, and the
 * text form of each variant. `message` turns a decode into its DecodeError text, so cases can
 * assert the exact wording.
 */
#include <gtest/gtest.h>

#include <QHash>

#include "core/value.h"
#include "generated_bridge/decoders.h"
#include "generated_bridge/event_to_ui.h"

using talvoren::CursorShape;
using talvoren::DecodeError;
using talvoren::EventToUI;
using talvoren::WireValue;

namespace {

// Same round trip as in the decoder tests: the record is freed and only the WireValue copy is
// decoded.
WireValue fromEngine(const dz::Value& v)
{
    dz_value* wire = v.toWire();
    WireValue copy = WireValue::fromRecord(wire);
    dz::freeWire(wire);
    return copy;
}

dz::Value list(dz::Value::List items)
{
    return dz::Value(std::move(items));
}

// Cursor colours are accepted only as uint8 typed data; the refusal case below uses int32
// elements.
dz::Value colors(std::vector<uint8_t> b)
{
    return dz::Value(dz::Bytes{DZ_TYPED_UINT8, std::move(b)});
}

// Only DecodeError is caught; any other exception leaves this function and fails the test. "no
// error" marks a decode that succeeded.
std::string message(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DecodeError& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(EventToUI, DecodesEachVariant)
{
    // Tag 0 carries one text field, kept verbatim, here JSON text.
    const auto ev = talvoren::decodeEventToUI(fromEngine(list({int32_t(0), "{\"name\":\"peer_info\"}"})));
    ASSERT_TRUE(ev.as<EventToUI::Event>());
    EXPECT_EQ(ev.as<EventToUI::Event>()->field0, QStringLiteral("{\"name\":\"peer_info\"}"));

    // Tag 1 takes a single integer field, given here as int64; tag 2 takes an integer then a bool.
    EXPECT_EQ(talvoren::decodeEventToUI(fromEngine(list({int32_t(1), int64_t(2)}))), EventToUI::rgba(2));
    EXPECT_EQ(talvoren::decodeEventToUI(fromEngine(list({int32_t(2), int32_t(1), true}))), EventToUI::texture(1, true));

    // Cursor field order after tag 3: id, hotx, hoty, width, height, colours.
    const auto cursor =
        talvoren::decodeEventToUI(fromEngine(list({int32_t(3), "a", int32_t(1), int32_t(2), int32_t(32), int32_t(32), colors({1, 2, 3, 4})})));
    const auto* c = cursor.as<EventToUI::Cursor>();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->id, QStringLiteral("a"));
    EXPECT_EQ(c->hotx, 1);
    EXPECT_EQ(c->hoty, 2);
    EXPECT_EQ(c->width, 32);
    EXPECT_EQ(c->height, 32);
    EXPECT_EQ(c->colors, QByteArray("\x01\x02\x03\x04", 4));
}

TEST(EventToUI, RefusesUnknownTagsAndWrongFields)
{
    struct Case {
        const char* name;
        dz::Value value;
        std::string expected; // empty: any decode error
    };
    const std::vector<Case> cases = {
        {"tag 4", list({int32_t(4), "x"}), "unreachable"},
        {"event without text", list({int32_t(0), int32_t(5)}), ""},
        {"rgba with text", list({int32_t(1), "0"}), ""},
        {"texture without flag", list({int32_t(2), int32_t(0)}), ""},
        {"cursor with int32 colours", list({int32_t(3), "a", int32_t(1), int32_t(2), int32_t(3), int32_t(4),
                                            dz::Value(dz::Bytes{DZ_TYPED_INT32, {0, 0, 0, 0}})}),
         ""},
        {"not a list", dz::Value("close"), ""},
    };
    // Every case must fail. The exact text is checked only where one is given.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = message([&] { talvoren::decodeEventToUI(fromEngine(c.value)); });
        EXPECT_NE(text, "no error");
        if (!c.expected.empty()) {
            EXPECT_EQ(text, c.expected);
        }
    }
}

TEST(EventToUI, ExtraElementsAreIgnored)
{
    // An element after rgba's one field is ignored here, unlike CursorShape below, which refuses
    // any count other than 5.
    EXPECT_EQ(talvoren::decodeEventToUI(fromEngine(list({int32_t(1), int32_t(3), "extra"}))), EventToUI::rgba(3));
}

TEST(CursorShape, NeedsExactlyFiveElements)
{
    // A null value decodes to an empty optional rather than an error.
    EXPECT_FALSE(talvoren::decodeOptCursorShape(fromEngine(dz::Value())).has_value());
    const auto shape = talvoren::decodeOptCursorShape(
        fromEngine(list({int32_t(1), int32_t(2), int32_t(3), int32_t(4), colors({7})})));
    ASSERT_TRUE(shape);
    EXPECT_EQ(*shape, (CursorShape{1, 2, 3, 4, QByteArray("\x07", 1)}));
    // Six elements name both counts in the message: expected 5, saw 6.
    EXPECT_EQ(message([&] {
                  talvoren::decodeOptCursorShape(
                      fromEngine(list({int32_t(1), int32_t(2), int32_t(3), int32_t(4), colors({7}), int32_t(0)})));
              }),
              "unexpected arr length: expect 5 but see 6");
    EXPECT_EQ(message([&] { talvoren::decodeOptCursorShape(fromEngine(list({int32_t(1)}))); }),
              "unexpected arr length: expect 5 but see 1");
}

TEST(EventToUI, EqualityAndHashCompareColoursByElement)
{
    // Two arrays with the same bytes in separate buffers; the assertion below proves the buffers
    // differ, so equality must compare content, not pointers.
    QByteArray a("\x01\x02", 2);
    QByteArray b;
    b.append('\x01').append('\x02'); // equal content, separate buffer
    ASSERT_NE(a.constData(), b.constData());
    const EventToUI x(EventToUI::Cursor{"c", 1, 2, 32, 32, a});
    const EventToUI y(EventToUI::Cursor{"c", 1, 2, 32, 32, b});
    EXPECT_EQ(x, y);
    EXPECT_EQ(talvoren::qHash(x), talvoren::qHash(y));
    EXPECT_NE(x, EventToUI(EventToUI::Cursor{"c", 1, 2, 32, 32, QByteArray("\x01\x03", 2)}));
    // Both hold field0 = 1, so only the variant tells them apart.
    EXPECT_NE(EventToUI::rgba(1), EventToUI::texture(1, false)) << "same field, other variant";
    EXPECT_EQ(talvoren::qHash(CursorShape{1, 2, 3, 4, a}), talvoren::qHash(CursorShape{1, 2, 3, 4, b}));
}

TEST(EventToUI, TextForms)
{
    // Each text form is the type name, the variant name, then `name: value` pairs; colours print
    // as decimal byte values, e.g. bytes 5 and 6 as [5, 6].
    EXPECT_EQ(EventToUI::event("close").toString(), QStringLiteral("EventToUI.event(field0: close)"));
    EXPECT_EQ(EventToUI::rgba(2).toString(), QStringLiteral("EventToUI.rgba(field0: 2)"));
    EXPECT_EQ(EventToUI::texture(0, true).toString(), QStringLiteral("EventToUI.texture(field0: 0, field1: true)"));
    EXPECT_EQ(EventToUI(EventToUI::Cursor{"k", 1, 2, 3, 4, QByteArray("\x05\x06", 2)}).toString(),
              QStringLiteral("EventToUI.cursor(id: k, hotx: 1, hoty: 2, width: 3, height: 4, colors: [5, 6])"));
    // The id comes from the peer: placeholders in it are text, not places for the other fields.
    EXPECT_EQ(EventToUI(EventToUI::Cursor{"%2%6", 1, 2, 3, 4, QByteArray("\x05", 1)}).toString(),
              QStringLiteral("EventToUI.cursor(id: %2%6, hotx: 1, hoty: 2, width: 3, height: 4, colors: [5])"));
}
