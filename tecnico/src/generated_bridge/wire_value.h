/*
 * Holds one engine value in tagged form: m_kind says which field carries it, and booleans share
 * m_int with both integer kinds. The accessors do not check the kind, so reading the wrong one
 * returns that field's default. Typed data lives behind a shared pointer, so copies of a value
 * share one buffer.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <vector>

#include "dazavozovaz/engine_abi.h"

namespace talvoren {

// The application's own copy of a value record. Typed data is copied; external typed data is
// adopted and released through its release function when the last copy goes.
class WireValue {
public:
    enum class Kind { Null, Bool, Int32, Int64, Double, Text, List, TypedData };

    WireValue() = default;
    static WireValue fromRecord(const dz_value* record);

    static WireValue null() { return {}; }
    static WireValue boolean(bool b);
    static WireValue int32(int32_t i);
    static WireValue int64(int64_t i);
    static WireValue real(double d);
    static WireValue text(QByteArray utf8);
    static WireValue list(std::vector<WireValue> items);
    static WireValue typedData(int32_t elementType, QByteArray bytes);

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isList() const { return m_kind == Kind::List; }

    // Gives a meaningful answer for Bool, Int32 and Int64; any non-zero integer reads as true.
    bool asBool() const { return m_int != 0; }
    int64_t asInt() const { return m_int; }
    double asDouble() const { return m_double; }
    const QByteArray& textUtf8() const { return m_text; }
    QString asText() const { return QString::fromUtf8(m_text); }
    const std::vector<WireValue>& items() const { return m_items; }

    int32_t elementType() const { return m_elementType; }
    int64_t elementCount() const { return m_elementCount; }
    // Null for every kind but TypedData.
    const uint8_t* data() const { return m_data.get(); }
    size_t byteSize() const;

    QVariant toVariant() const;
    // A compact form for error texts.
    QString toDebugString() const;

    static size_t elementSize(int32_t elementType);

private:
    Kind m_kind = Kind::Null;
    int64_t m_int = 0;
    double m_double = 0;
    QByteArray m_text;
    std::vector<WireValue> m_items;
    int32_t m_elementType = 0;
    int64_t m_elementCount = 0;
    // Its deleter is either delete[] on an owned copy or the record's release function for adopted
    // data.
    std::shared_ptr<const uint8_t> m_data;
};

} // namespace talvoren
