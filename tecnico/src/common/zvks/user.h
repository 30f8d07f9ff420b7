// The API server's account records: the user, the login request and its answer, and the error
// a refused request carries.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

// A record whose member has the wrong JSON type: the whole record cannot be read.
class RecordError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text member: none when absent or null; another type throws RecordError.
std::optional<QString> recordText(const QJsonObject& json, const char* key);

enum class UserStatus { kDisabled, kUnverified, kNormal };

// 0, -1, 1.
int userStatusWire(UserStatus status);
// "UserStatus.kNormal".
QString userStatusText(UserStatus status);

struct UserPayload {
    QString name;
    QString displayName;
    QString avatar;
    QString email;
    UserStatus status = UserStatus::kNormal;
    bool isAdmin = false;

    // Text members absent or null give empty, any other type throws RecordError; "note" and
    // "verifier" are checked the same way and dropped. "status" 0 and -1 are the two special
    // states, anything else is normal; "is_admin" only for the JSON true.
    static UserPayload fromJson(const QJsonObject& json);
    // {"name", "display_name", "avatar", "status"}, compact text in that order.
    QByteArray toJson() const;
    // {"name", "display_name"}: the form the group cache keeps.
    QByteArray toGroupCacheJson() const;
    QString displayNameOrName() const;
};

struct LoginRequest {
    std::optional<QString> username;
    std::optional<QString> password;
    QString id;
    QString uuid;
    bool autoLogin = true;
    // "account" or "email_code".
    QString type;
    std::optional<QString> verificationCode;
    std::optional<QString> tfaCode;
    std::optional<QString> secret;
    QJsonObject deviceInfo;

    // The body, keys in the server's order (only the set optional ones).
    QByteArray toJson() const;
};

// The engine's description of this device as a JSON object; an empty one, logged, when the text
// is not an object.
QJsonObject decodeLoginDeviceInfo(const QString& text);

struct LoginResponse {
    std::optional<QString> accessToken;
    std::optional<QString> type;
    std::optional<QString> tfaType;
    std::optional<QString> secret;
    std::optional<UserPayload> user;

    // Texts absent or null give none; another type, or a "user" that is not an object, throws
    // RecordError.
    static LoginResponse fromJson(const QJsonObject& json);
};

class RequestException final : public std::runtime_error {
public:
    RequestException(int statusCode, QString error);
    int statusCode;
    QString error;
};
