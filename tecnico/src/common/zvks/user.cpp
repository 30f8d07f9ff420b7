/*
 * Parses and serializes the API server's account records. recordText is the one gate for text
 * members, so each fromJson here fails as a whole with RecordError on a wrongly typed text. Output
 * goes through orderedObject, so keys keep the order they are listed in. LoginRequest and
 * LoginResponse frame the login exchange, and decodeLoginDeviceInfo turns the engine's device text
 * into the request's deviceInfo object. RequestException carries a status code together with its
 * error text.
 */
#include "common/zvks/user.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>

#include "common/ordered_json.h"

Q_LOGGING_CATEGORY(lcAccount, "ondaro.account")

std::optional<QString> recordText(const QJsonObject& json, const char* key)
{
    const QJsonValue v = json.value(QLatin1String(key));
    // Null is treated like absence, so a server that sends explicit nulls reads the same as one
    // that omits the key.
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!v.isString()) {
        throw RecordError(std::string("'") + key + "' is not a text");
    }
    return v.toString();
}

namespace {

// Collapses "none" to an empty QString for payload members that are plain texts; the type check
// inside recordText still throws.
QString text(const QJsonObject& json, const char* key)
{
    return recordText(json, key).value_or(QString());
}

} // namespace

int userStatusWire(UserStatus status)
{
    switch (status) {
    case UserStatus::kDisabled:
        return 0;
    case UserStatus::kUnverified:
        return -1;
    case UserStatus::kNormal:
        break;
    }
    // kNormal, and any value that leaves the switch, reaches this shared return, so every path
    // yields a value.
    return 1;
}

QString userStatusText(UserStatus status)
{
    switch (status) {
    case UserStatus::kDisabled:
        return QStringLiteral("UserStatus.kDisabled");
    case UserStatus::kUnverified:
        return QStringLiteral("UserStatus.kUnverified");
    case UserStatus::kNormal:
        break;
    }
    return QStringLiteral("UserStatus.kNormal");
}

UserPayload UserPayload::fromJson(const QJsonObject& json)
{
    UserPayload u;
    u.name = text(json, "name");
    u.displayName = text(json, "display_name");
    u.avatar = text(json, "avatar");
    u.email = text(json, "email");
    text(json, "note");
    text(json, "verifier");
    const QJsonValue status = json.value(QLatin1String("status"));
    // Compared as doubles, so a server's -1.0 matches. A string "0" is not a double and leaves the
    // default kNormal.
    if (status.isDouble() && status.toDouble() == 0) {
        u.status = UserStatus::kDisabled;
    } else if (status.isDouble() && status.toDouble() == -1) {
        u.status = UserStatus::kUnverified;
    }
    const QJsonValue admin = json.value(QLatin1String("is_admin"));
    // A string "true" or the number 1 is not a JSON bool and gives false.
    u.isAdmin = admin.isBool() && admin.toBool();
    return u;
}

QByteArray UserPayload::toJson() const
{
    // status goes out in wire form, so a record read with status 2 is written back as 1.
    return orderedObject(
        {{"name", name}, {"display_name", displayName}, {"avatar", avatar}, {"status", userStatusWire(status)}});
}

QByteArray UserPayload::toGroupCacheJson() const
{
    return orderedObject({{"name", name}, {"display_name", displayName}});
}

QString UserPayload::displayNameOrName() const
{
    // A display name made only of spaces counts as unset. Otherwise the untrimmed displayName is
    // returned.
    return displayName.trimmed().isEmpty() ? name : displayName;
}

QByteArray LoginRequest::toJson() const
{
    QList<std::pair<QString, QJsonValue>> m;
    // Unset optionals are left out of the body instead of being sent as null. The fixed members
    // are appended between them unconditionally, which pins each key's position.
    auto add = [&m](const char* key, const std::optional<QString>& v) {
        if (v) {
            m.append({QString::fromLatin1(key), *v});
        }
    };
    add("username", username);
    add("password", password);
    m.append({QStringLiteral("id"), id});
    m.append({QStringLiteral("uuid"), uuid});
    m.append({QStringLiteral("autoLogin"), autoLogin});
    m.append({QStringLiteral("type"), type});
    add("verificationCode", verificationCode);
    add("tfaCode", tfaCode);
    add("secret", secret);
    m.append({QStringLiteral("deviceInfo"), deviceInfo});
    return orderedObject(m);
}

QJsonObject decodeLoginDeviceInfo(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A syntax error and well-formed JSON that is not an object, such as an array, both give an
    // empty object; the logged reason says which case it was.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        const QString why = error.error != QJsonParseError::NoError ? error.errorString()
                                                                    : QStringLiteral("not a JSON object");
        qCWarning(lcAccount).noquote() << QStringLiteral("Failed to decode get device info: ") + why;
        return {};
    }
    return doc.object();
}

LoginResponse LoginResponse::fromJson(const QJsonObject& json)
{
    LoginResponse r;
    r.accessToken = recordText(json, "access_token");
    r.type = recordText(json, "type");
    r.tfaType = recordText(json, "tfa_type");
    r.secret = recordText(json, "secret");
    const QJsonValue user = json.value(QLatin1String("user"));
    // "user" follows the same absent-or-null rule as the text members. A RecordError from the
    // nested UserPayload propagates unchanged.
    if (!user.isUndefined() && !user.isNull()) {
        if (!user.isObject()) {
            throw RecordError("'user' is not an object");
        }
        r.user = UserPayload::fromJson(user.toObject());
    }
    return r;
}

// The base class is built before the members, so the error text is read into the message before
// the parameter is moved into the member. For example, 401 with "denied" gives "RequestException,
// statusCode: 401, error: denied".
RequestException::RequestException(int statusCode, QString error)
    : std::runtime_error(
          QStringLiteral("RequestException, statusCode: %1, error: %2").arg(statusCode).arg(error).toStdString())
    , statusCode(statusCode)
    , error(std::move(error))
{
}
