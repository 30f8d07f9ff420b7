/*
 * Serialises CachedPeerData to a JSON text whose keys come in a fixed order, and parses such a
 * text back with strict key and type checks. toString writes each field through jsonText, and
 * fromString reads each through required. A text therefore parses only when all seven keys are
 * present with the expected JSON types; every failure becomes an empty optional.
 */
#include "models/cached_peer_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <stdexcept>

#include "models/session_log.h"

namespace {

// A JSON value's compact text; the document writer takes only arrays and objects.
QString jsonText(const QJsonValue& value)
{
    // Example: the value true becomes "[true]", and dropping the first and last character leaves
    // "true"; a string "a" comes out as "\"a\"" with its quotes and escapes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Returns the value under `key`; throws with the key's name when it is absent or of another JSON
// type, so a null never passes for an object.
QJsonValue required(const QJsonObject& o, const char* key, QJsonValue::Type type, const char* typeName)
{
    const auto it = o.constFind(QLatin1String(key));
    if (it == o.constEnd()) {
        throw std::runtime_error(std::string("missing key \"") + key + "\"");
    }
    if (it->type() != type) {
        throw std::runtime_error(std::string("\"") + key + "\" is not " + typeName);
    }
    return *it;
}

} // namespace

QString CachedPeerData::toString() const
{
    QJsonObject permissionObject;
    // Dereferences the shared map, which the default member initialiser always creates.
    for (auto it = permissions->cbegin(); it != permissions->cend(); ++it) {
        permissionObject.insert(it.key(), it.value());
    }
    // QJsonDocument sorts the keys; the record's order is part of its text.
    const std::pair<const char*, QJsonValue> fields[] = {
        {"updatePrivacyMode", updatePrivacyMode}, {"peerInfo", peerInfo}, {"lastCursorId", lastCursorId},
        {"permissions", permissionObject},        {"secure", secure},     {"direct", direct},
        {"streamType", streamType},
    };
    QString out = QStringLiteral("{");
    for (const auto& [key, value] : fields) {
        // Only the opening brace is in `out` before the first field, so every field after the
        // first gets a leading comma.
        if (out.size() > 1) {
            out += QLatin1Char(',');
        }
        out += jsonText(QString::fromLatin1(key)) + QLatin1Char(':') + jsonText(value);
    }
    return out + QLatin1Char('}');
}

std::optional<CachedPeerData> CachedPeerData::fromString(const QString& text)
{
    try {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        // A syntax error, a non-object document and a missing or mistyped key all throw, and the
        // catch below turns each into an empty optional.
        if (error.error != QJsonParseError::NoError) {
            throw std::runtime_error(error.errorString().toStdString());
        }
        if (!doc.isObject()) {
            throw std::runtime_error("not a JSON object");
        }
        const QJsonObject o = doc.object();
        CachedPeerData data;
        data.updatePrivacyMode = required(o, "updatePrivacyMode", QJsonValue::Object, "an object").toObject();
        data.peerInfo = required(o, "peerInfo", QJsonValue::Object, "an object").toObject();
        data.lastCursorId = required(o, "lastCursorId", QJsonValue::Object, "an object").toObject();
        const QJsonObject permissionObject = required(o, "permissions", QJsonValue::Object, "an object").toObject();
        for (auto it = permissionObject.constBegin(); it != permissionObject.constEnd(); ++it) {
            // A single non-boolean permission rejects the whole record, not just that entry.
            if (!it->isBool()) {
                throw std::runtime_error("permission \"" + it.key().toStdString() + "\" is not a boolean");
            }
            data.permissions->insert(it.key(), it->toBool());
        }
        data.secure = required(o, "secure", QJsonValue::Bool, "a boolean").toBool();
        data.direct = required(o, "direct", QJsonValue::Bool, "a boolean").toBool();
        data.streamType = required(o, "streamType", QJsonValue::String, "a text").toString();
        return data;
    } catch (const std::exception& e) {
        // Logged at debug level only; the caller sees nothing but the empty optional.
        qCDebug(lcSession).noquote() << "Failed to parse CachedPeerData: " + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}
