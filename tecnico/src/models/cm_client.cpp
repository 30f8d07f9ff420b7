/*
 * Decodes the engine's client record into a shared Client and writes it back. fromJsonText parses
 * the bytes and hands the object to fromJson, which reads every key in the record's order.
 * fromJson throws ClientDecodeError at the first key that is missing or of the wrong type, naming
 * that key. toJson emits the same keys in the same order, and type() derives the connection kind
 * from the flags and the port-forward text.
 */
#include "models/cm_client.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include "common/checked_json.h"
#include "common/ordered_json.h"

namespace {

// Both a missing key and a key of another type fail, and the message tells them apart, e.g.
// "keyboard" is missing versus "keyboard" is not a bool.
bool requireBool(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool()) {
        throw ClientDecodeError(std::string("\"") + key + (v.isUndefined() ? "\" is missing" : "\" is not a bool"));
    }
    return v.toBool();
}

QString requireText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) {
        throw ClientDecodeError(std::string("\"") + key + (v.isUndefined() ? "\" is missing" : "\" is not a text"));
    }
    return v.toString();
}

// Absent or null gives none; any other type fails.
const QJsonValue* optionalOf(const QJsonObject& o, const char* key, QJsonValue::Type type, const char* typeName,
                             QJsonValue& holder)
{
    // The value lives in the caller's holder, so the returned pointer is valid only until the next
    // call with that holder; fromJson reads each result before the next call reuses it.
    holder = o.value(QLatin1String(key));
    if (holder.isUndefined() || holder.isNull()) {
        return nullptr;
    }
    // A present value of the wrong type, such as "avatar": 5, throws instead of falling back to
    // the default.
    if (holder.type() != type) {
        throw ClientDecodeError(std::string("\"") + key + "\" is not " + typeName);
    }
    return &holder;
}

} // namespace

std::shared_ptr<Client> Client::fromJson(const QJsonObject& o)
{
    // Fields are filled one by one; a throw part-way through discards the half-filled object, so
    // callers never get a partial client.
    auto c = std::make_shared<Client>();
    try {
        // The shared checked reader's JsonTypeError is rethrown as ClientDecodeError, so callers
        // catch a single type for every key.
        c->id = checkedjson::requireInt(o, QStringLiteral("id"));
    } catch (const JsonTypeError& e) {
        throw ClientDecodeError(e.what());
    }
    c->authorized = requireBool(o, "authorized");
    c->isFileTransfer = requireBool(o, "is_file_transfer");
    c->isViewCamera = requireBool(o, "is_view_camera");
    QJsonValue holder;
    // When absent or null, isTerminal and privacyMode stay false and avatar stays empty.
    if (const QJsonValue* v = optionalOf(o, "is_terminal", QJsonValue::Bool, "a bool", holder)) {
        c->isTerminal = v->toBool();
    }
    c->portForward = requireText(o, "port_forward");
    c->name = requireText(o, "name");
    if (const QJsonValue* v = optionalOf(o, "avatar", QJsonValue::String, "a text", holder)) {
        c->avatar = v->toString();
    }
    c->peerId = requireText(o, "peer_id");
    c->keyboard = requireBool(o, "keyboard");
    c->clipboard = requireBool(o, "clipboard");
    c->audio = requireBool(o, "audio");
    c->file = requireBool(o, "file");
    c->restart = requireBool(o, "restart");
    c->recording = requireBool(o, "recording");
    c->blockInput = requireBool(o, "block_input");
    if (const QJsonValue* v = optionalOf(o, "privacy_mode", QJsonValue::Bool, "a bool", holder)) {
        c->privacyMode = v->toBool();
    }
    c->disconnected = requireBool(o, "disconnected");
    c->fromSwitch = requireBool(o, "from_switch");
    c->inVoiceCall = requireBool(o, "in_voice_call");
    c->incomingVoiceCall = requireBool(o, "incoming_voice_call");
    return c;
}

std::shared_ptr<Client> Client::fromJsonText(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // A parse failure and a top-level list or scalar both throw, so fromJson only ever sees an
    // object.
    if (error.error != QJsonParseError::NoError) {
        throw ClientDecodeError(error.errorString().toStdString());
    }
    if (!doc.isObject()) {
        throw ClientDecodeError("not a JSON object");
    }
    return fromJson(doc.object());
}

QByteArray Client::toJson() const
{
    // QJsonDocument sorts the keys; the record keeps its own order.
    return orderedObject({
        {"id", id},
        {"authorized", authorized},
        {"is_file_transfer", isFileTransfer},
        {"is_view_camera", isViewCamera},
        {"is_terminal", isTerminal},
        {"port_forward", portForward},
        {"name", name},
        {"avatar", avatar},
        {"peer_id", peerId},
        {"keyboard", keyboard},
        {"clipboard", clipboard},
        {"audio", audio},
        {"file", file},
        {"restart", restart},
        {"recording", recording},
        {"block_input", blockInput},
        {"privacy_mode", privacyMode},
        {"disconnected", disconnected},
        {"from_switch", fromSwitch},
        {"in_voice_call", inVoiceCall},
        {"incoming_voice_call", incomingVoiceCall},
    });
}

ClientType Client::type() const
{
    // Order settles overlapping flags: a record with both is_file_transfer and is_view_camera true
    // is a file client, and a port-forward text counts only when none of the three flags is set.
    if (isFileTransfer) {
        return ClientType::file;
    }
    if (isViewCamera) {
        return ClientType::camera;
    }
    if (isTerminal) {
        return ClientType::terminal;
    }
    if (!portForward.isEmpty()) {
        return ClientType::portForward;
    }
    return ClientType::remote;
}
