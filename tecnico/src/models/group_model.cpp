/*
 * Keeps the signed-in account's device groups, users and peers, read from the server API page by
 * page and mirrored into a cache stored by the engine. pull checks the login and loading state,
 * runs fetch, and afterwards either saves the cache or logs out on a 401. fetch gathers the three
 * lists separately and commits them together only while the same access token is still set.
 * loadCache fills the lists once from the engine's saved copy, and only when that copy was written
 * under the current token. Every commit emits the three change signals, and most then run the
 * registered peer-update listeners.
 */
#include "models/group_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>

#include "common/detached.h"
#include "common/error_text.h"
#include "common/ordered_json.h"
#include "common/platform_model.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "utils/api_request.h"

Q_LOGGING_CATEGORY(lcGroup, "ondaro.account.group")

namespace {

// Hands the event to its handlers without the caller waiting.
QCoro::Task<void> dispatch(PlatformFFI& hub, QJsonObject event)
{
    // The event is taken by value so it lives in the coroutine frame after the caller returns.
    co_await hub.tryHandle(std::move(event));
}

bool sameLogin(WindowContext& ctx, const QString& token)
{
    // A login is identified by the access token in the engine's local options; a change of token
    // is how a log-out or switch during an await is detected.
    return ctx.platformFFI().ffiBind().mainGetLocalOption(QStringLiteral("access_token")) == token;
}

// A failure whose text is shown translated.
class PullError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Merges a page's items into `list`: an existing key is replaced in place, a new one appended.
template <typename T>
void mergeByKey(QList<T>& list, const T& item, const std::function<QString(const T&)>& key)
{
    const QString k = key(item);
    for (T& existing : list) {
        if (key(existing) == k) {
            existing = item;
            return;
        }
    }
    list.append(item);
}

// One list, page by page: the status noted, errors thrown, items merged.
template <typename T>
QCoro::Task<void> fetchList(WindowContext& ctx, QPointer<GroupModel> model, QString path, bool accessibleQuery,
                            bool usersList, std::function<T(const QJsonObject&)> read,
                            std::function<QString(const T&)> key, QList<T>* out)
{
    api::Query query;
    // Without accessibleQuery the request has no query. With it, "accessible" is sent with an
    // empty value, plus status=1.
    if (accessibleQuery) {
        query = {{QStringLiteral("accessible"), QString()}, {QStringLiteral("status"), QStringLiteral("1")}};
    }
    // Named before the co_await (GCC 12 destroys a lambda written inside one twice).
    api::PageReader reader =
        [&ctx, model, usersList, read, key, out](const http::Response& response) -> std::optional<qint64> {
            // The model may be destroyed while pages are awaited. Each page overwrites the status,
            // so pull sees the last page's code.
            if (model) {
                model->lastStatusCode = response.statusCode;
            }
            const QJsonObject body = api::decodeRespMap(response);
            const QJsonValue error = body.value(QStringLiteral("error"));
            // Any "error" key fails the whole list; a non-string error is shown as compact JSON.
            if (!error.isUndefined()) {
                const QString text = error.isString() ? error.toString() : QString::fromUtf8(compactJson(error));
                // For the user list, these two texts are replaced by a translated tip to upgrade
                // the server.
                if (usersList && (text == QLatin1String("Admin required!") ||
                                  text.contains(QLatin1String("ambiguous column name: status")))) {
                    throw PullError(
                        translate(ctx, QStringLiteral("upgrade_talvoren_server_apex_to_{1.1.10}_tip")).toStdString());
                }
                throw PullError(text.toStdString());
            }
            // Checked after the error key, so the server's own error text wins over a bare status
            // code.
            if (response.statusCode != 200) {
                throw PullError(QStringLiteral("HTTP %1").arg(response.statusCode).toStdString());
            }
            // A reply without "total" adds no items and reports no total to fetchPages.
            if (!body.contains(QStringLiteral("total"))) {
                return std::nullopt;
            }
            const qint64 total = qint64(body.value(QStringLiteral("total")).toDouble());
            const QJsonValue data = body.value(QStringLiteral("data"));
            // A missing or non-array "data" adds nothing, but the total is still reported.
            if (data.isArray()) {
                for (const QJsonValue& item : data.toArray()) {
                    if (!item.isObject()) {
                        throw RecordError("a list item is not an object");
                    }
                    mergeByKey<T>(*out, read(item.toObject()), key);
                }
            }
            return total;
        };
    // The reader holds ctx and out by reference; out points into fetch's frame, which stays alive
    // while this is awaited.
    co_await api::fetchPages(ctx, http::HttpMethod::get, path, api::HeaderSet::bearer, query, reader);
}

} // namespace

// peersModel is given a lambda that returns m_peers when it is called, so it reads the list
// current at that moment.
GroupModel::GroupModel(WindowContext& ctx, FFI* bundle)
    : m_ctx(ctx)
    , m_bundle(bundle)
    , peersModel(ctx, QStringLiteral("group peer"), QStringLiteral("load_group_peers"), [this] { return m_peers; })
{
}

void GroupModel::addPeerUpdateListener(const QString& key, std::function<void()> callback)
{
    m_peerUpdateListeners.insert(key, std::move(callback));
}

void GroupModel::removePeerUpdateListener(const QString& key)
{
    m_peerUpdateListeners.remove(key);
}

void GroupModel::runPeerUpdateListeners()
{
    // Iterates over a copy, so a callback may add or remove listeners without disturbing the loop.
    const auto listeners = m_peerUpdateListeners;
    for (const auto& callback : listeners) {
        if (callback) {
            callback();
        }
    }
}

void GroupModel::setLists(QList<DeviceGroupPayload> groups, QList<UserPayload> users, QList<Peer> peers)
{
    m_deviceGroups = std::move(groups);
    m_users = std::move(users);
    m_peers = std::move(peers);
    Q_EMIT deviceGroupsChanged();
    Q_EMIT usersChanged();
    Q_EMIT peersChanged();
    runPeerUpdateListeners();
    // What the pull's "load_group_peers" does for the views' list.
    peersModel.onLoad(QJsonObject{{QStringLiteral("name"), QStringLiteral("load_group_peers")}});
}

QCoro::Task<void> GroupModel::pull(bool force)
{
    // Every access after an await goes through self, since the model may be destroyed meanwhile;
    // ctx and bundle are copied before the first await.
    QPointer<GroupModel> self(this);
    WindowContext& ctx = m_ctx;
    FFI* bundle = m_bundle;
    // Skipped with no bundle, a disabled panel, no login, a pull already running, a network error,
    // or when already initialized and not forced.
    if (!bundle || ctx.platformFFI().ffiBind().isDisableGroupPanel() || !bundle->userModel.isLogin() ||
        groupLoading.value() || !bundle->userModel.networkError.value().isEmpty() || (!force && initialized)) {
        co_return;
    }
    // The lists, a 401 and the cache belong to the login this pull started under.
    const QString token = ctx.platformFFI().ffiBind().mainGetLocalOption(QStringLiteral("access_token"));
    // groupLoading also stops a second pull, and stops loadCache, while this one runs.
    groupLoading.setValue(true);
    groupLoadError.setValue({});
    // Only this pull's own 401 may log out: an earlier one must not linger when every request
    // of this pull fails without a reply.
    lastStatusCode = 200;
    try {
        co_await fetch();
        if (!self) {
            co_return;
        }
        // fetch reports failures through groupLoadError. Text containing "disabled", in any case,
        // empties all three lists, but only if the login is unchanged.
        if (sameLogin(ctx, token) && groupLoadError.value().toLower().contains(QLatin1String("disabled"))) {
            m_users.clear();
            m_peers.clear();
            m_deviceGroups.clear();
            Q_EMIT deviceGroupsChanged();
            Q_EMIT usersChanged();
            Q_EMIT peersChanged();
        }
    } catch (const std::exception& e) {
        qCWarning(lcGroup).noquote() << QStringLiteral("pull accessibles error: ") + whatText(e);
    }
    if (!self) {
        co_return;
    }
    // Cleared even when the login changed, so the next pull is not blocked.
    groupLoading.setValue(false);
    // A log-out or another login while the pull ran: what it got is not for the login of now.
    if (!sameLogin(ctx, token)) {
        co_return;
    }
    // Stops later pulls unless they are forced.
    initialized = true;
    runDetached(dispatch(ctx.platformFFI(), QJsonObject{{QStringLiteral("name"), QStringLiteral("load_group_peers")}}),
                QStringLiteral("Failed to load group peers: "));
    // A 401 logs out instead of caching. Otherwise the cache is saved with whatever the lists
    // hold, which after a failed fetch is their previous content.
    if (lastStatusCode == 401) {
        if (m_bundle) {
            runDetached(m_bundle->userModel.reset(true), QStringLiteral("Failed to log out: "));
        }
    } else {
        saveCache();
    }
}

QCoro::Task<void> GroupModel::fetch()
{
    QPointer<GroupModel> self(this);
    WindowContext& ctx = m_ctx;
    const QString token = ctx.platformFFI().ffiBind().mainGetLocalOption(QStringLiteral("access_token"));

    QList<DeviceGroupPayload> groups;
    // Device groups are optional: a failure is only logged, and the pull goes on with whichever
    // pages did arrive.
    try {
        std::function<DeviceGroupPayload(const QJsonObject&)> read = &DeviceGroupPayload::fromJson;
        std::function<QString(const DeviceGroupPayload&)> key = [](const DeviceGroupPayload& g) { return g.name; };
        co_await fetchList<DeviceGroupPayload>(ctx, self, QStringLiteral("/api/device-group/accessible"), false, false,
                                               read, key, &groups);
    } catch (const std::exception& e) {
        qCWarning(lcGroup).noquote() << QStringLiteral("get accessible device groups: ") + whatText(e);
    }
    // Plain code-unit order: "A", "a", "b".
    std::stable_sort(groups.begin(), groups.end(),
                     [](const DeviceGroupPayload& a, const DeviceGroupPayload& b) { return a.name < b.name; });

    // Sets the shown error to the translated tip plus the translated error text; the callers then
    // return without committing any list.
    auto failed = [&ctx, self](const char* what, const std::exception& e) {
        qCWarning(lcGroup).noquote() << QString::fromLatin1(what) + whatText(e);
        if (self) {
            self->groupLoadError.setValue(translate(ctx, QStringLiteral("pull_group_failed_tip")) +
                                          QStringLiteral(": ") + translate(ctx, whatText(e)));
        }
    };
    QList<UserPayload> users;
    try {
        std::function<UserPayload(const QJsonObject&)> read = &UserPayload::fromJson;
        std::function<QString(const UserPayload&)> key = [](const UserPayload& u) { return u.name; };
        co_await fetchList<UserPayload>(ctx, self, QStringLiteral("/api/users"), true, true, read, key, &users);
    } catch (const std::exception& e) {
        failed("get accessible users: ", e);
        co_return;
    }
    QList<Peer> peers;
    try {
        std::function<Peer(const QJsonObject&)> read = [](const QJsonObject& o) {
            return PeerPayload::fromJson(o).toPeer();
        };
        std::function<QString(const Peer&)> key = [](const Peer& p) { return p.id; };
        co_await fetchList<Peer>(ctx, self, QStringLiteral("/api/peers"), true, false, read, key, &peers);
    } catch (const std::exception& e) {
        failed("get accessible peers: ", e);
        co_return;
    }
    // Nothing is committed once the model is gone or the login has changed, so a stale result
    // never replaces the new login's lists.
    if (!self || !m_bundle || !sameLogin(ctx, token)) {
        co_return;
    }

    m_deviceGroups = std::move(groups);
    const QString me = m_bundle->userModel.userName.value();
    // The signed-in user is moved to the front; the other users keep their order.
    const auto mine = std::find_if(users.begin(), users.end(), [&me](const UserPayload& u) { return u.name == me; });
    if (mine != users.end()) {
        const UserPayload first = *mine;
        users.erase(mine);
        users.prepend(first);
    }
    m_users = std::move(users);
    // The selection is cleared when its name matches no user and no device group.
    const QString selected = selectedAccessibleItemName.value();
    const bool stillListed =
        std::any_of(m_users.begin(), m_users.end(), [&](const UserPayload& u) { return u.name == selected; }) ||
        std::any_of(m_deviceGroups.begin(), m_deviceGroups.end(),
                    [&](const DeviceGroupPayload& g) { return g.name == selected; });
    if (!stillListed) {
        selectedAccessibleItemName.setValue({});
    }
    // The views' list holds the online answers since the last pull.
    QSet<QString> online;
    const QList<Peer>* lists[] = {&m_peers, &peersModel.peers()};
    for (const QList<Peer>* list : lists) {
        for (const Peer& p : *list) {
            if (p.online) {
                online.insert(p.id);
            }
        }
    }
    m_peers = std::move(peers);
    // Only sets peers online, never offline: ids marked online in the old list or in peersModel
    // stay online in the new one.
    for (Peer& p : m_peers) {
        if (online.contains(p.id)) {
            p.online = true;
        }
    }
    // A successful commit clears any earlier error text.
    groupLoadError.setValue({});
    Q_EMIT deviceGroupsChanged();
    Q_EMIT usersChanged();
    Q_EMIT peersChanged();
    runPeerUpdateListeners();
}

void GroupModel::saveCache()
{
    talvoren::TalvorenImpl& engine = m_ctx.platformFFI().ffiBind();
    QList<QByteArray> groups;
    for (const DeviceGroupPayload& g : m_deviceGroups) {
        groups << g.toGroupCacheJson();
    }
    QList<QByteArray> users;
    for (const UserPayload& u : m_users) {
        users << u.toGroupCacheJson();
    }
    QList<QByteArray> peers;
    for (const Peer& p : m_peers) {
        peers << p.toGroupCacheJson();
    }
    const QString token = engine.mainGetLocalOption(QStringLiteral("access_token"));
    // The token is stored with the lists so loadCache can reject a cache written under another
    // login.
    const QByteArray cache = "{\"access_token\":" + compactJson(token) + ",\"device_groups\":" + jsonListOf(groups) +
                             ",\"users\":" + jsonListOf(users) + ",\"peers\":" + jsonListOf(peers) + '}';
    runDetached(engine.mainSaveGroup(QString::fromUtf8(cache)), QStringLiteral("group save:"));
}

QCoro::Task<void> GroupModel::loadCache()
{
    QPointer<GroupModel> self(this);
    // Runs once per model, since cacheLoadTried is never cleared, and never over a pull that is
    // running or has completed.
    if (cacheLoadTried || groupLoading.value() || initialized) {
        co_return;
    }
    // Set before the first await, so a second call made meanwhile returns at once.
    cacheLoadTried = true;
    try {
        talvoren::TalvorenImpl& engine = m_ctx.platformFFI().ffiBind();
        const QString token = engine.mainGetLocalOption(QStringLiteral("access_token"));
        if (token.isEmpty()) {
            co_return;
        }
        const QString text = co_await engine.mainLoadGroup();
        // A pull that started during the await takes precedence over the cached data.
        if (!self || groupLoading.value()) {
            co_return;
        }
        if (text.isEmpty()) {
            co_return;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        // A parse error is thrown and then logged by the outer catch.
        if (error.error != QJsonParseError::NoError) {
            throw std::runtime_error(error.errorString().toStdString());
        }
        if (doc.isNull() || !doc.isObject()) {
            co_return;
        }
        const QJsonObject cache = doc.object();
        if (cache.value(QStringLiteral("access_token")).toString() != token) {
            co_return;
        }
        // The lists are cleared only after every check has passed.
        m_deviceGroups.clear();
        m_users.clear();
        m_peers.clear();
        // A missing or non-array key returns false and leaves that list empty; an entry that is
        // not an object throws.
        auto each = [&cache](const char* key, const std::function<void(const QJsonObject&)>& add) {
            const QJsonValue list = cache.value(QLatin1String(key));
            if (!list.isArray()) {
                return false;
            }
            for (const QJsonValue& item : list.toArray()) {
                if (!item.isObject()) {
                    throw RecordError(std::string("an entry of '") + key + "' is not an object");
                }
                add(item.toObject());
            }
            return true;
        };
        try {
            each("device_groups", [this](const QJsonObject& o) { m_deviceGroups << DeviceGroupPayload::fromJson(o); });
            each("users", [this](const QJsonObject& o) { m_users << UserPayload::fromJson(o); });
            const bool hadPeers = each("peers", [this](const QJsonObject& o) { m_peers << Peer::fromJson(o); });
            Q_EMIT deviceGroupsChanged();
            Q_EMIT usersChanged();
            Q_EMIT peersChanged();
            // Listeners run only when the cache had a "peers" array.
            if (hadPeers) {
                runPeerUpdateListeners();
            }
        } catch (...) {
            Q_EMIT deviceGroupsChanged();
            Q_EMIT usersChanged();
            Q_EMIT peersChanged();
            throw;
        }
    } catch (const std::exception& e) {
        qCWarning(lcGroup).noquote() << QStringLiteral("load group cache: ") + whatText(e);
    }
}

QCoro::Task<void> GroupModel::reset()
{
    m_deviceGroups.clear();
    m_users.clear();
    m_peers.clear();
    groupLoadError.setValue({});
    selectedAccessibleItemName.setValue({});
    // The next pull runs without force; cacheLoadTried stays set, so the cache is not loaded
    // again.
    initialized = false;
    Q_EMIT deviceGroupsChanged();
    Q_EMIT usersChanged();
    Q_EMIT peersChanged();
    // The engine's stored cache is cleared after the views are signalled.
    co_await m_ctx.platformFFI().ffiBind().mainClearGroup();
}
