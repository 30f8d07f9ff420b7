// The book kinds: the shared pull protocol, the personal and shared books, the legacy book and
// the placeholder, with the reply helpers they share.
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <zlib.h>

#include "common/detached.h"
#include "common/error_text.h"
#include "common/ordered_json.h"
#include "common/path_segment.h"
#include "common/platform_model.h"
#include "common/str_color.h"
#include "common/translate.h"
#include "common/widgets/toast.h"
#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ab_model.h"
#include "models/ffi_bundle.h"

// The category used by every debug message about address books below.
Q_LOGGING_CATEGORY(lcAb, "ondaro.account.ab")

namespace {

bool isNullWord(const QByteArray& body)
{
    // Trimmed and compared without case, so " NULL\n" also counts as the null word.
    return body.trimmed().compare("null", Qt::CaseInsensitive) == 0;
}

// The bearer and JSON headers of every book request; no body: "Content-Length" 0 as well.
http::Headers bookHeaders(WindowContext& ctx, bool emptyBody)
{
    // Starts from the context's standard HTTP headers and adds the JSON content type.
    http::Headers headers = http::getHttpHeaders(ctx);
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    if (emptyBody) {
        // With no body the request also carries "Content-Length: 0", set by ab::_setEmptyBody.
        ab::_setEmptyBody(headers);
    }
    return headers;
}

QCoro::Task<http::Response> send(WindowContext& ctx, http::HttpMethod method, QString url,
                                 std::optional<QString> body, http::Headers headers)
{
    // A new HttpService is made from the context for each request.
    http::HttpService service(ctx);
    co_return co_await service.sendRequest(std::move(url), method, std::move(headers), std::move(body));
}

// A gzip body that the client did not inflate (the direct path stops inflating when the caller
// sets "Accept-Encoding" itself); anything else unchanged.
QByteArray inflatedBody(const http::Response& response)
{
    const QByteArray& raw = response.bodyBytes;
    // Only a body starting with the gzip magic bytes is inflated; bodies shorter than two bytes or
    // with other bytes come back as they are.
    if (raw.size() < 2 || uchar(raw[0]) != 0x1f || uchar(raw[1]) != 0x8b) {
        return raw;
    }
    z_stream stream{};
    // 16 + MAX_WBITS asks zlib to expect a gzip wrapper around the deflate data.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        throw AbError("cannot inflate the reply");
    }
    QByteArray out;
    // zlib's next_in is non-const, hence the const_cast; inflate only reads the input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    stream.avail_in = uInt(raw.size());
    char chunk[16384];
    int status = Z_OK;
    // Each pass fills up to one 16 KiB chunk and appends what was produced; the loop ends at
    // Z_STREAM_END or on any error, and a Z_BUF_ERROR with all input used means the stream was cut
    // short.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, int(sizeof chunk - stream.avail_out));
        if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            break;
        }
    }
    inflateEnd(&stream);
    // Anything but a full stream end, a cut-off or corrupt body among them, fails the pull with an
    // AbError.
    if (status != Z_STREAM_END) {
        throw AbError("the reply is not a complete gzip stream");
    }
    return out;
}

// Bodies and queries are made outside the coroutines: GCC 12 cannot copy an initializer list
// into a coroutine frame ("array used as initializer").
QByteArray pairBody(const char* k1, const QJsonValue& v1, const char* k2, const QJsonValue& v2)
{
    // A JSON object of exactly two members, e.g. {"id": ..., "tags": [...]} for changeTagForPeers.
    return orderedObject({{k1, v1}, {k2, v2}});
}

QByteArray oneNameList(const QString& name)
{
    QJsonArray list;
    list.append(name);
    // The body of a tag deletion: a list holding the one name, e.g. ["work"].
    return compactJson(list);
}

api::Query bookQuery(const QString& guid)
{
    api::Query q;
    // The query "ab=<guid>" that selects the book on the peer page requests.
    q.append({QStringLiteral("ab"), guid});
    return q;
}

QByteArray legacyBody(const QByteArray& document)
{
    // The whole document goes in as a JSON string under "data", so the server receives text, not a
    // nested object.
    return orderedObject({{"data", QString::fromUtf8(document)}});
}

// Empty system fields of a book peer from the device-group peer with the same id.
void fillFromGroup(Peer& mine, const QList<Peer>& groupPeers)
{
    // Only the first group peer with a matching id is used; the function returns after it.
    for (const Peer& g : groupPeers) {
        if (g.id != mine.id) {
            continue;
        }
        for (auto [field, value] :
             {std::pair{&mine.username, &g.username}, std::pair{&mine.hostname, &g.hostname},
              std::pair{&mine.platform, &g.platform}}) {
            // A field that already has a value keeps it; only empty fields take the group's value.
            if (field->isEmpty()) {
                *field = *value;
            }
        }
        return;
    }
}

template <typename T, typename Key>
void mergeByKey(QList<T>& list, T item, Key key)
{
    for (T& existing : list) {
        // An item whose key is already present replaces the old one in place, so the position of
        // the first occurrence stays and the last value wins: ids a, b, a give [a (second), b].
        if (key(existing) == key(item)) {
            existing = std::move(item);
            return;
        }
    }
    list.append(std::move(item));
}

Peer* findPeer(QList<Peer>& peers, const QString& id)
{
    for (Peer& p : peers) {
        if (p.id == id) {
            return &p;
        }
    }
    return nullptr;
}

bool hasPeer(const QList<Peer>& peers, const QString& id)
{
    return std::any_of(peers.begin(), peers.end(), [&id](const Peer& p) { return p.id == id; });
}

QJsonArray renamedTags(const QJsonArray& tags, const QString& from, const QString& to)
{
    QJsonArray out;
    for (const QJsonValue& t : tags) {
        // A non-string tag has empty toString() text, so only exact string matches of from are
        // renamed; every other entry is kept unchanged.
        out.append(t.toString() == from ? QJsonValue(to) : t);
    }
    return out;
}

} // namespace

QString forcePullAbText(ForcePullAb force)
{
    // Every value other than listAndCurrent gives the "current" text.
    return force == ForcePullAb::listAndCurrent ? QStringLiteral("ForcePullAb.listAndCurrent")
                                                : QStringLiteral("ForcePullAb.current");
}

AbProfile AbProfile::fromJson(const QJsonObject& json)
{
    AbProfile p;
    p.guid = json.value(QStringLiteral("guid")).toString();
    p.name = json.value(QStringLiteral("name")).toString();
    p.owner = json.value(QStringLiteral("owner")).toString();
    p.note = json.value(QStringLiteral("note")).toString();
    p.info = json.value(QStringLiteral("info"));
    // A missing or non-numeric rule reads as 0.
    p.rule = json.value(QStringLiteral("rule")).toInt(0);
    return p;
}

QString ShareRule::desc(WindowContext& ctx, int rule)
{
    switch (rule) {
    case read:
        return translate(ctx, QStringLiteral("Read-only"));
    case readWrite:
        return translate(ctx, QStringLiteral("Read/Write"));
    case fullControl:
        return translate(ctx, QStringLiteral("Full Control"));
    default:
        // A rule outside the three known ones is shown as its number.
        return QString::number(rule);
    }
}

namespace ab {

void _setEmptyBody(http::Headers& headers)
{
    headers.insert(QStringLiteral("Content-Length"), QStringLiteral("0"));
}

QJsonObject _jsonDecodeRespMap(const http::Response& response)
{
    try {
        // Decoding errors derived from std::runtime_error are rethrown as AbError, so callers
        // catch one error type.
        return api::decodeRespMap(response);
    } catch (const std::runtime_error& e) {
        throw AbError(e.what());
    }
}

QJsonArray _jsonDecodeRespList(const http::Response& response)
{
    try {
        return api::decodeRespList(response);
    } catch (const std::runtime_error& e) {
        throw AbError(e.what());
    }
}

QJsonObject checkedObject(const http::Response& response)
{
    const QJsonObject body = _jsonDecodeRespMap(response);
    // The error member is checked before the status, so a server's own error text wins over "HTTP
    // n".
    if (body.contains(QStringLiteral("error"))) {
        throw AbError(ab::textForm(body.value(QStringLiteral("error"))).toStdString());
    }
    if (response.statusCode != 200) {
        throw AbError(QStringLiteral("HTTP %1").arg(response.statusCode).toStdString());
    }
    return body;
}

std::optional<qint64> readPage(const http::Response& response, const char* noun,
                               const std::function<void(const QJsonObject&)>& each)
{
    const QJsonObject body = checkedObject(response);
    // A reply without "total" yields nullopt and none of its items are passed to each.
    if (!body.contains(QStringLiteral("total"))) {
        return std::nullopt;
    }
    const QJsonValue data = body.value(QStringLiteral("data"));
    // A "data" member that is not an array gives no items, but the total is still returned.
    if (data.isArray()) {
        for (const QJsonValue& item : data.toArray()) {
            if (!item.isObject()) {
                throw AbError(std::string("a ") + noun + " is not an object");
            }
            each(item.toObject());
        }
    }
    // The total is read as a JSON number and truncated to an integer.
    return qint64(body.value(QStringLiteral("total")).toDouble());
}

QString textForm(const QJsonValue& v)
{
    // Non-string values are shown as compact JSON, e.g. {"code":1}.
    return v.isString() ? v.toString() : QString::fromUtf8(compactJson(v));
}

QString _jsonDecodeActionResp(const http::Response& response)
{
    const QString body = http::decode_http_response(response);
    // Only a 200 with an empty body counts as success and returns empty text.
    if (response.statusCode == 200 && body.isEmpty()) {
        return {};
    }
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
    if (doc.isObject()) {
        const QJsonValue error = doc.object().value(QStringLiteral("error"));
        // A null or missing error member, or one whose text is empty, falls through to the generic
        // text below.
        if (!error.isUndefined() && !error.isNull()) {
            const QString text = textForm(error);
            if (!text.isEmpty()) {
                return text;
            }
        }
    }
    // Otherwise the text is built from the status and the body: status 500 with body "oops" gives
    // "HTTP 500, oops", and a 200 whose non-empty body has no error member returns the body itself
    // as the error.
    QString text;
    if (response.statusCode != 200) {
        text = QStringLiteral("HTTP %1").arg(response.statusCode);
    }
    if (!body.isEmpty()) {
        if (!text.isEmpty()) {
            text += QStringLiteral(", ");
        }
        text += body;
    }
    // The result is empty only on the success case above.
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

bool filterAbTagByIntersection(WindowContext& ctx)
{
    // Each of these options is on only when its local value is exactly "Y".
    return ctx.platformFFI().ffiBind().mainGetLocalOption(QStringLiteral("filter-ab-by-intersection")) ==
           QLatin1String("Y");
}

bool shouldSyncAb(WindowContext& ctx)
{
    return ctx.platformFFI().ffiBind().mainGetLocalOption(QStringLiteral("sync-ab-with-recent-sessions")) ==
           QLatin1String("Y");
}

bool shouldSortTags(WindowContext& ctx)
{
    return ctx.platformFFI().ffiBind().mainGetLocalOption(QStringLiteral("sync-ab-tags")) == QLatin1String("Y");
}

void showErrorToast(WindowContext& ctx, const QString& text)
{
    showToast(ctx, text, QPointF(0, 0.8), ToastStyle::error);
}

} // namespace ab

// --- BaseAb ------------------------------------------------------------------------------------

BaseAb::BaseAb(AbModel& model)
    : m_model(model)
{
}

WindowContext& BaseAb::ctx() const
{
    return m_model.context();
}

void BaseAb::setSelectedTags(QStringList selected)
{
    // Setting an equal list emits no change signal.
    if (selected == selectedTags) {
        return;
    }
    selectedTags = std::move(selected);
    Q_EMIT selectedTagsChanged();
}

bool BaseAb::isPersonal() const
{
    const QString n = name();
    // The legacy book counts as personal as well as the personal one.
    return n == kPersonalAbName || n == kLegacyAbName;
}

bool BaseAb::tagContainBy(const QString& tag) const
{
    return tags.contains(tag);
}

void BaseAb::removeNonExistentTags(QJsonObject& peer) const
{
    try {
        // take removes the tags member; it is put back only when it was an array, so a non-array
        // tags value leaves the peer without one.
        const QJsonValue list = peer.take(QStringLiteral("tags"));
        if (list.isArray()) {
            QJsonArray kept;
            for (const QJsonValue& t : list.toArray()) {
                const QString tag = ab::textForm(t);
                // A tag stays only if this book's tag list has it, and it is stored in its text
                // form.
                if (tagContainBy(tag)) {
                    kept.append(tag);
                }
            }
            peer.insert(QStringLiteral("tags"), kept);
        }
    } catch (const std::exception& e) {
        // Failures are only logged; the peer keeps whatever state it reached.
        qCDebug(lcAb).noquote() << QStringLiteral("removeNonExistentTags: ") + whatText(e);
    }
}

QCoro::Task<void> BaseAb::pullAb(bool quiet)
{
    // A pull asked for while one runs returns at once and is not queued.
    if (pulling) {
        co_return;
    }
    // The book may be destroyed while the pull waits; the guard says whether it is safe to touch
    // afterwards.
    QPointer<BaseAb> self(this);
    pulling = true;
    // A quiet pull leaves the loading flag and the previous error as they were.
    if (!quiet) {
        abLoading.setValue(true);
        pullError.setValue({});
    }
    // The book reads as not initialized for the whole pull and takes the pull's result afterwards;
    // an exception leaves it false.
    initialized = false;
    qCDebug(lcAb).noquote() << QStringLiteral("pull ab: ") + name();
    bool ok = false;
    try {
        ok = co_await pullAbImpl(quiet);
    } catch (const std::exception& e) {
        qCDebug(lcAb).noquote() << QStringLiteral("Error occurred while pulling address book: ") + whatText(e);
    }
    // A destroyed book is not touched; otherwise the flags are reset whatever the outcome.
    if (!self) {
        co_return;
    }
    initialized = ok;
    abLoading.setValue(false);
    pulling = false;
}

void BaseAb::setPullError(bool quiet, const QString& error)
{
    if (!quiet) {
        // The error text is passed through translate too, so a known key shows its translated
        // form.
        pullError.setValue(translate(ctx(), QStringLiteral("pull_ab_failed_tip")) + QStringLiteral(": ") +
                           translate(ctx(), error));
    }
}

void BaseAb::logOutOn401(int lastStatus, const QString& token)
{
    // Logs out only after a 401 for the token that made the request, so a newer login is left
    // alone.
    if (lastStatus != 401 || token.isEmpty() || m_model.accessToken() != token) {
        return;
    }
    if (FFI* bundle = m_model.bundle()) {
        // The reset is started through runDetached and not awaited; the text prefixes its failure
        // message.
        runDetached(bundle->userModel.reset(true), QStringLiteral("Failed to log out: "));
    }
}

// --- DummyAb: changes nothing, reports failure -------------------------------------------------

QCoro::Task<bool> DummyAb::pullAbImpl(bool)
{
    // The placeholder book never loads, so it never becomes initialized.
    co_return false;
}
QCoro::Task<std::optional<QString>> DummyAb::addPeers(QList<QJsonObject>)
{
    // Adding always fails, with the placeholder book's name as the error text.
    co_return std::optional<QString>(kDummyAbName);
}
QCoro::Task<bool> DummyAb::deletePeers(QStringList)
{
    co_return false;
}
QCoro::Task<bool> DummyAb::changeTagForPeers(QStringList, QStringList)
{
    co_return false;
}
QCoro::Task<bool> DummyAb::addTags(QStringList, QMap<QString, quint32>)
{
    co_return false;
}
QCoro::Task<bool> DummyAb::renameTag(QString, QString)
{
    co_return false;
}
QCoro::Task<bool> DummyAb::setTagColor(QString, quint32)
{
    co_return false;
}
QCoro::Task<bool> DummyAb::deleteTag(QString)
{
    co_return false;
}
QCoro::Task<bool> DummyAb::changeAlias(QString, QString)
{
    co_return false;
}
QCoro::Task<bool> DummyAb::changeNote(QString, QString)
{
    co_return false;
}
QCoro::Task<bool> DummyAb::changeSharedPassword(QString, QString)
{
    co_return false;
}
QCoro::Task<bool> DummyAb::changePersonalHashPassword(QString, QString)
{
    co_return false;
}
QCoro::Task<void> DummyAb::syncFromRecent(QList<Peer>)
{
    co_return;
}

// --- Ab: the personal and shared books ----------------------------------------------------------

Ab::Ab(AbModel& model, AbProfile profile, bool personal)
    : BaseAb(model)
    , m_profile(std::move(profile))
    , m_personal(personal)
{
}

bool Ab::canWrite() const
{
    // The personal book is always writable; a shared one only with the readWrite or fullControl
    // rule.
    return m_personal || m_profile.rule == ShareRule::readWrite || m_profile.rule == ShareRule::fullControl;
}

QCoro::Task<bool> Ab::pullAbImpl(bool quiet)
{
    // Everything used after an await is copied into locals first; the token tells later whether
    // the login changed meanwhile.
    QPointer<Ab> self(this);
    WindowContext& c = ctx();
    AbModel* model = &m_model;
    const QString token = model->accessToken();
    const QString guid = m_profile.guid;
    int lastStatus = 0;

    QList<Peer> fetched;
    std::optional<QString> peersError;
    try {
        // Named before the co_await (GCC 12 destroys a lambda written inside one twice).
        api::PageReader reader = [&fetched, &lastStatus](const http::Response& response) -> std::optional<qint64> {
            // The status of the last page read is kept for the 401 check below.
            lastStatus = response.statusCode;
            return ab::readPage(response, "peer", [&fetched](const QJsonObject& item) {
                // Peers repeated across pages are merged by id, the later one winning.
                mergeByKey(fetched, Peer::fromJson(item), [](const Peer& p) { return p.id; });
            });
        };
        co_await api::fetchPages(c, http::HttpMethod::post, QStringLiteral("/api/ab/peers"),
                                 api::HeaderSet::bearerJsonEmptyBody, bookQuery(guid), reader);
    } catch (const std::exception& e) {
        peersError = whatText(e);
    }
    // If the book went away or another login took over, the fetched results are dropped.
    if (!self || !model->sameLogin(token)) {
        co_return false;
    }
    // Peers are replaced even when the pages failed part way; fetched then holds what was read
    // before the error.
    peers = std::move(fetched);
    notifyPeers();
    if (peersError) {
        setPullError(quiet, *peersError);
        logOutOn401(lastStatus, token);
    }

    QList<AbTag> tagList;
    std::optional<QString> tagsError;
    try {
        const QString base = co_await api::apiServer(c);
        const http::Response response =
            co_await send(c, http::HttpMethod::post, base + QStringLiteral("/api/ab/tags/") + pathSegment(guid), std::nullopt,
                          bookHeaders(c, true));
        lastStatus = response.statusCode;
        // The list is decoded before the status is checked, so a non-200 reply fails here even
        // when its body is a valid list.
        const QJsonArray items = ab::_jsonDecodeRespList(response);
        if (response.statusCode != 200) {
            throw AbError(QStringLiteral("HTTP %1").arg(response.statusCode).toStdString());
        }
        for (const QJsonValue& item : items) {
            if (!item.isObject()) {
                throw AbError("a tag is not an object");
            }
            const QJsonObject o = item.toObject();
            AbTag tag{o.value(QStringLiteral("name")).toString(), std::nullopt};
            // One odd colour must not fail the book: the tag keeps its name and gets a derived colour.
            const QJsonValue color = o.value(QStringLiteral("color"));
            // Only whole numbers are taken: 16711680 gives a colour, while 1.5 or a string leaves
            // the tag without one.
            if (color.isDouble() && color.toDouble() == std::floor(color.toDouble())) {
                tag.color = quint32(qint64(color.toDouble()));
            }
            // Tags repeated by name keep the last entry.
            mergeByKey(tagList, tag, [](const AbTag& t) { return t.name; });
        }
    } catch (const std::exception& e) {
        tagsError = whatText(e);
    }
    if (!self || !model->sameLogin(token)) {
        co_return false;
    }
    // tagColors only gets entries for tags that came with a valid colour.
    tags.clear();
    tagColors.clear();
    for (const AbTag& t : tagList) {
        tags << t.name;
        if (t.color) {
            tagColors.insert(t.name, *t.color);
        }
    }
    notifyTags();
    if (tagsError) {
        setPullError(quiet, *tagsError);
        logOutOn401(lastStatus, token);
    }
    // True only when both the peers and the tags were read without error.
    co_return !peersError && !tagsError;
}

QCoro::Task<bool> Ab::change(QString operation, http::HttpMethod method, QString path, QByteArray body)
{
    WindowContext& c = ctx();
    QString error;
    try {
        const QString base = co_await api::apiServer(c);
        const http::Response response = co_await send(c, method, base + path + pathSegment(m_profile.guid),
                                                      QString::fromUtf8(body), bookHeaders(c, false));
        // An empty text means success; anything else is the server's or the status's error.
        error = ab::_jsonDecodeActionResp(response);
    } catch (const std::exception& e) {
        // Transport and other exceptions are only logged, while server errors below are shown to
        // the user in a toast.
        qCDebug(lcAb).noquote() << operation + QStringLiteral(" err: ") + whatText(e);
        co_return false;
    }
    if (!error.isEmpty()) {
        ab::showErrorToast(c, error);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> Ab::updatePeer(QString operation, QByteArray body)
{
    co_return co_await change(std::move(operation), http::HttpMethod::put, QStringLiteral("/api/ab/peer/update/"),
                              std::move(body));
}

QCoro::Task<std::optional<QString>> Ab::addPeers(QList<QJsonObject> maps)
{
    QPointer<Ab> self(this);
    WindowContext& c = ctx();
    // A limit of 0 or less means no limit.
    const int limit = m_model.maxPeerOneAb;
    // The count is taken once and not increased as peers are added, so the limit only stops a book
    // already full: with limit 10 and 9 peers at start, all of five new ones are sent.
    const qsizetype countAtStart = peers.size();
    const QString guid = m_profile.guid;
    const bool personal = m_personal;
    try {
        for (QJsonObject map : maps) {
            // The guard is checked on every pass, since each pass awaits network replies.
            if (!self) {
                co_return std::optional<QString>(QStringLiteral("the address book is gone"));
            }
            // Ids already in the book are skipped; peers is not updated here, so an id repeated
            // within maps is sent each time.
            if (hasPeer(peers, map.value(QStringLiteral("id")).toString())) {
                continue;
            }
            if (limit > 0 && countAtStart >= limit) {
                co_return std::optional<QString>(translate(c, QStringLiteral("exceed_max_devices")));
            }
            // The personal book drops the shared password, and a shared book drops the personal
            // hash.
            map.remove(personal ? QStringLiteral("password") : QStringLiteral("hash"));
            const QString base = co_await api::apiServer(c);
            const http::Response response =
                co_await send(c, http::HttpMethod::post, base + QStringLiteral("/api/ab/peer/add/") + pathSegment(guid),
                              QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)),
                              bookHeaders(c, false));
            const QString error = ab::_jsonDecodeActionResp(response);
            // The first error stops the loop; peers added before it stay on the server.
            if (!error.isEmpty()) {
                co_return std::optional<QString>(error);
            }
        }
    } catch (const std::exception& e) {
        co_return std::optional<QString>(whatText(e));
    }
    // nullopt means every peer was added or skipped.
    co_return std::nullopt;
}

QCoro::Task<bool> Ab::deletePeers(QStringList ids)
{
    // The body is a JSON list of the ids to delete.
    co_return co_await change(QStringLiteral("deletePeers"), http::HttpMethod::delete_, QStringLiteral("/api/ab/peer/"),
                              compactJson(QJsonArray::fromStringList(ids)));
}

QCoro::Task<bool> Ab::changeTagForPeers(QStringList ids, QStringList newTags)
{
    QPointer<Ab> self(this);
    // One request per id; the first failure stops the rest, and earlier updates stay.
    for (const QString& id : ids) {
        const bool ok = co_await updatePeer(QStringLiteral("changeTagForPeers"),
                                            pairBody("id", id, "tags", QJsonArray::fromStringList(newTags)));
        if (!ok || !self) {
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<bool> Ab::addTags(QStringList names, QMap<QString, quint32> colors)
{
    QPointer<Ab> self(this);
    const QList<quint32> present = colorsInUse();
    for (const QString& name : names) {
        // A given colour wins; otherwise one is derived that avoids the colours in use when the
        // call started, a set that is not extended as tags are added here.
        const quint32 color = colors.contains(name) ? colors.value(name) : str2color2(name, present);
        const bool ok = co_await change(QStringLiteral("addTags"), http::HttpMethod::post,
                                        QStringLiteral("/api/ab/tag/add/"),
                                        pairBody("name", name, "color", qint64(color)));
        if (!ok || !self) {
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<bool> Ab::renameTag(QString oldName, QString newName)
{
    // Checked only against the tags of the last pull.
    if (tags.contains(newName)) {
        ab::showErrorToast(ctx(), QStringLiteral("Tag ") + newName + QStringLiteral(" already exists"));
        co_return false;
    }
    co_return co_await change(QStringLiteral("renameTag"), http::HttpMethod::put, QStringLiteral("/api/ab/tag/rename/"),
                              pairBody("old", oldName, "new", newName));
}

QCoro::Task<bool> Ab::setTagColor(QString name, quint32 color)
{
    co_return co_await change(QStringLiteral("setTagColor"), http::HttpMethod::put, QStringLiteral("/api/ab/tag/update/"),
                              pairBody("name", name, "color", qint64(color)));
}

QCoro::Task<bool> Ab::deleteTag(QString name)
{
    co_return co_await change(QStringLiteral("deleteTag"), http::HttpMethod::delete_, QStringLiteral("/api/ab/tag/"),
                              oneNameList(name));
}

QCoro::Task<bool> Ab::changeAlias(QString id, QString alias)
{
    co_return co_await updatePeer(QStringLiteral("changeAlias"), pairBody("id", id, "alias", alias));
}

QCoro::Task<bool> Ab::changeNote(QString id, QString note)
{
    co_return co_await updatePeer(QStringLiteral("changeNote"), pairBody("id", id, "note", note));
}

QCoro::Task<bool> Ab::changeSharedPassword(QString id, QString password)
{
    // A personal book has no shared password and refuses this.
    if (m_personal) {
        co_return false;
    }
    co_return co_await updatePeer(QStringLiteral("changeSharedPassword"),
                                  pairBody("id", id, "password", password));
}

QCoro::Task<bool> Ab::changePersonalHashPassword(QString id, QString hash)
{
    if (!m_personal) {
        co_return false;
    }
    // A peer not in the book needs no change and counts as success.
    if (!hasPeer(peers, id)) {
        co_return true;
    }
    // The label only reaches the debug log; the body sends the hash member.
    co_return co_await updatePeer(QStringLiteral("changeSharedPassword"), pairBody("id", id, "hash", hash));
}

QCoro::Task<void> Ab::syncFromRecent(QList<Peer> recent)
{
    QPointer<Ab> self(this);
    WindowContext& c = ctx();
    AbModel* model = &m_model;
    bool refresh = false;
    bool save = false;
    try {
        // An index loop: peers is read afresh on every pass because each pass may await the
        // server.
        for (int i = 0; i < peers.size(); ++i) {
            Peer& mine = peers[i];
            // The first recent entry with the same id is used.
            const auto r = std::find_if(recent.begin(), recent.end(), [&](const Peer& p) { return p.id == mine.id; });
            if (r == recent.end()) {
                continue;
            }
            QList<std::pair<QString, QJsonValue>> changed;
            // Updates the local field and records the change only when the new value is non-empty
            // and differs.
            auto take = [&changed](const char* key, QString& field, const QString& value) {
                if (!value.isEmpty() && value != field) {
                    field = value;
                    changed.append({QString::fromLatin1(key), value});
                }
            };
            // System fields are taken unless the peer is known to be on the same server; unknown
            // counts as not the same.
            if (mine.sameServer != std::optional<bool>(true)) {
                take("username", mine.username, r->username);
                take("hostname", mine.hostname, r->hostname);
                take("platform", mine.platform, r->platform);
            }
            // Only the personal book takes hashes, and the cache is saved whenever a hash changed
            // locally, whatever the server replies.
            if (m_personal && !r->hash.isEmpty() && r->hash != mine.hash) {
                take("hash", mine.hash, r->hash);
                save = true;
            }
            if (changed.isEmpty()) {
                continue;
            }
            // The id leads the update body, followed by the changed members.
            changed.prepend({QStringLiteral("id"), mine.id});
            const QString base = co_await api::apiServer(c);
            const http::Response response =
                co_await send(c, http::HttpMethod::put, base + QStringLiteral("/api/ab/peer/update/") + pathSegment(m_profile.guid),
                              QString::fromUtf8(orderedObject(changed)), bookHeaders(c, false));
            if (!self) {
                co_return;
            }
            const QString error = ab::_jsonDecodeActionResp(response);
            // A server error is only logged; the local fields keep their new values.
            if (error.isEmpty()) {
                refresh = true;
            } else {
                qCDebug(lcAb).noquote() << QStringLiteral("syncOnePeer errMsg: ") + error;
            }
        }
    } catch (const std::exception& e) {
        qCDebug(lcAb).noquote() << QStringLiteral("syncFromRecent err: ") + whatText(e);
        // An exception stops the remaining peers and skips the notify and the save.
        co_return;
    }
    if (!self) {
        co_return;
    }
    // Lists are told only when this book is the one shown.
    if (refresh && model->currentName.value() == name()) {
        notifyPeers();
    }
    if (save) {
        model->_saveCache();
    }
}

// --- LegacyAb: one document ---------------------------------------------------------------------

QCoro::Task<bool> LegacyAb::pullAbImpl(bool quiet)
{
    QPointer<LegacyAb> self(this);
    WindowContext& c = ctx();
    AbModel* model = &m_model;
    const QString token = model->accessToken();
    int status = 0;
    QString error;
    try {
        const QString base = co_await api::apiServer(c);
        http::Headers headers = bookHeaders(c, false);
        // The caller asks for gzip itself, which is why the body is inflated by hand below.
        headers.insert(QStringLiteral("Accept-Encoding"), QStringLiteral("gzip"));
        http::Response response =
            co_await send(c, http::HttpMethod::get, base + QStringLiteral("/api/ab"), std::nullopt, headers);
        // Checked right after the reply: a gone book or a changed login drops it without reporting
        // an error.
        if (!self || !model->sameLogin(token)) {
            co_return false;
        }
        status = response.statusCode;
        response.bodyBytes = inflatedBody(response);
        // A "null" reply empties the book and reports a failed pull without an error text.
        if (isNullWord(response.bodyBytes)) {
            peers.clear();
            tags.clear();
            tagColors.clear();
            notifyPeers();
            notifyTags();
            co_return false;
        }
        // An empty body leaves the book as it was and reports failure without an error text.
        if (response.bodyBytes.isEmpty()) {
            co_return false;
        }
        const QJsonObject body = ab::_jsonDecodeRespMap(response);
        if (body.contains(QStringLiteral("error"))) {
            throw AbError(ab::textForm(body.value(QStringLiteral("error"))).toStdString());
        }
        // A reply without "data" also fails silently.
        if (!body.contains(QStringLiteral("data"))) {
            co_return false;
        }
        const QJsonValue data = body.value(QStringLiteral("data"));
        if (!data.isString()) {
            throw AbError("'data' is not a text");
        }
        // Wrapped in a list: the document may be any JSON value, null among them.
        QJsonParseError parseError{};
        // E.g. data "null" gives "[null]" and one null element, while data "1,2" parses to two
        // elements and fails the size check.
        const QJsonDocument wrapped =
            QJsonDocument::fromJson("[" + data.toString().toUtf8() + "]", &parseError);
        if (parseError.error != QJsonParseError::NoError || wrapped.array().size() != 1) {
            throw AbError(parseError.errorString().toStdString());
        }
        const QJsonValue doc = wrapped.array().at(0);
        // A null document is a successful pull that leaves the lists as they were.
        if (doc.isNull()) {
            co_return true;
        }
        if (!doc.isObject()) {
            throw AbError("the address book is not an object");
        }
        readDocument(doc.toObject());
        co_return true;
    } catch (const std::exception& e) {
        error = whatText(e);
    }
    if (!self) {
        co_return false;
    }
    // Reached only through an exception above.
    setPullError(quiet, error);
    logOutOn401(status, token);
    co_return false;
}

void LegacyAb::readDocument(const QJsonObject& doc)
{
    // Online flags are remembered by id and carried into the freshly read peers.
    QSet<QString> online;
    for (const Peer& p : peers) {
        if (p.online) {
            online.insert(p.id);
        }
    }
    peers.clear();
    tags.clear();
    tagColors.clear();
    // Whatever is read before a bad member stays, and the lists are told either way.
    struct Notify {
        LegacyAb* book;
        // Runs both on the normal end and when a member throws.
        ~Notify()
        {
            book->notifyPeers();
            book->notifyTags();
        }
    } notify{this};
    const QJsonValue tagList = doc.value(QStringLiteral("tags"));
    if (tagList.isArray()) {
        for (const QJsonValue& t : tagList.toArray()) {
            // A non-string tag stops the reading; tags read before it stay.
            if (!t.isString()) {
                throw AbError("a tag is not a text");
            }
            tags << t.toString();
        }
    }
    const QJsonValue peerList = doc.value(QStringLiteral("peers"));
    if (peerList.isArray()) {
        for (const QJsonValue& p : peerList.toArray()) {
            if (!p.isObject()) {
                throw AbError("a peer is not an object");
            }
            Peer peer = Peer::fromJson(p.toObject());
            peer.online = online.contains(peer.id);
            peers << peer;
        }
    }
    const QJsonValue colors = doc.value(QStringLiteral("tag_colors"));
    // tag_colors is a JSON text inside the document and is parsed on its own; a value that is not
    // a string is ignored.
    if (colors.isString()) {
        const QJsonDocument map = QJsonDocument::fromJson(colors.toString().toUtf8());
        if (!map.isObject()) {
            throw AbError("'tag_colors' is not an object");
        }
        const QJsonObject o = map.object();
        for (auto it = o.begin(); it != o.end(); ++it) {
            // Each colour must be a whole number: 255 is taken, 2.5 fails the document.
            if (!it->isDouble() || it->toDouble() != std::floor(it->toDouble())) {
                throw AbError("a tag colour is not an integer");
            }
            tagColors.insert(it.key(), quint32(qint64(it->toDouble())));
        }
    }
    // Not reached after a bad member, so colours are then not filled in.
    fillMissingColors();
}

void LegacyAb::fillMissingColors()
{
    for (const QString& t : tags) {
        if (!tagColors.contains(t)) {
            // Each derived colour avoids the colours present, including those derived earlier in
            // this loop.
            tagColors.insert(t, str2color2(t, tagColors.values()));
        }
    }
}

QByteArray LegacyAb::document()
{
    // Fills in missing colours first, so building the document changes tagColors.
    fillMissingColors();
    QList<QByteArray> peerTexts;
    for (const Peer& p : peers) {
        peerTexts << p.toCustomJson(true);
    }
    QJsonObject colors;
    for (auto it = tagColors.begin(); it != tagColors.end(); ++it) {
        colors.insert(it.key(), qint64(it.value()));
    }
    // tag_colors is written as a JSON string holding the compact object, e.g.
    // "tag_colors":"{\"a\":1}", the form readDocument parses back.
    return "{\"tags\":" + compactJson(QJsonArray::fromStringList(tags)) + ",\"peers\":" + jsonListOf(peerTexts) +
           ",\"tag_colors\":" + compactJson(QString::fromUtf8(compactJson(colors))) + '}';
}

QCoro::Task<bool> LegacyAb::pushAb(bool toastIfFail, bool toastIfSucc)
{
    QPointer<LegacyAb> self(this);
    WindowContext& c = ctx();
    qCDebug(lcAb).noquote() << QStringLiteral("pushAb: toastIfFail:%1, toastIfSucc:%2")
                                   .arg(toastIfFail ? QStringLiteral("true") : QStringLiteral("false"),
                                        toastIfSucc ? QStringLiteral("true") : QStringLiteral("false"));
    FFI* bundle = m_model.bundle();
    // Without a login nothing is sent and the previous push error stays.
    if (!bundle || !bundle->userModel.isLogin()) {
        co_return false;
    }
    pushError.setValue({});
    notifyPeers();
    const QByteArray body = legacyBody(document());
    QString error;
    try {
        const QString base = co_await api::apiServer(c);
        const http::Response response = co_await send(c, http::HttpMethod::post, base + QStringLiteral("/api/ab"),
                                                      QString::fromUtf8(body), bookHeaders(c, false));
        // A 200 with an empty or null body is success; any other reply is decoded, and a 200 whose
        // body has no error member also counts as success.
        if (!(response.statusCode == 200 && (response.bodyBytes.isEmpty() || isNullWord(response.bodyBytes)))) {
            const QJsonObject reply = ab::_jsonDecodeRespMap(response);
            if (reply.contains(QStringLiteral("error"))) {
                error = ab::textForm(reply.value(QStringLiteral("error")));
            } else if (response.statusCode != 200) {
                error = QStringLiteral("HTTP %1").arg(response.statusCode);
            }
        }
    } catch (const std::exception& e) {
        error = whatText(e);
        // An exception with no text still yields a visible error.
        if (error.isEmpty()) {
            error = QStringLiteral("unknown error");
        }
    }
    if (!self) {
        co_return false;
    }
    if (!error.isEmpty()) {
        pushError.setValue(translate(c, QStringLiteral("push_ab_failed_tip")) + QStringLiteral(": ") +
                           translate(c, error));
        if (toastIfFail) {
            ab::showErrorToast(c, pushError.value());
        }
        co_return false;
    }
    if (toastIfSucc) {
        showToast(c, translate(c, QStringLiteral("Successful")));
    }
    co_return true;
}

namespace {

// An incoming peer into the book's: hash and system fields when given, the alias only when the
// book has none; tags and the rest stay.
bool mergeInto(Peer& mine, const Peer& incoming)
{
    const Peer before = mine;
    for (auto [field, value] : {std::pair{&mine.hash, &incoming.hash}, std::pair{&mine.username, &incoming.username},
                                std::pair{&mine.hostname, &incoming.hostname},
                                std::pair{&mine.platform, &incoming.platform}}) {
        if (!value->isEmpty()) {
            *field = *value;
        }
    }
    if (mine.alias.isEmpty()) {
        mine.alias = incoming.alias;
    }
    return mine.hash != before.hash || mine.username != before.username || mine.platform != before.platform ||
           mine.hostname != before.hostname || mine.alias != before.alias;
}

} // namespace

QCoro::Task<std::optional<QString>> LegacyAb::addPeers(QList<QJsonObject> maps)
{
    // Without a bundle, peers are merged but not filled from the device group.
    FFI* bundle = m_model.bundle();
    for (QJsonObject map : maps) {
        // The legacy book never keeps a peer's password.
        map.remove(QStringLiteral("password"));
        const Peer incoming = Peer::fromJson(map);
        Peer* mine = findPeer(peers, incoming.id);
        if (!mine) {
            // A new peer is added as given, without filling from the device group.
            peers << incoming;
            continue;
        }
        mergeInto(*mine, incoming);
        if (bundle) {
            fillFromGroup(*mine, bundle->groupModel.peers());
        }
    }
    // A failed push leaves the local changes in place and reports them as not pushed.
    const bool pushed = co_await pushAb();
    if (!pushed) {
        co_return std::optional<QString>(QStringLiteral("Failed to push to server"));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> LegacyAb::deletePeers(QStringList ids)
{
    // Removed locally first; if the push fails the local list stays changed.
    peers.removeIf([&ids](const Peer& p) { return ids.contains(p.id); });
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::changeTagForPeers(QStringList ids, QStringList newTags)
{
    for (Peer& p : peers) {
        if (ids.contains(p.id)) {
            p.tags = QJsonArray::fromStringList(newTags);
        }
    }
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::addTags(QStringList names, QMap<QString, quint32> colors)
{
    for (const QString& name : names) {
        // A tag already present is not added twice.
        if (!tags.contains(name)) {
            tags << name;
        }
        if (colors.contains(name)) {
            // A given colour replaces any existing one; a tag with a colour keeps it otherwise.
            tagColors.insert(name, colors.value(name));
        } else if (!tagColors.contains(name)) {
            // Against the colours as they grow: a later tag of this call avoids the earlier ones'.
            tagColors.insert(name, str2color2(name, tagColors.values()));
        }
    }
    notifyTags();
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::renameTag(QString oldName, QString newName)
{
    if (tags.contains(newName)) {
        ab::showErrorToast(ctx(), QStringLiteral("Tag ") + newName + QStringLiteral(" already exists"));
        co_return false;
    }
    // Renames the entry in the book's list, then in every peer's tags, then moves its colour to
    // the new name.
    for (QString& t : tags) {
        if (t == oldName) {
            t = newName;
        }
    }
    for (Peer& p : peers) {
        p.tags = renamedTags(p.tags, oldName, newName);
    }
    if (tagColors.contains(oldName)) {
        tagColors.insert(newName, tagColors.take(oldName));
    }
    notifyTags();
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::setTagColor(QString name, quint32 color)
{
    if (tags.contains(name)) {
        tagColors.insert(name, color);
        notifyTags();
    }
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::deleteTag(QString name)
{
    // The selection is taken from the model's current book, which drops the deleted name from it.
    BaseAb& current = m_model.current();
    QStringList selected = current.selectedTags;
    selected.removeAll(name);
    current.setSelectedTags(selected);
    tags.removeAll(name);
    tagColors.remove(name);
    for (Peer& p : peers) {
        QJsonArray kept;
        for (const QJsonValue& t : p.tags) {
            if (t.toString() != name) {
                kept.append(t);
            }
        }
        p.tags = kept;
    }
    notifyTags();
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::changeAlias(QString id, QString alias)
{
    Peer* p = findPeer(peers, id);
    // An unknown id fails without pushing.
    if (!p) {
        co_return false;
    }
    p->alias = alias;
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::changeNote(QString, QString)
{
    co_return false;
}

QCoro::Task<bool> LegacyAb::changeSharedPassword(QString, QString)
{
    co_return false;
}

QCoro::Task<bool> LegacyAb::changePersonalHashPassword(QString id, QString hash)
{
    Peer* p = findPeer(peers, id);
    // An unknown id or an unchanged hash counts as success with nothing to push.
    if (!p || p->hash == hash) {
        co_return true;
    }
    p->hash = hash;
    // Pushed without toasts either way.
    co_return co_await pushAb(false, false);
}

QCoro::Task<void> LegacyAb::syncFromRecent(QList<Peer> recent)
{
    QPointer<LegacyAb> self(this);
    AbModel* model = &m_model;
    bool changed = false;
    for (const Peer& r : recent) {
        Peer* mine = findPeer(peers, r.id);
        if (!mine) {
            // A recent peer not in the book is added whole; an existing one is merged field by
            // field.
            peers << r;
            changed = true;
        } else if (mergeInto(*mine, r)) {
            changed = true;
        }
    }
    if (!changed) {
        co_return;
    }
    // The push result is ignored; the tab is refreshed as long as the book still exists.
    co_await pushAb(false, false);
    if (self) {
        model->refreshTab();
    }
}
