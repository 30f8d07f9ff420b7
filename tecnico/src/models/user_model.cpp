/*
 * Holds one bundle's signed-in account: names, avatar, admin flag, the last network error and
 * whether the server answered with an error. refreshCurrentUser shows the locally stored user
 * record, posts to /api/currentUser and then lets the address-book and group models pull. login,
 * storeLogin, logOut and reset write or clear the access_token and user_info local options that
 * the refresh reads. Most coroutines keep QPointers to the model, bundle or window and check them
 * after awaits.
 */
#include "models/user_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>

#include "common/detached.h"
#include "common/error_text.h"
#include "common/object_registry.h"
#include "common/ordered_json.h"
#include "common/one_shot.h"
#include "common/platform_model.h"
#include "common/translate.h"
#include "common/window_clock.h"
#include "common/window_context.h"
#include "common/widgets/toast.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "utils/api_request.h"

Q_LOGGING_CATEGORY(lcUser, "ondaro.account.user")

namespace {

// One current-user request at a time per window, whichever bundle's model asks.
class RefreshFlag final : public QObject {
    Q_OBJECT
public:
    // Set by sendCurrentUser just before its request and cleared once the response or failure
    // arrives.
    bool busy = false;
};

RefreshFlag& refreshFlag(WindowContext& ctx)
{
    ObjectRegistry& registry = ctx.registry();
    // One flag per window: found in the window's registry, or created and handed to it on first
    // use.
    if (RefreshFlag* flag = registry.find<RefreshFlag>()) {
        return *flag;
    }
    return *registry.adopt(std::make_unique<RefreshFlag>());
}

// How long logOut waits for the server before clearing the account anyway.
constexpr int kLogoutWaitMs = 2000;

// A text as it is, any other value as compact JSON.
QString jsonValueText(const QJsonValue& v)
{
    // Strings come back unquoted, so a server error "bad" reads as bad rather than "\"bad\"".
    if (v.isString()) {
        return v.toString();
    }
    return QString::fromUtf8(compactJson(v));
}

} // namespace

UserModel::UserModel(WindowContext& ctx, FFI* bundle)
    : m_ctx(ctx)
    , m_bundle(bundle)
{
    // Switching to another user name clears the error shown for the previous one.
    connect(&userName, &ObservableText::valueChanged, this, [this] { networkError.setValue({}); });
}

QString UserModel::displayNameOrUserName() const
{
    // A display name of only whitespace counts as missing, but a present one is returned
    // untrimmed.
    return displayName.value().trimmed().isEmpty() ? userName.value() : displayName.value();
}

QString UserModel::accountLabelWithHandle() const
{
    // Examples: user "ann" with display "Ann B" gives "Ann B (@ann)". An empty display name, or
    // one equal to the user name, gives "ann". No user name gives an empty label, whatever the
    // display name is.
    const QString u = userName.value().trimmed();
    const QString d = displayName.value().trimmed();
    if (u.isEmpty()) {
        return {};
    }
    if (!d.isEmpty() && d != u) {
        return d + QStringLiteral(" (@") + u + QLatin1Char(')');
    }
    return u;
}

std::optional<QJsonObject> UserModel::getLocalUserInfo() const
{
    const QString text = m_ctx.platformFFI().ffiBind().mainGetLocalOption(QStringLiteral("user_info"));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        // The record holds no secret, but it is the user's: only the error is logged.
        qCWarning(lcUser).noquote() << QStringLiteral("Failed to get local user info: ") + error.errorString();
        return std::nullopt;
    }
    // Valid JSON that is not an object gives no record and is not logged.
    if (!doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

void UserModel::updateLocalUserInfo()
{
    const std::optional<QJsonObject> info = getLocalUserInfo();
    if (!info) {
        return;
    }
    // Absent or null keys give an empty text, strings are used as they are, and numbers or objects
    // become compact JSON.
    auto textOf = [&](const char* key) {
        const QJsonValue v = info->value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            return QString();
        }
        if (v.isString()) {
            return v.toString();
        }
        return jsonValueText(v);
    };
    // All three fields are set together, so a record without "display_name" clears the shown
    // display name.
    userName.setValue(textOf("name"));
    displayName.setValue(textOf("display_name"));
    avatar.setValue(textOf("avatar"));
}

void UserModel::parseAndUpdateUser(const UserPayload& user)
{
    userName.setValue(user.name);
    displayName.setValue(user.displayName);
    avatar.setValue(user.avatar);
    isAdmin.setValue(user.isAdmin);
    // The observables change at once, while the local record is rewritten detached with no wait
    // for the store.
    runDetached(m_ctx.platformFFI().ffiBind().mainSetLocalOption(QStringLiteral("user_info"),
                                                                  QString::fromUtf8(user.toJson())),
                QStringLiteral("Failed to store the user record: "));
}

QCoro::Task<void> UserModel::refreshCurrentUser()
{
    // Emitted before every check, so listeners see a start even when accounts are disabled.
    Q_EMIT refreshStarted();
    QPointer<UserModel> self(this);
    WindowContext& ctx = m_ctx;
    try {
        talvoren::TalvorenImpl& engine = ctx.platformFFI().ffiBind();
        if (engine.isDisableAccount()) {
            co_return;
        }
        networkError.setValue({});
        serverError.setValue(false);
        // Without a stored token there is no one to ask about, so only the other models pull.
        if (engine.mainGetLocalOption(QStringLiteral("access_token")).isEmpty()) {
            co_await updateOtherModels();
            co_return;
        }
        // Shows the stored record first, so names appear before the server answers.
        updateLocalUserInfo();
        const bool pull = co_await sendCurrentUser();
        // Pulls also after a failed request, because sendCurrentUser returns true then too; false
        // only means another refresh holds the flag.
        if (pull && self) {
            co_await updateOtherModels();
        }
    } catch (const std::exception& e) {
        // Only std::exception failures are caught here, and they are logged, not passed on.
        qCWarning(lcUser).noquote() << QStringLiteral("Failed to refreshCurrentUser: ") + whatText(e);
    }
}

// Steps 5 to 11: false when another refresh holds the flag (it pulls then).
QCoro::Task<bool> UserModel::sendCurrentUser()
{
    QPointer<UserModel> self(this);
    WindowContext& ctx = m_ctx;
    talvoren::TalvorenImpl& engine = ctx.platformFFI().ffiBind();
    // These three awaits come before the flag check, so two refreshes can both get this far. The
    // check and the set that follow have no await between them, so only one of them sends.
    const QString base = co_await api::apiServer(ctx);
    const QString id = co_await engine.mainGetMyId();
    const QString uuid = co_await engine.mainGetUuid();
    if (refreshFlag(ctx).busy) {
        co_return false;
    }
    refreshFlag(ctx).busy = true;
    // The flag lives with the window: after an await it is cleared only while the window is there.
    const QPointer<WindowContext> window(&ctx);
    const auto release = [&window] {
        if (window) {
            refreshFlag(*window).busy = false;
        }
    };
    const QString body =
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("uuid"), uuid}})
                              .toJson(QJsonDocument::Compact));
    QString failure;
    bool network = false;
    try {
        const http::Response response =
            co_await api::request(ctx, http::HttpMethod::post, QStringLiteral("/api/currentUser"),
                                  api::HeaderSet::bearerJson, body, {}, base);
        // Released before the model check, so a destroyed model does not leave the window's flag
        // stuck.
        release();
        if (!self) {
            co_return false;
        }
        // 401 also resets the address-book and group models, while 400 clears only the token, the
        // record and the names. Either way the caller pulls afterwards.
        if (response.statusCode == 401 || response.statusCode == 400) {
            co_await reset(response.statusCode == 401);
            co_return true;
        }
        const QJsonObject object = api::decodeRespMap(response);
        const QJsonValue serverErrorValue = object.value(QStringLiteral("error"));
        // A present, non-null "error" marks a server error and is thrown, so the catch below
        // records it as a non-network failure.
        if (!serverErrorValue.isUndefined() && !serverErrorValue.isNull()) {
            serverError.setValue(true);
            throw std::runtime_error(jsonValueText(serverErrorValue).toStdString());
        }
        parseAndUpdateUser(UserPayload::fromJson(object));
    } catch (const http::HttpError& e) {
        failure = whatText(e);
        network = true;
    } catch (const std::exception& e) {
        failure = whatText(e);
    }
    // Covers the exception paths; after a normal response it just clears the flag again.
    release();
    if (!self) {
        co_return false;
    }
    // networkError was cleared when the refresh started, so both kinds of failure end up in it.
    // The network flag only decides whether a message already there is overwritten.
    if (!failure.isEmpty()) {
        if (network) {
            networkError.setValue(failure);
        }
        qCWarning(lcUser).noquote() << QStringLiteral("Failed to refreshCurrentUser: ") + failure;
        if (networkError.value().isEmpty()) {
            networkError.setValue(failure);
        }
    }
    co_return true;
}

QCoro::Task<void> UserModel::reset(bool resetOther)
{
    QPointer<UserModel> self(this);
    QPointer<FFI> bundle = m_bundle;
    talvoren::TalvorenImpl& engine = m_ctx.platformFFI().ffiBind();
    // Token and record are cleared first, one after the other, before the other models are reset.
    co_await engine.mainSetLocalOption(QStringLiteral("access_token"), QString());
    co_await engine.mainSetLocalOption(QStringLiteral("user_info"), QString());
    if (resetOther && bundle) {
        co_await bundle->abModel.reset();
        // The bundle may go while the address book resets, so it is checked again before the
        // groups are reset.
        if (bundle) {
            co_await bundle->groupModel.reset();
        }
    }
    if (!self) {
        co_return;
    }
    userName.setValue({});
    displayName.setValue({});
    avatar.setValue({});
}

QCoro::Task<void> UserModel::updateOtherModels()
{
    QPointer<FFI> bundle = m_bundle;
    if (!bundle) {
        co_return;
    }
    // Both start at once; each does nothing when it may not pull.
    QCoro::Task<void> books = bundle->abModel.pullAb(ForcePullAb::listAndCurrent);
    QCoro::Task<void> groups = bundle->groupModel.pull(true);
    co_await books;
    co_await groups;
}

QCoro::Task<LoginRequest> UserModel::newLoginRequest(QString type)
{
    talvoren::TalvorenImpl& engine = m_ctx.platformFFI().ffiBind();
    LoginRequest request;
    request.id = co_await engine.mainGetMyId();
    request.uuid = co_await engine.mainGetUuid();
    request.autoLogin = true;
    request.type = type;
    request.deviceInfo = decodeLoginDeviceInfo(engine.mainGetLoginDeviceInfo());
    co_return request;
}

QCoro::Task<LoginResponse> UserModel::login(LoginRequest request)
{
    WindowContext& ctx = m_ctx;
    QPointer<UserModel> self(this);
    const http::Response response =
        co_await api::request(ctx, http::HttpMethod::post, QStringLiteral("/api/login"),
                              api::HeaderSet::serviceDefault, QString::fromUtf8(request.toJson()));
    QJsonObject body;
    try {
        // An undecodable body shows an HTTP toast only for non-200 answers and is always rethrown.
        body = api::decodeRespMap(response);
    } catch (const std::exception& e) {
        qCWarning(lcUser).noquote() << QStringLiteral("login: jsonDecode resp body failed: ") + whatText(e);
        if (response.statusCode != 200) {
            showToast(ctx, QStringLiteral("HTTP ") + QString::number(response.statusCode), QPointF(0, 0.8),
                      ToastStyle::error);
        }
        throw;
    }
    const QJsonValue error = body.value(QStringLiteral("error"));
    // A non-200 status takes precedence and carries the error only when it is a string. A 200 with
    // an error throws with code 0.
    if (response.statusCode != 200) {
        throw RequestException(response.statusCode, error.isString() ? error.toString() : QString());
    }
    if (!error.isUndefined() && !error.isNull()) {
        throw RequestException(0, jsonValueText(error));
    }
    // getLoginResponseFromAuthBody may write the model's fields, so the model must still exist.
    if (!self) {
        throw std::runtime_error("the account model is gone");
    }
    co_return getLoginResponseFromAuthBody(body);
}

LoginResponse UserModel::getLoginResponseFromAuthBody(const QJsonObject& body)
{
    LoginResponse response;
    try {
        response = LoginResponse::fromJson(body);
    } catch (const std::exception& e) {
        qCWarning(lcUser).noquote() << QStringLiteral("login: jsonDecode LoginResponse failed: ") + whatText(e);
        throw;
    }
    // Only an access_token answer that carries both a token and a user updates the model; any
    // other answer is returned untouched.
    if (response.type == QLatin1String("access_token") && response.accessToken && response.user) {
        parseAndUpdateUser(*response.user);
    }
    return response;
}

QCoro::Task<void> UserModel::storeLogin(QString accessToken, std::optional<QString> userInfo)
{
    talvoren::TalvorenImpl& engine = m_ctx.platformFFI().ffiBind();
    // The token is written before the record; with no userInfo, the stored record is left as it
    // was.
    co_await engine.mainSetLocalOption(QStringLiteral("access_token"), accessToken);
    if (userInfo) {
        co_await engine.mainSetLocalOption(QStringLiteral("user_info"), *userInfo);
    }
}

namespace {

// The logout request, left running after the wait: it only tells `done` when it ends.
QCoro::Task<void> sendLogout(WindowContext& ctx, QString base, QString body, OneShot<bool> done)
{
    try {
        co_await api::request(ctx, http::HttpMethod::post, QStringLiteral("/api/logout"), api::HeaderSet::bearerJson,
                              body, {}, base);
    } catch (const std::exception& e) {
        qCWarning(lcUser).noquote() << QStringLiteral("request /api/logout failed: err=") + whatText(e);
    }
    // Reached after success and after a caught failure alike, so the wait in logOut ends as soon
    // as the request ends.
    done.set(true);
}

} // namespace

QCoro::Task<void> UserModel::logOut(std::optional<QString> apiServer)
{
    QPointer<UserModel> self(this);
    WindowContext& ctx = m_ctx;
    QPointer<WindowContext> ctxGuard(&ctx);
    FFI* global = globalFFI(ctx);
    QPointer<FFI> globalGuard(global);
    // The loading dialog appears only when the global bundle exists; otherwise the tag stays
    // empty.
    const QString tag = global ? global->dialogManager.showLoading(QStringLiteral("Waiting")) : QString();
    try {
        talvoren::TalvorenImpl& engine = ctx.platformFFI().ffiBind();
        QString base;
        // A given server is used as it is, even when empty.
        if (apiServer) {
            base = *apiServer;
        } else {
            base = co_await api::apiServer(ctx);
        }
        const QString id = co_await engine.mainGetMyId();
        const QString uuid = co_await engine.mainGetUuid();
        const QString body =
            QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("uuid"), uuid}})
                                  .toJson(QJsonDocument::Compact));
        OneShot<bool> done;
        // The request outlives the wait; the context guard keeps it from a closed window.
        runDetached(sendLogout(ctx, base, body, done), QStringLiteral("Failed to log out: "));
        // After kLogoutWaitMs the timer ends the wait even without an answer, logging only if the
        // request has not finished.
        ClockTimerHandle timer = ctx.clock().singleShot(kLogoutWaitMs, [done]() mutable {
            if (!done.isSet()) {
                qCWarning(lcUser).noquote()
                    << QStringLiteral("request /api/logout failed: err=no answer within 2 s");
            }
            done.set(false);
        });
        co_await done.wait();
        // Cancelled so the timer does not fire after the request has already ended the wait.
        timer->cancel();
    } catch (const std::exception& e) {
        qCWarning(lcUser).noquote() << QStringLiteral("request /api/logout failed: err=") + whatText(e);
    }
    // Runs whether logout succeeded, failed or timed out, and also clears the address-book and
    // group models.
    if (self) {
        co_await reset(true);
    }
    if (globalGuard) {
        globalGuard->dialogManager.dismissByTag(tag);
    }
}

QCoro::Task<QList<QJsonObject>> UserModel::queryOidcLoginOptions()
{
    WindowContext& ctx = m_ctx;
    const QString base = co_await api::apiServer(ctx);
    // A blank server means no request and no options.
    if (base.trimmed().isEmpty()) {
        co_return {};
    }
    const http::Response response = co_await api::request(ctx, http::HttpMethod::get, QStringLiteral("/api/login-options"),
                                                          api::HeaderSet::serviceDefault, std::nullopt, {}, base);
    // Any non-2xx status throws with the reason phrase, or "Request failed" when that is empty.
    if (response.statusCode < 200 || response.statusCode > 299) {
        throw RequestException(response.statusCode, response.reasonPhrase.isEmpty() ? QStringLiteral("Request failed")
                                                                                    : response.reasonPhrase);
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(http::decode_http_response(response).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw std::runtime_error(error.errorString().toStdString());
    }
    if (!doc.isArray()) {
        throw std::runtime_error("the login options are not a list");
    }
    QStringList texts;
    // A single non-string entry fails the whole list.
    for (const QJsonValue& v : doc.array()) {
        if (!v.isString()) {
            throw std::runtime_error("a login option is not a text");
        }
        texts << v.toString();
    }
    static const QString common = QStringLiteral("common-oidc/");
    static const QString oidc = QStringLiteral("oidc/");
    // The first "common-oidc/" entry wins, and its embedded JSON list of objects is returned as it
    // is. Otherwise each "oidc/" entry becomes a name object, so ["oidc/a", "oidc/b"] gives
    // [{"name":"a"}, {"name":"b"}].
    for (const QString& t : texts) {
        if (t.startsWith(common)) {
            QJsonParseError inner{};
            const QJsonDocument list = QJsonDocument::fromJson(t.mid(common.size()).toUtf8(), &inner);
            if (inner.error != QJsonParseError::NoError) {
                throw std::runtime_error(inner.errorString().toStdString());
            }
            if (!list.isArray()) {
                throw std::runtime_error("the provider list is not a list");
            }
            QList<QJsonObject> out;
            for (const QJsonValue& v : list.array()) {
                if (!v.isObject()) {
                    throw std::runtime_error("a provider is not an object");
                }
                out << v.toObject();
            }
            co_return out;
        }
    }
    QList<QJsonObject> out;
    for (const QString& t : texts) {
        if (t.startsWith(oidc)) {
            out << QJsonObject{{QStringLiteral("name"), t.mid(oidc.size())}};
        }
    }
    co_return out;
}

namespace {

// Arguments, not captures: the caller's function object may go before the log-out ends.
QCoro::Task<void> logOutIfAlive(QPointer<UserModel> model, QString apiServer)
{
    if (model) {
        co_await model->logOut(apiServer);
    }
}

} // namespace

ServerConfigAccount serverConfigAccount(UserModel& model)
{
    // Through the guard, both functions still work after the model is gone: the name reads empty
    // and logging out does nothing.
    QPointer<UserModel> guard(&model);
    return ServerConfigAccount{
        [guard] { return guard ? guard->userName.value() : QString(); },
        [guard](QString apiServer) { return logOutIfAlive(guard, std::move(apiServer)); },
    };
}

#include "user_model.moc"
