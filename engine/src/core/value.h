#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "dazavozovaz/engine_abi.h"

namespace dz {

struct Bytes {
    int32_t elementType = DZ_TYPED_UINT8;
    std::vector<uint8_t> data;
};

// A value the engine posts or returns; converted to a value record only at the boundary.
class Value {
public:
    using List = std::vector<Value>;
    using Storage = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, List, Bytes>;

    Value() = default;
    Value(bool b) : m_v(b) {}
    Value(int32_t i) : m_v(i) {}
    Value(int64_t i) : m_v(i) {}
    Value(double d) : m_v(d) {}
    Value(std::string s) : m_v(std::move(s)) {}
    Value(const char* s) : m_v(std::string(s)) {}
    Value(List l) : m_v(std::move(l)) {}
    Value(Bytes b) : m_v(std::move(b)) {}

    static Value uint64(uint64_t v) { return Value(static_cast<int64_t>(v)); }

    const Storage& storage() const { return m_v; }

    // A record tree allocated with malloc; released with freeWire.
    dz_value* toWire() const;

private:
    Storage m_v;
};

void freeWire(dz_value* v);

} // namespace dz
