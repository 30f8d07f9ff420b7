/*
 * Builds WireValue instances from the engine's dz_value records and turns them back into QVariant
 * or debug text. fromRecord walks a record recursively: scalars and strings are copied, arrays
 * become lists of child values, inline typed data is copied into an owned buffer, and external
 * typed data is adopted with a deleter that calls its release function. elementSize decides both
 * how many bytes a typed copy takes and what byteSize reports.
 */
#include "generated_bridge/wire_value.h"

#include <cstring>

namespace talvoren {

// Codes not listed here, 8-bit element types among them, count as one byte per element.
size_t WireValue::elementSize(int32_t elementType)
{
    switch (elementType) {
    case DZ_TYPED_INT16:
    case DZ_TYPED_UINT16:
        return 2;
    case DZ_TYPED_INT32:
    case DZ_TYPED_UINT32:
    case DZ_TYPED_FLOAT32:
        return 4;
    case DZ_TYPED_INT64:
    case DZ_TYPED_UINT64:
    case DZ_TYPED_FLOAT64:
        return 8;
    default:
        return 1;
    }
}

size_t WireValue::byteSize() const
{
    // For example 3 elements of DZ_TYPED_INT32 give 3 × 4 = 12 bytes.
    return static_cast<size_t>(m_elementCount) * elementSize(m_elementType);
}

WireValue WireValue::boolean(bool b)
{
    WireValue v;
    v.m_kind = Kind::Bool;
    // Booleans share m_int with the integer kinds, stored as 0 or 1 and read back by asBool.
    v.m_int = b ? 1 : 0;
    return v;
}

WireValue WireValue::int32(int32_t i)
{
    WireValue v;
    v.m_kind = Kind::Int32;
    v.m_int = i;
    return v;
}

WireValue WireValue::int64(int64_t i)
{
    WireValue v;
    v.m_kind = Kind::Int64;
    v.m_int = i;
    return v;
}

WireValue WireValue::real(double d)
{
    WireValue v;
    v.m_kind = Kind::Double;
    v.m_double = d;
    return v;
}

WireValue WireValue::text(QByteArray utf8)
{
    WireValue v;
    v.m_kind = Kind::Text;
    v.m_text = std::move(utf8);
    return v;
}

WireValue WireValue::list(std::vector<WireValue> items)
{
    WireValue v;
    v.m_kind = Kind::List;
    v.m_items = std::move(items);
    return v;
}

WireValue WireValue::typedData(int32_t elementType, QByteArray bytes)
{
    WireValue v;
    v.m_kind = Kind::TypedData;
    v.m_elementType = elementType;
    // The count rounds down: 10 bytes of 4-byte elements give 2 elements, and the 2 trailing bytes
    // are copied but lie outside byteSize.
    v.m_elementCount = static_cast<int64_t>(bytes.size() / static_cast<qsizetype>(elementSize(elementType)));
    // operator new[] aligns for every element size.
    auto* copy = new uint8_t[std::max<qsizetype>(bytes.size(), 1)];
    // At least one byte is allocated, so data() is non-null even for empty input; the copy itself
    // is then zero bytes long.
    std::memcpy(copy, bytes.constData(), static_cast<size_t>(bytes.size()));
    // Copies of this value share the buffer, and delete[] runs when the last copy goes.
    v.m_data = std::shared_ptr<const uint8_t>(copy, [](const uint8_t* p) { delete[] p; });
    return v;
}

WireValue WireValue::fromRecord(const dz_value* r)
{
    if (!r) {
        // A null record pointer reads as a Null value, like an explicit DZ_VALUE_NULL.
        return {};
    }
    switch (r->type) {
    case DZ_VALUE_NULL:
        return {};
    case DZ_VALUE_BOOL:
        return boolean(r->value.as_bool);
    case DZ_VALUE_INT32:
        return int32(r->value.as_int32);
    case DZ_VALUE_INT64:
        return int64(r->value.as_int64);
    case DZ_VALUE_DOUBLE:
        return real(r->value.as_double);
    case DZ_VALUE_STRING:
        // A null string pointer becomes empty text.
        return text(QByteArray(r->value.as_string ? r->value.as_string : ""));
    case DZ_VALUE_ARRAY: {
        std::vector<WireValue> items;
        // A negative length reserves nothing, and the loop below then does not run.
        items.reserve(static_cast<size_t>(std::max<int64_t>(r->value.as_array.length, 0)));
        for (int64_t i = 0; i < r->value.as_array.length; ++i) {
            // Each child record is converted on its own; a null child pointer becomes a Null item.
            items.push_back(fromRecord(r->value.as_array.values[i]));
        }
        return list(std::move(items));
    }
    case DZ_VALUE_TYPED_DATA: {
        const auto& t = r->value.as_typed_data;
        // The byte count is length times element size, e.g. 4 elements of DZ_TYPED_FLOAT64 are 32
        // bytes; copying here means the record's memory is no longer needed afterwards.
        const auto bytes = static_cast<qsizetype>(t.length * static_cast<int64_t>(elementSize(t.type)));
        return typedData(t.type, QByteArray(reinterpret_cast<const char*>(t.values), bytes));
    }
    case DZ_VALUE_EXTERNAL_TYPED_DATA: {
        const auto& t = r->value.as_external_typed_data;
        WireValue v;
        v.m_kind = Kind::TypedData;
        v.m_elementType = t.type;
        // The count is taken from the record as given, not derived from a byte length.
        v.m_elementCount = t.length;
        void* peer = t.peer;
        const dz_release_fn release = t.release;
        // The data is not copied: the deleter ignores the pointer and calls release(peer) once,
        // when the last copy of this value goes; without a release function nothing is freed.
        v.m_data = std::shared_ptr<const uint8_t>(t.data, [peer, release](const uint8_t*) {
            if (release) {
                release(peer);
            }
        });
        return v;
    }
    default: {
        // Unknown codes are kept as text so that the error names them.
        return text(QByteArray("<value code ") + QByteArray::number(r->type) + ">");
    }
    }
}

QVariant WireValue::toVariant() const
{
    switch (m_kind) {
    case Kind::Null:
        return {};
    case Kind::Bool:
        return asBool();
    case Kind::Int32:
        return static_cast<int>(m_int);
    case Kind::Int64:
        return static_cast<qlonglong>(m_int);
    case Kind::Double:
        return m_double;
    case Kind::Text:
        return asText();
    case Kind::List: {
        QVariantList l;
        for (const auto& i : m_items) {
            l.push_back(i.toVariant());
        }
        return l;
    }
    case Kind::TypedData:
        // Typed data becomes a byte copy of byteSize bytes, with the element type dropped.
        return QByteArray(reinterpret_cast<const char*>(data()), static_cast<qsizetype>(byteSize()));
    }
    // Reached only for a kind outside the enum, which yields an invalid QVariant.
    return {};
}

QString WireValue::toDebugString() const
{
    switch (m_kind) {
    case Kind::Null:
        return QStringLiteral("null");
    case Kind::Bool:
        return asBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Int32:
    case Kind::Int64:
        return QString::number(m_int);
    case Kind::Double:
        return QString::number(m_double);
    case Kind::Text:
        return asText();
    case Kind::List: {
        QStringList parts;
        for (const auto& i : m_items) {
            parts << i.toDebugString();
        }
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Kind::TypedData:
        // Shows the element type code and the count, not the contents.
        return QStringLiteral("<typed data %1 x %2>").arg(m_elementType).arg(m_elementCount);
    }
    return {};
}

} // namespace talvoren
