#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

#include "generated_bridge/wire_value.h"

namespace talvoren {

// A value of the wrong kind for its result.
class DecodeError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One decoder per result kind; each throws DecodeError for a value of another kind.
namespace decode {

void nothing(const WireValue& v);
QString text(const WireValue& v);
std::optional<QString> optText(const WireValue& v);
QStringList textList(const WireValue& v);
bool boolean(const WireValue& v);
std::optional<bool> optBoolean(const WireValue& v);
int i32(const WireValue& v);
std::optional<int> optI32(const WireValue& v);
qint64 i64(const WireValue& v);
double f64(const WireValue& v);
quint64 usize(const WireValue& v);
std::optional<QList<int>> optI32List(const WireValue& v);
// Typed data of unsigned bytes.
QByteArray bytes(const WireValue& v);

const char* kindName(WireValue::Kind k);

} // namespace decode
} // namespace talvoren
