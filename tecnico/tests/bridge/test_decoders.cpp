/*
 * Tests that engine values survive conversion into a wire record and copying into a WireValue, and
 * that each `decode::` function accepts only its own value codes and throws DecodeError for
 * anything else. `fromEngine` builds the wire record, copies it into a WireValue and frees the
 * record, so every check reads only what the copy kept. One test builds an external typed-data
 * record by hand and checks that its buffer is read in place and released exactly once, however
 * many WireValues share it.
 */
#include <gtest/gtest.h>

#include "core/value.h"
#include "generated_bridge/decoders.h"
#include "generated_bridge/event_to_ui.h"

using talvoren::DecodeError;
using talvoren::WireValue;
namespace decode = talvoren::decode;

namespace {

// Returns a WireValue that must still be readable after the record it came from is freed; every
// test in this file reads only this returned copy.
WireValue fromEngine(const dz::Value& v)
{
    dz_value* wire = v.toWire();
    WireValue copy = WireValue::fromRecord(wire);
    // Freeing before returning means any later read that still worked from the record would be
    // reading freed memory.
    dz::freeWire(wire);
    return copy;
}

// Wraps raw bytes with an element type code. The tests read multi-byte elements little-endian:
// {5,0,0,0, 0xff,0xff,0xff,0xff} as int32 gives 5 and -1.
dz::Value bytesOf(int32_t type, std::vector<uint8_t> data)
{
    return dz::Value(dz::Bytes{type, std::move(data)});
}

} // namespace

TEST(Decoders, EveryValueCodeIsCopiedFromTheRecord)
{
    EXPECT_TRUE(fromEngine(dz::Value()).isNull());
    EXPECT_TRUE(fromEngine(dz::Value(true)).asBool());
    EXPECT_EQ(fromEngine(dz::Value(int32_t(-7))).asInt(), -7);
    // 1 << 40 does not fit in 32 bits, so this checks that the 64-bit code and its full value are
    // kept.
    EXPECT_EQ(fromEngine(dz::Value(int64_t(1) << 40)).asInt(), int64_t(1) << 40);
    EXPECT_DOUBLE_EQ(fromEngine(dz::Value(2.5)).asDouble(), 2.5);
    // Non-ASCII text checks that characters beyond one byte come back unchanged.
    EXPECT_EQ(fromEngine(dz::Value("héllo")).asText(), QStringLiteral("héllo"));
    const auto list = fromEngine(dz::Value(dz::Value::List{dz::Value("a"), dz::Value(int32_t(1))}));
    ASSERT_EQ(list.items().size(), 2u);
    EXPECT_EQ(list.items()[0].asText(), QStringLiteral("a"));
    // Eight bytes with an int32 element type give an element count of 8 / 4 = 2.
    const auto ints = fromEngine(bytesOf(DZ_TYPED_INT32, {1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(ints.elementType(), DZ_TYPED_INT32);
    EXPECT_EQ(ints.elementCount(), 2);
    // A zero remainder mod 4 means int32 elements can be read straight from the buffer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ints.data()) % 4, 0u) << "element buffers are aligned";
}

TEST(Decoders, ExternalTypedDataIsAdoptedAndReleasedOnce)
{
    // Static so the captureless release lambda below can reach them without capturing anything.
    static int releases = 0;
    static uint8_t buffer[4] = {9, 8, 7, 6};
    // Reset on each run because statics keep their value when the test is repeated.
    releases = 0;
    dz_value record{};
    record.type = DZ_VALUE_EXTERNAL_TYPED_DATA;
    // The buffer serves as both data and peer, so the release callback can check that it is handed
    // back the same buffer it was given.
    record.value.as_external_typed_data = {DZ_TYPED_UINT8, 4, buffer, buffer, [](void* peer) {
                                               EXPECT_EQ(peer, buffer);
                                               ++releases;
                                           }};
    {
        WireValue v = WireValue::fromRecord(&record);
        // The copy shares the adopted buffer; the release count checks that destroying two
        // WireValues releases it only once.
        WireValue copy = v;
        EXPECT_EQ(decode::bytes(copy), QByteArray("\x09\x08\x07\x06", 4));
        EXPECT_EQ(copy.data(), buffer) << "read in place, not copied";
        EXPECT_EQ(releases, 0);
    }
    // Both `v` and `copy` are gone at this point, so exactly one release must have happened.
    EXPECT_EQ(releases, 1);
}

TEST(Decoders, EachKindAcceptsItsCodesAndRefusesOthers)
{
    struct Case {
        const char* name;
        dz::Value value;
        std::function<void(const WireValue&)> decoder;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"text from text", dz::Value("x"), [](auto& v) { EXPECT_EQ(decode::text(v), "x"); }, true},
        {"text from int", dz::Value(int32_t(1)), [](auto& v) { decode::text(v); }, false},
        {"text from null", dz::Value(), [](auto& v) { decode::text(v); }, false},
        {"optional text from null", dz::Value(), [](auto& v) { EXPECT_FALSE(decode::optText(v)); }, true},
        {"optional text from text", dz::Value("y"), [](auto& v) { EXPECT_EQ(*decode::optText(v), "y"); }, true},
        {"optional text from bool", dz::Value(false), [](auto& v) { decode::optText(v); }, false},
        {"text list", dz::Value(dz::Value::List{dz::Value("a"), dz::Value("b")}),
         [](auto& v) { EXPECT_EQ(decode::textList(v), QStringList({"a", "b"})); }, true},
        {"text list with a number", dz::Value(dz::Value::List{dz::Value("a"), dz::Value(int32_t(2))}),
         [](auto& v) { decode::textList(v); }, false},
        {"bool", dz::Value(true), [](auto& v) { EXPECT_TRUE(decode::boolean(v)); }, true},
        {"bool from int", dz::Value(int32_t(1)), [](auto& v) { decode::boolean(v); }, false},
        {"optional bool from null", dz::Value(), [](auto& v) { EXPECT_FALSE(decode::optBoolean(v)); }, true},
        {"i32 from code 2", dz::Value(int32_t(-3)), [](auto& v) { EXPECT_EQ(decode::i32(v), -3); }, true},
        {"i32 from code 3", dz::Value(int64_t(42)), [](auto& v) { EXPECT_EQ(decode::i32(v), 42); }, true},
        {"i32 out of range", dz::Value(int64_t(1) << 33), [](auto& v) { decode::i32(v); }, false},
        {"i32 from double", dz::Value(1.0), [](auto& v) { decode::i32(v); }, false},
        {"optional i32 from null", dz::Value(), [](auto& v) { EXPECT_FALSE(decode::optI32(v)); }, true},
        {"i64", dz::Value(int64_t(1) << 40), [](auto& v) { EXPECT_EQ(decode::i64(v), int64_t(1) << 40); }, true},
        {"f64", dz::Value(0.25), [](auto& v) { EXPECT_DOUBLE_EQ(decode::f64(v), 0.25); }, true},
        {"f64 from int", dz::Value(int32_t(1)), [](auto& v) { decode::f64(v); }, false},
        {"usize", dz::Value(int64_t(7)), [](auto& v) { EXPECT_EQ(decode::usize(v), 7u); }, true},
        {"usize negative", dz::Value(int32_t(-1)), [](auto& v) { decode::usize(v); }, false},
        {"int32 list", bytesOf(DZ_TYPED_INT32, {5, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}),
         [](auto& v) { EXPECT_EQ(*decode::optI32List(v), QList<int>({5, -1})); }, true},
        {"int32 list from bytes", bytesOf(DZ_TYPED_UINT8, {1, 2}), [](auto& v) { decode::optI32List(v); }, false},
        {"optional int32 list from null", dz::Value(), [](auto& v) { EXPECT_FALSE(decode::optI32List(v)); }, true},
        {"nothing ignores any value", dz::Value("whatever"), [](auto& v) { decode::nothing(v); }, true},
    };
    // SCOPED_TRACE labels any failure with the case name. Accepted cases must not throw; refused
    // ones must throw DecodeError specifically, not some other exception.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WireValue v = fromEngine(c.value);
        if (c.accepted) {
            EXPECT_NO_THROW(c.decoder(v));
        } else {
            EXPECT_THROW(c.decoder(v), DecodeError);
        }
    }
}
