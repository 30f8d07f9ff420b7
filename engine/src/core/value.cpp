/*
 * Turns an engine Value into a malloc'd dz_value record tree, frees such trees, and formats a Uuid
 * as text. Value::toWire visits the variant with Writer, whose overloads each start from a zeroed
 * null record and then set the type and payload, recursing through toWire for list elements.
 * freeWire walks the same shapes back, freeing payload buffers before the record itself.
 */
#include "core/value.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/uuid.h"

namespace dz {

namespace {

// Bytes per element of a typed-data type; any type not listed, including the 8-bit ones, counts as
// 1.
size_t elementSize(int32_t type)
{
    switch (type) {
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

void* checkedAlloc(size_t n)
{
    // Zeroed memory of at least one byte, so even an empty payload gets a non-null buffer that
    // free accepts.
    void* p = std::calloc(1, n == 0 ? 1 : n);
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

struct Writer {
    dz_value* operator()(std::monostate) const
    {
        auto* v = static_cast<dz_value*>(checkedAlloc(sizeof(dz_value)));
        v->type = DZ_VALUE_NULL;
        return v;
    }
    dz_value* operator()(bool b) const
    {
        auto* v = (*this)(std::monostate{});
        v->type = DZ_VALUE_BOOL;
        v->value.as_bool = b;
        return v;
    }
    dz_value* operator()(int32_t i) const
    {
        auto* v = (*this)(std::monostate{});
        v->type = DZ_VALUE_INT32;
        v->value.as_int32 = i;
        return v;
    }
    dz_value* operator()(int64_t i) const
    {
        auto* v = (*this)(std::monostate{});
        v->type = DZ_VALUE_INT64;
        v->value.as_int64 = i;
        return v;
    }
    dz_value* operator()(double d) const
    {
        auto* v = (*this)(std::monostate{});
        v->type = DZ_VALUE_DOUBLE;
        v->value.as_double = d;
        return v;
    }
    dz_value* operator()(const std::string& s) const
    {
        auto* v = (*this)(std::monostate{});
        v->type = DZ_VALUE_STRING;
        // The extra byte is already zero from calloc and terminates the copied text, so "abc"
        // takes 4 bytes ending in 0.
        v->value.as_string = static_cast<char*>(checkedAlloc(s.size() + 1));
        std::memcpy(v->value.as_string, s.data(), s.size());
        return v;
    }
    dz_value* operator()(const Value::List& l) const
    {
        auto* v = (*this)(std::monostate{});
        v->type = DZ_VALUE_ARRAY;
        v->value.as_array.length = static_cast<int64_t>(l.size());
        v->value.as_array.values = static_cast<dz_value**>(checkedAlloc(sizeof(dz_value*) * l.size()));
        for (size_t i = 0; i < l.size(); ++i) {
            // Each element becomes its own record tree, which freeWire releases along with this
            // pointer array.
            v->value.as_array.values[i] = l[i].toWire();
        }
        return v;
    }
    dz_value* operator()(const Bytes& b) const
    {
        auto* v = (*this)(std::monostate{});
        v->type = DZ_VALUE_TYPED_DATA;
        const size_t size = elementSize(b.elementType);
        v->value.as_typed_data.type = b.elementType;
        // The length counts elements, not bytes: 8 bytes of FLOAT32 give a length of 2.
        v->value.as_typed_data.length = static_cast<int64_t>(b.data.size() / size);
        // calloc aligns for every element size.
        v->value.as_typed_data.values = static_cast<uint8_t*>(checkedAlloc(b.data.size()));
        if (!b.data.empty()) {
            std::memcpy(v->value.as_typed_data.values, b.data.data(), b.data.size());
        }
        return v;
    }
};

} // namespace

dz_value* Value::toWire() const
{
    return std::visit(Writer{}, m_v);
}

void freeWire(dz_value* v)
{
    if (!v) {
        return;
    }
    // Only strings, arrays and typed data own buffers; the other types hold their payload inline,
    // so only the record itself is freed.
    switch (v->type) {
    case DZ_VALUE_STRING:
        std::free(v->value.as_string);
        break;
    case DZ_VALUE_ARRAY:
        for (int64_t i = 0; i < v->value.as_array.length; ++i) {
            freeWire(v->value.as_array.values[i]);
        }
        std::free(v->value.as_array.values);
        break;
    case DZ_VALUE_TYPED_DATA:
        std::free(v->value.as_typed_data.values);
        break;
    default:
        break;
    }
    std::free(v);
}

std::string uuidToString(const Uuid& id)
{
    static const char* hex = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (size_t i = 0; i < id.size(); ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 grouping of 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            s += '-';
        }
        s += hex[id[i] >> 4];
        s += hex[id[i] & 0xf];
    }
    return s;
}

} // namespace dz
