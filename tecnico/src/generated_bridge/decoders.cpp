/*
 * Turns WireValue results from the engine into Qt and standard types, one function per result
 * kind. Each decoder checks the value's kind first and throws DecodeError with an "expected X, got
 * Y" message built from kindName. The opt decoders map null to nullopt and otherwise defer to the
 * plain decoder. Integer results are read as 64-bit and narrowed with a range check.
 */
#include "generated_bridge/decoders.h"

#include <cstring>
#include <limits>

namespace talvoren::decode {

// Used in every kind-mismatch message; the final return covers a Kind value outside the listed
// enumerators.
const char* kindName(WireValue::Kind k)
{
    switch (k) {
    case WireValue::Kind::Null:
        return "null";
    case WireValue::Kind::Bool:
        return "bool";
    case WireValue::Kind::Int32:
        return "int32";
    case WireValue::Kind::Int64:
        return "int64";
    case WireValue::Kind::Double:
        return "double";
    case WireValue::Kind::Text:
        return "text";
    case WireValue::Kind::List:
        return "list";
    case WireValue::Kind::TypedData:
        return "typed data";
    }
    return "unknown";
}

namespace {

// Always throws, so callers can use it as the failing branch with no return after it; the message
// reads, for example, "expected bool, got text".
[[noreturn]] void wrongKind(const char* expected, const WireValue& v)
{
    throw DecodeError(std::string("expected ") + expected + ", got " + kindName(v.kind()));
}

// Accepts either integer kind and widens it to int64, so Int32 and Int64 wire values decode alike.
int64_t integer(const char* expected, const WireValue& v)
{
    if (v.kind() != WireValue::Kind::Int32 && v.kind() != WireValue::Kind::Int64) {
        wrongKind(expected, v);
    }
    return v.asInt();
}

} // namespace

// Accepts a value of any kind and checks nothing.
void nothing(const WireValue&) {}

QString text(const WireValue& v)
{
    if (v.kind() != WireValue::Kind::Text) {
        wrongKind("text", v);
    }
    return v.asText();
}

std::optional<QString> optText(const WireValue& v)
{
    if (v.isNull()) {
        return std::nullopt;
    }
    return text(v);
}

// Each item goes through text, so the first non-text item throws and no partial list is returned.
QStringList textList(const WireValue& v)
{
    if (!v.isList()) {
        wrongKind("list of texts", v);
    }
    QStringList out;
    out.reserve(static_cast<qsizetype>(v.items().size()));
    for (const auto& item : v.items()) {
        out.push_back(text(item));
    }
    return out;
}

bool boolean(const WireValue& v)
{
    if (v.kind() != WireValue::Kind::Bool) {
        wrongKind("bool", v);
    }
    return v.asBool();
}

std::optional<bool> optBoolean(const WireValue& v)
{
    if (v.isNull()) {
        return std::nullopt;
    }
    return boolean(v);
}

int i32(const WireValue& v)
{
    const int64_t i = integer("integer", v);
    // Example: 3000000000 arrives as Int64 and throws here instead of wrapping to a negative int.
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) {
        throw DecodeError("integer out of 32-bit range: " + std::to_string(i));
    }
    return static_cast<int>(i);
}

std::optional<int> optI32(const WireValue& v)
{
    if (v.isNull()) {
        return std::nullopt;
    }
    return i32(v);
}

qint64 i64(const WireValue& v)
{
    return integer("integer", v);
}

double f64(const WireValue& v)
{
    if (v.kind() != WireValue::Kind::Double) {
        wrongKind("double", v);
    }
    return v.asDouble();
}

quint64 usize(const WireValue& v)
{
    // Negative values throw. The upper bound is that of int64, since integer returns a signed
    // value.
    const int64_t i = integer("unsigned integer", v);
    if (i < 0) {
        throw DecodeError("negative size: " + std::to_string(i));
    }
    return static_cast<quint64>(i);
}

std::optional<QList<int>> optI32List(const WireValue& v)
{
    if (v.isNull()) {
        return std::nullopt;
    }
    if (v.kind() != WireValue::Kind::TypedData || v.elementType() != DZ_TYPED_INT32) {
        wrongKind("typed data of int32", v);
    }
    // The list is sized by element count and filled by one raw copy of byteSize bytes; an empty
    // list skips the copy.
    QList<int> out(static_cast<qsizetype>(v.elementCount()));
    if (!out.isEmpty()) {
        std::memcpy(out.data(), v.data(), v.byteSize());
    }
    return out;
}

QByteArray bytes(const WireValue& v)
{
    if (v.kind() != WireValue::Kind::TypedData || v.elementType() != DZ_TYPED_UINT8) {
        wrongKind("typed data of unsigned bytes", v);
    }
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.byteSize()));
}

} // namespace talvoren::decode
