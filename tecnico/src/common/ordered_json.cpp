/*
 * Builds compact JSON text by hand around Qt's serializer, so an object's members keep the order
 * they were given in. Each key and value is encoded by Qt inside a one-element array, and the
 * brackets are then cut off. Items passed to jsonListOf are joined as raw text.
 */
#include "common/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

QByteArray compactJson(const QJsonValue& value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Example: the value "a" serializes as ["a"], and mid drops the first and last byte to leave
    // "a".
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray orderedObject(const QList<std::pair<QString, QJsonValue>>& members)
{
    QByteArray out = "{";
    bool first = true;
    for (const auto& [key, value] : members) {
        if (!first) {
            out += ',';
        }
        first = false;
        // The key goes through the same encoder as a JSON string, so any quotes or backslashes in
        // it are escaped.
        out += compactJson(key) + ':' + compactJson(value);
    }
    return out + '}';
}

QByteArray orderedObject(std::initializer_list<std::pair<const char*, QJsonValue>> members)
{
    QList<std::pair<QString, QJsonValue>> list;
    for (const auto& [key, value] : members) {
        list.append({QString::fromLatin1(key), value});
    }
    return orderedObject(list);
}

QByteArray jsonListOf(const QList<QByteArray>& encodedItems)
{
    // Items are joined as they stand, so each must already be JSON text; an empty list gives "[]".
    return '[' + encodedItems.join(',') + ']';
}
