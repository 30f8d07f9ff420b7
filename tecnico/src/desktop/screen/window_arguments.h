// The connection arguments a session window reads from its start object or a call: a value counts
// only with its JSON type, so a missing or mistyped one stays unset rather than "" or false.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace window_args {

inline std::optional<QString> optText(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

inline std::optional<bool> optBool(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

} // namespace window_args
