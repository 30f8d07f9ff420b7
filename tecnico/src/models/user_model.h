// The account of the API server as this window sees it: who is logged in, the current-user
// refresh, login, logout and the login options.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "common/observable.h"
#include "common/server_config.h"
#include "common/zvks/user.h"

class FFI;
class WindowContext;

class UserModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UserModel)
public:
    // `bundle` is the session bundle that holds this model, with its address-book and group
    // models.
    UserModel(WindowContext& ctx, FFI* bundle);

    // Empty means logged out.
    ObservableText userName;
    ObservableText displayName;
    ObservableText avatar;
    ObservableBool isAdmin;
    // The error of the last refresh of the current user (empty when none), and whether the
    // server reported it (rather than the network failing).
    ObservableText networkError;
    ObservableBool serverError;

    bool isLogin() const { return !userName.value().isEmpty(); }
    QString displayNameOrUserName() const;
    // "Display (@user)" when both are set and differ, else the user name.
    QString accountLabelWithHandle() const;

    // Never fails.
    QCoro::Task<void> refreshCurrentUser();
    // The local logout; with `resetOther` the address books and groups too.
    QCoro::Task<void> reset(bool resetOther);
    // Throws RequestException, or another error when the answer cannot be read.
    QCoro::Task<LoginResponse> login(LoginRequest request);
    // Reads a login answer; applies its user record when it is a token answer.
    LoginResponse getLoginResponseFromAuthBody(const QJsonObject& body);
    // Tells the server (at most 2 s are waited) and logs out locally in every case.
    QCoro::Task<void> logOut(std::optional<QString> apiServer = std::nullopt);
    // Pulls the address books and the device groups, both at once.
    QCoro::Task<void> updateOtherModels();
    std::optional<QJsonObject> getLocalUserInfo() const;
    // Provider descriptions ({"name", "icon"?}); throws RequestException or a decoding error.
    QCoro::Task<QList<QJsonObject>> queryOidcLoginOptions();

    // A login request with this device's id, uuid and description filled in.
    QCoro::Task<LoginRequest> newLoginRequest(QString type);

    // Hands out the local options the login dialog stores.
    QCoro::Task<void> storeLogin(QString accessToken, std::optional<QString> userInfo);

Q_SIGNALS:
    void refreshStarted();

private:
    void parseAndUpdateUser(const UserPayload& user);
    void updateLocalUserInfo();
    QCoro::Task<bool> sendCurrentUser();

    WindowContext& m_ctx;
    QPointer<FFI> m_bundle;
};

// What saving the server settings needs of the account: the user name and a log-out against the
// old API server.
ServerConfigAccount serverConfigAccount(UserModel& model);
