// JSON texts whose object members keep the order they were given in: QJsonObject sorts its
// keys, and some forms (stored records, request bodies) have a fixed order.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <initializer_list>
#include <utility>

// One JSON value as compact text (a bare value cannot be a document).
QByteArray compactJson(const QJsonValue& value);

// An object of the members in the given order, as compact text.
QByteArray orderedObject(std::initializer_list<std::pair<const char*, QJsonValue>> members);
QByteArray orderedObject(const QList<std::pair<QString, QJsonValue>>& members);

// A list of texts that are JSON values already, as one compact JSON list.
QByteArray jsonListOf(const QList<QByteArray>& encodedItems);
